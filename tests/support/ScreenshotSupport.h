#pragma once
// What every *_screenshots program shares: the offscreen platform unless a display is asked
// for, the output folder from the program's one argument, a throw-away data home holding the
// shipped files, and a save that says what it wrote. Header-only: only programs that draw
// widgets include it.
#include "shared/common/DataHome.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace quorvel::test {

// Call before the QApplication exists.
inline void useOffscreenUnlessSet()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The output folder named by the one argument, created; empty after a usage line otherwise.
inline QString screenshotFolder(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return QString();
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    return out;
}

// A data home of its own, with the shipped files, gone when the program ends.
struct ScratchHome {
    ScratchHome() { home.ensure(); }
    QTemporaryDir dir;
    DataHome home { dir.path() };
};

inline bool saveScreenshot(QWidget *w, const QString &path)
{
    w->show();
    const bool ok = QTest::qWaitForWindowExposed(w) && w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace quorvel::test
