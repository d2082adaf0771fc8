// Timers and storyboards over a fake UI clock: ticks, animation values over time, begin times,
// reversing and repeating, easing, key frames, colours, pausing, filling, stopping, and the
// animation layer above local values.
#include "platform/xaml/DispatcherTimer.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/media/animation/Storyboard.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::xaml;
using namespace platform::xaml::controls;
using namespace platform::xaml::media::animation;
using namespace std::chrono_literals;

namespace {

// An animation target outside the element tree with a colour and a number of its own, the number
// being reached by a path through another element's Tag.
class Swatch : public DependencyObject {
public:
    static const DP<ui::Color>& Fill()
    {
        static const DP<ui::Color> p{"Fill", "Swatch", ui::Color{255, 0, 0, 0}};
        return p;
    }
    static const DP<double>& Level()
    {
        // Built on the first call and shared from then on. The two names are the ones that the
        // path "(Swatch.Level)" spells out.
        static const DP<double> p{"Level", "Swatch", 0.0};
        return p;
    }
};

// Puts a fake clock in place for the length of a test, so time moves only when Advance is called
// and values can be checked at exact moments.
class AnimationTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeUiClock> clock = std::make_shared<FakeUiClock>();
    // Declared after `clock` because it is built from it; members are destroyed in reverse, so the
    // scope ends before the fixture lets go of its clock.
    ScopedUiClock scope{clock};
    std::shared_ptr<Border> element = std::make_shared<Border>();

    // A storyboard with one animation of the element's opacity over 160 ms.
    std::pair<StoryboardPtr, std::shared_ptr<DoubleAnimation>> Fade(std::optional<double> from, std::optional<double> to)
    {
        // An empty `from` or `to` stays unset on the animation, which then works out that end by
        // itself. The animation is handed back too, so that a test can adjust it before Begin.
        auto storyboard = std::make_shared<Storyboard>();
        auto fade = std::make_shared<DoubleAnimation>();
        fade->From(from);
        fade->To(to);
        fade->Duration(160ms);
        Storyboard::SetTarget(fade, element);
        Storyboard::SetTargetProperty(fade, QStringLiteral("Opacity"));
        storyboard->Children().push_back(fade);
        return {storyboard, fade};
    }
    void Advance(std::chrono::milliseconds by) { clock->Advance(by); }
};

} // namespace

TEST_F(AnimationTest, DispatcherTimerTicksEveryIntervalUntilStopped)
{
    auto timer = std::make_shared<DispatcherTimer>();
    timer->Interval(100ms);
    int ticks = 0;
    timer->Tick([&](const InspectablePtr& sender, const InspectablePtr&) {
        EXPECT_EQ(sender, timer);
        ++ticks;
    });
    EXPECT_FALSE(timer->IsEnabled());
    timer->Start();
    EXPECT_TRUE(timer->IsEnabled());
    Advance(99ms);
    EXPECT_EQ(ticks, 0);
    // 99 + 151 = 250 ms, which takes in the ticks at 100 and 200.
    Advance(151ms);
    EXPECT_EQ(ticks, 2);
    // Start while running begins the interval anew.
    timer->Start();
    // Had the old interval gone on, a tick would have come at 300 ms, inside these 99. The count
    // staying at 2 shows that Start at 250 moved it to 350.
    Advance(99ms);
    EXPECT_EQ(ticks, 2);
    Advance(1ms);
    EXPECT_EQ(ticks, 3);
    timer->Stop();
    EXPECT_FALSE(timer->IsEnabled());
    Advance(1000ms);
    EXPECT_EQ(ticks, 3);

    // A handler may stop its own timer; a timer dropped while running ticks no more.
    timer->Tick([&](const InspectablePtr&, const InspectablePtr&) { timer->Stop(); });
    timer->Start();
    Advance(500ms);
    // One tick more, and not five in 500 ms, because the handler stopped the timer at the first.
    EXPECT_EQ(ticks, 4);
    int dropped = 0;
    {
        DispatcherTimer local;
        local.Interval(10ms);
        local.Tick([&](const InspectablePtr&, const InspectablePtr&) { ++dropped; });
        local.Start();
        Advance(10ms);
    }
    // Time for ten more ticks, had the timer survived the block.
    Advance(100ms);
    EXPECT_EQ(dropped, 1);
}

