/*
 * Plays storyboards by turning clock time into property values. Begin has each child resolve its
 * target and claim that property's animation layer; the ticker then calls OnFrame on the running
 * storyboards. Render samples the storyboard's own timing first and hands the resulting time to
 * the children, which sample theirs, compute a value and write it. Finish and Stop end a run,
 * holding or releasing the layers. The layer owner map and the ticker are shared by all
 * storyboards and have no lock, so calls have to come from one thread.
 */
#include "platform/xaml/media/animation/Storyboard.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/UiClock.h"
#include "platform/xaml/data/Binding.h"

#include <QColor>
#include <QDebug>
#include <cmath>
#include <map>
#include <numbers>

namespace platform::xaml::media::animation {

namespace {

constexpr std::chrono::milliseconds kFrame{16};

double Ms(TimeSpan span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// Which animation last wrote a property's animation layer: an animation that ends clears the
// layer only while it is still the one that owns it.
struct LayerKey {
    // A bare address used for ordering; it does not keep the object alive.
    const DependencyObject* object;
    const DependencyProperty* property;
    friend bool operator<(const LayerKey& a, const LayerKey& b)
    {
        return std::tie(a.object, a.property) < std::tie(b.object, b.property);
    }
};
// The weak pointer tells whether the entry still means the same object, since a new object can get
// the address of a destroyed one. The animation pointer is only compared, never followed.
struct LayerOwner {
    std::weak_ptr<DependencyObject> object;
    const void* animation;
};
std::map<LayerKey, LayerOwner>& LayerOwners()
{
    static std::map<LayerKey, LayerOwner> owners;
    return owners;
}

// Follows a property path from `target` to the object and property it ends at.
std::pair<DependencyObjectPtr, const DependencyProperty*> Resolve(DependencyObjectPtr target, const QString& path)
{
    const auto steps = data::SplitPropertyPath(path);
    // Each step but the last must lead to another object. For
    // "(UIElement.RenderTransform).(TranslateTransform.X)" the first step reads the transform out
    // of the element and the second returns that transform with X. A null object on the way ends
    // the loop, and the result is a pair of nulls.
    for (size_t i = 0; target && i < steps.size(); ++i) {
        const DependencyProperty* property = DependencyProperty::FindFor(*target, steps[i]);
        if (!property)
            return {nullptr, nullptr};
        if (i + 1 == steps.size())
            return {target, property};
        target = Unbox<DependencyObject>(target->GetValue(property));
    }
    return {nullptr, nullptr};
}

// Accepts both color types a property may hold; a value of another type gives a default color.
ui::Color ColorOf(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<ui::Color>())
        return v.value<ui::Color>();
    if (v.metaType() == QMetaType::fromType<QColor>())
        return ui::Color::FromQColor(v.value<QColor>());
    return {};
}

// Rounds, then limits to a byte, because sums with By and easing curves that overshoot leave the
// range: 300 becomes 255 and -3 becomes 0.
uint8_t Channel(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0l, 255l));
}

} // namespace

// ---- easing ----

double EasingFunctionBase::Ease(double t) const
{
    t = std::clamp(t, 0.0, 1.0);
    switch (_mode) {
    case animation::EasingMode::EaseIn: return EaseInCore(t);
    // The ease-in curve turned around both axes. With a power of 2, t = 0.25 gives 1 - 0.75^2 =
    // 0.4375.
    case animation::EasingMode::EaseOut: return 1 - EaseInCore(1 - t);
    case animation::EasingMode::EaseInOut:
        // The ease-in curve at half size, followed by its mirror image. With a power of 2, t =
        // 0.25 gives 0.125 and t = 0.75 gives 0.875.
        return t < 0.5 ? EaseInCore(2 * t) / 2 : 1 - EaseInCore(2 - 2 * t) / 2;
    }
    return t;
}

double PowerEase::EaseInCore(double t) const { return std::pow(t, std::max(0.0, _power)); }
double SineEase::EaseInCore(double t) const { return 1 - std::cos(t * std::numbers::pi / 2); }
double CircleEase::EaseInCore(double t) const { return 1 - std::sqrt(std::max(0.0, 1 - t * t)); }
double ExponentialEase::EaseInCore(double t) const
{
    // The formula below would divide zero by zero for an exponent of 0; its limit there is the
    // straight line.
    if (std::abs(_exponent) < 1e-9)
        return t;
    return (std::exp(_exponent * t) - 1) / (std::exp(_exponent) - 1);
}
double BackEase::EaseInCore(double t) const
{
    // The sine is 0 at both ends, so the curve still starts at 0 and ends at 1 but dips below 0
    // between them: with amplitude 1, t = 0.5 gives 0.125 - 0.5 = -0.375.
    return t * t * t - t * std::max(0.0, _amplitude) * std::sin(t * std::numbers::pi);
}

