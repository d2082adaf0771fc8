/*
 * Builds the about pane in code, as one column of text lines and links inside a scrolling pane.
 * Texts come from the string map, the brand loader and the view model. Each link's click goes to a
 * public method of the pane, which passes it to the view model, so the pane itself opens nothing.
 */
#include "shell/AboutFlyoutControl.h"

#include "platform/foundation/Format.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "shell/BrandLoader.h"
#include "shell/SettingsFlyoutControl.h"

namespace shell {

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

QString Text(const char* key) { return platform::resources::ResourceLoader::GetForCurrentView()->GetString(QString::fromLatin1(key)); }

// A text of the string map with `value` in its "{0}"; a translation with a broken format item
// shows its text and the value after it.
QString TextWith(const char* key, const QString& value)
{
    const QString text = Text(key);
    try {
        // Given the value 1.2, "Version {0}" becomes "Version 1.2", while a broken "Version {0"
        // ends up as "Version {0 1.2" instead of failing the whole pane.
        return platform::Format(text, value);
    } catch (const platform::FormatException&) {
        return text + QLatin1Char(' ') + value;
    }
}

std::shared_ptr<TextBlock> Line(const QString& text, double size = 14, bool strong = false)
{
    auto t = std::make_shared<TextBlock>(text);
    t->FontSize(size);
    t->TextWrapping(TextWrapping::Wrap);
    if (strong)
        t->FontWeight(FontWeight::SemiBold);
    return t;
}

std::shared_ptr<ui_kit::HyperlinkHandButton> Link(const QString& text, const QString& name)
{
    auto b = std::make_shared<ui_kit::HyperlinkHandButton>();
    b->Name(name);
    b->Content(text);
    return b;
}

} // namespace

// A null view model is replaced by a new one, so the rest of the class uses _viewModel without
// checking it.
AboutFlyoutControl::AboutFlyoutControl(std::shared_ptr<SettingsFlyoutsViewModel> viewModel)
    : _viewModel(viewModel ? std::move(viewModel) : std::make_shared<SettingsFlyoutsViewModel>())
{
    Name(QStringLiteral("aboutFlyout"));
    // The box holds a pointer to the base class, so whoever unboxes it must ask for ViewModelBase,
    // not the concrete type.
    DataContext(platform::Box(std::static_pointer_cast<ViewModelBase>(_viewModel)));
    auto root = std::make_shared<StackPanel>();
    root->Spacing(10);
    root->Margin(Thickness(16, 12, 16, 20));
    root->Children().Append(Line(Text("AboutCharm/Title"), 20));
    root->Children().Append(Line(BrandLoader().GetName(), 18, true));
    root->Children().Append(Line(Text("AboutPaneText")));
    // The version is read once, here. No binding is set, so a later change in the view model
    // doesn't reach the text.
    _version = Line(TextWith("AboutVersion", _viewModel->Version));
    _version->Name(QStringLiteral("VersionText"));
    root->Children().Append(_version);
    // Trimmed so that blanks around the date don't end up inside the translated sentence.
    root->Children().Append(Line(TextWith("AboutDate", SettingsFlyoutsViewModel::LastModificationDate().trimmed())));

    _manual = Link(Text("AboutUserManual"), QStringLiteral("UserManualLink"));
    // Capturing this keeps ownership one way: the pane holds the link, and a shared pointer back
    // to the pane would keep both alive for good.
    _manual->Click([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnUserManualClick(); });
    // The label is the support address itself, taken from the view model rather than translated,
    // as is the Twitter name below.
    _mail = Link(_viewModel->SupportEmail, QStringLiteral("SupportLink"));
    _mail->Click([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnMailToClick(); });
    root->Children().Append(Line(Text("AboutHelpHeader"), 16, true));
    root->Children().Append(_manual);
    root->Children().Append(_mail);

    root->Children().Append(Line(Text("AboutFollowHeader"), 16, true));
    _twitter = Link(_viewModel->TwitterName, QStringLiteral("TwitterLink"));
    _twitter->Click([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnTweeterFollow(); });
    _facebook = Link(Text("AboutFacebook"), QStringLiteral("FacebookLink"));
    _facebook->Click([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnFacebookFollow(); });
    root->Children().Append(_twitter);
    root->Children().Append(_facebook);

    Content(ScrollingPaneContent(root));
}

// These handlers take no event arguments, so code can call them directly with the same effect as a
// click.
void AboutFlyoutControl::OnUserManualClick() { _viewModel->OnUserManual(); }
void AboutFlyoutControl::OnMailToClick() { _viewModel->MailSupport(); }
void AboutFlyoutControl::OnTweeterFollow() { _viewModel->OnTweeterFollow(); }
void AboutFlyoutControl::OnFacebookFollow() { _viewModel->OnFacebookFollow(); }

} // namespace shell
