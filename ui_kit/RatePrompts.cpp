/*
 * Builds store and mail addresses, opens them through the system launcher, and shows the "rate
 * this app" and "more apps" prompts in two forms. The message-dialog form returns the id of the
 * chosen command and starts the launch detached. The content-dialog form in namespace uwp returns
 * nothing and is not shown while another content dialog is open or waiting. Launches raise
 * Launching first; LaunchLogged turns failures into log lines, while SearchApps lets exceptions
 * reach its caller.
 */
#include "ui_kit/RatePrompts.h"

#include "platform/foundation/Error.h"
#include "platform/system/Launcher.h"
#include "platform/system/Package.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/popups/MessageDialog.h"
#include "ui_kit/CustomContentDialog.h"
#include "ui_kit/RelayCommand.h"
#include "ui_kit/UITools.h"

#include <QLoggingCategory>

namespace ui_kit {

namespace {

Q_LOGGING_CATEGORY(lcPrompts, "calvane.prompts")

using platform::ui::popups::IUICommandPtr;
using platform::ui::popups::MessageDialog;
using platform::ui::popups::UICommand;
using namespace platform::xaml;
using namespace platform::xaml::controls;

QString Text(const QString& key)
{
    return ui_kit::UITools::GetString(key);
}

// A part of an address with everything but the unreserved characters (and `keep`) encoded.
QByteArray Encoded(const QString& part, const QByteArray& keep = {})
{
    // Encoding each part keeps its characters from acting as separators: "a&b c" becomes
    // "a%26b%20c", where a bare "&" would begin a new parameter.
    return QUrl::toPercentEncoding(part, keep);
}

QUrl FromEncoded(const QByteArray& address)
{
    // The input must already be percent-encoded. Strict mode corrects nothing, so a malformed
    // address gives an invalid QUrl.
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

// Another dialog on screen or waiting for its turn: the content-dialog prompts stay away.
bool AnotherDialogOpen()
{
    return ContentDialog::Current() != nullptr || ContentDialog::WaitingCount() > 0;
}

// A full-width button of the rate prompt.
std::shared_ptr<Button> PromptButton(const QString& key, Thickness margin, std::shared_ptr<RelayCommand> command)
{
    auto button = std::make_shared<Button>();
    // The resource key doubles as the element name, so the name does not vary with the language as
    // the label does.
    button->Name(key);
    button->Content(QVariant(Text(key)));
    button->HorizontalAlignment(HorizontalAlignment::Stretch);
    button->Margin(margin);
    button->Command(std::move(command));
    return button;
}

// Opens `uri`, then closes the dialog; nothing of it escapes (the dialog stays open when the
// hiding itself fails).
QCoro::Task<void> LaunchThenHide(QUrl uri, std::weak_ptr<ContentDialog> weakDialog)
{
    try {
        auto launch = RatePrompts::LaunchLogged(std::move(uri));
        // LaunchLogged does not rethrow, so the dialog is also closed when the launch failed.
        co_await std::move(launch);
        // The dialog may have gone while the launch was running, hence the lock.
        if (auto dialog = weakDialog.lock())
            dialog->Hide();
    } catch (...) {
    }
}

} // namespace

QUrl RatePrompts::StoreReviewUri()
{
    const QString family = platform::system::Package::Current().Id().FamilyName();
    return FromEncoded(QByteArrayLiteral("ms-windows-store:REVIEW?PFN=") + Encoded(family));
}

QUrl RatePrompts::StoreSearchUri(const QString& query)
{
    return FromEncoded(QByteArrayLiteral("ms-windows-store:Search?query=") + Encoded(query));
}

// Only the fixed pieces supply the "?" and "&" that divide the address; subject and text are
// encoded whole, so line breaks or "&" in a translation stay inside their field.
QUrl RatePrompts::ProblemReportUri(const QString& supportEmail)
{
    // "@" stays as it is in the address; "," (a second recipient) and "?" (headers) do not.
    return FromEncoded(QByteArrayLiteral("mailto:") + Encoded(supportEmail, QByteArrayLiteral("@")) +
                       QByteArrayLiteral("?subject=") + Encoded(Text(QStringLiteral("EmailTitleProblemReport"))) +
                       QByteArrayLiteral("&body=") + Encoded(Text(QStringLiteral("EmailBodyProblemReport"))));
}

platform::Event<const QUrl&>& RatePrompts::Launching()
{
    // One event for the whole process, created on first use, so subscribing during static
    // initialisation works too.
    static platform::Event<const QUrl&> event;
    return event;
}

// Finishes normally whether the launcher opens the address, answers false or throws; the last two
// leave a warning in the log.
QCoro::Task<void> RatePrompts::LaunchLogged(QUrl uri)
{
    try {
        // Raised inside the try: an exception that leaves a handler is logged like a failed
        // launch, and the launcher is then not called.
        Launching().Raise(uri);
        auto launch = platform::system::Launcher::LaunchUriAsync(uri);
        const bool launched = co_await std::move(launch);
        if (!launched)
            qCWarning(lcPrompts) << "nothing opened" << uri.toString(QUrl::FullyEncoded);
    } catch (...) {
        // Building the message can throw as well, and a detached launch has no caller to catch
        // that.
        try {
            qCWarning(lcPrompts) << "opening" << uri.toString(QUrl::FullyEncoded) << "failed:"
                                 << platform::MessageOf(std::current_exception());
        } catch (...) {
        }
    }
}

// The address is a parameter of the inner coroutine and not a capture. Parameters are kept in the
// coroutine frame, while captures would vanish with the temporary lambda at the first suspension.
void RatePrompts::LaunchDetached(QUrl uri)
{
    // Runs by itself; LaunchLogged lets nothing escape.
    [](QUrl address) -> QCoro::Task<void> {
        auto launch = LaunchLogged(std::move(address));
        co_await std::move(launch);
    }(std::move(uri));
}

// Has no try of its own, so an exception goes to whoever awaits it. A plain false from the
// launcher is only logged.
QCoro::Task<void> RatePrompts::SearchApps(QString query)
{
    const QUrl uri = StoreSearchUri(query);
    Launching().Raise(uri);
    auto launch = platform::system::Launcher::LaunchUriAsync(uri);
    if (!co_await std::move(launch))
        qCWarning(lcPrompts) << "nothing opened" << uri.toString(QUrl::FullyEncoded);
}

QCoro::Task<QString> RatePrompts::ShowRateMessageDialog(QString supportEmail)
{
    try {
        auto dialog = std::make_shared<MessageDialog>(Text(QStringLiteral("RateAppMessage")));
        // This is the position in Commands: rate is 0, report is 1, cancel is 2. It must change
        // with the order of the push_back calls below.
        dialog->CancelCommandIndex(2);
        // The id is the resource key and not the translated label, so callers can compare the
        // result with RateButton() in any language.
        dialog->Commands().push_back(std::make_shared<UICommand>(
            Text(RateButton()), [](const IUICommandPtr&) { LaunchDetached(StoreReviewUri()); }, QVariant(RateButton())));
        dialog->Commands().push_back(std::make_shared<UICommand>(
            Text(ReportProblemButton()),
            [supportEmail](const IUICommandPtr&) { LaunchDetached(ProblemReportUri(supportEmail)); },
            QVariant(ReportProblemButton())));
        dialog->Commands().push_back(std::make_shared<UICommand>(Text(CancelButton()), nullptr, QVariant(CancelButton())));
        auto shown = dialog->ShowAsync();
        const IUICommandPtr chosen = co_await std::move(shown);
        // An empty string stands both for no chosen command and, through the catch below, for a
        // prompt that failed. The launch started by a command may still be running when this
        // returns.
        co_return chosen ? chosen->Id().toString() : QString();
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<QString> RatePrompts::ShowMoreAppsMessageDialog(QString query)
{
    try {
        auto dialog = std::make_shared<MessageDialog>(Text(QStringLiteral("MoreAppsMessage")));
        // Cancel is the second of two commands here, so its index is 1.
        dialog->CancelCommandIndex(1);
        dialog->Commands().push_back(std::make_shared<UICommand>(
            Text(YesButton()), [query](const IUICommandPtr&) { LaunchDetached(StoreSearchUri(query)); },
            QVariant(YesButton())));
        dialog->Commands().push_back(std::make_shared<UICommand>(Text(CancelButton()), nullptr, QVariant(CancelButton())));
        auto shown = dialog->ShowAsync();
        const IUICommandPtr chosen = co_await std::move(shown);
        co_return chosen ? chosen->Id().toString() : QString();
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<QString> UITools::ShowRateMessageDialog(QString supportEmail)
{
    return RatePrompts::ShowRateMessageDialog(std::move(supportEmail));
}

QCoro::Task<QString> UITools::ShowMoreAppsMessageDialog(QString query)
{
    return RatePrompts::ShowMoreAppsMessageDialog(std::move(query));
}

// Unlike the two prompts above, this one can pass an exception on to the caller.
QCoro::Task<void> UITools::SearchApps(QString query)
{
    return RatePrompts::SearchApps(std::move(query));
}

namespace uwp {

QCoro::Task<void> UITools::ShowRateMessageDialogAsync(QString supportEmail)
{
    try {
        // Checked before anything is built. The caller cannot tell this return from a prompt that
        // was shown and closed.
        if (AnotherDialogOpen())
            co_return;
        auto dialog = std::make_shared<CustomContentDialog>();
        dialog->Title(QVariant(Text(QStringLiteral("RateAppMessage"))));
        // The dialog owns the buttons and they own the commands. A strong pointer inside a command
        // would close that circle and keep the dialog alive for good.
        const std::weak_ptr<ContentDialog> weak = dialog;

        auto rate = std::make_shared<RelayCommand>([weak](const QVariant&) {
            try {
                // The address is built before LaunchThenHide is entered, outside its try, so this
                // block catches a failure there. The launch runs on after the command returns.
                LaunchThenHide(RatePrompts::StoreReviewUri(), weak);
            } catch (...) {
            }
        });
        // The address is captured by value, as the command holds its own copy for when it is
        // clicked.
        auto report = std::make_shared<RelayCommand>([weak, supportEmail](const QVariant&) {
            try {
                LaunchThenHide(RatePrompts::ProblemReportUri(supportEmail), weak);
            } catch (...) {
            }
        });
        auto cancel = std::make_shared<RelayCommand>([weak](const QVariant&) {
            if (auto d = weak.lock())
                d->Hide();
        });

        auto panel = std::make_shared<StackPanel>();
        panel->Orientation(Orientation::Vertical);
        panel->Children().Append(PromptButton(RatePrompts::RateButton(), Thickness(0, 25, 0, 5), rate));
        panel->Children().Append(PromptButton(RatePrompts::ReportProblemButton(), Thickness(0, 5, 0, 5), report));
        panel->Children().Append(PromptButton(RatePrompts::CancelButton(), Thickness(0, 5, 0, 5), cancel));
        dialog->Content(platform::Box(panel));

        auto shown = dialog->ShowAsync();
        co_await std::move(shown);
    } catch (...) {
    }
}

QCoro::Task<void> UITools::ShowMoreAppsMessageDialogAsync(QString query)
{
    try {
        if (AnotherDialogOpen())
            co_return;
        auto dialog = std::make_shared<CustomContentDialog>();
        dialog->Title(QVariant(QString()));
        dialog->Content(QVariant(Text(QStringLiteral("MoreAppsMessage"))));
        dialog->PrimaryButtonText(Text(RatePrompts::YesButton()));
        dialog->SecondaryButtonText(Text(RatePrompts::CancelButton()));
        // The query is copied into the command and then passed as a parameter to the inner
        // coroutine, which may outlive both the dialog and the command.
        dialog->PrimaryButtonCommand(std::make_shared<RelayCommand>([query](const QVariant&) {
            // Runs by itself while the dialog closes; nothing of it escapes.
            [](QString q) -> QCoro::Task<void> {
                try {
                    // SearchApps can throw, so the catch below is what keeps a failed search from
                    // being lost without a log line.
                    auto search = RatePrompts::SearchApps(std::move(q));
                    co_await std::move(search);
                } catch (...) {
                    try {
                        qCWarning(lcPrompts) << "the store search failed:" << platform::MessageOf(std::current_exception());
                    } catch (...) {
                    }
                }
            }(query);
        }));

        auto shown = dialog->ShowAsync();
        co_await std::move(shown);
    } catch (...) {
    }
}

} // namespace uwp

} // namespace ui_kit
