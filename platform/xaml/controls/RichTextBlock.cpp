/*
 * Lays out paragraphs of plain and bold runs and lets the text that does not fit go on in a chain
 * of overflow columns. Each element measures from its Start(): the block from the beginning, a
 * column from where the previous element ended. Measuring keeps the lines that fit as pieces,
 * records the end position and invalidates the next column when that end moved; Render draws the
 * kept lines without laying out again. The link forward owns its column, while the link back is a
 * raw pointer.
 */
#include "platform/xaml/controls/RichTextBlock.h"

#include "platform/xaml/Look.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::xaml::documents {

// Position offsets count characters of this text, so MakeLayout has to skip null runs in the same
// way.
QString Paragraph::PlainText() const
{
    QString text;
    for (const auto& run : _inlines)
        if (run)
            text += run->Text();
    return text;
}

} // namespace platform::xaml::documents

namespace platform::xaml::controls {

namespace {

// The layout of `text` (part of `paragraph`, from `offset` on) with its bold runs.
std::shared_ptr<QTextLayout> MakeLayout(const documents::Paragraph& paragraph, int offset, const QFont& font)
{
    QString text = paragraph.PlainText().mid(offset);
    // QTextLayout breaks at U+2028 and not at a newline. One character replaces one, so offsets
    // into the paragraph stay valid.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(text, font);
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const auto& run : paragraph.Inlines()) {
        if (!run)
            continue;
        const int length = int(run->Text().size());
        // Run bounds are shifted from paragraph to layout positions. With a plain "abc", a bold
        // "defg" and offset 5, the bold run gives start 0 and end 2, so "fg" is bold. A run wholly
        // before the offset gets no range.
        const int start = std::max(at, offset) - offset;
        const int end = at + length - offset;
        if (run->IsBold() && end > start && end > 0) {
            QTextLayout::FormatRange range;
            range.start = std::max(0, start);
            range.length = end - range.start;
            range.format.setFontWeight(QFont::Bold);
            formats.push_back(range);
        }
        at += length;
    }
    layout->setFormats(formats);
    return layout;
}

} // namespace

// ---- RichTextFlow ----

RichTextFlow::~RichTextFlow()
{
    // The target may outlive this element. If another flow has taken it over since, that newer
    // link must stay.
    if (_target && _target->_previous == this)
        _target->_previous = nullptr;
}

const DependencyProperty* RichTextFlow::PaddingProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Padding"), QMetaType::fromType<Thickness>(),
                                                        QStringLiteral("RichTextFlow"),
                                                        PropertyMetadata(QVariant::fromValue(Thickness{}), {}, PropertyOptions::AffectsMeasure));
    return p;
}

Thickness RichTextFlow::Padding() const { return GetValueAs<Thickness>(PaddingProperty()); }
void RichTextFlow::Padding(Thickness v) { SetValue(PaddingProperty(), QVariant::fromValue(v)); }

// Unlinks the old target only if it still points here, since another flow may have claimed it.
// Both columns are measured again because their text changes; this element's own lines do not
// depend on the target.
void RichTextFlow::OverflowContentTarget(const std::shared_ptr<RichTextBlockOverflow>& target)
{
    if (target == _target)
        return;
    if (_target && _target->_previous == this) {
        _target->_previous = nullptr;
        _target->InvalidateMeasure();
    }
    _target = target;
    if (_target) {
        _target->_previous = this;
        _target->InvalidateMeasure();
    }
}

