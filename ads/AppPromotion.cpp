/*
 * Shows the publisher's other applications in a popup, filled from a list fetched over HTTP.
 * AppsPromotionManager holds the state: it counts starts, turns away a second showing, parses the
 * list into AppItem objects and hands them to a view model. PromotionControl listens to that view
 * model and rebuilds its rows on each change, and the items start fetching their logos when a row
 * first asks for them. Events travel back from items and control to the manager through weak
 * pointers. Closing the popup cancels a pending list request and resets the manager's state.
 */
#include "ads/AppPromotion.h"

#include "ads/PublisherAddresses.h"
#include "platform/net/HttpClient.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/storage/InMemoryRandomAccessStream.h"
#include "platform/system/Launcher.h"
#include "platform/system/Package.h"
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/Popup.h"
#include "platform/xaml/controls/ScrollViewer.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Imaging.h"
#include "platform/xaml/popups/MessageDialog.h"
#include "ui_kit/RelayCommand.h"

#include <QLoggingCategory>
#include <cmath>

namespace ads {

using platform::data::xml::XmlDocument;
using platform::data::xml::XmlElement;
using namespace platform::xaml;

Q_LOGGING_CATEGORY(lcPromotion, "calvane.ads.promotion")

namespace {

std::shared_ptr<platform::resources::ResourceLoader> Strings()
{
    static const auto loader = platform::resources::ResourceLoader::GetForViewIndependentUse(AppsPromotionManager::ResourceMap);
    return loader;
}

XmlElement FirstDescendant(const XmlElement& element, const QString& name)
{
    // The search covers descendants at any depth and takes the first match. A missing element
    // throws, and since ParseApplications catches nothing, one incomplete application refuses the
    // whole list.
    const auto found = element.GetElementsByTagName(name);
    if (found.Size() == 0)
        throw platform::PlatformError(platform::hresult::E_InvalidArg,
                                      QStringLiteral("An application of the promotion list has no %1.").arg(name));
    return found.Item(0).AsElement();
}

QString RequiredAttribute(const XmlElement& element, const QString& name)
{
    // Tests for presence, not content: an attribute that is there but empty passes. AffiliateLink
    // relies on this, because an empty link sends StoreTarget to the package's store page.
    if (!element.HasAttribute(name))
        throw platform::PlatformError(platform::hresult::E_InvalidArg,
                                      QStringLiteral("An application of the promotion list has no \"%1\".").arg(name));
    return element.GetAttribute(name);
}

uint8_t ColourPart(const XmlElement& background, const QString& name)
{
    bool ok = false;
    // Reads a decimal number with surrounding blanks allowed: " 12 " gives 12, while "256", "-1"
    // and "ff" throw. The range check must come before the cast, which would otherwise wrap 256 to
    // 0.
    const int value = RequiredAttribute(background, name).trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 255)
        throw platform::PlatformError(platform::hresult::E_InvalidArg, QStringLiteral("The colour part \"%1\" is no byte.").arg(name));
    return static_cast<uint8_t>(value);
}

} // namespace

// --- AppItem ---

std::shared_ptr<media::SolidColorBrush> AppItem::BackgroundColorBrush()
{
    // The brush is built from the colour at the first call, so a later change of BackgroundColor
    // does not reach it.
    if (!_brush)
        _brush = std::make_shared<media::SolidColorBrush>(BackgroundColor);
    return _brush;
}

std::shared_ptr<media::imaging::BitmapImage> AppItem::Fetch(const QUrl& uri)
{
    // The bitmap is returned at once, still without a source, and the download fills it later. An
    // address that is refused leaves it that way.
    auto bitmap = std::make_shared<media::imaging::BitmapImage>();
    if (!IsWebAddress(uri))
        return bitmap;
    // The lambda captures nothing and takes its data as parameters, because the coroutine frame
    // copies parameters while captures would die with the temporary lambda. The weak pointer lets
    // the item drop the bitmap during the download; the bytes are then discarded.
    [](std::weak_ptr<media::imaging::BitmapImage> weak, QUrl address) -> QCoro::Task<void> {
        try {
            QByteArray bytes;
            {
                platform::net::HttpClient client;
                client.Timeout(std::chrono::seconds(60));
                client.MaxResponseContentBufferSize(MaxLogoBytes);
                auto get = client.GetBufferAsync(address);
                bytes = co_await std::move(get);
            }
            if (auto target = weak.lock())
                target->SetSource(platform::storage::InMemoryRandomAccessStream::Create(bytes));
        } catch (...) {
            // Nobody awaits this coroutine, so a failure ends here in the log and the picture
            // stays without a source.
            qCDebug(lcPromotion) << "the logo" << address.toString() << "was not shown:" << platform::MessageOf(std::current_exception());
        }
    }(bitmap, uri);
    return bitmap;
}

