#pragma once
// The base of the viewer control: wires the view model to the player behind
// IMediaPlayerController, to the desktop's media controls, to the application's suspension and
// resumption and to the window's visibility, keeps only the view of the loaded kind in the
// content grid, and feeds the playback state from the player (its state, opening, end, seeks,
// and the position while it plays). The derived control supplies the view model, the
// controller, the player element and the views. UI thread only; the media buttons are marshalled
// to the dispatcher.
#include "platform/appmodel/Suspension.h"
#include "platform/foundation/PropertySet.h"
#include "platform/xaml/DispatcherTimer.h"
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/MediaElement.h"
#include "platform/xaml/controls/Panel.h"
#include "viewer/IMediaPlayerController.h"
#include "viewer/Subtitles.h"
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
    // --- Subtitles and audio tracks ---
    // The menus of the subtitle and audio buttons, built anew at every opening.
    virtual std::vector<platform::xaml::controls::MenuFlyoutItemBasePtr> GetSubtitleMenu();
    virtual std::vector<platform::xaml::controls::MenuFlyoutItemBasePtr> GetAudioMenu();
    // The command bar's subtitle and audio-track buttons, each opening its menu built anew. The
    // subtitle button is shown for videos, the audio button for a medium with more than one
    // track (IsAudioStreamsVisible); both follow the view model the control has, also one that
    // arrives after them (FollowTrackButtons).
    std::shared_ptr<platform::xaml::controls::AppBarButton> CreateSubtitleButton();
    std::shared_ptr<platform::xaml::controls::AppBarButton> CreateAudioButton();
    // Binds the two buttons to ViewModel() as it is now; a derived control calls it when its
    // view model changes.
    void FollowTrackButtons();
    void SubtitleMenu_Opening(const std::shared_ptr<platform::xaml::controls::MenuFlyout>& flyout);
    void AudioMenu_Opening(const std::shared_ptr<platform::xaml::controls::MenuFlyout>& flyout);
    // Puts `menuItems` into the flyout in place of its items; nothing without a flyout.
    static void ShowMenu(const std::shared_ptr<platform::xaml::controls::MenuFlyout>& menuFlyout,
                         std::vector<platform::xaml::controls::MenuFlyoutItemBasePtr> menuItems);
    // Shows external subtitle `id` of the view model's list; returns at once, the files are read
    // afterwards and a file that cannot be read is reported (what is shown stays).
    void SetExternalSubtitle(int id);
    // Shows stream `id` of the medium, of type "srt" or "vobsub"; any other type turns subtitles off.
    void SetInternalSubtitle(int id, const QString& type);
    void DisaleSubtitles();
    // Lets the user pick ".srt", ".idx" and ".sub" files, adds the subtitles they hold and shows
    // the last one; a cancel or files without subtitles change nothing.
    QCoro::Task<void> OpenSubtitleFiles();
    // What a file of subtitles holds; files over `limit` bytes are refused before reading.
    static QCoro::Task<QByteArray> ReadFileContentAsync(platform::storage::StorageFilePtr file, qint64 limit);
    const platform::foundation::collections::PropertySetPtr& SubtitlesPropertySet() const { return _subtitlesPropertySet; }
    const ISubtitlesControllerPtr& SubtitlesController() const { return _subtitlesController; }
    const ISubtitlesRendererPtr& SubtitlesRenderer() const { return _subtitlesRenderer; }

    void SliderControl_OnDragStarted();
    void SliderControl_OnDragEnded();
    void VolumeButton_OnClick() { _isVolumeButtonClicked = true; }
    void VolumeSlider_OnValueChanged();
    void MuteBtn_Tapped();

    // How often the position follows the player while it plays.
    static constexpr auto kPositionInterval = std::chrono::milliseconds(250);

protected:
    // Shared with the player's subtitle components for the medium being played; emptied before
    // every new medium.
    platform::foundation::collections::PropertySetPtr _subtitlesPropertySet =
        std::make_shared<platform::foundation::collections::PropertySet>();
    ISubtitlesControllerPtr _subtitlesController;
    ISubtitlesRendererPtr _subtitlesRenderer;

    void ReportError(std::exception_ptr error);
    void OnDispatcher(std::function<void()> action);

private:
    void CollectViewerElements();
    void AttachPlayerElement();
    void DetachPlayerElement();
    void FollowPosition();
    // The audio track texts of the opened medium (step one after opening).
    void ListAudioStreams();
    // The player's components for the opened medium, into the property set.
    void AttachSubtitleComponents();
    // Takes the components from the set and shows subtitles when the user keeps them on.
    void ChooseSubtitlesOnOpening();
    QCoro::Task<void> ShowExternalSubtitle(ExternalSubtitle entry, ISubtitlesRendererPtr renderer);
    // A button named `name` that builds its menu through `opening` each time it opens.
    std::shared_ptr<platform::xaml::controls::AppBarButton> TrackButton(
        const char* labelKey, const QString& name, platform::xaml::controls::Symbol symbol,
        void (ViewerControlBase::*opening)(const std::shared_ptr<platform::xaml::controls::MenuFlyout>&));
    // The subtitle and audio-track buttons follow the control's view model of the moment.
    void ShowTrackButtons();
    std::weak_ptr<platform::xaml::controls::AppBarButton> _subtitleButton, _audioButton;
    platform::EventToken _trackButtonsToken;
    std::weak_ptr<ViewerControlViewModelBase> _trackButtonsModel;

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
