// Toasts: the template documents, what a toast document asks of the desktop, and the round trip
// through a notification service served on the test's own session bus (shown with its actions,
// activated by the action's key, dismissed with the service's reason, failed without a service).
#include "platform/notifications/ToastNotification.h"

#include "platform/foundation/Error.h"
#include "support/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::notifications;
using platform::data::xml::XmlDocument;
using testsupport::PrivateSessionBus;
using testsupport::SpinUntil;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Spelled like the bus name that Serve registers, but used where D-Bus asks for an interface.
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The desktop's notification service as real services behave: ids from
// 1, replaces_id keeps the id, CloseNotification closes with reason 3, an invoked action is
// followed by the close with reason 2.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as it came over the bus, in the order of the method's arguments. The icon,
    // the third argument, is not kept.
    struct Call {
        QString app;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    // Read directly by the tests without a lock, because the service's slots run on the test's own
    // thread while it spins the event loop.
    QList<Call> calls;
    QList<uint> closeCalls;
    // Can be changed by a test before Serve, to play a service that does not read markup.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    // The newest id handed out; 0 means none yet, so the first Notify answers 1.
    uint lastId = 0;

    // The close that follows the action carries the same reason as a dismissal by the user, so the
    // notifier has to remember that the toast was activated in order not to announce a dismissal
    // too.
    void Invoke(uint id, const QString& key)
    {
        emit ActionInvoked(id, key);
        emit NotificationClosed(id, 2);
    }
    // Plays a close that nobody asked for over the bus: closeCalls stays as it is, and the test
    // picks the reason.
    void Close(uint id, uint reason) { emit NotificationClosed(id, reason); }

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.push_back({app, replaces, summary, body, actions, hints, timeout});
        // With lastId at 2, replaces 1 answers 1 again, while replaces 0 or 9 answers the new id
        // 3. An id that was not handed out thus counts as a new notification.
        return replaces != 0 && replaces <= lastId ? replaces : ++lastId;
    }
    void CloseNotification(uint id)
    {
        // Recorded before the range check, so a request with an unknown id can still be seen here
        // although no signal follows it.
        closeCalls.push_back(id);
        if (id != 0 && id <= lastId)
            emit NotificationClosed(id, 3);
    }
    // Qt D-Bus sends the return value first and then the non-const reference parameters, so the
    // reply carries four strings: name, vendor, version and specification version.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Calvane tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notifications");
    }

signals:
    // Emitting these in the process is enough to put them on the bus, since Serve exports the
    // object's signals along with its slots.
    void ActionInvoked(uint id, const QString& key);
    void NotificationClosed(uint id, uint reason);
};

// QDBusConnection::connect takes its receiver as an object and a slot signature, so the client
// side needs a QObject with a declared slot. The two uint parameters must match the signal and the
// SLOT text used to connect it.
class ClosedWatcher : public QObject {
    Q_OBJECT
public:
    QList<QPair<uint, uint>> seen;
public slots:
    void Closed(uint id, uint reason) { seen.append(qMakePair(id, reason)); }
};

// Answers a shared pointer, because the notifier keeps a shown toast alive beyond its caller. A
// document whose root is not a toast makes this throw.
ToastNotificationPtr MakeToast(const QString& xml)
{
    return std::make_shared<ToastNotification>(XmlDocument::Parse(xml));
}

// launch is what a click on the toast itself passes on, and the two actions get the keys action-1
// and action-2 in document order. The second text contains an ampersand and angle brackets, so an
// escaped body and a plain one can be told apart.
const QString kActionToast = QStringLiteral(
    "<toast launch='body-click'><visual><binding template='ToastGeneric'>"
    "<text>Extraction finished</text><text>Tom &amp; Jerry &lt;3&gt;</text></binding></visual>"
    "<actions><action content='Open folder' arguments='open:/tmp/x'/><action content='Later' arguments='later'/></actions>"
    "</toast>");

