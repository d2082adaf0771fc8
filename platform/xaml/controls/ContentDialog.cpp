/*
 * Shows a modal dialog in the current window and gives its answer as an awaitable result, one
 * dialog at a time. ShowAsync waits for its turn, opens the dialog on a full-window layer and
 * suspends until CloseWith completes the result that both share through Pending. Buttons, Escape,
 * Hide and the end of the window all come together in CloseWith, which takes down what Open set
 * up. The file-wide variables hold the turn and the queue of waiting calls. Property changes are
 * carried over to parts that the constructor builds in code.
 */
#include "platform/xaml/controls/ContentDialog.h"

#include "platform/foundation/Error.h"
#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/input/FocusManager.h"

#include <QDebug>
#include <deque>

namespace platform::xaml::controls {

namespace {

// Weak, so a dialog is not kept alive by being the current one. It is cleared when the dialog
// closes, while g_dialogActive holds until the awaiting ShowAsync has resumed, so for a moment the
// slot is taken with no current dialog.
std::weak_ptr<ContentDialog> g_current;
bool g_dialogActive = false;
std::deque<threading::TaskCompletionSource<void>> g_waiters;

// Handlers are outside code: an exception from one is logged and dropped here, because passing it
// on would leave Open or CloseWith half done.
template <typename F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("content dialog: a %s handler failed: %s", what, e.what());
    } catch (...) {
        qWarning("content dialog: a %s handler failed", what);
    }
}

std::shared_ptr<media::SolidColorBrush> BrushOf(const QColor& c)
{
    return std::make_shared<media::SolidColorBrush>(ui::Color::FromQColor(c));
}

const DependencyProperty* Reg(const char* name, QMetaType type, QVariant def)
{
    // No layout options are passed, so the effect of a change comes from
    // OnDependencyPropertyChanged below.
    return DependencyProperty::Register(QString::fromLatin1(name), type, QStringLiteral("ContentDialog"),
                                        PropertyMetadata(std::move(def)));
}

// Lets the next waiting dialog show.
void ReleaseDialogSlot()
{
    // Frees the slot before it wakes anyone, since the woken ShowAsync tests the flag again. A
    // waiter leaves the queue before it is completed, so code resumed from there sees a consistent
    // queue, and one that was already completed is skipped in favour of the next.
    g_dialogActive = false;
    while (!g_waiters.empty()) {
        auto next = g_waiters.front();
        g_waiters.pop_front();
        if (next.TrySetResult())
            break;
    }
}

} // namespace

// State of one ShowAsync call. It is shared because CloseWith moves it out of the dialog while
// ShowAsync still awaits the result, and its presence marks the dialog as waiting or showing.
struct ContentDialog::Pending {
    threading::TaskCompletionSource<ContentDialogResult> result;
    std::weak_ptr<UIElement> previousFocus;
    EventToken sizeToken;
    EventToken destroyingToken;
    Window* window = nullptr;  // the window the dialog is shown in, while it is shown
};

// The full-window layer a dialog is shown on: the dimming rectangle first, the dialog centred above it.
class ContentDialog::Layer : public Canvas {
public:
    explicit Layer(ContentDialog* dialog) : _dialog(dialog) {}
    std::shared_ptr<shapes::Rectangle> dim = std::make_shared<shapes::Rectangle>();
    ContentDialog* _dialog;

protected:
    Size MeasureOverride(Size available) override
    {
        const double margin = 24;
        dim->Measure(available);
        // Leaves 24 on each side: a window of 800 by 600 offers 752 by 552. The clamp keeps a tiny
        // window from giving a negative size.
        _dialog->Measure({std::max(0.0, available.Width - 2 * margin), std::max(0.0, available.Height - 2 * margin)});
        return available;
    }
    Size ArrangeOverride(Size finalSize) override
    {
        dim->Arrange({0, 0, finalSize.Width, finalSize.Height});
        const Size d = _dialog->DesiredSize();
        // A full-size dialog in a window 600 high gets 552 and stands at 24; one that wants 200
        // keeps it and stands at 200. A dialog larger than the window is placed at 0, so its upper
        // left corner stays in view.
        const double height = _dialog->FullSizeDesired() ? std::max(0.0, finalSize.Height - 48) : d.Height;
        _dialog->Arrange({std::max(0.0, (finalSize.Width - d.Width) / 2), std::max(0.0, (finalSize.Height - height) / 2),
                          d.Width, height});
        return finalSize;
    }
};

