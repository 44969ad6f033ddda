#pragma once

#include "shared/records/CallRecord.h"

#include <QList>
#include <QString>

#include <utility>

namespace quorvel {

// Calls of one folder's record file with their record numbers, as a search finds them.
struct FolderCalls {
    QString folderKey; // "/Data/Log/2026/01/05/"
    QList<std::pair<qint64, CallRecord>> calls;
};

} // namespace quorvel