// One private bus lasts for the whole suite, while the service's connection and the fake are new
// for each test. The service is not on the bus until a test calls Serve, which lets a test begin
// without one.
class ToastBus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(PrivateSessionBus::Start(&error)) << error.toStdString();
    }
    static void TearDownTestSuite() { PrivateSessionBus::Stop(); }

    void SetUp() override
    {
        service = PrivateSessionBus::Connect(QStringLiteral("fake-notifications"));
        ASSERT_TRUE(service.isConnected());
    }
    void TearDown() override
    {
        // The object and the name are given up by hand because the member `service` still refers
        // to the connection, so disconnectFromBus alone would not close it yet. Without this the
        // fake would stay exported and the bus name taken until the fixture is destroyed.
        service.unregisterObject(kPath);
        service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    void Serve()
    {
        // The object goes first: once the name is owned, callers may arrive and must find
        // something at the path. Without ExportAllSignals the fake's signals would stay inside the
        // process.
        ASSERT_TRUE(service.registerObject(kPath, &fake, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    // Shows `toast` and waits for the service to have it; answers its id.
    uint ShowAndWait(const ToastNotificationPtr& toast)
    {
        // Taken before Show, so the call counts as new however soon it arrives.
        const auto before = fake.calls.size();
        ToastNotificationManager::CreateToastNotifier().Show(toast);
        EXPECT_TRUE(SpinUntil([&] { return fake.calls.size() > before; }));
        // The fake has recorded the call by now, but the notifier learns the id from the reply. A
        // signal sent before that would name an id it does not know yet. The condition stays
        // false, so this just runs the event loop for 50 ms.
        SpinUntil([] { return false; }, 50); // the reply reaches the notifier
        // This is the newest id handed out, not one read from the reply. It is the toast's own id
        // when the toast is new or replaces the newest one, so a test that shows a toast again
        // must do so before showing others.
        return fake.lastId;
    }

    // QDBusConnection has no default constructor, so the member starts with a null name and gets
    // its real connection in SetUp.
    QDBusConnection service{QString()};
    FakeNotifications fake;
};

} // namespace

TEST(ToastTemplates, EveryTemplateHasItsTextsAndImage)
{
    struct Case {
        ToastTemplateType type;
        const char* name;
        int texts;
        int images;
    } cases[] = {
        {ToastTemplateType::ToastText01, "ToastText01", 1, 0},
        {ToastTemplateType::ToastText02, "ToastText02", 2, 0},
        {ToastTemplateType::ToastText03, "ToastText03", 2, 0},
        {ToastTemplateType::ToastText04, "ToastText04", 3, 0},
        {ToastTemplateType::ToastImageAndText01, "ToastImageAndText01", 1, 1},
        {ToastTemplateType::ToastImageAndText02, "ToastImageAndText02", 2, 1},
        {ToastTemplateType::ToastImageAndText03, "ToastImageAndText03", 2, 1},
        {ToastTemplateType::ToastImageAndText04, "ToastImageAndText04", 3, 1},
    };
    for (const Case& c : cases) {
        const XmlDocument doc = ToastNotificationManager::GetTemplateContent(c.type);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(doc.DocumentElement().TagName(), QStringLiteral("toast"));
        const auto binding = doc.SelectSingleNode(QStringLiteral("/toast/visual/binding")).AsElement();
        EXPECT_EQ(binding.GetAttribute(QStringLiteral("template")), QLatin1String(c.name));
        const auto texts = doc.GetElementsByTagName(QStringLiteral("text"));
        ASSERT_EQ(texts.Length(), uint32_t(c.texts));
        // The ids count from 1, so the last text's id equals the number of texts: for ToastText04,
        // Item(2) must have id 3.
        EXPECT_EQ(texts.Item(c.texts - 1).AsElement().GetAttribute(QStringLiteral("id")), QString::number(c.texts));
        EXPECT_EQ(doc.GetElementsByTagName(QStringLiteral("image")).Length(), uint32_t(c.images));
    }
    // A filled template is a toast the notifier reads.
    XmlDocument doc = ToastNotificationManager::GetTemplateContent(ToastTemplateType::ToastText02);
    // Item 0 is the slot with id 1 and has to come out as the summary; item 1 becomes the body.
    doc.GetElementsByTagName(QStringLiteral("text")).Item(0).InnerText(QStringLiteral("Title"));
    doc.GetElementsByTagName(QStringLiteral("text")).Item(1).InnerText(QStringLiteral("Message"));
    const DesktopNotification n = DesktopNotification::FromToast(doc);
    EXPECT_EQ(n.summary, QStringLiteral("Title"));
    EXPECT_EQ(n.body, QStringLiteral("Message"));
}

TEST(ToastContent, TheDocumentBecomesSummaryBodyActionsAndHints)
{
    // The completion toast's own markup, with its blank before an equals sign.
    const DesktopNotification two = DesktopNotification::FromToast(XmlDocument::Parse(QStringLiteral(
        "<toast><visual version='1'><binding template='ToastText02'><text id ='1'>Done</text>"
        "<text id='2'>Open the folder</text></binding></visual></toast>")));
    EXPECT_EQ(two.summary, QStringLiteral("Done"));
    EXPECT_EQ(two.body, QStringLiteral("Open the folder"));
    // The markup has no actions, yet one entry is expected: the key for a click on the toast
    // itself. Its arguments are empty because there is no launch attribute.
    ASSERT_EQ(two.actions.size(), 1);
    EXPECT_EQ(two.actions[0].key, QStringLiteral("default"));
    EXPECT_TRUE(two.actions[0].arguments.isEmpty());
    // In the notification protocol -1 leaves the display time to the service.
    EXPECT_EQ(two.expireTimeout, -1);
    EXPECT_FALSE(two.silent);

    const DesktopNotification acts = DesktopNotification::FromToast(XmlDocument::Parse(kActionToast));
    // Two actions in the markup make three entries, because the click on the toast itself comes
    // first and takes the launch value as its arguments. The numbered keys therefore match the
    // list index: action-1 is at 1.
    ASSERT_EQ(acts.actions.size(), 3);
    EXPECT_EQ(acts.actions[0].arguments, QStringLiteral("body-click"));
    EXPECT_EQ(acts.actions[1].key, QStringLiteral("action-1"));
    EXPECT_EQ(acts.actions[1].label, QStringLiteral("Open folder"));
    EXPECT_EQ(acts.actions[1].arguments, QStringLiteral("open:/tmp/x"));
    EXPECT_EQ(acts.actions[2].arguments, QStringLiteral("later"));
    // The body is escaped only for a service that reads markup (others show it as it stands).
    EXPECT_EQ(acts.BodyFor(true), QStringLiteral("Tom &amp; Jerry &lt;3&gt;"));
    EXPECT_EQ(acts.BodyFor(false), QStringLiteral("Tom & Jerry <3>"));

    const DesktopNotification pic = DesktopNotification::FromToast(XmlDocument::Parse(QStringLiteral(
        "<toast duration='long'><visual><binding template='ToastImageAndText04'>"
        "<image id='1' src='https://example.com/a.png'/><image id='2' src='file:///tmp/pic%20one.png'/>"
        "<text id='1'>A</text><text id='2'></text><text id='3'>C</text></binding></visual>"
        "<audio silent='true'/></toast>")));
    // The https image comes first in the document and is passed over; the file URL after it is
    // used, turned into a local path with %20 decoded to a blank.
    EXPECT_EQ(pic.imagePath, QStringLiteral("/tmp/pic one.png")) << "remote pictures are never fetched";
    EXPECT_EQ(pic.summary, QStringLiteral("A"));
    // The empty second text is left out, so the body is just "C" with no blank line before it.
    EXPECT_EQ(pic.body, QStringLiteral("C"));
    // duration='long' gives a fixed time of 25000 ms in place of -1.
    EXPECT_EQ(pic.expireTimeout, 25000);
    EXPECT_TRUE(pic.silent);

    // The wrong root is refused when the toast is built. On the next line the root is right but
    // the toast has no content, and FromToast refuses that.
    EXPECT_THROW(MakeToast(QStringLiteral("<tile><visual/></tile>")), platform::ArgumentException);
    EXPECT_THROW(DesktopNotification::FromToast(XmlDocument::Parse(QStringLiteral("<toast/>"))), platform::ArgumentException);
}

TEST(ToastContent, ScriptedPresenterRecordsInsteadOfTheDesktop)
{
    // Constructing the presenter is enough to redirect Show, as nothing else here links it to the
    // notifier. It has to be alive when Show is called, and it lets this test do without the
    // private bus.
    ScriptedToastPresenter presenter;
    auto toast = MakeToast(kActionToast);
    ToastNotificationManager::CreateToastNotifier().Show(toast);
    ASSERT_EQ(presenter.Shown().size(), 1);
    EXPECT_EQ(presenter.Shown().front(), toast);
}

TEST_F(ToastBus, TheServiceFollowsTheNotificationContract)
{
    Serve();
    // A connection of its own, so calls and signals cross the bus as they would between two
    // programs.
    QDBusConnection client = PrivateSessionBus::Connect(QStringLiteral("contract-client"));
    // The service answers on this thread's event loop, so the calls wait by spinning it.
    const auto call = [&](const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"), kPath, kInterface, method);
        m.setArguments(args);
        // A blocking call would hold the very thread on which the fake has to answer, and would
        // end in the 5000 ms timeout.
        QDBusPendingCall pending = client.asyncCall(m, 5000);
        SpinUntil([&] { return pending.isFinished(); });
        return pending.reply();
    };
    ClosedWatcher watcher;
    ASSERT_TRUE(client.connect(QStringLiteral("org.freedesktop.Notifications"), kPath, kInterface,
                               QStringLiteral("NotificationClosed"), &watcher, SLOT(Closed(uint, uint))));
    const auto notify = [&](uint replaces) {
        // The argument types have to fit the slot's signature, with replaces as uint and the
        // timeout as int, or the call would find no matching method.
        const QDBusMessage r = call(QStringLiteral("Notify"), {QStringLiteral("app"), replaces, QString(), QStringLiteral("s"),
                                                               QStringLiteral("b"), QStringList(), QVariantMap(), -1});
        // An error reply is turned into 0, which the fake does not hand out as an id, so the
        // checks below notice a failed call.
        return r.type() == QDBusMessage::ReplyMessage ? r.arguments().value(0).toUInt() : 0u;
    };
    const uint first = notify(0);
    const uint second = notify(0);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(notify(first), first) << "replaces_id keeps the notification";
    const QDBusMessage caps = call(QStringLiteral("GetCapabilities"), {});
    ASSERT_EQ(caps.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(caps.arguments().value(0).toStringList().contains(QStringLiteral("actions")));
    const QDBusMessage info = call(QStringLiteral("GetServerInformation"), {});
    ASSERT_EQ(info.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(info.arguments().size(), 4);
    call(QStringLiteral("CloseNotification"), {second});
    EXPECT_EQ(fake.closeCalls, QList<uint>{second});
    // The method's reply and the signal are separate messages, so the finished call does not prove
    // that the watcher has been reached.
    ASSERT_TRUE(SpinUntil([&] { return !watcher.seen.isEmpty(); }));
    EXPECT_EQ(watcher.seen.front(), qMakePair(second, 3u));
    QDBusConnection::disconnectFromBus(QStringLiteral("contract-client"));
}

TEST_F(ToastBus, ShownWithActionsAndActivatedWithTheChosenActionsArguments)
{
    Serve();
    // Watches the toast without keeping it alive, so expired() tells when the notifier has let go
    // of it.
    std::weak_ptr<ToastNotification> weak;
    QStringList activations;
    int dismissals = 0;
    uint id = 0;
    {
        auto toast = MakeToast(kActionToast);
        weak = toast;
        toast->Activated([&](ToastNotification*, const ToastActivatedEventArgs& e) { activations << e.Arguments(); });
        toast->Dismissed([&](ToastNotification*, const ToastDismissedEventArgs&) { ++dismissals; });
        id = ShowAndWait(toast);
    } // the caller lets go: the notifier keeps the toast while the desktop shows it
    ASSERT_NE(id, 0u);
    const FakeNotifications::Call& call = fake.calls.back();
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.summary, QStringLiteral("Extraction finished"));
    // Escaped, because the fake lists body-markup among its capabilities.
    EXPECT_EQ(call.body, QStringLiteral("Tom &amp; Jerry &lt;3&gt;"));
    // Actions travel as a flat list of key and label pairs, the default one with an empty label.
    // Their arguments are not in it, so the notifier has to find them from the key when the signal
    // arrives.
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("default"), QString(), QStringLiteral("action-1"),
                                         QStringLiteral("Open folder"), QStringLiteral("action-2"), QStringLiteral("Later")}));
    EXPECT_FALSE(call.hints.value(QStringLiteral("desktop-entry")).toString().isEmpty());
    EXPECT_FALSE(call.app.isEmpty());
    ASSERT_FALSE(weak.expired());

    fake.Invoke(id, QStringLiteral("action-1"));
    ASSERT_TRUE(SpinUntil([&] { return !activations.isEmpty(); }));
    // The release comes with the close that Invoke sends after the action. Waiting for it first
    // gives the check for no dismissals its meaning, as the close has been handled by then.
    ASSERT_TRUE(SpinUntil([&] { return weak.expired(); })) << "released once the service closed it";
    EXPECT_EQ(activations, QStringList{QStringLiteral("open:/tmp/x")});
    EXPECT_EQ(dismissals, 0) << "an activated toast is not dismissed as well";

    // A click on the notification itself carries the launch arguments; showing the same toast
    // again replaces its notification.
    auto again = MakeToast(kActionToast);
    again->Activated([&](ToastNotification*, const ToastActivatedEventArgs& e) { activations << e.Arguments(); });
    // The notifier needs the id from this first showing to send it as replaces in the second, so
    // the reply must have arrived in between; ShowAndWait allows time for it.
    const uint againId = ShowAndWait(again);
    EXPECT_EQ(ShowAndWait(again), againId);
    EXPECT_EQ(fake.calls.back().replaces, againId);
    fake.Invoke(againId, QStringLiteral("default"));
    // Two, because the list still holds the activation from the first half of the test.
    ASSERT_TRUE(SpinUntil([&] { return activations.size() == 2; }));
    EXPECT_EQ(activations.back(), QStringLiteral("body-click"));
}

