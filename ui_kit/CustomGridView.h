#pragma once
// The entries grid: a GridView (virtualized: only the containers on screen and in the cache
// exist) with desktop-style selection on top of item clicks. In the selection mode None a click is
// an item click for the owner; Ctrl+click, Shift+click, Space, Shift+arrows and a rubber band
// dragged with the mouse or pen switch the grid to Multiple. Switching back is the owner's.
//
// - Ctrl+click: Multiple. Shift+click while in None: Multiple with every item from the first up to
//   the clicked one selected.
// - Space toggles the focused item; Shift+Left/Right toggle it and move to the neighbour;
//   Shift+Up/Down toggle the items passed over and move a line. Keys with Ctrl or Alt held go to
//   the grid's own handling.
// - The rubber band (a press of the left button on the grid, then a drag) selects by grid cells:
//   the rows and columns it covers, computed from one container's size and applied as index
//   ranges in one change, so it costs the same in a folder of 200 000 entries. A band that starts
//   inside a cell's bottom (right) margin leaves that row (column) out. In None mode the first
//   drag that touches containers switches to Multiple and selects exactly those. Touch drags
//   scroll and draw no band. With CanDragItems a press on an item starts a drag of the items
//   instead (outside items the band still works).
// - Focus(index, state) focuses the item's container, scrolling it into view; a container that
//   does not exist yet takes the focus when it is prepared.
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Brush.h"

#include <optional>

namespace ui_kit {

class CustomGridView : public platform::xaml::controls::GridView {
public:
    CustomGridView();

    static const platform::xaml::DependencyProperty* SelectionRectBrushProperty();
    std::shared_ptr<platform::xaml::media::SolidColorBrush> SelectionRectBrush() const;
    void SelectionRectBrush(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& brush);

    using platform::xaml::controls::Control::Focus;
    // Focuses the item at `index` (scrolled into view), or the grid itself for an index outside
    // the items.
    void Focus(int index, platform::xaml::FocusState state);

    // The visible band while a drag is under way (collapsed otherwise) and the grid the items
    // are laid out in (the band's coordinates).
    std::shared_ptr<platform::xaml::shapes::Rectangle> SelectionRect() const { return _overlayRect; }
    std::shared_ptr<platform::xaml::controls::Grid> RootGrid() const { return _rootGrid; }
    bool IsFocusPostponed() const { return _isFocusPostponed; }

protected:
    platform::xaml::UIElementPtr WrapItemsPanel(const std::shared_ptr<platform::xaml::controls::Panel>& panel) override;
    void OnPointerPressed(platform::xaml::input::PointerRoutedEventArgs& e) override;
    void OnPointerMoved(platform::xaml::input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(platform::xaml::input::PointerRoutedEventArgs& e) override;
    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    void OnItemKeyDown(platform::xaml::controls::primitives::SelectorItem& item,
                       platform::xaml::input::KeyRoutedEventArgs& e) override;
    void OnItemTapped(platform::xaml::controls::primitives::SelectorItem& item,
                      platform::xaml::input::TappedRoutedEventArgs& e) override;
    void PrepareContainerForItemOverride(const platform::xaml::UIElementPtr& element, const QVariant& item) override;

private:
    void OnItemClicked(const platform::xaml::controls::ItemClickEventArgs& e);
    void SelectByBand(platform::xaml::Rect r);
    void EndBand();
    void ToggleIndex(int index);
    void ShiftArrow(int index, platform::system::VirtualKey key, platform::xaml::input::KeyRoutedEventArgs& e);
    void FocusContainer(int index);

    int _focusedIndex = -1;
    bool _isFocusPostponed = false;
    platform::xaml::FocusState _postponedFocusState{};
    std::optional<platform::xaml::Point> _startPosition;
    std::optional<platform::xaml::input::Pointer> _bandPointer;
    bool _bandCaptured = false;
    bool _suppressTap = false;
    // A Shift+arrow of an item that this grid acted on: the list's own key handling skips it.
    bool _keyTaken = false;
    std::shared_ptr<platform::xaml::shapes::Rectangle> _overlayRect;
    std::shared_ptr<platform::xaml::controls::Grid> _rootGrid;
    std::shared_ptr<platform::xaml::controls::ScrollViewer> _scrollViewer;
};

} // namespace ui_kit
