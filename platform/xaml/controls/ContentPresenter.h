#pragma once
// ContentPresenter shows an object as content: an element as itself, any other value through
// the content template (ContentTemplate, else ContentTemplateSelector) with the template root's
// DataContext set to the value, and text without a template as a TextBlock. Item containers and
// content controls place one in their own tree where the content goes.
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/Brush.h"

namespace platform::xaml::controls {

// What a content value shows as; shared by ContentPresenter and ContentControl.
class ContentSlot {
public:
    // Works out the element for `content` (the caller swaps its visual child when Element()
    // changed). With the same template as before the template root is kept and gets the new
    // content as DataContext, so a recycled container does not rebuild its tree; text shown
    // without a template keeps its text block. Answers whether the element changed.
    bool Update(const DependencyObjectPtr& container, const QVariant& content, const DataTemplatePtr& contentTemplate,
                const DataTemplateSelectorPtr& selector);
    // Forgets the element (the next Update makes a new one).
    void Reset();

    const UIElementPtr& Element() const { return _element; }
    // The root made by the template, or null when the content is not shown through one.
    UIElementPtr TemplateRoot() const { return _template ? _element : nullptr; }
    const UIElementPtr& Previous() const { return _previous; }

private:
    UIElementPtr _element;
    UIElementPtr _previous;
    DataTemplatePtr _template;
    bool _isText = false;
};

// Places `element` in `area` by the content alignments: Stretch fills, the others use the
// element's desired size (never more than the area).
void ArrangeContent(UIElement& element, Rect area, HorizontalAlignment horizontal, VerticalAlignment vertical);

class ContentPresenter : public FrameworkElement {
public:
    ContentPresenter();

    static const DependencyProperty* ContentProperty();
    static const DependencyProperty* ContentTemplateProperty();
    static const DependencyProperty* ContentTemplateSelectorProperty();
    static const DependencyProperty* HorizontalContentAlignmentProperty();
    static const DependencyProperty* VerticalContentAlignmentProperty();
    static const DependencyProperty* PaddingProperty();
    static const DependencyProperty* BackgroundProperty();

    QVariant Content() const;
    void Content(const QVariant& value);
    DataTemplatePtr ContentTemplate() const;
    void ContentTemplate(const DataTemplatePtr& value);
    DataTemplateSelectorPtr ContentTemplateSelector() const;
    void ContentTemplateSelector(const DataTemplateSelectorPtr& value);
    xaml::HorizontalAlignment HorizontalContentAlignment() const;
    void HorizontalContentAlignment(xaml::HorizontalAlignment value);
    xaml::VerticalAlignment VerticalContentAlignment() const;
    void VerticalContentAlignment(xaml::VerticalAlignment value);
    Thickness Padding() const;
    void Padding(Thickness value);
    media::BrushPtr Background() const;
    void Background(const media::BrushPtr& brush);

    // The element shown: the content element, the template root or the text block.
    UIElementPtr ContentElement() const { return _shown; }
    // The root of the template the content is shown through (null without a template).
    UIElementPtr ContentTemplateRoot() const { return _slot.TemplateRoot(); }

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    virtual void OnContentTemplateChanged(const DataTemplatePtr& oldTemplate, const DataTemplatePtr& newTemplate);

private:
    void Present();

    ContentSlot _slot;
    UIElementPtr _shown;
};

using ContentPresenterPtr = std::shared_ptr<ContentPresenter>;

} // namespace platform::xaml::controls
