/*
 * Turns clicks and keys into invocations of menu entries and fits the items panel to the state of
 * the surrounding SplitView. Clicks, Enter and Space meet in InvokeItem, which selects the entry,
 * raises ItemInvoked and then closes an overlay pane. OnLoaded finds the host and registers for
 * its IsPaneOpen changes, which lead to OnPaneToggled. The host is held weakly, and _paneToken is
 * valid for that host alone, so the two must change together. Before a host is found the pane
 * steps are skipped, while selection and key handling work as usual.
 */
#include "ui_kit/HamburgerMenuListView.h"

#include "platform/xaml/Guarded.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/media/VisualTreeHelper.h"
#include "ui_kit/HamburgerItemsStackPanel.h"

namespace ui_kit {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using platform::xaml::input::FocusManager;
using platform::xaml::input::FocusNavigationDirection;

namespace {

// In these two modes the open pane covers the page's content, so an invocation has to close it; an
// inline pane sits beside the content and stays open.
bool IsOverlay(SplitViewDisplayMode mode)
{
    return mode == SplitViewDisplayMode::CompactOverlay || mode == SplitViewDisplayMode::Overlay;
}

bool ShiftDown()
{
    // The key state is a set of flags, so the Down bit is masked out before comparing. Without a
    // window on this thread Shift counts as not pressed.
    auto* core = platform::ui::core::CoreWindow::GetForCurrentThread();
    return core && (core->GetKeyState(VirtualKey::Shift) & platform::ui::core::CoreVirtualKeyStates::Down) ==
                       platform::ui::core::CoreVirtualKeyStates::Down;
}

} // namespace

HamburgerMenuListView::HamburgerMenuListView()
{
    SelectionMode(ListViewSelectionMode::Single);
    // Without this the list raises no ItemClick, and clicks would not reach InvokeItem.
    IsItemClickEnabled(true);
    // The entries take the focus; the list itself is no stop of its own between them and the
    // controls around the menu.
    IsTabStop(false);
    ItemClick([this](const platform::InspectablePtr&, const ItemClickEventArgs& e) { ItemClickedHandler(e); });
    Loaded([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnLoaded(); });
}

HamburgerMenuListView::~HamburgerMenuListView()
{
    // A host that is already gone gives null here, and its registration went with it.
    if (auto host = _splitViewHost.lock())
        host->UnregisterPropertyChangedCallback(SplitView::IsPaneOpenProperty(), _paneToken);
}

std::shared_ptr<Panel> HamburgerMenuListView::CreateDefaultItemsPanel()
{
    return std::make_shared<HamburgerItemsStackPanel>();
}

void HamburgerMenuListView::PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item)
{
    // The base prepares the container first, so the padding and alignment set below are the values
    // that last.
    ListView::PrepareContainerForItemOverride(element, item);
    if (auto container = std::dynamic_pointer_cast<ListViewItem>(element)) {
        container->Padding(Thickness(0));
        container->HorizontalContentAlignment(platform::xaml::HorizontalAlignment::Stretch);
    }
}

void HamburgerMenuListView::OnLoaded()
{
    // The walk climbs the visual tree from the list and stops at the nearest SplitView. At the
    // root the parent is null, which ends the loop with no host.
    DependencyObjectPtr current = weak_from_this().lock();
    std::shared_ptr<SplitView> host;
    while (current && !host) {
        current = media::VisualTreeHelper::GetParent(current);
        host = std::dynamic_pointer_cast<SplitView>(current);
    }
    if (!host)
        return;
    // Loaded can come again when the list is put back into a tree. The old registration is removed
    // while its token is still known, otherwise two callbacks would run and one could not be
    // removed any more.
    if (auto old = _splitViewHost.lock())
        old->UnregisterPropertyChangedCallback(SplitView::IsPaneOpenProperty(), _paneToken);
    _splitViewHost = host;
    std::weak_ptr<DependencyObject> weak = weak_from_this();
    _paneToken = host->RegisterPropertyChangedCallback(SplitView::IsPaneOpenProperty(),
                                                       [this, weak](DependencyObject&, const DependencyProperty*) {
                                                           // The raw `this` is used only after the weak pointer
                                                           // has shown that the list still exists.
                                                           if (weak.lock())
                                                               OnPaneToggled();
                                                       });
    // The callback reports later changes only, so the state the pane has at load is applied here
    // by hand.
    OnPaneToggled();
}

void HamburgerMenuListView::OnPaneToggled()
{
    auto host = _splitViewHost.lock();
    auto panel = ItemsPanelRoot();
    if (!host || !panel)
        return;
    // Clearing the local values, instead of setting others, lets the panel's style or default
    // width and alignment apply again.
    if (host->IsPaneOpen()) {
        panel->ClearValue(FrameworkElement::WidthProperty());
        panel->ClearValue(FrameworkElement::HorizontalAlignmentProperty());
        return;
    }
    const auto mode = host->DisplayMode();
    // Only the compact modes leave a strip when closed. With a CompactPaneLength of 48 the panel
    // becomes 48 wide and sits at the left edge.
    if (mode == SplitViewDisplayMode::CompactInline || mode == SplitViewDisplayMode::CompactOverlay) {
        panel->Width(host->CompactPaneLength());
        panel->HorizontalAlignment(platform::xaml::HorizontalAlignment::Left);
    }
}

