/*
 * Counts requests to keep the screen on and turns the process-wide total into at most one
 * screensaver inhibition on the session bus. Each request keeps its own count and passes changes
 * to one shared inhibitor, which sends a bus call when the wanted state and the held cookie
 * disagree. The reply to Inhibit arrives through the Qt event loop and repeats that comparison, so
 * a change made during the call is not lost. The shared state has no lock, so requests need to be
 * used from one thread.
 */
#include "platform/system/DisplayRequest.h"

#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace platform::system::display {

namespace {

Q_LOGGING_CATEGORY(lcDisplay, "calvane.platform.display")

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// The one inhibition of the process. `wanted` follows the hold count; the bus state catches up
// with it as replies arrive (a release while the Inhibit call is under way uninhibits on reply).
struct Inhibitor {
    int holds = 0;
    bool wanted = false;
    bool pending = false;
    std::optional<uint32_t> cookie;

    void Update()
    {
        // While a call is pending neither branch runs: a request released before the reply leaves
        // `wanted` false, and the reply's own Update then sends the UnInhibit.
        if (wanted && !cookie && !pending)
            Inhibit();
        else if (!wanted && cookie && !pending)
            UnInhibit();
    }

    void Inhibit()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // `pending` is still false here, so the next RequestActive tries the bus again.
        if (!bus.isConnected()) {
            qCInfo(lcDisplay) << "no session bus: the display hold is recorded only";
            return;
        }
        QString app = QCoreApplication::applicationName();
        if (app.isEmpty())
            app = QStringLiteral("Calvane");
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        call << app << QStringLiteral("An operation is in progress");
        pending = true;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            pending = false;
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                qCInfo(lcDisplay) << "screensaver inhibition unavailable, the display hold is recorded only:"
                                  << reply.error().message();
                return;
            }
            cookie = reply.value();
            Update();
        });
    }

    void UnInhibit()
    {
        const uint32_t c = *cookie;
        // Cleared without waiting for the reply, so a new request can inhibit at once instead of
        // counting on a cookie already given back.
        cookie.reset();
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
        call << c;
        // Nothing waits on this; a failure leaves the screensaver's own clean-up (it drops a
        // client's inhibitions when the client leaves the bus).
        QDBusConnection::sessionBus().asyncCall(call, 5000);
    }
};

Inhibitor& TheInhibitor()
{
    static Inhibitor inhibitor;
    return inhibitor;
}

void Adjust(int delta)
{
    Inhibitor& i = TheInhibitor();
    i.holds += delta;
    // With 3 holds, destroying a request that has 2 passes -2 and leaves 1, so the inhibition
    // stays.
    i.wanted = i.holds > 0;
    i.Update();
}

} // namespace

DisplayRequest::~DisplayRequest()
{
    if (_count > 0)
        Adjust(-_count);
}

void DisplayRequest::RequestActive()
{
    ++_count;
    Adjust(1);
}

void DisplayRequest::RequestRelease()
{
    // Checked before either count changes, so one request cannot release another's hold.
    if (_count == 0)
        throw PlatformError(hresult::E_IllegalMethodCall,
                            QStringLiteral("The display request is released more often than it was requested."));
    --_count;
    Adjust(-1);
}

bool DisplayRequest::IsHeld()
{
    return TheInhibitor().holds > 0;
}

int DisplayRequest::HoldCount()
{
    return TheInhibitor().holds;
}

std::optional<uint32_t> DisplayRequest::InhibitionCookie()
{
    return TheInhibitor().cookie;
}

} // namespace platform::system::display