// ---- timing ----

Timeline::~Timeline() = default;

// Length of one forward pass, without reversing or repeating. TimeSpan::max from NaturalDuration
// counts as endless, which is how a storyboard reports a child that never ends.
double Timeline::SimpleMs() const
{
    const TimeSpan span = _duration.HasTimeSpan() ? _duration.TimeSpan() : NaturalDuration();
    if (_duration.IsForever() || span == TimeSpan::max())
        return std::numeric_limits<double>::infinity();
    return std::max(0.0, Ms(span));
}

// A repeat duration is the whole active time, so AutoReverse lengthens only counted runs. Begin
// 500 ms, duration 1000 ms, AutoReverse and a count of 2 end at 500 + 2 * 2000 = 4500.
double Timeline::EndMs() const
{
    const double begin = _beginTime ? Ms(*_beginTime) : 0;
    const double iteration = SimpleMs() * (_autoReverse ? 2 : 1);
    double active = iteration;
    if (_repeat.IsForever())
        active = std::numeric_limits<double>::infinity();
    else if (_repeat.HasDuration())
        active = std::max(0.0, Ms(_repeat.Duration()));
    else
        active = iteration * std::max(0.0, _repeat.Count());
    return begin + active;
}

Timeline::Sample Timeline::SampleAt(double parentMs) const
{
    Sample s;
    const double begin = _beginTime ? Ms(*_beginTime) : 0;
    double local = parentMs - begin;
    // Before its begin time the sample stays unstarted, and Render leaves the property alone.
    if (local < 0)
        return s;
    s.started = true;
    const double simple = SimpleMs();
    const double active = EndMs() - begin;
    if (local >= active) {
        s.finished = true;
        local = active;
    }
    // Without a finite length there is no fraction to compute, so progress stays 0; simpleTime
    // still advances for children and key frames.
    if (!std::isfinite(simple)) {
        s.simpleTime = local;
        return s;
    }
    // A zero length would be a divisor below. The timeline jumps to its end value, or with
    // AutoReverse to its start, where the way back ends.
    if (simple <= 0) {
        s.progress = _autoReverse ? 0 : 1;
        return s;
    }
    const double iteration = simple * (_autoReverse ? 2 : 1);
    // With 1000 ms run twice, the end at 2000 leaves a remainder of 0, which is turned into 1000
    // so that progress is 1.
    double position = std::fmod(local, iteration);
    // The end of a whole number of iterations is the end of the last one, not the start of the next.
    if (s.finished && local > 0 && position == 0)
        position = iteration;
    // On the way back time runs down: with a simple duration of 1000, position 1300 becomes 700,
    // and the end at 2000 becomes 0.
    if (_autoReverse && position > simple)
        position = iteration - position;
    s.simpleTime = position;
    s.progress = std::clamp(position / simple, 0.0, 1.0);
    return s;
}

// ---- animations ----

AnimationTimeline::~AnimationTimeline()
{
    // Also takes the entry out of the owner map, which would otherwise keep the pointer of a
    // destroyed animation.
    Release();
}

void AnimationTimeline::Start()
{
    // Must come before the value is read below, or a restarted animation would take its own last
    // output as its base.
    Release();
    _object.reset();
    _property = nullptr;
    DependencyObjectPtr target = _target.lock();
    DependencyObjectPtr object;
    const DependencyProperty* property = nullptr;
    if (target && _targetProperty) {
        object = target;
        property = _targetProperty;
    } else if (target) {
        std::tie(object, property) = Resolve(target, _targetPath);
    }
    // Property() stays null in this case, so later Apply calls do nothing and the other children
    // still run.
    if (!object || !property) {
        qWarning("storyboard: an animation is left out: %s", !target ? "it has no target"
                                                                       : qPrintable(QStringLiteral("no property \"%1\" on %2")
                                                                                        .arg(_targetPath, TypeNameOf(*target))));
        return;
    }
    _object = object;
    _property = property;
    // If another animation still holds the layer, this is its current value, so the new animation
    // takes over from what is showing.
    _base = object->GetValue(property);
    // The newest animation of a property owns it; an older one still running stops writing.
    LayerOwners()[{object.get(), property}] = {object, this};
}

