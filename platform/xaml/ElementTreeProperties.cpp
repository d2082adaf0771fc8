// The element tree's own properties are registered when their accessor is first called. Lookups
// by name (bindings' paths, storyboards' target properties) must find them before any element
// has used them, so the first lookup calls the accessors of the common element classes here.
// A class whose properties are looked up by name adds its accessors to this list.
#include "platform/xaml/UIElement.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/ContentPresenter.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/media/Projection.h"

namespace platform::xaml {

using namespace controls;
using namespace shapes;

// Runs every accessor in the list once and ignores what they return, because the call itself is
// what registers a property. Accessors such as FrameworkElement::WidthProperty keep their pointer
// in a function-local static, so a property that an element has already used is not registered a
// second time here. Calling this function again costs no more than a check of the static below, so
// a lookup may call it every time.
void RegisterElementTreeProperties()
{
    // A function-local static is initialised the first time control gets here, and the language
    // makes other threads wait until that is done, so no caller returns while the list is half
    // registered. The same rule forbids coming back in on the same thread during the
    // initialisation: nothing reached from one of these accessors may call
    // RegisterElementTreeProperties.
    static const bool registered = [] {
        // The array exists only to hold the calls. Elements of a braced list are evaluated in
        // order, so properties not registered earlier are registered from top to bottom. A
        // property name may appear under several owners, as Content does for ContentControl and
        // ContentPresenter; each has its own accessor and needs its own entry. A new entry also
        // needs the header that declares its class included above.
        const DependencyProperty* all[] = {
        UIElement::VisibilityProperty(),
        UIElement::OpacityProperty(),
        UIElement::IsHitTestVisibleProperty(),
        FrameworkElement::WidthProperty(),
        FrameworkElement::HeightProperty(),
        FrameworkElement::MinWidthProperty(),
        FrameworkElement::MinHeightProperty(),
        FrameworkElement::MaxWidthProperty(),
        FrameworkElement::MaxHeightProperty(),
        FrameworkElement::MarginProperty(),
        FrameworkElement::HorizontalAlignmentProperty(),
        FrameworkElement::VerticalAlignmentProperty(),
        FrameworkElement::FlowDirectionProperty(),
        FrameworkElement::RequestedThemeProperty(),
        FrameworkElement::TagProperty(),
        FrameworkElement::DataContextProperty(),
        FrameworkElement::NameProperty(),
        FrameworkElement::StyleProperty(),
        Control::ForegroundProperty(),
        Control::BackgroundProperty(),
        Control::BorderBrushProperty(),
        Control::BorderThicknessProperty(),
        Control::PaddingProperty(),
        Control::FontSizeProperty(),
        Control::FontWeightProperty(),
        Control::IsEnabledProperty(),
        Control::IsTabStopProperty(),
        Control::TabIndexProperty(),
        Control::HorizontalContentAlignmentProperty(),
        Control::VerticalContentAlignmentProperty(),
        ContentControl::ContentProperty(),
        ContentControl::ContentTemplateProperty(),
        ContentControl::ContentTemplateSelectorProperty(),
        ContentPresenter::ContentProperty(),
        ContentPresenter::ContentTemplateProperty(),
        ContentPresenter::ContentTemplateSelectorProperty(),
        ContentPresenter::HorizontalContentAlignmentProperty(),
        ContentPresenter::VerticalContentAlignmentProperty(),
        ContentPresenter::PaddingProperty(),
        ContentPresenter::BackgroundProperty(),
        TextBlock::TextProperty(),
        TextBlock::TextWrappingProperty(),
        TextBlock::FontSizeProperty(),
        TextBlock::FontWeightProperty(),
        TextBlock::FontFamilyProperty(),
        TextBlock::ForegroundProperty(),
        TextBlock::LineHeightProperty(),
        TextBlock::TextAlignmentProperty(),
        TextBlock::TextTrimmingProperty(),
        TextBlock::MaxLinesProperty(),
        TextBlock::PaddingProperty(),
        Rectangle::FillProperty(),
        Rectangle::StrokeProperty(),
        Rectangle::StrokeThicknessProperty(),
        Rectangle::RadiusXProperty(),
        Rectangle::RadiusYProperty(),
        Panel::BackgroundProperty(),
        StackPanel::OrientationProperty(),
        StackPanel::SpacingProperty(),
        Grid::RowProperty(),
        Grid::ColumnProperty(),
        Grid::RowSpanProperty(),
        Grid::ColumnSpanProperty(),
        Canvas::LeftProperty(),
        Canvas::TopProperty(),
        Canvas::ZIndexProperty(),
        Border::BackgroundProperty(),
        Border::BorderBrushProperty(),
        Border::BorderThicknessProperty(),
        Border::CornerRadiusProperty(),
        Border::PaddingProperty(),
        Button::CommandProperty(),
        Button::CommandParameterProperty(),
        CheckBox::IsCheckedProperty(),
        TextBox::TextProperty(),
        TextBox::PlaceholderTextProperty(),
        TextBox::IsReadOnlyProperty(),
        TextBox::MaxLengthProperty(),
        PasswordBox::PasswordProperty(),
        PasswordBox::PlaceholderTextProperty(),
        media::PlaneProjection::RotationXProperty(),
        media::PlaneProjection::RotationYProperty(),
        media::PlaneProjection::RotationZProperty(),
        media::PlaneProjection::GlobalOffsetXProperty(),
        media::PlaneProjection::GlobalOffsetYProperty(),
        media::PlaneProjection::GlobalOffsetZProperty(),
        };
        // An array has a size above zero, so this is always true. The value carries no result; it
        // gives the static something to be initialised with, which is what limits the lambda to
        // one run.
        return sizeof(all) > 0;
    }();
    (void)registered;
}

} // namespace platform::xaml
