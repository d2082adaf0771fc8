#pragma once
// "ms-appx:///X" addresses name files of the application package; here the package's content
// is compiled in, so they resolve to Qt resource paths ":/X".
#include <QString>
#include <QUrl>

namespace platform::resources {

bool IsAppUri(const QString& address);

// ":/X" for "ms-appx:///X" (also "ms-appx://<package>/X"; percent escapes decoded, "." and
// inner ".." segments folded). Empty for any other address and for paths that would climb
// above the package root.
QString ResolveAppUri(const QString& address);
inline QString ResolveAppUri(const QUrl& address) { return ResolveAppUri(address.toString(QUrl::FullyEncoded)); }

} // namespace platform::resources
