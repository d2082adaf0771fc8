// The desktop's media controls as an MPRIS player on a private session bus: a second connection
// plays the desktop's panel, calling the player's methods and reading its properties.
#include "platform/media/SystemMediaTransportControls.h"

#include "platform/storage/StorageFile.h"
#include "platform/tests/support/MediaSamples.h"
#include "platform/tests/support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <gtest/gtest.h>

using platform::media::MediaPlaybackStatus;
using platform::media::MediaPlaybackType;
using platform::media::SystemMediaTransportControls;
using platform::media::SystemMediaTransportControlsButton;
using platform::media::SystemMediaTransportControlsButtonPressedEventArgs;
using platform::media::SystemMediaTransportControlsPtr;
using testsupport::Await;
using testsupport::PrivateSessionBus;
using testsupport::SpinUntil;

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Holds both ends of the conversation in one process: the controls under test, and a separate bus
// connection acting as the panel. Presses that reach the application are collected in pressed for
// the tests to compare.
class MediaTransportControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(PrivateSessionBus::Start(&error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        // The player goes before the bus does, so it can still give up its name on a live
        // connection.
        SystemMediaTransportControls::ResetForTesting();
        PrivateSessionBus::Stop();
    }

    void SetUp() override
    {
        // Drops any controls left from an earlier test, so that GetForCurrentView below starts
        // from default settings with nothing enabled.
        SystemMediaTransportControls::ResetForTesting();
        panel = PrivateSessionBus::Connect(QStringLiteral("desktop-panel"));
        ASSERT_TRUE(panel.isConnected());
        controls = SystemMediaTransportControls::GetForCurrentView();
        ASSERT_EQ(controls->BusName(), QStringLiteral("org.mpris.MediaPlayer2.calvane"));
        // The handler captures this and compares the sender with controls, so it relies on
        // controls staying set while presses can arrive.
        controls->ButtonPressed([this](const SystemMediaTransportControlsPtr& sender,
                                       const SystemMediaTransportControlsButtonPressedEventArgs& e) {
            EXPECT_EQ(sender, controls);
            pressed.push_back(e.Button());
        });
    }
    void TearDown() override
    {
        // The fixture's own reference goes first; otherwise the object would outlive the reset and
        // keep its bus name into the next test.
        controls.reset();
        SystemMediaTransportControls::ResetForTesting();
        // Removes the connection by name. The panel member still refers to it until the fixture is
        // destroyed, so the name is free again for the next SetUp.
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-panel"));
    }

    // Calls a method of the player from the panel's connection, without blocking the event loop
    // the player answers on.
    QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& args = {})
    {
        auto msg = QDBusMessage::createMethodCall(controls->BusName(), kPath, interface, method);
        msg.setArguments(args);
        QDBusPendingCall call = panel.asyncCall(msg);
        // Running the event loop here lets the player, which lives in the same thread, handle the
        // call. If the wait times out, the reply is an invalid message, which Property treats as
        // no value.
        EXPECT_TRUE(SpinUntil([&] { return call.isFinished(); }));
        return call.reply();
    }
    // Get wraps its result in a D-Bus variant, which is unwrapped here. An error reply gives an
    // invalid QVariant, which reads as an empty string, false or 0.
    QVariant Property(const QString& interface, const QString& name)
    {
        const auto reply = Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap Metadata()
    {
        QVariantMap out;
        // A map nested in a variant arrives still marshalled as a QDBusArgument, so it has to be
        // streamed out. With no such value the result is an empty map.
        const QVariant v = Property(kPlayer, QStringLiteral("Metadata"));
        if (v.canConvert<QDBusArgument>())
            v.value<QDBusArgument>() >> out;
        return out;
    }
    // Stop is left out, and the button test depends on that to see a refused call while everything
    // listed here is enabled.
    void EnableAll()
    {
        controls->IsPlayEnabled(true);
        controls->IsPauseEnabled(true);
        controls->IsNextEnabled(true);
        controls->IsPreviousEnabled(true);
        controls->IsFastForwardEnabled(true);
        controls->IsRewindEnabled(true);
    }

    // QDBusConnection has no default constructor, so this is an unconnected placeholder until
    // SetUp assigns the real one.
    QDBusConnection panel{QString()};
    SystemMediaTransportControlsPtr controls;
    std::vector<SystemMediaTransportControlsButton> pressed;
};

// Records the player's announced property changes as the panel receives them.
class PropertiesCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival and never cleared, so tests compare the size before and after a
    // change.
    QStringList statuses;
