// The checks every window runs on a sound or a picture before reading it whole: real files,
// pipes and folders in a temporary home.
#include "desktop/media/MediaImport.h"
#include "controls/audio/AudioFile.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

QByteArray wav()
{
    // 1600 zero sample bytes at 8000 Hz, one channel, wrapped as WAV bytes. This is a sound the
    // reader accepts, per the first case.
    return AudioFile::wavBytes(QByteArray(1600, '\0'), 8000, 1);
}

QByteArray png()
{
    // A 4x3 image encoded to PNG in memory. The second test checks this exact size after decoding.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Grows an empty file to size by resizing it, with no data written. A failing ASSERT here returns
// from this helper only, not from the test that called it.
void sparse(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

TEST(MediaImport, OnlyRegularFilesWithinLimitsThatPlayOrDecodeAreAccepted)
{
    using K = MediaImport::Kind;
    struct Case {
        const char *what;
        K kind;
        std::function<void(const QString &path)> make;
        // An empty problem marks a case that must be accepted; any other text must appear in the
        // refusal.
        QString problem; // a part of the refusal; empty when accepted
    };
    const QList<Case> cases = {
        { "a WAV", K::Sound, [](const QString &p) { writeFile(p, wav()); }, {} },
        { "text named .wav", K::Sound, [](const QString &p) { writeFile(p, "ding dong"); },
          "not a WAV" },
        { "a WAV header over noise", K::Sound,
          [](const QString &p) { writeFile(p, QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24)); },
          "not a sound this program can play" },
        { "a pipe", K::Sound,
          [](const QString &p) { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
          "not a regular file" },
        { "a sound too large", K::Sound,
          [](const QString &p) { sparse(p, MediaImport::kMaxSoundBytes + 1); },
          "larger than 64 MB" },
        { "a picture", K::Picture, [](const QString &p) { writeFile(p, png()); }, {} },
        { "a pipe as picture", K::Picture,
          [](const QString &p) { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
          "not a regular file" },
        { "a folder", K::Picture, [](const QString &p) { ASSERT_TRUE(QDir().mkpath(p)); },
          "not a regular file" },
        { "nothing there", K::Picture, [](const QString &) {}, "cannot be read" },
        { "text as picture", K::Picture, [](const QString &p) { writeFile(p, "not a picture"); },
          "not a picture" },
        // A few bytes that claim 20000 x 20000 pixels: 1.6 GB once decoded.
        { "a picture too large once decoded", K::Picture,
          [](const QString &p) { writeFile(p, "P5\n20000 20000\n255\n" + QByteArray(64, 'x')); },
          "too large" },
        { "a picture file too large", K::Picture,
          [](const QString &p) { sparse(p, MediaImport::kMaxPictureBytes + 1); },
          "larger than 16 MB" },
    };
    TempHome tmp;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes to a path ending in ".file", so only the Kind argument decides which
        // checks apply, never the name. Each case gets a fresh path: in1.file, in2.file, and so
        // on.
        const QString path = tmp.path(QStringLiteral("in%1.file").arg(++n));
        c.make(path);
        // A refused case that never made a file ("nothing there") still goes through the same
        // read.
        const MediaImport::Result r = MediaImport::read(path, c.kind);
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(r.ok()) << r.problem.toStdString();
            // An accepted read hands back the file's bytes exactly as they are on disk.
            EXPECT_EQ(r.bytes, readFile(path));
            // Only a picture comes back with a decoded image; a sound's image stays null.
            EXPECT_EQ(r.image.isNull(), c.kind == K::Sound);
            // loadPicture must agree with read. It gives an image for an accepted picture, and
            // nothing for a WAV, which is no picture.
            EXPECT_EQ(MediaImport::loadPicture(path).isNull(), c.kind == K::Sound);
        } else {
            // A refusal is matched by a part of its text, and it must carry neither bytes nor an
            // image.
            EXPECT_TRUE(r.problem.contains(c.problem)) << r.problem.toStdString();
            EXPECT_TRUE(r.bytes.isEmpty());
            EXPECT_TRUE(r.image.isNull());
            EXPECT_TRUE(MediaImport::loadPicture(path).isNull());
        }
    }
}

TEST(MediaImport, ALaterReadAnswersOnTheCallersThreadAndNotAfterItsContextIsGone)
{
    TempHome tmp;
    const QString path = tmp.path("face.png");
    writeFile(path, png());
    // The answer is tied to this object; its thread is where the callback must run.
    QObject context;
    std::optional<MediaImport::Result> got;
    MediaImport::readLater(path, MediaImport::Kind::Picture, &context,
                           [&got, &context](const MediaImport::Result &r) {
                               EXPECT_EQ(QThread::currentThread(), context.thread());
                               got = r;
                           });
    // Right after readLater returns, nothing has been delivered yet: the answer is always queued,
    // never delivered inside the call.
    EXPECT_FALSE(got) << "never from inside the call";
    // QTRY_VERIFY keeps the event loop running until the queued answer arrives or the wait times
    // out.
    QTRY_VERIFY(got.has_value());
    EXPECT_TRUE(got->ok());
    EXPECT_EQ(got->image.size(), QSize(4, 3));

    bool called = false;
    {
        // Destroyed at the end of this block, before any event is processed.
        QObject gone;
        MediaImport::readLater(path, MediaImport::Kind::Picture, &gone,
                               [&called](const MediaImport::Result &) { called = true; });
    }
    // Waiting for the pool lets the worker finish. processEvents then delivers anything it queued,
    // and the callback of the destroyed context must still not run.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
