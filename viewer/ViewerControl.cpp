/*
 * Builds the viewer's visual tree in code and keeps it in step with a view model that holds the
 * items, the selection and the playback commands. Property changes of the model flow into refresh
 * methods that set lists, selection, texts and visibility; flips, clicks, keys and pointer input
 * flow back as calls on the model. Pictures, songs and videos each have a flip view, at most one
 * of which is active, while documents go to a separate view. Loading hooks up system events, and
 * unloading removes them in a coroutine that can outlive the control. For that reason many
 * handlers test a shared life flag before they touch the control.
 */
#include "viewer/ViewerControl.h"

#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/ApplicationView.h"
#include "platform/xaml/Look.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Image.h"
#include "platform/xaml/input/FocusManager.h"
#include "platform/xaml/media/Brush.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "ui_kit/CommandButtons.h"
#include "viewer/MediaPlayerController.h"

#include <QPainter>
#include <algorithm>
#include <utility>

namespace viewer {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::Box;
using platform::InspectablePtr;
using platform::Unbox;
using platform::system::VirtualKey;
using platform::ui::viewmanagement::ApplicationView;

namespace {

// An empty lookup result counts as missing, so a resource that is present but empty also shows the
// fallback.
QString Text(const QString& key, const QString& fallback)
{
    const QString text = platform::resources::ResourceLoader::GetForCurrentView()->GetString(key);
    return text.isEmpty() ? fallback : text;
}

// The control's own commands have their strings under "Viewer<name>".
std::shared_ptr<AppBarButton> Command(const QString& name, const QString& label, Symbol symbol)
{
    return ui_kit::LabelledCommand(name, label, symbol, QStringLiteral("Viewer"));
}

// A grid on a ground of the theme, looked up when it paints, so a change of theme shows at once.
class ThemedGrid : public Grid {
public:
    // The alpha replaces that of the theme colour on a scale of 0 to 255: 255 hides what lies
    // behind, 235 lets about 8% of it through (20 / 255).
    ThemedGrid(QString key, int alpha) : _key(std::move(key)), _alpha(alpha) {}
    void Render(QPainter& painter) override
    {
        const Look look(*this);
        QColor ground = look.Color(_key, look.Palette().Surface);
        ground.setAlpha(_alpha);
        painter.fillRect(QRectF(0, 0, ActualWidth(), ActualHeight()), ground);
        // The ground is filled first, so whatever the base class draws lies on top of it.
        Grid::Render(painter);
    }

private:
    QString _key;
    int _alpha;
};

// Null is accepted, so callers can pass the result of a weak pointer's lock() directly. A
// collapsed element also gives up its space in the layout.
void Show(const UIElementPtr& element, bool visible)
{
    if (element)
        element->Visibility(visible ? Visibility::Visible : Visibility::Collapsed);
}

// Keeps `update` following the item a template root shows: called with the item when the root
// gets one (none when it loses it) and again whenever the item announces a change.
void FollowItem(const std::shared_ptr<FrameworkElement>& root, std::function<void(const ViewerItemPtr&)> update)
{
    // Ties one template root to the item it currently shows. The item is held weakly, so a cell
    // does not keep it alive, and the token is meaningful only together with that item.
    struct Follower {
        std::weak_ptr<ViewerItem> item;
        platform::EventToken token;
        // Passing the token removes the handler. When the item has already died its handlers went
        // with it, and only the fields need clearing.
        void Drop()
        {
            if (auto i = item.lock())
                i->PropertyChanged(token);
            item.reset();
            token = {};
        }
        // The item can outlive the cell, so the handler must come off it when the root's own
        // handler, the sole owner of the follower, is destroyed.
        ~Follower() { Drop(); }
    };
    auto follower = std::make_shared<Follower>();
    root->DataContextChanged([follower, update](const InspectablePtr&, const DataContextChangedEventArgs& e) {
        // A root can be given another item later. Without this step the former item would go on
        // updating a cell that now shows something else.
        follower->Drop();
        auto item = Unbox<ViewerItem>(e.NewValue());
        if (item) {
            follower->item = item;
            // A strong pointer captured here would make the item own itself through its own
            // handler, and it would never be freed.
            std::weak_ptr<ViewerItem> weak = item;
            follower->token = item->PropertyChanged([update, weak](data::INotifyPropertyChanged*, const data::PropertyChangedEventArgs&) {
                if (auto i = weak.lock())
                    update(i);
            });
        }
        // Runs for a null item too, so that a cell which loses its item is cleared rather than
        // left with the old content.
        update(item);
    });
}

// The alignments centre the block in its parent, while the text alignment centres each wrapped
// line inside the block.
std::shared_ptr<TextBlock> CentredText(double size)
{
    auto t = std::make_shared<TextBlock>();
    t->FontSize(size);
    t->HorizontalAlignment(HorizontalAlignment::Center);
    t->VerticalAlignment(VerticalAlignment::Center);
    t->TextAlignment(TextAlignment::Center);
    t->TextWrapping(TextWrapping::Wrap);
    return t;
}

// A picture fitted into the view, or the words of a failed load.
DataTemplatePtr ImageTemplate()
{
    return std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto root = std::make_shared<Grid>();
        auto image = std::make_shared<Image>();
        image->Stretch(media::Stretch::Uniform);
        image->HorizontalAlignment(HorizontalAlignment::Center);
        image->VerticalAlignment(VerticalAlignment::Center);
        auto failed = CentredText(16);
        failed->Text(Text(QStringLiteral("ViewerLoadFailed"), QStringLiteral("This picture cannot be shown.")));
        failed->Visibility(Visibility::Collapsed);
        root->Children().Append(image);
        root->Children().Append(failed);
        // The update function is also stored in the item's handler, so strong pointers here would
        // let an item keep the elements of a cell alive.
        std::weak_ptr<Image> weakImage = image;
        std::weak_ptr<TextBlock> weakFailed = failed;
        // An item of another type, or none, casts to null and clears the picture. The failure text
        // needs an item that reports a failed load, so an empty cell shows neither.
        FollowItem(root, [weakImage, weakFailed](const ViewerItemPtr& item) {
            auto picture = std::dynamic_pointer_cast<ImageItem>(item);
            if (auto i = weakImage.lock())
                i->Source(picture ? picture->FullImage() : nullptr);
            Show(weakFailed.lock(), item && item->IsFailedToLoad());
        });
        return root;
    });
}