void AnimationTimeline::Write(const QVariant& value)
{
    auto object = _object.lock();
    if (!object || !_property)
        return;
    // The lookup adds an empty entry when there is none. Writing is refused only if a different
    // animation owns the layer of this same live object; an entry that is empty or belongs to a
    // dead object is taken over. That also lets an animation released earlier in the run claim its
    // layer again.
    auto& owner = LayerOwners()[{object.get(), _property}];
    if (owner.animation && owner.animation != this && owner.object.lock() == object)
        return;
    owner = {object, this};
    // A failing property is logged here, so it does not stop the other animations of the frame.
    try {
        object->SetAnimatedValue(_property, value);
    } catch (const std::exception& e) {
        qWarning("storyboard: animating %s failed: %s", qPrintable(_property->Name()), e.what());
    }
}

void AnimationTimeline::Release()
{
    auto object = _object.lock();
    if (!object || !_property)
        return;
    auto& owners = LayerOwners();
    auto it = owners.find({object.get(), _property});
    // An animation that has been replaced must not clear the layer, which now shows the newer
    // one's value.
    if (it == owners.end() || it->second.animation != this || it->second.object.lock() != object)
        return;
    owners.erase(it);
    object->ClearAnimatedValue(_property);
}

void DoubleAnimation::Apply(const Sample& sample)
{
    if (!Property())
        return;
    const double base = BaseValue().toDouble();
    const double from = _from.value_or(base);
    // To wins over By, and with neither the animation runs to the base value. With base 10, By 5
    // alone goes from 10 to 15, and From 0 alone goes from 0 to 10.
    const double to = _to ? *_to : _by ? from + *_by : base;
    const double p = _easing ? _easing->Ease(sample.progress) : sample.progress;
    Write(from + (to - from) * p);
}

void ColorAnimation::Apply(const Sample& sample)
{
    if (!Property())
        return;
    const ui::Color base = ColorOf(BaseValue());
    const ui::Color from = _from.value_or(base);
    ui::Color to = base;
    if (_to)
        to = *_to;
    else if (_by)
        to = {Channel(from.A + _by->A), Channel(from.R + _by->R), Channel(from.G + _by->G), Channel(from.B + _by->B)};
    const double p = _easing ? _easing->Ease(sample.progress) : sample.progress;
    // Computed in double so that falling channels work too: 200 to 100 at 0.25 gives 175.
    const auto mix = [p](uint8_t a, uint8_t b) { return Channel(a + (double(b) - a) * p); };
    const ui::Color now{mix(from.A, to.A), mix(from.R, to.R), mix(from.G, to.G), mix(from.B, to.B)};
    // The value is written in the type the property declares, QColor or ui::Color.
    if (Property()->PropertyType() == QMetaType::fromType<QColor>())
        Write(QVariant::fromValue(now.ToQColor()));
    else
        Write(QVariant::fromValue(now));
}

// The latest key time, whatever the order of the frames. Without frames it is zero, so an
// Automatic duration has no length.
TimeSpan DoubleAnimationUsingKeyFrames::NaturalDuration() const
{
    TimeSpan last{0};
    for (const auto& f : _frames)
        if (f)
            last = std::max(last, f->KeyTime());
    return last;
}

void DoubleAnimationUsingKeyFrames::Apply(const Sample& sample)
{
    if (!Property())
        return;
    std::vector<DoubleKeyFramePtr> frames;
    for (const auto& f : _frames)
        if (f)
            frames.push_back(f);
    // Sorts a copy, leaving the caller's list as it is. Frames with equal times keep their order,
    // so the last one listed sets the value from that time on.
    std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a->KeyTime() < b->KeyTime(); });
    if (frames.empty())
        return;
    const double t = sample.simpleTime;
    double fromValue = BaseValue().toDouble();
    double fromTime = 0;
    for (const auto& frame : frames) {
        const double at = Ms(frame->KeyTime());
        // The first frame still ahead is the one being approached. With 10 at 1000 ms and a linear
        // 30 at 2000 ms, t = 1500 is halfway from 10 to 30 and writes 20. Past the last frame its
        // value stays.
        if (t < at) {
            const double span = at - fromTime;
            Write(frame->InterpolateValue(fromValue, span > 0 ? (t - fromTime) / span : 1));
            return;
        }
        fromValue = frame->Value();
        fromTime = at;
    }
    Write(fromValue);
}

// ---- the frame ticker ----

