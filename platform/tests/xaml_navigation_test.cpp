// Frame navigation: the order of the page and frame notifications, the stacks and modes,
// cancelling, cache modes, failures, the navigation state string, and the system back request
// from the mouse's back button and Alt+Left.
#include "platform/foundation/Error.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Frame.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/data/Binding.h"
#include "platform/xaml/navigation/SystemNavigationManager.h"
#include "tests/support/UiTestSupport.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace platform::xaml::navigation;
using platform::ui::core::BackRequestedEventArgs;
using platform::ui::core::SystemNavigationManager;

namespace {

// Pages and frames in this file all write here, so one list holds their notifications in the order
// they happened. The list is a function-local static and outlives each test; a test that compares
// it whole has to start from a cleared log, which MakeFrame gives it.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// The text goes into the log entries, so the expected strings in the tests depend on these
// spellings. The "?" after the switch is reached just for a value outside the four enumerators.
const char* ModeName(NavigationMode m)
{
    switch (m) {
    case NavigationMode::New: return "new";
    case NavigationMode::Back: return "back";
    case NavigationMode::Forward: return "forward";
    case NavigationMode::Refresh: return "refresh";
    }
    return "?";
}

// A page that writes what happens to it into the log, tagged with its own name.
class LoggingPage : public Page {
public:
    explicit LoggingPage(std::string name) : name(std::move(name)) {}
    std::string name;
    // Read on each attempt to leave, so a test can flip it on a live page to refuse one navigation
    // and allow the next.
    bool refuseToLeave = false;
    QVariant lastParameter;
    NavigationMode lastMode = NavigationMode::Refresh;
    // Counts arrivals at this one object, not at its type: a value of 2 shows that the frame
    // reused the page instead of building a second one.
    int arrivals = 0;
    // Runs as the last step of OnNavigatedTo, after the arrival is recorded, so whatever it starts
    // is logged behind this page's own entry. It may be left empty.
    std::function<void()> onArrival;

protected:
    void OnNavigatedTo(const NavigationEventArgs& e) override
    {
        ++arrivals;
        lastParameter = e.Parameter();
        lastMode = e.NavigationMode();
        // The parameter is logged as QVariant text: 42 gives "archive.to(new,42)", and a parameter
        // with no text form leaves nothing after the comma.
        Log().push_back(name + ".to(" + ModeName(e.NavigationMode()) + "," + e.Parameter().toString().toStdString() + ")");
        if (onArrival)
            onArrival();
    }
    void OnNavigatingFrom(NavigatingCancelEventArgs& e) override
    {
        // Logged before the answer is given, so a refused departure still leaves its ".leaving"
        // entry. The tests use that to see that the page was asked at all.
        Log().push_back(name + ".leaving");
        e.Cancel(refuseToLeave);
    }
    void OnNavigatedFrom(const NavigationEventArgs&) override { Log().push_back(name + ".from"); }
};

// The named pages need a default constructor because xaml_typename identifies a page by type alone
// and the caller passes no constructor arguments. Home and archive leave the cache mode untouched,
// which the tests treat as Disabled.
class HomePage : public LoggingPage {
public:
    HomePage() : LoggingPage("home") {}
};
class ArchivePage : public LoggingPage {
public:
    ArchivePage() : LoggingPage("archive") {}
};
class CachedPage : public LoggingPage {
public:
    // The mode is set in the constructor, so it is in place before the frame gets the finished
    // page. The argument compiles although a method has the same name, because a name in front of
    // "::" is looked up among types and namespaces alone.
    CachedPage() : LoggingPage("cached") { NavigationCacheMode(NavigationCacheMode::Required); }
};
class RecentPage : public LoggingPage {
public:
    RecentPage() : LoggingPage("recent") { NavigationCacheMode(NavigationCacheMode::Enabled); }
};
// A second type with the same mode as RecentPage. Pages are kept by type, so two Enabled types are
// needed to make them compete for cache room.
class OtherRecentPage : public LoggingPage {
public:
    OtherRecentPage() : LoggingPage("other") { NavigationCacheMode(NavigationCacheMode::Enabled); }
};

// Gives null both when the frame has no page and when the page is of another type, so a plain null
// check on the result also verifies the type.
template <typename T>
std::shared_ptr<T> Shown(const FramePtr& frame)
{
    return std::dynamic_pointer_cast<T>(frame->CurrentPage());
}

// The two handlers are static in content: they capture nothing, so they hold no reference back to
// the frame. The log is shared, so making a second frame inside a test also wipes what the first
// one wrote.
FramePtr MakeFrame()
{
    auto frame = std::make_shared<Frame>();
    frame->Navigating([](const InspectablePtr&, NavigatingCancelEventArgs& e) {
        Log().push_back(std::string("frame.navigating(") + ModeName(e.NavigationMode()) + ")");
    });
    frame->Navigated([](const InspectablePtr&, const NavigationEventArgs& e) {
        Log().push_back(std::string("frame.navigated(") + ModeName(e.NavigationMode()) + ")");
    });
    Log().clear();
    return frame;
}

} // namespace

