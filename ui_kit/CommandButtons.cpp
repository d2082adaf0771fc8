/*
 * Looks up a command's label in the current view's strings; a missing loader and an empty string
 * both lead to the fallback.
 */
#include "ui_kit/CommandButtons.h"

#include "platform/resources/ResourceLoader.h"

namespace ui_kit {

QString CommandLabel(const QString& name, const QString& fallback, const QString& keyPrefix)
{
    const auto loader = platform::resources::ResourceLoader::GetForCurrentView();
    const QString text = loader ? loader->GetString(keyPrefix + name + QStringLiteral("/Label")) : QString();
    return text.isEmpty() ? fallback : text;
}

} // namespace ui_kit
