#pragma once
// TextBlockScaler: a content control that shrinks the font of a wrapping text block inside it,
// one point at a time from MaxFontSize, until the text fits the space the control is given. The
// text block is the content itself when it wraps, else the first text block (depth first) among
// the content's descendants marked with IsScalable. Sizes tried stay above MinFontSize; every
// measure with a new space fits again from the top, so the text grows back with more room.
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/TextBlock.h"

#include <memory>

namespace ui_kit {

class TextBlockScaler : public platform::xaml::controls::ContentControl {
public:
    TextBlockScaler();

    static const platform::xaml::DependencyProperty* MaxFontSizeProperty();
    static const platform::xaml::DependencyProperty* MinFontSizeProperty();
    static const platform::xaml::DependencyProperty* IsScalableProperty();

    double MaxFontSize() const;
    void MaxFontSize(double value);
    double MinFontSize() const;
    void MinFontSize(double value);
    static bool GetIsScalable(const platform::xaml::DependencyObjectPtr& element);
    static void SetIsScalable(const platform::xaml::DependencyObjectPtr& element, bool value);

    // The text block being scaled, or null.
    std::shared_ptr<platform::xaml::controls::TextBlock> ScaledTextBlock() const { return _textBlock.lock(); }
    // True when the text's size leaves room in both directions (height first, then width).
    static bool IsFit(platform::xaml::Size textSize, platform::xaml::Size finalSize);

protected:
    platform::xaml::Size MeasureOverride(platform::xaml::Size available) override;
    void OnContentChanged(const QVariant& oldContent, const QVariant& newContent) override;

private:
    static void OnTextBlockScalerPropertyChanged(platform::xaml::DependencyObject& element);
    void AdjustTextBlockFont(platform::xaml::controls::TextBlock& t, platform::xaml::Size available);

    std::weak_ptr<platform::xaml::controls::TextBlock> _textBlock;
    // What the last fitting was for: a layout pass measures again after the font changed, and the
    // same space, text and limits give the same size, so that measure keeps it.
    struct Fitted {
        platform::xaml::Size available;
        QString text;
        double max = 0, min = 0, result = 0;
        const void* block = nullptr;
    };
    Fitted _fitted;
};

} // namespace ui_kit
