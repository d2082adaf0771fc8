#pragma once
// The viewer control the viewer page shows: the content grid with one view per kind (pictures
// and songs in flip views that load their items' content, videos in a flip view over the media
// element), the information header with the back button, title and counter, and the bottom
// band with the command bar. It makes its own view model, takes the keys the page hands it, the
// mouse wheel (volume of a medium), full-screen mode and the system back request.
//
// The bottom band holds two places for controls made elsewhere: the player controls (seek bar,
// transport, volume) go into PlayerControlsBorder through PlayerControls(), and the command
// panel that lays out the command bar's buttons through CommandPanel(). Until they are set the
// command bar carries the transport and picture commands itself.
//
// A document or a plain entry shows in DocView, the document view hosted in the content area,
// which gets the control's document and text loads and is left with the control. Pictures are
// printable while they are loaded: the control owns the picture printing over its view model and
// the PrintingRootCanvas that holds the pages while they are laid out.
// UI thread only.
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/ListViewBase.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "ui_kit/DynamicCommandBar.h"
#include "viewer/DocumentView.h"
#include "viewer/ImagePrinting.h"
#include "viewer/LoadContentFlipView.h"
#include "viewer/ViewerControlBase.h"

#include <memory>
#include <vector>

namespace viewer {

class MediaPlayerController;

class ViewerControl : public ViewerControlBase {
public:
    ViewerControl();
    ~ViewerControl() override;

    // The view model in the data context; none when the data context holds something else.
    std::shared_ptr<ViewerControlViewModelBase> ViewModel() override;
    std::shared_ptr<ViewerControlViewModel> ControlViewModel();
    std::shared_ptr<IMediaPlayerController> MediaPlayerController() override;
    platform::xaml::controls::MediaElementPtr MediaPlayerElement() override { return MediaPlayer; }
    std::shared_ptr<platform::xaml::controls::Panel> GridContentElement() override { return GridContent; }
    platform::xaml::UIElementPtr AudioViewElement() override { return AudioView; }
    platform::xaml::UIElementPtr VideoViewElement() override { return VideoView; }
    platform::xaml::UIElementPtr ImageViewElement() override { return ImageView; }

    void ViewerControl_OnLoaded() override;
    // Waits for a running document load to end (cancelling it first), then lets go of the
    // player, the system hooks and both print registrations.
    void ViewerControl_OnUnloaded() override;
    void UnregisterPrinting() override;

    // Loads the pictures and makes the one on show printable.
    void LoadImages(ViewerItemListPtr items, int index) override;
    QCoro::Task<void> LoadDoc(ViewerItemPtr docItem) override;
    QCoro::Task<void> LoadData(ViewerItemPtr dataItem) override;
    const std::unique_ptr<ImagePrinting>& ImagePrinter() const { return _imagePrinting; }

    // The keys the page hands on: arrows step or skip (also on repeats), Ctrl+B/F/P, Alt+Enter,
    // Back/Escape/GoBack close the playlist or leave full-screen mode, Space plays or pauses,
    // and the arrow, navigation and pad keys move the focus and show the controls.
    void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e);
    // Keys from a text field stay there; Delete deletes the item where the host allows it.
    void DoKeyUp(platform::xaml::input::KeyRoutedEventArgs& e);

    // Leaves full-screen mode, saves the play position and asks the page to go back.
    void GoBack();
    // True when full-screen mode was on and is left now.
    bool ExitFullScreenMode();
    void ToggleFullScreenMode();
    void TogglePlay();
    // True when the selected item is neither a song nor a video (callers make sure one is selected).
    bool IsNotAudioOrVideo();
    // The wheel over the content or the volume control: the volume of a medium, 0.1 a notch.
    void OnPointerWheelChanged(platform::xaml::input::PointerRoutedEventArgs& e);
    void OnPointerMoved();
    void OnDoubleTapped();
    void OnViewerFlyoutOpened();
    void OnViewerFlyoutClosed();

