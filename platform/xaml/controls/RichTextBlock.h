#pragma once
// Rich text: paragraphs of runs (plain or bold text) laid out in a RichTextBlock, and overflow
// columns (RichTextBlockOverflow) that take what did not fit. A block or column shows the lines
// that fit its height from where the previous one stopped; HasOverflowContent tells whether text
// is left for its OverflowContentTarget. A width without limit lays each paragraph out as one
// line; a height smaller than a line takes nothing. The text's font and colour are the
// RichTextBlock's (inherited as for TextBlock), in every column.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/Types.h"

#include <QString>
#include <memory>
#include <vector>

class QTextLayout;

namespace platform::xaml::documents {

class Run : public virtual IInspectable {
public:
    Run() = default;
    explicit Run(QString text, bool bold = false) : _text(std::move(text)), _bold(bold) {}
    QString Text() const { return _text; }
    void Text(const QString& v) { _text = v; }
    bool IsBold() const { return _bold; }
    void IsBold(bool v) { _bold = v; }

private:
    QString _text;
    bool _bold = false;
};

class Paragraph : public virtual IInspectable {
public:
    std::vector<std::shared_ptr<Run>>& Inlines() { return _inlines; }
    const std::vector<std::shared_ptr<Run>>& Inlines() const { return _inlines; }
    // The space below the paragraph (only Bottom is used).
    Thickness Margin() const { return _margin; }
    void Margin(Thickness v) { _margin = v; }
    QString PlainText() const;

private:
    std::vector<std::shared_ptr<Run>> _inlines;
    Thickness _margin;
};

} // namespace platform::xaml::documents

namespace platform::xaml::controls {

class RichTextBlock;
class RichTextBlockOverflow;

// What a block and its overflow columns share: laying out the lines that fit from a position of
// the content on, and passing the rest on to the overflow target.
class RichTextFlow : public FrameworkElement {
public:
    ~RichTextFlow() override;
    static const DependencyProperty* PaddingProperty();
    Thickness Padding() const;
    void Padding(Thickness v);

    // The column the rest of the text flows into (null: the rest is not shown).
    std::shared_ptr<RichTextBlockOverflow> OverflowContentTarget() const { return _target; }
    void OverflowContentTarget(const std::shared_ptr<RichTextBlockOverflow>& target);
    // Text is left after this element's last layout.
    bool HasOverflowContent() const { return _hasOverflow; }
    // The last layout showed at least one line.
    bool TookContent() const { return _lines > 0; }

    void Render(QPainter& painter) override;

protected:
    struct Position {
        size_t block = 0;
        int offset = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    // The RichTextBlock whose content this element shows.
    virtual const RichTextBlock* Source() const = 0;
    // Where this element's text begins.
    virtual Position Start() const = 0;
    Position End() const { return _end; }

    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override { return finalSize; }

private:
    friend class RichTextBlockOverflow;
    struct Piece {
        std::shared_ptr<QTextLayout> layout;
        int lines = 0;
        double y = 0;
    };
    std::vector<Piece> _pieces;
    Position _end;
    int _lines = 0;
    bool _hasOverflow = false;
    std::shared_ptr<RichTextBlockOverflow> _target;
};

class RichTextBlock : public RichTextFlow {
public:
    static const DependencyProperty* FontSizeProperty();
    static const DependencyProperty* ForegroundProperty();
    std::vector<std::shared_ptr<documents::Paragraph>>& Blocks() { return _blocks; }
    const std::vector<std::shared_ptr<documents::Paragraph>>& Blocks() const { return _blocks; }
    // Tells the element and its overflow columns that the paragraphs changed.
    void InvalidateContent();
    double FontSize() const;
    void FontSize(double v);
    // Extra space between lines; 0 uses the font's own line spacing.
    double LineHeight() const { return _lineHeight; }
    void LineHeight(double v);

protected:
    const RichTextBlock* Source() const override { return this; }
    Position Start() const override { return {}; }

private:
    std::vector<std::shared_ptr<documents::Paragraph>> _blocks;
    double _lineHeight = 0;
};

class RichTextBlockOverflow : public RichTextFlow {
public:
    // The block whose text reaches this column through the chain of targets (null when none).
    const RichTextBlock* ContentSource() const { return Source(); }

protected:
    const RichTextBlock* Source() const override;
    Position Start() const override;

private:
    friend class RichTextFlow;
    RichTextFlow* _previous = nullptr;
};

} // namespace platform::xaml::controls
