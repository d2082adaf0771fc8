#pragma once
// The promotion of the publisher's other applications: a popup listing them with logos,
// descriptions and a button that opens each one's store page. AppsPromotionManager counts
// application starts, opens the popup by itself at the third start (once per user: the counter
// and the shown flag roam), fetches the list over HTTP and drives the popup. The application
// contains the library but never calls it.
#include "platform/data/XmlDocument.h"
#include "platform/foundation/Event.h"
#include "platform/threading/TaskCompletionSource.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"
#include "platform/xaml/media/Brush.h"
#include "ui_kit/BindableBase.h"
#include "ui_kit/MessageBox.h"
#include "ui_kit/SettingsOption.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::xaml::media::imaging {
class BitmapImage;
}
namespace platform::xaml::controls {
class StackPanel;
class Button;
class Border;
class TextBlock;
namespace primitives {
class Popup;
}
} // namespace platform::xaml::controls
namespace ui_kit {
class RelayCommand;
}

namespace ads {

// One application of the list.
class AppItem : public platform::xaml::data::ICustomPropertyProvider, public std::enable_shared_from_this<AppItem> {
public:
    QString Name, BriefDescription, Description, PackageFamilyNumber, AffiliateLink;
    platform::ui::Color BackgroundColor;
    QUrl SmallLogoImageUri, WideLogoImageUri;

    // Made on first read and kept; the logos are fetched over HTTP (web addresses only).
    std::shared_ptr<platform::xaml::media::SolidColorBrush> BackgroundColorBrush();
    std::shared_ptr<platform::xaml::media::imaging::BitmapImage> SmallLogoImage();
    std::shared_ptr<platform::xaml::media::imaging::BitmapImage> WideLogoImage();
    // The resource "ViewInStoreButton/Content" of "AppPromotion.UWP/Resources".
    QString ViewInStoreButtonText();
    const std::shared_ptr<ui_kit::RelayCommand>& ViewInStoreCommand();

    // Opens the affiliate link (web addresses only; anything else is logged and nothing opens),
    // or with none the store page of the package; then raises ViewedInStore with the name.
    QCoro::Task<void> ViewInStore();
    // What ViewInStore opens; empty when the link is refused.
    QUrl StoreTarget() const;
    platform::Event<const QString&> ViewedInStore;

    QVariant GetPropertyValue(const QString& name) const override;
    bool SetPropertyValue(const QString&, const QVariant&) override { return false; }

    static constexpr qint64 MaxLogoBytes = 2 * 1024 * 1024;

private:
    std::shared_ptr<platform::xaml::media::imaging::BitmapImage> Fetch(const QUrl& uri);

    std::shared_ptr<platform::xaml::media::SolidColorBrush> _brush;
    std::shared_ptr<platform::xaml::media::imaging::BitmapImage> _smallLogo, _wideLogo;
    std::optional<QString> _buttonText;
    std::shared_ptr<ui_kit::RelayCommand> _command;
};
using AppItemPtr = std::shared_ptr<AppItem>;

class PromotionControlViewModel : public ui_kit::BindableBase {
public:
    const AppItemPtr& SelectedItem() const { return _selectedItem; }
    void SelectedItem(AppItemPtr value) { SetProperty(_selectedItem, std::move(value), QStringLiteral("SelectedItem")); }
    const std::vector<AppItemPtr>& Applications() const { return _applications; }
    void Applications(std::vector<AppItemPtr> value);
    bool IsLoading() const { return _isLoading; }
    void IsLoading(bool value) { SetProperty(_isLoading, value, QStringLiteral("IsLoading")); }

private:
    AppItemPtr _selectedItem;
    std::vector<AppItemPtr> _applications;
    bool _isLoading = false;
};

// The popup's content: a title, the list of applications (the selected one open with its long
// description, wide logo and store button) and a close button; it covers the window.
class PromotionControl : public ui_kit::MessageBox {
public:
    explicit PromotionControl(std::shared_ptr<PromotionControlViewModel> viewModel);
    ~PromotionControl() override;

    // Opens a popup with a new control over `viewModel`; the popup's closing raises Closed.
    static std::shared_ptr<PromotionControl> Show(std::shared_ptr<PromotionControlViewModel> viewModel);
    void Close();

    const std::shared_ptr<PromotionControlViewModel>& ViewModel() const { return _viewModel; }
    platform::Event<> Closed;
    // Raised with the name of the application chosen in the list.
    platform::Event<const QString&> ApplicationSelected;

