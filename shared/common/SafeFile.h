#pragma once

#include <QString>

#include <sys/types.h>

namespace quorvel {

// Opening files for writing without following symbolic links. A name inside the data home may
// come from the other program or from a channel message; a link planted at that name (even a
// dangling one, which looks like a free name) or a linked folder on the way would otherwise
// send the write anywhere the user can write.
namespace SafeFile {

// Opens `path` with `flags` (O_WRONLY, O_CREAT, ...) and `mode`, walking from `root` down one
// folder at a time; no folder below `root` and not the file itself may be a link. `root`
// itself may be one (a data home moved to another disk). With `createFolders`, missing
// folders are made (0755). Returns the descriptor (close-on-exec), or -1 with errno set: ELOOP
// for a link on the way, EXDEV when `path` is not below `root`. An empty `root` checks the
// file itself only.
int openBelow(const QString &root, const QString &path, int flags, mode_t mode,
              bool createFolders = false);

// The first link on the way from `root` (exclusive) down to `path`, as an absolute path;
// empty when there is none (parts that do not exist yet are no links). Outside `root`, or
// with an empty `root`, only `path` itself is checked.
QString linkOnPath(const QString &root, const QString &path);

} // namespace SafeFile
} // namespace quorvel
