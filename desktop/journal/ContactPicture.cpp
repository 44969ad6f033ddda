/*
 * Turns a picture name into a path inside the data home's Pics folder, or empty for a name with a
 * separator or NUL, ".", "..", or a path outside that folder.
 */
#include "desktop/journal/ContactPicture.h"

namespace quorvel {

QString ContactPicture::path(const DataHome &home, const QString &fileName)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return {};
    const QString candidate = home.picsDir() + QLatin1Char('/') + name;
    return home.contains(candidate, QStringLiteral("Pics")) ? candidate : QString();
}

} // namespace quorvel