std::shared_ptr<media::imaging::BitmapImage> AppItem::SmallLogoImage()
{
    // Kept before the download has finished, so the frequent rebuilds of the list share one
    // request. A failed download is kept too and is not tried again for this item.
    if (!_smallLogo)
        _smallLogo = Fetch(SmallLogoImageUri);
    return _smallLogo;
}

std::shared_ptr<media::imaging::BitmapImage> AppItem::WideLogoImage()
{
    if (!_wideLogo)
        _wideLogo = Fetch(WideLogoImageUri);
    return _wideLogo;
}

QString AppItem::ViewInStoreButtonText()
{
    if (!_buttonText)
        _buttonText = Strings()->GetString(QStringLiteral("ViewInStoreButton/Content"));
    return *_buttonText;
}

const std::shared_ptr<ui_kit::RelayCommand>& AppItem::ViewInStoreCommand()
{
    if (!_command) {
        // The item owns the command, so a strong pointer in the handler would form a cycle and
        // keep both alive. The locked pointer is passed into the coroutine instead, which holds
        // the item until the launch is over.
        std::weak_ptr<AppItem> weak = weak_from_this();
        _command = std::make_shared<ui_kit::RelayCommand>([weak] {
            if (auto self = weak.lock())
                [](std::shared_ptr<AppItem> item) -> QCoro::Task<void> {
                    try {
                        auto view = item->ViewInStore();
                        co_await std::move(view);
                    } catch (...) {
                    }
                }(self);
        });
    }
    return _command;
}

QUrl AppItem::StoreTarget() const
{
    // There are three outcomes: no link gives the store page built from PackageFamilyNumber, a web
    // link is returned as it is, and any other link gives an empty address, on which ViewInStore
    // stops without raising its event.
    if (AffiliateLink.isEmpty())
        return QUrl(QStringLiteral("ms-windows-store:PDP?PFN=") + PackageFamilyNumber);
    const QUrl link(AffiliateLink, QUrl::StrictMode);
    if (IsWebAddress(link))
        return link;
    // The link comes from the fetched list, so the log takes at most its first 200 characters.
    qCInfo(lcPromotion) << "a promotion link that is no web address is not opened:" << AffiliateLink.left(200);
    return {};
}

QCoro::Task<void> AppItem::ViewInStore()
{
    // Keeps the item alive across the wait, during which the list may drop it. If the launch
    // throws, the exception goes to the caller and ViewedInStore is not raised.
    auto self = shared_from_this();
    const QUrl target = StoreTarget();
    if (target.isEmpty())
        co_return;
    auto launch = platform::system::Launcher::LaunchUriAsync(target);
    co_await std::move(launch);
    ViewedInStore.Raise(Name);
}

QVariant AppItem::GetPropertyValue(const QString& name) const
{
    // Only these five texts can be read by name; any other name gives an invalid QVariant.
    if (name == QLatin1String("Name"))
        return Name;
    if (name == QLatin1String("BriefDescription"))
        return BriefDescription;
    if (name == QLatin1String("Description"))
        return Description;
    if (name == QLatin1String("PackageFamilyNumber"))
        return PackageFamilyNumber;
    if (name == QLatin1String("AffiliateLink"))
        return AffiliateLink;
    return {};
}

void PromotionControlViewModel::Applications(std::vector<AppItemPtr> value)
{
    _applications = std::move(value);
    // Raised without comparing the old and new lists, so setting the same list again also rebuilds
    // the control's rows.
    OnPropertyChanged(QStringLiteral("Applications"));
}

// --- PromotionControl ---

PromotionControl::PromotionControl(std::shared_ptr<PromotionControlViewModel> viewModel) : _viewModel(std::move(viewModel))
{
    DataContext(platform::Box(std::static_pointer_cast<platform::IInspectable>(_viewModel)));
    InitializeComponent();
}

