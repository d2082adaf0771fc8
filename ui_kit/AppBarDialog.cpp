/*
 * Builds a small command pop-up in code and turns each showing of it into an awaitable answer.
 * ShowForSelectionAsync subscribes to the keyboard pane, fills the command lists, opens the popup
 * and then waits. A button click or Enter stores the choice in _selectedCommand and closes the
 * popup, while a light dismiss closes it with no choice stored. Each of these ends in
 * Popup_Closed, which drops the subscriptions, runs the command's Invoked handler and completes
 * the task. Placement and focus wait for the Loaded event, because they need the laid-out size.
 */
#include "ui_kit/AppBarDialog.h"

#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/VisualStateManager.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "platform/xaml/media/VisualTreeHelper.h"


namespace ui_kit::controls {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::InspectablePtr;
using platform::ui::popups::IUICommand;
using platform::ui::viewmanagement::InputPane;
using platform::ui::viewmanagement::InputPaneVisibilityEventArgs;

// What one showing holds: the keyboard subscriptions, the popup's and the answer.
struct AppBarDialog::Showing {
    // Weak, so a showing does not keep the pane alive; Popup_Closed unsubscribes only if the pane
    // still exists.
    std::weak_ptr<InputPane> pane;
    platform::EventToken showingToken{};
    platform::EventToken hidingToken{};
    platform::EventToken closedToken{};
    platform::EventToken loadedToken{};
    // Completed in Popup_Closed, which resumes the coroutine waiting in ShowForSelectionAsync.
    platform::threading::TaskCompletionSource<IUICommandPtr> result;
};

AppBarDialog::AppBarDialog(const QString& text, bool showInput, const QString& inputText, const media::BrushPtr& defaultButtonBackground)
{
    // The brush must be stored before BuildMarkup runs, which reads both the resource and the
    // field while it makes the default button's style.
    if (defaultButtonBackground) {
        _defaultButtonBackground = defaultButtonBackground;
        Resources()->Insert(QStringLiteral("DefaultButtonBackgroundColor"), platform::Box(defaultButtonBackground));
    }
    // Must come before the setters below: Text and InputText write straight into the parts created
    // here.
    BuildMarkup();
    RightTapped([](const InspectablePtr&, input::RightTappedRoutedEventArgs& e) { e.Handled(true); });
    Text(text);
    InputText(inputText);
    IsInputVisible(showInput);
    DefaultCommandIndex(0);
}

AppBarDialog::~AppBarDialog() = default;

void AppBarDialog::BuildMarkup()
{
    _border = std::make_shared<Border>();
    _border->Name(QStringLiteral("border"));
    _border->SetValue(Border::BackgroundProperty(), TryFindResource(QStringLiteral("SystemControlBackgroundChromeMediumLowBrush")));
    _border->BorderBrush(platform::Unbox<media::Brush>(TryFindResource(QStringLiteral("SystemControlForegroundBaseLowBrush"))));
    _border->BorderThickness({1, 1, 1, 1});
    _border->Padding({12, 10, 12, 10});

    _content = std::make_shared<StackPanel>();
    _content->Name(QStringLiteral("content"));
    _text = std::make_shared<TextBlock>();
    _text->Name(QStringLiteral("text"));
    _text->TextWrapping(TextWrapping::Wrap);
    _text->MaxWidth(360);
    _text->Margin({0, 0, 0, 8});
    _input = std::make_shared<TextBox>();
    _input->Name(QStringLiteral("input"));
    _input->Margin({0, 0, 0, 8});
    // The handlers hold a plain `this`, since the dialog owns the box and a shared pointer here
    // would make the two keep each other alive.
    _input->KeyDown([this](const InspectablePtr&, input::KeyRoutedEventArgs& e) { Input_KeyDown(e); });
    // Copies typed text back into the field, so InputText() gives what the user entered and not
    // just what the caller set.
    _input->TextChanged([this](const InspectablePtr&, const RoutedEventArgs&) { _inputTextValue = _input->Text(); });

    // Both lists use this one template, so a command gets a button in the row and another in the
    // column, and both end in Button_Click.
    const auto commandTemplate = std::make_shared<DataTemplate>([this]() -> UIElementPtr {
        auto button = std::make_shared<Button>();
        button->Margin({0, 0, 6, 6});
        button->MinWidth(80);
        // The label is filled in when the item's command arrives as data context; a context that
        // is no command gives an empty label. The raw pointer keeps the button from owning itself
        // through its own handler.
        button->DataContextChanged([raw = button.get()](const InspectablePtr&, const DataContextChangedEventArgs& e) {
            auto command = platform::Unbox<IUICommand>(e.NewValue());
            raw->Content(command ? command->Label() : QString());
        });
        button->Click([this](const InspectablePtr& sender, const RoutedEventArgs&) { Button_Click(sender); });
        return button;
    });
    _horizontalCommands = std::make_shared<ItemsControl>();
    _horizontalCommands->Name(QStringLiteral("HorizontalCommands"));
    _horizontalCommands->ItemTemplate(commandTemplate);
    _horizontalCommands->ItemsPanel(std::make_shared<ItemsPanelTemplate>([] {
        auto row = std::make_shared<StackPanel>();
        row->Orientation(Orientation::Horizontal);
        return row;
    }));
    _verticalCommands = std::make_shared<ItemsControl>();
    _verticalCommands->Name(QStringLiteral("VerticalCommands"));
    _verticalCommands->ItemTemplate(commandTemplate);
    _verticalCommands->Visibility(Visibility::Collapsed);

    _content->Children().Append(_text);
    _content->Children().Append(_input);
    _content->Children().Append(_horizontalCommands);
    _content->Children().Append(_verticalCommands);
    _border->Child(_content);
    Content(_border);

    // The window's size states: a column of commands when narrow, a row otherwise.
    auto group = std::make_shared<VisualStateGroup>(QStringLiteral("ApplicationViewStates"));
    group->AddState(FullScreenLandscapeMode);
    group->AddState(FilledMode);
    group->AddState(FullScreenPortraitMode);
    auto snapped = group->AddState(SnappedMode);
    // Only this state has setters: it swaps which list is visible. The other three stand for the
    // layout as built, with the row shown and the column collapsed.
    snapped->AddSetter(_horizontalCommands, UIElement::VisibilityProperty(), QVariant::fromValue(Visibility::Collapsed));
    snapped->AddSetter(_verticalCommands, UIElement::VisibilityProperty(), QVariant::fromValue(Visibility::Visible));
    VisualStateManager::GetVisualStateGroups(_border).Append(group);

    // The default command's look, which may use the caller's background.
    auto style = std::make_shared<platform::xaml::Style>(QStringLiteral("Button"));
    const QVariant background = Resources()->TryLookup(QStringLiteral("DefaultButtonBackgroundColor"));
    if (background.isValid())
        style->Setters().emplace_back(Control::BackgroundProperty(), background);
    // Its text stays readable on the background: dark on a light colour, white on a dark one.
    if (auto solid = std::dynamic_pointer_cast<media::SolidColorBrush>(_defaultButtonBackground)) {
        const auto c = solid->Color();
        // Weighted brightness from 0 to 255. Yellow (255, 255, 0) gives about 226 and gets black
        // text; pure red gives about 76 and gets white. Pure green, at about 149.7, falls just
        // short of the limit and also gets white.
        const bool light = 0.299 * c.R + 0.587 * c.G + 0.114 * c.B > 150;
        const platform::ui::Color text = light ? platform::ui::Color{255, 0, 0, 0} : platform::ui::Color{255, 255, 255, 255};
        style->Setters().emplace_back(Control::ForegroundProperty(), platform::Box(std::make_shared<media::SolidColorBrush>(text)));
    }
    Resources()->Insert(QStringLiteral("DefaultButtonStyle"), platform::Box(style));
}

void AppBarDialog::Text(const QString& value)
{
    _textValue = value;
    _text->Text(value);
}

QString AppBarDialog::InputText() const { return _inputTextValue; }

void AppBarDialog::InputText(const QString& value)
{
    _inputTextValue = value;
    _input->Text(value);
}

bool AppBarDialog::IsSnapped() const
{
    // With no current state the dialog counts as not snapped, so the row of commands is used.
    const auto state = GetCurrentWindowState();
    return state && state->State == SnappedMode;
}

Rect AppBarDialog::WindowBounds() const
{
    return Window::Current()->Bounds();
}

std::shared_ptr<ItemsControl> AppBarDialog::CommandsInUse() const
{
    return IsSnapped() ? _verticalCommands : _horizontalCommands;
}

std::shared_ptr<Button> AppBarDialog::CommandButton(int index) const
{
    // The container may be the button itself or may hold it as its first visual child; both cases
    // are tried, and the result is null when neither fits.
    auto list = CommandsInUse();
    auto container = list ? list->ContainerFromIndex(index) : nullptr;
    if (!container)
        return nullptr;
    auto first = container->VisualChildrenCount() > 0 ? container->VisualChild(0) : nullptr;
    if (auto b = std::dynamic_pointer_cast<Button>(container))
        return b;
    return std::dynamic_pointer_cast<Button>(first);
}

QCoro::Task<AppBarDialog::IUICommandPtr> AppBarDialog::ShowForSelectionAsync(Rect selection)
{
    // The dialog must already be owned by a shared pointer. This local stays in the coroutine
    // until the answer comes, so the dialog outlives its showing even if the caller lets go of it.
    auto self = std::static_pointer_cast<AppBarDialog>(shared_from_this());
    auto showing = std::make_shared<Showing>();
    _showing = showing;
    // Cleared so that a dismissal answers null and not the command picked in an earlier showing.
    _selectedCommand.reset();

    auto pane = InputPane::GetForCurrentView();
    showing->pane = pane;
    std::weak_ptr<AppBarDialog> weak = self;
    showing->showingToken = pane->Showing([weak](InputPane*, InputPaneVisibilityEventArgs& e) {
        if (auto d = weak.lock())
            Guarded("InputPane Showing", [&] { d->InputPane_Showing(e); });
    });
    showing->hidingToken = pane->Hiding([weak](InputPane*, InputPaneVisibilityEventArgs& e) {
        if (auto d = weak.lock())
            Guarded("InputPane Hiding", [&] { d->InputPane_Hiding(e); });
    });
    _input->Visibility(_isInputVisible ? Visibility::Visible : Visibility::Collapsed);
    _selection = selection;
    // The window's state is chosen before the first layout, so the size the placement reads is
    // that of the layout in use (the switcher applies the same state again when loaded).
    if (auto helper = StateHelper()) {
        const Rect bounds = WindowBounds();
        helper->DetermineState(false, bounds.Width, bounds.Height);
    }

    // One source feeds both lists, so an index means the same command in either. It is filled once
    // here, so commands added to Commands() later get no button in this showing.
    auto items = std::make_shared<platform::xaml::interop::ObservableCollection>();
    for (const auto& c : _commands)
        items->Append(platform::Box(c));
    _horizontalCommands->ItemsSource(items);
    _verticalCommands->ItemsSource(items);

    // Subscribed before the popup opens, because opening it is what brings the dialog into the
    // tree and gets it placed.
    showing->loadedToken = Loaded([weak](const InspectablePtr&, const RoutedEventArgs&) {
        if (auto d = weak.lock())
            Guarded("Loaded", [&] { d->AppBarDialog_Loaded(); });
    });
    _popup = std::make_shared<primitives::Popup>();
    _popup->Child(self);
    _popup->IsLightDismissEnabled(true);
    showing->closedToken = _popup->Closed([weak](const InspectablePtr&, const InspectablePtr&) {
        if (auto d = weak.lock())
            d->Popup_Closed();
    });
    _popup->IsOpen(true);

    auto answer = showing->result.Task();
    co_return co_await std::move(answer);
}

void AppBarDialog::AppBarDialog_Loaded()
{
    if (!_popup)
        return;
    const double w = ActualWidth();
    const double h = ActualHeight();
    const Rect s = _selection;
    const Rect b = WindowBounds();
    const double extra = IsSnapped() ? 0 : _verticalCommands->ActualHeight();

    // Centred on the selection, then pushed inside the sides. With a width of 200 in an 800 wide
    // window, a selection at X 300 and 100 wide gives 250; one at X 750 and 50 wide gives 675,
    // which would overrun the edge and becomes 595.
    double x = s.X + (s.Width - w) * 0.5;
    double y = s.Y - h - Offset + extra;
    if (x < Offset)
        x = Offset;
    else if (x + w + Offset > b.Width)
        x = b.Width - w - Offset;
    // No room above. A dialog taller than the selection goes below it: with the selection at Y 50
    // and 40 high and a dialog 120 high, y is 95. Otherwise it lies over the selection, near its
    // middle.
    if (y < 0) {
        if (h > s.Height)
            y = s.Y + s.Height + Offset;
        else
            y = s.Y + (s.Height - h) * 0.5 + Offset;
    }
    _popup->HorizontalOffset(x);
    _popup->VerticalOffset(y);

    std::shared_ptr<Control> focusTarget;
    if (_defaultCommandIndex >= 0 && _defaultCommandIndex < int(_commands.size())) {
        // Null when the list has no button for this index; the focus then falls back to the list
        // itself.
        if (auto button = CommandButton(_defaultCommandIndex)) {
            focusTarget = button;
            if (_defaultButtonBackground)
                button->Style(platform::Unbox<platform::xaml::Style>(Resources()->TryLookup(QStringLiteral("DefaultButtonStyle"))));
        }
    }
    if (_isInputVisible) {
        // An empty selection at the end puts the caret after any preset text. The input box takes
        // the focus ahead of the default button, which is still styled above.
        _input->Select(int(_input->Text().size()), 0);
        _input->Focus(FocusState::Pointer);
    } else if (focusTarget) {
        focusTarget->Focus(FocusState::Pointer);
    } else {
        CommandsInUse()->Focus(FocusState::Pointer);
    }
}

void AppBarDialog::Button_Click(const InspectablePtr& sender)
{
    auto button = std::dynamic_pointer_cast<Button>(sender);
    // Stored before closing, because Popup_Closed reads _selectedCommand to form the answer.
    _selectedCommand = button ? platform::Unbox<IUICommand>(button->DataContext()) : nullptr;
    ClosePopup();
}

void AppBarDialog::Input_KeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() != platform::system::VirtualKey::Enter)
        return;
    // With a default index outside the list, Enter still closes the pop-up but answers null, just
    // as a dismissal does.
    _selectedCommand = _defaultCommandIndex >= 0 && _defaultCommandIndex < int(_commands.size()) ? _commands[size_t(_defaultCommandIndex)]
                                                                                                  : nullptr;
    ClosePopup();
    e.Handled(true);
}