// Drives the running storyboards: one frame callback on the UI clock while any runs.
class AnimationTicker {
public:
    static AnimationTicker& Instance()
    {
        static AnimationTicker ticker;
        return ticker;
    }
    void Add(const StoryboardPtr& storyboard)
    {
        // Added once even if begun again while running. The shared pointer keeps a running
        // storyboard alive when its creator has let go of it.
        if (std::find(_running.begin(), _running.end(), storyboard) == _running.end())
            _running.push_back(storyboard);
        Schedule();
    }
    void Remove(const Storyboard* storyboard)
    {
        std::erase_if(_running, [storyboard](const StoryboardPtr& s) { return s.get() == storyboard; });
    }

private:
    void Schedule()
    {
        auto clock = CurrentUiClock();
        // A frame waiting on a clock that is no longer the current one (a test's fake clock
        // that went away) is forgotten.
        if ((_scheduled && _clock.lock() == clock) || _running.empty())
            return;
        _scheduled = true;
        _clock = clock;
        // Scheduling on a new clock raises the number, so a callback left on the old clock finds a
        // mismatch and returns instead of starting a second chain of frames.
        const uint64_t generation = ++_generation;
        clock->Schedule(kFrame, [this, generation] {
            if (generation != _generation)
                return;
            // Cleared before the storyboards run, so one begun during the frame can schedule the
            // next. The call to Schedule at the end then finds it done and adds nothing.
            _scheduled = false;
            // A storyboard that finishes removes itself from _running during the loop, so the loop
            // goes over a copy. One stopped earlier in the same frame is still called, and OnFrame
            // ignores it.
            const auto running = _running;
            for (const auto& storyboard : running)
                storyboard->OnFrame();
            // Chains the next frame, and ends the chain once nothing is running. Paused
            // storyboards stay in the list and keep it going.
            Schedule();
        });
    }

    std::vector<StoryboardPtr> _running;
    std::weak_ptr<IUiClock> _clock;
    uint64_t _generation = 0;
    bool _scheduled = false;
};

// ---- Storyboard ----

Storyboard::Storyboard() = default;

// The ticker keeps an active storyboard alive, so what is released here are values held after the
// end; they last only as long as the storyboard.
Storyboard::~Storyboard()
{
    for (const auto& child : _running)
        child->Release();
}

void Storyboard::SetTarget(const TimelinePtr& timeline, const DependencyObjectPtr& target)
{
    if (!timeline)
        throw ArgumentNullException(QStringLiteral("timeline"));
    // Kept as a weak pointer: an animation does not keep its target alive.
    timeline->_target = target;
}

void Storyboard::SetTargetProperty(const TimelinePtr& timeline, const QString& path)
{
    if (!timeline)
        throw ArgumentNullException(QStringLiteral("timeline"));
    timeline->_targetPath = path;
    // Start prefers the property pointer over the path, so an earlier pointer has to go for the
    // new path to count.
    timeline->_targetProperty = nullptr;
}

void Storyboard::SetTargetProperty(const TimelinePtr& timeline, const DependencyProperty* property)
{
    if (!timeline)
        throw ArgumentNullException(QStringLiteral("timeline"));
    timeline->_targetProperty = property;
    timeline->_targetPath = property ? property->Name() : QString();
}

DependencyObjectPtr Storyboard::GetTarget(const TimelinePtr& timeline)
{
    return timeline ? timeline->_target.lock() : nullptr;
}

QString Storyboard::GetTargetProperty(const TimelinePtr& timeline)
{
    return timeline ? timeline->_targetPath : QString();
}

// The end of the child that finishes last, begin times and repeats included. A child that never
// ends gives TimeSpan::max, which SimpleMs reads as endless.
TimeSpan Storyboard::NaturalDuration() const
{
    double end = 0;
    for (const auto& child : _children)
        if (child)
            end = std::max(end, child->EndMs());
    if (!std::isfinite(end))
        return TimeSpan::max();
    return std::chrono::duration_cast<TimeSpan>(std::chrono::duration<double, std::milli>(end));
}

double Storyboard::ElapsedMs() const
{
    // While paused, time stands still at the moment of the pause.
    const auto now = _paused ? _pausedAt : CurrentUiClock()->Now();
    return double((now - _startedAt).count());
}

TimeSpan Storyboard::GetCurrentTime() const
{
    if (_state == ClockState::Stopped)
        return TimeSpan{0};
    return std::chrono::duration_cast<TimeSpan>(std::chrono::milliseconds(int64_t(ElapsedMs())));
}

void Storyboard::Begin()
{
    // Releases what the last run started, which can differ from _children if that list was edited
    // since. All layers are dropped before the first Start, so no child reads a leftover of that
    // run as its base.
    for (const auto& child : _running)
        child->Release();
    _running.clear();
    for (const auto& child : _children)
        if (child) {
            child->Start();
            _running.push_back(child);
        }
    _startedAt = CurrentUiClock()->Now();
    _paused = false;
    _state = ClockState::Active;
    // Comes before Render, because a storyboard of zero length finishes inside Render and takes
    // itself off the ticker again. The storyboard must be owned by a shared_ptr.
    AnimationTicker::Instance().Add(std::static_pointer_cast<Storyboard>(shared_from_this()));
    // Writes the first values at once instead of a frame later.
    Render(0);
}