TEST(FrameNavigation, NotificationsInOrderAndTheStacksBackAndForth)
{
    auto frame = MakeFrame();
    EXPECT_FALSE(frame->CanGoBack());
    EXPECT_TRUE(frame->Navigate(xaml_typename<HomePage>(), QStringLiteral("start")));
    // With no page on screen nobody is asked to leave, so the list starts at the frame's own
    // event. The arriving page hears last, after the frame has announced the navigation.
    EXPECT_EQ(Log(), (std::vector<std::string>{"frame.navigating(new)", "frame.navigated(new)", "home.to(new,start)"}));
    auto home = Shown<HomePage>(frame);
    ASSERT_TRUE(home);
    // Three views of one object: the page knows its frame, and the frame hands the page out both
    // boxed as content and as an element.
    EXPECT_EQ(home->Frame(), frame);
    EXPECT_EQ(Unbox<HomePage>(frame->Content()), home);
    EXPECT_EQ(frame->ContentElement(), home);

    Log().clear();
    EXPECT_TRUE(frame->Navigate(xaml_typename<ArchivePage>(), 42));
    // The old page is asked before the frame's event is raised, and is told it has left before the
    // frame reports completion. Code relying on either page's callbacks depends on this exact
    // order.
    EXPECT_EQ(Log(), (std::vector<std::string>{"home.leaving", "frame.navigating(new)", "home.from", "frame.navigated(new)",
                                               "archive.to(new,42)"}));
    EXPECT_TRUE(frame->CanGoBack());
    // Asserted rather than expected, because the next lines index into the stack.
    ASSERT_EQ(frame->BackStackDepth(), 1);
    EXPECT_EQ(frame->BackStack()[0]->SourcePageType(), xaml_typename<HomePage>());
    EXPECT_EQ(frame->BackStack()[0]->Parameter().toString(), QStringLiteral("start"));
    EXPECT_EQ(frame->CurrentSourcePageType(), xaml_typename<ArchivePage>());

    Log().clear();
    frame->GoBack();
    // Going back repeats the same sequence with another mode. The parameter "start" comes from the
    // history entry, since GoBack takes none.
    EXPECT_EQ(Log(), (std::vector<std::string>{"archive.leaving", "frame.navigating(back)", "archive.from",
                                               "frame.navigated(back)", "home.to(back,start)"}));
    EXPECT_FALSE(frame->CanGoBack());
    ASSERT_TRUE(frame->CanGoForward());
    EXPECT_EQ(frame->ForwardStack()[0]->Parameter().toInt(), 42);
    // The local pointer still owns the first page, so its address cannot be reused and a differing
    // pointer proves a new object.
    EXPECT_NE(Shown<HomePage>(frame), home) << "a page of cache mode Disabled is made anew";

    frame->GoForward();
    EXPECT_EQ(Shown<ArchivePage>(frame)->lastMode, NavigationMode::Forward);
    EXPECT_EQ(Shown<ArchivePage>(frame)->lastParameter.toInt(), 42);
    EXPECT_FALSE(frame->CanGoForward());
    // Puts home on screen again with archive ahead of it, so that the next navigation has a
    // forward entry to drop.
    frame->GoBack();
    // A new navigation drops the way forward.
    frame->Navigate(xaml_typename<ArchivePage>(), 7);
    EXPECT_FALSE(frame->CanGoForward());
    // Home was on screen with nothing behind it, so navigating away pushes that single entry.
    EXPECT_EQ(frame->BackStackDepth(), 1);
    // The stack is handed out for editing, and CanGoBack follows the edit at once. Both stacks are
    // now empty, which makes the two calls below errors instead of silent no-ops.
    frame->BackStack().clear();
    EXPECT_FALSE(frame->CanGoBack());
    EXPECT_THROW(frame->GoBack(), PlatformError);
    EXPECT_THROW(frame->GoForward(), PlatformError);
}

