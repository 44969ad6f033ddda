#pragma once

#include "shared/records/CallRecord.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

class DataHome;
class LocaleText;

// Voice messages that no record names: what a line service killed in the middle of a message,
// or between its end and the record, leaves in a day folder. The file's name says whose call
// it was and when, its length how long the message is; so its record can be made afresh. A
// message being recorded right now (MessageFile::isRecording) is no orphan.
class OrphanMessages {
public:
    struct Orphan {
        QDate day;
        QString path;
        // Message mark, kind "2", caller, date, time, duration and the reserved mark; the
        // line and the result are the finder's to fill.
        CallRecord record;
    };

    // Every such message in the day folders below Data/Log of `home`, oldest day first.
    static QList<Orphan> find(const DataHome &home, const LocaleText &locale);
    // The record a message of `day` named `fileName` with `samples` of audio belongs to;
    // nullopt when the name is not one the service gives its messages.
    static std::optional<CallRecord> recordFor(const QString &fileName, const QDate &day,
                                               qint64 samples, const LocaleText &locale);
};

} // namespace quorvel