TEST_F(AnimationTest, DoubleAnimationRunsOverTimeHoldsItsEndAndStopGivesTheLocalValueBack)
{
    element->Opacity(0.9);
    auto [storyboard, fade] = Fade(0.0, 1.0);
    int completed = 0, childCompleted = 0;
    storyboard->Completed([&](const InspectablePtr& sender, const InspectablePtr&) {
        EXPECT_EQ(sender, storyboard);
        ++completed;
    });
    fade->Completed([&](const InspectablePtr&, const InspectablePtr&) { ++childCompleted; });
    EXPECT_EQ(storyboard->GetCurrentState(), ClockState::Stopped);
    storyboard->Begin();
    EXPECT_EQ(storyboard->GetCurrentState(), ClockState::Active);
    // Begin applies the first value itself, without waiting for the clock to move.
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.0);
    Advance(80ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.5);
    EXPECT_EQ(storyboard->GetCurrentTime(), TimeSpan(80ms));
    // A local value written meanwhile sits under the animation.
    element->Opacity(0.3);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.5);
    // 80 + 96 = 176 ms, past the end at 160: the value stops at To and does not run beyond it.
    Advance(96ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 1.0);
    EXPECT_EQ(storyboard->GetCurrentState(), ClockState::Filling);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(childCompleted, 1);
    // The end value is held for another second without Completed being raised again.
    Advance(1000ms);
    EXPECT_EQ(completed, 1);
    storyboard->Stop();
    EXPECT_EQ(storyboard->GetCurrentState(), ClockState::Stopped);
    // The 0.3 written during the animation comes back, and not the 0.9 from before it.
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.3);
    EXPECT_EQ(clock->PendingCount(), 0u) << "no frames are asked for while nothing runs";
}

TEST_F(AnimationTest, FromToAndByDefaultToTheValueAtBegin)
{
    struct Case {
        const char* name;
        std::optional<double> from, to, by;
        double atHalf, atEnd;
    };
    // The element starts at 0.2, which fills in for a missing end. To alone runs 0.2 to 1.0, half
    // way 0.6; By alone runs 0.2 to 0.2 + 0.4; From with By runs 0.0 to 0.4; From alone runs 0.0
    // back to 0.2. In the last case By is ignored, or the end would be 5.
    for (const Case& c : {Case{"to only", std::nullopt, 1.0, std::nullopt, 0.6, 1.0},
                          Case{"by only", std::nullopt, std::nullopt, 0.4, 0.4, 0.6},
                          Case{"from and by", 0.0, std::nullopt, 0.4, 0.2, 0.4},
                          Case{"from only", 0.0, std::nullopt, std::nullopt, 0.1, 0.2},
                          Case{"to wins over by", 0.0, 1.0, 5.0, 0.5, 1.0}}) {
        SCOPED_TRACE(c.name);
        element->Opacity(0.2);
        auto [storyboard, fade] = Fade(c.from, c.to);
        fade->By(c.by);
        storyboard->Begin();
        Advance(80ms);
        // Sums such as 0.2 + 0.4 are not exact in binary, hence the tolerance.
        EXPECT_NEAR(element->Opacity(), c.atHalf, 1e-9);
        Advance(80ms);
        EXPECT_NEAR(element->Opacity(), c.atEnd, 1e-9);
        // Without this the held end value would stay above the 0.2 that the next round writes.
        storyboard->Stop();
    }
}

TEST_F(AnimationTest, BeginTimeAutoReverseRepeatAndEasing)
{
    auto [storyboard, fade] = Fade(0.0, 1.0);
    element->Opacity(0.7);
    fade->BeginTime(TimeSpan(32ms));
    fade->AutoReverse(true);
    // One iteration is the way there and back, 320 ms. With the begin time the whole takes 32 + 2
    // x 320 = 672 ms, turning at 192, 352 and 512.
    fade->RepeatBehavior(RepeatBehavior(2));
    int completed = 0;
    storyboard->Completed([&](const InspectablePtr&, const InspectablePtr&) { ++completed; });
    storyboard->Begin();
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.7) << "before its begin time the animation leaves the value alone";
    // At 112 ms on the clock the animation itself is 80 ms old, half of its way up.
    Advance(32ms + 80ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.5);
    Advance(80ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 1.0);
    Advance(80ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.5) << "on its way back";
    // From 272 to 512 ms: the rest of the way back, then the whole second way up.
    Advance(80ms + 160ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 1.0) << "second iteration";
    EXPECT_EQ(completed, 0);
    Advance(160ms);
    EXPECT_EQ(completed, 1);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.0) << "a reversing animation ends where it began";
    storyboard->Stop();

    // Forever never completes; an easing function shapes the way.
    auto [endless, eased] = Fade(0.0, 1.0);
    eased->RepeatBehavior(RepeatBehavior::Forever());
    auto quadratic = std::make_shared<QuadraticEase>();
    quadratic->EasingMode(EasingMode::EaseIn);
    eased->EasingFunction(quadratic);
    endless->Begin();
    // Ten full passes and a half. Progress is 0.5, and the quadratic ease-in squares it to 0.25.
    Advance(160ms * 10 + 80ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.25);
    EXPECT_EQ(endless->GetCurrentState(), ClockState::Active);
    endless->SkipToFill();
    EXPECT_EQ(endless->GetCurrentState(), ClockState::Active) << "a forever storyboard has no end to skip to";
    endless->Stop();
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.7);
}