// A song: its cover (or its picture, or a note), its title and artist.
DataTemplatePtr AudioTemplate()
{
    return std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto root = std::make_shared<Grid>();
        auto stack = std::make_shared<StackPanel>();
        stack->HorizontalAlignment(HorizontalAlignment::Center);
        stack->VerticalAlignment(VerticalAlignment::Center);
        auto cover = std::make_shared<Image>();
        cover->Width(260);
        cover->Height(260);
        cover->Stretch(media::Stretch::Uniform);
        cover->HorizontalAlignment(HorizontalAlignment::Center);
        auto note = std::make_shared<SymbolIcon>(Symbol::Audio);
        note->Width(160);
        note->Height(160);
        note->HorizontalAlignment(HorizontalAlignment::Center);
        auto title = CentredText(22);
        title->Margin(Thickness(0, 16, 0, 0));
        auto artist = CentredText(15);
        artist->Opacity(0.75);
        stack->Children().Append(cover);
        stack->Children().Append(note);
        stack->Children().Append(title);
        stack->Children().Append(artist);
        root->Children().Append(stack);
        std::weak_ptr<Image> weakCover = cover;
        std::weak_ptr<SymbolIcon> weakNote = note;
        std::weak_ptr<TextBlock> weakTitle = title, weakArtist = artist;
        // The default capture copies just what the body uses, which is the four weak pointers and
        // not the elements themselves.
        FollowItem(root, [=](const ViewerItemPtr& item) {
            auto song = std::dynamic_pointer_cast<AudioItem>(item);
            media::ImageSourcePtr picture;
            // The album image wins over the item's own image. With neither, the picture stays
            // null, the cover collapses and the note takes its place, so exactly one of the two
            // shows.
            if (song)
                picture = song->AlbumImage() ? song->AlbumImage() : song->Image();
            if (auto c = weakCover.lock()) {
                c->Source(picture);
                Show(c, picture != nullptr);
            }
            Show(weakNote.lock(), picture == nullptr);
            // The entry's name stands in until a non-empty title tag replaces it. Artist "A" with
            // album "B" gives "A · B"; without an artist the line is "B", without an album "A",
            // and with neither it is empty.
            QString name, by;
            if (item && item->Item()) {
                name = item->Item()->Name();
                if (auto tags = std::dynamic_pointer_cast<IAudioItem>(item->Item())) {
                    if (!tags->Title().isEmpty())
                        name = tags->Title();
                    by = tags->Artist();
                    if (!tags->Album().isEmpty())
                        by = by.isEmpty() ? tags->Album() : by + QStringLiteral(" · ") + tags->Album();
                }
            }
            if (auto t = weakTitle.lock())
                t->Text(name);
            if (auto a = weakArtist.lock())
                a->Text(by);
        });
        return root;
    });
}

// The video itself is the media element above the flip view; a cell only stands for its item.
DataTemplatePtr VideoTemplate()
{
    return std::make_shared<DataTemplate>([]() -> UIElementPtr { return std::make_shared<Grid>(); });
}

// A row of the playlist: the entry's name, marked while it is the current item.
DataTemplatePtr PlaylistTemplate()
{
    return std::make_shared<DataTemplate>([]() -> UIElementPtr {
        auto name = std::make_shared<TextBlock>();
        name->Margin(Thickness(12, 8, 12, 8));
        name->TextTrimming(TextTrimming::CharacterEllipsis);
        // The text block is itself the root that stores the update function, so a strong pointer
        // would make it own itself.
        std::weak_ptr<TextBlock> weak = name;
        FollowItem(name, [weak](const ViewerItemPtr& item) {
            auto t = weak.lock();
            if (!t)
                return;
            t->Text(item && item->Item() ? item->Item()->Name() : QString());
            // The weight is read again at each change the item announces, so the mark moves when
            // the old and the new current item both report one.
            t->FontWeight(item && item->IsCurrentItem() ? FontWeight::SemiBold : FontWeight::Normal);
        });
        return name;
    });
}

// Lets the key handlers leave typing alone: a space or Delete pressed inside a text or password
// box must not operate the viewer.
bool FromTextField(const input::KeyRoutedEventArgs& e)
{
    const auto source = e.OriginalSource();
    return std::dynamic_pointer_cast<TextBox>(source) || std::dynamic_pointer_cast<PasswordBox>(source);
}

// The key state is a set of flags, so the Down bit is masked out instead of comparing the whole
// value, which can also carry the locked bit. Without a window a key counts as not pressed.
bool IsDown(VirtualKey key)
{
    auto* window = Window::CurrentIfAny();
    if (!window)
        return false;
    return (window->CoreWindow()->GetKeyState(key) & platform::ui::core::CoreVirtualKeyStates::Down) !=
           platform::ui::core::CoreVirtualKeyStates::None;
}

// Arrow, navigation, d-pad and left stick keys share one meaning. None marks any other key, and
// the key handler stops there.
input::FocusNavigationDirection DirectionOf(VirtualKey key)
{
    using D = input::FocusNavigationDirection;
    switch (key) {
    case VirtualKey::Up:
    case VirtualKey::NavigationUp:
    case VirtualKey::GamepadDPadUp:
    case VirtualKey::GamepadLeftThumbstickUp:
        return D::Up;
    case VirtualKey::Down:
    case VirtualKey::NavigationDown:
    case VirtualKey::GamepadDPadDown:
    case VirtualKey::GamepadLeftThumbstickDown:
        return D::Down;
    case VirtualKey::Left:
    case VirtualKey::NavigationLeft:
    case VirtualKey::GamepadDPadLeft:
    case VirtualKey::GamepadLeftThumbstickLeft:
        return D::Left;
    case VirtualKey::Right:
    case VirtualKey::NavigationRight:
    case VirtualKey::GamepadDPadRight:
    case VirtualKey::GamepadLeftThumbstickRight:
        return D::Right;
    default:
        return D::None;
    }
}

// Key presses bypass the buttons, which would be disabled for a command that cannot run, so that
// test is made here. A missing command is ignored.
void Execute(const input::ICommandPtr& command)
{
    if (command && command->CanExecute({}))
        command->Execute({});
}

} // namespace

