/*
 * Fits text to its space during layout. A content change picks the text block to scale and holds
 * it weakly; each measure then lowers that block's font until a trial measure of the content
 * leaves room, and measures once more with the real space. The last result is remembered with its
 * inputs, since a font change brings another measure. A changed limit or mark asks for a new
 * layout, which leads back to the measure.
 */
#include "ui_kit/TextBlockScaler.h"

#include "ui_kit/VisualTreeHelperExtensions.h"

#include <limits>

namespace ui_kit {

using platform::xaml::DependencyObject;
using platform::xaml::DependencyProperty;
using platform::xaml::Size;
using platform::xaml::TextWrapping;
using platform::xaml::controls::TextBlock;

TextBlockScaler::TextBlockScaler() { DefaultStyleKey(QStringLiteral("TextBlockScaler")); }

const DependencyProperty* TextBlockScaler::MaxFontSizeProperty()
{
    static const auto* p = DependencyProperty::Register<double>(
        QStringLiteral("MaxFontSize"), QStringLiteral("TextBlockScaler"), 48.0,
        [](DependencyObject& d, const double&, const double&) { OnTextBlockScalerPropertyChanged(d); });
    return p;
}

const DependencyProperty* TextBlockScaler::MinFontSizeProperty()
{
    static const auto* p = DependencyProperty::Register<double>(
        QStringLiteral("MinFontSize"), QStringLiteral("TextBlockScaler"), 10.0,
        [](DependencyObject& d, const double&, const double&) { OnTextBlockScalerPropertyChanged(d); });
    return p;
}

const DependencyProperty* TextBlockScaler::IsScalableProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached<bool>(
        QStringLiteral("IsScalable"), QStringLiteral("TextBlockScaler"), false,
        [](DependencyObject& d, const bool&, const bool&) { OnTextBlockScalerPropertyChanged(d); });
    return p;
}

double TextBlockScaler::MaxFontSize() const { return GetValue(MaxFontSizeProperty()).toDouble(); }
void TextBlockScaler::MaxFontSize(double value) { SetValue(MaxFontSizeProperty(), value); }
double TextBlockScaler::MinFontSize() const { return GetValue(MinFontSizeProperty()).toDouble(); }
void TextBlockScaler::MinFontSize(double value) { SetValue(MinFontSizeProperty(), value); }

bool TextBlockScaler::GetIsScalable(const platform::xaml::DependencyObjectPtr& element)
{
    return element && element->GetValue(IsScalableProperty()).toBool();
}

void TextBlockScaler::SetIsScalable(const platform::xaml::DependencyObjectPtr& element, bool value)
{
    if (element)
        element->SetValue(IsScalableProperty(), value);
}

void TextBlockScaler::OnTextBlockScalerPropertyChanged(DependencyObject& element)
{
    if (auto* fe = dynamic_cast<platform::xaml::FrameworkElement*>(&element)) {
        fe->InvalidateMeasure();
        fe->UpdateLayout();
    }
}

// The comparison is strict: text 99 high fits a space of 100, text exactly 100 high does not.
bool TextBlockScaler::IsFit(Size textSize, Size finalSize)
{
    return finalSize.Height - textSize.Height > 0 && finalSize.Width - textSize.Width > 0;
}

void TextBlockScaler::OnContentChanged(const QVariant& oldContent, const QVariant& newContent)
{
    ContentControl::OnContentChanged(oldContent, newContent);
    if (auto text = platform::Unbox<TextBlock>(newContent); text && text->TextWrapping() != TextWrapping::NoWrap) {
        _textBlock = text;
    } else if (auto object = platform::Unbox<DependencyObject>(newContent)) {
        _textBlock.reset();
        // The marks are looked at during this search, so IsScalable has to be set on a descendant
        // before the content is assigned.
        for (const auto& t : VisualTreeHelperExtensions::GetChildrenDepthFirstOfType<TextBlock>(object)) {
            if (GetIsScalable(t)) {
                _textBlock = t;
                break;
            }
        }
    }
    _fitted = {};
}

Size TextBlockScaler::MeasureOverride(Size available)
{
    if (auto t = _textBlock.lock(); t && t->TextWrapping() != TextWrapping::NoWrap)
        AdjustTextBlockFont(*t, available);
    return ContentControl::MeasureOverride(available);
}

void TextBlockScaler::AdjustTextBlockFont(TextBlock& t, Size available)
{
    const double max = MaxFontSize();
    const double min = MinFontSize();
    if (_fitted.block == &t && _fitted.available == available && _fitted.text == t.Text() && _fitted.max == max &&
        _fitted.min == min && t.FontSize() == _fitted.result)
        return;
    // Unlimited height makes the text report all the height it needs at this width, which IsFit
    // then holds against the real space.
    const Size measuring{available.Width, std::numeric_limits<double>::infinity()};
    const bool blockLineHeight = t.LineStackingStrategy() == platform::xaml::LineStackingStrategy::BlockLineHeight;
    double size = max;
    // With limits 48 and 10 the sizes tried are 48, 47 and so on down to 11; if none fits, the
    // font stays at 11. When max is not above min, no size is tried and the font is left alone.
    while (size > min) {
        t.FontSize(size);
        if (blockLineHeight)
            t.LineHeight(size + 2.0);
        if (IsFit(ContentControl::MeasureOverride(measuring), available))
            break;
        size -= 1.0;
    }
    // Records the font really set, not size: after a run without a fit, size is 10 but the font is
    // 11, and storing 10 would make the check at the top fail on every later measure.
    _fitted = {available, t.Text(), max, min, t.FontSize(), &t};
}

} // namespace ui_kit