PromotionControl::~PromotionControl()
{
    // Both handlers capture a bare this. The view model is shared and can outlive the control, for
    // instance while ShowPromotionControlAsync still holds it, and a change after this point would
    // call into a destroyed object.
    if (_viewModel)
        _viewModel->PropertyChanged(_vmToken);
    Loaded(_loadedToken);
}

void PromotionControl::InitializeComponent()
{
    if (_contentLoaded)
        return;
    // Guards against a second run, which would build the content again and overwrite the event
    // tokens, leaving the first handlers impossible to remove.
    _contentLoaded = true;
    auto dim = std::make_shared<controls::Grid>();
    // Alpha 0x99 is 153 of 255, so the black layer dims the window behind the card by 60 percent.
    dim->Background(std::make_shared<media::SolidColorBrush>(platform::ui::Color{0x99, 0, 0, 0}));

    _card = std::make_shared<controls::Border>();
    _card->MaxWidth(560);
    _card->Margin({24, 24, 24, 24});
    _card->HorizontalAlignment(HorizontalAlignment::Center);
    _card->VerticalAlignment(VerticalAlignment::Center);
    _card->Padding({20, 16, 20, 16});
    _card->CornerRadius(platform::xaml::CornerRadius(6));

    auto layout = std::make_shared<controls::StackPanel>();
    layout->Spacing(12);
    _title = std::make_shared<controls::TextBlock>(Strings()->GetString(QStringLiteral("PromotionTitle")));
    _title->FontSize(22);
    layout->Children().Append(_title);

    _loadingText = std::make_shared<controls::TextBlock>(Strings()->GetString(QStringLiteral("PromotionLoading")));
    layout->Children().Append(_loadingText);

    _accordion = std::make_shared<controls::StackPanel>();
    _accordion->Spacing(6);
    auto scroll = std::make_shared<controls::ScrollViewer>();
    scroll->Content(_accordion);
    scroll->MaxHeight(520);
    layout->Children().Append(scroll);

    _closeButton = std::make_shared<controls::Button>();
    _closeButton->Name(QStringLiteral("CloseButton"));
    _closeButton->Content(Strings()->GetString(QStringLiteral("CloseButton/Content")));
    _closeButton->HorizontalAlignment(HorizontalAlignment::Right);
    _closeButton->Click([this](const platform::InspectablePtr&, const RoutedEventArgs&) { CloseButton_OnClick(); });
    layout->Children().Append(_closeButton);

    _card->Child(layout);
    dim->Children().Append(_card);
    Content(dim);
    // The theme is applied on loading as well as right below, since the control has not yet been
    // placed in its popup here. ApplyTheme uses the card and both texts unchecked, so it must come
    // after they are made.
    _loadedToken = Loaded([this](const platform::InspectablePtr&, const RoutedEventArgs&) { ApplyTheme(); });
    ApplyTheme();

    // The property name is ignored: a change of the selection, the list or the loading flag each
    // leads to a full rebuild. The call below draws the state the view model already has.
    _vmToken = _viewModel->PropertyChanged([this](data::INotifyPropertyChanged*, const data::PropertyChangedEventArgs&) { Rebuild(); });
    Rebuild();
}

void PromotionControl::ApplyTheme()
{
    // A brush that is not found leaves the present one in place, so each part is handled on its
    // own.
    if (auto surface = platform::Unbox<media::Brush>(TryFindResource(QStringLiteral("ContentDialogBackground"))))
        _card->Background(surface);
    if (auto text = platform::Unbox<media::Brush>(TryFindResource(QStringLiteral("SystemControlForegroundBaseHighBrush"))))
        _title->Foreground(text);
    if (auto secondary = platform::Unbox<media::Brush>(TryFindResource(QStringLiteral("SystemControlForegroundBaseMediumBrush"))))
        _loadingText->Foreground(secondary);
}

