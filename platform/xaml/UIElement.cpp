#include "platform/xaml/UIElement.h"

#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QPainter>
#include <cmath>
#include <exception>

namespace platform::xaml {

namespace {

constexpr const char* kElementProperty = "calvaneElement";

// The plain peer of elements that draw themselves (panels, borders, text, shapes).
class ElementWidget : public QWidget {
public:
    ElementWidget()
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }

protected:
    // The element tree routes pointer input itself; an element's widget takes the pointer events
    // that reach it so Qt does not hand them on to the parent widget a second time.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }

    void paintEvent(QPaintEvent*) override
    {
        auto* element = UIElement::FromWidget(this);
        if (!element || element->Peer() != this)
            return;
        try {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            element->Render(painter);
        } catch (const std::exception& e) {
            qWarning("element tree: painting failed: %s", e.what());
        } catch (...) {
            qWarning("element tree: painting failed");
        }
    }
};

double Sanitize(double v, double fallback = 0)
{
    if (std::isnan(v) || std::isinf(v))
        return fallback;
    return v < 0 ? 0 : v;
}

struct PendingSize {
    std::weak_ptr<DependencyObject> element;
    UIElement* raw = nullptr;
    Size previous;
    Size now;
    bool filled = false;
};

int g_arrangeDepth = 0;
int g_passDepth = 0;
std::vector<PendingSize> g_pendingSizes;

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

} // namespace

UIElement::UIElement(QWidget* peer)
{
    if (!peer)
        peer = new ElementWidget;
    _peer = peer;
    _peer->setProperty(kElementProperty, QVariant::fromValue(quintptr(this)));
    _peer->hide();
}

UIElement::~UIElement()
{
    for (auto& child : _visualChildren) {
        child->_parent = nullptr;
        if (QWidget* w = child->Peer()) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    if (_peer) {
        // Any other element's peer still under ours belongs to that element, not to Qt.
        const auto nested = _peer->findChildren<QWidget*>();
        for (QWidget* w : nested) {
            const QVariant owner = w->property(kElementProperty);
            if (owner.isValid() && owner.value<quintptr>() != quintptr(this) && w->parentWidget()) {
                w->hide();
                w->setParent(nullptr);
            }
        }
        _peer->setProperty(kElementProperty, QVariant());
        _peer->blockSignals(true);
        _peer->hide();
        // The element may be dropped from inside one of its peer's own event handlers (a click
        // that closes the dialog holding the button): the widget goes once Qt is done with it.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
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
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Visibility"), QMetaType::fromType<xaml::Visibility>(), QStringLiteral("UIElement"),
        PropertyMetadata(QVariant::fromValue(xaml::Visibility::Visible), {}, PropertyOptions::AffectsParentMeasure));
    return p;
}

const DependencyProperty* UIElement::OpacityProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Opacity"), QMetaType::fromType<double>(),
                                                        QStringLiteral("UIElement"), PropertyMetadata(1.0));
    return p;
}

const DependencyProperty* UIElement::IsHitTestVisibleProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("IsHitTestVisible"), QMetaType::fromType<bool>(),
                                                        QStringLiteral("UIElement"), PropertyMetadata(true));
    return p;
}

xaml::Visibility UIElement::Visibility() const { return GetValueAs<xaml::Visibility>(VisibilityProperty()); }
void UIElement::Visibility(xaml::Visibility value) { SetValue(VisibilityProperty(), QVariant::fromValue(value)); }
double UIElement::Opacity() const { return GetValue(OpacityProperty()).toDouble(); }
void UIElement::Opacity(double value) { SetValue(OpacityProperty(), value); }
bool UIElement::IsHitTestVisible() const { return GetValue(IsHitTestVisibleProperty()).toBool(); }
void UIElement::IsHitTestVisible(bool value) { SetValue(IsHitTestVisibleProperty(), value); }

