/*
 * Implements behaviors that hook onto an element in OnAttached and undo it in OnDetaching, with
 * the event tokens as the link between the two. Their handlers hold the behavior weakly and do
 * nothing once it is gone. Pointer, swipe and selection-mode events are turned into events,
 * actions or changes of the list's selection. The digit part supplies the key test, the clipboard
 * read and the text box's paste steps that the templates in the header call.
 */
#include "ui_kit/Interactions.h"

#include "platform/datatransfer/Clipboard.h"
#include "platform/datatransfer/DataPackageView.h"
#include "platform/datatransfer/StandardDataFormats.h"

#include <QLoggingCategory>
#include <cmath>

Q_LOGGING_CATEGORY(lcInteractions, "calvane.interactions")

namespace ui_kit::interactions {

using namespace platform::xaml;
using platform::system::VirtualKey;

namespace {

// The handlers stored in an element capture this weak pointer; a strong one would let the element
// keep its behavior alive. The behavior must already be owned by a shared_ptr, so this cannot be
// called from a constructor.
template <typename Behavior>
std::weak_ptr<Behavior> WeakOf(Behavior* self)
{
    return std::static_pointer_cast<Behavior>(self->shared_from_this());
}

} // namespace

// ---- ContextMenuBehavior ----

void ContextMenuBehavior::OnAttached()
{
    Behavior::OnAttached();
    auto element = AssociatedObject();
    if (!element)
        return;
    auto weak = WeakOf(this);
    // Presses a child already handled count too: a button inside the entry still starts the
    // right tap that follows.
    _pointerPressedHandler = element->AddHandler(
        UIElement::PointerPressedEvent(),
        [weak](const InspectablePtr&, input::PointerRoutedEventArgs&) {
            if (auto self = weak.lock())
                self->_isPointerPressed = true;
        },
        true);
    _holdingToken = element->Holding([weak](const InspectablePtr&, input::HoldingRoutedEventArgs& e) {
        auto self = weak.lock();
        // Holding is raised again when the hold ends or is cancelled; reacting to the start alone
        // opens one menu per hold.
        if (!self || e.HoldingState() != input::HoldingState::Started)
            return;
        auto source = std::dynamic_pointer_cast<FrameworkElement>(e.OriginalSource());
        if (!source)
            return;
        // The position is taken relative to the same element that is passed along, so the receiver
        // can place a menu with the pair directly.
        self->ShowContextMenuForElement(source, e.GetPosition(source));
        e.Handled(true);
    });
    _rightTappedToken = element->RightTapped([weak](const InspectablePtr&, input::RightTappedRoutedEventArgs& e) {
        auto self = weak.lock();
        // A press allows one menu. If a hold has already shown it, the flag is cleared, and a
        // right tap ending the same press is ignored.
        if (!self || !self->_isPointerPressed)
            return;
        auto source = std::dynamic_pointer_cast<FrameworkElement>(e.OriginalSource());
        if (!source)
            return;
        self->ShowContextMenuForElement(source, e.GetPosition(source));
        e.Handled(true);
    });
}

void ContextMenuBehavior::OnDetaching()
{
    if (auto element = AssociatedObject()) {
        // Each handler is removed by the token it got when it was added; calling Holding or
        // RightTapped with a token is the removing overload.
        element->RemoveHandler(UIElement::PointerPressedEvent(), _pointerPressedHandler);
        element->Holding(_holdingToken);
        element->RightTapped(_rightTappedToken);
    }
    _pointerPressedHandler = {};
    _holdingToken = {};
    _rightTappedToken = {};
}

void ContextMenuBehavior::ShowContextMenuForElement(const FrameworkElementPtr& element, Point point)
{
    // A handler may detach and release the behavior, yet the flag is still written after the
    // event, so a reference is held until then.
    auto keep = shared_from_this();
    ContextMenuCalled.Raise(keep, ContextMenuCalledEventArgs(element, point));
    _isPointerPressed = false;
}

// ---- SwipeSelectionBehavior ----

void SwipeSelectionBehavior::OnAttached()
{
    Behavior::OnAttached();
    auto element = AssociatedObject();
    if (!element)
        return;
    // Remembered so that OnDetaching can put the element's own mode back. TranslateX reports
    // horizontal moves as manipulations, while System keeps the platform's touch handling, such as
    // scrolling, available.
    _previousManipulationMode = element->ManipulationMode();
    element->ManipulationMode(input::ManipulationModes::TranslateX | input::ManipulationModes::System);
    auto weak = WeakOf(this);
    _startedToken = element->ManipulationStarted([weak](const InspectablePtr&, input::ManipulationStartedRoutedEventArgs& e) {
        if (auto self = weak.lock())
            self->OnStarted(e);
    });
    _deltaToken = element->ManipulationDelta([weak](const InspectablePtr&, input::ManipulationDeltaRoutedEventArgs& e) {
        if (auto self = weak.lock())
            self->OnDelta(e);
    });
    _completedToken = element->ManipulationCompleted([weak](const InspectablePtr&, input::ManipulationCompletedRoutedEventArgs& e) {
        if (auto self = weak.lock())
            self->OnCompleted(e);
    });
}

void SwipeSelectionBehavior::OnDetaching()
{
    if (auto element = AssociatedObject()) {
        element->ManipulationMode(_previousManipulationMode);
        element->ManipulationStarted(_startedToken);
        element->ManipulationDelta(_deltaToken);
        element->ManipulationCompleted(_completedToken);
    }
    _startedToken = _deltaToken = _completedToken = {};
}

std::shared_ptr<SelectorItem> SwipeSelectionBehavior::GetManipulationListItem()
{
    // The flag is separate from the pointer so that a search without a result is remembered too
    // and the tree is not walked on each delta. The weak pointer leaves the entry's lifetime to
    // the list.
    if (!_itemSearched) {
        _itemSearched = true;
        _item = VisualTreeHelperExtensions::GetFirstAncestorOfType<SelectorItem>(AssociatedObject());
    }
    return _item.lock();
}

std::shared_ptr<ListViewBase> SwipeSelectionBehavior::GetListViewBase()
{
    // Cached in the same way as the entry above.
    if (!_listSearched) {
        _listSearched = true;
        _listView = VisualTreeHelperExtensions::GetFirstAncestorOfType<ListViewBase>(AssociatedObject());
    }
    return _listView.lock();
}

void SwipeSelectionBehavior::OnStarted(input::ManipulationStartedRoutedEventArgs& e)
{
    if (e.PointerDeviceType() != input::PointerDeviceType::Touch)
        return;
    auto item = GetManipulationListItem();
    auto list = GetListViewBase();
    if (!item || !list)
        return;
    // The group applies the matrix, which holds the movement up to the last step, and then the
    // translation of the current step. Both start without movement, so the entry does not jump
    // when the group is set.
    _previousItemTransform = std::make_shared<media::MatrixTransform>();
    _previousItemTransform->Matrix(media::Matrix::Identity());
    _deltaItemTransform = std::make_shared<media::CompositeTransform>();
    _cumulativeItemTransform = std::make_shared<media::TransformGroup>();
    _cumulativeItemTransform->Append(_previousItemTransform);
    _cumulativeItemTransform->Append(_deltaItemTransform);
    item->RenderTransform(_cumulativeItemTransform);
    // In a list with selection mode None the start state counts as unselected, so the swipe
    // selects.
    _initialItemSelectionState = list->SelectionMode() != controls::ListViewSelectionMode::None && item->IsSelected();
}

void SwipeSelectionBehavior::OnDelta(input::ManipulationDeltaRoutedEventArgs& e)
{
    if (e.PointerDeviceType() != input::PointerDeviceType::Touch)
        return;
    e.Handled(true);
    auto item = GetManipulationListItem();
    if (!item)
        return;
    // The absolute value makes left and right swipes equal. For an entry that starts unselected,
    // 20 leaves it so, 35 selects it, going back to 28 deselects it, and at 60 the method returns
    // here, so neither selection nor position changes.
    const double x = std::abs(e.Cumulative().Translation.X);
    if (x > StopDistance)
        return;
    if (x > FlipDistance) {
        // True only until the flip is done; further deltas in the range change nothing.
        if (item->IsSelected() == _initialItemSelectionState) {
            auto list = GetListViewBase();
            // A list in mode None cannot hold a selection, so it is switched to Multiple before
            // the entry is selected.
            if (list && list->SelectionMode() == controls::ListViewSelectionMode::None)
                list->SelectionMode(controls::ListViewSelectionMode::Multiple);
            item->IsSelected(!_initialItemSelectionState);
        }
    } else {
        item->IsSelected(_initialItemSelectionState);
    }
    // The entry follows the finger: everything so far goes into the matrix, this step into the
    // translation (the swipe's transforms exist only between its start and its end).
    if (_cumulativeItemTransform && _previousItemTransform && _deltaItemTransform) {
        // The total must be read before either part is overwritten. With 10 in the matrix and 4 in
        // the translation it is 14; the matrix takes 14, and a new step of 3 then puts the entry
        // at 17.
        const QTransform total = _cumulativeItemTransform->Value();
        _previousItemTransform->Matrix({total.m11(), total.m12(), total.m21(), total.m22(), total.dx(), total.dy()});
        _deltaItemTransform->TranslateX(e.Delta().Translation.X);
    }
}

void SwipeSelectionBehavior::OnCompleted(input::ManipulationCompletedRoutedEventArgs& e)
{
    if (e.PointerDeviceType() != input::PointerDeviceType::Touch)
        return;
    e.Handled(true);
    if (auto item = GetManipulationListItem()) {
        // Dropping the transform puts the entry back in its place; the selection stays as the last
        // delta left it.
        item->RenderTransform(nullptr);
        _cumulativeItemTransform.reset();
        _previousItemTransform.reset();
        _deltaItemTransform.reset();
    }
}

// ---- Digit input ----

bool IsDigitFilterKey(VirtualKey key)
{
    // Both digit ranges are contiguous key codes, so comparing with their ends, which are
    // included, is enough.
    const int k = int(key);
    if (k >= int(VirtualKey::Number0) && k <= int(VirtualKey::Number9))
        return true;
    if (k >= int(VirtualKey::NumberPad0) && k <= int(VirtualKey::NumberPad9))
        return true;
    switch (key) {
    case VirtualKey::Back: case VirtualKey::Delete: case VirtualKey::Left: case VirtualKey::Right:
    case VirtualKey::Up: case VirtualKey::Down: case VirtualKey::Home: case VirtualKey::End:
    case VirtualKey::PageUp: case VirtualKey::PageDown: case VirtualKey::Tab:
        return true;
    default:
        // Letters, Space and Enter end up here, for example.
        return false;
    }
}

QCoro::Task<std::optional<QString>> ClipboardTextAsync()
{
    using namespace platform::applicationmodel::datatransfer;
    // Failures are logged and become nullopt, so the awaiting caller needs no handling of its own.
    // A text that is present but empty is returned as a value, not as nullopt.
    try {
        auto content = Clipboard::GetContent();
        if (!content || !content->Contains(StandardDataFormats::Text()))
            co_return std::nullopt;
        auto read = content->GetTextAsync();
        co_return co_await std::move(read);
    } catch (const std::exception& e) {
        qCWarning(lcInteractions) << "reading the clipboard's text failed:" << e.what();
    } catch (...) {
        qCWarning(lcInteractions) << "reading the clipboard's text failed";
    }
    co_return std::nullopt;
}

void DigitInputTextBoxBehavior::AddPasteHandler(PasteHandler handler)
{
    if (auto box = AssociatedObject())
        _pasteToken = box->Paste(std::move(handler));
}

// The argument is unused: the base class passes a newly made handler that could not be matched
// with the stored one, so the token identifies what to remove.
void DigitInputTextBoxBehavior::RemovePasteHandler(PasteHandler)
{
    if (auto box = AssociatedObject())
        box->Paste(_pasteToken);
    _pasteToken = {};
}

void DigitInputTextBoxBehavior::Paste(const QString& text)
{
    auto box = AssociatedObject();
    if (!box)
        return;
    const int max = box->MaxLength();
    // The selected text is subtracted because the paste replaces it. With MaxLength 6, the text
    // 1234 and 23 selected, pasting 5678 gives 4 - 2 + 4 = 6 and passes, while 56789 gives 7 and
    // is dropped whole. A MaxLength of 0 means no limit.
    if (max != 0 && box->Text().size() - box->SelectedText().size() + text.size() > max)
        return;
    box->SelectedText(text);
}

// ---- Selection-mode behaviors ----

const DependencyProperty* PropertyChangedTriggerBehavior::ActionsProperty()
{
    // The static makes the registration happen once, on the first call. The default is null
    // because a collection given here would be shared by all instances.
    static const auto* p = DependencyProperty::Register<std::shared_ptr<interactivity::ActionCollection>>(
        QStringLiteral("Actions"), QStringLiteral("PropertyChangedTriggerBehavior"), nullptr);
    return p;
}

std::shared_ptr<interactivity::ActionCollection> PropertyChangedTriggerBehavior::Actions()
{
    auto actions = platform::Unbox<interactivity::ActionCollection>(GetValue(ActionsProperty()));
    if (!actions) {
        actions = std::make_shared<interactivity::ActionCollection>();
        // Stored at once, so that actions added to the returned collection are found again when
        // the mode changes.
        SetValue(ActionsProperty(), platform::Box(actions));
    }
    return actions;
}

void PropertyChangedTriggerBehavior::OnSelectionModeChanged(const std::shared_ptr<ListViewBase>& list)
{
    interactivity::Interaction::ExecuteActions(shared_from_this(), Actions(), platform::Box(list));
}

void SelectionModeChangedBehavior::OnSelectionModeChanged(const std::shared_ptr<ListViewBase>& list)
{
    SelectionModeChanged.Raise(list);
}

void SelectionModeWatcher::OnAttached()
{
    Behavior::OnAttached();
    auto list = AssociatedObject();
    if (!list)
        return;
    auto weak = WeakOf(this);
    // The list comes from the callback's sender and is not captured, since a list owning a
    // callback that owns the list would not be freed.
    _token = list->RegisterPropertyChangedCallback(ListViewBase::SelectionModeProperty(), [weak](DependencyObject& sender, const DependencyProperty*) {
        if (auto self = weak.lock())
            if (auto changed = std::dynamic_pointer_cast<ListViewBase>(sender.shared_from_this()))
                self->OnSelectionModeChanged(changed);
    });
}

void SelectionModeWatcher::OnDetaching()
{
    if (auto list = AssociatedObject())
        list->UnregisterPropertyChangedCallback(ListViewBase::SelectionModeProperty(), _token);
    _token = 0;
}

} // namespace ui_kit::interactions
