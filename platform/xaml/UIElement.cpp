/*
 * Keeps a tree of visual elements, each with an optional QWidget peer, and lays it out, maps
 * coordinates through it, hit-tests it and routes input events along it. A tree or property change
 * marks elements dirty up to the root and asks the host for a layout. The layout pass then
 * measures and arranges from the root, and afterwards raises the queued size changes and the
 * waiting Loaded notifications. Parents own their children through shared pointers, while the
 * links to parent and host are raw pointers that removal clears. The queues, the pointer captures
 * and the depth counters are shared by all trees.
 */
#include "platform/xaml/UIElement.h"

#include "platform/foundation/Error.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDebug>
#include <QPainter>
#include <QThread>
#include <cmath>
#include <deque>
#include <exception>
#include <map>

namespace platform::xaml {

namespace {

// The constructor stores the element's address on the peer under this name, FromWidget reads it
// back and the destructor clears it.
constexpr const char* kElementProperty = "calvaneElement";

// Makes a size usable for layout: NaN and both infinities become the fallback, and negative values
// become 0. With the default fallback, -3 and infinity both give 0.
double Sanitize(double v, double fallback = 0)
{
    if (std::isnan(v) || std::isinf(v))
        return fallback;
    return v < 0 ? 0 : v;
}

// One queued size notification. The weak pointer tells whether the target still exists, and the
// raw pointer is used for the call only after that check.
struct PendingSize {
    std::weak_ptr<DependencyObject> element;
    UIElement* raw = nullptr;
    Size previous;
    Size now;
    // Stays false when the arrange threw or ended with the size already reported; FlushSizeChanges
    // drops such entries.
    bool filled = false;
};

// Counts nested Arrange calls, so that only the outermost one may flush the size queue.
int g_arrangeDepth = 0;
// Above zero while a layout pass measures and arranges; Arrange then leaves flushing to the pass.
int g_passDepth = 0;
// Size changes wait here in the order their arranges began (parents before children); a deque
// so taking the front costs nothing however many there are.
std::deque<PendingSize> g_pendingSizes;
// Elements that joined a live host and wait for Loaded, in tree order.
std::vector<std::weak_ptr<DependencyObject>> g_pendingLoads;
// Maps a pointer id to the element that captured it. The reference is weak, so a capture does not
// keep an element alive.
std::map<uint32_t, std::weak_ptr<DependencyObject>> g_captures;

// Logs and swallows whatever a handler throws, so one failing handler does not keep the rest of
// the queue from being delivered.
void SafeInvoke(const char* what, const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("element tree: a %s handler failed: %s", what, e.what());
    } catch (...) {
        qWarning("element tree: a %s handler failed", what);
    }
}

// An element without a parent is its own root, so the result is not null.
UIElement* RootOf(UIElement* e)
{
    while (e->VisualParent())
        e = e->VisualParent();
    return e;
}

} // namespace

UIElement::UIElement(QWidget* peer)
{
    if (peer) {
        _peer = peer;
        _peer->setProperty(kElementProperty, QVariant::fromValue(quintptr(this)));
        _peer->hide();
    }
}

UIElement::~UIElement()
{
    // Children only forget their parent: nothing here walks the subtree or touches widgets
    // other than this element's own peer.
    for (auto& child : _visualChildren)
        child->_parent = nullptr;
    // The tag goes first: the widget can outlive the element until Qt deletes it, and FromWidget
    // must not return the dead address meanwhile.
    if (_peer) {
        _peer->setProperty(kElementProperty, QVariant());
        // Blocked before hiding, so that nothing connected to the peer's signals is called during
        // destruction.
        _peer->blockSignals(true);
        _peer->hide();
        // The element may be dropped from inside one of its peer's own event handlers: the
        // widget goes once Qt is done with it.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            // Unparenting takes the widget out of its window at once, although the deletion itself
            // waits for the event loop.
            _peer->setParent(nullptr);
            _peer->deleteLater();
        } else {
            delete _peer.data();
        }
    }
}

void UIElement::DetachPeerSignals()
{
    if (_peer)
        _peer->blockSignals(true);
}

// Climbs from the widget to the nearest tagged one, so a child widget inside a peer resolves to
// the peer's element. Returns null when no widget on the way up carries a tag.
UIElement* UIElement::FromWidget(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kElementProperty);
        if (v.isValid())
            return reinterpret_cast<UIElement*>(v.value<quintptr>());
    }
    return nullptr;
}

// ---- properties ----

const DependencyProperty* UIElement::VisibilityProperty()
{
    // The static registers the property once, on the first call. Later calls return the same
    // pointer, which is why change handling can tell properties apart by address. The parent is
    // measured again because a collapsed child takes no room.
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Visibility"), QMetaType::fromType<xaml::Visibility>(), QStringLiteral("UIElement"),
        PropertyMetadata(QVariant::fromValue(xaml::Visibility::Visible), {}, PropertyOptions::AffectsParentMeasure));
    return p;
}

const DependencyProperty* UIElement::OpacityProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Opacity"), QMetaType::fromType<double>(),
                                                        QStringLiteral("UIElement"),
                                                        PropertyMetadata(1.0, {}, PropertyOptions::AffectsRender));
    return p;
}

const DependencyProperty* UIElement::IsHitTestVisibleProperty()
{
    // Registered without a render option: the flag changes who receives input, not what is drawn.
    static const auto* p = DependencyProperty::Register(QStringLiteral("IsHitTestVisible"), QMetaType::fromType<bool>(),
                                                        QStringLiteral("UIElement"), PropertyMetadata(true));
    return p;
}

const DependencyProperty* UIElement::RenderTransformProperty()
{
    // The value is an object held in a variant, hence the open type; the default is an empty
    // variant.
    static const auto* p = DependencyProperty::Register(QStringLiteral("RenderTransform"), DependencyProperty::AnyType(),
                                                        QStringLiteral("UIElement"),
                                                        PropertyMetadata(QVariant(), {}, PropertyOptions::AffectsRender));
    return p;
}

const DependencyProperty* UIElement::ProjectionProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Projection"), DependencyProperty::AnyType(),
                                                        QStringLiteral("UIElement"),
                                                        PropertyMetadata(QVariant(), {}, PropertyOptions::AffectsRender));
    return p;
}

