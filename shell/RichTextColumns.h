#pragma once
// A panel that lays a rich text block out in as many side-by-side columns as its content needs
// and the width allows: the block itself is the first column, every further column is an
// overflow column made from ColumnTemplate, and the text flows from each column into the next.
// Columns are kept between measures and reused; surplus ones are removed. Adding columns stops
// when the text is all shown, the width is used up, a column takes no text (a height below one
// line) or MaxColumns is reached, so neither an unbounded width nor a tiny height loops.
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/RichTextBlock.h"

#include <memory>
#include <optional>
#include <vector>

namespace shell {

class RichTextColumns : public platform::xaml::controls::Panel {
public:
    static constexpr size_t MaxColumns = 64;

    RichTextColumns();

    static const platform::xaml::DependencyProperty* RichTextContentProperty();
    static const platform::xaml::DependencyProperty* ColumnTemplateProperty();
    std::shared_ptr<platform::xaml::controls::RichTextBlock> RichTextContent() const;
    void RichTextContent(const std::shared_ptr<platform::xaml::controls::RichTextBlock>& value);
    platform::xaml::DataTemplatePtr ColumnTemplate() const;
    void ColumnTemplate(const platform::xaml::DataTemplatePtr& value);

    // The overflow columns made so far, in column order (after the block itself).
    const std::vector<std::shared_ptr<platform::xaml::controls::RichTextBlockOverflow>>& OverflowColumns() const
    {
        return _overflowColumns;
    }

protected:
    platform::xaml::Size MeasureOverride(platform::xaml::Size availableSize) override;
    platform::xaml::Size ArrangeOverride(platform::xaml::Size finalSize) override;

private:
    static void ResetOverflowLayout(platform::xaml::DependencyObject& d);

    std::vector<std::shared_ptr<platform::xaml::controls::RichTextBlockOverflow>> _overflowColumns;
    bool _hasColumns = false;
};

} // namespace shell
