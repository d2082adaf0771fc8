#pragma once
// Storyboards: timelines that change dependency properties over time. A Storyboard runs its
// children (DoubleAnimation, ColorAnimation, DoubleAnimationUsingKeyFrames) against the targets
// set with SetTarget and SetTargetProperty. Animated values live in the target's animation layer,
// above its local value: while (and, with FillBehavior HoldEnd, after) a storyboard runs, the
// property shows the animation; Stop gives the property its own value back. Frames come from the
// UI clock (about 60 a second), so a FakeUiClock drives them in tests.
#include "platform/foundation/Event.h"
#include "platform/foundation/TimeSpan.h"
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/media/Brush.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace platform::xaml {

// A timeline's length: a time span, Automatic (what its content needs: one second for an
// animation) or Forever.
class Duration {
public:
    Duration() = default;
    Duration(platform::TimeSpan span) : _kind(Kind::Span), _span(span) {}
    template <typename Rep, typename Period>
    Duration(std::chrono::duration<Rep, Period> span) : Duration(std::chrono::duration_cast<platform::TimeSpan>(span))
    {
    }
    static Duration Automatic() { return {}; }
    static Duration Forever()
    {
        Duration d;
        d._kind = Kind::Forever;
        return d;
    }
    bool HasTimeSpan() const { return _kind == Kind::Span; }
    bool IsForever() const { return _kind == Kind::Forever; }
    bool IsAutomatic() const { return _kind == Kind::Automatic; }
    platform::TimeSpan TimeSpan() const { return _span; }

private:
    enum class Kind { Automatic, Span, Forever };
    Kind _kind = Kind::Automatic;
    platform::TimeSpan _span{0};
};

} // namespace platform::xaml

namespace platform::xaml::media::animation {

enum class ClockState { Active = 0, Filling = 1, Stopped = 2 };
enum class FillBehavior { HoldEnd = 0, Stop = 1 };
enum class EasingMode { EaseOut = 0, EaseIn = 1, EaseInOut = 2 };

// How often a timeline runs: a number of iterations (1 by default), a total time, or forever.
class RepeatBehavior {
public:
    RepeatBehavior() = default;
    explicit RepeatBehavior(double count) : _count(count) {}
    explicit RepeatBehavior(TimeSpan duration) : _kind(Kind::Duration), _duration(duration) {}
    static RepeatBehavior Forever()
    {
        RepeatBehavior r;
        r._kind = Kind::Forever;
        return r;
    }
    bool HasCount() const { return _kind == Kind::Count; }
    bool HasDuration() const { return _kind == Kind::Duration; }
    bool IsForever() const { return _kind == Kind::Forever; }
    double Count() const { return _count; }
    TimeSpan Duration() const { return _duration; }

private:
    enum class Kind { Count, Duration, Forever };
    Kind _kind = Kind::Count;
    double _count = 1;
    TimeSpan _duration{0};
};

class EasingFunctionBase : public IInspectable {
public:
    animation::EasingMode EasingMode() const { return _mode; }
    void EasingMode(animation::EasingMode mode) { _mode = mode; }
    // The eased progress for `normalizedTime` in [0, 1].
    double Ease(double normalizedTime) const;

protected:
    // The ease-in curve; the other modes are made from it.
    virtual double EaseInCore(double t) const = 0;

private:
    animation::EasingMode _mode = animation::EasingMode::EaseOut;
};

using EasingFunctionPtr = std::shared_ptr<EasingFunctionBase>;

class PowerEase : public EasingFunctionBase {
public:
    explicit PowerEase(double power = 2) : _power(power) {}
    double Power() const { return _power; }
    void Power(double value) { _power = value; }

protected:
    double EaseInCore(double t) const override;

private:
    double _power;
};
class QuadraticEase : public PowerEase {
public:
    QuadraticEase() : PowerEase(2) {}
};
class CubicEase : public PowerEase {
public:
    CubicEase() : PowerEase(3) {}
};
class QuarticEase : public PowerEase {
public:
    QuarticEase() : PowerEase(4) {}
};
class QuinticEase : public PowerEase {
public:
    QuinticEase() : PowerEase(5) {}
};
class SineEase : public EasingFunctionBase {
protected:
    double EaseInCore(double t) const override;
};
class CircleEase : public EasingFunctionBase {
protected:
    double EaseInCore(double t) const override;
};
class ExponentialEase : public EasingFunctionBase {
public:
    double Exponent() const { return _exponent; }
    void Exponent(double value) { _exponent = value; }

protected:
    double EaseInCore(double t) const override;

private:
    double _exponent = 2;
};
class BackEase : public EasingFunctionBase {
public:
    double Amplitude() const { return _amplitude; }
    void Amplitude(double value) { _amplitude = value; }

protected:
    double EaseInCore(double t) const override;

private:
    double _amplitude = 1;
};

class Storyboard;

class Timeline : public IInspectable, public std::enable_shared_from_this<Timeline> {
public:
    ~Timeline() override;