// One row per application; the selected one is open: its long description, wide logo and the
// store button.
void PromotionControl::Rebuild()
{
    _loadingText->Visibility(_viewModel->IsLoading() ? Visibility::Visible : Visibility::Collapsed);
    // Rows are thrown away and made anew instead of being updated. This stays cheap because brush,
    // logos, button text and command are kept in the item, not in the row.
    _accordion->Children().Clear();
    const auto white = std::make_shared<media::SolidColorBrush>(platform::ui::Color{0xFF, 0xFF, 0xFF, 0xFF});
    for (const AppItemPtr& item : _viewModel->Applications()) {
        // Compares pointers, so the selected item must be the same object as the one in the list.
        // With no selection no row is open.
        const bool open = item == _viewModel->SelectedItem();
        auto row = std::make_shared<controls::Border>();
        row->Background(item->BackgroundColorBrush());
        row->Padding({10, 8, 10, 8});
        auto rowPanel = std::make_shared<controls::StackPanel>();
        rowPanel->Spacing(6);

        auto head = std::make_shared<controls::StackPanel>();
        head->Orientation(controls::Orientation::Horizontal);
        head->Spacing(10);
        auto logo = std::make_shared<controls::Image>();
        logo->Width(44);
        logo->Height(44);
        logo->Source(item->SmallLogoImage());
        head->Children().Append(logo);
        auto texts = std::make_shared<controls::StackPanel>();
        auto name = std::make_shared<controls::TextBlock>(item->Name);
        name->FontSize(17);
        name->Foreground(white);
        auto brief = std::make_shared<controls::TextBlock>(item->BriefDescription);
        brief->Foreground(white);
        texts->Children().Append(name);
        texts->Children().Append(brief);
        head->Children().Append(texts);
        rowPanel->Children().Append(head);

        // WideLogoImage is asked for only here, so the wide logo of an application that is never
        // opened is not downloaded.
        if (open) {
            auto wide = std::make_shared<controls::Image>();
            wide->Height(90);
            wide->HorizontalAlignment(HorizontalAlignment::Left);
            wide->Source(item->WideLogoImage());
            rowPanel->Children().Append(wide);
            auto description = std::make_shared<controls::TextBlock>(item->Description);
            description->TextWrapping(TextWrapping::Wrap);
            description->Foreground(white);
            rowPanel->Children().Append(description);
            auto store = std::make_shared<controls::Button>();
            store->Content(item->ViewInStoreButtonText());
            store->Command(item->ViewInStoreCommand());
            store->HorizontalAlignment(HorizontalAlignment::Right);
            rowPanel->Children().Append(store);
        }
        row->Child(rowPanel);
        // Weak, so that the row's handler does not keep an item alive after the list has let go of
        // it.
        std::weak_ptr<AppItem> weakItem = item;
        row->Tapped([this, weakItem](const platform::InspectablePtr&, input::TappedRoutedEventArgs&) {
            if (auto it = weakItem.lock()) {
                _viewModel->SelectedItem(it);
                AppPromotionAccordion_OnSelectionChanged(it);
            }
        });
        _accordion->Children().Append(row);
    }
}

std::shared_ptr<PromotionControl> PromotionControl::Show(std::shared_ptr<PromotionControlViewModel> viewModel)
{
    auto control = std::make_shared<PromotionControl>(std::move(viewModel));
    auto popup = std::make_shared<controls::primitives::Popup>();
    // Set before the popup opens, because Close() works through this pointer and does nothing
    // without it.
    control->_popup = popup;
    std::weak_ptr<PromotionControl> weak = control;
    // Turns any closing of the popup, whether by the button or from elsewhere, into the control's
    // own Closed event, which the manager uses to reset its state.
    popup->Closed([weak](const platform::InspectablePtr&, const platform::InspectablePtr&) {
        if (auto self = weak.lock())
            self->Closed.Raise();
    });
    popup->Child(control);
    popup->IsOpen(true);
    return control;
}

void PromotionControl::Close()
{
    // Closing goes through the popup, so Closed is raised by the handler set in Show and not here.
    // A second call finds the popup shut and does nothing.
    if (_popup && _popup->IsOpen())
        _popup->IsOpen(false);
}

void PromotionControl::CloseButton_OnClick()
{
    Close();
}

void PromotionControl::AppPromotionAccordion_OnSelectionChanged(const AppItemPtr& item)
{
    // A cleared selection has no name to report, so a null item raises nothing.
    if (item && ApplicationSelected.HasHandlers())
        ApplicationSelected.Raise(item->Name);
}

// --- AppsPromotionManager ---

namespace {
std::shared_ptr<AppsPromotionManager>& InstanceSlot()
{
    static std::shared_ptr<AppsPromotionManager> instance;
    return instance;
}

platform::storage::ApplicationDataContainerPtr Settings()
{
    // The container is made on demand, so the first start needs no setup. The call may throw, and
    // each caller here wraps it in a try block so that settings trouble does not stop the
    // application.
    return platform::storage::ApplicationData::Current()->RoamingSettings()->CreateContainer(
        AppsPromotionManager::SettingsContainer, platform::storage::ApplicationDataCreateDisposition::Always);
}
} // namespace