ViewerControl::ViewerControl()
{
    // Comes first because the steps below reach into the elements it creates.
    InitializeComponent();
    _viewModel = std::make_shared<ViewerControlViewModel>();
    // ViewModel() reads the model back from the data context, so this has to be set before
    // anything asks for it.
    DataContext(Box(_viewModel));
    // The data context was set before Connect() subscribes to its changes, so the first model
    // needs this direct call.
    FollowTrackButtons();
    DocView->ViewModel(_viewModel);
    std::weak_ptr<bool> life = _life;
    // Printing receives a function instead of a model, so it asks for the current one when needed
    // and gets null once the control is gone.
    _imagePrinting = std::make_unique<ImagePrinting>(
        [this, life]() -> std::shared_ptr<ViewerControlViewModelBase> { return life.lock() ? ViewModel() : nullptr; },
        PrintingRootCanvas, [this, life](std::exception_ptr error) {
            // The flag is tested as well as the reference: the destructor lowers it first, at a
            // time when the shared pointer can still be locked.
            if (auto l = life.lock(); l && *l)
                ReportError(std::move(error));
        });
    _modelToken = _viewModel->PropertyChanged([this, life](data::INotifyPropertyChanged*, const data::PropertyChangedEventArgs& e) {
        if (life.lock())
            viewModel_PropertyChanged(e.PropertyName());
    });
    Connect();
    // The handler above hears of changes only, so the state the model starts with has to be
    // applied by hand.
    UpdateCommands();
    UpdateInfo();
}

// Lowers the life flag before anything else, so callbacks that test it stop at once. Then the
// handlers on the view model, the printing model and the system back event are taken off, since
// those objects can live longer than the control.
ViewerControl::~ViewerControl()
{
    *_life = false;
    if (_viewModel)
        _viewModel->PropertyChanged(_modelToken);
    if (auto model = _printImageModel.lock())
        model->PrintImageHandler(_printImageToken);
    if (_backToken)
        if (auto* window = Window::CurrentIfAny(); window)
            platform::ui::core::SystemNavigationManager::GetForCurrentView()->BackRequested(_backToken);
}

std::shared_ptr<ViewerControlViewModelBase> ViewerControl::ViewModel() { return ControlViewModel(); }

// Yields null when the data context holds something else, so callers have to be ready for that.
std::shared_ptr<ViewerControlViewModel> ViewerControl::ControlViewModel() { return Unbox<ViewerControlViewModel>(DataContext()); }

// Created at the first request and then kept, so repeated callers share one controller over the
// same media element.
std::shared_ptr<IMediaPlayerController> ViewerControl::MediaPlayerController()
{
    if (!_mediaPlayerController)
        _mediaPlayerController = std::make_shared<viewer::MediaPlayerController>(MediaPlayer);
    return _mediaPlayerController;
}

// ---------------------------------------------------------------------------------------------
// Layout

