#pragma once
// Texts of the operations layer's string map "Vestrel.Tools.UWP/Resources". The application
// plugs in its resource loader; until it does (and for keys the loader does not know) the
// layer's own English texts are used, so a text is never empty for a key this layer defines.
// Safe from any thread.
#include <QString>
#include <functional>

namespace archive_ops {

class ResourceTexts {
public:
    // The map the texts belong to.
    static QString MapName() { return QStringLiteral("Vestrel.Tools.UWP/Resources"); }

    using StringSource = std::function<QString(const QString& key)>;
    // Where the texts come from (an empty source restores the built-in texts). A source that
    // answers an empty text or throws falls back to the built-in text of the key.
    static void SetStringSource(StringSource source);

    // The text of `key`: the plugged source's, else the built-in one, else empty.
    QString GetString(const QString& key) const;
};

} // namespace archive_ops
