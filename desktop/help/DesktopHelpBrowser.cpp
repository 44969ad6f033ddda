#include "desktop/help/DesktopHelpBrowser.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {

const QString kIndex = QStringLiteral("index.html");

bool isAnchor(const QString &anchor)
{
    for (const QChar c : anchor) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

QString manualIn(const QString &dir)
{
    if (dir.isEmpty())
        return QString();
    const QFileInfo index(QDir(dir).filePath(kIndex));
    return index.isFile() ? QDir::cleanPath(index.absoluteFilePath()) : QString();
}

} // namespace

DesktopHelpBrowser::DesktopHelpBrowser(QString manualFile, UrlOpener open)
    : m_manualFile(std::move(manualFile))
    , m_open(std::move(open))
{
}

bool DesktopHelpBrowser::showManual(const QString &anchor)
{
    // The manual may have gone since the start (a package removed, a build tree cleaned).
    if (m_manualFile.isEmpty() || !QFileInfo(m_manualFile).isFile() || !m_open)
        return false;
    const QUrl url = manualUrl(m_manualFile, anchor);
    return url.isValid() && m_open(url);
}

QString DesktopHelpBrowser::findManual(const QString &programDir, const QString &systemDocDir)
{
    const QString beside = manualIn(programDir + QStringLiteral("/../share/doc/quorvel/html"));
    return beside.isEmpty() ? manualIn(systemDocDir) : beside;
}

QUrl DesktopHelpBrowser::manualUrl(const QString &manualFile, const QString &anchor)
{
    // Anchors come from the program's own table; anything else must not reach a browser's
    // command line as a query or a second URL.
    if (manualFile.isEmpty() || !isAnchor(anchor))
        return QUrl();
    QUrl url = QUrl::fromLocalFile(manualFile);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

} // namespace quorvel
