/*
 * Offers the process's media controls to the desktop as an MPRIS player and turns the desktop's
 * calls into ButtonPressed. Calls and property reads come in through the adaptors, whose hooks go
 * back to the controls' current state. In the other direction a setter stores its value and
 * Announce sends the affected properties as PropertiesChanged. Display data is staged in the
 * updater and reaches the desktop only when Update has Publish copy it into the _shown fields,
 * which Metadata reads. Without a Service the same state is kept and Announce does nothing.
 */
#include "platform/media/SystemMediaTransportControls.h"

#include "platform/media/detail/MprisAdaptors.h"
#include "platform/storage/StorageFile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <chrono>

Q_LOGGING_CATEGORY(lcMpris, "calvane.media.mpris")

namespace platform::media {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kBaseName = QStringLiteral("org.mpris.MediaPlayer2.calvane");

// Handed out by reference so that GetForCurrentView can fill the one process-wide pointer and
// ResetForTesting can empty it.
std::shared_ptr<SystemMediaTransportControls>& Instance()
{
    static std::shared_ptr<SystemMediaTransportControls> instance;
    return instance;
}

// MPRIS knows three states, so five are folded into them: Changing reads as Paused, while Closed
// falls to the default and reads as Stopped. Going from Paused to Changing therefore still sends a
// signal, with the same text in it.
QString StatusText(MediaPlaybackStatus status)
{
    switch (status) {
    case MediaPlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case MediaPlaybackStatus::Paused:
    case MediaPlaybackStatus::Changing:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

} // namespace

// The published object on the session bus, with its name.
struct SystemMediaTransportControls::Service {
    // A handle to the connection Qt shares across the process. Destroying it does not disconnect,
    // which is why the destructor has to withdraw the object and the name itself.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QObject root;
    QString name;

    ~Service()
    {
        // The name is set as the last step of registration, so an empty one means there is nothing
        // left here to withdraw. The body runs before root is destroyed, so the object leaves the
        // bus while it still exists.
        if (name.isEmpty())
            return;
        bus.unregisterObject(kObjectPath);
        bus.unregisterService(name);
    }
};

// Builds the Service in a local and hands it to _service only once both object and name are
// registered. Each early return destroys the half-built one, and the controls go on unpublished.
SystemMediaTransportControls::SystemMediaTransportControls()
{
    auto service = std::make_unique<Service>();
    if (!service->bus.isConnected()) {
        qCDebug(lcMpris) << "no session bus: the media controls are kept, not published";
        return;
    }
    // Neither adaptor is leaked: each becomes a child of root, which deletes it.
    new detail::MprisRootAdaptor(&service->root);
    detail::MprisPlayerHooks hooks;
    // The hooks hold a plain this and read the state at the time of each call. That holds because
    // _service is the last member declared, so it and the adaptors are destroyed before the fields
    // the hooks read.
    hooks.playbackStatus = [this] { return StatusText(_status); };
    hooks.metadata = [this] { return Metadata(); };
    hooks.canPress = [this](int b) { return IsButtonEnabled(SystemMediaTransportControlsButton(b)); };
    hooks.press = [this](int b) { PressButton(SystemMediaTransportControlsButton(b)); };
    new detail::MprisPlayerAdaptor(&service->root, std::move(hooks));
    // The object is registered before the name is taken, so a client that sees the name appear
    // already finds the player behind it.
    if (!service->bus.registerObject(kObjectPath, &service->root, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcMpris) << "the media player object could not be registered";
        return;
    }
    // The plain name is tried first and the one with the process id second: for process 4242 that
    // is org.mpris.MediaPlayer2.calvane.instance4242. The first one granted is kept.
    for (const QString& candidate :
         {kBaseName, kBaseName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid())}) {
        if (service->bus.registerService(candidate)) {
            service->name = candidate;
            break;
        }
    }
    // The Service destructor skips a nameless Service, so the object registered above has to be
    // withdrawn here.
    if (service->name.isEmpty()) {
        service->bus.unregisterObject(kObjectPath);
        qCWarning(lcMpris) << "no media player name could be taken on the session bus";
        return;
    }
    _service = std::move(service);
}

// Defaulted here and not in the header because unique_ptr needs the complete Service to delete it.
SystemMediaTransportControls::~SystemMediaTransportControls() = default;

QVariantMap SystemMediaTransportControls::Metadata() const
{
    QVariantMap m;
    // The track id is present even when nothing else is. It is /org/calvane/track/0 before the
    // first Publish and changes with each one, so the desktop sees a new track even if the titles
    // are equal.
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/calvane/track/%1").arg(_trackNumber))));
    if (_shownType == MediaPlaybackType::Unknown)
        return m;
    // MPRIS counts the length in microseconds as a 64-bit integer: three seconds become 3000000. A
    // zero or negative duration is left out instead of being shown as a length.
    if (_shownDuration.count() > 0)
        m.insert(QStringLiteral("mpris:length"),
                 qlonglong(std::chrono::duration_cast<std::chrono::microseconds>(_shownDuration).count()));
    if (_shownUrl.isValid())
        m.insert(QStringLiteral("xesam:url"), _shownUrl.toString());
    if (_shownType == MediaPlaybackType::Music) {
        if (!_shownMusic.Title.isEmpty())
            m.insert(QStringLiteral("xesam:title"), _shownMusic.Title);
        // MPRIS defines the artist fields as lists of strings, so a single name is still wrapped
        // in one.
        if (!_shownMusic.Artist.isEmpty())
            m.insert(QStringLiteral("xesam:artist"), QStringList{_shownMusic.Artist});
        if (!_shownMusic.AlbumArtist.isEmpty())
            m.insert(QStringLiteral("xesam:albumArtist"), QStringList{_shownMusic.AlbumArtist});
        if (!_shownMusic.AlbumTitle.isEmpty())
            m.insert(QStringLiteral("xesam:album"), _shownMusic.AlbumTitle);
    } else {
        // Image takes this branch as well as Video, in line with CopyFromFileAsync, which puts an
        // image's name into the video title.
        if (!_shownVideo.Title.isEmpty())
            m.insert(QStringLiteral("xesam:title"), _shownVideo.Title);
        if (!_shownVideo.Subtitle.isEmpty())
            m.insert(QStringLiteral("xesam:comment"), QStringList{_shownVideo.Subtitle});
    }
    return m;
}

// The constructor is private, so the object is made with new and not make_shared. Shared ownership
// is required, since PressButton calls shared_from_this.
std::shared_ptr<SystemMediaTransportControls> SystemMediaTransportControls::GetForCurrentView()
{
    auto& instance = Instance();
    if (!instance)
        instance.reset(new SystemMediaTransportControls());
    return instance;
}

// Drops only the process's own reference. A caller still holding the pointer keeps the object, and
// its bus name, until it lets go.
void SystemMediaTransportControls::ResetForTesting() { Instance().reset(); }

QString SystemMediaTransportControls::BusName() const { return _service ? _service->name : QString(); }

bool SystemMediaTransportControls::IsButtonEnabled(SystemMediaTransportControlsButton button) const
{
    // The master switch overrides the single flags without changing them, so switching it on again
    // brings back the earlier set.
    if (!_enabled)
        return false;
    switch (button) {
    case SystemMediaTransportControlsButton::Play:
        return _play;
    case SystemMediaTransportControlsButton::Pause:
        return _pause;
    case SystemMediaTransportControlsButton::Stop:
        return _stop;
    case SystemMediaTransportControlsButton::Record:
        return _record;
    case SystemMediaTransportControlsButton::FastForward:
        return _fastForward;
    case SystemMediaTransportControlsButton::Rewind:
        return _rewind;
    case SystemMediaTransportControlsButton::Next:
        return _next;
    case SystemMediaTransportControlsButton::Previous:
        return _previous;
    case SystemMediaTransportControlsButton::ChannelUp:
        return _channelUp;
    case SystemMediaTransportControlsButton::ChannelDown:
        return _channelDown;
    }
    // Reached by a number outside the enum, which the int-based hooks could pass in; it counts as
    // not enabled.
    return false;
}

// The answer tells whether the button was enabled and the event raised, not whether a handler
// succeeded: a handler that throws still gives true.
bool SystemMediaTransportControls::PressButton(SystemMediaTransportControlsButton button)
{
    if (!IsButtonEnabled(button))
        return false;
    const SystemMediaTransportControlsButtonPressedEventArgs args(button);
    // Serves as the event's sender and keeps the object alive if a handler drops the last other
    // reference to it.
    auto self = shared_from_this();
    // Presses from the desktop arrive through Qt's D-Bus dispatch, which is not made to carry
    // exceptions, so they end here in the log.
    try {
        ButtonPressed.Raise(self, args);
    } catch (const std::exception& e) {
        qCWarning(lcMpris) << "a media button handler failed:" << e.what();
    } catch (...) {
        qCWarning(lcMpris) << "a media button handler failed";
    }
    return true;
}

// Makes a setter that returns early on an unchanged value, so no needless signal goes out. The
// trailing arguments name the D-Bus properties that depend on the flag; they must match the
// adaptor's Q_PROPERTY names.
#define CALVANE_SMTC_FLAG(Setter, field, ...)                                                   \
    void SystemMediaTransportControls::Setter(bool value)                                       \
    {                                                                                           \
        if (field == value)                                                                     \
            return;                                                                             \
        field = value;                                                                          \
        Announce({__VA_ARGS__});                                                                \
    }
// IsEnabled lists each Can property because IsButtonEnabled consults it for all buttons.
// IsStopEnabled lists none, as MPRIS has no property for it, and Announce returns on the empty
// list.
CALVANE_SMTC_FLAG(IsEnabled, _enabled, QStringLiteral("CanPlay"), QStringLiteral("CanPause"), QStringLiteral("CanGoNext"),
                  QStringLiteral("CanGoPrevious"), QStringLiteral("CanSeek"))
CALVANE_SMTC_FLAG(IsPlayEnabled, _play, QStringLiteral("CanPlay"))
CALVANE_SMTC_FLAG(IsPauseEnabled, _pause, QStringLiteral("CanPause"))
CALVANE_SMTC_FLAG(IsStopEnabled, _stop)
CALVANE_SMTC_FLAG(IsFastForwardEnabled, _fastForward, QStringLiteral("CanSeek"))
CALVANE_SMTC_FLAG(IsRewindEnabled, _rewind, QStringLiteral("CanSeek"))
CALVANE_SMTC_FLAG(IsNextEnabled, _next, QStringLiteral("CanGoNext"))
CALVANE_SMTC_FLAG(IsPreviousEnabled, _previous, QStringLiteral("CanGoPrevious"))
#undef CALVANE_SMTC_FLAG

void SystemMediaTransportControls::PlaybackStatus(MediaPlaybackStatus value)
{
    if (_status == value)
        return;
    _status = value;
    Announce({QStringLiteral("PlaybackStatus")});
}

// Takes a snapshot, so later edits in the updater stay invisible to the desktop until the next
// Update.
void SystemMediaTransportControls::Publish()
{
    _shownType = _updater._type;
    _shownMusic = _updater._music;
    _shownVideo = _updater._video;
    _shownDuration = _updater._duration;
    _shownUrl = _updater._url;
    // Must come before Announce, which reads Metadata and with it the new track id.
    ++_trackNumber;
    Announce({QStringLiteral("Metadata")});
}

// Reads the values back through the adaptor's own properties, so the signal carries what a client
// would get by asking. The state must therefore be changed before the call.
void SystemMediaTransportControls::Announce(const QStringList& properties)
{
    if (!_service || properties.isEmpty())
        return;
    auto* player = _service->root.findChild<detail::MprisPlayerAdaptor*>();
    if (!player)
        return;
    QVariantMap changed;
    for (const QString& name : properties) {
        const QByteArray key = name.toLatin1();
        changed.insert(name, player->property(key.constData()));
    }
    // Qt's adaptors do not send PropertiesChanged on their own, so the message is put together by
    // hand.
    auto signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    // The arguments follow the signal's fixed order: interface, changed values, names of
    // invalidated properties. The last is empty because each changed property is sent with its
    // value.
    signal << kPlayerInterface << changed << QStringList();
    _service->bus.send(signal);
}

// Only fills the staged data; the caller still has to call Update. Members are written after the
// wait, so the controls that own this updater must stay alive until the task ends.
QCoro::Task<bool> SystemMediaTransportControlsDisplayUpdater::CopyFromFileAsync(MediaPlaybackType type,
                                                                                storage::StorageFilePtr file)
{
    // Clearing first keeps fields of the previous medium, such as an album title, from mixing with
    // the new one.
    ClearAll();
    _type = type;
    if (!file)
        co_return false;
    try {
        _url = QUrl::fromLocalFile(file->Path());
        if (type == MediaPlaybackType::Music) {
            auto properties = file->Properties().GetMusicPropertiesAsync();
            const auto props = co_await std::move(properties);
            _music.Title = props.Title().isEmpty() ? file->DisplayName() : props.Title();
            _music.Artist = props.Artist();
            _music.AlbumArtist = props.AlbumArtist();
            _music.AlbumTitle = props.Album();
            _duration = props.Duration();
        } else if (type == MediaPlaybackType::Video) {
            auto properties = file->Properties().GetVideoPropertiesAsync();
            const auto props = co_await std::move(properties);
            _video.Title = props.Title().isEmpty() ? file->DisplayName() : props.Title();
            _duration = props.Duration();
        } else {
            // Image and Unknown read no tags and get only the file's name. For Unknown, Metadata
            // shows none of it.
            _video.Title = file->DisplayName();
        }
        co_return true;
    } catch (...) {
        // The address, and perhaps more, was already set before the failure. ClearAll also resets
        // the type, so that is put back afterwards.
        ClearAll();
        _type = type;
        co_return false;
    }
}

void SystemMediaTransportControlsDisplayUpdater::ClearAll()
{
    _type = MediaPlaybackType::Unknown;
    _music = {};
    _video = {};
    _duration = TimeSpan{0};
    _url = QUrl();
}

void SystemMediaTransportControlsDisplayUpdater::Update() { _owner->Publish(); }

} // namespace platform::media
