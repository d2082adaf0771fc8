/*
 * Turns package addresses into Qt resource paths by decoding the path first and then folding its
 * segments one by one, with an empty string for whatever is refused.
 */
#include "platform/resources/AppUri.h"

#include <QStringList>

namespace platform::resources {

namespace {
const QLatin1String Scheme("ms-appx:");
}

bool IsAppUri(const QString& address)
{
    return address.startsWith(Scheme, Qt::CaseInsensitive);
}

QString ResolveAppUri(const QString& address)
{
    if (!IsAppUri(address))
        return {};
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("ms-appx"), Qt::CaseInsensitive) != 0)
        return {};
    // Decoding comes before the split so that an escaped dot or slash is folded like a plain one.
    const QString path = url.path(QUrl::FullyDecoded);
    QStringList kept;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // In a/../b the inner .. removes a; a leading .. finds nothing to remove and the
            // address is refused.
            if (kept.isEmpty())
                return {};
            kept.removeLast();
            continue;
        }
        if (part.contains(QLatin1Char('\\')) || part.contains(QChar(0)))
            return {};
        kept.push_back(part);
    }
    if (kept.isEmpty())
        return {};
    return QStringLiteral(":/") + kept.join(QLatin1Char('/'));
}

} // namespace platform::resources
