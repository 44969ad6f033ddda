#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <utility>

namespace quorvel {

// Files that become a sound or a contact picture, checked before anything reads them whole.
// The user may pick a pipe, a device or a file of hundreds of megabytes, and a picture in Pics/
// may have been replaced by a pipe: reading one of those on the window's thread freezes the
// program, or never returns. Every window that imports or shows a sound or a picture of the
// data home goes through here.
class MediaImport {
public:
    enum class Kind { Sound, Picture };

    // A sound for an incoming call is a few seconds; minutes of CD-quality stereo still fit.
    static constexpr qint64 kMaxSoundBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxPictureBytes = 16LL * 1024 * 1024;
    // What a picture may take once decoded, in megabytes: a small file can claim a huge image.
    static constexpr int kPictureAllocationMb = 64;

    struct Result {
        QString problem; // empty when the file is accepted; otherwise a sentence for the user
        QByteArray bytes; // the whole file, as read
        QImage image; // a picture, decoded
        bool ok() const { return problem.isEmpty(); }
    };

    // Reads `path` and checks it as `kind`: a regular file (a pipe or a device is never
    // opened for reading), within the size limit, a WAV sound the player can play or a picture
    // that decodes within the allocation limit. Safe on any thread.
    static Result read(const QString &path, Kind kind);
    // The same on a worker thread. `done` runs on `context`'s thread, and not at all when
    // `context` is gone by then.
    static void readLater(const QString &path, Kind kind, QObject *context,
                          std::function<void(const Result &)> done);
    // A picture of the data home to show: null unless `path` is a regular file that passes
    // read()'s checks.
    static QImage loadPicture(const QString &path);

    // Runs `work` on a worker thread, then `done` with its result on `context`'s thread; not at
    // all when `context` is gone by then. For an import that also writes what it read.
    template <typename T>
    static void runLater(QObject *context, std::function<T()> work,
                         std::function<void(const T &)> done)
    {
        // The watcher lives and dies with `context`, on its thread: a result that comes after
        // the window went finds no one to tell.
        auto *watcher = new QFutureWatcher<T>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                         [watcher, done = std::move(done)] {
                             const T result = watcher->result();
                             watcher->deleteLater();
                             done(result);
                         });
        watcher->setFuture(QtConcurrent::run(std::move(work)));
    }
};

} // namespace quorvel