const DependencyProperty* UIElement::CacheModeProperty()
{
    // No invalidation option is given and the change handler has no branch for this property, so
    // setting it starts neither layout nor repaint by itself.
    static const auto* p = DependencyProperty::Register(QStringLiteral("CacheMode"), DependencyProperty::AnyType(),
                                                        QStringLiteral("UIElement"), PropertyMetadata(QVariant()));
    return p;
}

const DependencyProperty* UIElement::RenderTransformOriginProperty()
{
    // The origin is a fraction of the render size, not a distance: {0.5, 0.5} is the centre of the
    // element and the default {0, 0} its top left corner.
    static const auto* p = DependencyProperty::Register(QStringLiteral("RenderTransformOrigin"),
                                                        QMetaType::fromType<Point>(), QStringLiteral("UIElement"),
                                                        PropertyMetadata(QVariant::fromValue(Point{}), {},
                                                                         PropertyOptions::AffectsRender));
    return p;
}

const DependencyProperty* UIElement::ClipProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Clip"), DependencyProperty::AnyType(),
                                                        QStringLiteral("UIElement"),
                                                        PropertyMetadata(QVariant(), {}, PropertyOptions::AffectsRender));
    return p;
}

const DependencyProperty* UIElement::ManipulationModeProperty()
{
    static const auto* p = DependencyProperty::Register<input::ManipulationModes>(
        QStringLiteral("ManipulationMode"), QStringLiteral("UIElement"), input::ManipulationModes::System);
    return p;
}

input::ManipulationModes UIElement::ManipulationMode() const
{
    return GetValueAs<input::ManipulationModes>(ManipulationModeProperty());
}
void UIElement::ManipulationMode(input::ManipulationModes value)
{
    SetValue(ManipulationModeProperty(), QVariant::fromValue(value));
}

// The accessors from here on read and write the property store and keep no copy in a field, so a
// value set through SetValue with the same property shows up here too.
xaml::Visibility UIElement::Visibility() const { return GetValueAs<xaml::Visibility>(VisibilityProperty()); }
void UIElement::Visibility(xaml::Visibility value) { SetValue(VisibilityProperty(), QVariant::fromValue(value)); }
double UIElement::Opacity() const { return GetValue(OpacityProperty()).toDouble(); }
void UIElement::Opacity(double value) { SetValue(OpacityProperty(), value); }
bool UIElement::IsHitTestVisible() const { return GetValue(IsHitTestVisibleProperty()).toBool(); }
void UIElement::IsHitTestVisible(bool value) { SetValue(IsHitTestVisibleProperty(), value); }
media::TransformPtr UIElement::RenderTransform() const { return Unbox<media::Transform>(GetValue(RenderTransformProperty())); }
void UIElement::RenderTransform(const media::TransformPtr& t) { SetValue(RenderTransformProperty(), Box(t)); }
media::ProjectionPtr UIElement::Projection() const { return Unbox<media::Projection>(GetValue(ProjectionProperty())); }
void UIElement::Projection(const media::ProjectionPtr& p) { SetValue(ProjectionProperty(), Box(p)); }
media::CacheModePtr UIElement::CacheMode() const { return Unbox<media::CacheMode>(GetValue(CacheModeProperty())); }
void UIElement::CacheMode(const media::CacheModePtr& mode) { SetValue(CacheModeProperty(), Box(mode)); }
Point UIElement::RenderTransformOrigin() const { return GetValueAs<Point>(RenderTransformOriginProperty()); }
void UIElement::RenderTransformOrigin(Point value) { SetValue(RenderTransformOriginProperty(), QVariant::fromValue(value)); }
media::RectangleGeometryPtr UIElement::Clip() const { return Unbox<media::RectangleGeometry>(GetValue(ClipProperty())); }
void UIElement::Clip(const media::RectangleGeometryPtr& g) { SetValue(ClipProperty(), Box(g)); }

// Handles the properties that need special treatment first, then applies the invalidation options
// from the metadata. Both parts can run for the same change; marking an element dirty twice is
// harmless.
void UIElement::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    const unsigned options = args.Property->GetMetadata().Options;
    if (args.Property == VisibilityProperty()) {
        // The area it covered (or will cover) is repainted with the next layout.
        InvalidateMeasure();
        if (_parent)
            _parent->InvalidateMeasure();
    } else if (args.Property == IsHitTestVisibleProperty()) {
        // Hit testing reads the property itself, but Qt delivers mouse events to the peer
        // directly, so the widget needs its own flag to let them through to what lies beneath.
        if (_peer)
            _peer->setAttribute(Qt::WA_TransparentForMouseEvents, !IsHitTestVisible());
    } else if (args.Property == RenderTransformProperty() || args.Property == ProjectionProperty() || args.Property == ClipProperty() ||
               args.Property == OpacityProperty() || args.Property == RenderTransformOriginProperty()) {
        // The old and the new area both change: repaint the surface, and place peers again.
        if (_host)
            _host->ScheduleLayout();
    }
    // The metadata options work for any property, including those that derived classes register,
    // without a branch of their own above.
    if (options & PropertyOptions::AffectsMeasure)
        InvalidateMeasure();
    if (options & PropertyOptions::AffectsArrange)
        InvalidateArrange();
    if ((options & PropertyOptions::AffectsParentMeasure) && _parent)
        _parent->InvalidateMeasure();
    if (options & PropertyOptions::AffectsRender)
        InvalidateRender();
}

// Does nothing before the first arrange, because the element has no area to repaint until then.
void UIElement::InvalidateRender()
{
    if (_host && _hasArranged)
        _host->InvalidateVisual(*this);
}

void UIElement::MirrorsChildren(bool mirrored)
{
    if (_mirrorChildren == mirrored)
        return;
    _mirrorChildren = mirrored;
    // The stored child offsets stay as they are, since TransformToParent applies the mirroring
    // when asked. The invalidation is what gets a new layout scheduled.
    InvalidateArrange();
}