void ViewerControl::InitializeComponent()
{
    LayoutRoot = std::make_shared<Grid>();
    // The outer rows take their height from the header and the bottom band. When those collapse
    // the rows shrink to nothing and the middle row gets the full height.
    LayoutRoot->AddRow(GridLength::Auto());
    LayoutRoot->AddRow(GridLength::Star());
    LayoutRoot->AddRow(GridLength::Auto());

    // The printed pages are laid out here, behind the content, where they never show.
    PrintingRootCanvas = std::make_shared<Canvas>();
    PrintingRootCanvas->Name(QStringLiteral("PrintingRootCanvas"));
    // Transparent rather than collapsed, because a collapsed element gets no layout and the pages
    // need one. Hit testing is off so the canvas takes no clicks.
    PrintingRootCanvas->Opacity(0);
    PrintingRootCanvas->IsHitTestVisible(false);
    Grid::SetRowSpan(PrintingRootCanvas, 3);
    LayoutRoot->Children().Append(PrintingRootCanvas);

    // Full alpha, so this ground hides the printing canvas appended before it. The content spans
    // all three rows and lies beneath the header and the band, which are added later and therefore
    // drawn above it.
    GridContent = std::make_shared<ThemedGrid>(QStringLiteral("ApplicationPageBackgroundThemeBrush"), 255);
    Grid::SetRowSpan(GridContent, 3);
    ImageView = std::make_shared<LoadContentFlipView>();
    ImageView->ItemTemplate(ImageTemplate());
    AudioView = std::make_shared<LoadContentFlipView>();
    AudioView->ItemTemplate(AudioTemplate());
    VideoView = std::make_shared<NoDefaultKeyboardFlipView>();
    VideoView->ItemTemplate(VideoTemplate());
    MediaPlayer = std::make_shared<MediaElement>();
    // Giving the element a source must not start playback; that is left to an explicit play
    // request.
    MediaPlayer->AutoPlay(false);
    MediaPlayer->IsHitTestVisible(false);
    GridContent->Children().Append(AudioView);
    GridContent->Children().Append(VideoView);
    GridContent->Children().Append(ImageView);
    // Above the video view, so its picture fills the cell; the flip view's buttons stay usable
    // because the element takes no pointer input.
    GridContent->Children().Append(MediaPlayer);
    LayoutRoot->Children().Append(GridContent);
    // Between the header and the bottom band, so neither covers the text; the rows of both give
    // way when the information is hidden.
    DocView = std::make_shared<DocumentView>();
    DocView->Name(QStringLiteral("DocView"));
    DocView->Visibility(Visibility::Collapsed);
    Grid::SetRow(DocView, 1);
    LayoutRoot->Children().Append(DocView);

    InfoHeader = std::make_shared<ThemedGrid>(QStringLiteral("SystemControlBackgroundChromeMediumBrush"), 235);
    // The middle column takes what the back button and the counter leave, so a long title ends in
    // an ellipsis instead of pushing the counter out.
    InfoHeader->AddColumn(GridLength::Auto());
    InfoHeader->AddColumn(GridLength::Star());
    InfoHeader->AddColumn(GridLength::Auto());
    BackButton = std::make_shared<Button>();
    BackButton->Content(Box(std::static_pointer_cast<UIElement>(std::make_shared<SymbolIcon>(Symbol::Back))));
    BackButton->Width(44);
    BackButton->Height(40);
    BackButton->VerticalAlignment(VerticalAlignment::Center);
    BackButton->Margin(Thickness(4, 4, 0, 4));
    auto titles = std::make_shared<StackPanel>();
    titles->Margin(Thickness(12, 0, 12, 0));
    titles->VerticalAlignment(VerticalAlignment::Center);
    Header = std::make_shared<TextBlock>();
    Header->FontSize(18);
    Header->TextTrimming(TextTrimming::CharacterEllipsis);
    ArtistInfo = std::make_shared<TextBlock>();
    ArtistInfo->FontSize(13);
    ArtistInfo->Opacity(0.75);
    ArtistInfo->TextTrimming(TextTrimming::CharacterEllipsis);
    titles->Children().Append(Header);
    titles->Children().Append(ArtistInfo);
    Grid::SetColumn(titles, 1);
    CounterText = std::make_shared<TextBlock>();
    CounterText->FontSize(15);
    CounterText->VerticalAlignment(VerticalAlignment::Center);
    CounterText->Margin(Thickness(0, 0, 16, 0));
    Grid::SetColumn(CounterText, 2);
    InfoHeader->Children().Append(BackButton);
    InfoHeader->Children().Append(titles);
    InfoHeader->Children().Append(CounterText);
    LayoutRoot->Children().Append(InfoHeader);

    BottomBand = std::make_shared<ThemedGrid>(QStringLiteral("SystemControlBackgroundChromeMediumBrush"), 235);
    Grid::SetRow(BottomBand, 2);
    // The upper row is for hosted player controls and has no height while its grid is empty; the
    // command bar sits below it.
    BottomBand->AddRow(GridLength::Auto());
    BottomBand->AddRow(GridLength::Auto());
    PlayerControlsBorder = std::make_shared<Grid>();
    CommandButtonsGrid = std::make_shared<ui_kit::DynamicCommandBar>();
    Grid::SetRow(CommandButtonsGrid, 1);
    RewindButton = Command(QStringLiteral("RewindButton"), QStringLiteral("Back 10 s"), Symbol::Previous);
    PlayButton = Command(QStringLiteral("PlayButton"), QStringLiteral("Play"), Symbol::Play);
    PauseButton = Command(QStringLiteral("PauseButton"), QStringLiteral("Pause"), Symbol::Pause);
    ForwardButton = Command(QStringLiteral("ForwardButton"), QStringLiteral("Forward 10 s"), Symbol::Next);
    SlideShowButton = Command(QStringLiteral("SlideShowButton"), QStringLiteral("Slide show"), Symbol::Play);
    StopSlideShowButton = Command(QStringLiteral("StopSlideShowButton"), QStringLiteral("Stop slide show"), Symbol::Stop);
    DeleteAppBarButton = Command(QStringLiteral("DeleteAppBarButton"), QStringLiteral("Delete"), Symbol::Delete);
    FullscreenButton = Command(QStringLiteral("FullscreenButton"), QStringLiteral("Full screen"), Symbol::FullScreen);
    BackToWindowButton = Command(QStringLiteral("BackToWindowButton"), QStringLiteral("Window"), Symbol::BackToWindow);
    AudioButton = CreateAudioButton();
    SubtitleButton = CreateSubtitleButton();
    // The list fixes the order of the buttons in the bar, and CommandPanel() uses it to put them
    // back after a custom panel is removed.
    _ownCommands = {RewindButton, PlayButton, PauseButton, ForwardButton, SlideShowButton, StopSlideShowButton,
                    DeleteAppBarButton, AudioButton, SubtitleButton, FullscreenButton, BackToWindowButton};
    for (const auto& c : _ownCommands)
        CommandButtonsGrid->PrimaryCommands().Append(c);
    BottomBand->Children().Append(PlayerControlsBorder);
    BottomBand->Children().Append(CommandButtonsGrid);
    LayoutRoot->Children().Append(BottomBand);

    PlaylistGrid = std::make_shared<ThemedGrid>(QStringLiteral("SystemControlBackgroundChromeMediumBrush"), 245);
    PlaylistGrid->Width(300);
    PlaylistGrid->HorizontalAlignment(HorizontalAlignment::Right);
    PlaylistGrid->Visibility(Visibility::Collapsed);
    // Shares the middle row with the document view and is appended last, so an open playlist lies
    // above the content without covering the header or the band.
    Grid::SetRow(PlaylistGrid, 1);
    itemListView = std::make_shared<ListView>();
    // The list's own selection is switched off: a click goes to the view model, and the current
    // row is marked by its font weight.
    itemListView->SelectionMode(ListViewSelectionMode::None);
    itemListView->IsItemClickEnabled(true);
    itemListView->ItemTemplate(PlaylistTemplate());
    PlaylistGrid->Children().Append(itemListView);
    LayoutRoot->Children().Append(PlaylistGrid);

    VolumeFlyout = std::make_shared<Flyout>();
    // Stored under the key that viewModel_PropertyChanged() looks up when it has to close the
    // flyout.
    Resources()->Insert(QStringLiteral("VolumeFlyout"), Box(VolumeFlyout));

    Content(LayoutRoot);
}

