/*
 * Keeps the state of the viewer and decides what is shown or played next, without touching the
 * player itself. A load method has to come first, because SelectedItem ignores selections until
 * then. A selection stops the old medium, SelectionChanged looks up the subtitles, and
 * PlaySelectedFile raises PlayFileHandler with the opened stream. Position, MediaOpened and
 * MediaEnded carry the playback state back in; seeks go out through SeekPerformed, and the end of
 * a medium can select the next item. One timer moves the slide show on, another hides the pointer.
 * The derived class at the end works on the real pointer and has its own rule for saving the
 * position.
 */
#include "viewer/ViewerControlViewModelBase.h"

#include "platform/xaml/Window.h"
#include "ui_kit/FileTools.h"
#include "ui_kit/RelayCommand.h"
#include "ui_kit/UITools.h"

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcViewerModel, "calvane.viewer.model")

namespace viewer {

// Every task is made in a statement of its own and then awaited: GCC 12 may destroy the
// temporaries of a co_await expression (arguments, lambdas) twice.

using namespace std::chrono_literals;
using platform::TimeSpan;
using platform::xaml::input::ICommandPtr;

namespace {

// The command getters below call this at each read, so two reads of the same property give two
// separate command objects.
ICommandPtr Command(std::function<void()> action) { return std::make_shared<ui_kit::RelayCommand>(std::move(action)); }

} // namespace

// Both timers are only set up here. SlideShow starts the first and RestartHideCursorTimer the
// second. The subtitle list starts empty rather than null.
ViewerControlViewModelBase::ViewerControlViewModelBase()
    : _settings(std::make_unique<ViewerSettings>()), _externalSubtitles(std::make_shared<ExternalSubtitleList>())
{
    // The timers reach the view model through a weak reference: a tick after the view model went
    // does nothing.
    _slideShowTimer = std::make_shared<platform::xaml::DispatcherTimer>();
    _slideShowTimer->Interval(3s);
    _hideCursorTimer = std::make_shared<platform::xaml::DispatcherTimer>();
    _hideCursorTimer->Interval(4s);
    _slideShowTimer->Tick([this](const platform::InspectablePtr&, const platform::InspectablePtr&) { SlideShowTimer_Tick(); });
    _hideCursorTimer->Tick([this](const platform::InspectablePtr&, const platform::InspectablePtr&) { HideCursorTimer_Tick(); });
}

// The tick handlers call into this object, and the timers are shared objects that may outlive it.
// The handlers are therefore removed before the timers are stopped.
ViewerControlViewModelBase::~ViewerControlViewModelBase()
{
    _slideShowTimer->Tick.Clear();
    _hideCursorTimer->Tick.Clear();
    _slideShowTimer->Stop();
    _hideCursorTimer->Stop();
}

// ---------------------------------------------------------------------------------------------
// Items, kinds and selection

ViewerItemPtr ViewerControlViewModelBase::ItemAt(int index) const
{
    // The sign is tested before the conversion to unsigned. In a list of three, indexes -1 and 3
    // both give null.
    if (!_items || index < 0 || uint32_t(index) >= _items->Size())
        return nullptr;
    return platform::Unbox<ViewerItem>(_items->GetAt(uint32_t(index)));
}

int ViewerControlViewModelBase::GetItemsCount() const { return _items ? int(_items->Size()) : 0; }

// IsInfoVisible is announced even when the flag keeps its value, since the result of SetProperty
// is not looked at; the two setters below do the same.
void ViewerControlViewModelBase::IsImages(bool value)
{
    SetProperty(_isImages, value, QStringLiteral("IsImages"));
    OnPropertyChanged(QStringLiteral("IsInfoVisible"));
}
void ViewerControlViewModelBase::IsAudios(bool value)
{
    SetProperty(_isAudios, value, QStringLiteral("IsAudios"));
    OnPropertyChanged(QStringLiteral("IsInfoVisible"));
}
void ViewerControlViewModelBase::IsVideos(bool value)
{
    SetProperty(_isVideos, value, QStringLiteral("IsVideos"));
    OnPropertyChanged(QStringLiteral("IsInfoVisible"));
}

void ViewerControlViewModelBase::LoadList(ViewerItemListPtr items)
{
    Items(items);
    // Opens the gate in SelectedItem, which returns at once while this is false.
    _loaded = true;
}

void ViewerControlViewModelBase::LoadImages(ViewerItemListPtr items, int index)
{
    LoadList(items);
    // The kind is set before an item is selected, because the selection announces CanRotate, and
    // CanRotate reads the kind.
    IsImages(true);
    // An index outside the list loads the items without selecting one.
    if (items && index >= 0 && uint32_t(index) < items->Size())
        Select(index);
    OnPropertyChanged(QStringLiteral("CanSlideShow"));
    CanRotate(true);
}

void ViewerControlViewModelBase::LoadAudios(ViewerItemListPtr items, int index)
{
    LoadList(items);
    IsAudios(true);
    if (items && index >= 0 && uint32_t(index) < items->Size())
        Select(index);
    // IsPlayerViewer depends on both the kind and the number of items, so it is announced after
    // both are set.
    OnPropertyChanged(QStringLiteral("IsPlayerViewer"));
}

void ViewerControlViewModelBase::LoadVideos(ViewerItemListPtr items, int index)
{
    LoadList(items);
    IsVideos(true);
    if (items && index >= 0 && uint32_t(index) < items->Size())
        Select(index);
    OnPropertyChanged(QStringLiteral("IsPlayerViewer"));
}

void ViewerControlViewModelBase::LoadDoc(ViewerItemPtr item)
{
    IsDoc(true);
    // Must come before SelectedItem, which would otherwise drop the item.
    _loaded = true;
    SelectedItem(std::move(item));
}

void ViewerControlViewModelBase::LoadPdf(ViewerItemPtr item)
{
    IsPdf(true);
    _loaded = true;
    SelectedItem(std::move(item));
}

void ViewerControlViewModelBase::LoadData(ViewerItemPtr item)
{
    IsData(true);
    _loaded = true;
    SelectedItem(std::move(item));
}

// Changes the selection in a strict order: the old medium is stopped and tidied up while
// _selectedItem still names it, then the new item is set, and finally its loading is started. Null
// is accepted and clears the selection.
void ViewerControlViewModelBase::SelectedItem(ViewerItemPtr value)
{
    if (!_loaded)
        return;
    // Holds the object for the whole method, as a handler raised below could give up the last
    // other reference to it.
    auto keep = Keep();
    StopFileHandler.Raise();
    // In this mode only the current item keeps its content; PlaySelectedFile loads that of the new
    // one.
    if (_loadOneFile)
        if (auto flip = std::dynamic_pointer_cast<IFlipItem>(_selectedItem))
            flip->ClearContent();
    const bool hadSelection = _selectedItem != nullptr;
    if (hadSelection) {
        PreMediaChangedHandler.Raise();
        // Acts on the old item, because _selectedItem has not changed yet.
        RemoveResumePlayPosition();
    }
    if (_selectedItem)
        _selectedItem->IsCurrentItem(false);
    SetProperty(_selectedItem, value, QStringLiteral("SelectedItem"));
    if (value)
        value->IsCurrentItem(true);
    // Now drops the saved position of the new item. The first selection skips both removals, so a
    // video opened from outside resumes where it was left; moving on from A to B forgets both
    // positions and B starts at zero.
    if (value && hadSelection)
        RemoveResumePlayPosition();
    // Runs by itself; its failures are reported, never thrown.
    SelectionChanged();
}

// The subtitles must be in place before the file is played, because the choice made when a medium
// opens reads them. A failed lookup is reported and the item still plays, with an empty list.
QCoro::Task<void> ViewerControlViewModelBase::SelectionChanged()
{
    auto keep = Keep();
    try {
        if (auto video = std::dynamic_pointer_cast<VideoItem>(_selectedItem)) {
            auto subtitleLookup = video->GetExternalSubtitlesAsync();
            auto subtitles = co_await std::move(subtitleLookup);
            ExternalSubtitles(std::move(subtitles));
        } else {
            // Replaces the list of a video selected before, whose subtitles would otherwise still
            // be offered.
            ExternalSubtitles(std::make_shared<ExternalSubtitleList>());
        }
    } catch (...) {
        ExternalSubtitles(std::make_shared<ExternalSubtitleList>());
        OnError(std::current_exception());
    }
    // The index pointed into the former list; it is reset before playback so the choice on opening
    // starts afresh.
    CurrentExternalSubtitle(-1);
    // Not awaited, so the announcements below do not wait for the file to be opened.
    PlaySelectedFile();
    OnPropertyChanged(QStringLiteral("ItemsCount"));
    OnPropertyChanged(QStringLiteral("CanRotate"));
    SelectionChangedHandler.Raise();
    // A running slide show changes items by itself, and that must not bring the pointer back.
    if (!_isSlideShow)
        ShowCursor();
}

// Gives 0 when nothing is selected but -1 when the selection is not in the list. Callers that must
// tell "nothing" from "first" test _selectedItem themselves.
int ViewerControlViewModelBase::SelectedIndex() const
{
    if (!_items || !_selectedItem)
        return 0;
    uint32_t index = 0;
    if (!_items->IndexOf(platform::Box(std::static_pointer_cast<platform::IInspectable>(_selectedItem)), index))
        return -1;
    return int(index);
}

// The text is "position/count", counted from 1: index 4 of 12 items gives "5/12". An index of 0 or
// -1 counts as position 1, and the count is raised to at least the position, so an empty list
// gives "1/1" rather than "1/0".
QString ViewerControlViewModelBase::ItemsCount() const
{
    const int index = SelectedIndex();
    const int p = index > 0 ? index + 1 : 1;
    const int n = std::max(GetItemsCount(), p);
    return QString::number(p) + QLatin1Char('/') + QString::number(n);
}

void ViewerControlViewModelBase::SelectNextItem()
{
    const int count = GetItemsCount();
    if (count == 0)
        return;
    // With nothing selected (or the selection outside the list) the first item comes next.
    const int i = _selectedItem ? SelectedIndex() : -1;
    // Wraps at the end: in a list of five, index 4 leads to 0. The slide show and the repeat
    // setting rely on this.
    if (i < 0 || i >= count - 1)
        Select(0);
    else
        Select(i + 1);
}

void ViewerControlViewModelBase::SelectPreviousItem()
{
    const int count = GetItemsCount();
    if (count == 0)
        return;
    const int i = _selectedItem ? SelectedIndex() : -1;
    // Wraps the other way: from the first item, or from no valid selection, the last one comes
    // next.
    if (i > 0)
        Select(i - 1);
    else
        Select(count - 1);
}

void ViewerControlViewModelBase::SelectItemByIndex(int index)
{
    if (index < 0 || index >= GetItemsCount())
        return;
    auto item = ItemAt(index);
    // Choosing the current item again does nothing, so its playback is not started over.
    if (item != _selectedItem)
        SelectedItem(std::move(item));
}

bool ViewerControlViewModelBase::IsPlayerViewer() const { return (_isAudios || _isVideos) && GetItemsCount() > 0; }

QString ViewerControlViewModelBase::VideoName() const
{
    if (_isVideos && _selectedItem && _selectedItem->Item())
        return _selectedItem->Item()->Name();
    return {};
}

// Opens the selected item. A stream item is sent to the player through PlayFileHandler; with
// _loadOneFile set, a flip item loads its content as well. The two steps report their errors
// separately, so a failed stream does not prevent the content from loading.
QCoro::Task<void> ViewerControlViewModelBase::PlaySelectedFile()
{
    auto keep = Keep();
    if (!_selectedItem) {
        // Selecting an item leads back here through SelectionChanged, so this call has nothing
        // more to do.
        if (GetItemsCount() > 0)
            SelectNextItem();
        co_return;
    }
    const auto onError = [this](std::exception_ptr e) { OnError(std::move(e)); };
    if (auto stream = std::dynamic_pointer_cast<StreamItem>(_selectedItem)) {
        auto play = ui_kit::UITools::DoSafelyAsync(
            [this, stream]() -> QCoro::Task<void> {
                // A copy in the coroutine's own frame keeps the item alive across the waits.
                auto keepItem = stream;
                PlayFileEventArgs args;
                auto opening = stream->GetStream();
                args.Stream = co_await std::move(opening);
                args.ContentType = stream->GetContentType();
                auto link = stream->GetSourceAsync();
                args.SourceLink = co_await std::move(link);
                // Another item may have been selected meanwhile: only the selected one plays.
                if (_selectedItem == stream)
                    PlayFileHandler.Raise(args);
            },
            onError);
        co_await std::move(play);
    }
    if (_loadOneFile) {
        // Read again, since the selection may have changed while the stream was being opened.
        auto item = _selectedItem;
        if (auto flip = std::dynamic_pointer_cast<IFlipItem>(item)) {
            auto load = ui_kit::UITools::DoSafelyAsync(
                [this, item, flip]() -> QCoro::Task<void> {
                    auto keepItem = item;
                    auto reload = flip->GetContent();
                    co_await std::move(reload);
                    // Announced once the content has arrived; before that a binding would fetch a
                    // picture that is not there yet.
                    OnPropertyChanged(QStringLiteral("Image"));
                },
                onError);
            co_await std::move(load);
        }
    }
}

// Opens the selected stream again and sends it to the player. Items that are not streams are left
// alone.
QCoro::Task<void> ViewerControlViewModelBase::ReloadStreamableFile()
{
    auto keep = Keep();
    auto stream = std::dynamic_pointer_cast<StreamItem>(_selectedItem);
    if (!stream)
        co_return;
    auto reload = ui_kit::UITools::DoSafelyAsync(
        [this, stream]() -> QCoro::Task<void> {
            // Saved first, so that MediaOpened can restore the position after the reopening; a
            // newly opened medium would otherwise begin at its start.
            SavePlayPosition();
            PlayFileEventArgs args;
            auto opening = stream->GetStream();
            args.Stream = co_await std::move(opening);
            args.ContentType = stream->GetContentType();
            PlayFileHandler.Raise(args);
        },
        [this](std::exception_ptr e) { OnError(std::move(e)); });
    co_await std::move(reload);
}

// ---------------------------------------------------------------------------------------------
// Tracks, subtitles, settings

void ViewerControlViewModelBase::AudioStreams(QStringList value)
{
    // The visibility of the track choice follows from this list, so it is announced after the list
    // has changed.
    SetProperty(_audioStreams, std::move(value), QStringLiteral("AudioStreams"));
    OnPropertyChanged(QStringLiteral("IsAudioStreamsVisible"));
}

// The value lives in the settings, not in the view model, so it applies to later media as well.
bool ViewerControlViewModelBase::SubtitleDisabled() { return _settings->DisableSubtitles(); }
void ViewerControlViewModelBase::SubtitleDisabled(bool value)
{
    _settings->DisableSubtitles(value);
    OnPropertyChanged(QStringLiteral("SubtitleDisabled"));
}

bool ViewerControlViewModelBase::IsRepeatAllChecked() { return _settings->IsRepeatAllChecked(); }
void ViewerControlViewModelBase::IsRepeatAllChecked(bool value)
{
    _settings->IsRepeatAllChecked(value);
    OnPropertyChanged(QStringLiteral("IsRepeatAllChecked"));
}

void ViewerControlViewModelBase::CanDelete(bool value)
{
    _canDelete = value;
    OnPropertyChanged(QStringLiteral("CanDelete"));
}

// ---------------------------------------------------------------------------------------------
// Commands

void ViewerControlViewModelBase::NotifyPanelFlags()
{
    // Called by the slide show commands after the state has changed; CanRotate, for one, is false
    // while a slide show runs.
    OnPropertyChanged(QStringLiteral("CanDelete"));
    OnPropertyChanged(QStringLiteral("CanRotate"));
    OnPropertyChanged(QStringLiteral("CanOpenWith"));
}

ICommandPtr ViewerControlViewModelBase::OpenWithCommand()
{
    return Command([this] {
        // Tested when the command runs, because the selection may have changed since the command
        // was made.
        if (_selectedItem)
            _selectedItem->OpenWith();
    });
}
ICommandPtr ViewerControlViewModelBase::SlideShowCommand()
{
    return Command([this] {
        SlideShow();
        NotifyPanelFlags();
    });
}
ICommandPtr ViewerControlViewModelBase::StopSlideShowCommand()
{
    return Command([this] {
        StopSlideShow();
        NotifyPanelFlags();
    });
}
ICommandPtr ViewerControlViewModelBase::RewindCommand() { return Command([this] { Rewind(); }); }
ICommandPtr ViewerControlViewModelBase::ForwardCommand() { return Command([this] { Forward(); }); }
ICommandPtr ViewerControlViewModelBase::PlayCommand() { return Command([this] { Play(); }); }
ICommandPtr ViewerControlViewModelBase::PauseCommand() { return Command([this] { Pause(); }); }
ICommandPtr ViewerControlViewModelBase::PrintCommand() { return Command([this] { Print(); }); }
ICommandPtr ViewerControlViewModelBase::ImagePrintCommand() { return Command([this] { PrintImage(); }); }
ICommandPtr ViewerControlViewModelBase::RotateCommand() { return Command([this] { RotateImage(true); }); }
ICommandPtr ViewerControlViewModelBase::RotateContrCommand() { return Command([this] { RotateImage(false); }); }
ICommandPtr ViewerControlViewModelBase::TogglePlaylistCommand()
{
    return Command([this] { IsPlaylistVisible(!_isPlaylistVisible); });
}

// ---------------------------------------------------------------------------------------------
// Other operations

void ViewerControlViewModelBase::DeleteCurrentItem()
{
    if (!_items || !_selectedItem)
        return;
    // The item is removed only if the list holds it. The viewer is left when no items remain; this
    // method selects no neighbour itself.
    uint32_t index = 0;
    if (_items->IndexOf(platform::Box(std::static_pointer_cast<platform::IInspectable>(_selectedItem)), index))
        _items->RemoveAt(index);
    if (_items->Size() == 0)
        NavigateBackHandler.Raise();
}

void ViewerControlViewModelBase::Back()
{
    // Comes before the navigation, because unloading clears _selectedItem, and its name is the key
    // the position is saved under.
    SavePlayPosition();
    NavigateBackHandler.Raise();
}

void ViewerControlViewModelBase::OnLoaded()
{
    // The volume is restored before the mute state: IsMuted(false) announces _volume and writes it
    // to the settings, so it must hold the stored value by then.
    _volume = _settings->Volume();
    OnPropertyChanged(QStringLiteral("Volume"));
    _settings->Volume(_volume);
    IsMuted(_settings->IsMuted());
}

void ViewerControlViewModelBase::OnUnloaded()
{
    // Cleared first, so selections that arrive while the viewer is being taken down are ignored
    // until the next load.
    _loaded = false;
    // Leaving the viewer ends a slide show and gives the kept-on display back, also the one a
    // playing video held.
    if (_isSlideShow)
        StopSlideShow();
    ReleaseDisplay();
    StopFileHandler.Raise();
    // Set directly, as the SelectedItem setter does nothing once _loaded is false.
    _selectedItem = nullptr;
}

void ViewerControlViewModelBase::OnNavigatedFrom()
{
    if (_isSlideShow)
        StopSlideShow();
    ReleaseDisplay();
    ShowCursor();
    // Must follow ShowCursor, which starts the timer anew; otherwise the pointer could be hidden
    // after the viewer was left.
    _hideCursorTimer->Stop();
}

// ---------------------------------------------------------------------------------------------
// Playback state

void ViewerControlViewModelBase::Position(TimeSpan value)
{
    SetProperty(_position, value, QStringLiteral("Position"));
    // The slider follows the player except while the user drags it or a seek is under way; the
    // player's old position would otherwise pull it back.
    if (!_isSeekerDragging && !IsSeekInProgress)
        SetProperty(_seekerPosition, value, QStringLiteral("SeekerPosition"));
}

void ViewerControlViewModelBase::SeekerPosition(TimeSpan value)
{
    SetProperty(_seekerPosition, value, QStringLiteral("SeekerPosition"));
    // During a drag only the slider moves. Outside a drag the new value becomes the position and
    // is sought at once, with Position set before the event so that listeners find the target
    // there.
    if (!_isSeekerDragging) {
        Position(value);
        SeekPerformed.Raise();
    }
}

// The end of a drag makes one seek instead of many. Dragging from 0:10 to 1:30 leaves Position
// with the player; on release it becomes 1:30 and SeekPerformed is raised once. Setting false
// without a drag before it does not seek.
void ViewerControlViewModelBase::IsSeekerDragging(bool value)
{
    if (_isSeekerDragging && !value) {
        // Cleared before Position is set, because Position leaves the slider alone while the flag
        // is true.
        _isSeekerDragging = false;
        Position(_seekerPosition);
        SeekPerformed.Raise();
    }
    _isSeekerDragging = value;
}

void ViewerControlViewModelBase::IsPausedOrStopped(bool value)
{
    // The display is kept on for a playing video but not for audio, and given back as soon as
    // playback pauses or stops.
    if (value)
        ReleaseDisplay();
    else if (_isVideos)
        GrabDisplay();
    SetProperty(_isPausedOrStopped, value, QStringLiteral("IsPausedOrStopped"));
    OnPropertyChanged(QStringLiteral("IsPlayVisible"));
    OnPropertyChanged(QStringLiteral("IsPauseVisible"));
}

void ViewerControlViewModelBase::Volume(double value)
{
    _volume = value;
    OnPropertyChanged(QStringLiteral("Volume"));
    _settings->Volume(value);
}

// Any call with false announces and stores the volume, even if the sound was not muted. The mute
// setting and its dependent flags are touched only on a real change.
void ViewerControlViewModelBase::IsMuted(bool value)
{
    if (!value) {
        // Unmuting announces the unchanged volume again, so the player takes it up.
        OnPropertyChanged(QStringLiteral("Volume"));
        _settings->Volume(_volume);
    }
    if (SetProperty(_isMuted, value, QStringLiteral("IsMuted"))) {
        _settings->IsMuted(value);
        OnPropertyChanged(QStringLiteral("IsVolumeVisible"));
        OnPropertyChanged(QStringLiteral("IsMutedVisible"));
    }
}

// Only asks the player to play. The state shown changes when the player reports back through
// IsPausedOrStopped. Pause works the same way.
void ViewerControlViewModelBase::Play()
{
    RestartHideCursorTimer();
    PlayMediaHandler.Raise();
}

void ViewerControlViewModelBase::Pause()
{
    RestartHideCursorTimer();
    PauseMediaHandler.Raise();
}

void ViewerControlViewModelBase::Rewind()
{
    RestartHideCursorTimer();
    TimeSpan p = _seekerPosition - TimeSpan(10s);
    // Stops at the beginning: ten seconds back from 0:04 would be negative, so the target is 0:00.
    if (p < TimeSpan{0})
        p = TimeSpan{0};
    Position(p);
    SeekPerformed.Raise();
}

void ViewerControlViewModelBase::Forward()
{
    RestartHideCursorTimer();
    TimeSpan p = _seekerPosition + TimeSpan(10s);
    // Stops at the end: ten seconds on from 1:55 in a medium of 2:00 gives 2:00, not 2:05.
    if (p > _naturalDuration)
        p = _naturalDuration;
    Position(p);
    SeekPerformed.Raise();
}

void ViewerControlViewModelBase::SavePlayPosition()
{
    // A failure to save is swallowed, because leaving or reloading a medium must not fail over a
    // resume position.
    try {
        if (!_isBackgroundCapableMedia)
            SavePlayPositionImpl();
    } catch (...) {
    }
}

void ViewerControlViewModelBase::SavePlayPositionImpl()
{
    // The item's name is the key; LoadPlayPosition and RemoveResumePlayPosition use the same one,
    // so a change here must be made in all three.
    if (_selectedItem && _selectedItem->Item())
        _settings->SavePosition(Position(), _selectedItem->Item()->Name());
}

void ViewerControlViewModelBase::LoadPlayPosition()
{
    if (!_selectedItem || !_selectedItem->Item())
        return;
    const TimeSpan p = _settings->LoadPosition(_selectedItem->Item()->Name());
    // Zero means there is nothing to resume, and the position stays as it is.
    if (p > TimeSpan{0})
        Position(p);
}

void ViewerControlViewModelBase::RemoveResumePlayPosition()
{
    if (_selectedItem && _selectedItem->Item())
        _settings->RemoveResumePosition(_selectedItem->Item()->Name());
    // Runs even without an item, so the position is back at zero in either case.
    Position(TimeSpan{0});
}

void ViewerControlViewModelBase::MediaOpened()
{
    try {
        // Restored before the event, so its handlers already find the resume position in Position.
        LoadPlayPosition();
        MediaOpenedHandler.Raise();
    } catch (...) {
        ErrorHandler.Raise(std::current_exception());
    }
}

void ViewerControlViewModelBase::MediaEnded()
{
    // A medium played to its end starts from the beginning next time.
    RemoveResumePlayPosition();
    const int n = GetItemsCount();
    // Nothing to go on to without items (a document or text holds none).
    if (n == 0)
        return;
    const int i = SelectedIndex();
    // With three items, the end of index 1 leads to 2. After index 2 playback goes on only if
    // repeat is set, and SelectNextItem then wraps to 0.
    if (_settings->IsRepeatAllChecked() || i < n - 1)
        SelectNextItem();
}

// ---------------------------------------------------------------------------------------------
// Slide show, pointer and information, rotation

void ViewerControlViewModelBase::IsSlideShow(bool value)
{
    // Changes the flag alone. SlideShow and StopSlideShow also handle the timer and the display.
    SetProperty(_isSlideShow, value, QStringLiteral("IsSlideShow"));
    OnPropertyChanged(QStringLiteral("CanSlideShow"));
}

// Turning needs a selected picture, no running slide show and no turn in progress, as RotateImage
// clears _canRotate while it works.
bool ViewerControlViewModelBase::CanRotate() const
{
    if (!_isImages || !_canRotate || _isSlideShow || !RotateVisible || !_selectedItem)
        return false;
    // GIF files and camera raw files are left out.
    static const QStringList unturnable{QStringLiteral(".gif"), QStringLiteral(".cr2"), QStringLiteral(".crw"),
                                        QStringLiteral(".arw"), QStringLiteral(".nef")};
    return !unturnable.contains(ui_kit::FileTools::Extension(_selectedItem->Path()));
}

void ViewerControlViewModelBase::SlideShow()
{
    SetProperty(_isSlideShow, true, QStringLiteral("IsSlideShow"));
    OnPropertyChanged(QStringLiteral("CanSlideShow"));
    // The current picture stays for one full interval of three seconds before the first change.
    _slideShowTimer->Start();
    GrabDisplay();
}

void ViewerControlViewModelBase::StopSlideShow()
{
    SetProperty(_isSlideShow, false, QStringLiteral("IsSlideShow"));
    OnPropertyChanged(QStringLiteral("CanSlideShow"));
    _slideShowTimer->Stop();
    ReleaseDisplay();
}

void ViewerControlViewModelBase::SlideShowTimer_Tick()
{
    // The list may have gone empty under a running slide show: nothing to show then.
    if (GetItemsCount() == 0)
        return;
    // SelectNextItem wraps at the end of the list, so the show runs round until it is stopped.
    SelectNextItem();
}

void ViewerControlViewModelBase::GrabDisplay()
{
    // At most one request is held. Repeated calls do not add up, so a single ReleaseDisplay gives
    // the display back.
    if (_dispRequest)
        return;
    _dispRequest = std::make_unique<platform::system::display::DisplayRequest>();
    _dispRequest->RequestActive();
}

void ViewerControlViewModelBase::ReleaseDisplay()
{
    if (!_dispRequest)
        return;
    try {
        // A failed release is only logged, and the request is dropped all the same, so a later
        // GrabDisplay can make a new one.
        _dispRequest->RequestRelease();
    } catch (const std::exception& e) {
        qCWarning(lcViewerModel) << "the display request was not released:" << e.what();
    }
    _dispRequest.reset();
}

// Stopping first makes the four seconds count again from this moment.
void ViewerControlViewModelBase::RestartHideCursorTimer()
{
    _hideCursorTimer->Stop();
    _hideCursorTimer->Start();
}

void ViewerControlViewModelBase::ShowCursor() { RestartHideCursorTimer(); }

void ViewerControlViewModelBase::HideCursorTimer_Tick()
{
    // The timer is left running, so hiding is tried again at the next tick, four seconds later.
    if (_uiRequested)
        return;
    _hideCursorTimer->Stop();
    HideCursor();
}

void ViewerControlViewModelBase::PointerMoved()
{
    _hideCursorTimer->Stop();
    ShowCursor();
}

void ViewerControlViewModelBase::Tapped()
{
    RestartHideCursorTimer();
    // One tap does one thing: an open playlist is closed first, and only the next tap switches the
    // information.
    if (_isPlaylistVisible)
        IsPlaylistVisible(false);
    else
        IsInfoVisible(!IsInfoVisible());
    TappedHandler.Raise();
}

// Starts the turn and returns at once. Clearing _canRotate blocks a second turn while the first
// one runs. The coroutine lambda captures nothing and gets all it needs as parameters, because
// these are copied into its frame while captures would vanish with the temporary lambda.
void ViewerControlViewModelBase::RotateImage(bool clockwise)
{
    if (!_canRotate)
        return;
    _canRotate = false;
    // Runs by itself. A failed turn is reported and leaves the rotate buttons usable again.
    [](std::shared_ptr<ViewerControlViewModelBase> keep, ViewerControlViewModelBase* raw, bool cw) -> QCoro::Task<void> {
        (void)keep; // held until the turn is done
        // Remembered before the wait, so the labels and the thumbnail refreshed afterwards are
        // those of the turned item, even if another was selected meanwhile.
        auto item = raw->_selectedItem;
        try {
            auto turning = raw->RotateImageAsync(cw);
            co_await std::move(turning);
            if (item && item->Item()) {
                item->Item()->RefreshLabels();
                // The thumbnail is updated on its own and its failure ignored, since the picture
                // itself has already been turned.
                [](IItemPtr entry) -> QCoro::Task<void> {
                    try {
                        auto thumbnailUpdate = entry->UpdateThumbnailAsync();
                        co_await std::move(thumbnailUpdate);
                    } catch (...) {
                    }
                }(item->Item());
            }
        } catch (...) {
            raw->OnError(std::current_exception());
        }
        // Reached after success and failure alike, because the catch above does not leave the
        // coroutine.
        raw->_canRotate = true;
    }(Keep(), this, clockwise);
}

// An item that is not a picture is left as it is, and the task ends without an error.
QCoro::Task<void> ViewerControlViewModelBase::RotateImageAsync(bool clockwise)
{
    auto keep = Keep();
    if (auto image = std::dynamic_pointer_cast<ImageItem>(_selectedItem)) {
        auto turning = image->Rotate(clockwise);
        co_await std::move(turning);
    }
}

// ---------------------------------------------------------------------------------------------
// The application's view model

void ViewerControlViewModel::SavePlayPosition()
{
    try {
        // Replaces the base's test: here the position is saved for loaded audios and videos,
        // whatever _isBackgroundCapableMedia says. Failures are swallowed as in the base.
        if (IsPlayerViewer())
            SavePlayPositionImpl();
    } catch (...) {
    }
}

namespace {
// Null when there is no window; the callers then leave the pointer alone and carry on with the
// rest.
platform::ui::core::CoreWindow* CurrentCoreWindow()
{
    auto* window = platform::xaml::Window::CurrentIfAny();
    return window ? window->CoreWindow() : nullptr;
}
} // namespace

void ViewerControlViewModel::ShowCursor()
{
    ViewerControlViewModelBase::ShowCursor();
    if (auto* core = CurrentCoreWindow())
        core->PointerCursor(std::make_shared<platform::ui::core::CoreCursor>(platform::ui::core::CoreCursorType::Arrow, 0));
}

// Hides the pointer only over a video or over a picture in a slide show; elsewhere it stays
// visible. The information goes with it, even if there is no window to change.
void ViewerControlViewModel::HideCursor()
{
    const auto& item = SelectedItem();
    const bool video = std::dynamic_pointer_cast<VideoItem>(item) != nullptr;
    const bool slide = IsSlideShow() && std::dynamic_pointer_cast<ImageItem>(item) != nullptr;
    if (!video && !slide)
        return;
    // A null cursor makes the pointer invisible; ShowCursor and Tapped bring the arrow back.
    if (auto* core = CurrentCoreWindow())
        core->PointerCursor(nullptr);
    IsInfoVisible(false);
}

// Brings the arrow back at once, then the base restarts the countdown and switches the playlist or
// the information.
void ViewerControlViewModel::Tapped()
{
    if (auto* core = CurrentCoreWindow())
        core->PointerCursor(std::make_shared<platform::ui::core::CoreCursor>(platform::ui::core::CoreCursorType::Arrow, 0));
    ViewerControlViewModelBase::Tapped();
}

} // namespace viewer
