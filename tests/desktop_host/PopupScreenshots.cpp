// Renders the incoming-call popup in its two looks into PNG files:
// notify_screenshots OUTPUT_FOLDER. scripts/screenshots runs it on the offscreen platform.

#include "desktop/notify/FrmMessenger.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <cstdio>

using namespace quorvel;

namespace {

// A stand-in portrait: a head and shoulders on a soft background.
QString writePortrait(const DataHome &home)
{
    QImage img(96, 96, QImage::Format_RGB32);
    img.fill(QColor(0xD8, 0xE6, 0xF0));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6B, 0x8E, 0xA8));
    // Head, then shoulders: the second ellipse runs from y 60 to 120, past the 96-pixel bottom
    // edge, so it is cut off.
    p.drawEllipse(QRectF(30, 14, 36, 40));
    p.drawEllipse(QRectF(14, 60, 68, 60));
    p.end();
    const QString path = home.picsDir() + QStringLiteral("/ada.png");
    img.save(path, "PNG");
    return path;
}

bool render(FrmMessenger &popup, const QString &picture, const QString &path)
{
    popup.setTitle(QStringLiteral("Incoming call"));
    // No auto-close, no delay and no animation, so the grab shows the popup's settled look.
    popup.setOptions({ .close = false, .closeAfterSeconds = 0, .animate = false });
    popup.display();
    popup.setCallerName(QStringLiteral("ADA BRENNAN"));
    popup.setCallerNumber(QStringLiteral("0612345678"));
    popup.setContact(QStringLiteral("Ada Brennan"));
    popup.setContactPicture(picture);
    // Prints "wrote" or "FAILED" with the path for each image.
    const bool ok = popup.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    // Hidden again, so the next render starts from the same state.
    popup.unDisplay();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    // A missing output folder exits with 2.
    if (out.isEmpty())
        return 2;
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    const QString picture = writePortrait(home);
    RegistryRoutines settings(home.settingsFile());
    TranslationTable texts;
    ManualClock clock;
    // One popup serves both renders; only the settings change between them.
    FrmMessenger popup(settings, texts, clock);

    bool ok = render(popup, picture, out + QStringLiteral("/popup_default.png"));
    // The style and colours go under Events\Advanced before the second render.
    settings.setSubkey(QStringLiteral("Events\\Advanced"));
    settings.setRegistryValue(QStringLiteral("Style"), QStringLiteral("Personal"));
    // 0x00BBGGRR: a dark teal strip, a pale cream window, dark brown text.
    settings.setRegistryValue(QStringLiteral("picTitle"), QString::number(0x5A6A1E));
    settings.setRegistryValue(QStringLiteral("picBG"), QString::number(0xE6F7FF));
    settings.setRegistryValue(QStringLiteral("picFont"), QString::number(0x10284A));
    ok = render(popup, picture, out + QStringLiteral("/popup_personal.png")) && ok;
    // Exits with 1 if either image failed.
    return ok ? 0 : 1;
}