void AppBarDialog::InputPane_Showing(InputPaneVisibilityEventArgs& e)
{
    e.EnsuredFocusedElementInView(true);
    if (!_popup)
        return;
    const double h = ActualHeight();
    const Rect b = WindowBounds();
    const double occluded = e.OccludedRect().Height;
    // Moves the dialog up only when its bottom edge would be covered. In a 600 high window with
    // 250 covered, a 120 high dialog at 300 reaches 425 with the gap, past 350, so it moves to
    // 225.
    if (_popup->VerticalOffset() + h + Offset > b.Height - occluded)
        _popup->VerticalOffset(b.Height - occluded - h - Offset);
}

void AppBarDialog::InputPane_Hiding(InputPaneVisibilityEventArgs& e)
{
    e.EnsuredFocusedElementInView(true);
    if (!_popup)
        return;
    const double h = ActualHeight();
    const Rect s = _selection;
    // The position before the keyboard came is not saved; it is worked out again from the
    // selection.
    double y = s.Y - h - Offset;
    if (y < 0)
        y = s.Y + s.Height + Offset;
    _popup->VerticalOffset(y);
}

void AppBarDialog::ClosePopup()
{
    if (_popup)
        _popup->IsOpen(false);
}

void AppBarDialog::Popup_Closed()
{
    // The local copy keeps the tokens and the result usable after the field is cleared. Clearing
    // it first makes a repeated call return early, so a showing is finished only once.
    auto showing = _showing;
    if (!showing)
        return;
    _showing.reset();
    if (_popup) {
        _popup->Closed(showing->closedToken);
        // The popup held the dialog as its child; letting go ends the cycle between them.
        _popup->Child(nullptr);
    }
    // Passing a token unsubscribes. Without this, a later showing of the same dialog would place
    // it through the old handler as well as the new one.
    Loaded(showing->loadedToken);
    if (auto pane = showing->pane.lock()) {
        pane->Showing(showing->showingToken);
        pane->Hiding(showing->hidingToken);
    }
    // The handler runs before the result is set, so the caller that awaits the answer finds the
    // handler's work already begun. A null command skips it.
    auto command = _selectedCommand;
    if (command && command->Invoked())
        Guarded("Invoked", [&] { command->Invoked()(command); });
    showing->result.TrySetResult(command);
}

} // namespace ui_kit::controls