// Attaches the handlers for the control and its own elements and runs once, from the constructor.
// Events of the window's view are hooked in ViewerControl_OnLoaded() instead, because unloading
// takes those off again.
void ViewerControl::Connect()
{
    std::weak_ptr<bool> life = _life;
    // Turns a plain function into a routed event handler that does nothing once the control is
    // gone. The pointer and tap events below pass their arguments by non-const reference, so they
    // have handlers of their own.
    const auto guarded = [life](std::function<void()> f) {
        return [life, f = std::move(f)](const InspectablePtr&, const RoutedEventArgs&) {
            if (life.lock())
                f();
        };
    };
    Loaded(guarded([this] { ViewerControl_OnLoaded(); }));
    Unloaded(guarded([this] { ViewerControl_OnUnloaded(); }));
    PointerMoved([this, life](const InspectablePtr&, input::PointerRoutedEventArgs&) {
        if (life.lock())
            OnPointerMoved();
    });
    DoubleTapped([this, life](const InspectablePtr&, input::DoubleTappedRoutedEventArgs&) {
        if (life.lock())
            OnDoubleTapped();
    });
    Tapped([this, life](const InspectablePtr&, input::TappedRoutedEventArgs&) {
        if (auto model = life.lock() ? ViewModel() : nullptr)
            model->Tapped();
    });
    GridContent->PointerWheelChanged([this, life](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        if (life.lock())
            OnPointerWheelChanged(e);
    });
    BackButton->Click(guarded([this] { GoBack(); }));
    FullscreenButton->Click(guarded([this] { ToggleFullScreenMode(); }));
    BackToWindowButton->Click(guarded([this] { ToggleFullScreenMode(); }));
    // While the volume flyout or a track menu is open the controls stay shown.
    for (const std::shared_ptr<primitives::FlyoutBase>& flyout : {std::static_pointer_cast<primitives::FlyoutBase>(VolumeFlyout),
                                                                  AudioButton->Flyout(), SubtitleButton->Flyout()}) {
        // Opening and closing each report to the model, so that every request to keep the controls
        // shown is matched by a release.
        flyout->Opened([this, life](const InspectablePtr&, const InspectablePtr&) {
            if (life.lock())
                OnViewerFlyoutOpened();
        });
        flyout->Closed([this, life](const InspectablePtr&, const InspectablePtr&) {
            if (life.lock())
                OnViewerFlyoutClosed();
        });
    }
    // The band's height is known only after layout and changes when its rows do, so the subtitle
    // margin is worked out again here.
    BottomBand->SizeChanged([this, life](const InspectablePtr&, const SizeChangedEventArgs&) {
        if (life.lock())
            KeepSubtitlesClear();
    });
    DataContextChanged([this, life](const InspectablePtr&, const DataContextChangedEventArgs&) {
        if (life.lock())
            FollowTrackButtons();
    });
    for (const auto& view : {std::static_pointer_cast<NoDefaultKeyboardFlipView>(ImageView),
                             std::static_pointer_cast<NoDefaultKeyboardFlipView>(AudioView), VideoView}) {
        // The handler is stored in the view, so capturing the view strongly would make it keep
        // itself alive.
        std::weak_ptr<NoDefaultKeyboardFlipView> weakView = view;
        view->SelectionChanged([this, life, weakView](const InspectablePtr&, const SelectionChangedEventArgs&) {
            auto v = weakView.lock();
            auto model = life.lock() ? ViewModel() : nullptr;
            // Two kinds of events here do not come from the user: changes made by ShowItems() and
            // ShowSelection(), which raise the flag meanwhile, and changes in a view that is not
            // the active one. Passing either on would overwrite the model's selection.
            if (!v || !model || _syncingSelection || v != ActiveView())
                return;
            // The user flipped: the view model selects what the view shows.
            auto item = Unbox<ViewerItem>(v->SelectedItem());
            // The comparison avoids announcing a selection the model already has. When the model
            // does change, ShowSelection() finds the view at the right index and leaves it alone.
            if (item && item != model->SelectedItem())
                model->SelectedItem(item);
        });
    }
    itemListView->ItemClick([this, life](const InspectablePtr&, const ItemClickEventArgs& e) {
        auto model = life.lock() ? ViewModel() : nullptr;
        // The flip view is not touched here; it follows when the model announces its new selected
        // item.
        if (auto item = model ? Unbox<ViewerItem>(e.ClickedItem()) : nullptr)
            model->SelectedItem(item);
    });
    for (const auto& view : {ImageView, AudioView}) {
        view->ErrorOccurred([this, life](const InspectablePtr&, std::exception_ptr error) {
            if (life.lock())
                ReportError(std::move(error));
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Hosting

void ViewerControl::PlayerControls(UIElementPtr controls)
{
    // An element can have one parent at a time, so the old controls leave the border before others
    // enter. Passing null just takes them away.
    if (_playerControls)
        PlayerControlsBorder->Children().Clear();
    _playerControls = std::move(controls);
    if (_playerControls) {
        // Set before the controls join the tree, so they already have the view model when they are
        // added.
        if (auto element = std::dynamic_pointer_cast<FrameworkElement>(_playerControls))
            element->DataContext(DataContext());
        PlayerControlsBorder->Children().Append(_playerControls);
    }
    // Hosting controls hides the rewind, play, pause and forward buttons of the bar, and removing
    // them can bring these back.
    UpdateCommands();
}

void ViewerControl::CommandPanel(UIElementPtr panel)
{
    _commandPanel = std::move(panel);
    if (auto element = std::dynamic_pointer_cast<FrameworkElement>(_commandPanel))
        element->DataContext(DataContext());
    CommandButtonsGrid->Content(_commandPanel ? Box(_commandPanel) : QVariant());
    // The panel lays the commands out itself: the bar's own row gives way to it.
    CommandButtonsGrid->PrimaryCommands().Clear();
    // Clearing first makes repeated calls harmless: after two calls with null each command is in
    // the bar once, in its original order.
    if (!_commandPanel)
        for (const auto& c : _ownCommands)
            CommandButtonsGrid->PrimaryCommands().Append(c);
}

// ---------------------------------------------------------------------------------------------
// Loading and unloading

void ViewerControl::ViewerControl_OnLoaded()
{
    ViewerControlBase::ViewerControl_OnLoaded();
    // Loaded can be raised more than once, and the token keeps a second pass from registering
    // again. Unload() clears it, so a control put back on screen is hooked up anew.
    if (Window::CurrentIfAny() && !_backToken) {
        std::weak_ptr<bool> life = _life;
        _backToken = platform::ui::core::SystemNavigationManager::GetForCurrentView()->BackRequested(
            [this, life](const InspectablePtr&, platform::ui::core::BackRequestedEventArgs& e) {
                // A request that another handler has already taken is left alone, otherwise one
                // press would go back twice.
                if (life.lock() && !e.Handled())
                    BackRequested(e);
            });
    }
    // Here -1 means not registered; Unload() restores it after removing the callback.
    if (_isOpenToken == -1)
        _isOpenToken = CommandButtonsGrid->RegisterPropertyChangedCallback(AppBar::IsOpenProperty(),
                                                                           [this](DependencyObject&, const DependencyProperty*) {
                                                                               OnCommandBarIsOpenChanged();
                                                                           });
    // Full screen can also be left or entered without ToggleFullScreenMode(), for instance by the
    // system, and the visible bounds tell of that too.
    if (Window::CurrentIfAny() && !_boundsToken) {
        std::weak_ptr<bool> life = _life;
        _boundsToken = ApplicationView::GetForCurrentView()->VisibleBoundsChanged([this, life](ApplicationView*, const InspectablePtr&) {
            if (life.lock())
                UpdateFullScreenButtons();
        });
    }
    // The model may have received its items before the control was loaded, so the views are
    // brought up to its present state.
    ShowItems();
    UpdateFullScreenButtons();
}

// An event handler cannot wait, so the task is started and dropped. It keeps running, and Unload()
// deals with its own exceptions.
void ViewerControl::ViewerControl_OnUnloaded() { [[maybe_unused]] auto started = Unload(); }

// Takes one of two paths. If a document is still loading, it is unloaded first and the handlers
// come off afterwards; otherwise the handlers come off at once and a shown document is unloaded
// last.
QCoro::Task<void> ViewerControl::Unload()
{
    std::weak_ptr<bool> life = _life;
    // Uses only its captured copy of the life reference, so it can be called after a wait even if
    // the control has been destroyed meanwhile.
    const auto gone = [life] {
        auto l = life.lock();
        return !l || !*l;
    };
    try {
        bool docLeft = false;
        if (_docShown && DocView->IsLoading()) {
            // The rest of the unload needs the load ended; cancelling it first keeps the wait short.
            co_await DocView->UnloadAsync();
            // Has to stand before any use of a member, because the control may have been destroyed
            // during the wait.
            if (gone())
                co_return;
            docLeft = true;
        }
        ViewerControlBase::ViewerControl_OnUnloaded();
        if (_backToken && Window::CurrentIfAny())
            platform::ui::core::SystemNavigationManager::GetForCurrentView()->BackRequested(_backToken);
        // Cleared even when there is no window to unregister from, so the next load registers
        // again.
        _backToken = {};
        if (_boundsToken && Window::CurrentIfAny())
            ApplicationView::GetForCurrentView()->VisibleBoundsChanged(_boundsToken);
        _boundsToken = {};
        if (_isOpenToken != -1)
            CommandButtonsGrid->UnregisterPropertyChangedCallback(AppBar::IsOpenProperty(), _isOpenToken);
        _isOpenToken = -1;
        UnregisterPrinting();
        // The shown mark is reset before the wait, so a second unload does not start on the same
        // document. A document cancelled above has docLeft set and is not unloaded twice.
        if (std::exchange(_docShown, false) && !docLeft)
            co_await DocView->UnloadAsync();
    } catch (...) {
        // An exception can arrive after a wait, so the model is asked for only while the control
        // still exists.
        if (!gone())
            if (auto model = ViewModel())
                model->OnError(std::current_exception());
    }
}

// Ends both ways of printing, that of the document view and that of pictures, and then detaches
// from the model that asks for pictures to be printed. If that model has died, only the fields are
// reset.
void ViewerControl::UnregisterPrinting()
{
    if (const auto& printing = DocView->Printing())
        printing->UnregisterPrintingDocument();
    _imagePrinting->UnregisterForPrinting();
    if (auto model = _printImageModel.lock())
        model->PrintImageHandler(_printImageToken);
    // Forgetting the model lets the next LoadImages() attach the print handler again.
    _printImageModel.reset();
    _printImageToken = {};
}

void ViewerControl::LoadImages(ViewerItemListPtr items, int index)
{
    ViewerControlBase::LoadImages(std::move(items), index);
    _imagePrinting->RegisterForPrinting();
    // LoadImages() can run many times with one model. The remembered model keeps the print handler
    // from being added to it a second time.
    auto model = ViewModel();
    if (!model || _printImageModel.lock() == model)
        return;
    std::weak_ptr<bool> life = _life;
    _printImageToken = model->PrintImageHandler([this, life] {
        if (auto l = life.lock(); l && *l) {
            // The print handler returns nothing to wait on, so the task is started and left to
            // run.
            [[maybe_unused]] auto started = _imagePrinting->ViewModel_PrintImageHandler();
        }
    });
    _printImageModel = model;
}

void ViewerControl::ShowDocView()
{
    // A document or a plain entry is the only thing this control shows from now on.
    RemoveAllExcept(nullptr);
    Show(MediaPlayer, false);
    // Handed over again because the data context may have changed since the constructor gave the
    // document view its model.
    DocView->ViewModel(ViewModel());
    DocView->ContactEmail = ContactEmail;
    DocView->Visibility(Visibility::Visible);
    // Tells Unload() that the document view has something to unload.
    _docShown = true;
}

QCoro::Task<void> ViewerControl::LoadDoc(ViewerItemPtr docItem)
{
    // The document view is put on screen before the wait, so it is already visible while the load
    // runs.
    ShowDocView();
    co_await DocView->LoadDoc(std::move(docItem));
}

QCoro::Task<void> ViewerControl::LoadData(ViewerItemPtr dataItem)
{
    ShowDocView();
    co_await DocView->LoadData(std::move(dataItem));
}

// ---------------------------------------------------------------------------------------------
// The view model on screen

std::shared_ptr<NoDefaultKeyboardFlipView> ViewerControl::ActiveView() const
{
    // Follows the model's kind of content and gives null when it is none of the three, as for a
    // document. Callers have to allow for that.
    auto model = _viewModel;
    if (!model)
        return nullptr;
    if (model->IsImages())
        return ImageView;
    if (model->IsAudios())
        return AudioView;
    if (model->IsVideos())
        return VideoView;
    return nullptr;
}

void ViewerControl::ShowItems()
{
    auto view = ActiveView();
    if (view && _viewModel->Items()) {
        // Compares the lists by identity, not by content. The validity test covers the first call,
        // when the view has no source yet.
        const bool same = view->ItemsSource().isValid() &&
                          Unbox<ViewerItemList>(view->ItemsSource()) == _viewModel->Items();
        if (!same) {
            // A flip view selects an item by itself when it gets a new list. Without the flag that
            // would pass for a flip by the user and replace the model's selection.
            _syncingSelection = true;
            view->ItemsSource(_viewModel->Items());
            _syncingSelection = false;
        }
    }
    // The cast gives null both for the video view, which is of another type, and when no view is
    // active.
    if (auto* flip = dynamic_cast<LoadContentFlipView*>(view.get()))
        flip->LoadOneFile(_viewModel->LoadOneFile());
    Show(MediaPlayer, _viewModel->IsVideos());
    // Follows the list assignment, because the model's index only fits the view once the view has
    // the same list.
    ShowSelection();
    UpdatePlaylist();
}

void ViewerControl::UpdatePlaylist()
{
    const bool visible = _viewModel->IsPlaylistVisible() && _viewModel->Items();
    // The list is handed over only when the playlist is to be shown, so a hidden one builds no
    // rows for it.
    if (visible && Unbox<ViewerItemList>(itemListView->ItemsSource()) != _viewModel->Items())
        itemListView->ItemsSource(_viewModel->Items());
    Show(PlaylistGrid, visible);
}

void ViewerControl::ShowSelection()
{
    auto view = ActiveView();
    if (!view)
        return;
    // Without a selected item the index becomes -1, which fails the test below and leaves the view
    // where it is.
    const int index = _viewModel->SelectedItem() ? _viewModel->SelectedIndex() : -1;
    // The model can be ahead of the view: index 5 with a list of 3 is skipped here, and
    // ShowItems() tries again once the new list is in place. An equal index is skipped as well.
    if (index >= 0 && index < int(view->Items().Size()) && view->SelectedIndex() != index) {
        _syncingSelection = true;
        view->SelectedIndex(index);
        _syncingSelection = false;
    }
}

void ViewerControl::UpdateInfo()
{
    auto model = _viewModel;
    const auto& selected = model->SelectedItem();
    QString title, second;
    if (selected && selected->Item()) {
        // The entry's name is the default and a non-empty title tag replaces it. The second line
        // is the artist for a song and the resolution for a picture or video, and stays empty for
        // the rest.
        title = selected->Item()->Name();
        if (auto tags = std::dynamic_pointer_cast<IAudioItem>(selected->Item())) {
            if (!tags->Title().isEmpty())
                title = tags->Title();
            second = tags->Artist();
        } else if (auto picture = std::dynamic_pointer_cast<IImageItem>(selected->Item())) {
            second = picture->Resolution();
        } else if (auto video = std::dynamic_pointer_cast<IVideoItem>(selected->Item())) {
            second = video->Resolution();
        }
    }
    Header->Text(title);
    ArtistInfo->Text(second);
    // An empty second line is collapsed, so the title alone is centred in the header.
    Show(ArtistInfo, !second.isEmpty());
    CounterText->Text(model->GetItemsCount() > 0 ? model->ItemsCount() : QString());
    const bool info = model->IsInfoVisible();
    Show(InfoHeader, info);
    Show(BottomBand, info);
    KeepSubtitlesClear();
}

void ViewerControl::KeepSubtitlesClear()
{
    // The bottom band lies over the picture: while it shows, subtitles stand above it.
    const bool band = _viewModel && _viewModel->IsInfoVisible();
    // Uses the height from the last layout pass: a band 96 high lifts the subtitles by 96, a
    // hidden one by 0. The band's size handler calls this again if the height changes.
    MediaPlayer->SubtitleBottomMargin(band ? BottomBand->ActualHeight() : 0);
}

void ViewerControl::UpdateCommands()
{
    auto model = _viewModel;
    if (!model)
        return;
    const bool player = model->IsPlayerViewer();
    // The player controls, once hosted, carry the transport themselves.
    const bool ownTransport = player && !_playerControls;
    Show(RewindButton, ownTransport);
    Show(ForwardButton, ownTransport);
    Show(PlayButton, ownTransport && model->IsPlayVisible());
    Show(PauseButton, ownTransport && model->IsPauseVisible());
    Show(SlideShowButton, model->CanSlideShow());
    Show(StopSlideShowButton, model->IsSlideShow());
    // Needs both the model's consent and a command to run, so the button does not appear without
    // an effect.
    Show(DeleteAppBarButton, model->CanDelete() && model->DeleteCommand() != nullptr);
    // The rewind button stands for all six: while it has no command the whole group is assigned,
    // and later calls skip it.
    if (!RewindButton->Command()) {
        RewindButton->Command(model->RewindCommand());
        ForwardButton->Command(model->ForwardCommand());
        PlayButton->Command(model->PlayCommand());
        PauseButton->Command(model->PauseCommand());
        SlideShowButton->Command(model->SlideShowCommand());
        StopSlideShowButton->Command(model->StopSlideShowCommand());
    }
    // Assigned on each call, unlike the group above, so a delete command that is set or replaced
    // later reaches the button.
    DeleteAppBarButton->Command(model->DeleteCommand());
}

// Reads the mode from the view and does not remember it, so exactly one of the two buttons shows,
// whatever changed the mode. Without a window the mode counts as not full screen.
void ViewerControl::UpdateFullScreenButtons()
{
    const bool full = Window::CurrentIfAny() && ApplicationView::GetForCurrentView()->IsFullScreenMode();
    Show(FullscreenButton, !full);
    Show(BackToWindowButton, full);
}

void ViewerControl::viewModel_PropertyChanged(const QString& name)
{
    try {
        // The controls are about to go, and an open volume flyout would be left floating without
        // them.
        if (name == QLatin1String("IsInfoVisible") && !_viewModel->IsInfoVisible()) {
            auto flyout = Unbox<Flyout>(Resources()->Lookup(QStringLiteral("VolumeFlyout")));
            // The exception ends in the catch block below and reaches the model as an error, not
            // the code that raised the change.
            if (!flyout)
                throw platform::ArgumentException(QStringLiteral("The resource VolumeFlyout is no flyout."));
            flyout->Hide();
        }
        // A change of list or kind takes the full path, which also renews the selection and the
        // playlist; the other two names need just their own part.
        if (name == QLatin1String("Items") || name == QLatin1String("IsImages") || name == QLatin1String("IsAudios") ||
            name == QLatin1String("IsVideos") || name == QLatin1String("LoadOneFile"))
            ShowItems();
        else if (name == QLatin1String("SelectedItem"))
            ShowSelection();
        else if (name == QLatin1String("IsPlaylistVisible"))
            UpdatePlaylist();
        // Texts and buttons depend on many properties, so both are refreshed after any change
        // instead of matching names.
        UpdateInfo();
        UpdateCommands();
    } catch (...) {
        _viewModel->OnError(std::current_exception());
    }
}

void ViewerControl::OnCommandBarIsOpenChanged()
{
    // Opening the bar asks the model to show the information, which keeps the band holding the bar
    // visible. Closing it changes nothing.
    if (CommandButtonsGrid->IsOpen())
        if (auto model = ViewModel())
            model->IsInfoVisible(true);
}

// ---------------------------------------------------------------------------------------------
// Keys, pointer, full screen, back

bool ViewerControl::IsNotAudioOrVideo()
{
    // Expects a view model; both callers have tested for one before they get here.
    const auto& selected = ViewModel()->SelectedItem();
    // Without an item both casts give null and the answer is true, so a missing item is treated
    // like a picture.
    const auto& item = selected ? selected->Item() : nullptr;
    return !std::dynamic_pointer_cast<IVideoItem>(item) && !std::dynamic_pointer_cast<IAudioItem>(item);
}

void ViewerControl::TogglePlay()
{
    auto model = ViewModel();
    // Paused and stopped both lead to play. Execute() drops the request if the chosen command
    // cannot run at the moment.
    if (model->IsPausedOrStopped())
        Execute(model->PlayCommand());
    else
        Execute(model->PauseCommand());
}

// Works in stages: arrows, then a stop for repeated keys, then Ctrl shortcuts, then single keys,
// and last the focus movement for keys without modifiers that nothing has handled.
void ViewerControl::DoKeyDown(input::KeyRoutedEventArgs& e)
{
    if (FromTextField(e))
        return;
    auto model = ViewModel();
    if (!model || !model->SelectedItem())
        return;
    const bool ctrl = IsDown(VirtualKey::Control);
    const bool alt = IsDown(VirtualKey::Menu);
    const bool shift = IsDown(VirtualKey::Shift);
    const VirtualKey key = e.Key();

    // Arrows act on every repeat too.
    if (key == VirtualKey::Left) {
        // For a song or video plain Left rewinds and Ctrl+Left goes to the previous item; for a
        // picture both go to the previous item.
        if (!ctrl && !IsNotAudioOrVideo())
            Execute(model->RewindCommand());
        else
            model->SelectPreviousItem();
    } else if (key == VirtualKey::Right) {
        if (!ctrl && !IsNotAudioOrVideo())
            Execute(model->ForwardCommand());
        else
            model->SelectNextItem();
        e.Handled(true);
    }
    // A held key sends repeats. Past this point each press counts once, otherwise holding Space
    // would switch between play and pause over and over.
    if (e.KeyStatus().WasKeyDown)
        return;

    if (ctrl && !shift && !alt) {
        if (key == VirtualKey::B && !model->IsDoc())
            model->SelectPreviousItem();
        else if (key == VirtualKey::F && !model->IsDoc())
            model->SelectNextItem();
        else if (key == VirtualKey::P) {
            // Ctrl+P depends on the item: a picture or a document is printed, anything else starts
            // or pauses playback.
            if (std::dynamic_pointer_cast<IImageItem>(model->SelectedItem()->Item()))
                Execute(model->ImagePrintCommand());
            else if (model->IsDoc())
                Execute(model->PrintCommand());
            else
                TogglePlay();
        }
    }

    switch (key) {
    case VirtualKey::Enter:
        if (alt)
            ToggleFullScreenMode();
        break;
    case VirtualKey::Back:
    case VirtualKey::Escape:
    case VirtualKey::GoBack:
        // These keys undo one layer per press: first an open playlist closes, then full screen
        // ends.
        if (model->IsPlaylistVisible()) {
            model->IsPlaylistVisible(false);
            e.Handled(true);
        } else {
            // The result is false when there was no full screen to leave, so the key stays
            // unhandled and can act further up.
            e.Handled(ExitFullScreenMode());
        }
        break;
    case VirtualKey::Space:
        TogglePlay();
        e.Handled(true);
        break;
    default:
        break;
    }

    if (alt || ctrl || shift || e.Handled())
        return;
    const auto direction = DirectionOf(key);
    if (direction == input::FocusNavigationDirection::None)
        return;
    // Comes before the search, because collapsed controls cannot take the focus and would not be
    // found.
    model->IsInfoVisible(true);
    // With no focusable control in that direction the key stays unhandled.
    if (auto control = std::dynamic_pointer_cast<Control>(input::FocusManager::FindNextFocusableElement(direction))) {
        control->Focus(FocusState::Programmatic);
        e.Handled(true);
    }
}

void ViewerControl::DoKeyUp(input::KeyRoutedEventArgs& e)
{
    if (FromTextField(e)) {
        e.Handled(true);
        return;
    }
    // Acts on release and not on press, so holding the key down does not delete one item after
    // another.
    if (e.Key() == VirtualKey::Delete)
        if (auto model = ViewModel(); model && model->DeleteCommand())
            Execute(model->DeleteCommand());
}

// Returns true only if full screen was on and has been asked to end; the key handler uses this to
// decide whether the key was handled.
bool ViewerControl::ExitFullScreenMode()
{
    if (!Window::CurrentIfAny())
        return false;
    auto view = ApplicationView::GetForCurrentView();
    if (!view->IsFullScreenMode())
        return false;
    view->ExitFullScreenMode();
    UpdateFullScreenButtons();
    return true;
}

void ViewerControl::ToggleFullScreenMode()
{
    if (!Window::CurrentIfAny())
        return;
    auto view = ApplicationView::GetForCurrentView();
    if (view->IsFullScreenMode())
        view->ExitFullScreenMode();
    else
        view->TryEnterFullScreenMode();
    // Entering can be refused, so the buttons are set from the mode the view reports and not from
    // the one requested.
    UpdateFullScreenButtons();
}

void ViewerControl::GoBack()
{
    // The result is ignored: unlike Escape, going back leaves full screen and the item in a single
    // step.
    ExitFullScreenMode();
    if (auto model = ViewModel())
        model->Back();
}

void ViewerControl::BackRequested(platform::ui::core::BackRequestedEventArgs& e)
{
    GoBack();
    // Marks the request as taken, so the system does not carry out its own back navigation as
    // well.
    e.Handled(true);
}

void ViewerControl::OnPointerWheelChanged(input::PointerRoutedEventArgs& e)
{
    auto model = ViewModel();
    // Over a picture the event is left unhandled, so the wheel stays free for other handlers.
    if (!model || !model->SelectedItem() || IsNotAudioOrVideo())
        return;
    // One wheel notch is 120, which gives a step of 0.1, so ten notches cover the whole range.
    // From 0.95 one notch up gives 1.05, which is clamped to 1.0.
    const double delta = e.GetCurrentPoint(nullptr).Properties.MouseWheelDelta / 1200.0;
    model->Volume(std::clamp(model->Volume() + delta, 0.0, 1.0));
    e.Handled(true);
}

void ViewerControl::OnPointerMoved()
{
    if (auto model = ViewModel())
        model->PointerMoved();
}

void ViewerControl::OnDoubleTapped() { ToggleFullScreenMode(); }

// Tells the model that the controls are in use. It has to be paired with the release in
// OnViewerFlyoutClosed().
void ViewerControl::OnViewerFlyoutOpened()
{
    if (auto model = ViewModel())
        model->UIRequested(true);
}

void ViewerControl::OnViewerFlyoutClosed()
{
    if (auto model = ViewModel())
        model->UIRequested(false);
}

} // namespace viewer