std::shared_ptr<AppsPromotionManager> AppsPromotionManager::Instance()
{
    auto& slot = InstanceSlot();
    // The constructor is private, which rules out std::make_shared. The object must still be held
    // by a shared_ptr, since its coroutines call shared_from_this.
    if (!slot)
        slot = std::shared_ptr<AppsPromotionManager>(new AppsPromotionManager());
    return slot;
}

void AppsPromotionManager::ResetForTesting()
{
    // Frees the slot only. A coroutine still under way holds its own pointer, so the old manager
    // lives until that ends, while Instance() already makes a new one.
    InstanceSlot().reset();
}

QString AppsPromotionManager::Text(const QString& key) const
{
    return Strings()->GetString(key);
}

int AppsPromotionManager::StartsCounter()
{
    try {
        // A missing value and an unreadable store both count as 0 starts, which keeps the
        // automatic popup shut.
        return Settings()->Values().TryLookup<int32_t>(ApplicationStartsCounterKey).value_or(0);
    } catch (...) {
        return 0;
    }
}

bool AppsPromotionManager::WasShown()
{
    try {
        return Settings()->Values().TryLookup<bool>(PromotionControlShownKey).value_or(false);
    } catch (...) {
        return false;
    }
}

int AppsPromotionManager::LogoScale(double scalePercent)
{
    // Rounding picks the candidate and the tolerance then confirms it: 124.995 gives 125, but
    // 124.98 is 0.02 away and gives 100. A scale with no listed picture size, such as 175, also
    // gives 100.
    const int rounded = static_cast<int>(std::lround(scalePercent));
    for (int known : {100, 125, 150, 200, 400})
        if (rounded == known && std::abs(scalePercent - known) < 0.01)
            return known;
    return 100;
}

double AppsPromotionManager::ScalePercent() const
{
    // The test value wins over the display. A display with 1.5 raw pixels per view pixel gives
    // 150, and with no display or on an exception the result is 100.
    if (_scaleForTesting)
        return *_scaleForTesting;
    try {
        if (auto display = platform::graphics::display::DisplayInformation::GetForCurrentView())
            return display->RawPixelsPerViewPixel() * 100.0;
    } catch (...) {
    }
    return 100;
}

QUrl AppsPromotionManager::ApplicationsListAddress()
{
    QString code = Strings()->GetString(QStringLiteral("UrlLanguageCode"));
    // The code is one path segment.
    code = QString::fromLatin1(QUrl::toPercentEncoding(code.isEmpty() ? QStringLiteral("en") : code));
    QUrl url = PublisherAddresses::At(QString());
    // The code is already percent-encoded, and StrictMode keeps it so, where the default mode
    // would encode the percent signs again. The code "de" gives "/promotion/de/Applications.xml",
    // and an empty resource falls back to "en".
    url.setPath(ApplicationsXmlUrlFormat.arg(code), QUrl::StrictMode);
    return url;
}

QUrl AppsPromotionManager::LogoAddress(const QString& format, const QString& name, int scale)
{
    // The name comes from the list: it is one path segment, whatever it holds.
    QUrl url = PublisherAddresses::At(QString());
    // Both values go into one arg call on purpose. The name "A/B" is encoded to "A%2FB", and a
    // second, chained arg would take its "%2" for the place of the scale. At scale 150 the small
    // logo's path is "/promotion/images/A%2FB/SmallLogo.scale-150.png".
    url.setPath(format.arg(QString::fromLatin1(QUrl::toPercentEncoding(name)), QString::number(scale)), QUrl::StrictMode);
    return url;
}

