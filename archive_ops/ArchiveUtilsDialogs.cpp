// UI-thread marshalling and the error dialog of the operations layer.
#include "archive_ops/ArchiveUtils.h"

#include "archive_ops/ResourcesLoaderHelper.h"

#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "ui_kit/CustomContentDialog.h"
#include "ui_kit/RelayCommand.h"

#include <mutex>

namespace archive_ops {

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

// Shows the layer's messages and hands back the user's choice as a ProblemSolution.
// ShowErrorMessage takes the request on any thread and moves it to the UI thread, where
// DoShowErrorMessage builds the dialog and waits for it to close. That move needs the dispatcher
// stored by Init, which is shared between threads and so is read and written only under this
// mutex. Button texts come from a table filled once through Loader.
std::mutex g_dispatcherMutex;
std::shared_ptr<platform::threading::CoreDispatcher> g_mainThreadDispatcher;

// The layer's dialog class.
using ErrorDialog = ui_kit::CustomContentDialog;

} // namespace

// A function-local static makes the first call thread-safe. If creating the loader throws, nothing
// is stored and the next call tries again.
std::shared_ptr<platform::resources::ResourceLoader> ArchiveUtils::Loader()
{
    static const auto loader = ResourcesLoaderHelper::GetResourcesLoader();
    return loader;
}

// The returned reference stays valid because the map is a static that is never changed after it
// has been filled.
const std::map<ProblemSolution, QString>& ArchiveUtils::ProblemSolutionInfoDict()
{
    static const std::map<ProblemSolution, QString> texts = [] {
        const auto loader = Loader();
        std::map<ProblemSolution, QString> m;
        // The second member is a key of the string map and must match it exactly: AutoRename is
        // stored under "Autorename". An answer added to the enum needs an entry here, or its
        // button has no text.
        const std::pair<ProblemSolution, const char*> keys[] = {
            {ProblemSolution::Ok, "Ok"},       {ProblemSolution::Cancel, "Cancel"},
            {ProblemSolution::Retry, "Retry"}, {ProblemSolution::Skip, "Skip"},
            {ProblemSolution::AutoRename, "Autorename"}, {ProblemSolution::Overwrite, "Overwrite"},
        };
        for (const auto& [solution, key] : keys)
            m.emplace(solution, loader->GetString(QString::fromLatin1(key)));
        return m;
    }();
    return texts;
}

QString ArchiveUtils::ProblemSolutionText(ProblemSolution solution)
{
    const auto& texts = ProblemSolutionInfoDict();
    const auto it = texts.find(solution);
    // An answer without an entry gives an empty text instead of an exception.
    return it == texts.end() ? QString() : it->second;
}

void ArchiveUtils::Init(std::shared_ptr<platform::threading::CoreDispatcher> mainThreadDispatcher)
{
    std::lock_guard lock(g_dispatcherMutex);
    g_mainThreadDispatcher = std::move(mainThreadDispatcher);
}

std::shared_ptr<platform::threading::CoreDispatcher> ArchiveUtils::MainThreadDispatcher()
{
    // The lock covers only the copying of the pointer. The caller's copy keeps the dispatcher
    // alive even if Init replaces it meanwhile.
    std::lock_guard lock(g_dispatcherMutex);
    return g_mainThreadDispatcher;
}

QCoro::Task<ProblemSolution> ArchiveUtils::ShowErrorMessage(QString title, QString text,
                                                           std::optional<std::vector<ProblemSolution>> buttons)
{
    // Captures copies, because the function may run later on the UI thread.
    std::function<QCoro::Task<ProblemSolution>()> show = [title, text, buttons]() {
        return DoShowErrorMessage(title, text, buttons);
    };
    auto shown = RunOnMainThreadAsync<ProblemSolution>(std::move(show));
    co_return co_await std::move(shown);
}

// One or two answers use the dialog's own buttons; any other number becomes a column of buttons
// under the message. The choice travels through a shared variable that the button command sets and
// the end of the method reads.
QCoro::Task<ProblemSolution> ArchiveUtils::DoShowErrorMessage(QString title, QString text,
                                                             std::optional<std::vector<ProblemSolution>> buttons)
{
    // A missing list means Ok alone, while an empty list stays empty and reaches the last branch
    // below, which then adds no button.
    const std::vector<ProblemSolution> choices = buttons ? *buttons : std::vector<ProblemSolution>{ProblemSolution::Ok};

    auto panel = std::make_shared<StackPanel>();
    auto dialog = std::make_shared<ErrorDialog>();
    dialog->Title(title);
    dialog->Content(Box(panel));

    // Closing the dialog any other way than by a choice answers Cancel.
    auto answer = std::make_shared<ProblemSolution>(ProblemSolution::Cancel);
    // The dialog holds the command through its buttons, so a strong pointer in the command would
    // form a cycle and the dialog would never be freed.
    std::weak_ptr<ErrorDialog> weakDialog = dialog;
    auto command = std::make_shared<ui_kit::RelayCommand>(std::function<void(const QVariant&)>([answer, weakDialog](const QVariant& p) {
        bool ok = false;
        const int value = p.toInt(&ok);
        // A parameter that is not a number leaves the answer at Cancel.
        if (ok)
            *answer = static_cast<ProblemSolution>(value);
        // Buttons placed in the content do not close a dialog by themselves; hiding it is what
        // lets the await on ShowAsync finish.
        if (auto d = weakDialog.lock())
            d->Hide();
    }));
    // Sends the answer as an int, the form the command above converts back; the two must stay in
    // step.
    const auto parameter = [](ProblemSolution s) { return QVariant(static_cast<int>(s)); };

    auto message = std::make_shared<TextBlock>(text);
    message->TextWrapping(TextWrapping::Wrap);
    message->Margin(Thickness(0, 5, 0, 20));
    panel->Children().Append(message);

    if (choices.size() == 1) {
        dialog->SecondaryButtonText(ProblemSolutionText(choices[0]));
        dialog->SecondaryButtonCommand(command);
        dialog->SecondaryButtonCommandParameter(parameter(choices[0]));
    } else if (choices.size() == 2) {
        // The order of the list decides the places: for Retry and Cancel, Retry is the primary
        // button and Cancel the secondary one.
        dialog->PrimaryButtonText(ProblemSolutionText(choices[0]));
        dialog->PrimaryButtonCommand(command);
        dialog->PrimaryButtonCommandParameter(parameter(choices[0]));
        dialog->SecondaryButtonText(ProblemSolutionText(choices[1]));
        dialog->SecondaryButtonCommand(command);
        dialog->SecondaryButtonCommandParameter(parameter(choices[1]));
    } else {
        for (const ProblemSolution choice : choices) {
            auto button = std::make_shared<Button>();
            button->Content(ProblemSolutionText(choice));
            button->Command(command);
            button->CommandParameter(parameter(choice));
            button->HorizontalAlignment(HorizontalAlignment::Stretch);
            button->Margin(Thickness(0, 5, 0, 5));
            panel->Children().Append(button);
        }
    }

    auto shown = dialog->ShowAsync();
    // The answer may be read only after this await, when the dialog has closed and the command can
    // no longer change it.
    co_await std::move(shown);
    co_return *answer;
}

QString ArchiveUtils::DisplayPath(QString archivePath)
{
    // Works on the by-value parameter, so the caller's string keeps its separators.
    archivePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return archivePath;
}

} // namespace archive_ops
