/*
 * Builds the password prompt's elements in code, hosts them in a content dialog and turns clicks,
 * keys and dismissal into one answer. The constructor creates the parts of both modes and wires
 * their handlers; ShowAsync stores the request, lets ApplyMode hide what the mode does not need,
 * and waits for the dialog to close. User actions end in SetResult, which keeps the first answer
 * and completes _completionSource, followed by Close, which hides the dialog so that ShowAsync can
 * go on. Because _result and _prepared are not reset, a control object serves a single question.
 */
#include "archive_ops/PasswordControl.h"

#include "archive_ops/ResourceTexts.h"

#include "platform/foundation/Format.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/media/Brush.h"
#include "ui_kit/CustomContentDialog.h"

#include <QLoggingCategory>

namespace archive_ops {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using vestrel::DelegateResult;
using platform::EventToken;
using platform::IInspectable;
using platform::InspectablePtr;

namespace {
Q_LOGGING_CATEGORY(lcPrompt, "calvane.archive_ops.password")

template <typename T, typename... A>
std::shared_ptr<T> Named(const QString& name, A&&... args)
{
    auto element = std::make_shared<T>(std::forward<A>(args)...);
    element->Name(name);
    return element;
}

// The label starts collapsed: HandlerOk reveals it when its check fails, and both OnDialogKeyDown
// and the next HandlerOk hide it again.
std::shared_ptr<TextBlock> ErrorLabel(const QString& name, const QString& text)
{
    auto label = Named<TextBlock>(name);
    label->Text(text);
    label->TextWrapping(TextWrapping::Wrap);
    label->Foreground(std::make_shared<media::SolidColorBrush>(platform::ui::ColorHelper::FromArgb(0xFF, 0xD1, 0x34, 0x38)));
    label->Visibility(Visibility::Collapsed);
    return label;
}
} // namespace

// Works on UTF-16 units, so a character outside the basic plane fails on its first surrogate. For
// example "pass word" passes, while "pässword" fails at 0xE4 and a tab fails at 0x09.
bool IsAsciiText(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7F)
            return false;
    }
    return true;
}

PasswordControl::PasswordControl()
{
    BuildLayout();
}

