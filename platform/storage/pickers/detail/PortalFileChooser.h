#pragma once
// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on the session bus) and
// the pieces the file pickers share with it: the filters in the portal's wire form, the parent
// window's identifier, and the answer of a request.
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace platform::storage::pickers::detail {

// One pattern of a filter: kind 0 is a glob ("*.zip"), kind 1 a MIME type.
struct PortalPattern {
    uint kind = 0;
    QString pattern;
    friend bool operator==(const PortalPattern&, const PortalPattern&) = default;
};

// A named filter, (sa(us)) on the bus.
struct PortalFilter {
    QString name;
    QList<PortalPattern> patterns;
    friend bool operator==(const PortalFilter&, const PortalFilter&) = default;
};

QDBusArgument& operator<<(QDBusArgument& out, const PortalPattern& p);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalPattern& p);
QDBusArgument& operator<<(QDBusArgument& out, const PortalFilter& f);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalFilter& f);

// Registers the filter types with QtDBus (once; any thread).
void RegisterPortalTypes();

// A glob that matches an extension in any letter case (".Zip" → "*.[zZ][iI][pP]").
QString CaseFreeGlob(const QString& extension);

// The window the pickers are modal to (the application's main window), or none.
QWidget* DialogParent();

// Asks the portal with `method` ("OpenFile" or "SaveFile") and waits for the user's answer.
// None: no portal (or no file chooser in it) answered, so the caller falls back to Qt's dialog;
// an empty list: the user cancelled; otherwise the chosen local paths.
QCoro::Task<std::optional<QStringList>> AskPortal(QString method, QString title, QVariantMap options);

} // namespace platform::storage::pickers::detail

Q_DECLARE_METATYPE(platform::storage::pickers::detail::PortalPattern)
Q_DECLARE_METATYPE(platform::storage::pickers::detail::PortalFilter)
