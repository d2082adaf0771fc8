/*
 * Turns a content value into at most one visual child and lays that child out inside padding.
 * ContentSlot picks the element that stands for the value: the value itself if it is an element,
 * else a template's output, else a wrapping text block. ContentPresenter::Present feeds the slot
 * from the properties and swaps the attached child when the slot's element differs from it.
 * Changes of content, template or selector all lead to Present; layout then works on the attached
 * child alone.
 */
#include "platform/xaml/controls/ContentPresenter.h"

#include "platform/xaml/controls/TextBlock.h"

#include <QPainter>

namespace platform::xaml::controls {

// Returns true when the caller has a different element to attach, false when the current one was
// kept, perhaps with new data or text. An element given as content wins over the template and the
// selector.
bool ContentSlot::Update(const DependencyObjectPtr& container, const QVariant& content,
                         const DataTemplatePtr& contentTemplate, const DataTemplateSelectorPtr& selector)
{
    _previous = _element;
    if (auto element = Unbox<UIElement>(content)) {
        _template = nullptr;
        _isText = false;
        _element = element;
        return _element != _previous;
    }
    // An explicit template takes precedence; the selector is asked only when there is none and the
    // content is valid.
    DataTemplatePtr chosen = contentTemplate;
    if (!chosen && selector && content.isValid())
        chosen = selector->SelectTemplate(content, container);
    if (chosen && content.isValid()) {
        // The same template keeps its loaded tree and only the data context moves to the new
        // content, so moving from one item to another builds no new elements.
        if (chosen == _template && _element) {
            if (auto root = std::dynamic_pointer_cast<FrameworkElement>(_element))
                root->DataContext(content);
            return false;
        }
        _template = chosen;
        _isText = false;
        _element = chosen->LoadContent();
        if (auto root = std::dynamic_pointer_cast<FrameworkElement>(_element))
            root->DataContext(content);
        return _element != _previous;
    }
    // Forgetting the template here means that returning to it later loads a new tree instead of
    // taking the text block for its output.
    _template = nullptr;
    if (content.isValid() && !HoldsObject(content)) {
        const QString text = content.toString();
        // _isText is what makes the static cast valid. Content 5 creates a block and returns true;
        // a following 7 rewrites that block's text and returns false.
        if (_isText && _element) {
            std::static_pointer_cast<TextBlock>(_element)->Text(text);
            return false;
        }
        auto block = std::make_shared<TextBlock>(text);
        block->TextWrapping(xaml::TextWrapping::Wrap);
        _element = block;
        _isText = true;
        return true;
    }
    // Nothing to show: no content, or an object without a template.
    _isText = false;
    _element = nullptr;
    return _previous != nullptr;
}

// Forces the next Update to build or pick its element afresh. That Update then sees a null
// _previous, so its result no longer tells whether the caller still has an old element attached.
void ContentSlot::Reset()
{
    _previous = _element;
    _element = nullptr;
    _template = nullptr;
    _isText = false;
}

// Stretch takes the whole area; the other alignments take the desired size, capped at the area.
// With area X 10 and width 100, a desired width of 40 gives x 40 for Center and x 70 for Right; a
// desired width of 150 is cut to 100 and x stays 10.
void ArrangeContent(UIElement& element, Rect area, HorizontalAlignment horizontal, VerticalAlignment vertical)
{
    const Size d = element.DesiredSize();
    double x = area.X, y = area.Y, w = area.Width, h = area.Height;
    switch (horizontal) {
    case xaml::HorizontalAlignment::Stretch: break;
    case xaml::HorizontalAlignment::Left: w = std::min(d.Width, area.Width); break;
    case xaml::HorizontalAlignment::Right: w = std::min(d.Width, area.Width); x += area.Width - w; break;
    case xaml::HorizontalAlignment::Center: w = std::min(d.Width, area.Width); x += (area.Width - w) / 2; break;
    }
    switch (vertical) {
    case xaml::VerticalAlignment::Stretch: break;
    case xaml::VerticalAlignment::Top: h = std::min(d.Height, area.Height); break;
    case xaml::VerticalAlignment::Bottom: h = std::min(d.Height, area.Height); y += area.Height - h; break;
    case xaml::VerticalAlignment::Center: h = std::min(d.Height, area.Height); y += (area.Height - h) / 2; break;
    }
    element.Arrange({x, y, w, h});
}

namespace {

const char* const kOwner = "ContentPresenter";

} // namespace

ContentPresenter::ContentPresenter() = default;

const DependencyProperty* ContentPresenter::ContentProperty()
{
    static const DP<QVariant, ContentPresenter> p{
        "Content", kOwner, QVariant(), [](ContentPresenter& c, const QVariant&, const QVariant&) { c.Present(); }};
    return p;
}
const DependencyProperty* ContentPresenter::ContentTemplateProperty()
{
    static const DP<DataTemplatePtr, ContentPresenter> p{
        "ContentTemplate", kOwner, nullptr,
        [](ContentPresenter& c, const DataTemplatePtr& o, const DataTemplatePtr& n) { c.OnContentTemplateChanged(o, n); }};
    return p;
}
const DependencyProperty* ContentPresenter::ContentTemplateSelectorProperty()
{
    static const DP<DataTemplateSelectorPtr, ContentPresenter> p{
        "ContentTemplateSelector", kOwner, nullptr,
        [](ContentPresenter& c, const DataTemplateSelectorPtr&, const DataTemplateSelectorPtr&) {
            // Without the reset, a new selector that picks the same template would keep the old
            // tree.
            c._slot.Reset();
            c.Present();
        }};
    return p;
}
const DependencyProperty* ContentPresenter::HorizontalContentAlignmentProperty()
{
    // Alignment affects only arranging, because MeasureOverride never reads it; Padding below is
    // part of the measured size and so needs a new measure.
    static const DP<xaml::HorizontalAlignment> p{"HorizontalContentAlignment", kOwner,
                                                 xaml::HorizontalAlignment::Stretch, {}, PropertyOptions::AffectsArrange};
    return p;
}
const DependencyProperty* ContentPresenter::VerticalContentAlignmentProperty()
{
    static const DP<xaml::VerticalAlignment> p{"VerticalContentAlignment", kOwner, xaml::VerticalAlignment::Stretch,
                                               {}, PropertyOptions::AffectsArrange};
    return p;
}
const DependencyProperty* ContentPresenter::PaddingProperty()
{
    static const DP<Thickness> p{"Padding", kOwner, Thickness{}, {}, PropertyOptions::AffectsMeasure};
    return p;
}
const DependencyProperty* ContentPresenter::BackgroundProperty()
{
    static const DP<media::BrushPtr> p{"Background", kOwner, nullptr, {}, PropertyOptions::AffectsRender};
    return p;
}

QVariant ContentPresenter::Content() const { return GetValue(ContentProperty()); }
void ContentPresenter::Content(const QVariant& v) { SetValue(ContentProperty(), v); }
DataTemplatePtr ContentPresenter::ContentTemplate() const { return Unbox<DataTemplate>(GetValue(ContentTemplateProperty())); }
void ContentPresenter::ContentTemplate(const DataTemplatePtr& v) { SetValue(ContentTemplateProperty(), Box(v)); }
DataTemplateSelectorPtr ContentPresenter::ContentTemplateSelector() const
{
    return Unbox<DataTemplateSelector>(GetValue(ContentTemplateSelectorProperty()));
}
void ContentPresenter::ContentTemplateSelector(const DataTemplateSelectorPtr& v)
{
    SetValue(ContentTemplateSelectorProperty(), Box(v));
}
xaml::HorizontalAlignment ContentPresenter::HorizontalContentAlignment() const
{
    return GetValueAs<xaml::HorizontalAlignment>(HorizontalContentAlignmentProperty());
}
void ContentPresenter::HorizontalContentAlignment(xaml::HorizontalAlignment v)
{
    SetValue(HorizontalContentAlignmentProperty(), QVariant::fromValue(v));
}
xaml::VerticalAlignment ContentPresenter::VerticalContentAlignment() const
{
    return GetValueAs<xaml::VerticalAlignment>(VerticalContentAlignmentProperty());
}
void ContentPresenter::VerticalContentAlignment(xaml::VerticalAlignment v)
{
    SetValue(VerticalContentAlignmentProperty(), QVariant::fromValue(v));
}
Thickness ContentPresenter::Padding() const { return GetValueAs<Thickness>(PaddingProperty()); }
void ContentPresenter::Padding(Thickness v) { SetValue(PaddingProperty(), QVariant::fromValue(v)); }
media::BrushPtr ContentPresenter::Background() const { return Unbox<media::Brush>(GetValue(BackgroundProperty())); }
void ContentPresenter::Background(const media::BrushPtr& b) { SetValue(BackgroundProperty(), Box(b)); }

void ContentPresenter::OnContentTemplateChanged(const DataTemplatePtr&, const DataTemplatePtr&)
{
    _slot.Reset();
    Present();
}

// Rereads all inputs from the properties, so callers need pass nothing. It compares elements
// instead of using Update's result: after a Reset with empty content Update returns false, yet the
// old child must still be removed.
void ContentPresenter::Present()
{
    // lock() yields null, where shared_from_this() would throw, if no shared_ptr owns this object
    // yet.
    _slot.Update(weak_from_this().lock(), Content(), ContentTemplate(), ContentTemplateSelector());
    if (_slot.Element() != _shown) {
        // The element may have been given to another parent meanwhile; it is removed only while it
        // is still this presenter's child.
        if (_shown && _shown->VisualParent() == this)
            RemoveVisualChild(_shown);
        _shown = _slot.Element();
        if (_shown)
            AppendVisualChild(_shown);
    }
    // Needed even when the child stays the same, since its text or data may have changed its size.
    InvalidateMeasure();
}

Size ContentPresenter::MeasureOverride(Size available)
{
    const Thickness p = Padding();
    Size inner;
    if (const auto& element = _shown) {
        // With 20 of horizontal padding, an available width of 100 offers the child 80, and a
        // child wanting 50 makes the result 70. An available width of 15 offers 0, not -5.
        element->Measure({std::max(0.0, available.Width - p.Horizontal()), std::max(0.0, available.Height - p.Vertical())});
        inner = element->DesiredSize();
    }
    return {inner.Width + p.Horizontal(), inner.Height + p.Vertical()};
}

Size ContentPresenter::ArrangeOverride(Size finalSize)
{
    if (const auto& element = _shown) {
        const Thickness p = Padding();
        ArrangeContent(*element,
                               {p.Left, p.Top, std::max(0.0, finalSize.Width - p.Horizontal()),
                                std::max(0.0, finalSize.Height - p.Vertical())},
                               HorizontalContentAlignment(), VerticalContentAlignment());
    }
    return finalSize;
}

// The fill covers the full actual size, padding included; without a brush nothing is painted.
void ContentPresenter::Render(QPainter& painter)
{
    if (auto brush = Background())
        painter.fillRect(QRectF(0, 0, ActualWidth(), ActualHeight()), brush->ToQBrush());
}

} // namespace platform::xaml::controls