TEST(FrameNavigation, CancellingByThePageOrTheFrameChangesNothing)
{
    auto frame = MakeFrame();
    frame->Navigate(xaml_typename<HomePage>());
    auto home = Shown<HomePage>(frame);
    home->refuseToLeave = true;
    Log().clear();
    EXPECT_FALSE(frame->Navigate(xaml_typename<ArchivePage>()));
    // The frame's own event is missing from the log: a page that refuses ends the attempt before
    // the frame's handlers are asked.
    EXPECT_EQ(Log(), (std::vector<std::string>{"home.leaving"}));
    EXPECT_EQ(frame->CurrentPage(), home);
    EXPECT_FALSE(frame->CanGoBack());

    home->refuseToLeave = false;
    // This time the page agrees and a frame handler objects, which has the same outcome. The token
    // is kept so that the handler can be taken off again.
    auto token = frame->Navigating([](const InspectablePtr&, NavigatingCancelEventArgs& e) { e.Cancel(true); });
    EXPECT_FALSE(frame->Navigate(xaml_typename<ArchivePage>()));
    EXPECT_EQ(frame->CurrentPage(), home);
    // The overload taking a token removes the handler; otherwise the navigation below would be
    // cancelled too.
    frame->Navigating(token);
    EXPECT_TRUE(frame->Navigate(xaml_typename<ArchivePage>()));
}

// One visit to each type comes first, with the pages held in locals; each later visit compares the
// page shown with the one held. Holding them also keeps their addresses from being reused, so the
// inequality checks are sound.
TEST(FrameNavigation, CacheModesKeepPagesByType)
{
    auto frame = MakeFrame();
    frame->Navigate(xaml_typename<CachedPage>());
    auto cached = Shown<CachedPage>(frame);
    frame->Navigate(xaml_typename<RecentPage>());
    auto recent = Shown<RecentPage>(frame);
    frame->Navigate(xaml_typename<HomePage>());
    auto home = Shown<HomePage>(frame);

    frame->Navigate(xaml_typename<CachedPage>());
    EXPECT_EQ(Shown<CachedPage>(frame), cached) << "Required keeps the page";
    // One arrival from the first visit and one from this return, both on the same object.
    EXPECT_EQ(cached->arrivals, 2);
    frame->Navigate(xaml_typename<RecentPage>());
    EXPECT_EQ(Shown<RecentPage>(frame), recent) << "Enabled keeps the page while the cache has room";
    frame->Navigate(xaml_typename<HomePage>());
    EXPECT_NE(Shown<HomePage>(frame), home) << "Disabled makes a new page";

    // With room for one Enabled page, a second one pushes the first out; Required pages stay.
    frame->CacheSize(1);
    // Trace with room for one: this visit claims the place that RecentPage held, so the return to
    // RecentPage below builds a new page. CachedPage is Required and does not count against the
    // limit, so it is still the first object.
    frame->Navigate(xaml_typename<OtherRecentPage>());
    frame->Navigate(xaml_typename<HomePage>());
    frame->Navigate(xaml_typename<RecentPage>());
    EXPECT_NE(Shown<RecentPage>(frame), recent);
    frame->Navigate(xaml_typename<CachedPage>());
    EXPECT_EQ(Shown<CachedPage>(frame), cached);
    // Navigating to the type on screen makes another page rather than showing the same twice.
    frame->Navigate(xaml_typename<CachedPage>());
    EXPECT_NE(Shown<CachedPage>(frame), cached);
}