TEST_F(AnimationTest, EasingModesAndCurves)
{
    QuadraticEase quad;
    quad.EasingMode(EasingMode::EaseIn);
    // Ease-in is p squared. Ease-out mirrors it, 1 - 0.5 x 0.5 = 0.75. The combined mode fits one
    // half of each into the range: at 0.25 it gives 0.5 x 0.5 / 2 = 0.125, and at 0.75 the mirror
    // image, 0.875.
    EXPECT_DOUBLE_EQ(quad.Ease(0.5), 0.25);
    quad.EasingMode(EasingMode::EaseOut);
    EXPECT_DOUBLE_EQ(quad.Ease(0.5), 0.75);
    quad.EasingMode(EasingMode::EaseInOut);
    EXPECT_DOUBLE_EQ(quad.Ease(0.25), 0.125);
    EXPECT_DOUBLE_EQ(quad.Ease(0.75), 0.875);
    // These curves differ in between, and BackEase even leaves the range, so only what they share
    // is checked: start, end and clamping.
    const std::vector<std::shared_ptr<EasingFunctionBase>> curves{
        std::make_shared<CubicEase>(), std::make_shared<QuarticEase>(), std::make_shared<QuinticEase>(),
        std::make_shared<SineEase>(), std::make_shared<CircleEase>(), std::make_shared<ExponentialEase>(),
        std::make_shared<BackEase>()};
    for (const auto& curve : curves)
        for (auto mode : {EasingMode::EaseIn, EasingMode::EaseOut, EasingMode::EaseInOut}) {
            curve->EasingMode(mode);
            EXPECT_NEAR(curve->Ease(0), 0, 1e-12);
            EXPECT_NEAR(curve->Ease(1), 1, 1e-12);
            EXPECT_NEAR(curve->Ease(-3), 0, 1e-12) << "progress outside [0, 1] is clamped";
        }
}

TEST_F(AnimationTest, PauseResumeSeekAndSkipToFill)
{
    auto [storyboard, fade] = Fade(0.0, 1.0);
    storyboard->Begin();
    Advance(48ms);
    storyboard->Pause();
    // A paused storyboard still counts as active.
    EXPECT_EQ(storyboard->GetCurrentState(), ClockState::Active);
    Advance(512ms);
    // 48 of 160 ms is 0.3; the 512 ms spent paused do not count.
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.3);
    storyboard->Resume();
    Advance(32ms);
    // Animation time goes on from 48 to 80 ms, half way.
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.5);
    storyboard->Seek(TimeSpan(16ms));
    // Seek shows the new value at once, 16 / 160 = 0.1, with no step of the clock between.
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.1);
    int completed = 0;
    storyboard->Completed([&](const InspectablePtr&, const InspectablePtr&) { ++completed; });
    // The jump to the end raises Completed before the call returns.
    storyboard->SkipToFill();
    EXPECT_DOUBLE_EQ(element->Opacity(), 1.0);
    EXPECT_EQ(storyboard->GetCurrentState(), ClockState::Filling);
    EXPECT_EQ(completed, 1);

    // FillBehavior Stop gives the element its own value back at the end.
    element->Opacity(0.8);
    storyboard->Stop();
    auto [stopping, child] = Fade(0.0, 1.0);
    stopping->FillBehavior(FillBehavior::Stop);
    stopping->Begin();
    Advance(80ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.5);
    Advance(96ms);
    // Reached by running past 160 ms alone; nobody called Stop.
    EXPECT_EQ(stopping->GetCurrentState(), ClockState::Stopped);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.8);
}

TEST_F(AnimationTest, ASecondStoryboardTakesOverFromTheCurrentValue)
{
    auto [first, a] = Fade(0.0, 1.0);
    first->Begin();
    Advance(80ms);
    // With no From, the second animation starts at the 0.5 that the first has reached, so half way
    // to 0 it stands at 0.25. The first has run on to its end by then, but the later one is what
    // shows.
    auto [second, b] = Fade(std::nullopt, 0.0);
    second->Begin();
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.5);
    Advance(80ms);
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.25);
    first->Stop();
    EXPECT_DOUBLE_EQ(element->Opacity(), 0.25) << "stopping the first leaves the second's value";
    second->Stop();
    // No local value was ever set, so this is the property's default.
    EXPECT_DOUBLE_EQ(element->Opacity(), 1.0);
}