// True only with a live host, at least one arrange, and every element up to the root Visible.
// Opacity and clipping are not considered, so a fully transparent element still counts as shown.
bool UIElement::IsShown() const
{
    if (!_host || !_host->IsLive() || !_hasArranged)
        return false;
    for (const UIElement* e = this; e; e = e->_parent)
        if (e->Visibility() != xaml::Visibility::Visible)
            return false;
    return true;
}

int UIElement::AccessibleRole() const { return int(QAccessible::NoRole); }
QString UIElement::AccessibleName() const { return {}; }

// A logical parent, when set, wins over the visual parent as the source of inherited values.
DependencyObject* UIElement::InheritanceParent() const
{
    return _logicalParent ? _logicalParent : _parent;
}

void UIElement::PropagateInheritedChange(const DependencyPropertyChangedEventArgs& args)
{
    // Works on a copy, because a change handler may add or remove children during the loop.
    const auto children = _visualChildren;
    // A child whose logical parent is some other element inherits from there, so a change here
    // does not concern it.
    for (const auto& child : children)
        if (!child->_logicalParent || child->_logicalParent == this)
            child->NotifyInheritedChange(args);
}

// Switching the logical parent can change every inherited value at once. The old values are
// therefore read before the switch, and each property is then reported with its old and new value.
void UIElement::LogicalParentOverride(UIElement* parent)
{
    std::vector<std::pair<const DependencyProperty*, QVariant>> before;
    for (const auto* dp : DependencyProperty::InheritingProperties())
        before.emplace_back(dp, GetValue(dp));
    _logicalParent = parent;
    for (const auto& [dp, old] : before)
        NotifyInheritedChange({dp, old, GetValue(dp)});
}

// ---- tree ----

UIElementPtr UIElement::VisualParentPtr() const
{
    return _parent ? _parent->SharedFromThis() : nullptr;
}

