/*
 * Declares a text element and a rectangle shape, both of which take part in layout through
 * MeasureOverride and paint themselves in Render. Their settings are dependency properties: a
 * static accessor names each one, and a getter and setter sharing the property's name read and
 * write it. The text element keeps one piece of layout state of its own, the line count. Its
 * private Compute takes a width and a painter pointer and hands back size and line count together
 * by value.
 */
#pragma once
// TextBlock: text with wrapping, font size and weight, line height, alignment and trimming.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/Brush.h"

#include <QFont>

namespace platform::xaml {
// How LineHeight sets the line pitch: at least it (MaxHeight), or exactly it (the others).
enum class LineStackingStrategy { MaxHeight = 0, BlockLineHeight = 1, BaselineToBaseline = 2 };
} // namespace platform::xaml

namespace platform::xaml::controls {

class TextBlock : public FrameworkElement {
public:
    TextBlock();
    explicit TextBlock(const QString& text);

    static const DependencyProperty* TextProperty();
    static const DependencyProperty* TextWrappingProperty();
    static const DependencyProperty* FontSizeProperty();
    static const DependencyProperty* FontWeightProperty();
    static const DependencyProperty* FontFamilyProperty();
    static const DependencyProperty* ForegroundProperty();
    static const DependencyProperty* LineHeightProperty();
    static const DependencyProperty* LineStackingStrategyProperty();
    static const DependencyProperty* TextAlignmentProperty();
    static const DependencyProperty* TextTrimmingProperty();
    static const DependencyProperty* MaxLinesProperty();
    static const DependencyProperty* PaddingProperty();

    QString Text() const;
    void Text(const QString& value);
    // Inside the class the method name hides the enum of the same name, so the type is spelled
    // with xaml:: here and in the accessors like it; without the qualifier the name would mean the
    // method.
    xaml::TextWrapping TextWrapping() const;
    void TextWrapping(xaml::TextWrapping value);
    double FontSize() const;
    void FontSize(double value);
    xaml::FontWeight FontWeight() const;
    void FontWeight(xaml::FontWeight value);
    QString FontFamily() const;
    void FontFamily(const QString& value);
    media::BrushPtr Foreground() const;
    void Foreground(const media::BrushPtr& brush);
    // Height of each line in pixels; 0 uses the font's own line spacing.
    double LineHeight() const;
    void LineHeight(double value);
    // MaxHeight (the default) pitches lines at least LineHeight apart, the others exactly.
    xaml::LineStackingStrategy LineStackingStrategy() const;
    void LineStackingStrategy(xaml::LineStackingStrategy value);
    xaml::TextAlignment TextAlignment() const;
    void TextAlignment(xaml::TextAlignment value);
    xaml::TextTrimming TextTrimming() const;
    void TextTrimming(xaml::TextTrimming value);
    int MaxLines() const;
    void MaxLines(int value);
    Thickness Padding() const;
    void Padding(Thickness value);

    // Number of lines of the last layout.
    int LineCount() const { return _lineCount; }
    QFont Font() const;
    void Render(QPainter& painter) override;
    int AccessibleRole() const override;
    QString AccessibleName() const override { return Text(); }

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;

private:
    struct Layout {
        double width = 0;
        double height = 0;
        int lines = 0;
    };
    // Being const, this cannot update _lineCount, so a caller that wants the count kept has to
    // store the returned lines value itself.
    Layout Compute(double width, QPainter* painter) const;
    // Zero until a layout has stored its result, so LineCount() read before that reports no lines.
    int _lineCount = 0;
};

} // namespace platform::xaml::controls

namespace platform::xaml::shapes {

class Rectangle : public FrameworkElement {
public:
    Rectangle();
    static const DependencyProperty* FillProperty();
    static const DependencyProperty* StrokeProperty();
    static const DependencyProperty* StrokeThicknessProperty();
    static const DependencyProperty* RadiusXProperty();
    static const DependencyProperty* RadiusYProperty();
    media::BrushPtr Fill() const;
    void Fill(const media::BrushPtr& brush);
    media::BrushPtr Stroke() const;
    void Stroke(const media::BrushPtr& brush);
    double StrokeThickness() const;
    void StrokeThickness(double value);
    double RadiusX() const;
    void RadiusX(double value);
    double RadiusY() const;
    void RadiusY(double value);
    void Render(QPainter& painter) override;

protected:
    // Ignores both the room offered and the stroke settings and returns a default Size, so this
    // override asks for no space on behalf of the shape's own properties.
    Size MeasureOverride(Size) override { return {}; }
};

} // namespace platform::xaml::shapes
