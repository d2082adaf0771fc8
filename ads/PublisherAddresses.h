#pragma once
// The addresses of the lists on the publisher's web server. The host is a deployment setting:
// the local setting "PublisherWebHost" (scheme and authority only, http or https; anything else
// falls back to the default). The paths are fixed.
#include <QString>
#include <QUrl>

namespace ads {

// An absolute http or https address with a host: the only addresses the library fetches or
// opens for the lists' entries.
bool IsWebAddress(const QUrl& url);

class PublisherAddresses {
public:
    static inline const QString HostKey = QStringLiteral("PublisherWebHost");
    static inline const QString DefaultHost = QStringLiteral("http://quillet.example.com");
    static inline const QString BannerListPath = QStringLiteral("/Quillet/banner/BannersW10.xml");

    // The configured host ("http://host[:port]").
    static QUrl Host();
    // Stores the host (an empty address clears the setting).
    static void Host(const QUrl& host);
    // Host + BannerListPath.
    static QString BannerListAddress();
    // Host + path (a path starting with "/").
    static QUrl At(const QString& path);
};

} // namespace ads
