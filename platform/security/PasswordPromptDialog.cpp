/*
 * Asks for the login password in a content dialog built anew for each request, and connects that
 * dialog to the key service. The installed verifier calls the prompt function, which forwards to
 * the dialog coroutine; that one suspends until the dialog closes and then answers the text or
 * nothing. No state is kept between requests, so a retry differs only in the message chosen from
 * the request's flag.
 */
#include "platform/security/PasswordPromptDialog.h"

#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"

namespace platform::security {

using namespace platform::xaml;
using namespace platform::xaml::controls;

QCoro::Task<std::optional<QString>> PasswordPromptDialog::AskAsync(PamUserVerifier::PasswordRequest request)
{
    const auto texts = resources::ResourceLoader::GetForViewIndependentUse();
    const QString message = texts->GetString(request.retry ? QStringLiteral("UserVerificationRetryMessage")
                                                           : QStringLiteral("UserVerificationMessage"));

    auto dialog = std::make_shared<ContentDialog>();
    dialog->Title(texts->GetString(QStringLiteral("UserVerificationTitle")));
    auto panel = std::make_shared<StackPanel>();
    // replace changes its string in place, so it works on a copy of the const message. Each {0} in
    // the text becomes the account name.
    auto text = std::make_shared<TextBlock>(QString(message).replace(QStringLiteral("{0}"), request.userName));
    text->TextWrapping(TextWrapping::Wrap);
    auto box = std::make_shared<PasswordBox>();
    box->Name(PasswordBoxName());
    box->Margin(Thickness(0, 12, 0, 0));
    panel->Children().Append(text);
    panel->Children().Append(box);
    dialog->Content(Box(std::static_pointer_cast<UIElement>(panel)));
    dialog->PrimaryButtonText(texts->GetString(QStringLiteral("UserVerificationOk")));
    dialog->SecondaryButtonText(texts->GetString(QStringLiteral("UserVerificationCancel")));
    // Focus is set from the Opened event, once the dialog is up, so the user can type at once. The
    // handler shares ownership of the box.
    dialog->Opened([box](const InspectablePtr&, const InspectablePtr&) { box->Focus(FocusState::Programmatic); });

    auto shown = dialog->ShowAsync();
    const ContentDialogResult result = co_await std::move(shown);
    // The text is read before the box is emptied, and the box is emptied on dismissal too.
    QString password = box->Password();
    box->Password(QString());
    // An empty password confirmed with OK is still an answer and goes on to PAM; only a dismissal
    // yields nothing, which the verifier reports as Canceled.
    if (result != ContentDialogResult::Primary)
        co_return std::nullopt;
    co_return password;
}

PamUserVerifier::PasswordPrompt PasswordPromptDialog::Prompt()
{
    return [](PamUserVerifier::PasswordRequest request) { return AskAsync(std::move(request)); };
}

void PasswordPromptDialog::InstallPamVerifier()
{
    // Uses the verifier's defaults: the service is picked from the PAM configuration and three
    // attempts are allowed.
    KeyCredentialManager::SetVerifier(std::make_shared<PamUserVerifier>(Prompt()));
}

} // namespace platform::security