    // The places for the player controls and the command panel; none empties the place.
    void PlayerControls(platform::xaml::UIElementPtr controls);
    const platform::xaml::UIElementPtr& PlayerControls() const { return _playerControls; }
    void CommandPanel(platform::xaml::UIElementPtr panel);
    const platform::xaml::UIElementPtr& CommandPanel() const { return _commandPanel; }

    // Named parts.
    std::shared_ptr<platform::xaml::controls::Grid> LayoutRoot;
    std::shared_ptr<platform::xaml::controls::Grid> GridContent;
    std::shared_ptr<LoadContentFlipView> ImageView;
    std::shared_ptr<LoadContentFlipView> AudioView;
    std::shared_ptr<NoDefaultKeyboardFlipView> VideoView;
    platform::xaml::controls::MediaElementPtr MediaPlayer;
    std::shared_ptr<DocumentView> DocView;
    std::shared_ptr<platform::xaml::controls::Canvas> PrintingRootCanvas;
    std::shared_ptr<platform::xaml::controls::Grid> InfoHeader;
    std::shared_ptr<platform::xaml::controls::Button> BackButton;
    std::shared_ptr<platform::xaml::controls::TextBlock> Header;
    std::shared_ptr<platform::xaml::controls::TextBlock> ArtistInfo;
    std::shared_ptr<platform::xaml::controls::TextBlock> CounterText;
    std::shared_ptr<platform::xaml::controls::Grid> BottomBand;
    std::shared_ptr<platform::xaml::controls::Grid> PlayerControlsBorder;
    std::shared_ptr<ui_kit::DynamicCommandBar> CommandButtonsGrid;
    std::shared_ptr<platform::xaml::controls::AppBarButton> RewindButton, PlayButton, PauseButton, ForwardButton,
        SlideShowButton, StopSlideShowButton, DeleteAppBarButton, FullscreenButton, BackToWindowButton;
    // The audio-track and subtitle menus (see ViewerControlBase::CreateAudioButton).
    std::shared_ptr<platform::xaml::controls::AppBarButton> AudioButton, SubtitleButton;
    std::shared_ptr<platform::xaml::controls::Flyout> VolumeFlyout;
    // The playlist: the items on show beside the content while IsPlaylistVisible is set; a
    // click selects the item.
    std::shared_ptr<platform::xaml::controls::Grid> PlaylistGrid;
    std::shared_ptr<platform::xaml::controls::ListView> itemListView;

private:
    void InitializeComponent();
    void Connect();
    void viewModel_PropertyChanged(const QString& name);
    void OnCommandBarIsOpenChanged();
    void BackRequested(platform::ui::core::BackRequestedEventArgs& e);
    // The flip view that shows the loaded kind.
    std::shared_ptr<NoDefaultKeyboardFlipView> ActiveView() const;
    void ShowItems();
    void ShowSelection();
    void UpdateInfo();
    void UpdateCommands();
    void UpdateFullScreenButtons();
    // Subtitles keep clear of the bottom band while it shows.
    void KeepSubtitlesClear();
    void UpdatePlaylist();
    QCoro::Task<void> Unload();
    // Puts the document view into the content area, the kind views leaving it for good.
    void ShowDocView();

    std::shared_ptr<viewer::MediaPlayerController> _mediaPlayerController;
    std::shared_ptr<ViewerControlViewModel> _viewModel;
    int64_t _isOpenToken = -1;
    platform::EventToken _backToken, _modelToken, _boundsToken;
    platform::xaml::UIElementPtr _playerControls, _commandPanel;
    std::vector<platform::xaml::UIElementPtr> _ownCommands;
    std::unique_ptr<ImagePrinting> _imagePrinting;
    platform::EventToken _printImageToken;
    std::weak_ptr<ViewerControlViewModelBase> _printImageModel;
    bool _docShown = false;
    bool _syncingSelection = false;
    std::shared_ptr<bool> _life = std::make_shared<bool>(true);
};

} // namespace viewer
