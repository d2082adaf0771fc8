/*
 * Builds the window's root page as a stack of layers (background picture, dimming rectangle,
 * navigation frame), with snow slipped under the frame when the theme calls for it. The theme
 * manager drives the look: OnLoaded subscribes to it once and applies the current theme by hand,
 * and later changes arrive through ThemeChanged and UpdateBackground. Keys go to the page in the
 * frame first, and back navigation gets what that page leaves.
 */
#include "shell/MainFrame.h"

#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Brush.h"
#include "platform/xaml/media/animation/Storyboard.h"
#include "shell/AnalyticsHelper.h"
#include "shell/App.h"
#include "shell/BrandLoader.h"
#include "shell/SettingsManager.h"
#include "shell/SuspensionManager.h"
#include "shell/ThemeManager.h"
#include "shell/Theme.h"
#include "shell/MainPage.h"
#include "shell/StandInPages.h"
#include "shell/ViewModelLocator.h"

#include <QDebug>
#include <chrono>

namespace shell {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
namespace anim = platform::xaml::media::animation;

MainFrameViewModel::MainFrameViewModel()
{
    OpenAppNumberIncrement();
}

// Without an application object a settings manager is made on the spot, so the view model can be
// constructed there too.
void MainFrameViewModel::OpenAppNumberIncrement()
{
    auto* app = App();
    auto settings = app ? app->SettingsManager() : std::make_shared<SettingsManager>();
    settings->OpenAppNumber(settings->OpenAppNumber() + 1);
}

shell::App* MainFrame::App()
{
    return App::Current();
}

MainFrame::MainFrame()
{
    _layoutRoot = std::make_shared<Grid>();
    _layoutRoot->Name(QStringLiteral("LayoutRoot"));

    _backgroundImage = std::make_shared<Image>();
    _backgroundImage->Name(QStringLiteral("BackgroundImage"));
    _backgroundImage->Stretch(media::Stretch::UniformToFill);
    _backgroundImage->IsHitTestVisible(false);
    _dimRect = std::make_shared<shapes::Rectangle>();
    _dimRect->Name(QStringLiteral("DimRect"));
    _dimRect->IsHitTestVisible(false);
    _dimRect->Visibility(Visibility::Collapsed);

    _frameWindow = std::make_shared<controls::Frame>();
    _frameWindow->Name(QStringLiteral("frame"));

    _layoutRoot->Children().Append(_backgroundImage);
    _layoutRoot->Children().Append(_dimRect);
    _layoutRoot->Children().Append(_frameWindow);
    Content(_layoutRoot);

    DataContext(Box(std::static_pointer_cast<ViewModelBase>(ViewModelLocator::MainFrameViewModel())));
    Loaded.Add([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnLoaded(); });

    // Tracking is optional: a std::exception from the lookup or the setup is logged, and
    // construction goes on.
    try {
        AnalyticsHelper::Setup(BrandLoader().GetString(QStringLiteral("AnalyticsId")));
    } catch (const std::exception& e) {
        qWarning() << "main frame: no tracking id:" << e.what();
    }
    // The name must be in the resources before Navigate creates a main page, because that page
    // reads it for its title.
    AppNameLoad();
    SuspensionManager::RegisterFrame(_frameWindow, FrameSessionKey);
}

// The snow animations repeat forever and have no end of their own. A page that never showed snow
// has no storyboard to stop.
MainFrame::~MainFrame()
{
    if (_storyboardSnow)
        _storyboardSnow->Stop();
}

void MainFrame::AppNameLoad()
{
    Application::Current()->Resources()->Insert(QStringLiteral("AppName"), BrandLoader().GetName());
}

void MainFrame::Navigate()
{
    auto* app = App();
    QVariant parameter;
    if (app && !app->Files().empty()) {
        parameter = BoxStorageItem(app->Files().front());
        // Handed over once: a later launch shows the main page without reopening this file.
        app->Files({});
    }
    _frameWindow->Navigate(xaml_typename<MainPage>(), parameter);
}

void MainFrame::OnLoaded()
{
    auto* app = App();
    auto themes = app ? app->ThemeManager() : nullptr;
    if (!themes)
        return;
    // Loaded can be raised again when the page returns to the tree, and a second pair of handlers
    // would do each update twice.
    if (!_subscribed) {
        _subscribed = true;
        // The handlers hold the page weakly, so the theme manager neither keeps it alive nor calls
        // into one that is gone. shared_from_this needs an owning shared_ptr, which does not exist
        // yet in the constructor.
        std::weak_ptr<MainFrame> weak = std::static_pointer_cast<MainFrame>(shared_from_this());
        themes->ThemeChanged.Add([weak](const QString& name) {
            if (auto self = weak.lock())
                self->ThemeChanged(name);
        });
        themes->PropertyChanged.Add([weak](platform::xaml::data::INotifyPropertyChanged*, const ui_kit::PropertyChangedEventArgs& args) {
            const QString name = args.PropertyName();
            // An empty property name means that everything may have changed, so it refreshes the
            // background as well.
            if (name.isEmpty() || name == QLatin1String("BackgroundImage") || name == QLatin1String("Theme"))
                if (auto self = weak.lock())
                    self->UpdateBackground();
        });
    }
    // The events report later changes only, so the state at load is applied here. With no theme
    // the name is empty, which leaves the snow off.
    ThemeChanged(themes->Theme() ? themes->Theme()->Name() : QString());
    UpdateBackground();
}

// Builds the layer hidden and the storyboard unstarted. ThemeChanged calls this the first time the
// snow theme is chosen and reuses both afterwards.
void MainFrame::BuildSnow()
{
    _snowflakesGrid = std::make_shared<Canvas>();
    _snowflakesGrid->Name(QStringLiteral("SnowflakesGrid"));
    _snowflakesGrid->IsHitTestVisible(false);
    _snowflakesGrid->Visibility(Visibility::Collapsed);
    _storyboardSnow = std::make_shared<anim::Storyboard>();
    // Thirteen flakes across the width, each falling at its own pace from its own start.
    static constexpr int Flakes[] = {0, 2, 5, 7, 9, 10, 11, 12, 13, 14, 15};
    int i = 0;
    for (int n : Flakes) {
        auto flake = std::make_shared<TextBlock>();
        flake->Name(QStringLiteral("Flake%1").arg(n));
        flake->Text(QString(QChar(0x2744)));
        // Size, place and pace are derived from n, so they are the same on each run. For n = 5 the
        // size is 14 + 35 % 16 = 17 and the fall lasts 7000 + 6850 % 6000 = 7850 ms.
        flake->FontSize(14 + (n * 7) % 16);
        flake->Foreground(std::make_shared<media::SolidColorBrush>(platform::ui::ColorHelper::FromArgb(0xCC, 0xFF, 0xFF, 0xFF)));
        // The remainder is taken before 30 is added, so n = 15 gives 30 + 1245 % 1200 = 75.
        Canvas::SetLeft(flake, 30 + n * 83 % 1200);
        _snowflakesGrid->Children().Append(flake);
        auto fall = std::make_shared<anim::DoubleAnimation>();
        fall->From(-40.0);
        fall->To(900.0);
        fall->Duration(std::chrono::milliseconds(7000 + (n * 1370) % 6000));
        // Starts lie 900 ms apart and wrap at five seconds: i = 6 begins at 5400 % 5000 = 400 ms.
        fall->BeginTime(std::chrono::milliseconds((i * 900) % 5000));
        fall->RepeatBehavior(anim::RepeatBehavior::Forever());
        anim::Storyboard::SetTarget(fall, flake);
        anim::Storyboard::SetTargetProperty(fall, Canvas::TopProperty());
        _storyboardSnow->Children().push_back(fall);
        ++i;
    }
    // Above the background, under the pages.
    _layoutRoot->Children().InsertAt(2, _snowflakesGrid);
}

// Both layers are set on each call, so a missing manager or theme clears the old values.
void MainFrame::UpdateBackground()
{
    auto* app = App();
    auto themes = app ? app->ThemeManager() : nullptr;
    const ThemePtr theme = themes ? themes->Theme() : nullptr;
    _layoutRoot->Background(theme ? theme->BackgroundColor() : nullptr);
    _backgroundImage->Source(themes ? themes->BackgroundImage() : nullptr);
}

bool MainFrame::IsSnowing() const
{
    return _snowing;
}

void MainFrame::ThemeChanged(const QString& themeName)
{
    if (themeName == SnowThemeName) {
        if (!_snowflakesGrid)
            BuildSnow();
        // Stopping first restarts the fall when the snow theme is applied again while it runs.
        _storyboardSnow->Stop();
        _storyboardSnow->Begin();
        _snowing = true;
        _snowflakesGrid->Visibility(Visibility::Visible);
    } else if (_snowflakesGrid && _snowflakesGrid->Visibility() == Visibility::Visible) {
        _storyboardSnow->Stop();
        _snowing = false;
        _snowflakesGrid->Visibility(Visibility::Collapsed);
    }
    auto* app = App();
    auto themes = app ? app->ThemeManager() : nullptr;
    const bool light = themes && themes->IsThemeLight();
    RequestedTheme(light ? ElementTheme::Light : ElementTheme::Dark);
    ApplyThemeToTitleBar();
}

void MainFrame::ApplyThemeToTitleBar()
{
    // The theme manager records the title-bar colours of the active theme at every change; the
    // window takes them where the window manager lets an application colour its title bar.
}

namespace {
// Keys typed in a text or password box belong to the editing: backspace there must delete a
// character, not navigate back.
bool FromTextInput(const RoutedEventArgs& e)
{
    const auto source = e.OriginalSource();
    return std::dynamic_pointer_cast<TextBox>(source) || std::dynamic_pointer_cast<PasswordBox>(source);
}
} // namespace

void MainFrame::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (FromTextInput(e))
        return;
    // An auto-repeated press (the key held down) reaches the page once, on its first press.
    if (e.KeyStatus().RepeatCount != 1 || e.KeyStatus().WasKeyDown)
        return;
    OnPageKey(e);
    if (e.Handled())
        return;
    const VirtualKey key = e.Key();
    // Reached only when the page left the key alone. Back is the backspace key; with nothing to go
    // back to, the key stays unhandled.
    if ((key == VirtualKey::Back || key == VirtualKey::Escape || key == VirtualKey::GoBack) && _frameWindow->CanGoBack()) {
        _frameWindow->GoBack();
        e.Handled(true);
    }
}

// Escape is the one key also passed on at its release; the key status tells the page which of the
// two it got.
void MainFrame::OnKeyUp(input::KeyRoutedEventArgs& e)
{
    if (!FromTextInput(e) && e.Key() == VirtualKey::Escape)
        OnPageKey(e);
}

void MainFrame::OnPageKey(input::KeyRoutedEventArgs& e)
{
    if (auto page = std::dynamic_pointer_cast<MainPage>(_frameWindow->CurrentPage()))
        page->DoKeyDown(e);
    // The search results page (the workspace's, or the stand-in before it is installed).
    if (auto page = std::dynamic_pointer_cast<standins::BaseArchivePage>(_frameWindow->CurrentPage()))
        page->DoKeyDown(e);
    if (auto page = std::dynamic_pointer_cast<standins::ViewerPage>(_frameWindow->CurrentPage()))
        page->DoKeyDown(e);
}

} // namespace shell
