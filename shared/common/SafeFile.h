#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace quorvel {

// Opening files for writing without following symbolic links. A name inside the data home may
// come from the other program or from a channel message; a link planted at that name (even a
// dangling one, which looks like a free name) or a linked folder on the way would otherwise
// send the write anywhere the user can write.
namespace SafeFile {

// Opens `path` with `flags` (O_WRONLY, O_CREAT, ...) and `mode`, walking from `root` down one
// folder at a time; no folder below `root` and not the file itself may be a link, but for a
// whole folder of the data home that its owner moved elsewhere (HomeLinks). `root` itself may
// be one (a data home moved to another disk). With `createFolders`, missing
// folders are made (0755). Returns the descriptor (close-on-exec), or -1 with errno set: ELOOP
// for a link on the way, EXDEV when `path` is not below `root`. An empty `root` checks the
// file itself only.
int openBelow(const QString &root, const QString &path, int flags, mode_t mode,
              bool createFolders = false);

// The first link on the way from `root` (exclusive) down to `path` that openBelow refuses, as
// an absolute path; empty when there is none (parts that do not exist yet are no links). Outside
// `root`, or with an empty `root`, only `path` itself is checked.
QString linkOnPath(const QString &root, const QString &path);

// Writes `bytes` to the work file `part` (below `root`, beside `target`), flushes it to disk
// and renames it over `target`, so a reader finds the old file or the new one whole, never
// half of one. A work file left by a write that was cut off is replaced. Returns 0, or the
// errno of the step that failed; the work file is gone then and `target` untouched.
int replaceBelow(const QString &root, const QString &target, const QString &part,
                 const QByteArray &bytes, bool createFolders = false);

} // namespace SafeFile
} // namespace quorvel