void UIElement::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    const unsigned options = args.Property->GetMetadata().Options;
    if (args.Property == VisibilityProperty()) {
        UpdatePeerVisibility();
        InvalidateMeasure();
        if (_parent)
            _parent->InvalidateMeasure();
    } else if (args.Property == OpacityProperty()) {
        if (_peer) {
            const double o = std::clamp(Opacity(), 0.0, 1.0);
            if (o >= 1.0) {
                _peer->setGraphicsEffect(nullptr);
            } else {
                auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_peer->graphicsEffect());
                if (!effect) {
                    effect = new QGraphicsOpacityEffect(_peer);
                    _peer->setGraphicsEffect(effect);
                }
                effect->setOpacity(o);
            }
        }
    } else if (args.Property == IsHitTestVisibleProperty()) {
        if (_peer)
            _peer->setAttribute(Qt::WA_TransparentForMouseEvents, !IsHitTestVisible());
    }
    if (options & PropertyOptions::AffectsMeasure)
        InvalidateMeasure();
    if (options & PropertyOptions::AffectsArrange)
        InvalidateArrange();
    if ((options & PropertyOptions::AffectsParentMeasure) && _parent)
        _parent->InvalidateMeasure();
    if ((options & PropertyOptions::AffectsRender) && _peer)
        _peer->update();
}

DependencyObject* UIElement::InheritanceParent() const
{
    return _logicalParent ? _logicalParent : _parent;
}

void UIElement::PropagateInheritedChange(const DependencyPropertyChangedEventArgs& args)
{
    const auto children = _visualChildren;
    for (const auto& child : children)
        if (!child->_logicalParent || child->_logicalParent == this)
            child->NotifyInheritedChange(args);
}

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

void UIElement::InsertVisualChild(size_t index, UIElementPtr child)
{
    if (!child)
        throw ArgumentNullException(QStringLiteral("child"));
    if (child.get() == this)
        throw ArgumentException(QStringLiteral("An element cannot be its own child."));
    if (child->_parent)
        throw ArgumentException(QStringLiteral("The element is already the child of another element."));
    for (UIElement* p = this; p; p = p->_parent)
        if (p == child.get())
            throw ArgumentException(QStringLiteral("An element cannot be the child of its own descendant."));
    if (index > _visualChildren.size())
        index = _visualChildren.size();

    std::vector<std::pair<const DependencyProperty*, QVariant>> before;
    for (const auto* dp : DependencyProperty::InheritingProperties())
        before.emplace_back(dp, child->GetValue(dp));

    _visualChildren.insert(_visualChildren.begin() + std::ptrdiff_t(index), child);
    child->_parent = this;
    if (QWidget* w = child->Peer()) {
        w->setParent(ChildHost());
        // Keep the peers' stacking order equal to the children's order.
        if (index + 1 < _visualChildren.size() && _visualChildren[index + 1]->Peer())
            w->stackUnder(_visualChildren[index + 1]->Peer());
        else
            w->raise();
    }
    for (const auto& [dp, old] : before)
        child->NotifyInheritedChange({dp, old, child->GetValue(dp)});
    if (_host)
        child->SetHostRecursive(_host, _host->IsLive());
    child->InvalidateMeasure();
    child->UpdatePeerVisibility();
    InvalidateMeasure();
}

