/*
 * Checks that DisplayRequest turns any number of overlapping holds into one screensaver inhibition
 * on D-Bus. The suite starts its own dbus-daemon and makes it the session bus, and a fake
 * screensaver on a second connection records the calls that arrive. Holds are counted across the
 * process while bus replies come back later, so the tests check the count at once but spin until a
 * cookie or a call appears. The daemon serves the whole suite; the fake and its connection are
 * made anew for each test.
 */
#include "platform/system/DisplayRequest.h"

#include "platform/foundation/Error.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using platform::system::display::DisplayRequest;

namespace {

// The desktop's screensaver as far as inhibition goes, served by the test on its private bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Calls in order of arrival with their cookies, so a test can check number, order and pairing
    // in one comparison.
    std::vector<QString> calls;
    // Raised before use, so the first cookie handed out is 42.
    uint nextCookie = 41;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls.push_back(QStringLiteral("Inhibit %1").arg(++nextCookie));
        lastApplication = application;
        lastReason = reason;
        return nextCookie;
    }
    void UnInhibit(uint cookie) { calls.push_back(QStringLiteral("UnInhibit %1").arg(cookie)); }

public:
    QString lastApplication, lastReason;
};

// A session bus of the test's own, made the process's session bus before anything uses one.
class PrivateBus : public ::testing::Test {
protected:
    // Runs once, before the first test. The address must be in the environment before sessionBus()
    // is first called, because Qt keeps that connection for later callers.
    static void SetUpTestSuite()
    {
        daemon = new QProcess;
        daemon->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon->waitForStarted(5000)) << "dbus-daemon is not installed";
        // The daemon prints its address when it is ready, so waiting for a full line also waits
        // for the bus.
        ASSERT_TRUE(testsupport::SpinUntil([] { return daemon->canReadLine(); }, 10000));
        address = QString::fromUtf8(daemon->readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    static void TearDownTestSuite()
    {
        if (daemon) {
            // With --nofork the daemon is this direct child, so killing it ends the bus.
            daemon->kill();
            daemon->waitForFinished(5000);
            delete daemon;
            daemon = nullptr;
        }
    }

    void SetUp() override
    {
        // The count is shared by the process, so a hold left over from an earlier test is caught
        // here.
        ASSERT_EQ(DisplayRequest::HoldCount(), 0);
        // A connection of its own makes the fake a separate peer from the session bus connection.
        service = QDBusConnection::connectToBus(address, QStringLiteral("fake-screensaver"));
        ASSERT_TRUE(service.isConnected());
    }
    void TearDown() override
    {
        service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
    }

    // Not part of SetUp, because one test has to begin with no screensaver on the bus. The object
    // is registered before the name, so whoever sees the name can already call it.
    void Serve()
    {
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) << service.lastError().message().toStdString();
    }

    static inline QProcess* daemon = nullptr;
    static inline QString address;
    // QDBusConnection has no default constructor; this is a placeholder until SetUp assigns the
    // real connection.
    QDBusConnection service{QString()};
    FakeScreenSaver fake;
};

TEST_F(PrivateBus, InhibitsOnFirstRequestAndUninhibitsOnLastRelease)
{
    Serve();
    DisplayRequest a, b;
    a.RequestActive();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return DisplayRequest::InhibitionCookie().has_value(); }));
    EXPECT_EQ(*DisplayRequest::InhibitionCookie(), 42u);
    EXPECT_FALSE(fake.lastApplication.isEmpty());
    EXPECT_FALSE(fake.lastReason.isEmpty());

    // The holds go from 1 to 3 and back to 1, so the display is still held. The next release
    // reaches 0 and clears the cookie at once.
    a.RequestActive();
    b.RequestActive();
    a.RequestRelease();
    b.RequestRelease();
    EXPECT_TRUE(DisplayRequest::IsHeld());
    a.RequestRelease();
    EXPECT_FALSE(DisplayRequest::IsHeld());
    EXPECT_FALSE(DisplayRequest::InhibitionCookie());
    ASSERT_TRUE(testsupport::SpinUntil([&] { return fake.calls.size() >= 2; }));
    testsupport::SpinUntil([] { return false; }, 200); // nothing more arrives
    EXPECT_EQ(fake.calls, (std::vector<QString>{QStringLiteral("Inhibit 42"), QStringLiteral("UnInhibit 42")}));
}

TEST_F(PrivateBus, ReleaseWhileInhibitIsUnderWayStillUninhibits)
{
    Serve();
    {
        // The count runs 1, 0, 1 and, at the end of the scope, 0, all without waiting for a reply.
        // Only one Inhibit and one UnInhibit may result.
        DisplayRequest r;
        r.RequestActive();
        r.RequestRelease(); // before the Inhibit reply arrives
        r.RequestActive(); // and again: the one inhibition stands for it
    } // destroyed while active: gives its hold back
    EXPECT_EQ(DisplayRequest::HoldCount(), 0);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return fake.calls.size() >= 2; }));
    testsupport::SpinUntil([] { return false; }, 200);
    EXPECT_EQ(fake.calls, (std::vector<QString>{QStringLiteral("Inhibit 42"), QStringLiteral("UnInhibit 42")}));
    EXPECT_FALSE(DisplayRequest::InhibitionCookie());
}

TEST_F(PrivateBus, ReleaseWithoutRequestIsAnError)
{
    Serve();
    DisplayRequest r;
    EXPECT_THROW(r.RequestRelease(), platform::PlatformError);
    r.RequestActive();
    r.RequestRelease();
    // A balanced pair leaves no credit, so a further release throws just as the first one did, and
    // the count stays at 0.
    EXPECT_THROW(r.RequestRelease(), platform::PlatformError);
    EXPECT_EQ(DisplayRequest::HoldCount(), 0);
    // Gives the pair of calls time to reach the fake before TearDown unregisters it; the result is
    // not checked.
    testsupport::SpinUntil([&] { return fake.calls.size() >= 2; });
}

TEST_F(PrivateBus, WithoutScreensaverTheHoldIsRecorded)
{
    DisplayRequest r;
    r.RequestActive();
    EXPECT_TRUE(DisplayRequest::IsHeld());
    testsupport::SpinUntil([] { return false; }, 300); // the failed call comes back
    EXPECT_FALSE(DisplayRequest::InhibitionCookie());
    r.RequestRelease();
    EXPECT_FALSE(DisplayRequest::IsHeld());

    // A service that appears later is used by the next hold.
    Serve();
    r.RequestActive();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return DisplayRequest::InhibitionCookie().has_value(); }));
    r.RequestRelease();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return fake.calls.size() >= 2; }));
    // Still 42: the first request failed before it could reach the fake, so no cookie was used up.
    EXPECT_EQ(fake.calls.back(), QStringLiteral("UnInhibit 42"));
}

} // namespace

#include "system_display_request_test.moc"