TEST_F(AnimationTest, ColoursKeyFramesPathsAndTargetsThatCannotBeFound)
{
    auto swatch = std::make_shared<Swatch>();
    Swatch::Fill().Set(*swatch, ui::Color{255, 0, 0, 0});
    Swatch::Level().Set(*swatch, 0.0);
    // The path used further down starts at the element and gets to the swatch through this Tag.
    element->Tag(Box(swatch));

    auto storyboard = std::make_shared<Storyboard>();
    auto colour = std::make_shared<ColorAnimation>();
    colour->To(ui::Color{255, 200, 100, 50});
    colour->Duration(160ms);
    Storyboard::SetTarget(colour, swatch);
    // The target property can be given as the property itself, as here, or as a path in text.
    Storyboard::SetTargetProperty(colour, Swatch::Fill().Property());

    auto keys = std::make_shared<DoubleAnimationUsingKeyFrames>();
    auto linear = std::make_shared<LinearDoubleKeyFrame>();
    linear->KeyTime(TimeSpan(96ms));
    linear->Value(12);
    auto discrete = std::make_shared<DiscreteDoubleKeyFrame>();
    discrete->KeyTime(TimeSpan(192ms));
    discrete->Value(40);
    // Listed out of order on purpose: frames have to be run by their key times, the linear one at
    // 96 ms before the discrete one at 192. No Duration is set, so the last key time gives the
    // length.
    keys->KeyFrames() = {discrete, linear};
    Storyboard::SetTarget(keys, element);
    Storyboard::SetTargetProperty(keys, QStringLiteral("(FrameworkElement.Tag).(Swatch.Level)"));

    // Two animations that cannot run: one whose path ends in an unknown property and one with no
    // target at all. Begin must pass over them and still run the other two.
    auto lost = std::make_shared<DoubleAnimation>();
    lost->To(5);
    Storyboard::SetTarget(lost, element);
    Storyboard::SetTargetProperty(lost, QStringLiteral("(FrameworkElement.Tag).NoSuchLevel"));
    auto untargeted = std::make_shared<DoubleAnimation>();
    lost->Duration(100ms);
    untargeted->Duration(100ms);
    storyboard->Children() = {colour, keys, lost, untargeted};

    EXPECT_NO_THROW(storyboard->Begin());
    Advance(48ms);
    // The linear frame goes from the starting 0 to 12 over 96 ms, so 48 ms gives 6.
    EXPECT_DOUBLE_EQ(Swatch::Level().Get(*swatch), 6.0);
    Advance(32ms);
    // At 80 of 160 ms each channel is half way: 200, 100, 50 become 100, 50, 25, while the first
    // stays 255.
    EXPECT_EQ(Swatch::Fill().Get(*swatch), (ui::Color{255, 100, 50, 25}));
    // Now at 144 ms, between the two key times.
    Advance(64ms);
    EXPECT_DOUBLE_EQ(Swatch::Level().Get(*swatch), 12.0) << "a discrete frame jumps only at its time";
    Advance(48ms);
    EXPECT_DOUBLE_EQ(Swatch::Level().Get(*swatch), 40.0);
    // The colour ended at 160 ms and is held until the storyboard as a whole, 192 ms long, is
    // done.
    EXPECT_EQ(Swatch::Fill().Get(*swatch), (ui::Color{255, 200, 100, 50}));
    EXPECT_EQ(storyboard->GetCurrentState(), ClockState::Filling);
    storyboard->Stop();
    EXPECT_EQ(Swatch::Fill().Get(*swatch), (ui::Color{255, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(Swatch::Level().Get(*swatch), 0.0);
}

// Uses no fixture and so no fake clock: real time passes while SpinUntil turns the event loop.
// Hence the checks ask for at least three ticks and a finished storyboard within a generous limit,
// and not for values at exact moments.
TEST(RealClockTest, TimerAndStoryboardRunOnTheEventLoop)
{
    auto timer = std::make_shared<DispatcherTimer>();
    timer->Interval(5ms);
    int ticks = 0;
    timer->Tick([&](const InspectablePtr&, const InspectablePtr&) { ++ticks; });
    timer->Start();
    EXPECT_TRUE(testsupport::SpinUntil([&] { return ticks >= 3; }, 5000));
    timer->Stop();

    auto element = std::make_shared<Border>();
    auto storyboard = std::make_shared<Storyboard>();
    auto fade = std::make_shared<DoubleAnimation>();
    fade->From(0.0);
    fade->To(1.0);
    fade->Duration(50ms);
    Storyboard::SetTarget(fade, element);
    Storyboard::SetTargetProperty(fade, UIElement::OpacityProperty());
    storyboard->Children().push_back(fade);
    bool completed = false;
    storyboard->Completed([&](const InspectablePtr&, const InspectablePtr&) { completed = true; });
    storyboard->Begin();
    EXPECT_TRUE(testsupport::SpinUntil([&] { return completed; }, 5000));
    // The end value is still held after Completed, since nothing has stopped the storyboard.
    EXPECT_DOUBLE_EQ(element->Opacity(), 1.0);
}
