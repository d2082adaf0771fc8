// The picture and song flip views: content loaded for prepared containers only, three loads at a
// time, items cleared before their turn never loaded, content released when its container goes
// (also after a load that ends later), the one-file mode, cancellations kept quiet, Left and
// Right left to the viewer, and everything released when the view unloads.
#include "viewer/LoadContentFlipView.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/Window.h"
#include "tests/support/UiTestSupport.h"
#include "viewer/tests/support/FakeItems.h"

#include <QCoreApplication>
#include <coroutine>
#include <gtest/gtest.h>

using namespace platform::xaml;
using platform::system::VirtualKey;
using testsupport::SpinUntil;

namespace {

// A load the test lets finish: awaiting Wait() suspends until Open is called. The awaiter only
// points at the gate, so the copies the coroutine machinery makes of it all reach the same gate.
class Gate {
public:
    struct Waiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->_open; }
        void await_suspend(std::coroutine_handle<> h) { gate->_waiters.push_back(h); }
        void await_resume() const {}
    };
    Waiter Wait() { return Waiter{this}; }
    void Open()
    {
        _open = true;
        auto waiters = std::move(_waiters);
        for (auto h : waiters)
            h.resume();
    }

private:
    bool _open = false;
    std::vector<std::coroutine_handle<>> _waiters;
};

// An item whose content load waits at a gate, and which counts its loads and releases.
class GatedItem : public viewer::ViewerItem, public viewer::IFlipItem {
public:
    explicit GatedItem(QString name) : viewer::ViewerItem(std::make_shared<viewertests::FakeEntry>(std::move(name))) {}

    QCoro::Task<void> GetContent() override
    {
        ++running;
        ++loads;
        maxRunning() = std::max(maxRunning(), ++allRunning());
        gate = std::make_shared<Gate>();
        auto g = gate;
        co_await g->Wait();
        --running;
        --allRunning();
        if (failWith == 1)
            throw platform::OperationCanceledException();
        if (failWith == 2)
            throw platform::PlatformError(platform::hresult::E_Fail, QStringLiteral("cannot load"));
        hasContent = true;
    }
    void ClearContent() override
    {
        ++clears;
        hasContent = false;
    }
    void Finish()
    {
        if (gate)
            gate->Open();
    }

    static int& allRunning()
    {
        static int n = 0;
        return n;
    }
    static int& maxRunning()
    {
        static int n = 0;
        return n;
    }

    std::shared_ptr<Gate> gate;
    int running = 0, loads = 0, clears = 0;
    int failWith = 0;
    bool hasContent = false;
};

// Opens the platform's two moments to the test.
class TestFlipView : public viewer::LoadContentFlipView {
public:
    void Prepare(const std::shared_ptr<GatedItem>& item) { PrepareContainerForItemOverride(Container(), Box(item)); }
    void Clear(const std::shared_ptr<GatedItem>& item) { ClearContainerForItemOverride(Container(), Box(item)); }
    static QVariant Box(const std::shared_ptr<GatedItem>& item)
    {
        return platform::Box(std::static_pointer_cast<platform::IInspectable>(std::static_pointer_cast<viewer::ViewerItem>(item)));
    }
    UIElementPtr Container() { return GetContainerForItemOverride(); }
};

class LoadContentFlipViewTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GatedItem::allRunning() = 0;
        GatedItem::maxRunning() = 0;
        for (int i = 0; i < 10; ++i)
            items.push_back(std::make_shared<GatedItem>(QStringLiteral("p%1.jpg").arg(i)));
        flip->ErrorOccurred([this](const platform::InspectablePtr&, std::exception_ptr) { ++errors; });
    }
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<TestFlipView> flip = std::make_shared<TestFlipView>();
    std::vector<std::shared_ptr<GatedItem>> items;
    int errors = 0;
};

} // namespace