AppItemPtr AppsPromotionManager::AppItemFromAppElement(const XmlElement& element, int scale)
{
    auto item = std::make_shared<AppItem>();
    item->Name = RequiredAttribute(element, QStringLiteral("Name"));
    item->PackageFamilyNumber = RequiredAttribute(element, QStringLiteral("PFN"));
    item->AffiliateLink = RequiredAttribute(element, QStringLiteral("AffiliateLink"));
    item->BriefDescription = FirstDescendant(element, QStringLiteral("BriefDescription")).InnerText();
    item->Description = FirstDescendant(element, QStringLiteral("Description")).InnerText();
    const XmlElement background = FirstDescendant(element, QStringLiteral("Background"));
    // The list gives no alpha, so the colour is made opaque. This matters because the row's texts
    // are drawn in white straight on it.
    item->BackgroundColor = platform::ui::Color{0xFF, ColourPart(background, QStringLiteral("r")), ColourPart(background, QStringLiteral("g")),
                                                ColourPart(background, QStringLiteral("b"))};
    // The logo paths are built from the name, so Name must be read before this point.
    item->SmallLogoImageUri = LogoAddress(ApplicationSmallLogoUrlFormat, item->Name, scale);
    item->WideLogoImageUri = LogoAddress(ApplicationWideLogoUrlFormat, item->Name, scale);
    return item;
}

AppsPromotionManager::AppItemsResponse AppsPromotionManager::ParseApplications(const QString& xml, int scale)
{
    const XmlDocument document = XmlDocument::Parse(xml);
    AppItemsResponse response;
    for (const auto& node : document.GetElementsByTagName(QStringLiteral("Application")))
        response.Items.push_back(AppItemFromAppElement(node.AsElement(), scale));
    // The element is optional. Its text is kept untrimmed and later compared exactly with
    // PackageFamilyNumber, not with the name.
    const auto selected = document.GetElementsByTagName(QStringLiteral("SelectedApplication"));
    if (selected.Size() > 0)
        response.SelectedApplication = selected.Item(0).InnerText();
    return response;
}

QCoro::Task<AppsPromotionManager::AppItemsResponse> AppsPromotionManager::GetAppItemsAsync()
{
    auto self = shared_from_this();
    // The request runs by itself and answers through the completion source, which closing the
    // popup cancels, so a closed popup ends the wait at once.
    platform::threading::TaskCompletionSource<QString> request;
    // The member and the coroutine hold copies of one source, so either the answer or the closing
    // popup can end the wait. Both use the Try forms because the other may have come first.
    _applicationsRequest = request;
    [](platform::threading::TaskCompletionSource<QString> answer, QUrl address) -> QCoro::Task<void> {
        try {
            platform::net::HttpClient client;
            client.Timeout(std::chrono::seconds(60));
            client.MaxResponseContentBufferSize(MaxListBytes);
            auto get = client.GetStringAsync(address);
            answer.TrySetResult(co_await std::move(get));
        } catch (...) {
            answer.TrySetException(std::current_exception());
        }
    }(request, ApplicationsListAddress());
    auto wait = request.Task();
    const QString text = co_await std::move(wait);
    // The answer is in, so closing the popup from now on has no request to cancel.
    _applicationsRequest.reset();

    AppItemsResponse response = ParseApplications(text, LogoScale(ScalePercent()));
    const QString own = platform::system::Package::Current().Id().FamilyName();
    // The running application must not advertise itself. A list that names nothing else then
    // counts as a failure, and the caller treats it like an unreachable service.
    std::erase_if(response.Items, [&](const AppItemPtr& item) { return item->PackageFamilyNumber == own; });
    if (response.Items.empty())
        throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("The promotion list names no other application."));
    // Items may outlive the manager through the view model, so the relay holds it weakly.
    std::weak_ptr<AppsPromotionManager> weak = weak_from_this();
    for (const AppItemPtr& item : response.Items)
        item->ViewedInStore([weak](const QString& name) {
            if (auto manager = weak.lock())
                manager->ViewedInStore.Raise(name);
        });
    co_return response;
}

std::shared_ptr<PromotionControl> AppsPromotionManager::DoShowControl(const std::shared_ptr<PromotionControlViewModel>& viewModel)
{
    try {
        auto control = PromotionControl::Show(viewModel);
        std::weak_ptr<AppsPromotionManager> weak = weak_from_this();
        control->ApplicationSelected([weak](const QString& name) {
            if (auto self = weak.lock())
                self->ApplicationSelected.Raise(name);
        });
        // The handler is stored in the control's own event, where a strong pointer would keep the
        // control alive. Comparing with _control lets a late close of an earlier popup pass
        // without resetting the state of a newer one.
        std::weak_ptr<PromotionControl> weakControl = control;
        control->Closed([weak, weakControl] {
            if (auto self = weak.lock(); self && self->_control == weakControl.lock())
                self->PromotionControlPopupClosed();
        });
        _control = control;
        return control;
    } catch (...) {
        qCWarning(lcPromotion) << "the promotion could not be shown:" << platform::MessageOf(std::current_exception());
        // An automatic showing has set the flag before calling this, so it is cleared here or
        // later requests would be turned away.
        _isShowing = false;
        return nullptr;
    }
}

