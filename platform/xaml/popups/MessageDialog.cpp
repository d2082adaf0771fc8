/*
 * Shows a message by building a content dialog with a text and a row of command buttons, then
 * waiting for it to close. A click or Escape stores the chosen command in a shared slot and hides
 * the dialog, which lets the waiting coroutine continue. It then settles the result, runs that
 * command's handler and returns the command.
 */
#include "platform/xaml/popups/MessageDialog.h"

#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QDebug>

namespace platform::ui::popups {

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// The dialog behind a message: its own row of command buttons, Escape mapped to the cancel command.
class MessageContentDialog : public ContentDialog {
public:
    std::function<void()> onEscape;

protected:
    void OnKeyDown(input::KeyRoutedEventArgs& e) override
    {
        if (e.Key() == system::VirtualKey::Escape) {
            // Escape is marked handled even when no cancel command exists, so the base class
            // doesn't get to act on it.
            e.Handled(true);
            if (onEscape)
                onEscape();
            return;
        }
        ContentDialog::OnKeyDown(e);
    }
};

} // namespace

QString MessageDialog::CloseLabel()
{
    static const auto loader =
        platform::resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Platform/Resources"));
    const QString label = loader->GetString(QStringLiteral("MessageDialogClose"));
    return label.isEmpty() ? QStringLiteral("Close") : label;
}

MessageDialog::MessageDialog(QString content, QString title) : _content(std::move(content)), _title(std::move(title)) {}

QCoro::Task<IUICommandPtr> MessageDialog::ShowAsync()
{
    // Three commands pass and four throw. As this is a coroutine, the exception reaches the caller
    // through the awaited task.
    if (_commands.size() > MaxCommands)
        throw ArgumentException(QStringLiteral("A message dialog shows at most three commands."));
    // Keeps the message alive across the wait, since the coroutine otherwise holds just a plain
    // this pointer.
    auto self = shared_from_this();
    // Works on a copy, so changes to Commands() while the dialog is open don't disturb the indexes
    // used below.
    std::vector<IUICommandPtr> commands = _commands;
    const bool closeOnly = commands.empty();
    if (closeOnly)
        commands.push_back(std::make_shared<UICommand>(CloseLabel()));

    auto dialog = std::make_shared<MessageContentDialog>();
    _dialog = dialog;
    if (!_title.isEmpty())
        dialog->Title(_title);
    auto panel = std::make_shared<StackPanel>();
    auto text = std::make_shared<TextBlock>(_content);
    text->TextWrapping(TextWrapping::Wrap);
    panel->Children().Append(text);

    auto row = std::make_shared<Grid>();
    row->Name(QStringLiteral("CommandSpace"));
    row->Margin(Thickness(0, 24, 0, 0));
    for (size_t i = 0; i < commands.size(); ++i)
        row->AddColumn(GridLength::Star());
    auto chosenSlot = std::make_shared<IUICommandPtr>();
    // The dialog owns the buttons and they own their click handlers, so a strong pointer here
    // would form a cycle.
    std::weak_ptr<ContentDialog> weakDialog = dialog;
    const auto choose = [chosenSlot, weakDialog](const IUICommandPtr& command) {
        *chosenSlot = command;
        if (auto d = weakDialog.lock())
            d->Hide();
    };
    std::vector<std::shared_ptr<Button>> buttons;
    for (size_t i = 0; i < commands.size(); ++i) {
        auto button = std::make_shared<Button>();
        button->Name(QStringLiteral("Command%1").arg(i));
        button->Content(commands[i]->Label());
        button->HorizontalAlignment(HorizontalAlignment::Stretch);
        // For three commands the left and right margins are 0 and 4, 4 and 4, 4 and 0: neighbours
        // stand 8 apart and the outer edges stay flush.
        button->Margin(Thickness(i == 0 ? 0 : 4, 0, i + 1 == commands.size() ? 0 : 4, 0));
        Grid::SetColumn(button, int(i));
        const IUICommandPtr command = commands[i];
        button->Click([choose, command](const InspectablePtr&, const RoutedEventArgs&) { choose(command); });
        row->Children().Append(button);
        buttons.push_back(button);
    }
    // An index past the end falls back to the first button, for example 2 with two commands. There
    // is at least one button, as an empty list got the Close command.
    const size_t defaultIndex = _defaultIndex < commands.size() ? _defaultIndex : 0;
    buttons[defaultIndex]->IsAccent(true);
    panel->Children().Append(row);
    dialog->Content(Box(std::static_pointer_cast<UIElement>(panel)));

    // The initial cancel index lies beyond any allowed list, so unless it is set there is no
    // cancel command.
    const IUICommandPtr cancel = closeOnly ? commands.front()
                                           : (_cancelIndex < commands.size() ? commands[_cancelIndex] : nullptr);
    dialog->onEscape = [choose, cancel] {
        if (cancel)
            choose(cancel);
    };
    dialog->Opened([buttons, defaultIndex](const InspectablePtr&, const InspectablePtr&) {
        buttons[defaultIndex]->Focus(FocusState::Programmatic);
    });

    auto show = dialog->ShowAsync();
    co_await std::move(show);
    _dialog.reset();
    IUICommandPtr chosen = *chosenSlot;
    // A dialog hidden without a choice, for instance through Dialog(), counts as cancelled;
    // without a cancel command the result is null and no handler runs.
    if (!chosen)
        chosen = cancel;
    if (chosen) {
        if (auto invoked = chosen->Invoked()) {
            try {
                invoked(chosen);
            } catch (const std::exception& e) {
                // A failing handler is logged and the caller still gets the command.
                qWarning("message dialog: a command handler failed: %s", e.what());
            }
        }
    }
    co_return chosen;
}

} // namespace platform::ui::popups