UIElementPtr UIElement::VisualChild(size_t index) const
{
    if (index >= _visualChildren.size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    return _visualChildren[index];
}

// Validates, links, announces inherited values, attaches the host and then invalidates, in that
// order. The checks come before any change, so a rejected child leaves the tree untouched. An
// index past the end appends.
void UIElement::InsertVisualChild(size_t index, UIElementPtr child)
{
    if (!child)
        throw ArgumentNullException(QStringLiteral("child"));
    if (child.get() == this)
        throw ArgumentException(QStringLiteral("An element cannot be its own child."));
    if (child->_parent)
        throw ArgumentException(QStringLiteral("The element is already the child of another element."));
    // Only an element that has children can be an ancestor of this one, so the climb to the root
    // is skipped for a leaf.
    if (!child->_visualChildren.empty())
        for (UIElement* p = this; p; p = p->_parent)
            if (p == child.get())
                throw ArgumentException(QStringLiteral("An element cannot be the child of its own descendant."));
    if (index > _visualChildren.size())
        index = _visualChildren.size();

    // Read before linking: once the parent is set, GetValue already answers with values inherited
    // from the new place and the old ones are lost.
    const auto inheriting = DependencyProperty::InheritingProperties();
    std::vector<QVariant> before;
    before.reserve(inheriting.size());
    for (const auto* dp : inheriting)
        before.push_back(child->GetValue(dp));

    _visualChildren.insert(_visualChildren.begin() + std::ptrdiff_t(index), child);
    child->_parent = this;
    for (size_t i = 0; i < inheriting.size(); ++i)
        child->NotifyInheritedChange({inheriting[i], before[i], child->GetValue(inheriting[i])});
    // Comes after the inherited values are announced, so OnHostChanged in the subtree runs with
    // the values of the new position.
    if (_host)
        child->SetHostRecursive(_host, _host->IsLive());
    // Marks the child itself, not just the ancestors. Otherwise Measure could return early with a
    // size cached from an earlier place in a tree.
    child->InvalidateMeasure();
    InvalidateMeasure();
}

void UIElement::RemoveVisualChildAt(size_t index)
{
    if (index >= _visualChildren.size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    // This reference keeps the child alive after the erase below, which may drop the last other
    // one.
    UIElementPtr child = _visualChildren[index];
    const auto inheriting = DependencyProperty::InheritingProperties();
    std::vector<QVariant> before;
    before.reserve(inheriting.size());
    for (const auto* dp : inheriting)
        before.push_back(child->GetValue(dp));

    _visualChildren.erase(_visualChildren.begin() + std::ptrdiff_t(index));
    // The link is cut before the callbacks run, so they already see the child as the root of its
    // own subtree.
    child->_parent = nullptr;
    child->DetachHostRecursive();
    // With the parent gone, GetValue gives what the child falls back to on its own, and that is
    // reported as the new value.
    for (size_t i = 0; i < inheriting.size(); ++i)
        child->NotifyInheritedChange({inheriting[i], before[i], child->GetValue(inheriting[i])});
    // The child is now its own root and has no host, so this only marks it dirty for a later
    // insertion. The next line is the one that schedules a layout for the remaining tree.
    child->InvalidateMeasure();
    InvalidateMeasure();
}

void UIElement::RemoveVisualChild(const UIElementPtr& child)
{
    // The newest children are the likeliest to go: search from the end.
    for (size_t i = _visualChildren.size(); i-- > 0;)
        if (_visualChildren[i] == child) {
            // One match is enough: InsertVisualChild refuses an element that has a parent, so a
            // child is listed at most once. A child that is not found is ignored.
            RemoveVisualChildAt(i);
            return;
        }
}

// Removes from the back, so no erase has to shift the others, and sends each child through the
// full removal with its callbacks.
void UIElement::ClearVisualChildren()
{
    while (!_visualChildren.empty())
        RemoveVisualChildAt(_visualChildren.size() - 1);
}

// Passing null detaches the whole subtree.
void UIElement::AttachToHost(ILayoutHost* host)
{
    if (host)
        SetHostRecursive(host, host->IsLive());
    else
        DetachHostRecursive();
}

// Visits the parent before its children, which gives the queue of pending loads its tree order. It
// may be called again with the same host once that has gone live: no host callbacks are repeated
// then and only the loads are queued.
void UIElement::SetHostRecursive(ILayoutHost* host, bool live)
{
    const bool changed = _host != host;
    // The former host must let go of the peer while the element still points to that host.
    if (changed && _host && _peer)
        _host->PeerAttached(*this, false);
    _host = host;
    if (changed) {
        OnHostChanged();
        if (_peer)
            host->PeerAttached(*this, true);
    }
    // The pending flag keeps an element from being queued twice when the subtree is visited again
    // before its Loaded was raised.
    if (live && !_isLoaded && !_loadPending) {
        _loadPending = true;
        g_pendingLoads.push_back(weak_from_this());
    }
    // Uses an index and reads the size each time, because OnHostChanged in the subtree may add
    // children while the loop runs.
    for (size_t i = 0; i < _visualChildren.size(); ++i)
        _visualChildren[i]->SetHostRecursive(host, live);
}

void UIElement::DetachHostRecursive()
{
    // The callbacks below may release the last outside reference to this element.
    auto keep = SharedFromThis();
    const bool wasLoaded = _isLoaded;
    // Cancels a queued load without searching the queue. RaisePendingLoads skips entries whose
    // flag is off; if the element is attached again and queued twice, the first entry clears the
    // flag and the second is skipped.
    _loadPending = false;
    if (_host) {
        ILayoutHost* old = _host;
        // The host is told first about the peer and then about the element, both while the element
        // still points to it.
        if (_peer)
            old->PeerAttached(*this, false);
        old->ElementDetached(*this);
        _host = nullptr;
        OnHostChanged();
    }
    // Captures end here by erasing the entries; unlike ReleasePointerCapture, this raises no
    // PointerCaptureLost.
    for (auto it = g_captures.begin(); it != g_captures.end();) {
        if (it->second.lock().get() == this)
            it = g_captures.erase(it);
        else
            ++it;
    }
    // The unload is reported only if Loaded was raised before, so the two notifications come in
    // pairs. The flag is cleared before the call.
    if (wasLoaded) {
        _isLoaded = false;
        OnLoadedChanged(false);
    }
    // Copied because the callbacks above and those of the children may change the list. Parents
    // are unloaded before their children.
    const auto children = _visualChildren;
    for (const auto& child : children)
        child->DetachHostRecursive();
}

void UIElement::RaisePendingLoads(UIElement& root)
{
    // Each waiting element is looked at once; those of another root stay for that root's pass.
    std::vector<std::weak_ptr<DependencyObject>> waiting;
    // Emptying the shared queue first lets handlers add to it without disturbing the list being
    // walked.
    waiting.swap(g_pendingLoads);
    std::vector<std::weak_ptr<DependencyObject>> others;
    for (size_t i = 0; i < waiting.size(); ++i) {
        auto alive = std::static_pointer_cast<UIElement>(waiting[i].lock());
        // Skips elements that have died, were detached, or were already served through an earlier
        // entry.
        if (!alive || !alive->_loadPending)
            continue;
        if (!alive->_host) {
            alive->_loadPending = false;
            continue;
        }
        if (RootOf(alive.get()) != &root) {
            others.push_back(waiting[i]);
            continue;
        }
        // Both flags are set before the callback, so a handler that detaches the element right
        // away gets the matching unload.
        alive->_loadPending = false;
        alive->_isLoaded = true;
        alive->OnLoadedChanged(true);
    }
    // Loaded handlers may have attached more; they wait behind the others.
    others.insert(others.end(), g_pendingLoads.begin(), g_pendingLoads.end());
    // Elements queued by a handler wait for the next call. Inserting them also marked the root
    // dirty, so LayoutPass::Run takes another pass, within its limit, and raises them there.
    g_pendingLoads.swap(others);
}

// ---- layout ----

void UIElement::PropagateMeasureDirty(UIElement* from)
{
    // Stops at an ancestor already dirty: its own ancestors were marked when it was.
    for (UIElement* p = from; p; p = p->_parent) {
        // The starting element never ends the climb, even when already dirty: it may have become
        // dirty before it was inserted under a clean parent, whose ancestors still need marking.
        const bool already = p->_measureDirty && p->_arrangeDirty && p != from;
        p->_measureDirty = true;
        p->_arrangeDirty = true;
        if (already)
            break;
    }
}

// Marks the way to the root, as a new desired size can change the size of every ancestor. The
// root's host is asked, because during an insertion this element may not have its own host yet.
void UIElement::InvalidateMeasure()
{
    PropagateMeasureDirty(this);
    UIElement* root = RootOf(this);
    if (root->_host)
        root->_host->ScheduleLayout();
}

void UIElement::InvalidateArrange()
{
    // Ancestors are marked too, since an arrange reaches this element only through them, and a
    // clean ancestor given the same rectangle returns early.
    for (UIElement* p = this; p; p = p->_parent) {
        const bool already = p->_arrangeDirty && p != this;
        p->_arrangeDirty = true;
        if (already)
            break;
    }
    UIElement* root = RootOf(this);
    if (root->_host)
        root->_host->ScheduleLayout();
}

// Computes the desired size for the given room. NaN counts as no limit and negative room as zero.
// A repeated call with the same room returns at once unless the element is dirty.
void UIElement::Measure(Size available)
{
    if (std::isnan(available.Width))
        available.Width = Infinity;
    if (std::isnan(available.Height))
        available.Height = Infinity;
    available.Width = std::max(0.0, available.Width);
    available.Height = std::max(0.0, available.Height);
    if (_hasMeasured && !_measureDirty && available == _previousAvailable)
        return;
    // A nested call leaves the previous desired size in place instead of recursing without end.
    if (_inMeasure) {
        qWarning("element tree: an element was measured again while measuring itself");
        return;
    }
    // Measuring may run code that drops the last outside reference to this element.
    auto keep = SharedFromThis();
    _previousAvailable = available;
    _hasMeasured = true;
    // Cleared before measuring: a change made during the measure marks the element dirty again,
    // and the layout pass measures once more.
    _measureDirty = false;
    // A new measure can change where the content goes even if the final rectangle stays the same,
    // so the next Arrange must not return early.
    _arrangeDirty = true;
    Size desired;
    // A collapsed element wants 0 by 0, and its children are not measured through it.
    if (Visibility() != xaml::Visibility::Collapsed) {
        _inMeasure = true;
        try {
            desired = MeasureCore(available);
        } catch (...) {
            // Reset on failure as well, or every later measure would be refused as nested.
            _inMeasure = false;
            throw;
        }
        _inMeasure = false;
    }
    // Cleans the result and then limits it to the room given. With 100 by 50 available, a result
    // of 120 by -5 becomes 100 by 0. An infinite result becomes 0, not the available size.
    desired.Width = Sanitize(desired.Width);
    desired.Height = Sanitize(desired.Height);
    desired.Width = std::min(desired.Width, available.Width);
    desired.Height = std::min(desired.Height, available.Height);
    _desiredSize = desired;
}

Size UIElement::MeasureCore(Size)
{
    return {};
}

// By default the element fills the whole rectangle it is given and arranges no children.
void UIElement::ArrangeCore(Rect finalRect)
{
    SetArrangeResult({finalRect.Width, finalRect.Height}, {finalRect.X, finalRect.Y});
}

// Stores what an ArrangeCore decided. Sizes are kept finite and not negative, while an offset may
// be negative and is replaced by 0 only when not finite.
void UIElement::SetArrangeResult(Size renderSize, Point offset)
{
    _renderSize = {Sanitize(renderSize.Width), Sanitize(renderSize.Height)};
    _offset = {std::isfinite(offset.X) ? offset.X : 0, std::isfinite(offset.Y) ? offset.Y : 0};
}

namespace detail {
// Set whenever an arrange moved or resized an element; the window repaints after the pass.
bool g_layoutChanged = false;
} // namespace detail

// Places the element in its parent's coordinates. Unusable numbers are replaced first: with a
// desired size of 80 by 20, a rectangle of x NaN, y 10, width infinity and height -4 becomes x 0,
// y 10, width 80 and height 0.
void UIElement::Arrange(Rect r)
{
    if (!std::isfinite(r.X))
        r.X = 0;
    if (!std::isfinite(r.Y))
        r.Y = 0;
    if (std::isnan(r.Width) || r.Width < 0)
        r.Width = 0;
    if (std::isnan(r.Height) || r.Height < 0)
        r.Height = 0;
    if (std::isinf(r.Width))
        r.Width = _desiredSize.Width;
    if (std::isinf(r.Height))
        r.Height = _desiredSize.Height;

    auto keep = SharedFromThis();
    // A collapsed element only records its rectangle. Its render size and offset keep their old
    // values and its children are not arranged.
    if (Visibility() == xaml::Visibility::Collapsed) {
        if (!_hasArranged || !(r == _finalRect))
            detail::g_layoutChanged = true;
        _finalRect = r;
        _hasArranged = true;
        _arrangeDirty = false;
        return;
    }
    // A measure made dirty by a change during this pass waits for the next pass.
    if (!_hasMeasured)
        Measure(Size{r.Width, r.Height});
    // Skips the whole subtree. That works because a change further down marks every ancestor, so a
    // clean element has nothing dirty beneath it.
    if (_hasArranged && !_arrangeDirty && r == _finalRect)
        return;
    const Size oldSize = _renderSize;
    const Point oldOffset = _offset;
    _finalRect = r;
    _hasArranged = true;
    // Cleared before ArrangeCore, so a change made while arranging marks the element again and
    // calls for another pass.
    _arrangeDirty = false;

    // Reserve the notification's place now so that parents report before their children.
    g_pendingSizes.push_back({weak_from_this(), this, {}, {}, false});
    PendingSize* slot = &g_pendingSizes.back();
    ++g_arrangeDepth;
    // On failure the depth is restored and the reserved entry stays unfilled, so no size change is
    // reported for it.
    try {
        ArrangeCore(r);
    } catch (...) {
        --g_arrangeDepth;
        throw;
    }
    --g_arrangeDepth;
    if (!(oldSize == _renderSize) || !(oldOffset == _offset))
        detail::g_layoutChanged = true;

    // Compared with the last reported size rather than the one before this arrange. After a report
    // of 100 by 20, a new size of 120 by 20 queues both values. The first arrange is always
    // reported, even at 0 by 0, with an empty previous size.
    if (!_sizeReported || _renderSize != _reportedSize) {
        // A deque keeps references to its elements valid while others are pushed at the back.
        slot->previous = _sizeReported ? _reportedSize : Size{};
        slot->now = _renderSize;
        slot->filled = true;
        _sizeReported = true;
        _reportedSize = _renderSize;
    }
    // Handlers run only after the outermost arrange and outside a pass, so they do not see a
    // half-arranged tree.
    if (g_arrangeDepth == 0 && g_passDepth == 0)
        LayoutPass::FlushSizeChanges();
}

void UIElement::UpdateLayout()
{
    // Layout runs for the whole tree, because an element's size depends on its ancestors. With a
    // host the work is the host's.
    UIElement* root = RootOf(this);
    if (root->_host) {
        root->_host->RunLayoutNow();
        return;
    }
    Rect rect = root->_finalRect;
    // A root without a host that was never arranged gets its own desired size at the origin. It is
    // measured without limits unless an earlier measure supplied a size to reuse.
    if (!root->_hasArranged) {
        root->Measure(root->_hasMeasured ? root->_previousAvailable : Size{Infinity, Infinity});
        rect = {0, 0, root->_desiredSize.Width, root->_desiredSize.Height};
    }
    LayoutPass::Run(*root, rect);
}

void LayoutPass::FlushSizeChanges()
{
    // Handlers may arrange again and queue more; those are raised in the same flush.
    while (!g_pendingSizes.empty()) {
        // Copied and removed before the handler runs, because the handler may push new entries or
        // flush the queue itself.
        PendingSize entry = g_pendingSizes.front();
        g_pendingSizes.pop_front();
        if (!entry.filled)
            continue;
        // The locked pointer also keeps the element alive for the length of its handler.
        auto alive = entry.element.lock();
        if (!alive)
            continue;
        SafeInvoke("SizeChanged", [&] { entry.raw->OnRenderSizeChanged(entry.previous, entry.now); });
    }
}

// Repeats measure, arrange and notifications until the root stays clean, at most MaxPasses times.
// Returns false when the root is still dirty or when something threw.
bool LayoutPass::Run(UIElement& root, Rect rect)
{
    auto keep = root.SharedFromThis();
    ++g_passDepth;
    bool settled = false;
    try {
        for (int pass = 0; pass < MaxPasses; ++pass) {
            root.Measure({rect.Width, rect.Height});
            root.Arrange(rect);
            // Lowered while handlers run, so that an arrange started by a handler can flush its
            // own size changes.
            --g_passDepth;
            FlushSizeChanges();
            UIElement::RaisePendingLoads(root);
            ++g_passDepth;
            // Looked at after the handlers, since they are what usually dirties the tree again.
            // Checking the root is enough because invalidation climbs to it.
            if (!root._measureDirty && !root._arrangeDirty) {
                settled = true;
                break;
            }
        }
    } catch (const std::exception& e) {
        qWarning("element tree: layout failed: %s", e.what());
    } catch (...) {
        qWarning("element tree: layout failed");
    }
    --g_passDepth;
    // Delivers what is still queued, for example sizes recorded before an arrange threw.
    if (g_passDepth == 0 && g_arrangeDepth == 0)
        FlushSizeChanges();
    if (!settled)
        qWarning("element tree: layout did not settle after %d passes", MaxPasses);
    return settled;
}

// ---- coordinates ----

QTransform UIElement::TransformToParent() const
{
    // QTransform products apply the left factor first, so the steps below read from the element's
    // own coordinates outwards.
    double x = _offset.X;
    // Mirroring moves the child to the opposite side without flipping its content. In a parent 200
    // wide, a child 50 wide at offset 10 lands at 200 - 10 - 50 = 140.
    if (_parent && _parent->_mirrorChildren)
        x = _parent->_renderSize.Width - x - _renderSize.Width;
    QTransform m = QTransform::fromTranslate(x, _offset.Y);
    if (auto t = RenderTransform()) {
        const Point o = RenderTransformOrigin();
        const double ox = o.X * _renderSize.Width;
        const double oy = o.Y * _renderSize.Height;
        // Shifts the origin to zero, transforms, shifts back and then applies the offset. For an
        // element of 100 by 40 with origin {0.5, 0.5} the fixed point is (50, 20).
        m = QTransform::fromTranslate(-ox, -oy) * t->Value() * QTransform::fromTranslate(ox, oy) * m;
    }
    // Multiplied on the left, so the projection acts before the render transform and the offset.
    if (auto p = Projection())
        m = p->Value(_renderSize) * m;
    return m;
}

QTransform UIElement::TransformToWindow() const
{
    QTransform m;
    // Collects one step per level, the root's own included.
    for (const UIElement* e = this; e; e = e->_parent)
        m = m * e->TransformToParent();
    return m;
}

Point UIElement::PositionInWindow() const
{
    const QPointF p = TransformToWindow().map(QPointF(0, 0));
    return {p.x(), p.y()};
}

// The result is the upright rectangle around the transformed element, so a rotated element reports
// more area than it covers.
Rect UIElement::BoundsInWindow() const
{
    const QRectF r = TransformToWindow().mapRect(QRectF(0, 0, _renderSize.Width, _renderSize.Height));
    return {r.x(), r.y(), r.width(), r.height()};
}

GeneralTransform UIElement::TransformToVisual(const UIElementPtr& visual) const
{
    QTransform m = TransformToWindow();
    // Goes out to the window and then back into the other element's coordinates. Without a visual
    // the result stays in window coordinates.
    if (visual)
        m = m * visual->TransformToWindow().inverted();
    return GeneralTransform(m);
}

// Intersects the active clips in the element's own coordinates. No value means nothing is clipped,
// while an empty rectangle means everything is. A layout clip covering x 0 to 100 and a Clip
// covering x 80 to 120 leave x 80 to 100.
std::optional<QRectF> UIElement::EffectiveClip() const
{
    std::optional<QRectF> area;
    const auto limit = [&area](const QRectF& r) { area = area ? area->intersected(r) : r; };
    if (_layoutClip)
        limit(_layoutClip->ToQRectF());
    if (auto clip = Clip())
        limit(clip->Bounds());
    if (_clipsToBounds)
        limit(QRectF(0, 0, _renderSize.Width, _renderSize.Height));
    return area;
}

namespace {

// Tests `e` and its subtree against `local` (a point in e's parent's coordinates).
UIElement* HitElement(UIElement* e, const QTransform& windowToParent, const QPointF& windowPoint)
{
    // Any of these takes the whole subtree out of hit testing, not just the element.
    if (e->Visibility() != Visibility::Visible || !e->IsHitTestVisible() || e->Opacity() <= 0)
        return nullptr;
    // A transform without an inverse, such as a scale by 0, leaves no area that could be hit.
    bool invertible = true;
    // The point stays in window coordinates all the way down; only this transform grows, by one
    // inverse per level.
    const QTransform toLocal = windowToParent * e->TransformToParent().inverted(&invertible);
    if (!invertible)
        return nullptr;
    const QPointF p = toLocal.map(windowPoint);
    // Tested before the children, so the clip limits them too. Without a clip, children that reach
    // beyond this element's bounds can still be hit.
    if (auto clip = e->EffectiveClip(); clip && !clip->contains(p))
        return nullptr;
    // Goes from last to first, so the later child wins where siblings overlap, and any child wins
    // over the element itself.
    for (size_t i = e->VisualChildrenCount(); i-- > 0;) {
        // VisualChild copies a shared pointer; the raw child stays alive while its parent does.
        UIElement* child = e->VisualChild(i).get();
        if (UIElement* hit = HitElement(child, toLocal, windowPoint))
            return hit;
    }
    const Size s = e->RenderSize();
    // The left and top edges belong to the element, the right and bottom ones do not, so two
    // adjoining elements do not both claim the shared edge.
    if (p.x() >= 0 && p.y() >= 0 && p.x() < s.Width && p.y() < s.Height)
        return e;
    return nullptr;
}

} // namespace

UIElementPtr UIElement::HitTest(const UIElementPtr& root, Point windowPoint)
{
    if (!root)
        return nullptr;
    // The root may sit inside a larger tree, so the search starts in its parent's coordinates.
    // Visibility and clips above the root are not considered.
    const QTransform windowToParent = root->_parent ? root->_parent->TransformToWindow().inverted() : QTransform();
    UIElement* hit = HitElement(root.get(), windowToParent, QPointF(windowPoint.X, windowPoint.Y));
    return hit ? hit->SharedFromThis() : nullptr;
}

// ---- pointer capture ----

bool UIElement::CapturePointer(const input::Pointer& pointer)
{
    if (!_host || !IsShown())
        return false;
    auto self = SharedFromThis();
    // Indexing creates an empty entry when there is none, and locking that gives null, meaning
    // there was no previous holder.
    auto previous = std::static_pointer_cast<UIElement>(g_captures[pointer.PointerId()].lock());
    if (previous == self)
        return true;
    // Stored before the event goes out, so a PointerCaptureLost handler already finds the new
    // holder through CapturedElement.
    g_captures[pointer.PointerId()] = weak_from_this();
    if (previous) {
        input::PointerRoutedEventArgs e;
        e.Device = pointer;
        previous->RaisePointer(&UIElement::PointerCaptureLost, e);
    }
    return true;
}

// Only the current holder can release; a call from another element does nothing. The entry is
// erased before the event, so a handler may capture the pointer again.
void UIElement::ReleasePointerCapture(const input::Pointer& pointer)
{
    auto it = g_captures.find(pointer.PointerId());
    if (it == g_captures.end() || it->second.lock().get() != this)
        return;
    g_captures.erase(it);
    input::PointerRoutedEventArgs e;
    e.Device = pointer;
    RaisePointer(&UIElement::PointerCaptureLost, e);
}

void UIElement::ReleasePointerCaptures()
{
    // PointerCaptures returns a separate list, so erasing captures inside the loop does not
    // disturb it.
    for (const auto& p : PointerCaptures())
        ReleasePointerCapture(p);
}

std::vector<input::Pointer> UIElement::PointerCaptures() const
{
    std::vector<input::Pointer> result;
    // The map holds only ids, so the device is rebuilt from them: id 1 is reported as the mouse
    // and every other id as touch, each in contact.
    for (const auto& [id, weak] : g_captures)
        if (weak.lock().get() == this)
            result.emplace_back(id, id == 1 ? input::PointerDeviceType::Mouse : input::PointerDeviceType::Touch, true);
    return result;
}

UIElementPtr UIElement::CapturedElement(uint32_t pointerId)
{
    auto it = g_captures.find(pointerId);
    if (it == g_captures.end())
        return nullptr;
    auto e = std::static_pointer_cast<UIElement>(it->second.lock());
    // An entry whose element has died is removed when someone asks for it.
    if (!e)
        g_captures.erase(it);
    return e;
}

// ---- routed events ----

namespace {

// Sends an event to the starting element and, when bubbling, to each ancestor in turn. The path is
// fixed up front with shared pointers, so handlers may move or drop elements without changing who
// is called.
template <typename Args, typename ClassHandler>
void Route(UIElement* start, RoutedEvent<Args> UIElement::*member, Args& e, ClassHandler classHandler, bool bubble)
{
    std::vector<UIElementPtr> chain;
    for (UIElement* p = start; p; p = bubble ? p->VisualParent() : nullptr) {
        if (auto sp = p->SharedFromThis())
            chain.push_back(std::move(sp));
    }
    if (chain.empty())
        return;
    // A source that the caller has set already is kept; otherwise it is the element where the
    // route starts.
    if (!e.OriginalSource())
        e.OriginalSource(InspectablePtr(chain.front()));
    // Handled does not end the walk. It only skips the class handlers from then on, while Invoke
    // still gets the arguments for each element.
    for (const auto& element : chain) {
        if (!e.Handled())
            classHandler(*element, e);
        (element.get()->*member).Invoke(InspectablePtr(element), e);
    }
}

} // namespace

void UIElement::RaiseKeyDown(input::KeyRoutedEventArgs& e)
{
    // The lambda calls the virtual class handler, which Route runs on each element ahead of the
    // handlers attached to the event.
    Route(this, &UIElement::KeyDown, e, [](UIElement& el, input::KeyRoutedEventArgs& a) { el.OnKeyDown(a); }, true);
}

void UIElement::RaiseKeyUp(input::KeyRoutedEventArgs& e)
{
    Route(this, &UIElement::KeyUp, e, [](UIElement& el, input::KeyRoutedEventArgs& a) { el.OnKeyUp(a); }, true);
}

// One entry point for all pointer events: the member pointer selects the event and also the
// matching virtual. A member not listed here has no class handler, but its attached handlers still
// run.
void UIElement::RaisePointer(RoutedEvent<input::PointerRoutedEventArgs> UIElement::*member,
                             input::PointerRoutedEventArgs& e, bool bubble)
{
    Route(this, member, e,
          [member](UIElement& el, input::PointerRoutedEventArgs& a) {
              if (member == &UIElement::PointerPressed)
                  el.OnPointerPressed(a);
              else if (member == &UIElement::PointerReleased)
                  el.OnPointerReleased(a);
              else if (member == &UIElement::PointerMoved)
                  el.OnPointerMoved(a);
              else if (member == &UIElement::PointerEntered)
                  el.OnPointerEntered(a);
              else if (member == &UIElement::PointerExited)
                  el.OnPointerExited(a);
              else if (member == &UIElement::PointerWheelChanged)
                  el.OnPointerWheelChanged(a);
              else if (member == &UIElement::PointerCaptureLost)
                  el.OnPointerCaptureLost(a);
          },
          bubble);
}

void UIElement::RaiseTapped(input::TappedRoutedEventArgs& e)
{
    Route(this, &UIElement::Tapped, e, [](UIElement& el, input::TappedRoutedEventArgs& a) { el.OnTapped(a); }, true);
}

void UIElement::RaiseRightTapped(input::RightTappedRoutedEventArgs& e)
{
    Route(this, &UIElement::RightTapped, e,
          [](UIElement& el, input::RightTappedRoutedEventArgs& a) { el.OnRightTapped(a); }, true);
}

void UIElement::RaiseDoubleTapped(input::DoubleTappedRoutedEventArgs& e)
{
    Route(this, &UIElement::DoubleTapped, e,
          [](UIElement& el, input::DoubleTappedRoutedEventArgs& a) { el.OnDoubleTapped(a); }, true);
}

void UIElement::RaiseHolding(input::HoldingRoutedEventArgs& e)
{
    Route(this, &UIElement::Holding, e, [](UIElement& el, input::HoldingRoutedEventArgs& a) { el.OnHolding(a); }, true);
}

void UIElement::RaiseManipulationStarted(input::ManipulationStartedRoutedEventArgs& e)
{
    // The manipulation events have no virtual class handler, so an empty lambda fills that place
    // and only attached handlers see them.
    Route(this, &UIElement::ManipulationStarted, e, [](UIElement&, input::ManipulationStartedRoutedEventArgs&) {}, true);
}

void UIElement::RaiseManipulationDelta(input::ManipulationDeltaRoutedEventArgs& e)
{
    Route(this, &UIElement::ManipulationDelta, e, [](UIElement&, input::ManipulationDeltaRoutedEventArgs&) {}, true);
}

void UIElement::RaiseManipulationCompleted(input::ManipulationCompletedRoutedEventArgs& e)
{
    Route(this, &UIElement::ManipulationCompleted, e, [](UIElement&, input::ManipulationCompletedRoutedEventArgs&) {}, true);
}

// The class handlers do nothing by default, so a derived class overrides just those it needs and
// has no base behaviour to call.
void UIElement::OnKeyDown(input::KeyRoutedEventArgs&) {}
void UIElement::OnKeyUp(input::KeyRoutedEventArgs&) {}
void UIElement::OnPointerPressed(input::PointerRoutedEventArgs&) {}
void UIElement::OnPointerReleased(input::PointerRoutedEventArgs&) {}
void UIElement::OnPointerMoved(input::PointerRoutedEventArgs&) {}
void UIElement::OnPointerEntered(input::PointerRoutedEventArgs&) {}
void UIElement::OnPointerExited(input::PointerRoutedEventArgs&) {}
void UIElement::OnPointerWheelChanged(input::PointerRoutedEventArgs&) {}
void UIElement::OnPointerCaptureLost(input::PointerRoutedEventArgs&) {}
void UIElement::OnTapped(input::TappedRoutedEventArgs&) {}
void UIElement::OnDoubleTapped(input::DoubleTappedRoutedEventArgs&) {}
void UIElement::OnRightTapped(input::RightTappedRoutedEventArgs&) {}
void UIElement::OnHolding(input::HoldingRoutedEventArgs&) {}
// Receives true from RaisePendingLoads and false from DetachHostRecursive.
void UIElement::OnLoadedChanged(bool) {}
// The arguments are the previously reported size and then the new one.
void UIElement::OnRenderSizeChanged(Size, Size) {}
void UIElement::Render(QPainter&) {}
void UIElement::RenderOverlay(QPainter&) {}

// Defines an accessor that pairs an event's name with its member. The id is a local static, built
// on first use, and each call returns the same object.
#define CALVANE_EVENT_ID(Args, Name)                                                                                  \
    const RoutedEventId<input::Args>& UIElement::Name##Event()                                                       \
    {                                                                                                                 \
        static const RoutedEventId<input::Args> id{QStringLiteral(#Name), &UIElement::Name};                         \
        return id;                                                                                                    \
    }
CALVANE_EVENT_ID(KeyRoutedEventArgs, KeyDown)
CALVANE_EVENT_ID(KeyRoutedEventArgs, KeyUp)
CALVANE_EVENT_ID(PointerRoutedEventArgs, PointerPressed)
CALVANE_EVENT_ID(PointerRoutedEventArgs, PointerMoved)
CALVANE_EVENT_ID(PointerRoutedEventArgs, PointerReleased)
CALVANE_EVENT_ID(PointerRoutedEventArgs, PointerEntered)
CALVANE_EVENT_ID(PointerRoutedEventArgs, PointerExited)
CALVANE_EVENT_ID(PointerRoutedEventArgs, PointerWheelChanged)
CALVANE_EVENT_ID(PointerRoutedEventArgs, PointerCaptureLost)
CALVANE_EVENT_ID(TappedRoutedEventArgs, Tapped)
CALVANE_EVENT_ID(RightTappedRoutedEventArgs, RightTapped)
CALVANE_EVENT_ID(DoubleTappedRoutedEventArgs, DoubleTapped)
CALVANE_EVENT_ID(HoldingRoutedEventArgs, Holding)
CALVANE_EVENT_ID(ManipulationStartedRoutedEventArgs, ManipulationStarted)
CALVANE_EVENT_ID(ManipulationDeltaRoutedEventArgs, ManipulationDelta)
CALVANE_EVENT_ID(ManipulationCompletedRoutedEventArgs, ManipulationCompleted)
#undef CALVANE_EVENT_ID

} // namespace platform::xaml

namespace platform::xaml::input {

// Converts the stored window position into the coordinates of the given element, or keeps window
// coordinates when none is given. For an untransformed element placed at (30, 40) in the window, a
// pointer at (50, 45) gives (20, 5).
PointerPoint PointerRoutedEventArgs::GetCurrentPoint(const std::shared_ptr<UIElement>& relativeTo) const
{
    PointerPoint point;
    point.Properties = Properties;
    point.PointerId = Device.PointerId();
    point.PointerDeviceType = Device.PointerDeviceType();
    point.IsInContact = Device.IsInContact();
    point.Timestamp = Timestamp;
    point.Position = WindowPosition;
    if (relativeTo) {
        const QPointF p = relativeTo->TransformToWindow().inverted().map(QPointF(WindowPosition.X, WindowPosition.Y));
        point.Position = {p.x(), p.y()};
    }
    return point;
}

// Uses the same conversion as GetCurrentPoint and computes it at the time of the call, so the
// answer follows the element if it has moved since the tap.
Point TappedRoutedEventArgs::GetPosition(const std::shared_ptr<UIElement>& relativeTo) const
{
    if (!relativeTo)
        return WindowPosition;
    const QPointF p = relativeTo->TransformToWindow().inverted().map(QPointF(WindowPosition.X, WindowPosition.Y));
    return {p.x(), p.y()};
}

} // namespace platform::xaml::input