void UIElement::RemoveVisualChildAt(size_t index)
{
    if (index >= _visualChildren.size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    UIElementPtr child = _visualChildren[index];
    std::vector<std::pair<const DependencyProperty*, QVariant>> before;
    for (const auto* dp : DependencyProperty::InheritingProperties())
        before.emplace_back(dp, child->GetValue(dp));

    _visualChildren.erase(_visualChildren.begin() + std::ptrdiff_t(index));
    child->_parent = nullptr;
    if (QWidget* w = child->Peer()) {
        w->hide();
        w->setParent(nullptr);
    }
    child->DetachHostRecursive();
    for (const auto& [dp, old] : before)
        child->NotifyInheritedChange({dp, old, child->GetValue(dp)});
    child->InvalidateMeasure();
    InvalidateMeasure();
}

void UIElement::RemoveVisualChild(const UIElementPtr& child)
{
    for (size_t i = 0; i < _visualChildren.size(); ++i)
        if (_visualChildren[i] == child) {
            RemoveVisualChildAt(i);
            return;
        }
}

void UIElement::ClearVisualChildren()
{
    while (!_visualChildren.empty())
        RemoveVisualChildAt(_visualChildren.size() - 1);
}

void UIElement::AttachToHost(ILayoutHost* host)
{
    if (host)
        SetHostRecursive(host, host->IsLive());
    else
        DetachHostRecursive();
}

void UIElement::SetHostRecursive(ILayoutHost* host, bool live)
{
    const bool changed = _host != host;
    _host = host;
    if (changed)
        OnHostChanged();
    if (live && !_isLoaded)
        _loadPending = true;
    const auto children = _visualChildren;
    for (const auto& child : children)
        child->SetHostRecursive(host, live);
}

void UIElement::DetachHostRecursive()
{
    auto keep = SharedFromThis();
    const bool wasLoaded = _isLoaded;
    _loadPending = false;
    if (_host) {
        _host = nullptr;
        OnHostChanged();
    }
    if (wasLoaded) {
        _isLoaded = false;
        OnLoadedChanged(false);
    }
    const auto children = _visualChildren;
    for (const auto& child : children)
        child->DetachHostRecursive();
}

void UIElement::RaiseLoadedPending()
{
    auto keep = SharedFromThis();
    if (_loadPending && _host) {
        _loadPending = false;
        _isLoaded = true;
        OnLoadedChanged(true);
    }
    const auto children = _visualChildren;
    for (const auto& child : children)
        if (child->_parent == this)
            child->RaiseLoadedPending();
}

void UIElement::UpdatePeerVisibility()
{
    if (!_peer)
        return;
    const bool show = Visibility() == xaml::Visibility::Visible && _peer->parentWidget() != nullptr;
    if (_peer->isHidden() == show)
        _peer->setVisible(show);
}

// ---- layout ----

void UIElement::PropagateMeasureDirty(UIElement* from)
{
    for (UIElement* p = from; p; p = p->_parent) {
        p->_measureDirty = true;
        p->_arrangeDirty = true;
    }
}

void UIElement::InvalidateMeasure()
{
    PropagateMeasureDirty(this);
    UIElement* root = this;
    while (root->_parent)
        root = root->_parent;
    if (root->_host)
        root->_host->ScheduleLayout();
}

void UIElement::InvalidateArrange()
{
    for (UIElement* p = this; p; p = p->_parent)
        p->_arrangeDirty = true;
    UIElement* root = this;
    while (root->_parent)
        root = root->_parent;
    if (root->_host)
        root->_host->ScheduleLayout();
}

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
    if (_inMeasure) {
        qWarning("element tree: an element was measured again while measuring itself");
        return;
    }
    auto keep = SharedFromThis();
    _previousAvailable = available;
    _hasMeasured = true;
    // Cleared before measuring: a change made during the measure marks the element dirty again,
    // and the layout pass measures once more.
    _measureDirty = false;
    _arrangeDirty = true;
    Size desired;
    if (Visibility() != xaml::Visibility::Collapsed) {
        _inMeasure = true;
        try {
            desired = MeasureCore(available);
        } catch (...) {
            _inMeasure = false;
            throw;
        }
        _inMeasure = false;
    }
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

void UIElement::ArrangeCore(Rect finalRect)
{
    SetArrangeResult({finalRect.Width, finalRect.Height}, {finalRect.X, finalRect.Y});
}

void UIElement::SetArrangeResult(Size renderSize, Point offset)
{
    _renderSize = {Sanitize(renderSize.Width), Sanitize(renderSize.Height)};
    _offset = {std::isfinite(offset.X) ? offset.X : 0, std::isfinite(offset.Y) ? offset.Y : 0};
}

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
    if (Visibility() == xaml::Visibility::Collapsed) {
        _finalRect = r;
        _hasArranged = true;
        _arrangeDirty = false;
        UpdatePeerVisibility();
        return;
    }
    // A measure made dirty by a change during this pass waits for the next pass.
    if (!_hasMeasured)
        Measure(Size{r.Width, r.Height});
    if (_hasArranged && !_arrangeDirty && r == _finalRect)
        return;
    _finalRect = r;
    _hasArranged = true;
    _arrangeDirty = false;

    // Reserve the notification's place now so that parents report before their children.
    const size_t slot = g_pendingSizes.size();
    g_pendingSizes.push_back({weak_from_this(), this, {}, {}, false});
    ++g_arrangeDepth;
    try {
        ArrangeCore(r);
    } catch (...) {
        --g_arrangeDepth;
        throw;
    }
    --g_arrangeDepth;

    ApplyPeerGeometry();
    if (_peer && _peer->layoutDirection() == Qt::RightToLeft)
        for (const auto& child : _visualChildren)
            child->ApplyPeerGeometry();
    UpdatePeerVisibility();
    if (!_sizeReported || _renderSize != _reportedSize) {
        g_pendingSizes[slot].previous = _sizeReported ? _reportedSize : Size{};
        g_pendingSizes[slot].now = _renderSize;
        g_pendingSizes[slot].filled = true;
        _sizeReported = true;
        _reportedSize = _renderSize;
    }
    if (g_arrangeDepth == 0 && g_passDepth == 0)
        LayoutPass::FlushSizeChanges();
}

