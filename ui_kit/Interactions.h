#pragma once
// Behaviors for list and text controls and the context-menu helper:
// - ContextMenuBehavior raises ContextMenuCalled for a right tap that followed a pointer press on
//   the element (handled presses included) and for the start of a press-and-hold;
// - SwipeSelectionBehavior flips a list entry's selection by a horizontal touch swipe of 30 to
//   50 pixels (back under 30 undoes it), moving the entry with the finger meanwhile;
// - DigitInputBehavior lets only digits and the caret keys through; DigitInputTextBoxBehavior
//   also takes over pasting, inserting the clipboard's text only when it is all digits and fits
//   MaxLength;
// - PropertyChangedTriggerBehavior runs its actions and SelectionModeChangedBehavior raises an
//   event when a list's SelectionMode changes;
// - ContextMenuHelper shows the page or entry menu of an IContextMenuSource for a pointer or for
//   the focused element (the keyboard's menu key), asking the source for a menu every time.
// UI thread only.
#include "platform/foundation/Event.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Selector.h"
#include "platform/xaml/input/FocusManager.h"
#include "platform/xaml/media/Transform.h"
#include "ui_kit/Interactivity.h"
#include "ui_kit/VisualTreeHelperExtensions.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace ui_kit::interactions {

using platform::EventToken;
using platform::InspectablePtr;
using platform::xaml::FrameworkElement;
using platform::xaml::FrameworkElementPtr;
using platform::xaml::Point;
using platform::xaml::controls::ListViewBase;
using platform::xaml::controls::MenuFlyout;
using platform::xaml::controls::TextBox;
using platform::xaml::controls::primitives::SelectorItem;

class ContextMenuCalledEventArgs {
public:
    ContextMenuCalledEventArgs(FrameworkElementPtr element, Point relativePoint)
        : _element(std::move(element)), _relativePoint(relativePoint)
    {
    }
    // The element under the pointer and the point relative to it.
    FrameworkElementPtr Element() const { return _element; }
    Point RelativePoint() const { return _relativePoint; }

private:
    FrameworkElementPtr _element;
    Point _relativePoint;
};

class ContextMenuBehavior : public interactivity::Behavior<FrameworkElement> {
public:
    platform::Event<const InspectablePtr&, const ContextMenuCalledEventArgs&> ContextMenuCalled;

protected:
    void OnAttached() override;
    void OnDetaching() override;

private:
    void ShowContextMenuForElement(const FrameworkElementPtr& element, Point point);

    bool _isPointerPressed = false;
    EventToken _pointerPressedHandler;
    EventToken _holdingToken;
    EventToken _rightTappedToken;
};

class SwipeSelectionBehavior : public interactivity::Behavior<FrameworkElement> {
public:
    // Below this horizontal distance the entry keeps its start state; between it and the upper
    // one the selection is flipped; beyond the upper one nothing changes any more.
    static constexpr double FlipDistance = 30;
    static constexpr double StopDistance = 50;

protected:
    void OnAttached() override;
    void OnDetaching() override;

private:
    std::shared_ptr<SelectorItem> GetManipulationListItem();
    std::shared_ptr<ListViewBase> GetListViewBase();
    void OnStarted(platform::xaml::input::ManipulationStartedRoutedEventArgs& e);
    void OnDelta(platform::xaml::input::ManipulationDeltaRoutedEventArgs& e);
    void OnCompleted(platform::xaml::input::ManipulationCompletedRoutedEventArgs& e);

    std::shared_ptr<platform::xaml::media::TransformGroup> _cumulativeItemTransform;
    std::shared_ptr<platform::xaml::media::MatrixTransform> _previousItemTransform;
    std::shared_ptr<platform::xaml::media::CompositeTransform> _deltaItemTransform;
    platform::xaml::input::ManipulationModes _previousManipulationMode = platform::xaml::input::ManipulationModes::System;
    bool _initialItemSelectionState = false;
    std::weak_ptr<SelectorItem> _item;
    std::weak_ptr<ListViewBase> _listView;
    bool _itemSearched = false;
    bool _listSearched = false;
    EventToken _startedToken;
    EventToken _deltaToken;
    EventToken _completedToken;
};

// The key filter and paste logic shared by the digit behaviors.
template <typename T>
class DigitInputBaseBehavior : public interactivity::Behavior<T> {
public:
    using PasteHandler = std::function<void(const InspectablePtr&, platform::xaml::controls::TextControlPasteEventArgs&)>;

