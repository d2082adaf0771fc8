#pragma once
// FlipView: one item at a time, filling the control. The items are cells of the control's size in
// a horizontal row inside a ScrollViewer without bars; SelectedIndex says which one is in view and
// the neighbours on each side are realized (prepared) too, so flipping shows a ready item. The
// previous and next buttons ("PreviousButtonHorizontal", "NextButtonHorizontal") show while the
// pointer is over the control and not at the ends; Left/Right, PageUp/PageDown, Home/End and the
// mouse wheel flip as well. The first item is selected as soon as there is one.
#include "platform/xaml/controls/ScrollViewer.h"
#include "platform/xaml/controls/Selector.h"

namespace platform::xaml::controls {

class FlipView;

namespace primitives {

// A previous/next button of a flip view: a painted rounded plate with a chevron.
class FlipViewButton : public FrameworkElement {
public:
    explicit FlipViewButton(bool next);
    bool IsNext() const { return _next; }
    std::function<void()> Clicked;
    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    void OnTapped(input::TappedRoutedEventArgs& e) override;

private:
    bool _next;
    bool _pointerOver = false;
};

} // namespace primitives

class FlipViewItem : public primitives::SelectorItem {
public:
    FlipViewItem();

protected:
    bool PaintsSelection() const override { return false; }
};

// Lays out a flip view's items as cells of the viewport's size, one after another.
class FlipViewPanel : public VirtualizingItemsPanel {
public:
    FlipViewPanel();

protected:
    bool IsVerticalScrolling() const override { return false; }
    Size ContainerConstraint(Size available) const override { return CellSize(available, {}); }
    Size CellSize(Size available, Size probe) const override;
    uint32_t PerLine(Size, Size) const override { return 1; }
};

class FlipView : public primitives::Selector {
public:
    FlipView();

    std::shared_ptr<ScrollViewer> ScrollViewerPart();
    std::shared_ptr<primitives::FlipViewButton> PreviousButton();
    std::shared_ptr<primitives::FlipViewButton> NextButton();

    void Render(QPainter& painter) override;

protected:
    UIElementPtr GetContainerForItemOverride() override;
    bool IsItemItsOwnContainerOverride(const QVariant& item) override;
    std::shared_ptr<Panel> CreateDefaultItemsPanel() override;
    UIElementPtr WrapItemsPanel(const std::shared_ptr<Panel>& panel) override;
    void OnSelectionCommitted(const SelectionModel& previous) override;
    void OnItemsChanged(const interop::VectorChangedEventArgs& e) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    Size ArrangeOverride(Size finalSize) override;

private:
    void Flip(int delta);
    void UpdateButtons();
    void ScrollToSelected();

    std::shared_ptr<ScrollViewer> _scrollViewer;
    std::shared_ptr<primitives::FlipViewButton> _previous;
    std::shared_ptr<primitives::FlipViewButton> _next;
    bool _pointerOver = false;
};

} // namespace platform::xaml::controls