ContentDialog::ContentDialog() : ContentControl(nullptr)
{
    // The parts are still null until BuildParts, so the properties set before it must not be ones
    // for which OnDependencyPropertyChanged touches a part.
    IsTabStop(false);
    MinWidth(320);
    MaxWidth(548);
    HorizontalAlignment(xaml::HorizontalAlignment::Center);
    VerticalAlignment(xaml::VerticalAlignment::Center);
    BuildParts();
}

ContentDialog::~ContentDialog()
{
    // Answers None if the dialog goes while a show is pending, so the awaiting side is not left
    // without a result.
    if (_pending)
        _pending->result.TrySetResult(ContentDialogResult::None);
}

const DependencyProperty* ContentDialog::TitleProperty()
{
    static const auto* p = Reg("Title", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* ContentDialog::PrimaryButtonTextProperty()
{
    static const auto* p = Reg("PrimaryButtonText", QMetaType::fromType<QString>(), QString());
    return p;
}
const DependencyProperty* ContentDialog::SecondaryButtonTextProperty()
{
    static const auto* p = Reg("SecondaryButtonText", QMetaType::fromType<QString>(), QString());
    return p;
}
const DependencyProperty* ContentDialog::PrimaryButtonCommandProperty()
{
    static const auto* p = Reg("PrimaryButtonCommand", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* ContentDialog::PrimaryButtonCommandParameterProperty()
{
    static const auto* p = Reg("PrimaryButtonCommandParameter", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* ContentDialog::SecondaryButtonCommandProperty()
{
    static const auto* p = Reg("SecondaryButtonCommand", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* ContentDialog::SecondaryButtonCommandParameterProperty()
{
    static const auto* p = Reg("SecondaryButtonCommandParameter", DependencyProperty::AnyType(), QVariant());
    return p;
}
const DependencyProperty* ContentDialog::IsPrimaryButtonEnabledProperty()
{
    static const auto* p = Reg("IsPrimaryButtonEnabled", QMetaType::fromType<bool>(), true);
    return p;
}
const DependencyProperty* ContentDialog::IsSecondaryButtonEnabledProperty()
{
    static const auto* p = Reg("IsSecondaryButtonEnabled", QMetaType::fromType<bool>(), true);
    return p;
}
const DependencyProperty* ContentDialog::FullSizeDesiredProperty()
{
    static const auto* p = Reg("FullSizeDesired", QMetaType::fromType<bool>(), false);
    return p;
}

QVariant ContentDialog::Title() const { return GetValue(TitleProperty()); }
void ContentDialog::Title(const QVariant& v) { SetValue(TitleProperty(), v); }
void ContentDialog::TitleTemplate(TitleTemplateFunction factory)
{
    _titleTemplate = std::move(factory);
    UpdateTitle();
}
QString ContentDialog::PrimaryButtonText() const { return GetValue(PrimaryButtonTextProperty()).toString(); }
void ContentDialog::PrimaryButtonText(const QString& v) { SetValue(PrimaryButtonTextProperty(), v); }
QString ContentDialog::SecondaryButtonText() const { return GetValue(SecondaryButtonTextProperty()).toString(); }
void ContentDialog::SecondaryButtonText(const QString& v) { SetValue(SecondaryButtonTextProperty(), v); }
input::ICommandPtr ContentDialog::PrimaryButtonCommand() const
{
    return Unbox<input::ICommand>(GetValue(PrimaryButtonCommandProperty()));
}
void ContentDialog::PrimaryButtonCommand(const input::ICommandPtr& c) { SetValue(PrimaryButtonCommandProperty(), Box(c)); }
QVariant ContentDialog::PrimaryButtonCommandParameter() const { return GetValue(PrimaryButtonCommandParameterProperty()); }
void ContentDialog::PrimaryButtonCommandParameter(const QVariant& v) { SetValue(PrimaryButtonCommandParameterProperty(), v); }
input::ICommandPtr ContentDialog::SecondaryButtonCommand() const
{
    return Unbox<input::ICommand>(GetValue(SecondaryButtonCommandProperty()));
}
void ContentDialog::SecondaryButtonCommand(const input::ICommandPtr& c)
{
    SetValue(SecondaryButtonCommandProperty(), Box(c));
}
QVariant ContentDialog::SecondaryButtonCommandParameter() const
{
    return GetValue(SecondaryButtonCommandParameterProperty());
}
void ContentDialog::SecondaryButtonCommandParameter(const QVariant& v)
{
    SetValue(SecondaryButtonCommandParameterProperty(), v);
}
bool ContentDialog::IsPrimaryButtonEnabled() const { return GetValue(IsPrimaryButtonEnabledProperty()).toBool(); }
void ContentDialog::IsPrimaryButtonEnabled(bool v) { SetValue(IsPrimaryButtonEnabledProperty(), v); }
bool ContentDialog::IsSecondaryButtonEnabled() const { return GetValue(IsSecondaryButtonEnabledProperty()).toBool(); }
void ContentDialog::IsSecondaryButtonEnabled(bool v) { SetValue(IsSecondaryButtonEnabledProperty(), v); }
bool ContentDialog::FullSizeDesired() const { return GetValue(FullSizeDesiredProperty()).toBool(); }
void ContentDialog::FullSizeDesired(bool v) { SetValue(FullSizeDesiredProperty(), v); }

std::shared_ptr<ContentDialog> ContentDialog::Current() { return g_current.lock(); }
size_t ContentDialog::WaitingCount() { return g_waiters.size(); }

// Builds a border around a grid of three rows: title, content and buttons. The clicks lead to
// OnButton, and the update calls come last because they write to the parts made above them.
void ContentDialog::BuildParts()
{
    _background = std::make_shared<Border>();
    _background->Name(QStringLiteral("BackgroundElement"));
    _background->CornerRadius(8);
    _background->BorderThickness(Thickness(1));
    _background->Padding(Thickness(24, 20, 24, 24));

    _layoutRoot = std::make_shared<Grid>();
    _layoutRoot->Name(QStringLiteral("DialogSpace"));
    _layoutRoot->AddRow(GridLength::Auto());
    _layoutRoot->AddRow(GridLength::Auto());
    _layoutRoot->AddRow(GridLength::Auto());

    _titleHost = std::make_shared<Border>();
    _titleHost->Name(QStringLiteral("Title"));
    _titleHost->Margin(Thickness(0, 0, 0, 12));
    _contentHost = std::make_shared<Border>();
    _contentHost->Name(QStringLiteral("Content"));
    Grid::SetRow(_contentHost, 1);

    _commandSpace = std::make_shared<Grid>();
    _commandSpace->Name(QStringLiteral("CommandSpace"));
    _commandSpace->Margin(Thickness(0, 24, 0, 0));
    _commandSpace->AddColumn(GridLength::Star());
    _commandSpace->AddColumn(GridLength::Star());
    Grid::SetRow(_commandSpace, 2);

    _primary = std::make_shared<Button>();
    _primary->Name(QStringLiteral("PrimaryButton"));
    _primary->HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
    _primary->Margin(Thickness(0, 0, 4, 0));
    _primary->IsAccent(true);
    _secondary = std::make_shared<Button>();
    _secondary->Name(QStringLiteral("SecondaryButton"));
    _secondary->HorizontalAlignment(xaml::HorizontalAlignment::Stretch);
    _secondary->Margin(Thickness(4, 0, 0, 0));
    Grid::SetColumn(_secondary, 1);
    _primary->Click([this](const InspectablePtr&, const RoutedEventArgs&) { OnButton(true); });
    _secondary->Click([this](const InspectablePtr&, const RoutedEventArgs&) { OnButton(false); });
    _commandSpace->Children().Append(_primary);
    _commandSpace->Children().Append(_secondary);

    _layoutRoot->Children().Append(_titleHost);
    _layoutRoot->Children().Append(_contentHost);
    _layoutRoot->Children().Append(_commandSpace);
    _background->Child(_layoutRoot);
    AppendVisualChild(_background);
    UpdateTitle();
    UpdateButtons();
    UpdateLook();
}

void ContentDialog::OnApplyTemplate() {}

// Picks the title element in order: the template function, which is called for an empty title too,
// then an element given as title, then text. Without an element the host collapses, so its bottom
// margin of 12 takes no room.
void ContentDialog::UpdateTitle()
{
    const QVariant title = Title();
    UIElementPtr element;
    if (_titleTemplate) {
        element = _titleTemplate(title);
    } else if (auto e = Unbox<UIElement>(title)) {
        element = e;
    } else if (title.isValid() && !title.toString().isEmpty()) {
        auto text = std::make_shared<TextBlock>(title.toString());
        text->FontSize(20);
        text->FontWeight(xaml::FontWeight::SemiBold);
        text->TextWrapping(xaml::TextWrapping::Wrap);
        element = text;
    }
    _titleHost->Child(element);
    _titleHost->Visibility(element ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
}

void ContentDialog::UpdateButtons()
{
    // Empty text is what hides a button; with both hidden the whole row collapses along with its
    // top margin.
    const bool hasPrimary = !PrimaryButtonText().isEmpty();
    const bool hasSecondary = !SecondaryButtonText().isEmpty();
    _primary->Content(PrimaryButtonText());
    _secondary->Content(SecondaryButtonText());
    _primary->Visibility(hasPrimary ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
    _secondary->Visibility(hasSecondary ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
    // A lone primary button takes the left half, a lone secondary one the right half.
    _secondary->Margin(hasPrimary ? Thickness(4, 0, 0, 0) : Thickness(4, 0, 0, 0));
    _commandSpace->Visibility(hasPrimary || hasSecondary ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
    // No command means nothing forbids the button, while a CanExecute that throws counts as a no.
    // It is asked only when this method runs: while the parts are built, on a change of the button
    // properties and in Open.
    const auto enabled = [](const input::ICommandPtr& c, const QVariant& p) {
        if (!c)
            return true;
        try {
            return c->CanExecute(p);
        } catch (...) {
            return false;
        }
    };
    _primary->IsEnabled(IsPrimaryButtonEnabled() && enabled(PrimaryButtonCommand(), PrimaryButtonCommandParameter()));
    _secondary->IsEnabled(IsSecondaryButtonEnabled() &&
                          enabled(SecondaryButtonCommand(), SecondaryButtonCommandParameter()));
}

void ContentDialog::UpdateLook()
{
    // Anything but Dark counts as light. The layer is made in Open and dropped in CloseWith, so
    // the dimming gets its first colour from the call in Open.
    const auto theme = ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light;
    const auto& colors = theme::ColorsFor(theme);
    // The dialog's own Background and BorderBrush (set directly or by its Style) colour its surface.
    _background->Background(Background() ? Background() : BrushOf(colors.Surface));
    _background->BorderBrush(BrushOf(colors.ControlBorder));
    if (BorderBrush())
        _background->BorderBrush(BorderBrush());
    // The dimming behind it goes with the theme too, also when the theme changes while it shows.
    if (_layer)
        _layer->dim->Fill(BrushOf(colors.Dimming));
}

void ContentDialog::OnActualThemeChanged()
{
    UpdateLook();
}

void ContentDialog::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ContentControl::OnDependencyPropertyChanged(args);
    const auto* p = args.Property;
    if (p == TitleProperty()) {
        UpdateTitle();
    } else if (p == PrimaryButtonTextProperty() || p == SecondaryButtonTextProperty() ||
               p == IsPrimaryButtonEnabledProperty() || p == IsSecondaryButtonEnabledProperty() ||
               p == PrimaryButtonCommandProperty() || p == SecondaryButtonCommandProperty() ||
               p == PrimaryButtonCommandParameterProperty() || p == SecondaryButtonCommandParameterProperty()) {
        UpdateButtons();
    } else if (p == BackgroundProperty() || p == BorderBrushProperty()) {
        UpdateLook();
    } else if (p == RequestedThemeProperty()) {
        _background->RequestedTheme(RequestedTheme());
        UpdateLook();
    } else if (p == FullSizeDesiredProperty()) {
        // A star row lets the content take the spare height. The height is written straight into
        // the row definition, so the grid is told to measure again, and the layer too, as it reads
        // FullSizeDesired when arranging.
        _layoutRoot->RowDefinitions()[1].Height = FullSizeDesired() ? GridLength::Star() : GridLength::Auto();
        VerticalAlignment(FullSizeDesired() ? xaml::VerticalAlignment::Stretch : xaml::VerticalAlignment::Center);
        _layoutRoot->InvalidateMeasure();
        if (_layer)
            _layer->InvalidateMeasure();
    }
}

void ContentDialog::OnContentChanged(const QVariant&, const QVariant& newContent)
{
    UIElementPtr element = Unbox<UIElement>(newContent);
    // A plain value is shown as wrapped text; an object that is not an element gives no child, and
    // the host is emptied.
    if (!element && newContent.isValid() && !HoldsObject(newContent)) {
        auto text = std::make_shared<TextBlock>(newContent.toString());
        text->TextWrapping(xaml::TextWrapping::Wrap);
        element = text;
    }
    _contentElement = element;
    _contentHost->Child(element);
}

// The dialog's visual child is the border, with the content nested deeper inside it, so layout
// goes to FrameworkElement directly instead of through ContentControl.
Size ContentDialog::MeasureOverride(Size available) { return FrameworkElement::MeasureOverride(available); }
Size ContentDialog::ArrangeOverride(Size finalSize) { return FrameworkElement::ArrangeOverride(finalSize); }

void ContentDialog::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() == system::VirtualKey::Escape && _shown) {
        e.Handled(true);
        CloseWith(ContentDialogResult::None);
    }
}

// Runs a click in three steps: the event, the command, the close. Cancelling the event keeps the
// dialog open and also skips the command; a command that fails or may not execute does not stop
// the close.
void ContentDialog::OnButton(bool primary)
{
    if (!_shown)
        return;
    auto self = std::static_pointer_cast<ContentDialog>(SharedFromThis());
    ContentDialogButtonClickEventArgs args;
    Guarded(primary ? "PrimaryButtonClick" : "SecondaryButtonClick", [&] {
        (primary ? PrimaryButtonClick : SecondaryButtonClick).Raise(InspectablePtr(self), args);
    });
    if (args.Cancel())
        return;
    const auto command = primary ? PrimaryButtonCommand() : SecondaryButtonCommand();
    const QVariant parameter = primary ? PrimaryButtonCommandParameter() : SecondaryButtonCommandParameter();
    if (command)
        Guarded("command", [&] {
            if (command->CanExecute(parameter))
                command->Execute(parameter);
        });
    // The handler or the command may have closed the dialog already; the result of that close then
    // stands.
    if (_shown)
        CloseWith(primary ? ContentDialogResult::Primary : ContentDialogResult::Secondary);
}

void ContentDialog::Hide()
{
    CloseWith(ContentDialogResult::None);
}

void ContentDialog::CloseWith(ContentDialogResult result)
{
    if (!_shown)
        return;
    auto self = std::static_pointer_cast<ContentDialog>(SharedFromThis());
    ContentDialogClosingEventArgs closing(result);
    Guarded("Closing", [&] { Closing.Raise(InspectablePtr(self), closing); });
    // Cancel counts only for a button result. Escape, Hide and a window being destroyed pass None,
    // which closes regardless.
    if (closing.Cancel() && result != ContentDialogResult::None)
        return;
    // Both members are cleared before Closed is raised, so a handler may call ShowAsync on this
    // dialog again; that call queues, as the slot is still taken.
    _shown = false;
    auto pending = std::move(_pending);
    // The window the dialog is on (it may be going away: then the dialog closes with it).
    Window* window = pending && pending->window ? pending->window : Window::Current().get();
    if (_layer) {
        window->PopModalLayer(_layer);
        // Releases the dialog from its visual parent, so the next show can put it on a new layer.
        _layer->Children().Clear();
        window->PopupRoot()->Children().Remove(_layer);
        _layer.reset();
    }
    if (pending) {
        window->SizeChanged(pending->sizeToken);
        window->Destroying(pending->destroyingToken);
        if (auto previous = std::dynamic_pointer_cast<Control>(pending->previousFocus.lock()))
            previous->Focus(FocusState::Programmatic);
    }
    window->ScheduleLayout();
    ContentDialogClosedEventArgs closed(result);
    Guarded("Closed", [&] { Closed.Raise(InspectablePtr(self), closed); });
    if (g_current.lock() == self)
        g_current.reset();
    // Comes last: it lets ShowAsync go on and free the slot, and by then the layer is gone and
    // Closed has been raised.
    if (pending)
        pending->result.TrySetResult(result);
}

void ContentDialog::Open()
{
    auto window = Window::Current();
    // A dialog has to be seen to be answered: a window not shown yet is shown now.
    if (!window->Visible())
        window->Activate();
    auto self = std::static_pointer_cast<ContentDialog>(SharedFromThis());
    ApplyTemplate();
    // Has to be read before the focus moves into the dialog below.
    _pending->previousFocus = input::FocusManager::GetFocusedElement();
    _layer = std::make_shared<Layer>(this);
    _layer->Name(QStringLiteral("DialogLayer"));
    _layer->Children().Append(_layer->dim);
    _layer->Children().Append(self);
    const Rect bounds = window->Bounds();
    _layer->Width(bounds.Width);
    _layer->Height(bounds.Height);
    // The handlers given to the window hold weak pointers, so they do not keep a closed dialog or
    // its layer alive.
    std::weak_ptr<Layer> weakLayer = _layer;
    _pending->sizeToken = window->SizeChanged([weakLayer](const InspectablePtr&, const WindowSizeChangedEventArgs& e) {
        if (auto layer = weakLayer.lock()) {
            layer->Width(e.Size().Width);
            layer->Height(e.Size().Height);
        }
    });
    _pending->window = window.get();
    std::weak_ptr<ContentDialog> weakSelf = self;
    _pending->destroyingToken = window->Destroying([weakSelf](Window*) {
        if (auto dialog = weakSelf.lock())
            dialog->CloseWith(ContentDialogResult::None);
    });
    window->PopupRoot()->Children().Append(_layer);
    window->PushModalLayer(_layer);
    // Set only once the layer is in place; from here on buttons, Escape and Hide can close the
    // dialog.
    _shown = true;
    g_current = self;
    // CanExecute may answer differently than when the button properties were last set, and the new
    // layer's dimming has no colour yet.
    UpdateButtons();
    UpdateLook();
    window->RunLayoutNow();
    // The focus moves into the dialog: its primary or secondary button, else its first focusable control.
    bool focused = false;
    for (const auto& button : {_primary, _secondary})
        if (!focused && button->Visibility() == xaml::Visibility::Visible)
            focused = button->Focus(FocusState::Programmatic);
    if (!focused)
        for (const auto& candidate : input::FocusManager::TabOrder(self))
            if (auto control = std::dynamic_pointer_cast<Control>(candidate); control && control->Focus(FocusState::Programmatic))
                break;
    Guarded("Opened", [&] { Opened.Raise(InspectablePtr(self), InspectablePtr()); });
}

QCoro::Task<ContentDialogResult> ContentDialog::ShowAsync()
{
    // Held in the coroutine, this pointer keeps the dialog alive for as long as the answer is
    // awaited.
    auto self = std::static_pointer_cast<ContentDialog>(SharedFromThis());
    if (!self)
        throw PlatformError(hresult::E_Fail, QStringLiteral("A dialog must be held by a shared pointer to be shown."));
    if (_shown || _pending)
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("The dialog is already showing."));
    // Set before the first wait, so a second ShowAsync is refused also while this one stands in
    // the queue.
    _pending = std::make_shared<Pending>();
    // A separate copy, since an Opened handler may close the dialog inside Open and CloseWith
    // empties the member. The result is then already set and the wait for it has nothing left to
    // wait for.
    auto pending = _pending;
    // A loop, not a single test: between the wake-up and the resumption another call may have
    // taken the slot, and this one then queues again at the back. With A showing and B and C
    // waiting, the end of A wakes B alone, which takes the slot; C stays queued.
    while (g_dialogActive) {
        threading::TaskCompletionSource<void> turn;
        g_waiters.push_back(turn);
        auto wait = turn.Task();
        co_await std::move(wait);
    }
    g_dialogActive = true;
    try {
        Open();
    } catch (...) {
        // A dialog that fails to open gives the slot up, or the waiting ones would not get their
        // turn.
        _pending.reset();
        ReleaseDialogSlot();
        throw;
    }
    auto wait = pending->result.Task();
    const ContentDialogResult result = co_await std::move(wait);
    ReleaseDialogSlot();
    co_return result;
}

} // namespace platform::xaml::controls
