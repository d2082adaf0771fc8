#pragma once
// The base of the viewer control: wires the view model to the player behind
// IMediaPlayerController, to the desktop's media controls, to the application's suspension and
// resumption and to the window's visibility, keeps only the view of the loaded kind in the
// content grid, and feeds the playback state from the player (its state, opening, end, seeks,
// and the position while it plays). The derived control supplies the view model, the
// controller, the player element and the views. UI thread only; the media buttons are marshalled
// to the dispatcher.
#include "platform/appmodel/Suspension.h"
#include "platform/xaml/DispatcherTimer.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/MediaElement.h"
#include "platform/xaml/controls/Panel.h"
#include "viewer/IMediaPlayerController.h"
#include "viewer/ViewerControlViewModelBase.h"

#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace viewer {

class ViewerControlBase : public platform::xaml::controls::UserControl {
public:
    ViewerControlBase();
    ~ViewerControlBase() override;

    virtual std::shared_ptr<ViewerControlViewModelBase> ViewModel() = 0;
    virtual std::shared_ptr<IMediaPlayerController> MediaPlayerController() = 0;
    // The player element whose events feed the playback state; none for a control without one.
    virtual platform::xaml::controls::MediaElementPtr MediaPlayerElement() { return nullptr; }
    virtual std::shared_ptr<platform::xaml::controls::Panel> GridContentElement() { return nullptr; }
    virtual platform::xaml::UIElementPtr AudioViewElement() { return nullptr; }
    virtual platform::xaml::UIElementPtr VideoViewElement() { return nullptr; }
    virtual platform::xaml::UIElementPtr ImageViewElement() { return nullptr; }

    // Where the control reports errors (the page shows them); raised with no sender.
    std::function<void(const platform::InspectablePtr&, std::exception_ptr)> ErrorHandler;
    QString ContactEmail;

    virtual void ViewerControl_OnLoaded();
    virtual void ViewerControl_OnUnloaded();
    virtual void UnregisterPrinting() {}

    virtual void LoadImages(ViewerItemListPtr items, int index);
    // The application's page passes false: its audio keeps playing through a suspension.
    void LoadAudios(ViewerItemListPtr items, int index, bool useForegroundPlayer);
    void LoadVideos(ViewerItemListPtr items, int index);
    virtual QCoro::Task<void> LoadDoc(ViewerItemPtr docItem);
    virtual QCoro::Task<void> LoadData(ViewerItemPtr dataItem);
    virtual QCoro::Task<void> LoadPdf(ViewerItemPtr pdfItem);
    // Keeps only `element` of the three kind views in the content grid, for good.
    void RemoveAllExcept(const platform::xaml::UIElementPtr& element);
    // Listens to the view model's play, stop, resume and pause requests; once per load, so a
    // medium is never opened twice.
    void SubscribeEvents();

    // Opens the medium the view model asks for and plays it; failures go to ErrorHandler.
    virtual QCoro::Task<void> ViewModel_PlayFileHandler(ViewerControlViewModelBase::PlayFileEventArgs e);

    // Marshalled to the dispatcher; callable from any thread.
    void PlayMedia();
    void PauseMedia();
    void StopMedia();
    void FastForward();
    void Rewind();
    void GoToNextTrack();
    void GoToPreviousTrack();
    void SystemMediaControls_ButtonPressed(const platform::media::SystemMediaTransportControlsPtr& sender,
                                           const platform::media::SystemMediaTransportControlsButtonPressedEventArgs& args);

    void CoreWindowOnVisibilityChanged(bool visible);
    void HandleAppSuspending(const platform::appmodel::SuspendingEventArgs& e);
    void HandleAppResuming();
    void OnNavigatedFrom() { UnregisterPrinting(); }

    // Playback state fed by the player.
    void MediaPlayer_CurrentStateChanged();
    void MediaPlayer_SeekCompleted();
    void MediaPlayer_MediaEnded();
    // Sets the length and lets the view model restore the resume position. A medium without a
    // definite length shows a zero length and is reported, never fatal.
    virtual void MediaPlayer_MediaOpened();
    void SliderControl_OnDragStarted();
    void SliderControl_OnDragEnded();
    void VolumeButton_OnClick() { _isVolumeButtonClicked = true; }
    void VolumeSlider_OnValueChanged();
    void MuteBtn_Tapped();

    // How often the position follows the player while it plays.
    static constexpr auto kPositionInterval = std::chrono::milliseconds(250);

protected:
    void ReportError(std::exception_ptr error);
    void OnDispatcher(std::function<void()> action);

private:
    void CollectViewerElements();
    void AttachPlayerElement();
    void DetachPlayerElement();
    void FollowPosition();

    std::vector<platform::xaml::UIElementPtr> _viewerElements;
    bool _isVolumeButtonClicked = false;
    bool _subscribed = false;
    std::vector<platform::EventToken> _modelTokens;
    platform::EventToken _modelPropertyToken, _seekToken;
    platform::EventToken _visibilityToken, _resumingToken, _suspendingToken;
    std::vector<platform::EventToken> _playerTokens;
    platform::xaml::controls::MediaElementPtr _attachedPlayer;
    std::weak_ptr<ViewerControlViewModelBase> _attachedModel;
    platform::xaml::DispatcherTimerPtr _positionTimer;
    // Cleared when the control goes, so work queued for the dispatcher finds it gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace viewer
