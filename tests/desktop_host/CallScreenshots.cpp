// Renders the call controller in each call state and the dialer through a call into PNG files:
// calls_screenshots OUTPUT_FOLDER. scripts/screenshots runs it on the offscreen platform.

#include "desktop/notify/CommandSender.h"
#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/tools/FrmDialer.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <cstdio>

using namespace quorvel;

namespace {

// Accepts every command and reports success, so buttons act without a service.
class QuietSender final : public CommandSender {
public:
    bool sendCommand(const QStringList &) override { return true; }
};

// Draws a 96x96 blue square with a bold white "AB", saves it as ada.png in the pictures folder and
// returns that path for use as the caller picture.
QString samplePicture(const DataHome &home)
{
    QPixmap picture(96, 96);
    picture.fill(QColor(0x2e, 0x6d, 0xa4));
    QPainter p(&picture);
    p.setPen(Qt::white);
    p.setFont(QFont(p.font().family(), 36, QFont::Bold));
    p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("AB"));
    p.end();
    const QString path = home.picsDir() + QStringLiteral("/ada.png");
    picture.save(path);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    // A missing output folder exits with 2, apart from 1 for a failed screenshot.
    if (out.isEmpty())
        return 2;
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    QDir().mkpath(home.picsDir());
    RegistryRoutines settings(home.settingsFile());
    TranslationTable texts;
    texts.loadLanguageFile(home.transDir() + QStringLiteral("/eng.txt"));
    QuietSender sender;
    ManualClock clock;
    // ok collects every result; "&& ok" comes after each call, so every screenshot is still
    // attempted after a failure.
    bool ok = true;

    const QString picture = samplePicture(home);
    const struct {
        const char *status;
        bool recording;
        const char *text;
        const char *file;
    } states[] = {
        { "INCOME", true, "Ring 2", "call-controller-income.png" },
        { "ANSWERED", false, "Answered - playing greeting", "call-controller-answered.png" },
        { "NOTHING", false, "Call ended", "call-controller-nothing.png" },
    };
    // Each state gets a fresh controller, so no button state carries over between shots.
    for (const auto &s : states) {
        FrmLineDisplay controller(sender, settings, texts);
        controller.setCaller(QStringLiteral("ADA BRENNAN"), QStringLiteral("0612345678"),
                             QStringLiteral("Ada Brennan"), picture);
        controller.rangButtons(QString::fromLatin1(s.status), s.recording);
        controller.setStatusText(QString::fromLatin1(s.text));
        ok = test::saveScreenshot(&controller, out + QLatin1Char('/') + QLatin1String(s.file))
            && ok;
    }
    // A service that acts on the record and stop commands: the record button pressed in.
    {
        FrmLineDisplay controller(sender, settings, texts);
        // The supported commands are set before rangButtons lays out the buttons.
        controller.setSupportedCommands({ QStringLiteral("RecCall"), QStringLiteral("StopProc") });
        controller.setCaller(QStringLiteral("ADA BRENNAN"), QStringLiteral("0612345678"),
                             QStringLiteral("Ada Brennan"), picture);
        controller.rangButtons(QStringLiteral("INCOME"), true);
        controller.setStatusText(QStringLiteral("Ring 2"));
        ok = test::saveScreenshot(&controller,
                                  out + QStringLiteral("/call-controller-income-recorded.png"))
            && ok;
    }

    // Two recent numbers are written and the file closed before the dialer reads it; if opening
    // fails the dialer still gets the path, with no file behind it.
    QFile recent(home.path(QStringLiteral("DialCalls")));
    if (recent.open(QIODevice::WriteOnly))
        recent.write("0612345678\n0201234567\n");
    recent.close();
    FrmDialer dialer(sender, recent.fileName(), texts, clock);
    ok = test::saveScreenshot(&dialer, out + QStringLiteral("/dialer.png")) && ok;
    // Only CallOutRec is supported, then the dialer is put into dialing.
    dialer.setSupportedCommands({ QStringLiteral("CallOutRec") });
    dialer.setDialing();
    ok = test::saveScreenshot(&dialer, out + QStringLiteral("/dialer-dialing.png")) && ok;
    // Connecting may raise the callReadyMessage box; it is accepted when present.
    dialer.callConnected(true);
    if (auto *box = dialer.findChild<QMessageBox *>(QStringLiteral("callReadyMessage")))
        box->accept();
    // The manual clock moves 65000 before the last shot, so it is taken after time has run since
    // the connection.
    clock.advance(65000);
    ok = test::saveScreenshot(&dialer, out + QStringLiteral("/dialer-recording.png")) && ok;
    // Zero only when every screenshot was saved.
    return ok ? 0 : 1;
}