void UIElement::ApplyPeerGeometry()
{
    if (!_peer)
        return;
    double x = _offset.X;
    const double y = _offset.Y;
    if (_parent && _parent->Peer() && _parent->Peer()->layoutDirection() == Qt::RightToLeft &&
        _peer->parentWidget() == _parent->ChildHost())
        x = _parent->_renderSize.Width - x - _renderSize.Width;
    const int left = int(std::lround(x));
    const int top = int(std::lround(y));
    const int width = std::max(0, int(std::lround(x + _renderSize.Width)) - left);
    const int height = std::max(0, int(std::lround(y + _renderSize.Height)) - top);
    const QRect g(left, top, width, height);
    if (_peer->geometry() != g)
        _peer->setGeometry(g);
}

void UIElement::UpdateLayout()
{
    UIElement* root = this;
    while (root->_parent)
        root = root->_parent;
    if (root->_host) {
        root->_host->RunLayoutNow();
        return;
    }
    Rect rect = root->_finalRect;
    if (!root->_hasArranged) {
        root->Measure(root->_hasMeasured ? root->_previousAvailable : Size{Infinity, Infinity});
        rect = {0, 0, root->_desiredSize.Width, root->_desiredSize.Height};
    }
    LayoutPass::Run(*root, rect);
}

void LayoutPass::FlushSizeChanges()
{
    // Handlers may arrange again and queue more; those are raised in the same flush.
    for (size_t guard = 0; !g_pendingSizes.empty() && guard < 10000; ++guard) {
        PendingSize entry = g_pendingSizes.front();
        g_pendingSizes.erase(g_pendingSizes.begin());
        if (!entry.filled)
            continue;
        auto alive = entry.element.lock();
        if (!alive)
            continue;
        SafeInvoke("SizeChanged", [&] { entry.raw->OnRenderSizeChanged(entry.previous, entry.now); });
    }
}