    // Every character is a decimal digit (of any script); the empty text is correct.
    static bool IsTextCorrect(const QString& text)
    {
        for (const QChar c : text)
            if (!c.isDigit())
                return false;
        return true;
    }
    // The keys that pass: digits of both rows, Back, Delete, the arrows, Home, End, PageUp,
    // PageDown and Tab.
    static bool IsAllowedKey(platform::system::VirtualKey key);

protected:
    void OnAttached() override
    {
        interactivity::Behavior<T>::OnAttached();
        auto element = this->AssociatedObject();
        if (!element)
            return;
        // The handled keys too: a text field marks its own editing keys (Space among them)
        // handled on their way to the field, and those must be filtered as well.
        _keyToken = element->AddHandler(platform::xaml::UIElement::KeyDownEvent(),
                                        [weak = WeakSelf()](const InspectablePtr&, platform::xaml::input::KeyRoutedEventArgs& e) {
                                            if (auto self = weak.lock())
                                                self->OnKeyDown(e);
                                        },
                                        true);
        AddPasteHandler(MakePasteHandler());
    }
    void OnDetaching() override
    {
        if (auto element = this->AssociatedObject())
            element->RemoveHandler(platform::xaml::UIElement::KeyDownEvent(), _keyToken);
        _keyToken = {};
        RemovePasteHandler(MakePasteHandler());
    }

    virtual void AddPasteHandler(PasteHandler) {}
    virtual void RemovePasteHandler(PasteHandler) {}
    virtual void Paste(const QString&) {}

    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e)
    {
        if (IsAllowedKey(e.Key())) {
            // A key the field took for itself stays with the field.
            if (!e.DeliverToPeer())
                e.Handled(false);
        } else {
            e.Handled(true);
            e.DeliverToPeer(false);
        }
    }

    void OnPaste(platform::xaml::controls::TextControlPasteEventArgs& e)
    {
        e.Handled(true);
        PasteFromClipboard(WeakSelf());
    }

private:
    std::weak_ptr<DigitInputBaseBehavior> WeakSelf()
    {
        return std::static_pointer_cast<DigitInputBaseBehavior>(this->shared_from_this());
    }
    PasteHandler MakePasteHandler()
    {
        return [weak = WeakSelf()](const InspectablePtr&, platform::xaml::controls::TextControlPasteEventArgs& e) {
            if (auto self = weak.lock())
                self->OnPaste(e);
        };
    }
    static QCoro::Task<void> PasteFromClipboard(std::weak_ptr<DigitInputBaseBehavior> weak);

    EventToken _keyToken;
};

bool IsDigitFilterKey(platform::system::VirtualKey key);
// The clipboard's text, or none when it holds no text (or cannot be read).
QCoro::Task<std::optional<QString>> ClipboardTextAsync();

template <typename T>
bool DigitInputBaseBehavior<T>::IsAllowedKey(platform::system::VirtualKey key)
{
    return IsDigitFilterKey(key);
}

template <typename T>
QCoro::Task<void> DigitInputBaseBehavior<T>::PasteFromClipboard(std::weak_ptr<DigitInputBaseBehavior> weak)
{
    auto read = ClipboardTextAsync();
    const std::optional<QString> text = co_await std::move(read);
    auto self = weak.lock();
    if (!self || !text || !IsTextCorrect(*text))
        co_return;
    self->Paste(*text);
}

// Filters keys only; a paste passes unchanged.
class DigitInputBehavior : public DigitInputBaseBehavior<FrameworkElement> {};

class DigitInputTextBoxBehavior : public DigitInputBaseBehavior<TextBox> {
protected:
    void AddPasteHandler(PasteHandler handler) override;
    void RemovePasteHandler(PasteHandler handler) override;
    // Replaces the selection with `text` (inserts at the caret when nothing is selected), unless
    // the result would exceed MaxLength: then nothing is inserted.
    void Paste(const QString& text) override;

private:
    EventToken _pasteToken;
};

// The base of the behaviors that follow a list's SelectionMode: the callback is registered while
// attached and calls OnSelectionModeChanged with the list.
class SelectionModeWatcher : public interactivity::Behavior<ListViewBase> {
protected:
    void OnAttached() override;
    void OnDetaching() override;
    virtual void OnSelectionModeChanged(const std::shared_ptr<ListViewBase>& list) = 0;

private:
    int64_t _token = 0;
};

// Runs Actions with the list as parameter whenever the list's SelectionMode changes.
class PropertyChangedTriggerBehavior : public SelectionModeWatcher {
public:
    static const platform::xaml::DependencyProperty* ActionsProperty();
    // Made empty and stored on first read.
    std::shared_ptr<interactivity::ActionCollection> Actions();

protected:
    void OnSelectionModeChanged(const std::shared_ptr<ListViewBase>& list) override;
};

class SelectionModeChangedBehavior : public SelectionModeWatcher {
public:
    // Sender: the list.
    platform::Event<const InspectablePtr&> SelectionModeChanged;

protected:
    void OnSelectionModeChanged(const std::shared_ptr<ListViewBase>& list) override;
};

