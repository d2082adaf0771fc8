/*
 * Draws text blocks and rectangles. For text, one routine, Compute, breaks the string into lines
 * for both passes: MeasureOverride calls it without a painter to get the size, and Render calls it
 * with one to draw. The layout is not kept in between, so the two agree on the line breaks as long
 * as both pass the same width and the properties are unchanged. Padding is handled by the callers,
 * outside Compute. Rectangle has no measuring of its own here and paints its fill, then its
 * stroke, over the arranged size.
 */
#include "platform/xaml/controls/TextBlock.h"

#include "platform/xaml/Look.h"
#include "platform/xaml/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace platform::xaml::controls {

namespace {

const QString kOwner = QStringLiteral("TextBlock");
// The default for Reg: most text properties change the size of the block, so they need a new
// measure as well as a repaint.
constexpr unsigned kMeasure = PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender;

const DependencyProperty* Reg(const char* name, QMetaType type, QVariant def, unsigned options = kMeasure)
{
    return DependencyProperty::Register(QString::fromLatin1(name), type, kOwner, PropertyMetadata(std::move(def), {}, options));
}

} // namespace

TextBlock::TextBlock() = default;
TextBlock::TextBlock(const QString& text) { Text(text); }

const DependencyProperty* TextBlock::TextProperty()
{
    static const auto* p = Reg("Text", QMetaType::fromType<QString>(), QString());
    return p;
}
const DependencyProperty* TextBlock::TextWrappingProperty()
{
    static const auto* p = Reg("TextWrapping", QMetaType::fromType<xaml::TextWrapping>(),
                               QVariant::fromValue(xaml::TextWrapping::NoWrap));
    return p;
}
// This and the next three return properties defined in the text namespace instead of registering
// their own with Reg, so their defaults and options are not set here.
const DependencyProperty* TextBlock::FontSizeProperty() { return text::FontSizeProperty(); }
const DependencyProperty* TextBlock::FontWeightProperty() { return text::FontWeightProperty(); }
const DependencyProperty* TextBlock::FontFamilyProperty() { return text::FontFamilyProperty(); }
const DependencyProperty* TextBlock::ForegroundProperty() { return text::ForegroundProperty(); }
const DependencyProperty* TextBlock::LineHeightProperty()
{
    // 0, like a negative value, means the font's own line spacing; see Compute.
    static const auto* p = Reg("LineHeight", QMetaType::fromType<double>(), 0.0);
    return p;
}
const DependencyProperty* TextBlock::LineStackingStrategyProperty()
{
    static const auto* p = Reg("LineStackingStrategy", QMetaType::fromType<xaml::LineStackingStrategy>(),
                               QVariant::fromValue(xaml::LineStackingStrategy::MaxHeight));
    return p;
}
const DependencyProperty* TextBlock::TextAlignmentProperty()
{
    // Alignment and trimming move or shorten lines that are already broken, so the measured size
    // does not depend on them and a repaint is enough.
    static const auto* p = Reg("TextAlignment", QMetaType::fromType<xaml::TextAlignment>(),
                               QVariant::fromValue(xaml::TextAlignment::Left), PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* TextBlock::TextTrimmingProperty()
{
    static const auto* p = Reg("TextTrimming", QMetaType::fromType<xaml::TextTrimming>(),
                               QVariant::fromValue(xaml::TextTrimming::None), PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* TextBlock::MaxLinesProperty()
{
    // 0 or less means no limit.
    static const auto* p = Reg("MaxLines", QMetaType::fromType<int>(), 0);
    return p;
}
const DependencyProperty* TextBlock::PaddingProperty()
{
    static const auto* p = Reg("Padding", QMetaType::fromType<Thickness>(), QVariant::fromValue(Thickness{}));
    return p;
}

QString TextBlock::Text() const { return GetValue(TextProperty()).toString(); }
void TextBlock::Text(const QString& v) { SetValue(TextProperty(), v); }
xaml::TextWrapping TextBlock::TextWrapping() const { return GetValueAs<xaml::TextWrapping>(TextWrappingProperty()); }
void TextBlock::TextWrapping(xaml::TextWrapping v) { SetValue(TextWrappingProperty(), QVariant::fromValue(v)); }
double TextBlock::FontSize() const { return GetValue(FontSizeProperty()).toDouble(); }
void TextBlock::FontSize(double v) { SetValue(FontSizeProperty(), v); }
xaml::FontWeight TextBlock::FontWeight() const { return GetValueAs<xaml::FontWeight>(FontWeightProperty()); }
void TextBlock::FontWeight(xaml::FontWeight v) { SetValue(FontWeightProperty(), QVariant::fromValue(v)); }
QString TextBlock::FontFamily() const { return GetValue(FontFamilyProperty()).toString(); }
void TextBlock::FontFamily(const QString& v) { SetValue(FontFamilyProperty(), v); }
media::BrushPtr TextBlock::Foreground() const { return Unbox<media::Brush>(GetValue(ForegroundProperty())); }
void TextBlock::Foreground(const media::BrushPtr& b) { SetValue(ForegroundProperty(), Box(b)); }
double TextBlock::LineHeight() const { return GetValue(LineHeightProperty()).toDouble(); }
void TextBlock::LineHeight(double v) { SetValue(LineHeightProperty(), v); }
xaml::LineStackingStrategy TextBlock::LineStackingStrategy() const
{
    return GetValue(LineStackingStrategyProperty()).value<xaml::LineStackingStrategy>();
}
void TextBlock::LineStackingStrategy(xaml::LineStackingStrategy v) { SetValue(LineStackingStrategyProperty(), QVariant::fromValue(v)); }
xaml::TextAlignment TextBlock::TextAlignment() const { return GetValueAs<xaml::TextAlignment>(TextAlignmentProperty()); }
void TextBlock::TextAlignment(xaml::TextAlignment v) { SetValue(TextAlignmentProperty(), QVariant::fromValue(v)); }
xaml::TextTrimming TextBlock::TextTrimming() const { return GetValueAs<xaml::TextTrimming>(TextTrimmingProperty()); }
void TextBlock::TextTrimming(xaml::TextTrimming v) { SetValue(TextTrimmingProperty(), QVariant::fromValue(v)); }
int TextBlock::MaxLines() const { return GetValue(MaxLinesProperty()).toInt(); }
void TextBlock::MaxLines(int v) { SetValue(MaxLinesProperty(), v); }
Thickness TextBlock::Padding() const { return GetValueAs<Thickness>(PaddingProperty()); }
void TextBlock::Padding(Thickness v) { SetValue(PaddingProperty(), QVariant::fromValue(v)); }

QFont TextBlock::Font() const
{
    return Look::Font(FontSize(), FontWeight(), FontFamily());
}

// Lays the text out in `width`, which excludes the padding, and also draws it when `painter` is
// not null. Measuring and drawing share this code so that they cannot break lines by different
// rules. It stores nothing in the block; MeasureOverride keeps the line count from the result.
TextBlock::Layout TextBlock::Compute(double width, QPainter* painter) const
{
    const QFont font = Font();
    const QFontMetricsF fm(font);
    // With MaxHeight, LineHeight is a lower limit: for a font spacing of 16, a LineHeight of 10
    // gives 16 and one of 24 gives 24. Other strategies take it as it is, so 10 gives 10 and lines
    // may overlap.
    const double lineHeight = LineHeight() <= 0 ? fm.lineSpacing()
                              : LineStackingStrategy() == xaml::LineStackingStrategy::MaxHeight
                                  ? std::max(LineHeight(), fm.lineSpacing())
                                  : LineHeight();
    QString text = Text();
    // QTextLayout breaks lines at the Unicode line separator, not at a newline. One character
    // replaces one, so positions in the text stay the same.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // An unbounded width offers nothing to wrap at, so the text is then laid out as with NoWrap.
    const bool wrap = TextWrapping() != xaml::TextWrapping::NoWrap && std::isfinite(width);
    const int maxLines = MaxLines();

    QTextLayout layout(text, font);
    QTextOption option;
    // WrapWholeWords lets a word longer than the line stick out; the other wrapping mode breaks
    // inside such a word.
    option.setWrapMode(wrap ? (TextWrapping() == xaml::TextWrapping::WrapWholeWords ? QTextOption::WordWrap
                                                                                     : QTextOption::WrapAtWordBoundaryOrAnywhere)
                            : QTextOption::NoWrap);
    layout.setTextOption(option);
    Layout result;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without wrapping the line gets a width no ordinary text reaches, so only line separators
        // end it. With wrapping, a width of 0 is raised to 1.
        line.setLineWidth(wrap ? std::max(1.0, width) : 1e7);
        line.setPosition(QPointF(0, result.lines * lineHeight + (lineHeight - line.height()) / 2));
        result.width = std::max(result.width, line.naturalTextWidth());
        ++result.lines;
        // Text after the last permitted line is never laid out, so it counts neither in the size
        // nor in the drawing.
        if (maxLines > 0 && result.lines >= maxLines)
            break;
    }
    layout.endLayout();
    // If the layout yields no line, the block still takes the height of one.
    if (result.lines == 0)
        result.lines = 1;
    result.height = result.lines * lineHeight;

    if (painter) {
        // Without a foreground of its own (or inherited) the text takes the theme's text colour.
        painter->setPen(Look(*this).Foreground());
        painter->setFont(font);
        const double available = width;
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            double x = 0;
            const double natural = line.naturalTextWidth();
            const auto align = TextAlignment();
            const bool rtl = FlowDirection() == xaml::FlowDirection::RightToLeft;
            // Right-to-left flow swaps the sides: Left then ends at the right edge and Right
            // starts at the left one. Center is the same in both directions.
            const bool right = (align == xaml::TextAlignment::Right) != rtl && align != xaml::TextAlignment::Center;
            if (align == xaml::TextAlignment::Center)
                x = (available - natural) / 2;
            else if (right)
                x = available - natural;
            // Trimming applies to the last line laid out, and only when it is wider than the
            // space, as a long NoWrap line can be.
            if (TextTrimming() != xaml::TextTrimming::None && natural > available && layout.lineCount() - 1 == i) {
                const QString part = text.mid(line.textStart(), line.textLength());
                const QString elided = fm.elidedText(part, Qt::ElideRight, available);
                // drawText takes the baseline, hence the ascent added to the line's top. The
                // shortened text fills the width, so it starts at 0 whatever the alignment.
                painter->drawText(QPointF(0, line.y() + fm.ascent()), elided);
            } else {
                // The line adds its own position from the layout, so y is 0 here. A line wider
                // than the space keeps its start visible: 140 wide in 100, centring gives -20,
                // which becomes 0.
                line.draw(painter, QPointF(std::max(0.0, x), 0));
            }
        }
    }
    return result;
}

Size TextBlock::MeasureOverride(Size available)
{
    const Thickness p = Padding();
    // Padding larger than the space leaves a width of 0, not a negative one.
    const Layout l = Compute(std::max(0.0, available.Width - p.Horizontal()), nullptr);
    _lineCount = l.lines;
    // Asks for the widest line, not for the whole available width. Rounding up keeps a line of
    // 50.2 from being given less than it needs, which could wrap it differently when drawn.
    return {std::ceil(l.width) + p.Horizontal(), std::ceil(l.height) + p.Vertical()};
}

Size TextBlock::ArrangeOverride(Size finalSize)
{
    // Takes the whole slot, which may be wider than the text; that spare width is what alignment
    // works with in Render.
    return finalSize;
}

int TextBlock::AccessibleRole() const { return int(QAccessible::StaticText); }

void TextBlock::Render(QPainter& painter)
{
    const Thickness p = Padding();
    // Compute changes the pen and the font, and the translation moves the origin past the padding;
    // restoring undoes all of it for whatever is painted next.
    painter.save();
    painter.translate(p.Left, p.Top);
    Compute(std::max(0.0, ActualWidth() - p.Horizontal()), &painter);
    painter.restore();
}

} // namespace platform::xaml::controls

namespace platform::xaml::shapes {

namespace {
// No shape property takes part in measuring, so a change asks for a repaint only.
const DependencyProperty* RegShape(const char* name, QMetaType type, QVariant def)
{
    return DependencyProperty::Register(QString::fromLatin1(name), type, QStringLiteral("Rectangle"),
                                        PropertyMetadata(std::move(def), {}, PropertyOptions::AffectsRender));
}
} // namespace

Rectangle::Rectangle() = default;

const DependencyProperty* Rectangle::FillProperty()
{
    // The empty default stands for no brush; Render then leaves that part out.
    static const auto* p = RegShape("Fill", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* Rectangle::StrokeProperty()
{
    static const auto* p = RegShape("Stroke", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* Rectangle::StrokeThicknessProperty()
{
    static const auto* p = RegShape("StrokeThickness", QMetaType::fromType<double>(), 1.0);
    return p;
}
const DependencyProperty* Rectangle::RadiusXProperty()
{
    static const auto* p = RegShape("RadiusX", QMetaType::fromType<double>(), 0.0);
    return p;
}
const DependencyProperty* Rectangle::RadiusYProperty()
{
    static const auto* p = RegShape("RadiusY", QMetaType::fromType<double>(), 0.0);
    return p;
}
media::BrushPtr Rectangle::Fill() const { return Unbox<media::Brush>(GetValue(FillProperty())); }
void Rectangle::Fill(const media::BrushPtr& b) { SetValue(FillProperty(), Box(b)); }
media::BrushPtr Rectangle::Stroke() const { return Unbox<media::Brush>(GetValue(StrokeProperty())); }
void Rectangle::Stroke(const media::BrushPtr& b) { SetValue(StrokeProperty(), Box(b)); }
double Rectangle::StrokeThickness() const { return GetValue(StrokeThicknessProperty()).toDouble(); }
void Rectangle::StrokeThickness(double v) { SetValue(StrokeThicknessProperty(), v); }
double Rectangle::RadiusX() const { return GetValue(RadiusXProperty()).toDouble(); }
void Rectangle::RadiusX(double v) { SetValue(RadiusXProperty(), v); }
double Rectangle::RadiusY() const { return GetValue(RadiusYProperty()).toDouble(); }
void Rectangle::RadiusY(double v) { SetValue(RadiusYProperty(), v); }

void Rectangle::Render(QPainter& painter)
{
    const QRectF r(0, 0, ActualWidth(), ActualHeight());
    if (auto fill = Fill()) {
        // Without this, a pen left on the painter would outline the fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill->ToQBrush());
        painter.drawRoundedRect(r, RadiusX(), RadiusY());
    }
    // The thickness test is needed because Qt draws a pen of width 0 as a one-pixel line instead
    // of nothing.
    if (auto stroke = Stroke(); stroke && StrokeThickness() > 0) {
        const double t = StrokeThickness();
        QPen pen(stroke->ToQBrush(), t);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the path moves in by half the thickness to keep the
        // stroke within the bounds: a stroke of 4 on a width of 100 runs from 2 to 98 and covers 0
        // to 4 and 96 to 100.
        painter.drawRoundedRect(r.adjusted(t / 2, t / 2, -t / 2, -t / 2), RadiusX(), RadiusY());
    }
}

} // namespace platform::xaml::shapes
