#pragma once

#include "desktop/help/HelpBrowser.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <functional>

namespace quorvel {

// The help of the installed program: the HTML manual, handed as a file URL with the window's
// anchor to whatever the desktop opens such files with.
class DesktopHelpBrowser final : public HelpBrowser {
public:
    // Hands a URL to the desktop; QDesktopServices::openUrl in the program.
    using UrlOpener = std::function<bool(const QUrl &)>;

    // `manualFile` is the manual's index.html (findManual); empty when there is none.
    explicit DesktopHelpBrowser(QString manualFile, UrlOpener open = &QDesktopServices::openUrl);

    bool showManual(const QString &anchor) override;

    QString manualFile() const { return m_manualFile; }

    // The manual of a program in `programDir`: <programDir>/../share/doc/quorvel/html, where
    // both an installation and the build tree put it, else the one in `systemDocDir`. Empty
    // when neither holds the manual.
    static QString findManual(const QString &programDir,
                              const QString &systemDocDir
                              = QStringLiteral("/usr/share/doc/quorvel/html"));

    // The URL of `manualFile` opened at `anchor`; an invalid URL when the anchor is not one of
    // the manual's (lower-case letters, digits and hyphens).
    static QUrl manualUrl(const QString &manualFile, const QString &anchor);

private:
    QString m_manualFile;
    UrlOpener m_open;
};

} // namespace quorvel
