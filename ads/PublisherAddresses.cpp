/*
 * Builds the banner list's address from a host kept in the local settings, read again at each call
 * so that a change takes effect at once, with DefaultHost when no usable one is stored.
 */
#include "ads/PublisherAddresses.h"

#include "platform/appdata/ApplicationData.h"

namespace ads {

bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

namespace {

// Keeps only scheme, host and port, so a stored path or query never reaches the addresses built on
// it. Without a port, port() gives -1, which setPort takes as none.
QUrl SchemeAndAuthority(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QUrl out;
    out.setScheme(scheme);
    out.setHost(url.host());
    out.setPort(url.port());
    return out;
}

} // namespace

QUrl PublisherAddresses::Host()
{
    try {
        if (auto settings = platform::storage::ApplicationData::Current()->LocalSettings())
            if (auto stored = settings->Values().TryLookup<QString>(HostKey))
                if (const QUrl host = SchemeAndAuthority(QUrl(stored->trimmed())); !host.isEmpty())
                    return host;
    } catch (...) {
    }
    return QUrl(DefaultHost);
}

// An empty URL removes the setting and so brings DefaultHost back; other values are stored as
// given and checked when read.
void PublisherAddresses::Host(const QUrl& host)
{
    try {
        if (auto settings = platform::storage::ApplicationData::Current()->LocalSettings()) {
            if (host.isEmpty())
                settings->Values().Remove(HostKey);
            else
                settings->Values().Insert(HostKey, host.toString());
        }
    } catch (...) {
    }
}

QUrl PublisherAddresses::At(const QString& path)
{
    QUrl url = Host();
    url.setPath(path);
    return url;
}

QString PublisherAddresses::BannerListAddress()
{
    return At(BannerListPath).toString();
}

} // namespace ads
