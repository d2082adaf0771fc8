#pragma once
// The password prompt: a control shown in a content dialog, in one of two modes. Encrypt mode
// asks for a new password twice (the dialog's OK stays disabled while the first box is empty);
// decrypt mode asks for the password of a named archive or entry and offers to keep it behind
// user verification. UI thread only; one control per question.
#include "archive_ops/PasswordDelegateResult.h"

#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace archive_ops {

// True when `text` is empty or every character lies in 0x20..0x7F (space up to DEL).
bool IsAsciiText(const QString& text);

class PasswordControl : public platform::xaml::controls::UserControl {
public:
    // The layout's address; the layout itself is built in code.
    static QString LayoutUri() { return QStringLiteral("ms-appx:///Vestrel.Tools.UWP/Controls/PasswordControl.xaml"); }

    PasswordControl();

    // Shows the prompt in a dialog and answers when the user has answered (or dismissed it:
    // Cancel). `confirm` true is encrypt mode; `currentPassword` pre-fills it.
    QCoro::Task<PasswordDelegateResult> ShowAsync(QString fileName, bool confirm, QString currentPassword,
                                                  bool showWrongPasswordTitle, bool showSkip, bool allowUnicode,
                                                  bool isPasswordExists);

    // The dialog hosting the control while it shows.
    std::shared_ptr<platform::xaml::controls::ContentDialog> Dialog() const { return _dialog.lock(); }

private:
    void BuildLayout();
    // Sets the texts, buttons and visible parts of the mode (before the dialog first shows).
    void ApplyMode();
    void OnUnloaded();
    void OnPasswordChanged();
    void UpdateOkButton();
    void OnDialogKeyDown(platform::xaml::input::KeyRoutedEventArgs& e);
    void HandlerOk();
    void SetResult(vestrel::DelegateResult result);
    void Close();

    platform::threading::TaskCompletionSource<PasswordDelegateResult> _completionSource;
    std::optional<PasswordDelegateResult> _result;
    QString _fileName;
    QString _curPassword;
    bool _showWrongPasswordTitle = false;
    bool _showSkip = false;
    bool _allowUnicode = true;
    bool _isPasswordExists = false;
    bool _okButtonEnabled = false;
    bool _confirmPassword = false;
    bool _prepared = false;

    std::weak_ptr<platform::xaml::controls::ContentDialog> _dialog;

    std::shared_ptr<platform::xaml::controls::CheckBox> EnableWindowsHello;
    std::shared_ptr<platform::xaml::controls::TextBlock> WindowsHelloDescription;
    std::shared_ptr<platform::xaml::controls::StackPanel> buttonPanel;
    std::shared_ptr<platform::xaml::controls::Button> OkButton;
    std::shared_ptr<platform::xaml::controls::Button> SkipButton;
    std::shared_ptr<platform::xaml::controls::Button> CancelButton;
    std::shared_ptr<platform::xaml::controls::StackPanel> DescriptionPanel;
    std::shared_ptr<platform::xaml::controls::TextBlock> Description;
    std::shared_ptr<platform::xaml::controls::TextBlock> EnterPasswordTitle;
    std::shared_ptr<platform::xaml::controls::PasswordBox> PasswordBox;
    std::shared_ptr<platform::xaml::controls::StackPanel> ConfirmGrid;
    std::shared_ptr<platform::xaml::controls::TextBlock> ConfirmPasswordTitle;
    std::shared_ptr<platform::xaml::controls::PasswordBox> ConfirmBox;
    std::shared_ptr<platform::xaml::controls::TextBlock> PasswordsDoNotMatchLabel;
    std::shared_ptr<platform::xaml::controls::TextBlock> UnicodeSymbolsAreNotAllowedLabel;
};

} // namespace archive_ops