// Children are appended in their order on screen, from top to bottom. The parts of both modes are
// created here and the texts that differ by mode are left unset; ApplyMode fills those in and
// collapses the rest.
void PasswordControl::BuildLayout()
{
    const ResourceTexts texts;
    auto root = Named<StackPanel>(QStringLiteral("LayoutRoot"));
    root->Spacing(6);
    root->MinWidth(320);

    DescriptionPanel = Named<StackPanel>(QStringLiteral("DescriptionPanel"));
    Description = Named<TextBlock>(QStringLiteral("Description"));
    Description->TextWrapping(TextWrapping::Wrap);
    Description->Margin(Thickness(0, 0, 0, 8));
    DescriptionPanel->Children().Append(Description);
    root->Children().Append(DescriptionPanel);

    EnterPasswordTitle = Named<TextBlock>(QStringLiteral("EnterPasswordTitle"));
    EnterPasswordTitle->TextWrapping(TextWrapping::Wrap);
    root->Children().Append(EnterPasswordTitle);
    PasswordBox = Named<controls::PasswordBox>(QStringLiteral("PasswordBox"));
    root->Children().Append(PasswordBox);

    ConfirmGrid = Named<StackPanel>(QStringLiteral("ConfirmGrid"));
    ConfirmGrid->Spacing(6);
    ConfirmPasswordTitle = Named<TextBlock>(QStringLiteral("ConfirmPasswordTitle"));
    ConfirmPasswordTitle->Text(texts.GetString(QStringLiteral("ConfirmPasswordTitle/Text")));
    ConfirmBox = Named<controls::PasswordBox>(QStringLiteral("ConfirmBox"));
    ConfirmGrid->Children().Append(ConfirmPasswordTitle);
    ConfirmGrid->Children().Append(ConfirmBox);
    root->Children().Append(ConfirmGrid);

    PasswordsDoNotMatchLabel = ErrorLabel(QStringLiteral("PasswordsDoNotMatchLabel"),
                                          texts.GetString(QStringLiteral("PasswordsDoNotMatchLabel/Text")));
    UnicodeSymbolsAreNotAllowedLabel = ErrorLabel(QStringLiteral("UnicodeSymbolsAreNotAllowedLabel"),
                                                  texts.GetString(QStringLiteral("UnicodeSymbolsAreNotAllowedLabel/Text")));
    root->Children().Append(PasswordsDoNotMatchLabel);
    root->Children().Append(UnicodeSymbolsAreNotAllowedLabel);

    EnableWindowsHello = Named<CheckBox>(QStringLiteral("EnableWindowsHello"));
    EnableWindowsHello->Content(texts.GetString(QStringLiteral("EnableWindowsHello/Content")));
    EnableWindowsHello->Margin(Thickness(0, 8, 0, 0));
    WindowsHelloDescription = Named<TextBlock>(QStringLiteral("WindowsHelloDescription"));
    WindowsHelloDescription->Text(texts.GetString(QStringLiteral("WindowsHelloDescription/Text")));
    WindowsHelloDescription->TextWrapping(TextWrapping::Wrap);
    WindowsHelloDescription->FontSize(12);
    root->Children().Append(EnableWindowsHello);
    root->Children().Append(WindowsHelloDescription);

    buttonPanel = Named<StackPanel>(QStringLiteral("buttonPanel"));
    buttonPanel->Orientation(Orientation::Horizontal);
    buttonPanel->Spacing(8);
    buttonPanel->HorizontalAlignment(HorizontalAlignment::Right);
    buttonPanel->Margin(Thickness(0, 12, 0, 0));
    OkButton = Named<Button>(QStringLiteral("OkButton"));
    OkButton->Content(texts.GetString(QStringLiteral("OkButton/Content")));
    OkButton->IsAccent(true);
    SkipButton = Named<Button>(QStringLiteral("SkipButton"));
    SkipButton->Content(texts.GetString(QStringLiteral("SkipButton/Content")));
    CancelButton = Named<Button>(QStringLiteral("CancelButton"));
    CancelButton->Content(texts.GetString(QStringLiteral("CancelButton/Content")));
    for (const auto& b : {OkButton, SkipButton, CancelButton}) {
        b->MinWidth(96);
        buttonPanel->Children().Append(b);
    }
    root->Children().Append(buttonPanel);
    Content(root);

    // The handlers capture a bare this because the control itself owns these elements. A shared
    // pointer in the lambdas would form a cycle and keep the control alive for good.
    PasswordBox->PasswordChanged([this](const InspectablePtr&, const RoutedEventArgs&) { OnPasswordChanged(); });
    OkButton->Click([this](const InspectablePtr&, const RoutedEventArgs&) { HandlerOk(); });
    // The result goes in before Close, as in the other handlers: once the dialog goes away,
    // OnUnloaded and ShowAsync both record Cancel if no answer is there yet.
    SkipButton->Click([this](const InspectablePtr&, const RoutedEventArgs&) {
        SetResult(DelegateResult::DelegateResultSkip);
        Close();
    });
    CancelButton->Click([this](const InspectablePtr&, const RoutedEventArgs&) {
        SetResult(DelegateResult::DelegateResultCancel);
        Close();
    });
    Loaded([this](const InspectablePtr&, const RoutedEventArgs&) { PasswordBox->Focus(FocusState::Keyboard); });
    Unloaded([this](const InspectablePtr&, const RoutedEventArgs&) { OnUnloaded(); });
}

// The control must already be owned by a shared pointer, since SharedFromThis is called first. The
// parameters are taken by value because the coroutine lives on after its caller's arguments are
// gone. It sets up the state, the dialog and the mode, in that order, then suspends until the
// dialog closes and returns what SetResult stored.
QCoro::Task<PasswordDelegateResult> PasswordControl::ShowAsync(QString fileName, bool confirm, QString currentPassword,
                                                               bool showWrongPasswordTitle, bool showSkip,
                                                               bool allowUnicode, bool isPasswordExists)
{
    // The control stays alive until the answer is given, whoever else holds it.
    auto self = std::static_pointer_cast<PasswordControl>(SharedFromThis());
    _fileName = std::move(fileName);
    _confirmPassword = confirm;
    _curPassword = std::move(currentPassword);
    _showWrongPasswordTitle = showWrongPasswordTitle;
    _showSkip = showSkip;
    _allowUnicode = allowUnicode;
    _isPasswordExists = isPasswordExists;
    // Same rule as OnPasswordChanged, applied to the pre-filled text: encrypt mode with an empty
    // current password starts disabled, encrypt mode with "abc" starts enabled, and decrypt mode
    // starts enabled in either case.
    _okButtonEnabled = !_confirmPassword || !_curPassword.isEmpty();

    auto dialog = std::make_shared<ui_kit::CustomContentDialog>();
    // Held weakly: the dialog owns the control as its content, so a strong pointer back would make
    // the two keep each other alive.
    _dialog = dialog;
    dialog->Content(platform::Box(std::static_pointer_cast<UIElement>(self)));
    dialog->FullSizeDesired(false);
    // The last argument asks for events that were already handled too. OnDialogKeyDown needs them
    // to clear the error labels on keys that a text box has consumed.
    const EventToken keyToken = dialog->AddHandler(
        UIElement::KeyDownEvent(), [this](const InspectablePtr&, input::KeyRoutedEventArgs& e) { OnDialogKeyDown(e); }, true);
    dialog->PrimaryButtonClick([this](const InspectablePtr&, ContentDialogButtonClickEventArgs& e) {
        // The control closes the dialog itself once it has its answer.
        e.Cancel(true);
        HandlerOk();
    });
    // As with the primary button, the dialog's own closing is cancelled, so that the answer is
    // recorded first and Close does the hiding.
    dialog->SecondaryButtonClick([this](const InspectablePtr&, ContentDialogButtonClickEventArgs& e) {
        e.Cancel(true);
        SetResult(DelegateResult::DelegateResultCancel);
        Close();
    });
    dialog->Opened([this](const InspectablePtr&, const InspectablePtr&) { PasswordBox->Focus(FocusState::Keyboard); });
    // The parts that depend on the mode are set before the dialog first lays out.
    ApplyMode();

    // The source must be in place before the dialog shows, because any handler may complete it
    // from then on.
    _completionSource = platform::threading::TaskCompletionSource<PasswordDelegateResult>();
    auto shown = dialog->ShowAsync();
    co_await std::move(shown);
    // The handler holds a bare this, so it is detached before self is released.
    dialog->RemoveHandler(UIElement::KeyDownEvent(), keyToken);
    // Closed without an answer (Escape, Hide from elsewhere): Cancel.
    SetResult(DelegateResult::DelegateResultCancel);
    // Takes the control out of the dialog. If that raises Unloaded, the Cancel from OnUnloaded has
    // no effect, as an answer is already recorded by now.
    dialog->Content(QVariant());
    auto answer = _completionSource.Task();
    // The SetResult above guarantees that the source is complete, so this wait ends without
    // further input.
    co_return co_await std::move(answer);
}

