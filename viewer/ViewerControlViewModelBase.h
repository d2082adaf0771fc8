#pragma once
// The observable state of the viewer control: the items on show and their kind, the selection
// and what runs when it changes, the commands of the viewer's buttons, the transport, seeker and
// volume state with the resume positions, the slide show, the hide-cursor countdown and the
// kept-on display, and the events through which it asks the control to play, pause, stop,
// print or go back. Events are raised with no sender. UI thread only.
#include "platform/foundation/Event.h"
#include "platform/foundation/TimeSpan.h"
#include "platform/system/DisplayRequest.h"
#include "platform/xaml/DispatcherTimer.h"
#include "platform/xaml/input/ICommand.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "ui_kit/BindableBase.h"
#include "viewer/ViewerItem.h"
#include "viewer/ViewerSettings.h"

#include <QStringList>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>

namespace viewer {

using ViewerItemList = platform::xaml::interop::ObservableCollection;
using ViewerItemListPtr = std::shared_ptr<ViewerItemList>;

class ViewerControlViewModelBase : public ui_kit::BindableBase,
                                   public std::enable_shared_from_this<ViewerControlViewModelBase> {
public:
    // What PlayFileHandler asks the control to open.
    struct PlayFileEventArgs {
        platform::storage::IRandomAccessStreamPtr Stream;
        QString ContentType;
        QString SourceLink;
    };

    ViewerControlViewModelBase();
    ~ViewerControlViewModelBase() override;

    QString BrandName;
    // Host switch for rotation.
    bool RotateVisible = true;

    // --- Items, kinds and selection ---
    // The view model loads the selected item's content itself (and clears the previous one's).
    bool LoadOneFile() const { return _loadOneFile; }
    void LoadOneFile(bool value) { SetProperty(_loadOneFile, value, QStringLiteral("LoadOneFile")); }
    // Set by the control while one of its menus is open: the interface is not hidden then.
    bool UIRequested() const { return _uiRequested; }
    void UIRequested(bool value) { _uiRequested = value; }

    const ViewerItemListPtr& Items() const { return _items; }
    void Items(ViewerItemListPtr value) { SetProperty(_items, std::move(value), QStringLiteral("Items")); }
    // The item at `index` of the list; none outside it.
    ViewerItemPtr ItemAt(int index) const;
    bool IsImages() const { return _isImages; }
    void IsImages(bool value);
    bool IsAudios() const { return _isAudios; }
    void IsAudios(bool value);
    bool IsVideos() const { return _isVideos; }
    void IsVideos(bool value);
    bool IsDoc() const { return _isDoc; }
    void IsDoc(bool value) { SetProperty(_isDoc, value, QStringLiteral("IsDoc")); }
    bool IsPdf() const { return _isPdf; }
    void IsPdf(bool value) { SetProperty(_isPdf, value, QStringLiteral("IsPdf")); }
    bool IsData() const { return _isData; }
    void IsData(bool value) { SetProperty(_isData, value, QStringLiteral("IsData")); }

    void LoadImages(ViewerItemListPtr items, int index);
    void LoadAudios(ViewerItemListPtr items, int index);
    void LoadVideos(ViewerItemListPtr items, int index);
    void LoadDoc(ViewerItemPtr item);
    void LoadPdf(ViewerItemPtr item);
    void LoadData(ViewerItemPtr item);

    const ViewerItemPtr& SelectedItem() const { return _selectedItem; }
    // Stops the player, moves the current-item mark, forgets resume positions and starts the
    // new item; ignored before a loader ran. Also for the item already selected (it replays).
    void SelectedItem(ViewerItemPtr value);
    // Index of the selected item; 0 when there is no list or no selection, -1 when the item is
    // not in the list.
    int SelectedIndex() const;
    // "p/n" for the counter.
    QString ItemsCount() const;
    int GetItemsCount() const;
    // The next item, the first after the last (and the first when nothing is selected);
    // nothing without items.
    void SelectNextItem();
    // The previous item, the last before the first; nothing without items.
    void SelectPreviousItem();
    void SelectItemByIndex(int index);
    bool IsPlayerViewer() const;
    QString VideoName() const;

    // Opens the selected medium (PlayFileHandler) or loads the selected item's content; with
    // nothing selected selects the first item.
    QCoro::Task<void> PlaySelectedFile();
    QCoro::Task<void> ReloadStreamableFile();
    void StopPlayer() { StopFileHandler.Raise(); }

    // --- Tracks and subtitles ---
    const QStringList& AudioStreams() const { return _audioStreams; }
    void AudioStreams(QStringList value);
    bool IsAudioStreamsVisible() const { return _audioStreams.size() > 1; }
    int CurrentAudioStream() const { return _currentAudioStream; }
    void CurrentAudioStream(int value) { SetProperty(_currentAudioStream, value, QStringLiteral("CurrentAudioStream")); }
    const std::shared_ptr<ExternalSubtitleList>& ExternalSubtitles() const { return _externalSubtitles; }
    void ExternalSubtitles(std::shared_ptr<ExternalSubtitleList> value)
    {
        SetProperty(_externalSubtitles, std::move(value), QStringLiteral("ExternalSubtitles"));
    }
    int CurrentExternalSubtitle() const { return _currentExternalSubtitle; }
    void CurrentExternalSubtitle(int value)
    {
        SetProperty(_currentExternalSubtitle, value, QStringLiteral("CurrentExternalSubtitle"));
    }
    bool SubtitleDisabled();
    void SubtitleDisabled(bool value);
    bool IsRepeatAllChecked();
    void IsRepeatAllChecked(bool value);

    // --- Flags of the command panel ---
    bool CanDelete() const { return _canDelete && !_isSlideShow; }
    void CanDelete(bool value);
    bool CanOpenWith() const { return _canOpenWith && !_isSlideShow; }
    void CanOpenWith(bool value) { SetProperty(_canOpenWith, value, QStringLiteral("CanOpenWith")); }
    bool IsPlaylistVisible() const { return _isPlaylistVisible; }
    void IsPlaylistVisible(bool value) { SetProperty(_isPlaylistVisible, value, QStringLiteral("IsPlaylistVisible")); }
    bool IsDocEditable() const { return _isDocEditable; }
    void IsDocEditable(bool value) { _isDocEditable = value; }
    bool IsBackgroundCapableMedia() const { return _isBackgroundCapableMedia; }
    void IsBackgroundCapableMedia(bool value) { _isBackgroundCapableMedia = value; }

    // --- Commands (a new command on every read) ---
    platform::xaml::input::ICommandPtr OpenWithCommand();
    platform::xaml::input::ICommandPtr SlideShowCommand();
    platform::xaml::input::ICommandPtr StopSlideShowCommand();
    platform::xaml::input::ICommandPtr RewindCommand();
    platform::xaml::input::ICommandPtr ForwardCommand();
    platform::xaml::input::ICommandPtr PlayCommand();
    platform::xaml::input::ICommandPtr PauseCommand();
    platform::xaml::input::ICommandPtr PrintCommand();
    platform::xaml::input::ICommandPtr ImagePrintCommand();
    platform::xaml::input::ICommandPtr RotateCommand();
    platform::xaml::input::ICommandPtr RotateContrCommand();
    platform::xaml::input::ICommandPtr TogglePlaylistCommand();
    const platform::xaml::input::ICommandPtr& DeleteCommand() const { return _deleteCommand; }
    void DeleteCommand(platform::xaml::input::ICommandPtr value)
    {
        SetProperty(_deleteCommand, std::move(value), QStringLiteral("DeleteCommand"));
    }

    void Print() { PrintHandler.Raise(); }
    void PrintImage() { PrintImageHandler.Raise(); }
    void DeleteCurrentItem();
    void Back();
    void PreMediaChanged() { PreMediaChangedHandler.Raise(); }
    void OnError(std::exception_ptr error) { ErrorHandler.Raise(error); }
    void OnLoaded();
    void OnUnloaded();
    void OnNavigatedFrom();

    // --- Playback state ---
    platform::TimeSpan Position() const { return IsSeekInProgress ? _seekerPosition : _position; }
    void Position(platform::TimeSpan value);
    platform::TimeSpan SeekerPosition() const { return _seekerPosition; }
    void SeekerPosition(platform::TimeSpan value);
    bool IsSeekerDragging() const { return _isSeekerDragging; }
    void IsSeekerDragging(bool value);
    bool IsSeekInProgress = false;
    platform::TimeSpan NaturalDuration() const { return _naturalDuration; }
    void NaturalDuration(platform::TimeSpan value) { SetProperty(_naturalDuration, value, QStringLiteral("NaturalDuration")); }
    double SliderChange() const { return 10.0; }
    void SyncSeekerPosition() { SetProperty(_seekerPosition, _position, QStringLiteral("SeekerPosition")); }
    bool IsPausedOrStopped() const { return _isPausedOrStopped; }
    void IsPausedOrStopped(bool value);
    bool IsPlayVisible() const { return IsPlayerViewer() && _isPausedOrStopped; }
    bool IsPauseVisible() const { return IsPlayerViewer() && !_isPausedOrStopped; }
    double Volume() const { return _volume; }
    void Volume(double value);
    bool IsMuted() const { return _isMuted; }
    void IsMuted(bool value);
    bool IsVolumeVisible() const { return IsPlayerViewer() && !_isMuted; }
    bool IsMutedVisible() const { return IsPlayerViewer() && _isMuted; }

    void Play();
    void Pause();
    // Ten seconds back from the seeker's position, not below the start.
    void Rewind();
    // Ten seconds on from the seeker's position, not beyond the end.
    void Forward();
    virtual void SavePlayPosition();
    void SavePlayPositionImpl();
    void LoadPlayPosition();
    void RemoveResumePlayPosition();
    // Called once the player has opened a medium and NaturalDuration is set.
    void MediaOpened();
    // The end of a medium: its resume position is forgotten; the next item plays unless it was
    // the last and repeat-all is off.
    void MediaEnded();

    // --- Slide show, pointer and information, rotation ---
    bool IsSlideShow() const { return _isSlideShow; }
    void IsSlideShow(bool value);
    bool CanSlideShow() const { return _canSlideShow && !_isSlideShow && _isImages; }
    void CanSlideShow(bool value) { SetProperty(_canSlideShow, value, QStringLiteral("CanSlideShow")); }
    bool IsInfoVisible() const { return _isInfoVisible && (IsPlayerViewer() || _isImages); }
    void IsInfoVisible(bool value) { SetProperty(_isInfoVisible, value, QStringLiteral("IsInfoVisible")); }
    bool CanRotate() const;
    void CanRotate(bool value) { SetProperty(_canRotate, value, QStringLiteral("CanRotate")); }

    void SlideShow();
    void StopSlideShow();
    void GrabDisplay();
    void ReleaseDisplay();
    bool HoldsDisplay() const { return _dispRequest != nullptr; }
    void RestartHideCursorTimer();
    virtual void ShowCursor();
    virtual void HideCursor() {}
    // Every pointer move over the control.
    void PointerMoved();
    virtual void Tapped();
    void RotateImage(bool clockwise);
    QCoro::Task<void> RotateImageAsync(bool clockwise);

    const platform::xaml::DispatcherTimerPtr& SlideShowTimer() const { return _slideShowTimer; }
    const platform::xaml::DispatcherTimerPtr& HideCursorTimer() const { return _hideCursorTimer; }
    ViewerSettings& Settings() { return *_settings; }

    // --- Events ---
    platform::Event<> SelectionChangedHandler;
    platform::Event<std::exception_ptr> ErrorHandler;
    platform::Event<> TappedHandler;
    platform::Event<> StopFileHandler;
    platform::Event<const PlayFileEventArgs&> PlayFileHandler;
    platform::Event<> PlayMediaHandler;
    platform::Event<> PauseMediaHandler;
    platform::Event<> PrintHandler;
    platform::Event<> PrintImageHandler;
    platform::Event<> MediaOpenedHandler;
    platform::Event<> PreMediaChangedHandler;
    platform::Event<> NavigateBackHandler;
    platform::Event<> SeekPerformed;

protected:
    void SlideShowTimer_Tick();
    void HideCursorTimer_Tick();
    QCoro::Task<void> SelectionChanged();
    void NotifyPanelFlags();
    std::shared_ptr<ViewerControlViewModelBase> Keep() { return weak_from_this().lock(); }

private:
    void Select(int index) { SelectedItem(ItemAt(index)); }
    void LoadList(ViewerItemListPtr items);

    bool _loadOneFile = false;
    bool _canSlideShow = true;
    bool _uiRequested = false;
    ViewerItemPtr _selectedItem;
    std::unique_ptr<ViewerSettings> _settings;
    bool _isImages = false, _isAudios = false, _isVideos = false;
    ViewerItemListPtr _items;
    bool _isDoc = false, _isPdf = false, _isData = false;
    bool _isSlideShow = false;
    QStringList _audioStreams;
    int _currentAudioStream = 0;
    std::shared_ptr<ExternalSubtitleList> _externalSubtitles;
    int _currentExternalSubtitle = -1;
    bool _isInfoVisible = true;
    double _volume = 1.0;
    bool _isMuted = false;
    bool _isPausedOrStopped = false;
    bool _isSeekerDragging = false;
    platform::TimeSpan _position{0};
    platform::TimeSpan _seekerPosition{0};
    platform::TimeSpan _naturalDuration{0};
    bool _isDocEditable = true;
    platform::xaml::DispatcherTimerPtr _slideShowTimer;
    platform::xaml::DispatcherTimerPtr _hideCursorTimer;
    std::unique_ptr<platform::system::display::DisplayRequest> _dispRequest;
    bool _loaded = false;
    bool _isBackgroundCapableMedia = false;
    bool _canRotate = false;
    bool _canDelete = true;
    bool _canOpenWith = true;
    platform::xaml::input::ICommandPtr _deleteCommand;
    bool _isPlaylistVisible = false;
};

// The application's view model: the pointer is the window's, and the resume position is kept
// for every played medium.
class ViewerControlViewModel : public ViewerControlViewModelBase {
public:
    ViewerControlViewModel() = default;

    void SavePlayPosition() override;
    void ShowCursor() override;
    // Hides the pointer and the information for a video, and for pictures during a slide show.
    void HideCursor() override;
    void Tapped() override;
};

} // namespace viewer