// What a page using ContextMenuHelper provides: its list and its menus, made anew on every call
// (either may be absent). Entries are shared objects of type TData.
template <typename TData>
class IContextMenuSource {
public:
    virtual ~IContextMenuSource() = default;
    virtual std::shared_ptr<ListViewBase> GetCurrentListView() = 0;
    virtual std::shared_ptr<MenuFlyout> GetPageContextMenu() = 0;
    virtual std::shared_ptr<MenuFlyout> GetItemContextMenu(const std::shared_ptr<TData>& entry) = 0;
};

template <typename TData>
class ContextMenuHelper {
public:
    using Entry = std::shared_ptr<TData>;

    explicit ContextMenuHelper(std::shared_ptr<IContextMenuSource<TData>> source) : _contextMenuSource(std::move(source)) {}

    // The keyboard route: the menu of the focused entry, of the first selected entry, or the
    // page's, at (0, 0) of the focused element.
    void ShowContextMenuFocusedElement()
    {
        using platform::xaml::controls::ContentControl;
        auto focused = std::dynamic_pointer_cast<FrameworkElement>(platform::xaml::input::FocusManager::GetFocusedElement());
        if (!focused)
            return;
        auto control = std::dynamic_pointer_cast<ContentControl>(focused);
        if (!control)
            control = VisualTreeHelperExtensions::GetFirstAncestorOfType<ContentControl>(focused);
        // Focus on an entry: that entry's menu. Anywhere else (a command button, whose content is
        // none, or no content control at all): the selection's or the page's, as the pointer
        // would open them.
        const QVariant content = control ? control->Content() : QVariant();
        if (content.isValid() && platform::Unbox<TData>(content)) {
            auto root = std::dynamic_pointer_cast<FrameworkElement>(control->ContentTemplateRoot());
            if (!root)
                return;
            if (auto entry = platform::Unbox<TData>(root->DataContext()))
                ShowItemContextMenu(root, entry, {0, 0});
            return;
        }
        if (auto entry = GetFirstSelectedItem())
            ShowItemContextMenu(focused, entry, {0, 0});
        else
            ShowPageContextMenu(focused, {0, 0});
    }

    void ShowPageContextMenu(const FrameworkElementPtr& element, Point point) { Show(_contextMenuSource->GetPageContextMenu(), element, point); }

    void ShowItemContextMenu(const FrameworkElementPtr& element, const Entry& entry, Point point)
    {
        Show(_contextMenuSource->GetItemContextMenu(entry), element, point);
    }

    // The menu shown last (kept while it is open: a menu made for one opening has no other owner).
    const std::shared_ptr<MenuFlyout>& ShownMenu() const { return _shown; }

    // The clicked entry when the context menu is for it alone: none when there is none or it is
    // selected (the menu then acts on the selection); otherwise the selection is cleared.
    Entry GetItemForContextIfNeeded(const FrameworkElementPtr& element) { return GetEntryForContextIfNeeded(GetClickedItem(element)); }
    // The same for the entry a menu was opened for.
    Entry GetEntryForContextIfNeeded(const Entry& entry)
    {
        if (!entry || IsItemSelected(entry))
            return nullptr;
        ClearSelection();
        return entry;
    }

    Entry GetClickedItem(const FrameworkElementPtr& element)
    {
        return element ? platform::Unbox<TData>(element->DataContext()) : nullptr;
    }

    bool IsItemSelected(const Entry& entry)
    {
        auto list = GetCurrentListView();
        if (!list || !entry)
            return false;
        if (list->SelectionMode() == platform::xaml::controls::ListViewSelectionMode::None)
            return false;
        const QVariant boxed = platform::Box(entry);
        if (auto container = std::dynamic_pointer_cast<SelectorItem>(list->ContainerFromItem(boxed)))
            return container->IsSelected();
        // Scrolled out of a virtualising list: no container, but the list still knows.
        uint32_t index = 0;
        return list->SelectedItems().IndexOf(boxed, index);
    }

    std::shared_ptr<ListViewBase> GetCurrentListView() { return _contextMenuSource->GetCurrentListView(); }

    void ClearSelection()
    {
        if (auto list = GetCurrentListView())
            list->SelectedIndex(-1);
    }

    Entry GetFirstSelectedItem()
    {
        auto list = GetCurrentListView();
        if (!list)
            return nullptr;
        auto& selected = list->SelectedItems();
        if (selected.Size() == 0)
            return nullptr;
        const QVariant first = selected.GetAt(0);
        if (auto container = platform::Unbox<SelectorItem>(first))
            return platform::Unbox<TData>(container->Content());
        return platform::Unbox<TData>(first);
    }

private:
    void Show(std::shared_ptr<MenuFlyout> menu, const FrameworkElementPtr& element, Point point)
    {
        if (!menu)
            return;
        if (_shown && _shown != menu)
            _shown->Hide();
        _shown = std::move(menu);
        _shown->ShowAt(element, point);
    }

    std::shared_ptr<IContextMenuSource<TData>> _contextMenuSource;
    std::shared_ptr<MenuFlyout> _shown;
};

} // namespace ui_kit::interactions