// Needs _dialog and the request fields, so ShowAsync calls it after setting them. It does nothing
// without a live dialog or on a second call.
void PasswordControl::ApplyMode()
{
    auto dialog = _dialog.lock();
    if (!dialog || _prepared)
        return;
    _prepared = true;
    const ResourceTexts texts;
    QString title;
    // Moves OK and Cancel to the dialog's own buttons, taking their texts from the control's
    // buttons, and collapses the control's row. That collapsed row is also what tells
    // UpdateOkButton which OK button is in use.
    const auto useDialogButtons = [&](bool primaryEnabled) {
        dialog->PrimaryButtonText(OkButton->Content().toString());
        dialog->SecondaryButtonText(CancelButton->Content().toString());
        dialog->IsPrimaryButtonEnabled(primaryEnabled);
        buttonPanel->Visibility(Visibility::Collapsed);
    };
    if (_confirmPassword) {
        useDialogButtons(false);
        EnableWindowsHello->Visibility(Visibility::Collapsed);
        WindowsHelloDescription->Visibility(Visibility::Collapsed);
        title = texts.GetString(QStringLiteral("EncryptTitle"));
        Description->Text(texts.GetString(QStringLiteral("EncryptDescription")));
        EnterPasswordTitle->Text(texts.GetString(QStringLiteral("EnterPassword")));
        // Both boxes get the current password, so confirming it unchanged passes the match check
        // in HandlerOk.
        PasswordBox->Password(_curPassword);
        ConfirmBox->Password(_curPassword);
    } else {
        EnableWindowsHello->IsChecked(_isPasswordExists);
        DescriptionPanel->Visibility(Visibility::Collapsed);
        ConfirmGrid->Visibility(Visibility::Collapsed);
        title = texts.GetString(_showWrongPasswordTitle ? QStringLiteral("WrongPassword") : QStringLiteral("DecryptTitle"));
        QString prompt = texts.GetString(QStringLiteral("DecryptEnterPassword"));
        // The text comes from resources, so a bad placeholder in a translation could make Format
        // throw. The unformatted text is shown then, and the prompt still works without the file
        // name filled in.
        try {
            prompt = platform::Format(prompt, _fileName);
        } catch (...) {
            qCWarning(lcPrompt) << "The password prompt's text is not a valid format:" << prompt;
        }
        EnterPasswordTitle->Text(prompt);
        // The dialog's buttons are wired for OK and Cancel alone, so a prompt with Skip drops
        // their texts and shows the control's own row of three. Encrypt mode does not look at
        // _showSkip.
        if (_showSkip) {
            dialog->PrimaryButtonText(QString());
            dialog->SecondaryButtonText(QString());
            buttonPanel->Visibility(Visibility::Visible);
        } else {
            useDialogButtons(true);
        }
    }
    // Runs after the button row is chosen and replaces the starting value given to
    // useDialogButtons. In encrypt mode with "abc" pre-filled, the button goes from disabled to
    // enabled here.
    UpdateOkButton();
    dialog->Title(title);
}