// Covers both outcomes of a failed navigation: with no handler marking it handled the call throws,
// and with one it returns false. Either way the page on screen and the history stay as they were.
TEST(FrameNavigation, FailuresAreRaisedAndAnUnhandledOneThrows)
{
    auto frame = MakeFrame();
    frame->Navigate(xaml_typename<HomePage>());
    auto home = frame->CurrentPage();
    const interop::TypeName unknown{QStringLiteral("nowhere::MissingPage")};
    EXPECT_THROW(frame->Navigate(unknown), PlatformError);
    EXPECT_EQ(frame->CurrentPage(), home);

    std::vector<QString> failed;
    frame->NavigationFailed([&](const InspectablePtr&, NavigationFailedEventArgs& e) {
        failed.push_back(e.SourcePageType().Name);
        EXPECT_TRUE(e.Exception());
        // Marking the failure as handled is what turns the exception into a false return.
        e.Handled(true);
    });
    EXPECT_FALSE(frame->Navigate(unknown));
    // One name, because the earlier attempt failed before this handler was connected.
    EXPECT_EQ(failed, (std::vector<QString>{unknown.Name}));
    EXPECT_EQ(frame->CurrentPage(), home);
    EXPECT_FALSE(frame->CanGoBack());

    // A factory that throws fails the same way.
    PageTypes::Register(QStringLiteral("tests::BrokenPage"), []() -> PagePtr { throw std::runtime_error("broken"); });
    EXPECT_FALSE(frame->Navigate({QStringLiteral("tests::BrokenPage")}));
    EXPECT_EQ(failed.size(), 2u);
    // Registration goes through a static call and is not tied to this frame, so the factory is
    // replaced with null before the test ends.
    PageTypes::Register(QStringLiteral("tests::BrokenPage"), nullptr);
}

TEST(FrameNavigation, APageRedirectingOnArrivalRunsAfterTheFirstNavigation)
{
    auto frame = MakeFrame();
    // The factory is kept by the registry and onArrival by a page that the frame owns. A shared
    // pointer captured in either would keep the frame alive, in the second case through a cycle,
    // so both hold a weak one.
    PageTypes::Register(QStringLiteral("tests::Redirecting"), [frame = std::weak_ptr<Frame>(frame)] {
        auto page = std::make_shared<LoggingPage>("redirect");
        // The lock succeeds because this runs inside a navigation of that very frame, which the
        // test still owns.
        page->onArrival = [frame] { frame.lock()->Navigate(xaml_typename<ArchivePage>(), QStringLiteral("moved")); };
        return page;
    });
    frame->Navigate({QStringLiteral("tests::Redirecting")});
    EXPECT_EQ(frame->CurrentSourcePageType(), xaml_typename<ArchivePage>());
    // The redirecting page is an entry of its own behind the archive page: the first navigation
    // was completed and recorded before the second took effect.
    ASSERT_EQ(frame->BackStackDepth(), 1);
    EXPECT_EQ(frame->BackStack()[0]->SourcePageType().Name, QStringLiteral("tests::Redirecting"));
    EXPECT_EQ(Log().back(), "archive.to(new,moved)");
    PageTypes::Register(QStringLiteral("tests::Redirecting"), nullptr);
}

TEST(FrameNavigation, NavigationStateRoundTripsStacksAndSimpleParameters)
{
    auto frame = MakeFrame();
    const QUuid id = QUuid::createUuid();
    // One value of each kind that the state string has to carry. The qulonglong is above the
    // largest signed 64-bit number, and the string holds quotes, a line break and braces, which a
    // text format must escape.
    const std::vector<QVariant> parameters{QVariant(), QVariant(true), QVariant(-3), QVariant(qlonglong(1) << 60),
                                           QVariant(uint(7)), QVariant(qulonglong(18000000000000000000ull)),
                                           QVariant(0.1), QVariant(QStringLiteral("a \"quoted\"\n{text}")),
                                           QVariant(id)};
    for (const QVariant& p : parameters)
        frame->Navigate(xaml_typename<HomePage>(), p);
    frame->Navigate(xaml_typename<ArchivePage>(), QStringLiteral("last"));
    // Nine home visits and one archive visit make ten entries. Two steps back leave the eighth
    // visit (index 7, the quoted string) on screen, seven entries behind it and two ahead.
    frame->GoBack();
    frame->GoBack();
    const QString state = frame->GetNavigationState();

    auto restored = MakeFrame();
    restored->SetNavigationState(state);
    // Saving the restored frame must give the identical string, which covers the stacks, the
    // current entry and the parameters in one comparison.
    EXPECT_EQ(restored->GetNavigationState(), state);
    ASSERT_EQ(restored->BackStackDepth(), int(parameters.size()) - 2);
    for (size_t i = 0; i + 2 < parameters.size(); ++i) {
        const QVariant& got = restored->BackStack()[i]->Parameter();
        // The type is compared separately because QVariant equality converts between number types:
        // an int 7 would equal the uint 7 that was saved.
        EXPECT_EQ(got.metaType(), parameters[i].metaType()) << i;
        EXPECT_EQ(got, parameters[i]) << i;
    }
    ASSERT_EQ(restored->ForwardStack().size(), 2u);
    // The forward stack keeps its nearest entry at the end. Index 0 is therefore the farthest one,
    // the archive page, and it takes both GoForward calls below to reach it.
    EXPECT_EQ(restored->ForwardStack()[0]->SourcePageType(), xaml_typename<ArchivePage>());
    auto current = Shown<HomePage>(restored);
    ASSERT_TRUE(current);
    // Restoring shows the saved current entry by a navigation of its own, which the page sees as
    // Refresh instead of New or Back.
    EXPECT_EQ(current->lastMode, NavigationMode::Refresh);
    EXPECT_EQ(current->lastParameter, parameters[parameters.size() - 2]);
    restored->GoForward();
    restored->GoForward();
    EXPECT_EQ(Shown<ArchivePage>(restored)->lastParameter.toString(), QStringLiteral("last"));

    // Suppressing the navigation restores the history and leaves the content alone.
    auto quiet = MakeFrame();
    quiet->SetNavigationState(state, true);
    EXPECT_EQ(quiet->CurrentPage(), nullptr);
    EXPECT_EQ(quiet->BackStackDepth(), int(parameters.size()) - 2);
}

