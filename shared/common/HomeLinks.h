#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// The symbolic links of a data home that are followed and the ones that are refused. A user
// who moves a whole folder of the data home (Data/, Journal/, Greets/, ...) to another disk
// leaves a link in its place: a link of the data home's owner, at the name of one of its
// folders, to a folder of the same owner, is followed like the folder itself. Every other link
// in the data home (a link deeper down, to a file, to nothing, or made by or leading to
// another user) may have been planted to send a write elsewhere, and is refused.
class HomeLinks {
public:
    // The folders directly in the data home that may be moved elsewhere behind a link.
    static const QStringList &folders();

    // Why the entry `name` directly in the data home `root` is a link that is not followed;
    // empty when it is no link, or a folder link that is followed.
    static QString refusal(const QString &root, const QString &name);
    // The same for the open folder `rootFd`, as the walks below it use.
    static QString refusalAt(int rootFd, const QString &root, const QString &name);

    // A line for each link of the data home that is refused, for the start of both programs:
    // links at the names of its folders and files and links anywhere in its folders. At most
    // `limit` lines, the last one counting the others.
    static QStringList refusedLinks(const QString &root, int limit = 10);
};

} // namespace quorvel