public Q_SLOTS:
    // Takes the three arguments of the standard PropertiesChanged signal; the unnamed list of
    // invalidated properties is not used.
    void OnChanged(const QString& interface, const QVariantMap& values, const QStringList&)
    {
        // The signal is shared by all interfaces on the object and by all their properties, so
        // other announcements are filtered out.
        if (interface == QLatin1String("org.mpris.MediaPlayer2.Player") && values.contains(QStringLiteral("PlaybackStatus")))
            statuses << values.value(QStringLiteral("PlaybackStatus")).toString();
    }
};

} // namespace

TEST_F(MediaTransportControlsTest, TheDesktopSeesAMediaPlayerNamedAfterTheApplication)
{
    EXPECT_TRUE(panel.interface()->isServiceRegistered(controls->BusName()).value());
    EXPECT_EQ(Property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(), QStringLiteral("Calvane"));
    EXPECT_EQ(Property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("DesktopEntry")).toString(),
              QStringLiteral("calvane"));
    EXPECT_EQ(Property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_TRUE(Property(kPlayer, QStringLiteral("CanControl")).toBool());

    // Gone with the object, so a new one can take the name again.
    const QString name = controls->BusName();
    controls.reset();
    SystemMediaTransportControls::ResetForTesting();
    // The bus learns of the release asynchronously, so the check is repeated until the name
    // disappears.
    EXPECT_TRUE(SpinUntil([&] { return !panel.interface()->isServiceRegistered(name).value(); }));
}

TEST_F(MediaTransportControlsTest, ButtonsFromTheDesktopArriveOnlyWhileEnabled)
{
    Call(kPlayer, QStringLiteral("Play"));
    Call(kPlayer, QStringLiteral("Next"));
    // Call returns once the player has replied, so a press would already have been recorded by
    // now.
    EXPECT_TRUE(pressed.empty());
    EXPECT_FALSE(Property(kPlayer, QStringLiteral("CanPlay")).toBool());
    EXPECT_FALSE(Property(kPlayer, QStringLiteral("CanSeek")).toBool());

    EnableAll();
    EXPECT_TRUE(Property(kPlayer, QStringLiteral("CanPlay")).toBool());
    EXPECT_TRUE(Property(kPlayer, QStringLiteral("CanGoNext")).toBool());
    EXPECT_TRUE(Property(kPlayer, QStringLiteral("CanGoPrevious")).toBool());
    EXPECT_TRUE(Property(kPlayer, QStringLiteral("CanSeek")).toBool());

    // Each row is a player method with its arguments and the single button it should arrive as.
    struct Case {
        const char* method;
        QVariantList args;
        SystemMediaTransportControlsButton button;
    } cases[] = {
        {"Play", {}, SystemMediaTransportControlsButton::Play},
        {"Pause", {}, SystemMediaTransportControlsButton::Pause},
        {"Next", {}, SystemMediaTransportControlsButton::Next},
        {"Previous", {}, SystemMediaTransportControlsButton::Previous},
        {"Seek", {QVariant::fromValue(qlonglong(10'000'000))}, SystemMediaTransportControlsButton::FastForward},
        {"Seek", {QVariant::fromValue(qlonglong(-10'000'000))}, SystemMediaTransportControlsButton::Rewind},
        {"PlayPause", {}, SystemMediaTransportControlsButton::Play},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        pressed.clear();
        const auto reply = Call(kPlayer, QString::fromLatin1(c.method), c.args);
        // Tells a call the player accepted from one that came back as a D-Bus error.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        // Stops the test here if nothing arrived, since the next line reads the first element.
        ASSERT_EQ(pressed.size(), 1u);
        EXPECT_EQ(pressed[0], c.button);
    }

    // While playing, PlayPause pauses; Stop is not enabled, so it is refused.
    controls->PlaybackStatus(MediaPlaybackStatus::Playing);
    pressed.clear();
    Call(kPlayer, QStringLiteral("PlayPause"));
    Call(kPlayer, QStringLiteral("Stop"));
    // Two calls but one press: had Stop come through as well, the size would be 2.
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0], SystemMediaTransportControlsButton::Pause);

    // Switched off as a whole, nothing gets through.
    controls->IsEnabled(false);
    pressed.clear();
    Call(kPlayer, QStringLiteral("Play"));
    EXPECT_TRUE(pressed.empty());
    EXPECT_FALSE(Property(kPlayer, QStringLiteral("CanPlay")).toBool());
}