TEST(FrameNavigation, StateRefusesObjectParametersAndMalformedStrings)
{
    auto frame = MakeFrame();
    // A boxed object has no form in the state string, so saving is refused as a whole even though
    // the navigation itself accepts such a parameter.
    frame->Navigate(xaml_typename<HomePage>(), Box(std::make_shared<Frame>()));
    EXPECT_THROW(frame->GetNavigationState(), ArgumentException);

    frame->Navigate(xaml_typename<HomePage>(), 1);
    // The entry with the boxed frame has just moved onto the back stack and would make the next
    // GetNavigationState throw as well, so it is removed first.
    frame->BackStack().clear();
    const QString good = frame->GetNavigationState();
    auto home = frame->CurrentPage();
    // The cases go from text of the wrong shape to wrong content: another format or version, an
    // object where a list belongs, an entry without a type, a number given as text, an unlisted
    // parameter kind. The last is well formed but names a page type that cannot be made.
    const char* malformed[] = {
        "",
        "not json",
        "[]",
        R"({"format":"other","version":1,"back":[],"current":null,"forward":[]})",
        R"({"format":"calvane-frame","version":2,"back":[],"current":null,"forward":[]})",
        R"({"format":"calvane-frame","version":1,"back":{},"current":null,"forward":[]})",
        R"({"format":"calvane-frame","version":1,"back":[{"parameter":null}],"current":null,"forward":[]})",
        R"({"format":"calvane-frame","version":1,"back":[],"current":{"type":"x","parameter":{"int":"twelve"}},"forward":[]})",
        R"({"format":"calvane-frame","version":1,"back":[],"current":{"type":"x","parameter":{"blob":"1"}},"forward":[]})",
        R"({"format":"calvane-frame","version":1,"back":[],"current":{"type":"nowhere::Missing","parameter":null},"forward":[]})",
    };
    // Each refused string must leave the history and the page object as they were, so a failed
    // restore can't leave the frame half changed. The text is added to each message to tell which
    // case failed.
    for (const char* text : malformed) {
        EXPECT_THROW(frame->SetNavigationState(QString::fromUtf8(text)), ArgumentException) << text;
        EXPECT_EQ(frame->GetNavigationState(), good) << text;
        EXPECT_EQ(frame->CurrentPage(), home) << text;
    }
}

// The fixture supplies the window; the subclass gives these tests a suite name of their own.
class BackRequestTest : public testsupport::WindowTest {};