    xaml::Duration Duration() const { return _duration; }
    void Duration(xaml::Duration value) { _duration = value; }
    // Delay from the start of the parent (the storyboard) to the start of this timeline.
    std::optional<TimeSpan> BeginTime() const { return _beginTime; }
    void BeginTime(std::optional<TimeSpan> value) { _beginTime = value; }
    bool AutoReverse() const { return _autoReverse; }
    void AutoReverse(bool value) { _autoReverse = value; }
    animation::RepeatBehavior RepeatBehavior() const { return _repeat; }
    void RepeatBehavior(animation::RepeatBehavior value) { _repeat = value; }
    animation::FillBehavior FillBehavior() const { return _fill; }
    void FillBehavior(animation::FillBehavior value) { _fill = value; }

    Event<const InspectablePtr&, const InspectablePtr&> Completed;

protected:
    Timeline() = default;
    // The simple duration when Duration is Automatic.
    virtual TimeSpan NaturalDuration() const { return std::chrono::seconds(1); }

    // Where the timeline is at `time` after its parent began.
    struct Sample {
        bool started = false;
        bool finished = false;
        double simpleTime = 0; // milliseconds into the simple duration, after reversing
        double progress = 0;   // simpleTime over the simple duration
    };
    Sample SampleAt(double parentMs) const;
    // Milliseconds from the parent's start to the end of the active period (infinity: never).
    double EndMs() const;
    double SimpleMs() const;

