// Element geometry, reading direction and tooltips of UITools.
#include "ui_kit/UITools.h"

#include "platform/resources/ApplicationLanguages.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Services.h"

namespace ui_kit {

using namespace platform::xaml;

// The element's own origin is carried through its transform to the visual root, while width and
// height come straight from ActualWidth and ActualHeight, so a scale on an ancestor shifts the
// position but not the reported size. A null element gives an empty rectangle.
Rect UITools::GetElementRect(const FrameworkElementPtr& element)
{
    if (!element)
        return {};
    const Point origin = element->TransformToVisual(nullptr).TransformPoint({0, 0});
    return {origin.X, origin.Y, element->ActualWidth(), element->ActualHeight()};
}

bool UITools::IsRightToLeftLanguage(const QString& language)
{
    return language.contains(QLatin1String("ar")) || language.contains(QLatin1String("fa"));
}

QString UITools::CurrentFlowLanguage()
{
    using platform::globalization::ApplicationLanguages;
    QString language = ApplicationLanguages::PrimaryLanguageOverride();
    // An empty override falls back to the first listed language; with no languages either, the
    // result stays empty and SetRTLFlowIfNeed picks left-to-right.
    if (language.isEmpty()) {
        const QStringList languages = ApplicationLanguages::Languages();
        if (!languages.isEmpty())
            language = languages.first();
    }
    return language;
}

void UITools::SetRTLFlowIfNeed(const FrameworkElementPtr& element)
{
    if (!element)
        return;
    // Both outcomes are written, so an element set right-to-left earlier turns back after a
    // language change.
    element->FlowDirection(IsRightToLeftLanguage(CurrentFlowLanguage()) ? FlowDirection::RightToLeft
                                                                         : FlowDirection::LeftToRight);
}

void UITools::SetTooltips(const std::map<DependencyObjectPtr, QString>& buttonTooltips, bool showTooltip)
{
    const auto loader = platform::resources::ResourceLoader::GetForCurrentView();
    for (const auto& [element, key] : buttonTooltips) {
        if (!element)
            continue;
        // With tooltips off, an invalid QVariant is still passed on instead of skipping the
        // element; otherwise key "Open" is looked up as "Open/Label".
        const QVariant tip = showTooltip ? QVariant(loader->GetString(key + QStringLiteral("/Label"))) : QVariant();
        controls::ToolTipService::SetToolTip(element, tip);
    }
}

} // namespace ui_kit