TEST_F(BackRequestTest, MouseBackButtonAndAltLeftRaiseTheBackRequest)
{
    auto frame = MakeFrame();
    window->Content(frame);
    frame->Navigate(xaml_typename<HomePage>());
    frame->Navigate(xaml_typename<ArchivePage>());
    // The input below is sent to a position in the window, so the tree is laid out first.
    window->RunLayoutNow();

    auto manager = SystemNavigationManager::GetForCurrentView();
    EXPECT_EQ(SystemNavigationManager::GetForCurrentView(), manager);
    int back = 0, forward = 0;
    manager->BackRequested([&](const InspectablePtr& sender, BackRequestedEventArgs& e) {
        EXPECT_EQ(sender, manager);
        // Counted before the decision, so the counter tells how often a request was raised, while
        // Handled tells whether it was used. The checks below depend on the two being separate.
        ++back;
        if (frame->CanGoBack()) {
            frame->GoBack();
            e.Handled(true);
        }
    });
    manager->ForwardRequested([&](const InspectablePtr&, BackRequestedEventArgs& e) {
        ++forward;
        if (frame->CanGoForward()) {
            frame->GoForward();
            e.Handled(true);
        }
    });
    int keysSeenByTheTree = 0;
    // The last argument asks for events already marked handled too. A count of 0 therefore means
    // that the key did not reach the tree, not merely that something in it handled the key first.
    frame->AddHandler(UIElement::KeyDownEvent(), [&](const InspectablePtr&, input::KeyRoutedEventArgs& e) {
        if (e.Key() == system::VirtualKey::Left)
            ++keysSeenByTheTree;
    }, true);

    QWidget* host = window->HostWidget();
    QTest::mousePress(host, Qt::BackButton, {}, QPoint(20, 20));
    QTest::mouseRelease(host, Qt::BackButton, {}, QPoint(20, 20));
    EXPECT_EQ(back, 1);
    EXPECT_EQ(frame->CurrentSourcePageType(), xaml_typename<HomePage>());

    QTest::mousePress(host, Qt::ForwardButton, {}, QPoint(20, 20));
    // Checked with no release sent: the request is raised by the press.
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(frame->CurrentSourcePageType(), xaml_typename<ArchivePage>());

    // A key goes to the widget with the focus; the host stands in when nothing has it.
    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(back, 2);
    EXPECT_EQ(frame->CurrentSourcePageType(), xaml_typename<HomePage>());
    EXPECT_EQ(keysSeenByTheTree, 0) << "a handled back request keeps the key from the tree";

    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(forward, 2);
    EXPECT_EQ(frame->CurrentSourcePageType(), xaml_typename<ArchivePage>());

    // Unhandled (nothing to go back to), the key goes on to the tree; plain Left is no request.
    frame->BackStack().clear();
    // The handler still runs and raises the count to 3, but finds nothing to go back to and leaves
    // the request unhandled, so the same key press is then delivered to the tree.
    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(back, 3);
    EXPECT_EQ(keysSeenByTheTree, 1);
    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, Qt::Key_Left);
    EXPECT_EQ(back, 3);
    EXPECT_EQ(keysSeenByTheTree, 2);
    // Alt has to be the sole modifier: with Control added, the count stays at 3.
    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, Qt::Key_Left, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(back, 3);

    // Each window has its own manager; a new window starts with a new one.
    window->Content(nullptr);
    // The fixture's own reference is dropped before the current window is reset, so that
    // Window::Current() below makes a new one. Storing that in the fixture leaves it with a window
    // again.
    window.reset();
    Window::ResetCurrent();
    window = Window::Current();
    EXPECT_NE(SystemNavigationManager::GetForCurrentView(), manager);
}