void HamburgerMenuListView::SetSelectedItem(const ListViewItemPtr& item)
{
    // A null item gives -1, which equals no index below, so the loop deselects every container it
    // finds.
    const int index = item ? IndexFromContainer(item) : -1;
    const int count = int(Items().Size());
    for (int i = 0; i < count; ++i) {
        // The flag is set on containers, so an entry that has none at the moment is passed over.
        if (auto container = std::dynamic_pointer_cast<primitives::SelectorItem>(ContainerFromIndex(i)))
            container->IsSelected(i == index);
    }
}

void HamburgerMenuListView::ItemClickedHandler(const ItemClickEventArgs& e)
{
    // The event carries the data item, whereas InvokeItem works with its container.
    InvokeItem(ContainerFromItem(e.ClickedItem()));
}

void HamburgerMenuListView::InvokeItem(const UIElementPtr& element)
{
    // Holds the list until the method ends, as an ItemInvoked handler may release the last other
    // reference to it.
    auto keep = SharedFromThis();
    const auto item = std::dynamic_pointer_cast<ListViewItem>(element);
    // Selection comes before the event, so handlers already see the new entry as selected.
    SetSelectedItem(item);
    ItemInvoked.Raise(platform::InspectablePtr(keep), item);
    auto host = _splitViewHost.lock();
    // The pane's state is read after the handlers ran: if one of them closed the pane, there is
    // nothing left to do and the focus is not moved.
    if (host && host->IsPaneOpen() && IsOverlay(host->DisplayMode())) {
        host->IsPaneOpen(false);
        if (item)
            item->Focus(FocusState::Programmatic);
    }
}

void HamburgerMenuListView::TryMoveFocus(FocusNavigationDirection direction)
{
    if (direction == FocusNavigationDirection::Next || direction == FocusNavigationDirection::Previous) {
        FocusManager::TryMoveFocus(direction);
        return;
    }
    // When no control lies in that direction the cast gives null and the focus stays where it is.
    if (auto control = std::dynamic_pointer_cast<Control>(FocusManager::FindNextFocusableElement(direction)))
        control->Focus(FocusState::Programmatic);
}

bool HamburgerMenuListView::HandleMenuKey(input::KeyRoutedEventArgs& e)
{
    const auto focused = FocusManager::GetFocusedElement();
    switch (e.Key()) {
    case VirtualKey::Enter:
    case VirtualKey::Space:
        // If the focus is on something other than a ListViewItem, InvokeItem clears the selection
        // and raises the event with a null entry.
        InvokeItem(focused);
        return true;
    case VirtualKey::Tab: {
        const bool shift = ShiftDown();
        auto entry = std::dynamic_pointer_cast<ListViewItem>(focused);
        const int index = entry ? IndexFromContainer(entry) : -1;
        // With five entries, Tab on index 4 uses Next and leaves the list, while on 0 to 3 it goes
        // Down to the following entry. Shift+Tab mirrors this: Previous on index 0, Up on the
        // others.
        if (entry && index >= 0) {
            if (!shift)
                TryMoveFocus(index == int(Items().Size()) - 1 ? FocusNavigationDirection::Next : FocusNavigationDirection::Down);
            else
                TryMoveFocus(index == 0 ? FocusNavigationDirection::Previous : FocusNavigationDirection::Up);
        } else if (std::dynamic_pointer_cast<Control>(focused)) {
            TryMoveFocus(shift ? FocusNavigationDirection::Up : FocusNavigationDirection::Down);
        }
        // Tab counts as handled even if the focus did not move, which keeps the default tab
        // handling from moving it a second time.
        return true;
    }
    case VirtualKey::Up:
        TryMoveFocus(FocusNavigationDirection::Up);
        return true;
    case VirtualKey::Down:
        TryMoveFocus(FocusNavigationDirection::Down);
        return true;
    default:
        return false;
    }
}

void HamburgerMenuListView::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // The menu's keys are taken before the base class sees them, otherwise the list's own arrow
    // and selection handling would run as well.
    if (HandleMenuKey(e)) {
        e.Handled(true);
        return;
    }
    ListView::OnKeyDown(e);
}

void HamburgerMenuListView::OnItemKeyDown(primitives::SelectorItem& item, input::KeyRoutedEventArgs& e)
{
    // Same filter as in OnKeyDown, for keys that arrive through an entry's container.
    if (HandleMenuKey(e)) {
        e.Handled(true);
        return;
    }
    ListView::OnItemKeyDown(item, e);
}

} // namespace ui_kit