TEST_F(LoadContentFlipViewTest, FlippingPastTenPicturesRunsThreeLoadsAndSkipsTheClearedOnes)
{
    // Each picture comes into view and goes again before any load has finished.
    for (auto& item : items)
        flip->Prepare(item);
    for (size_t i = 0; i < 7; ++i)
        flip->Clear(items[i]);
    Settle();
    EXPECT_EQ(GatedItem::allRunning(), 3);
    for (int round = 0; round < 10; ++round) {
        for (auto& item : items)
            if (item->running)
                item->Finish();
        Settle();
    }
    EXPECT_LE(GatedItem::maxRunning(), 3);
    // The first three started at once; of the others only those still in view were loaded.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(items[i]->loads, 1) << i;
    for (size_t i = 3; i < 7; ++i)
        EXPECT_EQ(items[i]->loads, 0) << i;
    for (size_t i = 7; i < 10; ++i) {
        EXPECT_EQ(items[i]->loads, 1) << i;
        EXPECT_TRUE(items[i]->hasContent) << i;
    }
    // The loads that ended after their container went left nothing behind.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_FALSE(items[i]->hasContent) << i;
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(flip->LoadedItems().size(), 3u);
}

TEST_F(LoadContentFlipViewTest, AContainerClearedWhileItsItemLoadsReleasesTheContentAfterTheLoad)
{
    flip->Prepare(items[0]);
    Settle();
    ASSERT_EQ(items[0]->running, 1);
    flip->Clear(items[0]);
    const int clearsBefore = items[0]->clears;
    items[0]->Finish();
    Settle();
    EXPECT_FALSE(items[0]->hasContent);
    EXPECT_EQ(items[0]->clears, clearsBefore + 1);
}

TEST_F(LoadContentFlipViewTest, OneFileModeNeitherLoadsNorReleases)
{
    flip->LoadOneFile(true);
    flip->Prepare(items[0]);
    flip->Clear(items[0]);
    Settle();
    EXPECT_EQ(items[0]->loads, 0);
    EXPECT_EQ(items[0]->clears, 0);
    EXPECT_TRUE(flip->LoadedItems().empty());
}

TEST_F(LoadContentFlipViewTest, ACancelledLoadIsQuietAndOtherFailuresAreReported)
{
    struct Case {
        int failWith;
        int errors;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}}) {
        errors = 0;
        auto item = std::make_shared<GatedItem>(QStringLiteral("x.jpg"));
        item->failWith = c.failWith;
        flip->Prepare(item);
        Settle();
        item->Finish();
        Settle();
        EXPECT_EQ(errors, c.errors) << c.failWith;
        EXPECT_FALSE(item->hasContent);
        flip->Clear(item);
    }
    // The slots were given back: three new loads start at once.
    for (int i = 0; i < 3; ++i)
        flip->Prepare(items[size_t(i)]);
    Settle();
    EXPECT_EQ(GatedItem::allRunning(), 3);
}

TEST_F(LoadContentFlipViewTest, UnloadingReleasesEveryPreparedItem)
{
    window->Content(flip);
    window->RunLayoutNow();
    flip->Prepare(items[0]);
    flip->Prepare(items[1]);
    Settle();
    items[0]->Finish();
    items[1]->Finish();
    Settle();
    ASSERT_TRUE(items[0]->hasContent && items[1]->hasContent);
    window->Content(std::make_shared<controls::Grid>());
    window->RunLayoutNow();
    Settle();
    EXPECT_FALSE(items[0]->hasContent);
    EXPECT_FALSE(items[1]->hasContent);
}

TEST_F(LoadContentFlipViewTest, LeftAndRightOnAnItemDoNotFlipOtherKeysDo)
{
    auto real = std::make_shared<viewer::LoadContentFlipView>();
    real->LoadOneFile(true);
    auto list = std::make_shared<interop::ObservableCollection>();
    for (auto& item : items)
        list->Append(TestFlipView::Box(item));
    real->ItemsSource(list);
    window->Content(real);
    window->RunLayoutNow();
    real->SelectedIndex(4);
    window->RunLayoutNow();
    auto container = real->ContainerFromIndex(4);
    ASSERT_TRUE(container);
    ASSERT_TRUE(dynamic_cast<viewer::NoDefaultKeyboardFlipView::CustomFlipViewItem*>(container.get()));
    const auto press = [&](VirtualKey key) {
        input::KeyRoutedEventArgs e;
        e.Key(key);
        container->RaiseKeyDown(e);
        window->RunLayoutNow();
        return e.Handled();
    };
    EXPECT_TRUE(press(VirtualKey::Right));
    EXPECT_EQ(real->SelectedIndex(), 4);
    EXPECT_TRUE(press(VirtualKey::Left));
    EXPECT_EQ(real->SelectedIndex(), 4);
    // The flip view's own keys still flip.
    press(VirtualKey::PageDown);
    EXPECT_EQ(real->SelectedIndex(), 5);
}