TEST_F(ToastBus, DismissedWithTheServicesReasonAndHiddenByTheApplication)
{
    Serve();
    QList<ToastDismissalReason> reasons;
    const auto make = [&] {
        auto toast = MakeToast(QStringLiteral("<toast><visual><binding template='ToastText01'><text id='1'>x</text></binding></visual></toast>"));
        // The toasts report into one list. The closes below are therefore sent one at a time, each
        // after the list has grown, which keeps the order of the reasons fixed.
        toast->Dismissed([&](ToastNotification*, const ToastDismissedEventArgs& e) { reasons << e.Reason(); });
        return toast;
    };
    auto expired = make();
    auto closedByUser = make();
    auto hidden = make();
    const uint expiredId = ShowAndWait(expired);
    const uint userId = ShowAndWait(closedByUser);
    ShowAndWait(hidden);
    // In the notification protocol reason 1 means expired and reason 2 dismissed by the user; they
    // have to arrive as TimedOut and UserCanceled.
    fake.Close(expiredId, 1);
    ASSERT_TRUE(SpinUntil([&] { return reasons.size() == 1; }));
    fake.Close(userId, 2);
    ASSERT_TRUE(SpinUntil([&] { return reasons.size() == 2; }));
    // Hide takes the toast itself, so its id was not kept above. The fake answers a close request
    // with reason 3, and the handler must be told ApplicationHidden.
    ToastNotificationManager::CreateToastNotifier().Hide(hidden);
    ASSERT_TRUE(SpinUntil([&] { return reasons.size() == 3; }));
    EXPECT_EQ(reasons, (QList<ToastDismissalReason>{ToastDismissalReason::TimedOut, ToastDismissalReason::UserCanceled,
                                                     ToastDismissalReason::ApplicationHidden}));

    // Hidden while the service was still being asked: withdrawn as soon as it has an id.
    auto early = make();
    // The test runs no event loop between Show and Hide, and the fake answers on this thread, so
    // Hide comes before the notifier can know an id.
    ToastNotificationManager::CreateToastNotifier().Show(early);
    ToastNotificationManager::CreateToastNotifier().Hide(early);
    ASSERT_TRUE(SpinUntil([&] { return reasons.size() == 4; }));
    // The early toast was the last one shown, so lastId is its id. This proves that the service
    // was asked to close it, beyond the application being told so.
    EXPECT_EQ(fake.closeCalls.back(), fake.lastId);
}