Size RichTextFlow::MeasureOverride(Size available)
{
    const Position oldEnd = _end;
    _pieces.clear();
    _lines = 0;
    const RichTextBlock* source = Source();
    const Position start = Start();
    // Stays at the start when nothing is laid out, so an element without room hands its text on
    // whole.
    _end = start;
    _hasOverflow = false;
    Size desired;
    if (source) {
        const Thickness pad = Padding();
        const double width = std::max(0.0, available.Width - pad.Horizontal());
        const double height = std::max(0.0, available.Height - pad.Vertical());
        const bool wrap = std::isfinite(width);
        const QFont font = Look::Font(source->FontSize(), source->GetValueAs<xaml::FontWeight>(text::FontWeightProperty()),
                                      source->GetValue(text::FontFamilyProperty()).toString());
        const QFontMetricsF fm(font);
        // LineHeight acts as a minimum: with a font spacing of 18, a value of 10 still gives 18
        // and 30 gives 30.
        const double pitch = source->LineHeight() > 0 ? std::max(source->LineHeight(), fm.lineSpacing()) : fm.lineSpacing();
        const auto& blocks = source->Blocks();
        double y = 0, widest = 0;
        bool full = false;
        // No room for a single character: this element takes no text.
        const bool room = !wrap || width >= 1;
        for (size_t b = start.block; room && b < blocks.size() && !full; ++b) {
            if (!blocks[b])
                continue;
            const int offset = b == start.block ? start.offset : 0;
            auto layout = MakeLayout(*blocks[b], offset, font);
            QTextOption option;
            option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
            layout->setTextOption(option);
            Piece piece{layout, 0, y};
            layout->beginLayout();
            double local = 0;
            for (;;) {
                QTextLine line = layout->createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(wrap ? std::max(1.0, width) : 1e7);
                // A line that does not fit the height ends this element's text.
                if (y + local + pitch > height + 0.01) {
                    // textStart() counts from the layout's own text, which begins at offset. With
                    // a pitch of 20 and a height of 50, the lines at 0 and 20 fit; the third would
                    // end at 60 and starts the next column.
                    _end = {b, offset + line.textStart()};
                    full = true;
                    break;
                }
                line.setPosition(QPointF(0, local + (pitch - line.height()) / 2));
                widest = std::max(widest, line.naturalTextWidth());
                local += pitch;
                ++piece.lines;
            }
            layout->endLayout();
            if (piece.lines > 0) {
                _lines += piece.lines;
                _pieces.push_back(std::move(piece));
            }
            if (!full) {
                y += local + blocks[b]->Margin().Bottom;
                _end = {b + 1, 0};
            } else {
                y += local;
            }
        }
        // Paragraphs left over, or the rest of the one cut, flow on.
        _hasOverflow = full || (!room && start.block < blocks.size());
        desired = {std::ceil(widest) + pad.Horizontal(), std::ceil(std::min(y, height)) + pad.Vertical()};
    }
    if (!(_end == oldEnd) && _target)
        _target->InvalidateMeasure();
    return desired;
}

void RichTextFlow::Render(QPainter& painter)
{
    const RichTextBlock* source = Source();
    if (!source || _pieces.empty())
        return;
    const Thickness pad = Padding();
    painter.setPen(Look(*source).Foreground());
    // The layout may hold one line more than fitted, the one that ended the loop, so piece.lines
    // sets the bound.
    for (const auto& piece : _pieces)
        for (int i = 0; i < piece.lines && i < piece.layout->lineCount(); ++i)
            piece.layout->lineAt(i).draw(&painter, QPointF(pad.Left, pad.Top + piece.y));
}

// ---- RichTextBlock ----

const DependencyProperty* RichTextBlock::FontSizeProperty() { return text::FontSizeProperty(); }
const DependencyProperty* RichTextBlock::ForegroundProperty() { return text::ForegroundProperty(); }
double RichTextBlock::FontSize() const { return GetValue(text::FontSizeProperty()).toDouble(); }
void RichTextBlock::FontSize(double v) { SetValue(text::FontSizeProperty(), v); }

void RichTextBlock::LineHeight(double v)
{
    _lineHeight = v;
    InvalidateContent();
}

// Blocks() hands out the vector itself, and the setters of Run and Paragraph notify nobody, so
// call this after editing them.
void RichTextBlock::InvalidateContent()
{
    InvalidateMeasure();
    InvalidateRender();
    for (auto t = OverflowContentTarget(); t; t = t->OverflowContentTarget()) {
        t->InvalidateMeasure();
        t->InvalidateRender();
    }
}

// ---- RichTextBlockOverflow ----

const RichTextBlock* RichTextBlockOverflow::Source() const
{
    // Up the chain of previous columns to the block; a chain that loops has no source.
    const RichTextFlow* at = _previous;
    for (int guard = 0; at && guard < 10000; ++guard) {
        if (auto* block = dynamic_cast<const RichTextBlock*>(at))
            return block;
        at = static_cast<const RichTextBlockOverflow*>(at)->_previous;
    }
    return nullptr;
}

// The largest block index lies past any content, so MeasureOverride takes no text and reports no
// overflow. Otherwise the result is as fresh as the previous element's last measure.
RichTextFlow::Position RichTextBlockOverflow::Start() const
{
    if (!_previous || !_previous->HasOverflowContent())
        return {std::numeric_limits<size_t>::max(), 0};
    return _previous->End();
}

} // namespace platform::xaml::controls