void PasswordControl::OnUnloaded()
{
    // Dismissed without an answer.
    SetResult(DelegateResult::DelegateResultCancel);
}

// Watches the first box alone. A differing confirmation does not disable OK; HandlerOk reports it
// instead. In decrypt mode the flag stays true, so an empty password can be submitted.
void PasswordControl::OnPasswordChanged()
{
    _okButtonEnabled = !_confirmPassword || !PasswordBox->Password().isEmpty();
    UpdateOkButton();
}

// The visibility of the control's own row decides which OK button gets the state, so ApplyMode
// must have settled the row first.
void PasswordControl::UpdateOkButton()
{
    if (buttonPanel->Visibility() == Visibility::Visible) {
        OkButton->IsEnabled(_okButtonEnabled);
    } else if (auto dialog = _dialog.lock()) {
        dialog->IsPrimaryButtonEnabled(_okButtonEnabled);
    }
}

// The labels are cleared before the Handled test, so any key removes an old error message,
// including keys typed into a password box.
void PasswordControl::OnDialogKeyDown(input::KeyRoutedEventArgs& e)
{
    PasswordsDoNotMatchLabel->Visibility(Visibility::Collapsed);
    UnicodeSymbolsAreNotAllowedLabel->Visibility(Visibility::Collapsed);
    if (e.Handled())
        return;
    const auto source = e.OriginalSource();
    // Both sides are compared as IInspectable pointers, the type the event reports its source in,
    // so that the addresses refer to the same base object.
    const bool fromPasswordBox = source && (source.get() == static_cast<IInspectable*>(PasswordBox.get())
                                            || source.get() == static_cast<IInspectable*>(ConfirmBox.get()));
    // Enter confirms from the password boxes as well. With OK disabled it does nothing and stays
    // unhandled.
    if (e.Key() == VirtualKey::Enter) {
        if (_okButtonEnabled) {
            HandlerOk();
            e.Handled(true);
        }
        return;
    }
    // Escape from a password box is left to others. Should the dialog close because of it, the
    // SetResult after the wait in ShowAsync supplies Cancel.
    if (fromPasswordBox)
        return;
    if (e.Key() == VirtualKey::Escape) {
        SetResult(DelegateResult::DelegateResultCancel);
        Close();
        e.Handled(true);
    }
}

// Reached from the control's OK button, the dialog's primary button and Enter. The match check
// comes before the character check; a failed check leaves the dialog open, and passing both
// records Success and closes it.
void PasswordControl::HandlerOk()
{
    if (_result)
        return;
    // Only the message of this attempt shows.
    PasswordsDoNotMatchLabel->Visibility(Visibility::Collapsed);
    UnicodeSymbolsAreNotAllowedLabel->Visibility(Visibility::Collapsed);
    const QString password = PasswordBox->Password();
    if (_confirmPassword && password != ConfirmBox->Password()) {
        // Enter in the first box with the confirmation still empty moves on to the confirmation
        // without an error. Pressed again there with nothing typed, the first box no longer has
        // the focus and the mismatch message appears.
        if (ConfirmBox->Password().isEmpty() && PasswordBox->FocusState() != FocusState::Unfocused) {
            ConfirmBox->Focus(FocusState::Programmatic);
            ConfirmBox->SelectAll();
            return;
        }
        PasswordsDoNotMatchLabel->Visibility(Visibility::Visible);
        ConfirmBox->Focus(FocusState::Programmatic);
        ConfirmBox->SelectAll();
        return;
    }
    // Checking the first box is enough: in encrypt mode the confirmation is known to be equal at
    // this point.
    if (!_allowUnicode && !IsAsciiText(password)) {
        UnicodeSymbolsAreNotAllowedLabel->Visibility(Visibility::Visible);
        ConfirmBox->Focus(FocusState::Programmatic);
        ConfirmBox->SelectAll();
        return;
    }
    SetResult(DelegateResult::DelegateResultSuccess);
    Close();
}

// The first answer wins, which lets OnUnloaded and ShowAsync offer Cancel without checking. The
// boxes are read at this moment, so later changes to them do not reach the caller.
void PasswordControl::SetResult(DelegateResult result)
{
    if (_result)
        return;
    PasswordDelegateResult answer;
    answer.Password = PasswordBox->Password();
    answer.Result = result;
    answer.EnableWindowsHello = EnableWindowsHello->IsChecked().toBool();
    _result = answer;
    _completionSource.TrySetResult(answer);
}

// Hides the dialog but records nothing, so callers set the result first. It does nothing when the
// dialog is already gone.
void PasswordControl::Close()
{
    if (auto dialog = _dialog.lock())
        dialog->Hide();
}

} // namespace archive_ops
