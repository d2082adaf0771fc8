/*
 * Builds the personalisation pane in code, once, and afterwards only repaints it. Clicks and taps
 * go out to the theme manager or the view model and change nothing on screen themselves. The
 * answer comes back as an event: a theme change or any property change of the view model runs
 * Refresh, which reads the whole state afresh. A change of the background setting takes one step
 * more, through the view model's UpdateBackgroundSelection. These subscriptions are made in
 * OnLoaded and given back in OnUnoaded, which the destructor calls as well.
 */
#include "shell/SettingsFlyoutControl.h"

#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/controls/ScrollViewer.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "platform/xaml/media/Transform.h"
#include "platform/xaml/media/animation/Storyboard.h"
#include "platform/xaml/media/Imaging.h"
#include "shell/MainFrame.h"
#include "shell/SettingsManager.h"
#include "shell/ThemeManager.h"
#include "ui_kit/UITools.h"

#include <QUrl>
#include <chrono>

namespace shell {

using namespace platform::xaml;
using namespace platform::xaml::controls;

namespace {

QString Text(const char* key) { return platform::resources::ResourceLoader::GetForCurrentView()->GetString(QString::fromLatin1(key)); }

std::shared_ptr<TextBlock> Header(const QString& text, double size = 16)
{
    auto t = std::make_shared<TextBlock>(text);
    t->FontSize(size);
    t->FontWeight(FontWeight::SemiBold);
    t->TextWrapping(TextWrapping::Wrap);
    return t;
}

// The view model hands out thicknesses as text: "1" gives one unit on all four sides, and text
// that is not a number gives 0.
Thickness Uniform(const QString& thickness) { return Thickness(thickness.toDouble()); }

// The width of a theme's cell in the list.
constexpr double ThemeCellWidth = 112;
// The width a built-in background picture is decoded to for its tile.
constexpr int TilePictureWidth = 384;

} // namespace

// With horizontal scrolling disabled the content is held to the width of the pane, so its texts
// wrap instead of running out sideways.
UIElementPtr ScrollingPaneContent(const std::shared_ptr<StackPanel>& content)
{
    auto scroller = std::make_shared<ScrollViewer>();
    scroller->HorizontalScrollBarVisibility(ScrollBarVisibility::Disabled);
    scroller->VerticalScrollBarVisibility(ScrollBarVisibility::Auto);
    scroller->Content(content);
    ui_kit::UITools::SetRTLFlowIfNeed(content);
    return scroller;
}

// A null view model is replaced by a new one, so the other methods use _viewModel without a check.
// Build runs here, so the pane's parts exist before the first Loaded; the colours and frames come
// only with Refresh.
SettingsFlyoutControl::SettingsFlyoutControl(std::shared_ptr<SettingsFlyoutsViewModel> viewModel)
    : _viewModel(viewModel ? std::move(viewModel) : std::make_shared<SettingsFlyoutsViewModel>())
{
    Name(QStringLiteral("settingsFlyout"));
    DataContext(platform::Box(std::static_pointer_cast<ViewModelBase>(_viewModel)));
    Build();
    Loaded([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnLoaded(); });
    Unloaded([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnUnoaded(); });
}

// The subscribed handlers capture this, so they must be gone before the members are. After an
// ordinary Unloaded the call finds _subscribed false and merely stops the storyboard again.
SettingsFlyoutControl::~SettingsFlyoutControl() { OnUnoaded(); }

void SettingsFlyoutControl::Build()
{
    // The snow theme's thumbnail sways gently while the pane is loaded.
    _snowflakeStoryboard = std::make_shared<media::animation::Storyboard>();
    auto sway = std::make_shared<media::animation::DoubleAnimation>();
    // One sweep from -3 to 3 takes 1.6 seconds and the automatic reverse as long again, so a full
    // sway lasts 3.2 seconds.
    sway->From(-3.0);
    sway->To(3.0);
    sway->Duration(std::chrono::milliseconds(1600));
    sway->AutoReverse(true);
    sway->RepeatBehavior(media::animation::RepeatBehavior::Forever());
    // Only the property is fixed here. The transform to move is set in ThumbnailImage_Loaded,
    // because no thumbnail exists yet.
    media::animation::Storyboard::SetTargetProperty(sway, media::TranslateTransform::YProperty());
    _snowflakeStoryboard->Children().push_back(sway);

    auto root = std::make_shared<StackPanel>();
    root->Name(QStringLiteral("SettingsRoot"));
    root->Spacing(12);
    root->Margin(Thickness(16, 12, 16, 20));
    _title = Header(Text("PersonalizationCharm/Title"), 20);
    _title->FontWeight(FontWeight::Normal);
    root->Children().Append(_title);

    // The themes, as thumbnails with their names; the active one framed.
    _themeHeader = Header(Text("ThemeHeader"));
    root->Children().Append(_themeHeader);
    _themeList = std::make_shared<GridView>();
    _themeList->Name(QStringLiteral("ThemeListView"));
    _themeList->IsItemClickEnabled(true);
    // The active theme is marked by a cell's frame and chosen by a click, so the list keeps no
    // selection of its own that could disagree with the manager.
    _themeList->SelectionMode(ListViewSelectionMode::None);
    // The factory makes an empty cell. Its theme arrives through DataContextChanged, possibly more
    // than once for the same cell.
    _themeList->ItemTemplate(std::make_shared<DataTemplate>([this]() -> UIElementPtr {
        auto frame = std::make_shared<Border>();
        frame->BorderThickness(Thickness(2));
        frame->Padding(Thickness(2));
        auto cell = std::make_shared<StackPanel>();
        cell->Spacing(4);
        // The border and the padding take 2 each on both sides, 8 together, so 104 is left for the
        // content of a cell 112 wide.
        cell->Width(ThemeCellWidth - 8);
        auto thumbnail = std::make_shared<Image>();
        thumbnail->Name(QStringLiteral("ThumbnailImage"));
        thumbnail->Height(60);
        thumbnail->Stretch(media::Stretch::UniformToFill);
        auto name = std::make_shared<TextBlock>();
        name->FontSize(12);
        name->TextWrapping(TextWrapping::Wrap);
        name->Margin(Thickness(2, 0, 2, 2));
        // Loading and receiving a theme can happen in either order, so both paths call
        // ThumbnailImage_Loaded; it returns early while the source or the tag is still missing.
        thumbnail->Loaded([this](const platform::InspectablePtr& sender, const RoutedEventArgs&) { ThumbnailImage_Loaded(sender); });
        cell->Children().Append(thumbnail);
        cell->Children().Append(name);
        frame->Child(cell);
        // The handler below is stored in the frame itself; a strong pointer in it would keep the
        // frame alive for good.
        std::weak_ptr<Border> weakFrame = frame;
        frame->DataContextChanged([this, weakFrame, thumbnail, name](const platform::InspectablePtr&, const DataContextChangedEventArgs& e) {
            auto theme = platform::Unbox<Theme>(e.NewValue());
            // A context without a theme leaves the cell and its entry as they were.
            if (!theme)
                return;
            name->Text(theme->DisplayName());
            // The tag must be set before ThumbnailImage_Loaded runs, since it recognises the snow
            // theme by this name.
            thumbnail->Tag(theme->Name());
            if (!theme->ThumbnailImage().isEmpty())
                thumbnail->Source(std::make_shared<media::imaging::BitmapImage>(QUrl(theme->ThumbnailImage())));
            if (thumbnail->IsLoaded())
                ThumbnailImage_Loaded(thumbnail);
            // A container given another theme keeps one entry.
            auto self = weakFrame.lock();
            bool known = false;
            for (auto& cell : _themeCells)
                if (cell.first.lock() == self) {
                    cell.second = theme;
                    known = true;
                }
            if (!known)
                _themeCells.emplace_back(weakFrame, theme);
            // A cell may be filled after the last Refresh, so the frames are brought up to date
            // here too.
            FrameActiveTheme();
        });
        return frame;
    }));
    _themeList->ItemClick([this](const platform::InspectablePtr&, const ItemClickEventArgs& e) { ThemeList_ItemClick(e.ClickedItem()); });
    root->Children().Append(_themeList);

    // The backgrounds: a plain frame when not chosen, the accent frame when chosen.
    _backgroundsBlock = std::make_shared<StackPanel>();
    _backgroundsBlock->Name(QStringLiteral("BackgroundsBlock"));
    _backgroundsBlock->Spacing(8);
    _backgroundsBlock->Children().Append(Header(Text("BackgroundHeader")));
    auto tiles = std::make_shared<Grid>();
    for (int c = 0; c < 3; ++c)
        tiles->ColumnDefinitions().push_back(ColumnDefinition{GridLength::Star()});
    tiles->RowDefinitions().push_back(RowDefinition{GridLength::Auto()});
    tiles->RowDefinitions().push_back(RowDefinition{GridLength::Auto()});
    // The null entries belong to tiles 1 to 3, which show a picture; the branch below never reads
    // them.
    const char* labels[6] = {"BackgroundNone", nullptr, nullptr, nullptr, "BackgroundOwnPicture", "BackgroundPictureOfTheDay"};
    for (int i = 0; i < 6; ++i) {
        auto face = std::make_shared<Grid>();
        face->Height(56);
        if (i >= 1 && i <= 3) {
            // The middle of the picture decoded at a third of its size, cut by the tile: shrunk
            // to the tile whole, its thin strokes would vanish.
            auto picture = std::make_shared<Image>();
            picture->Stretch(media::Stretch::None);
            picture->Name(QStringLiteral("BackgroundPicture%1").arg(i));
            _pictures[size_t(i)] = picture;
            face->Children().Append(picture);
        } else {
            auto label = std::make_shared<TextBlock>(Text(labels[i]));
            label->FontSize(12);
            label->TextWrapping(TextWrapping::Wrap);
            label->TextAlignment(TextAlignment::Center);
            label->HorizontalAlignment(HorizontalAlignment::Center);
            label->VerticalAlignment(VerticalAlignment::Center);
            label->Margin(Thickness(4));
            face->Children().Append(label);
        }
        _faces[size_t(i)] = face;
        auto frame = std::make_shared<Border>();
        frame->Child(face);
        _frames[size_t(i)] = frame;
        // Three elements are nested: the tile carries the plain line, the frame inside it the
        // accent line, and the face the picture or label. Refresh sets their thicknesses and
        // colours.
        auto tile = std::make_shared<Border>();
        tile->Name(QStringLiteral("BackgroundTile%1").arg(i));
        tile->Margin(Thickness(3));
        tile->Child(frame);
        tile->Tapped([this, i](const platform::InspectablePtr&, input::TappedRoutedEventArgs&) { Background_Tapped(i); });
        // Six tiles fill two rows of three: tile 4 lands in column 1 (4 % 3) of row 1 (4 / 3).
        Grid::SetColumn(tile, i % 3);
        Grid::SetRow(tile, i / 3);
        _tiles[size_t(i)] = tile;
        tiles->Children().Append(tile);
    }
    _backgroundsBlock->Children().Append(tiles);
    root->Children().Append(_backgroundsBlock);

    // The language, applied at the next start.
    root->Children().Append(Header(Text("LanguageHeader")));
    _languageSelector = std::make_shared<ui_kit::LanguageSelectionControl>();
    _languageSelector->Name(QStringLiteral("LanguageSelector"));
    root->Children().Append(_languageSelector);
    _restartText = std::make_shared<TextBlock>();
    _restartText->Name(QStringLiteral("RestartMessage"));
    _restartText->TextWrapping(TextWrapping::Wrap);
    _restartText->Visibility(Visibility::Collapsed);
    root->Children().Append(_restartText);

    Content(ScrollingPaneContent(root));
}

// Cells are held weakly, so entries whose frame is gone are removed during the same walk. erase
// returns the next entry, which is why the iterator advances only for the living ones.
void SettingsFlyoutControl::FrameActiveTheme()
{
    auto manager = SettingsFlyoutsViewModel::Themes();
    const ThemePtr active = manager->Theme();
    const auto accent = active ? active->AccentColor() : nullptr;
    for (auto it = _themeCells.begin(); it != _themeCells.end();) {
        auto frame = it->first.lock();
        if (!frame) {
            it = _themeCells.erase(it);
            continue;
        }
        // Only the brush changes. The border keeps its thickness of 2, so a cell does not shift
        // when it gains or loses the frame.
        frame->BorderBrush(it->second == active ? accent : nullptr);
        ++it;
    }
}

// Every value is set from the current state and none from what was shown before, so this may run
// for any event and any number of times. Without an active theme the brushes are null and the
// backgrounds stay visible.
void SettingsFlyoutControl::Refresh()
{
    auto manager = SettingsFlyoutsViewModel::Themes();
    const ThemePtr theme = manager->Theme();
    const bool light = manager->IsThemeLight();
    // The frames and faces in the active theme's colours: the chosen tile's frame in its accent.
    const auto accent = theme ? theme->AccentColor() : nullptr;
    const auto plain = theme ? theme->BorderColor() : nullptr;
    const auto ground = theme ? theme->ItemBackgroundColor() : nullptr;
    for (int i = 0; i < 6; ++i) {
        const size_t n = size_t(i);
        _tiles[n]->BorderThickness(Uniform(_viewModel->BackgroundBorder(i)));
        _tiles[n]->BorderBrush(plain);
        _frames[n]->BorderThickness(Uniform(_viewModel->BackgroundSelectedBorder(i)));
        _frames[n]->BorderBrush(accent);
        // A tile keeps its size when a frame comes or goes: one plus one, or two plus none.
        const double outer = _viewModel->BackgroundBorder(i).toDouble() + _viewModel->BackgroundSelectedBorder(i).toDouble();
        // A tile that is not chosen has an outer line of 1 and no accent line, so the padding is
        // 1. The lower bound of 0 prevents a negative padding if the lines ever add up to more
        // than 2.
        _frames[n]->Padding(Thickness(std::max(0.0, 2.0 - outer)));
        // Tile 0 shows the theme's own background colour; the picture tiles are given the same
        // colour further down.
        _faces[n]->Background(i == 0 ? (theme ? theme->BackgroundColor() : nullptr) : ground);
        if (auto image = _pictures[n]) {
            // The picture as the pages would show it in this theme.
            const QString address = manager->BackgroundImages()[size_t(2 * (i - 1) + (light ? 0 : 1))];
            auto current = std::dynamic_pointer_cast<media::imaging::BitmapImage>(image->Source());
            // Refresh runs often, so a bitmap is made only when the address differs; otherwise
            // each run would load the same picture again.
            if (!current || current->UriSource() != QUrl(address)) {
                auto bitmap = std::make_shared<media::imaging::BitmapImage>();
                // The width is set before the address, so it already holds when the picture is
                // loaded.
                bitmap->DecodePixelWidth(TilePictureWidth);
                bitmap->UriSource(QUrl(address));
                image->Source(bitmap);
            }
            _faces[n]->Background(theme ? theme->BackgroundColor() : nullptr);
        }
    }
    _tiles[5]->Visibility(_viewModel->IsBingEnabled() ? Visibility::Visible : Visibility::Collapsed);
    _backgroundsBlock->Visibility(theme ? theme->BackgroundsBlockVisibility() : Visibility::Visible);
    _restartText->Text(_viewModel->RestartMessage());
    // Both conditions count, because ChangeLanguage raises the flag before it looks for the
    // message and may find none.
    _restartText->Visibility(_viewModel->ShowRestartMessage() && !_viewModel->RestartMessage().isEmpty() ? Visibility::Visible
                                                                                                        : Visibility::Collapsed);
    FrameActiveTheme();
}

// A null theme is ignored. Only the manager is told; the repaint is left to the ThemeChanged
// subscription.
void SettingsFlyoutControl::SetTheme(const ThemePtr& theme)
{
    if (theme)
        SettingsFlyoutsViewModel::Themes()->Theme(theme);
}

void SettingsFlyoutControl::ThemeList_ItemClick(const QVariant& item)
{
    if (auto theme = platform::Unbox<Theme>(item))
        SetTheme(theme);
}

// The number is the tile's index, 0 to 5, and also the value the saved background is compared
// with. The accent frame moves only when the setting reports its change.
void SettingsFlyoutControl::Background_Tapped(int num) { _viewModel->SetBackground(num); }

void SettingsFlyoutControl::OnLoaded()
{
    auto manager = SettingsFlyoutsViewModel::Themes();
    // The flag is needed besides the comparison: an empty theme list equals the initial
    // _listedThemes and would otherwise never reach the list view.
    if (!_themesListed || _listedThemes != manager->Themes()) {
        _themesListed = true;
        _listedThemes = manager->Themes();
        auto items = std::make_shared<interop::ObservableCollection>();
        for (const auto& t : _listedThemes)
            items->Append(platform::Box(t));
        // The old entries go before the new source is set, since cells made for the new items add
        // theirs from then on.
        _themeCells.clear();
        _themeList->ItemsSource(items);
    }
    // On the first load the selector gets the saved language before its handler is attached, so
    // this is not taken for a choice by the user. If still subscribed, ChangeLanguage ignores a
    // language equal to the saved one.
    _languageSelector->InitSelection(manager->Settings()->Language());
    if (!_subscribed) {
        _subscribed = true;
        // The tokens are valid only for the objects that issued them, so those objects are
        // remembered instead of being looked up again at unload.
        _manager = manager;
        _settings = manager->Settings();
        _languageToken = _languageSelector->LanguageChangedHandler([this](const QString& language) { OnLanguageChanged(language); });
        _settingsToken = _settings->PropertyChanged(
            [this](platform::xaml::data::INotifyPropertyChanged*, const platform::xaml::data::PropertyChangedEventArgs& e) {
                SettingsManager_PropertyChanged(e.PropertyName());
            });
        // Whichever property changes, the whole pane is repainted. One UpdateBackgroundSelection
        // therefore causes twelve runs of Refresh, which is why Refresh has to stay cheap.
        _viewModelToken = _viewModel->PropertyChanged(
            [this](platform::xaml::data::INotifyPropertyChanged*, const platform::xaml::data::PropertyChangedEventArgs&) { Refresh(); });
        _themeToken = manager->ThemeChanged([this](const QString&) { Refresh(); });
    }
    // Changes made while the pane was unloaded were not heard, so it is repainted on each load.
    Refresh();
}

// Called when a thumbnail loads, when a loaded one gets a theme, and when the pane is shown again.
// An image without a source or with another theme's tag is passed over.
void SettingsFlyoutControl::ThumbnailImage_Loaded(const platform::InspectablePtr& sender)
{
    auto image = std::dynamic_pointer_cast<Image>(sender);
    if (!image || !image->Source() || image->Tag().toString() != MainFrame::SnowThemeName)
        return;
    // The pane has one storyboard for all its cells, so it is stopped before it is pointed at
    // another thumbnail.
    _snowflakeStoryboard->Stop();
    auto transform = std::dynamic_pointer_cast<media::TranslateTransform>(image->RenderTransform());
    if (!transform) {
        transform = std::make_shared<media::TranslateTransform>();
        image->RenderTransform(transform);
    }
    // The animated property is the transform's Y, so the target is the transform and not the
    // image.
    media::animation::Storyboard::SetTarget(_snowflakeStoryboard->Children().front(), transform);
    // Remembered even while the pane is hidden, so that PaneShown can start the sway later.
    _snowImage = image;
    if (_shown)
        _snowflakeStoryboard->Begin();
}

void SettingsFlyoutControl::PaneShown(bool shown)
{
    // Repeating the same state does nothing, so a running sway does not jump back to its start.
    if (_shown == shown)
        return;
    // Set before the call below, because ThumbnailImage_Loaded starts the storyboard only when
    // _shown is true.
    _shown = shown;
    _snowflakeStoryboard->Stop();
    if (auto image = _snowImage.lock(); shown && image && image->IsLoaded())
        ThumbnailImage_Loaded(image);
}

// May be called repeatedly: the storyboard is stopped each time, the subscriptions are given back
// once. Passing a token removes the handler it stands for. The manager is held weakly, and if it
// is gone there is nothing to remove.
void SettingsFlyoutControl::OnUnoaded()
{
    _snowflakeStoryboard->Stop();
    if (!_subscribed)
        return;
    _subscribed = false;
    _languageSelector->LanguageChangedHandler(_languageToken);
    if (_settings)
        _settings->PropertyChanged(_settingsToken);
    if (auto manager = _manager.lock())
        manager->ThemeChanged(_themeToken);
    _viewModel->PropertyChanged(_viewModelToken);
    _settings.reset();
}

void SettingsFlyoutControl::OnLanguageChanged(const QString& language) { _viewModel->ChangeLanguage(language); }

// Turns a change of the stored background, whoever made it, into the view model's notifications,
// which in turn run Refresh. Other settings are ignored.
void SettingsFlyoutControl::SettingsManager_PropertyChanged(const QString& propertyName)
{
    if (propertyName == SettingsManager::BackgroundKey)
        _viewModel->UpdateBackgroundSelection();
}

} // namespace shell