    // Animations: the property they change, resolved at the start, and their values.
    virtual void Start() {}
    virtual void Apply(const Sample&) {}
    virtual void Release() {}

private:
    friend class Storyboard;
    xaml::Duration _duration;
    std::optional<TimeSpan> _beginTime;
    bool _autoReverse = false;
    animation::RepeatBehavior _repeat;
    animation::FillBehavior _fill = animation::FillBehavior::HoldEnd;

protected:
    // What Storyboard::SetTarget and SetTargetProperty gave.
    std::weak_ptr<DependencyObject> _target;
    QString _targetPath;
    const DependencyProperty* _targetProperty = nullptr;
};

using TimelinePtr = std::shared_ptr<Timeline>;

// Shared by the animations: the resolved target property and its animation layer.
class AnimationTimeline : public Timeline {
public:
    ~AnimationTimeline() override;
    // Accepted for compatibility; every animation runs here.
    bool EnableDependentAnimation() const { return _dependent; }
    void EnableDependentAnimation(bool value) { _dependent = value; }

protected:
    void Start() override;
    void Release() override;
    // Writes `value` into the target's animation layer.
    void Write(const QVariant& value);
    // The target's value when the animation started (what From and To default to).
    const QVariant& BaseValue() const { return _base; }
    const DependencyProperty* Property() const { return _property; }
    bool HasTarget() const { return _object.lock() != nullptr; }

private:
    std::weak_ptr<DependencyObject> _object;
    const DependencyProperty* _property = nullptr;
    QVariant _base;
    bool _dependent = false;
};

class DoubleAnimation : public AnimationTimeline {
public:
    std::optional<double> From() const { return _from; }
    void From(std::optional<double> value) { _from = value; }
    std::optional<double> To() const { return _to; }
    void To(std::optional<double> value) { _to = value; }
    std::optional<double> By() const { return _by; }
    void By(std::optional<double> value) { _by = value; }
    EasingFunctionPtr EasingFunction() const { return _easing; }
    void EasingFunction(EasingFunctionPtr value) { _easing = std::move(value); }

protected:
    void Apply(const Sample& sample) override;

private:
    std::optional<double> _from, _to, _by;
    EasingFunctionPtr _easing;
};

class ColorAnimation : public AnimationTimeline {
public:
    std::optional<ui::Color> From() const { return _from; }
    void From(std::optional<ui::Color> value) { _from = value; }
    std::optional<ui::Color> To() const { return _to; }
    void To(std::optional<ui::Color> value) { _to = value; }
    std::optional<ui::Color> By() const { return _by; }
    void By(std::optional<ui::Color> value) { _by = value; }
    EasingFunctionPtr EasingFunction() const { return _easing; }
    void EasingFunction(EasingFunctionPtr value) { _easing = std::move(value); }

protected:
    void Apply(const Sample& sample) override;

private:
    std::optional<ui::Color> _from, _to, _by;
    EasingFunctionPtr _easing;
};

// Key frames of a double animation: each reaches its Value at its KeyTime, coming from the
// previous frame's value (the animation's base value before the first).
class DoubleKeyFrame : public IInspectable {
public:
    TimeSpan KeyTime() const { return _keyTime; }
    void KeyTime(TimeSpan value) { _keyTime = value; }
    double Value() const { return _value; }
    void Value(double value) { _value = value; }
    // The value at `progress` in [0, 1] of the way from `from` to this frame.
    virtual double InterpolateValue(double from, double progress) const = 0;

private:
    TimeSpan _keyTime{0};
    double _value = 0;
};

class LinearDoubleKeyFrame : public DoubleKeyFrame {
public:
    double InterpolateValue(double from, double progress) const override { return from + (Value() - from) * progress; }
};
class DiscreteDoubleKeyFrame : public DoubleKeyFrame {
public:
    double InterpolateValue(double from, double progress) const override { return progress < 1 ? from : Value(); }
};
class EasingDoubleKeyFrame : public DoubleKeyFrame {
public:
    EasingFunctionPtr EasingFunction() const { return _easing; }
    void EasingFunction(EasingFunctionPtr value) { _easing = std::move(value); }
    double InterpolateValue(double from, double progress) const override
    {
        return from + (Value() - from) * (_easing ? _easing->Ease(progress) : progress);
    }

private:
    EasingFunctionPtr _easing;
};

using DoubleKeyFramePtr = std::shared_ptr<DoubleKeyFrame>;

class DoubleAnimationUsingKeyFrames : public AnimationTimeline {
public:
    std::vector<DoubleKeyFramePtr>& KeyFrames() { return _frames; }

protected:
    TimeSpan NaturalDuration() const override;
    void Apply(const Sample& sample) override;

private:
    std::vector<DoubleKeyFramePtr> _frames;
};

class Storyboard : public Timeline {
public:
    Storyboard();
    ~Storyboard() override;

    std::vector<TimelinePtr>& Children() { return _children; }

    // The object a child animates, and the property: a name ("Opacity"), "(Owner.Name)", or a
    // path through properties that hold objects ("(UIElement.RenderTransform).(TranslateTransform.X)").
    static void SetTarget(const TimelinePtr& timeline, const DependencyObjectPtr& target);
    static void SetTargetProperty(const TimelinePtr& timeline, const QString& path);
    static void SetTargetProperty(const TimelinePtr& timeline, const DependencyProperty* property);
    static DependencyObjectPtr GetTarget(const TimelinePtr& timeline);
    static QString GetTargetProperty(const TimelinePtr& timeline);

    // Starts from the beginning (again, when running). A child whose target or property cannot
    // be found is left out, with a warning.
    void Begin();
    // Ends the storyboard and gives the animated properties their own values back.
    void Stop();
    void Pause();
    void Resume();
    // Jumps to the end: the values of the end stay (FillBehavior HoldEnd) and Completed is raised.
    void SkipToFill();
    // Moves to `offset` from the start.
    void Seek(TimeSpan offset);
    // Active while running or paused, Filling when ended holding its values, Stopped otherwise.
    ClockState GetCurrentState() const { return _state; }
    TimeSpan GetCurrentTime() const;

protected:
    TimeSpan NaturalDuration() const override;

private:
    friend class AnimationTicker;
    double ElapsedMs() const;
    // Applies the children at `elapsedMs` from the start; ends the storyboard at its end.
    void Render(double elapsedMs);
    void Finish(double endMs);
    void OnFrame();

    std::vector<TimelinePtr> _children;
    std::vector<TimelinePtr> _running;
    ClockState _state = ClockState::Stopped;
    std::chrono::milliseconds _startedAt{0};
    std::chrono::milliseconds _pausedAt{0};
    bool _paused = false;
};

using StoryboardPtr = std::shared_ptr<Storyboard>;

} // namespace platform::xaml::media::animation
