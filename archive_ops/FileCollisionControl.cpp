/*
 * Builds a question with four answer buttons and turns whatever ends it into one awaited answer.
 * ShowAsync stores the data of the question, puts the control into a dialog and suspends, while
 * OnLoaded fills in the texts and hides what does not apply. Buttons, Escape, unloading and the
 * closed dialog lead to SetResult, where the first answer wins and completes the source that
 * ShowAsync awaits. File name, dialog, result and source are members, so one control can hold only
 * one question at a time.
 */
#include "archive_ops/FileCollisionControl.h"

#include "archive_ops/ArchiveUtils.h"

#include "platform/foundation/Format.h"
#include "platform/xaml/controls/Panel.h"
#include "ui_kit/CustomContentDialog.h"

#include <QDebug>

namespace archive_ops {

using namespace platform::xaml;
using platform::InspectablePtr;
using namespace platform::xaml::controls;

FileCollisionControl::FileCollisionControl()
{
    auto root = std::make_shared<StackPanel>();
    root->Name(QStringLiteral("LayoutRoot"));
    root->Spacing(12);

    _description = std::make_shared<TextBlock>();
    _description->Name(QStringLiteral("Description"));
    _description->TextWrapping(TextWrapping::Wrap);
    root->Children().Append(_description);

    _applyToAll = std::make_shared<CheckBox>();
    _applyToAll->Name(QStringLiteral("ApplyToAllFilesCheckBox"));
    _applyToAll->Content(ArchiveUtils::Loader()->GetString(QStringLiteral("ApplyToAllFilesText")));
    _applyToAll->IsChecked(false);

    auto buttons = std::make_shared<StackPanel>();
    buttons->Name(QStringLiteral("Buttons"));
    buttons->Orientation(Orientation::Horizontal);
    buttons->Spacing(8);
    buttons->HorizontalAlignment(HorizontalAlignment::Right);
    buttons->Margin(Thickness(0, 8, 0, 0));
    // The click handler copies `answer` because that parameter is gone once `make` returns, long
    // before a click. The reference capture of `make` itself is used only while the constructor
    // runs. The order of the calls below is the order of the buttons in the row.
    const auto make = [&](const char* name, ProblemSolution answer) {
        auto button = std::make_shared<Button>();
        button->Name(QString::fromLatin1(name));
        button->MinWidth(96);
        button->Click([this, answer](const InspectablePtr&, const RoutedEventArgs&) { DecisionButtonClick(answer); });
        buttons->Children().Append(button);
        return button;
    };
    _autoRename = make("AutoRenameButton", ProblemSolution::AutoRename);
    _autoRename->IsAccent(true);
    _overwrite = make("OverwriteButton", ProblemSolution::Overwrite);
    _skip = make("SkipButton", ProblemSolution::Skip);
    _cancel = make("CancelButton", ProblemSolution::Cancel);
    root->Children().Append(buttons);
    // Below the answers, so the keyboard meets the answers first.
    root->Children().Append(_applyToAll);
    Content(root);

    Loaded([this](const InspectablePtr&, const RoutedEventArgs&) { OnLoaded(); });
    Unloaded([this](const InspectablePtr&, const RoutedEventArgs&) { OnUnloaded(); });
}

FileCollisionControl::~FileCollisionControl()
{
    // Completes a source that is still pending with Cancel, so a task awaiting it is not left
    // suspended; an answer given earlier stays.
    if (_completionSource)
        _completionSource->TrySetResult(FileCollisionSolution{ProblemSolution::Cancel, false});
}

UIElementPtr FileCollisionControl::DialogTitleTemplate(const QVariant&)
{
    auto title = std::make_shared<TextBlock>(ArchiveUtils::Loader()->GetString(QStringLiteral("FileCollisionTitle")));
    title->FontSize(20);
    title->FontWeight(FontWeight::SemiBold);
    title->TextWrapping(TextWrapping::Wrap);
    return title;
}

QCoro::Task<FileCollisionControl::FileCollisionSolution> FileCollisionControl::ShowAsync(QString fileName, bool multipleFiles,
                                                                                      bool canOverwrite)
{
    _fileName = std::move(fileName);
    _multipleFiles = multipleFiles;
    _canOverwrite = canOverwrite;
    // Keeps the control alive until the coroutine ends, because members are still used after the
    // dialog has closed. The control must therefore be owned by a shared_ptr.
    auto self = std::static_pointer_cast<FileCollisionControl>(SharedFromThis());

    auto dialog = std::make_shared<ui_kit::CustomContentDialog>();
    dialog->Content(Box(self));
    dialog->FullSizeDesired(false);
    dialog->TitleTemplate(&FileCollisionControl::DialogTitleTemplate);
    _dialog = dialog;

    // SetResult ignores calls once a result exists, so a control that is shown again needs both a
    // cleared result and a fresh source before its dialog appears.
    _result.reset();
    _completionSource.emplace();
    // SetResult completes the member while this copy is awaited at the end, which relies on copies
    // of a source sharing one state.
    const auto answer = *_completionSource;
    try {
        auto shown = dialog->ShowAsync();
        co_await std::move(shown);
    } catch (...) {
        // Control and dialog hold each other through _dialog and Content, so both links are cut on
        // failure too. The caller then gets the exception instead of an answer.
        _dialog.reset();
        dialog->Content(QVariant());
        throw;
    }
    // However the dialog closed, there is an answer now (Cancel unless a choice was made).
    SetResult(ProblemSolution::Cancel);
    // The dialog holds this control as its content; let both go.
    _dialog.reset();
    dialog->Content(QVariant());
    // SetResult has run by now, so this only fetches the stored answer and does not wait for the
    // user again.
    auto result = answer.Task();
    co_return co_await std::move(result);
}

void FileCollisionControl::OnLoaded()
{
    // An exception is logged and goes no further than this event handler. The dialog stays open
    // with the parts prepared so far, and dismissing it still answers Cancel.
    try {
        _skip->Content(ArchiveUtils::ProblemSolutionText(ProblemSolution::Skip));
        _cancel->Content(ArchiveUtils::ProblemSolutionText(ProblemSolution::Cancel));
        _overwrite->Content(ArchiveUtils::ProblemSolutionText(ProblemSolution::Overwrite));
        _autoRename->Content(ArchiveUtils::ProblemSolutionText(ProblemSolution::AutoRename));
        const platform::xaml::Visibility several = _multipleFiles ? Visibility::Visible : Visibility::Collapsed;
        _applyToAll->Visibility(several);
        _skip->Visibility(several);
        _overwrite->Visibility(_canOverwrite ? Visibility::Visible : Visibility::Collapsed);
        const QString format = ArchiveUtils::Loader()->GetString(QStringLiteral("FileAlreadyExistsText"));
        QString text;
        try {
            text = platform::Format(format, _fileName);
        } catch (const std::exception& e) {
            // The unformatted text followed by the name still tells the user which file is meant.
            qWarning("file collision dialog: the question text cannot be formatted: %s", e.what());
            text = format + QLatin1Char(' ') + _fileName;
        }
        _description->Text(text);
        _autoRename->Focus(FocusState::Programmatic);
    } catch (const std::exception& e) {
        qWarning("file collision dialog: preparing the question failed: %s", e.what());
    } catch (...) {
        qWarning("file collision dialog: preparing the question failed");
    }
}

void FileCollisionControl::OnUnloaded()
{
    // Dismissed without a choice.
    SetResult(ProblemSolution::Cancel);
}

void FileCollisionControl::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    UserControl::OnKeyDown(e);
    if (e.Handled() || e.Key() != platform::system::VirtualKey::Escape)
        return;
    DecisionButtonClick(ProblemSolution::Cancel);
    e.Handled(true);
}

void FileCollisionControl::DecisionButtonClick(ProblemSolution solution)
{
    // The answer must be stored before the dialog is hidden, since hiding can unload the control
    // and OnUnloaded would then record Cancel. With Overwrite clicked, Overwrite is stored first
    // and the later Cancel calls find _result set and change nothing.
    SetResult(solution);
    if (_dialog)
        _dialog->Hide();
}

void FileCollisionControl::SetResult(ProblemSolution solution)
{
    // Only the first answer after ShowAsync has reset the state counts. Before any question there
    // is no source, and the call does nothing.
    if (_result || !_completionSource)
        return;
    const QVariant checked = _applyToAll->IsChecked();
    // A tick counts only while the box is visible. If it was ticked for several files and the
    // control is then shown for a single one, the box is collapsed and this gives false despite
    // the tick. An invalid variant also counts as not ticked.
    const bool applyToAll = _applyToAll->Visibility() == Visibility::Visible && checked.isValid() && checked.toBool();
    _result = FileCollisionSolution{solution, applyToAll};
    _completionSource->TrySetResult(*_result);
}

} // namespace archive_ops
