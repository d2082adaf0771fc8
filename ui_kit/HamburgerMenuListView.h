#pragma once
// The list of the hamburger menu, in the pane of a SplitView: a ListView that behaves as a menu.
// A click, Enter or Space invokes an entry (ItemInvoked), exactly one entry shows as selected
// (the invoked one), Tab and the arrows walk the entries and leave the list at its ends, and an
// invocation closes an overlay pane. While the pane is closed in a compact mode the items panel
// is narrowed to the compact strip, so only the icon column is laid out.
//
// The default items panel is a HamburgerItemsStackPanel; the item template is the page's, and
// the containers give it the whole width of the entry.
#include "platform/foundation/Event.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/SplitView.h"
#include "platform/xaml/input/FocusManager.h"

#include <memory>

namespace ui_kit {

class HamburgerMenuListView : public platform::xaml::controls::ListView {
public:
    using ListViewItemPtr = std::shared_ptr<platform::xaml::controls::ListViewItem>;

    HamburgerMenuListView();
    ~HamburgerMenuListView() override;

    // Raised by InvokeItem with the invoked container (null when the element was none).
    platform::Event<const platform::InspectablePtr&, const ListViewItemPtr&> ItemInvoked;

    // Marks `item` as the one selected entry (none when null).
    void SetSelectedItem(const ListViewItemPtr& item);
    // Selects and reports the entry `element` (a focused or clicked container) and closes an
    // overlay pane, keeping the focus on the entry.
    void InvokeItem(const platform::xaml::UIElementPtr& element);
    // Next and Previous in tab order; other directions to the nearest control that way.
    static void TryMoveFocus(platform::xaml::input::FocusNavigationDirection direction);
    // The split view whose pane holds the list (found when the list is loaded).
    std::shared_ptr<platform::xaml::controls::SplitView> SplitViewHost() const { return _splitViewHost.lock(); }

protected:
    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    void OnItemKeyDown(platform::xaml::controls::primitives::SelectorItem& item,
                       platform::xaml::input::KeyRoutedEventArgs& e) override;
    std::shared_ptr<platform::xaml::controls::Panel> CreateDefaultItemsPanel() override;
    // Entries span the pane without padding: the item template lays out the icon column (as wide
    // as the compact strip) and the label beside it.
    void PrepareContainerForItemOverride(const platform::xaml::UIElementPtr& element, const QVariant& item) override;

private:
    void OnLoaded();
    void OnPaneToggled();
    void ItemClickedHandler(const platform::xaml::controls::ItemClickEventArgs& e);
    // The menu's own keys; false for keys the list handles as a list.
    bool HandleMenuKey(platform::xaml::input::KeyRoutedEventArgs& e);

    std::weak_ptr<platform::xaml::controls::SplitView> _splitViewHost;
    int64_t _paneToken = 0;
};

} // namespace ui_kit
