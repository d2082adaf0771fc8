#pragma once
// Texts of the operations layer's string map "Vestrel.Tools.UWP/Resources", read through a
// view-independent resource loader of that map. A key the compiled maps do not hold reads as
// the layer's own English text, so a text this layer defines is never empty. Safe from any thread.
#include "platform/resources/ResourceLoader.h"

#include <QString>
#include <memory>

namespace archive_ops {

class ResourceTexts {
public:
    // The map the texts belong to.
    static QString MapName() { return QStringLiteral("Vestrel.Tools.UWP/Resources"); }

    ResourceTexts();

    // The text of `key`: the string map's, else the built-in one, else empty.
    QString GetString(const QString& key) const;

private:
    std::shared_ptr<platform::resources::ResourceLoader> _loader;
};

} // namespace archive_ops
