/*
 * Shows one rich text block and the overflow columns that continue it, side by side from the left.
 * MeasureOverride decides how many columns there are and links each to the one before, and
 * ArrangeOverride then only places the children at the widths measured. Both count on one order:
 * child 0 is the block and child n + 1 is overflow column n. A change of either property discards
 * the columns through ResetOverflowLayout, and the next measure builds them again.
 */
#include "shell/RichTextColumns.h"

#include <algorithm>

namespace shell {

using namespace platform::xaml;
using namespace platform::xaml::controls;

RichTextColumns::RichTextColumns()
{
    // Left alignment keeps the panel as wide as its columns instead of stretching it over the
    // whole slot.
    HorizontalAlignment(platform::xaml::HorizontalAlignment::Left);
}

const DependencyProperty* RichTextColumns::RichTextContentProperty()
{
    static const auto* p = DependencyProperty::Register<std::shared_ptr<RichTextBlock>>(
        QStringLiteral("RichTextContent"), QStringLiteral("RichTextColumns"), nullptr,
        [](DependencyObject& d, const std::shared_ptr<RichTextBlock>& old, const std::shared_ptr<RichTextBlock>&) {
            // The block that leaves no longer passes its text to the columns that go with it.
            if (old)
                old->OverflowContentTarget(nullptr);
            ResetOverflowLayout(d);
        });
    return p;
}

const DependencyProperty* RichTextColumns::ColumnTemplateProperty()
{
    static const auto* p = DependencyProperty::Register<DataTemplatePtr>(
        QStringLiteral("ColumnTemplate"), QStringLiteral("RichTextColumns"), nullptr,
        [](DependencyObject& d, const DataTemplatePtr&, const DataTemplatePtr&) { ResetOverflowLayout(d); });
    return p;
}

std::shared_ptr<RichTextBlock> RichTextColumns::RichTextContent() const
{
    return platform::Unbox<RichTextBlock>(GetValue(RichTextContentProperty()));
}
void RichTextColumns::RichTextContent(const std::shared_ptr<RichTextBlock>& value) { SetValue(RichTextContentProperty(), platform::Box(value)); }
DataTemplatePtr RichTextColumns::ColumnTemplate() const { return platform::Unbox<DataTemplate>(GetValue(ColumnTemplateProperty())); }
void RichTextColumns::ColumnTemplate(const DataTemplatePtr& value) { SetValue(ColumnTemplateProperty(), platform::Box(value)); }

void RichTextColumns::ResetOverflowLayout(DependencyObject& d)
{
    auto* panel = dynamic_cast<RichTextColumns*>(&d);
    if (!panel)
        return;
    // The block outlives this reset when only the template changes, so its link is cut before the
    // columns are dropped.
    if (auto content = panel->RichTextContent())
        content->OverflowContentTarget(nullptr);
    panel->_overflowColumns.clear();
    panel->_hasColumns = false;
    panel->Children().Clear();
    panel->InvalidateMeasure();
}

Size RichTextColumns::MeasureOverride(Size availableSize)
{
    auto content = RichTextContent();
    if (!content)
        return {0, 0};
    // The flag says that the block is already child 0. It is set even when no column follows, so
    // repeated measures do not append the block again.
    if (!_hasColumns) {
        Children().Append(content);
        _overflowColumns.clear();
        _hasColumns = true;
    }
    content->Measure(availableSize);
    double maxWidth = content->DesiredSize().Width;
    double maxHeight = content->DesiredSize().Height;
    bool hasOverflow = content->HasOverflowContent() && content->TookContent();
    size_t index = 0;
    const auto columnTemplate = ColumnTemplate();
    // Each column is offered what is left of the width. With 1000 available and a block 300 wide,
    // the first column is measured with 700; if it also takes 300, the next gets 400.
    while (hasOverflow && maxWidth < availableSize.Width && columnTemplate && index < MaxColumns) {
        std::shared_ptr<RichTextBlockOverflow> column;
        if (index < _overflowColumns.size()) {
            column = _overflowColumns[index];
        } else {
            column = std::dynamic_pointer_cast<RichTextBlockOverflow>(columnTemplate->LoadContent());
            if (!column)
                break;
            _overflowColumns.push_back(column);
            Children().Append(column);
            // The link comes before the measure below, because a column has text to take only once
            // its predecessor passes it on.
            if (index == 0)
                content->OverflowContentTarget(column);
            else
                _overflowColumns[index - 1]->OverflowContentTarget(column);
        }
        column->Measure({availableSize.Width - maxWidth, availableSize.Height});
        // A column that takes nothing (a height below one line) would be followed by more of
        // the same: the flow ends here and it goes with the surplus.
        if (!column->TookContent())
            break;
        maxWidth += column->DesiredSize().Width;
        maxHeight = std::max(maxHeight, column->DesiredSize().Height);
        hasOverflow = column->HasOverflowContent();
        ++index;
    }
    // Here index counts the columns that took text. With three columns and index 1, column 0 loses
    // its target and columns 1 and 2 go; RemoveAt(2) runs twice, as the later child moves down
    // each time.
    if (_overflowColumns.size() > index) {
        if (index == 0)
            content->OverflowContentTarget(nullptr);
        else
            _overflowColumns[index - 1]->OverflowContentTarget(nullptr);
        while (_overflowColumns.size() > index) {
            _overflowColumns.erase(_overflowColumns.begin() + static_cast<std::ptrdiff_t>(index));
            Children().RemoveAt(index + 1);
        }
    }
    return {maxWidth, maxHeight};
}

Size RichTextColumns::ArrangeOverride(Size finalSize)
{
    double x = 0, maxHeight = 0;
    for (size_t i = 0; i < Children().Size(); ++i) {
        auto child = Children().GetAt(i);
        const Size desired = child->DesiredSize();
        child->Arrange({x, 0, desired.Width, finalSize.Height});
        x += desired.Width;
        maxHeight = std::max(maxHeight, desired.Height);
    }
    return {x, maxHeight};
}

} // namespace shell