void AppsPromotionManager::PromotionControlPopupClosed()
{
    // Cancelling ends the wait in GetAppItemsAsync, and ShowPromotionControlAsync then returns
    // without a message. The source must be cancelled before it is dropped.
    if (_applicationsRequest)
        _applicationsRequest->TrySetCanceled();
    _applicationsRequest.reset();
    _isShowing = false;
    _control.reset();
}

void AppsPromotionManager::OnControlShown()
{
    try {
        // A popup opened by the user sets the flag too, so the automatic one does not follow
        // later. If the write fails, the event is still raised.
        Settings()->Values().Insert(PromotionControlShownKey, true);
    } catch (...) {
    }
    ContolShown.Raise();
}

QCoro::Task<void> AppsPromotionManager::OnApplicationStarted()
{
    auto self = shared_from_this();
    const int counter = StartsCounter() + 1;
    try {
        Settings()->Values().Insert(ApplicationStartsCounterKey, static_cast<int32_t>(counter));
    } catch (...) {
    }
    // The counter is read back from the store: with 2 stored, a successful write gives 3 and
    // passes, a failed one still gives 2 and does not. The test is "at least 3" so that a start
    // whose list could not be fetched is followed by another try at the next start.
    if (StartsCounter() >= 3 && !WasShown()) {
        auto show = ShowPromotionControlAsync(false);
        co_await std::move(show);
    }
}

QCoro::Task<void> AppsPromotionManager::ShowPromotionControlAsync(bool userInitiated)
{
    if (_isShowing)
        co_return;
    auto self = shared_from_this();
    std::shared_ptr<PromotionControl> control;
    std::exception_ptr failure;
    try {
        auto viewModel = std::make_shared<PromotionControlViewModel>();
        // A user who asked sees the popup at once with its loading text. The automatic popup waits
        // until the list has arrived, so a failed request shows nothing at all.
        if (userInitiated)
            control = DoShowControl(viewModel);
        _isShowing = true;
        viewModel->IsLoading(true);
        auto get = GetAppItemsAsync();
        AppItemsResponse response = co_await std::move(get);
        viewModel->Applications(response.Items);
        viewModel->IsLoading(false);
        if (!userInitiated)
            control = DoShowControl(viewModel);
        if (response.SelectedApplication) {
            const QString wanted = *response.SelectedApplication;
            AppItemPtr match;
            for (const AppItemPtr& item : response.Items)
                if (item->PackageFamilyNumber == wanted) {
                    match = item;
                    break;
                }
            // The match is null when the wanted package is not in the list, for example because it
            // is the running application that was filtered out. All rows then stay closed.
            viewModel->SelectedItem(match);
        }
        // Without a control nothing was seen, so the shown flag stays unset and a later start may
        // try again.
        if (control)
            OnControlShown();
    } catch (...) {
        // The exception is stored because co_await is not allowed inside a catch block, and the
        // message below has to be awaited.
        failure = std::current_exception();
    }
    // After success the flag stays set until the popup closes. When closing the popup cancelled
    // the wait, PromotionControlPopupClosed has already reset the state, and the user needs no
    // message.
    if (!failure || platform::IsCancellation(failure))
        co_return;
    qCInfo(lcPromotion) << "the promotion list is not available:" << platform::MessageOf(failure);
    if (userInitiated) {
        // A message that cannot be shown must not skip the cleanup below, so its failure is
        // swallowed.
        try {
            const QString message = Text(QStringLiteral("ServiceIsNotAvailable"));
            if (_presenter) {
                auto shown = _presenter(message);
                co_await std::move(shown);
            } else {
                auto dialog = std::make_shared<platform::ui::popups::MessageDialog>(message);
                auto shown = dialog->ShowAsync();
                co_await std::move(shown);
            }
        } catch (...) {
        }
    }
    if (control)
        control->Close();
    // Needed for an automatic showing that failed before it had a control: no popup closes there,
    // so no handler resets the state.
    _control.reset();
    _isShowing = false;
}

} // namespace ads