TEST_F(MediaTransportControlsTest, PlaybackStatusIsAnnouncedToTheDesktop)
{
    PropertiesCatcher catcher;
    // The slot is matched by its text, so the types in SLOT must agree with those of OnChanged.
    // The connection ends by itself when catcher is destroyed.
    ASSERT_TRUE(panel.connect(controls->BusName(), kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("PropertiesChanged"), &catcher,
                              SLOT(OnChanged(QString, QVariantMap, QStringList))));
    // Each row has to change the text the desktop sees, or the wait below would time out. The
    // player starts as Stopped, so the list begins with Playing, and Playing comes again before
    // Closed because Stopped and Closed are both announced as "Stopped".
    const struct {
        MediaPlaybackStatus status;
        const char* text;
    } cases[] = {
        {MediaPlaybackStatus::Playing, "Playing"},
        {MediaPlaybackStatus::Paused, "Paused"},
        {MediaPlaybackStatus::Stopped, "Stopped"},
        {MediaPlaybackStatus::Playing, "Playing"},
        {MediaPlaybackStatus::Closed, "Stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Taken before the change, so an announcement left from an earlier row cannot satisfy the
        // wait.
        const int before = catcher.statuses.size();
        controls->PlaybackStatus(c.status);
        // The application reads back exactly what it set, even for Closed, which the desktop sees
        // as "Stopped".
        EXPECT_EQ(controls->PlaybackStatus(), c.status);
        EXPECT_EQ(Property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QString::fromLatin1(c.text));
        // The signal is waited for separately because the property read above does not depend on
        // it. It also ensures the list is not empty when last is called.
        ASSERT_TRUE(SpinUntil([&] { return catcher.statuses.size() > before; }));
        EXPECT_EQ(catcher.statuses.last(), QString::fromLatin1(c.text));
    }
    // The same status again announces nothing.
    const int count = catcher.statuses.size();
    controls->PlaybackStatus(MediaPlaybackStatus::Closed);
    Property(kPlayer, QStringLiteral("PlaybackStatus")); // a round trip, after which a signal would be in
    // The condition is never true, so this runs the event loop for the full timeout and gives a
    // stray signal time to arrive.
    SpinUntil([] { return false; }, 100);
    EXPECT_EQ(catcher.statuses.size(), count);
}

TEST_F(MediaTransportControlsTest, DisplayDataComesFromTheFileAndIsShownOnlyWhenPublished)
{
    if (!testsupport::MediaSamples::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QString why;
    // Creates the sample files, which the paths returned by Song and Tone depend on.
    ASSERT_TRUE(testsupport::MediaSamples::Make(&why)) << why.toStdString();

    // The updater holds a working copy of the display data. CopyFromFileAsync and ClearAll change
    // that copy, and the desktop sees the result after Update.
    auto& updater = controls->DisplayUpdater();
    const auto song = platform::storage::StorageFile::GetFileFromPath(testsupport::MediaSamples::Song());
    EXPECT_TRUE(Await(updater.CopyFromFileAsync(MediaPlaybackType::Music, song)));
    EXPECT_EQ(updater.MusicProperties().Title, QStringLiteral("Sine Song"));
    EXPECT_EQ(updater.MusicProperties().Artist, QStringLiteral("Test Artist"));
    EXPECT_FALSE(Metadata().contains(QStringLiteral("xesam:title"))) << "not published yet";

    updater.Update();
    QVariantMap shown = Metadata();
    EXPECT_EQ(shown.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Sine Song"));
    EXPECT_EQ(shown.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Test Artist")});
    EXPECT_EQ(shown.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Test Album"));
    // The length is in microseconds, so dividing by 1000 gives milliseconds: 1000000 becomes 1000.
    // The margin of 100 accepts anything from 0.9 to 1.1 seconds, since encoding can alter the
    // exact length.
    EXPECT_NEAR(shown.value(QStringLiteral("mpris:length")).toLongLong() / 1000.0, 1000.0, 100.0);
    EXPECT_TRUE(shown.contains(QStringLiteral("mpris:trackid")));
    // The controls' own view of the metadata has to agree with what was read over the bus.
    EXPECT_EQ(controls->Metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Sine Song"));

    // A video without a title of its own shows the file's name; the tone has none.
    const auto tone = platform::storage::StorageFile::GetFileFromPath(testsupport::MediaSamples::Tone());
    EXPECT_TRUE(Await(updater.CopyFromFileAsync(MediaPlaybackType::Video, tone)));
    updater.Update();
    // The title is the base name without its extension, and it replaces the song's title from the
    // previous Update.
    EXPECT_EQ(Metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("tone"));

    updater.ClearAll();
    // Clearing is published like any other change, so without this call the panel would still show
    // the old title.
    updater.Update();
    shown = Metadata();
    EXPECT_FALSE(shown.contains(QStringLiteral("xesam:title")));
    // The track id stays even when there is nothing to show, so a missing title is the sign of
    // cleared data, not an empty map.
    EXPECT_TRUE(shown.contains(QStringLiteral("mpris:trackid")));

    // No file: nothing to copy, and the data stays cleared.
    EXPECT_FALSE(Await(updater.CopyFromFileAsync(MediaPlaybackType::Music, nullptr)));
    EXPECT_TRUE(updater.MusicProperties().Title.isEmpty());
}

#include "media_transport_controls_test.moc"