TEST_F(ToastBus, SignalsFromAnyoneButTheServiceAreIgnored)
{
    Serve();
    QStringList activations;
    auto toast = MakeToast(kActionToast);
    toast->Activated([&](ToastNotification*, const ToastActivatedEventArgs& e) { activations << e.Arguments(); });
    const uint id = ShowAndWait(toast);

    // The sender is the sole difference here: path, interface, signal name, id and action key are
    // those the service itself would use.
    QDBusConnection rogue = PrivateSessionBus::Connect(QStringLiteral("rogue"));
    QDBusMessage forged = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    forged << id << QStringLiteral("action-1");
    ASSERT_TRUE(rogue.send(forged));
    // A signal that is ignored leaves nothing to wait for, so the event loop runs for a fixed time
    // before the list is checked.
    SpinUntil([] { return false; }, 300);
    EXPECT_TRUE(activations.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("rogue"));

    // This and the next signal come from the service's own connection, so they must be turned down
    // for their content: first an id that was not handed out, then a key that is not among the
    // toast's actions.
    fake.Invoke(id + 100, QStringLiteral("action-1")); // not ours
    // Keep this last: Invoke also closes the notification, so the toast is no longer shown
    // afterwards.
    fake.Invoke(id, QStringLiteral("no-such-action"));
    SpinUntil([] { return false; }, 200);
    EXPECT_TRUE(activations.isEmpty());
}

TEST_F(ToastBus, PlainBodyForAServiceWithoutMarkupAndFailedWithoutAService)
{
    // Serve has not been called yet, so nobody owns the service name on the private bus and
    // showing the toast must end in Failed.
    auto lonely = MakeToast(kActionToast);
    QString failure;
    lonely->Failed([&](ToastNotification*, const ToastFailedEventArgs& e) { failure = e.Message(); });
    ToastNotificationManager::CreateToastNotifier().Show(lonely);
    ASSERT_TRUE(SpinUntil([&] { return !failure.isEmpty(); }));

    // Set before Serve, so the service does not offer body-markup from its first answer on.
    fake.capabilities = {QStringLiteral("body")};
    Serve();
    // The failure above must not stick: a notifier created now has to find the service that has
    // appeared since.
    ShowAndWait(MakeToast(kActionToast));
    // The same toast arrives escaped at a service that lists body-markup; here the text goes out
    // as it stands.
    EXPECT_EQ(fake.calls.back().body, QStringLiteral("Tom & Jerry <3>"));
}

#include "notifications_toast_test.moc"
