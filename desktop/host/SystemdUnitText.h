#pragma once

#include "desktop/host/ServiceManager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorvel::SystemdUnitText {

// The unit's name in both scopes.
inline const QString kUnitName = QStringLiteral("quorline.service");

// `ExecStart=` value for `program`, quoted and escaped the way systemd reads it ("%" and "$"
// would otherwise be expanded). Empty when the path cannot be written on one line.
QString execStart(const QString &program);

// Whether `account` can name the user of a system unit: a plain login name, nothing that could
// add a line or an option to the unit.
bool validAccount(const QString &account);

// `Environment=` value for "NAME=value", quoted the same way; empty when it cannot be one line.
QString environment(const QString &assignment);

// The shipped unit text made ours: the real program in `ExecStart`, the desktop's own folders
// (`environment`, "NAME=value" each) so both programs use the same data home and channels, and
// for a system unit (`account` not empty) a `User=` line and the multi-user target. Empty when
// the template has no `ExecStart` line or something cannot be written.
QByteArray unitFor(const QByteArray &shippedUnit, const QString &program,
                   const QString &account = QString(),
                   const QStringList &environment = QStringList());

// The unit as shipped with the program.
QByteArray shippedUnit();

// The state in the answer of `systemctl show -p LoadState,ActiveState`: Unknown when the unit is
// not loaded (not installed) or the answer is not understood.
ServiceManager::State stateFromShow(const QByteArray &output);
// Whether that answer says the unit is loaded.
bool loadedFromShow(const QByteArray &output);

} // namespace quorvel::SystemdUnitText
