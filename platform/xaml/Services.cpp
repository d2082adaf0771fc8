/*
 * Backs a process-wide keyboard pane and an attached tooltip property. The pane's rectangle
 * changes only in the two raise methods, which store it before raising the event, so a handler
 * that reads the pane sees the state being reported. Tooltip values live in the element's
 * dependency property, and the change callback carries them into Qt.
 */
#include "platform/xaml/Services.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QWidget>

namespace platform::ui::viewmanagement {

std::shared_ptr<InputPane> InputPane::GetForCurrentView()
{
    static const auto pane = std::make_shared<InputPane>();
    return pane;
}

void InputPane::RaiseShowingForTesting(xaml::Rect occluded)
{
    _occluded = occluded;
    InputPaneVisibilityEventArgs args(occluded);
    Showing.Raise(this, args);
}

void InputPane::RaiseHidingForTesting()
{
    _occluded = {};
    InputPaneVisibilityEventArgs args({});
    Hiding.Raise(this, args);
}

} // namespace platform::ui::viewmanagement

namespace platform::xaml::controls {

const DependencyProperty* ToolTipService::ToolTipProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached(
        QStringLiteral("ToolTip"), DependencyProperty::AnyType(), QStringLiteral("ToolTipService"),
        PropertyMetadata(QVariant(), [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            auto* element = dynamic_cast<UIElement*>(&d);
            // Without a peer there is nothing to carry the text, so the value just stays in the
            // property.
            if (!element || !element->Peer())
                return;
            // Starts empty, so a cleared value, or an object other than a TextBlock, sets an empty
            // string and thereby removes the tooltip.
            QString text;
            if (auto tb = Unbox<TextBlock>(e.NewValue))
                text = tb->Text();
            else if (e.NewValue.isValid() && !HoldsObject(e.NewValue))
                text = e.NewValue.toString();
            element->Peer()->setToolTip(text);
        }));
    return p;
}

void ToolTipService::SetToolTip(const DependencyObjectPtr& element, const QVariant& value)
{
    if (!element)
        throw ArgumentNullException(QStringLiteral("element"));
    element->SetValue(ToolTipProperty(), value);
}

QVariant ToolTipService::GetToolTip(const DependencyObjectPtr& element)
{
    if (!element)
        throw ArgumentNullException(QStringLiteral("element"));
    return element->GetValue(ToolTipProperty());
}

} // namespace platform::xaml::controls