namespace {

// An archive entry as a page shows it through a template.
class ArchiveEntry : public data::INotifyPropertyChanged, public data::ICustomPropertyProvider {
public:
    ArchiveEntry(QString name, QString size) : name(std::move(name)), size(std::move(size)) {}
    // Lets a binding read the entry by property name. A name other than these two gives an invalid
    // QVariant instead of an error.
    QVariant GetPropertyValue(const QString& property) const override
    {
        return property == QLatin1String("Name") ? QVariant(name) : property == QLatin1String("Size") ? QVariant(size) : QVariant();
    }
    // Refuses each write, so the entry is read-only to bindings.
    bool SetPropertyValue(const QString&, const QVariant&) override { return false; }
    QString name, size;
};

// The lambda runs whenever the template is instantiated and builds a separate card each time. The
// theme is captured by value, and its colours are looked up while the card is built, so a later
// theme change does not recolour existing cards.
DataTemplatePtr EntryTemplate(ApplicationTheme theme)
{
    return std::make_shared<DataTemplate>([theme] {
        const auto& colors = xaml::theme::ColorsFor(theme);
        auto card = std::make_shared<Border>();
        card->Background(std::make_shared<media::SolidColorBrush>(ui::Color::FromQColor(colors.ControlFill)));
        card->BorderBrush(std::make_shared<media::SolidColorBrush>(ui::Color::FromQColor(colors.Accent)));
        card->BorderThickness(Thickness(1));
        card->CornerRadius(6);
        card->Padding(Thickness(12, 8, 12, 8));
        card->Margin(Thickness(0, 0, 0, 8));
        auto row = std::make_shared<StackPanel>();
        auto name = std::make_shared<TextBlock>();
        name->FontSize(16);
        name->FontWeight(FontWeight::SemiBold);
        // The binding names a path and no source, so the entry has to come from the presenter that
        // shows the card. That lets one template serve different entries.
        auto nameBinding = std::make_shared<data::Binding>();
        nameBinding->Path(QStringLiteral("Name"));
        name->SetBinding(TextBlock::TextProperty(), nameBinding);
        auto size = std::make_shared<TextBlock>();
        auto sizeBinding = std::make_shared<data::Binding>();
        sizeBinding->Path(QStringLiteral("Size"));
        size->SetBinding(TextBlock::TextProperty(), sizeBinding);
        row->Children().Append(name);
        row->Children().Append(size);
        card->Child(row);
        return card;
    });
}

// A page with a heading, a text content control and entries shown through a template.
class EntriesPage : public Page {
public:
    // The theme is read once, during construction, so it has to be set on the application before
    // the frame navigates here.
    EntriesPage()
    {
        auto theme = Application::Current()->RequestedTheme();
        auto root = std::make_shared<StackPanel>();
        root->Margin(Thickness(24));
        auto heading = std::make_shared<ContentControl>();
        heading->Content(QStringLiteral("report-2026.zip"));
        heading->FontSize(24);
        heading->HorizontalContentAlignment(HorizontalAlignment::Left);
        heading->Margin(Thickness(0, 0, 0, 16));
        root->Children().Append(heading);
        // std::pair deduces const char* for both members whatever the length of the literals,
        // which gives the elements the single type that the braced list needs.
        for (auto [name, size] : {std::pair{"summary.pdf", "1.2 MB"}, std::pair{"figures", "folder, 14 items"},
                                  std::pair{"notes.txt", "3 KB"}}) {
            auto presenter = std::make_shared<ContentPresenter>();
            presenter->ContentTemplate(EntryTemplate(theme));
            presenter->Content(Box(std::make_shared<ArchiveEntry>(QString::fromLatin1(name), QString::fromLatin1(size))));
            presenter->Width(360);
            presenter->HorizontalAlignment(HorizontalAlignment::Left);
            root->Children().Append(presenter);
            // Kept so that a test can reach the presenters by index without walking the tree;
            // index 1 is "figures".
            presenters.push_back(presenter);
        }
        Content(root);
    }
    std::vector<std::shared_ptr<ContentPresenter>> presenters;
};

} // namespace

TEST(FrameLook, FrameShowingAPageWithPresentedContentInLightAndDark)
{
    for (auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        // The order matters: the old window goes first, then the theme is set, and the new window
        // and page are built under it.
        Window::ResetCurrent();
        Application::Current()->RequestedTheme(theme);
        auto window = Window::Current();
        window->Resize(640, 420);
        auto frame = std::make_shared<Frame>();
        window->Content(frame);
        window->Activate();
        ASSERT_TRUE(frame->Navigate(xaml_typename<EntriesPage>()));
        auto page = std::dynamic_pointer_cast<EntriesPage>(frame->CurrentPage());
        ASSERT_TRUE(page);
        const QString path = QDir::current().absoluteFilePath(
            theme == ApplicationTheme::Dark ? QStringLiteral("xaml_frame_dark.png") : QStringLiteral("xaml_frame_light.png"));
        ASSERT_TRUE(window->Screenshot(path)) << path.toStdString();
        // The template's text reads the entry through bindings.
        auto root = std::dynamic_pointer_cast<FrameworkElement>(page->presenters[1]->ContentTemplateRoot());
        ASSERT_TRUE(root);
        // Padding, border and bottom margin of the card come to 16 + 2 + 8 = 26, so a height above
        // 30 needs the text rows to take up room as well.
        EXPECT_GT(page->presenters[1]->ActualHeight(), 30);
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // The entries are 360 wide and start at 24, so they end at 384; x = 600 lies well to their
        // right and samples plain background. Lightness runs from 0 to 255, with 128 as the middle
        // between dark and light.
        const QColor background = image.pixelColor(600, 400);
        EXPECT_EQ(background.lightness() < 128, theme == ApplicationTheme::Dark);
        window->Content(nullptr);
        Window::ResetCurrent();
    }
    // The theme belongs to the application and would carry over into whichever test runs next.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