// Unlike Finish, raises no Completed event.
void Storyboard::Stop()
{
    AnimationTicker::Instance().Remove(this);
    for (const auto& child : _running)
        child->Release();
    _running.clear();
    _paused = false;
    _state = ClockState::Stopped;
}

// The state stays Active; only the flag makes OnFrame skip the storyboard.
void Storyboard::Pause()
{
    if (_state != ClockState::Active || _paused)
        return;
    _pausedAt = CurrentUiClock()->Now();
    _paused = true;
}

void Storyboard::Resume()
{
    if (!_paused)
        return;
    // Moves the start by the length of the pause. Started at 1000, paused at 1500 and resumed at
    // 4000, the start becomes 3500 and the elapsed time is still 500.
    _startedAt += CurrentUiClock()->Now() - _pausedAt;
    _paused = false;
}

void Storyboard::Seek(TimeSpan offset)
{
    if (_state == ClockState::Stopped)
        return;
    const auto now = _paused ? _pausedAt : CurrentUiClock()->Now();
    // Places the start so that the elapsed time equals the offset. When paused it counts from the
    // pause, so the storyboard shows the new place and stays paused.
    _startedAt = now - std::chrono::duration_cast<std::chrono::milliseconds>(offset);
    // Finish took the storyboard off the ticker but kept _running, so it can go on from here. An
    // offset at or past the end finishes it again, Completed included.
    if (_state == ClockState::Filling) {
        _state = ClockState::Active;
        AnimationTicker::Instance().Add(std::static_pointer_cast<Storyboard>(shared_from_this()));
    }
    Render(ElapsedMs());
}

void Storyboard::SkipToFill()
{
    if (_state == ClockState::Stopped)
        return;
    const double end = EndMs();
    // An endless storyboard has no end to jump to and simply runs on.
    if (!std::isfinite(end))
        return;
    Finish(end);
}

void Storyboard::OnFrame()
{
    if (_state != ClockState::Active || _paused)
        return;
    Render(ElapsedMs());
}

void Storyboard::Render(double elapsedMs)
{
    // Finish drops the ticker's reference and event handlers may drop others; this one keeps the
    // storyboard alive until the method returns.
    auto keep = shared_from_this();
    const double end = EndMs();
    if (elapsedMs >= end) {
        Finish(end);
        return;
    }
    // Applies the storyboard's own begin time, repeats and reversing before the children see the
    // time. If it repeats every 1000 ms, 2300 ms reaches them as 300.
    const Sample own = SampleAt(elapsedMs);
    for (const auto& child : _running) {
        const Sample s = child->SampleAt(own.simpleTime);
        if (!s.started)
            continue;
        // Such a child gives its property back while the others run on; if the storyboard repeats,
        // its next Apply claims the layer again.
        if (s.finished && child->FillBehavior() == FillBehavior::Stop)
            child->Release();
        else
            child->Apply(s);
    }
}

void Storyboard::Finish(double endMs)
{
    auto keep = shared_from_this();
    // Done before the events, so that a Completed handler which calls Begin puts the storyboard
    // back on the ticker for good.
    AnimationTicker::Instance().Remove(this);
    const Sample own = SampleAt(endMs);
    const bool hold = FillBehavior() == FillBehavior::HoldEnd;
    for (const auto& child : _running) {
        const Sample s = child->SampleAt(own.simpleTime);
        // A value is held only if both the storyboard and the child ask for HoldEnd and the child
        // had started; otherwise its layer is released.
        if (hold && s.started && child->FillBehavior() == FillBehavior::HoldEnd)
            child->Apply(s);
        else
            child->Release();
    }
    _state = hold ? ClockState::Filling : ClockState::Stopped;
    // When holding, _running is kept, since Stop, Seek, Begin and the destructor still need it to
    // reach the held layers.
    if (!hold)
        _running.clear();
    _paused = false;
    // Handlers may edit Children(), so the events go over a copy. Children raise Completed here,
    // when the storyboard ends and not at their own end, and before the storyboard does.
    const auto children = _children;
    for (const auto& child : children)
        if (child)
            child->Completed.Raise(InspectablePtr(child), InspectablePtr());
    Completed.Raise(InspectablePtr(keep), InspectablePtr());
}

} // namespace platform::xaml::media::animation