bool LayoutPass::Run(UIElement& root, Rect rect)
{
    auto keep = root.SharedFromThis();
    ++g_passDepth;
    bool settled = false;
    try {
        for (int pass = 0; pass < MaxPasses; ++pass) {
            root.Measure({rect.Width, rect.Height});
            root.Arrange(rect);
            --g_passDepth;
            FlushSizeChanges();
            root.RaiseLoadedPending();
            ++g_passDepth;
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
    if (g_passDepth == 0 && g_arrangeDepth == 0)
        FlushSizeChanges();
    if (!settled)
        qWarning("element tree: layout did not settle after %d passes", MaxPasses);
    return settled;
}

// ---- coordinates ----

Point UIElement::PositionInWindow() const
{
    if (_peer && _peer->window() && _peer->window() != _peer) {
        const QPoint p = _peer->mapTo(_peer->window(), QPoint(0, 0));
        return {double(p.x()), double(p.y())};
    }
    Point p;
    for (const UIElement* e = this; e; e = e->_parent) {
        p.X += e->_offset.X;
        p.Y += e->_offset.Y;
    }
    return p;
}

GeneralTransform UIElement::TransformToVisual(const UIElementPtr& visual) const
{
    const Point mine = PositionInWindow();
    const Point theirs = visual ? visual->PositionInWindow() : Point{};
    return GeneralTransform({mine.X - theirs.X, mine.Y - theirs.Y});
}

// ---- routed events ----

namespace {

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
    if (!e.OriginalSource())
        e.OriginalSource(InspectablePtr(chain.front()));
    for (const auto& element : chain) {
        if (!e.Handled())
            classHandler(*element, e);
        (element.get()->*member).Invoke(InspectablePtr(element), e);
    }
}

} // namespace

void UIElement::RaiseKeyDown(input::KeyRoutedEventArgs& e)
{
    Route(this, &UIElement::KeyDown, e, [](UIElement& el, input::KeyRoutedEventArgs& a) { el.OnKeyDown(a); }, true);
}

void UIElement::RaiseKeyUp(input::KeyRoutedEventArgs& e)
{
    Route(this, &UIElement::KeyUp, e, [](UIElement& el, input::KeyRoutedEventArgs& a) { el.OnKeyUp(a); }, true);
}

void UIElement::RaisePointer(RoutedEvent<input::PointerRoutedEventArgs> UIElement::*member,
                             input::PointerRoutedEventArgs& e, bool bubble)
{
    Route(this, member, e,
          [member](UIElement& el, input::PointerRoutedEventArgs& a) {
              if (member == &UIElement::PointerPressed)
                  el.OnPointerPressed(a);
              else if (member == &UIElement::PointerReleased)
                  el.OnPointerReleased(a);
          },
          bubble);
}

void UIElement::RaiseTapped(input::TappedRoutedEventArgs& e)
{
    Route(this, &UIElement::Tapped, e, [](UIElement& el, input::TappedRoutedEventArgs& a) { el.OnTapped(a); }, true);
}

void UIElement::RaiseRightTapped(input::RightTappedRoutedEventArgs& e)
{
    Route(this, &UIElement::RightTapped, e, [](UIElement&, input::RightTappedRoutedEventArgs&) {}, true);
}

void UIElement::RaiseDoubleTapped(input::DoubleTappedRoutedEventArgs& e)
{
    Route(this, &UIElement::DoubleTapped, e, [](UIElement&, input::DoubleTappedRoutedEventArgs&) {}, true);
}

void UIElement::OnKeyDown(input::KeyRoutedEventArgs&) {}
void UIElement::OnKeyUp(input::KeyRoutedEventArgs&) {}
void UIElement::OnPointerPressed(input::PointerRoutedEventArgs&) {}
void UIElement::OnPointerReleased(input::PointerRoutedEventArgs&) {}
void UIElement::OnTapped(input::TappedRoutedEventArgs&) {}
void UIElement::OnLoadedChanged(bool) {}
void UIElement::OnRenderSizeChanged(Size, Size) {}
void UIElement::Render(QPainter&) {}

const RoutedEventId<input::KeyRoutedEventArgs>& UIElement::KeyDownEvent()
{
    static const RoutedEventId<input::KeyRoutedEventArgs> id{QStringLiteral("KeyDown"), &UIElement::KeyDown};
    return id;
}
const RoutedEventId<input::KeyRoutedEventArgs>& UIElement::KeyUpEvent()
{
    static const RoutedEventId<input::KeyRoutedEventArgs> id{QStringLiteral("KeyUp"), &UIElement::KeyUp};
    return id;
}
const RoutedEventId<input::PointerRoutedEventArgs>& UIElement::PointerPressedEvent()
{
    static const RoutedEventId<input::PointerRoutedEventArgs> id{QStringLiteral("PointerPressed"), &UIElement::PointerPressed};
    return id;
}
const RoutedEventId<input::PointerRoutedEventArgs>& UIElement::PointerMovedEvent()
{
    static const RoutedEventId<input::PointerRoutedEventArgs> id{QStringLiteral("PointerMoved"), &UIElement::PointerMoved};
    return id;
}
const RoutedEventId<input::PointerRoutedEventArgs>& UIElement::PointerReleasedEvent()
{
    static const RoutedEventId<input::PointerRoutedEventArgs> id{QStringLiteral("PointerReleased"), &UIElement::PointerReleased};
    return id;
}
const RoutedEventId<input::TappedRoutedEventArgs>& UIElement::TappedEvent()
{
    static const RoutedEventId<input::TappedRoutedEventArgs> id{QStringLiteral("Tapped"), &UIElement::Tapped};
    return id;
}
const RoutedEventId<input::RightTappedRoutedEventArgs>& UIElement::RightTappedEvent()
{
    static const RoutedEventId<input::RightTappedRoutedEventArgs> id{QStringLiteral("RightTapped"), &UIElement::RightTapped};
    return id;
}

} // namespace platform::xaml

namespace platform::xaml::input {

PointerPoint PointerRoutedEventArgs::GetCurrentPoint(const std::shared_ptr<UIElement>& relativeTo) const
{
    PointerPoint point;
    point.Properties = Properties;
    const Point origin = relativeTo ? relativeTo->PositionInWindow() : Point{};
    point.Position = {WindowPosition.X - origin.X, WindowPosition.Y - origin.Y};
    return point;
}

Point TappedRoutedEventArgs::GetPosition(const std::shared_ptr<UIElement>& relativeTo) const
{
    const Point origin = relativeTo ? relativeTo->PositionInWindow() : Point{};
    return {WindowPosition.X - origin.X, WindowPosition.Y - origin.Y};
}

} // namespace platform::xaml::input
