/*
 * Qt D-Bus exposes the declared properties and public slots of these classes as the members of the
 * two interfaces. The root adaptor answers with constants, while the player adaptor passes status,
 * metadata and button presses to its hooks. Buttons cross that border as plain ints, so this
 * header needs no type of the transport controls, but the numbers must stay equal to their enum.
 */
#pragma once
// The two MPRIS interfaces as Qt D-Bus adaptors of one object. Their properties and methods
// only read and call the transport controls through the functions given; they keep no state.
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace platform::media::detail {

// Describes the application as a whole. The answers agree with each other: what a Can property
// denies, the matching method does not do.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // The parent is the object registered on the bus; it owns the adaptor, and Qt finds the
    // adaptor among its children.
    explicit MprisRootAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    bool CanQuit() const { return false; }
    bool CanRaise() const { return false; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Calvane"); }
    // Names the application's desktop file without its .desktop suffix, by which a panel can look
    // up icon and name.
    QString DesktopEntry() const { return QStringLiteral("calvane"); }
    // The player opens nothing the desktop names.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public Q_SLOTS:
    // The interface requires Raise and Quit to exist, so they are present and empty.
    void Raise() {}
    void Quit() {}
};

// What the player interface asks of the transport controls.
struct MprisPlayerHooks {
    // All four functions must be set, since the adaptor calls them without checking and an empty
    // std::function throws.
    std::function<QString()> playbackStatus;
    std::function<QVariantMap()> metadata;
    std::function<bool(int)> canPress; // by SystemMediaTransportControlsButton
    // Gives nothing back, so a refused press looks to the desktop like an accepted one.
    std::function<void(int)> press;
};

// Translates the player interface into button presses. Whether a button may be pressed is decided
// behind the hooks, not here.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    // Button numbers as SystemMediaTransportControlsButton counts them.
    static constexpr int kPlay = 0, kPause = 1, kStop = 2, kFastForward = 4, kRewind = 5, kNext = 6, kPrevious = 7;

    MprisPlayerAdaptor(QObject* parent, MprisPlayerHooks hooks) : QDBusAbstractAdaptor(parent), _hooks(std::move(hooks)) {}
    QString PlaybackStatus() const { return _hooks.playbackStatus(); }
    // Also serves as MinimumRate and MaximumRate; all three being 1.0 tells the desktop that the
    // speed is fixed.
    double Rate() const { return 1.0; }
    QVariantMap Metadata() const { return _hooks.metadata(); }
    double Volume() const { return 1.0; }
    qlonglong Position() const { return 0; }
    bool CanGoNext() const { return _hooks.canPress(kNext); }
    bool CanGoPrevious() const { return _hooks.canPress(kPrevious); }
    bool CanPlay() const { return _hooks.canPress(kPlay); }
    bool CanPause() const { return _hooks.canPress(kPause); }
    // One property covers both directions. With only Rewind enabled it reads true, and a forward
    // Seek is then refused by the press hook.
    bool CanSeek() const { return _hooks.canPress(kFastForward) || _hooks.canPress(kRewind); }
    bool CanControl() const { return true; }

public Q_SLOTS:
    void Next() { _hooks.press(kNext); }
    void Previous() { _hooks.press(kPrevious); }
    void Pause() { _hooks.press(kPause); }
    void Play() { _hooks.press(kPlay); }
    // Decides by the status text, so anything other than Playing, a changing or stopped player
    // included, presses Play.
    void PlayPause() { _hooks.press(PlaybackStatus() == QLatin1String("Playing") ? kPause : kPlay); }
    // There is no Can property to show whether Stop is enabled; the press hook alone checks it.
    void Stop() { _hooks.press(kStop); }
    // Only the sign of the offset counts: 5000000 and 1 each press FastForward once, -1 presses
    // Rewind, and 0 presses nothing.
    void Seek(qlonglong offset)
    {
        if (offset > 0)
            _hooks.press(kFastForward);
        else if (offset < 0)
            _hooks.press(kRewind);
    }
    // SetPosition and OpenUri belong to the interface but have no matching button, so calls are
    // accepted without effect.
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    // These functions refer back to the transport controls, so the adaptor must not outlive them.
    MprisPlayerHooks _hooks;
};

} // namespace platform::media::detail