    void CloseButton_OnClick();
    // The list's selection changed to `item` (none: cleared).
    void AppPromotionAccordion_OnSelectionChanged(const AppItemPtr& item);
    const std::shared_ptr<platform::xaml::controls::StackPanel>& Accordion() const { return _accordion; }
    const std::shared_ptr<platform::xaml::controls::Button>& CloseButton() const { return _closeButton; }
    const std::shared_ptr<platform::xaml::controls::primitives::Popup>& Popup() const { return _popup; }

protected:
    void OnActualThemeChanged() override { ApplyTheme(); }

private:
    void InitializeComponent();
    void Rebuild();
    // The card and its texts in the brushes of the control's theme.
    void ApplyTheme();

    bool _contentLoaded = false;
    std::shared_ptr<PromotionControlViewModel> _viewModel;
    std::shared_ptr<platform::xaml::controls::StackPanel> _accordion;
    std::shared_ptr<platform::xaml::controls::Button> _closeButton;
    std::shared_ptr<platform::xaml::controls::Border> _card;
    std::shared_ptr<platform::xaml::controls::TextBlock> _title, _loadingText;
    std::shared_ptr<platform::xaml::controls::primitives::Popup> _popup;
    platform::EventToken _vmToken, _loadedToken;
};

class AppsPromotionManager : public std::enable_shared_from_this<AppsPromotionManager> {
public:
    static inline const QString ApplicationStartsCounterKey = QStringLiteral("ApplicationStartsCounterKey");
    static inline const QString PromotionControlShownKey = QStringLiteral("PromotionControlShownKey");
    static inline const QString SettingsContainer = QStringLiteral("AppsPromotionSettings");
    static inline const QString ResourceMap = QStringLiteral("AppPromotion.UWP/Resources");
    // On the publisher's host (ads::PublisherAddresses); {0} the language code, the name, {1} the scale.
    static inline const QString ApplicationsXmlUrlFormat = QStringLiteral("/promotion/%1/Applications.xml");
    static inline const QString ApplicationSmallLogoUrlFormat = QStringLiteral("/promotion/images/%1/SmallLogo.scale-%2.png");
    static inline const QString ApplicationWideLogoUrlFormat = QStringLiteral("/promotion/images/%1/WideLogo.scale-%2.png");
    static constexpr qint64 MaxListBytes = 1024 * 1024;

    struct AppItemsResponse {
        std::vector<AppItemPtr> Items;
        std::optional<QString> SelectedApplication;
    };

    static std::shared_ptr<AppsPromotionManager> Instance();

    // Counts a start; from the third on, the popup opens by itself once.
    QCoro::Task<void> OnApplicationStarted();
    QCoro::Task<void> ShowPromotionControlAsync(bool userInitiated);
    // The list, without the running application; fails when nothing is left.
    QCoro::Task<AppItemsResponse> GetAppItemsAsync();
    // Reads a list's text (a DOCTYPE is refused); every required item must be there. The logo
    // addresses use `scale`.
    static AppItemsResponse ParseApplications(const QString& xml, int scale);

    bool IsShowing() const { return _isShowing; }
    const std::shared_ptr<PromotionControl>& Control() const { return _control; }
    int StartsCounter();
    bool WasShown();

    platform::Event<const QString&> ViewedInStore;
    platform::Event<const QString&> ApplicationSelected;
    platform::Event<> ContolShown;

    // The display's scale in percent as the logo addresses name it: 100, 125, 150, 200 or 400,
    // otherwise 100.
    static int LogoScale(double scalePercent);
    static QUrl ApplicationsListAddress();
    static QUrl LogoAddress(const QString& format, const QString& name, int scale);

    // Test seams: the display's scale, and how the "service not available" message is shown.
    void ScaleForTesting(std::optional<double> percent) { _scaleForTesting = percent; }
    using MessagePresenter = std::function<QCoro::Task<void>(QString message)>;
    void SetMessagePresenterForTesting(MessagePresenter presenter) { _presenter = std::move(presenter); }
    static void ResetForTesting();

private:
    AppsPromotionManager() = default;
    std::shared_ptr<PromotionControl> DoShowControl(const std::shared_ptr<PromotionControlViewModel>& viewModel);
    void OnControlShown();
    void PromotionControlPopupClosed();
    static AppItemPtr AppItemFromAppElement(const platform::data::xml::XmlElement& element, int scale);
    double ScalePercent() const;
    QString Text(const QString& key) const;

    bool _isShowing = false;
    std::optional<platform::threading::TaskCompletionSource<QString>> _applicationsRequest;
    std::shared_ptr<PromotionControl> _control;
    std::optional<double> _scaleForTesting;
    MessagePresenter _presenter;
};

} // namespace ads
