#pragma once
// UIElement: a node of the element tree. Elements are light objects: the window's host surfaces
// lay the tree out, paint it (each element's Render, under its children), hit-test it and route
// input to it. Only controls that are Qt widgets by nature (text boxes) own a widget peer, which
// the window places over the surface that paints the element. The tree owns the elements:
// parents hold their visual children by shared_ptr. Layout is the element tree's own two-pass
// protocol (Measure, then Arrange).
#include "platform/foundation/Event.h"
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/DragEventArgs.h"
#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/Types.h"
#include "platform/xaml/media/Projection.h"
#include "platform/xaml/media/Transform.h"

#include <QPointer>
#include <QTransform>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace platform::xaml {

class UIElement;
using UIElementPtr = std::shared_ptr<UIElement>;

// What a root of the tree is attached to: the window's content, its popup layer.
class ILayoutHost {
public:
    virtual ~ILayoutHost() = default;
    // Asks for a layout pass soon (on the event loop).
    virtual void ScheduleLayout() = 0;
    // Runs the pending layout pass now.
    virtual void RunLayoutNow() = 0;
    // True while the host is shown: elements joining it get Loaded after the next layout pass.
    virtual bool IsLive() const = 0;
    // Repaints the area `element` covers (its bounds, children included when they stay inside).
    virtual void InvalidateVisual(const UIElement&) {}
    // An element with a widget peer joined (true) or left (false) the host.
    virtual void PeerAttached(UIElement&, bool) {}
    // An element left the host: it loses the focus, the pointer capture and the hover.
    virtual void ElementDetached(UIElement&) {}
};

// A transform between two elements' coordinate spaces (render transforms included).
class GeneralTransform {
public:
    GeneralTransform() = default;
    explicit GeneralTransform(Point offset) : _m(QTransform::fromTranslate(offset.X, offset.Y)) {}
    explicit GeneralTransform(const QTransform& m) : _m(m) {}
    Point TransformPoint(Point p) const
    {
        const QPointF q = _m.map(QPointF(p.X, p.Y));
        return {q.x(), q.y()};
    }
    bool TryTransform(Point in, Point& out) const
    {
        out = TransformPoint(in);
        return true;
    }
    // The axis-aligned bounds of the transformed rectangle.
    Rect TransformBounds(Rect r) const
    {
        const QRectF q = _m.mapRect(r.ToQRectF());
        return {q.x(), q.y(), q.width(), q.height()};
    }
    GeneralTransform Inverse() const { return GeneralTransform(_m.inverted()); }
    const QTransform& Value() const { return _m; }

private:
    QTransform _m;
};

class UIElement : public DependencyObject {
public:
    ~UIElement() override;

    static const DependencyProperty* VisibilityProperty();
    static const DependencyProperty* OpacityProperty();
    static const DependencyProperty* IsHitTestVisibleProperty();
    static const DependencyProperty* RenderTransformProperty();
    static const DependencyProperty* RenderTransformOriginProperty();
    static const DependencyProperty* ClipProperty();
    static const DependencyProperty* ManipulationModeProperty();
    // The element is a drop target: drags over it raise DragEnter, DragOver, DragLeave and Drop
    // on it and its ancestors (see DragDrop.h).
    static const DependencyProperty* AllowDropProperty();
    static const DependencyProperty* ProjectionProperty();
    static const DependencyProperty* CacheModeProperty();

    xaml::Visibility Visibility() const;
    void Visibility(xaml::Visibility value);
    double Opacity() const;
    void Opacity(double value);
    bool IsHitTestVisible() const;
    void IsHitTestVisible(bool value);
    // Painted and hit-tested through; the layout does not see it.
    media::TransformPtr RenderTransform() const;
    void RenderTransform(const media::TransformPtr& transform);
    // Where the render transform is anchored, relative to the render size ((0.5, 0.5) = centre).
    Point RenderTransformOrigin() const;
    void RenderTransformOrigin(Point value);
    // The element's plane turned in three dimensions and seen in perspective, after the render
    // transform (painted and hit-tested through, as the render transform is).
    media::ProjectionPtr Projection() const;
    void Projection(const media::ProjectionPtr& projection);
    // A rendering hint (see media/Projection.h); kept, not acted on.
    media::CacheModePtr CacheMode() const;
    void CacheMode(const media::CacheModePtr& mode);
    // Painting and hit tests are limited to this rectangle (element coordinates).
    media::RectangleGeometryPtr Clip() const;
    void Clip(const media::RectangleGeometryPtr& geometry);
    // Which manipulations a press on the element (or a descendant) starts: with a translation,
    // moving the pointer beyond the drag distance raises ManipulationStarted, then deltas, then
    // ManipulationCompleted on the release. System (the default) raises none.
    input::ManipulationModes ManipulationMode() const;
    void ManipulationMode(input::ManipulationModes value);
    bool AllowDrop() const;
    void AllowDrop(bool value);

    // Layout. Infinite sizes are allowed (the element sizes to its content); NaN counts as infinite.
    void Measure(Size availableSize);
    void Arrange(Rect finalRect);
    // Size the element asked for in the last Measure, margins included, never above the constraint.
    Size DesiredSize() const { return _desiredSize; }
    // Size given by the last Arrange, margins excluded.
    Size RenderSize() const { return _renderSize; }
    // Position of the element within its parent, after the last Arrange.
    Point ActualOffset() const { return _offset; }
    // The rectangle the parent gave in the last Arrange (margins included).
    Rect LayoutSlot() const { return _finalRect; }
    // The rectangle (element coordinates) outside which the element is cut off because its
    // parent gave it less room than it needs; none when it fits.
    std::optional<Rect> LayoutClip() const { return _layoutClip; }
    // Everything the element and its children may paint on and be hit in (element coordinates):
    // the layout clip, the Clip geometry and, for an element that clips to its bounds (a scroll
    // viewer), its bounds; none when nothing limits it.
    std::optional<QRectF> EffectiveClip() const;
    bool ClipsToBounds() const { return _clipsToBounds; }
    void InvalidateMeasure();
    void InvalidateArrange();
    // Repaints the element soon (only its area of the window).
    void InvalidateRender();
    // Runs the pending layout now: the whole window's pass when the element is in one, else this
    // element's own subtree as a root sized to its content.
    void UpdateLayout();
    bool IsMeasureValid() const { return !_measureDirty && _hasMeasured; }
    bool IsArrangeValid() const { return !_arrangeDirty && _hasArranged; }

    // Tree.
    UIElement* VisualParent() const { return _parent; }
    UIElementPtr VisualParentPtr() const;
    size_t VisualChildrenCount() const { return _visualChildren.size(); }
    UIElementPtr VisualChild(size_t index) const;
    // The element that inherited values and resources come from when it differs from the visual
    // parent (a popup's child inherits from the popup).
    UIElement* LogicalParentOverride() const { return _logicalParent; }
    void LogicalParentOverride(UIElement* parent);
    ILayoutHost* Host() const { return _host; }
    bool IsLoaded() const { return _isLoaded; }
    // True when the element is on screen: in a shown window, arranged, and it and every ancestor
    // visible (it may still be clipped away or fully transparent).
    bool IsShown() const;

    // Coordinates: the transform from this element to `visual` (the window's root when null),
    // render transforms and right-to-left mirroring included.
    GeneralTransform TransformToVisual(const UIElementPtr& visual) const;
    // Position of this element's top-left corner in its top-level window.
    Point PositionInWindow() const;
    // The element's coordinates to its parent's (offset, mirroring, render transform).
    QTransform TransformToParent() const;
    // The element's coordinates to the window's.
    QTransform TransformToWindow() const;
    // The element's bounds in window coordinates (axis-aligned).
    Rect BoundsInWindow() const;

    // The topmost visible, hit-testable element under `windowPoint` in the subtree of `root`
    // (the element itself or a descendant), honouring transforms and clips; null when none.
    static UIElementPtr HitTest(const UIElementPtr& root, Point windowPoint);

    // The Qt widget that shows this element, for controls that are widgets by nature; null for
    // painted elements.
    QWidget* Peer() const { return _peer.data(); }
    // The element whose peer is `widget` or the nearest ancestor widget's element.
    static UIElement* FromWidget(const QWidget* widget);
    UIElementPtr SharedFromThis() { return std::static_pointer_cast<UIElement>(weak_from_this().lock()); }

    // Pointer capture: the pointer's events go to this element until it is released (or the
    // buttons are released, or the element leaves the window); PointerCaptureLost follows.
    bool CapturePointer(const input::Pointer& pointer);
    void ReleasePointerCapture(const input::Pointer& pointer);
    void ReleasePointerCaptures();
    std::vector<input::Pointer> PointerCaptures() const;
    // The element holding the capture of pointer `pointerId`, or null.
    static UIElementPtr CapturedElement(uint32_t pointerId);

    // Routed events.
    RoutedEvent<input::KeyRoutedEventArgs> KeyDown;
    RoutedEvent<input::KeyRoutedEventArgs> KeyUp;
    RoutedEvent<input::PointerRoutedEventArgs> PointerPressed;
    RoutedEvent<input::PointerRoutedEventArgs> PointerMoved;
    RoutedEvent<input::PointerRoutedEventArgs> PointerReleased;
    RoutedEvent<input::PointerRoutedEventArgs> PointerEntered;
    RoutedEvent<input::PointerRoutedEventArgs> PointerExited;
    RoutedEvent<input::PointerRoutedEventArgs> PointerWheelChanged;
    RoutedEvent<input::PointerRoutedEventArgs> PointerCaptureLost;
    RoutedEvent<input::PointerRoutedEventArgs> PointerCanceled;
    RoutedEvent<input::TappedRoutedEventArgs> Tapped;
    RoutedEvent<input::RightTappedRoutedEventArgs> RightTapped;
    RoutedEvent<input::DoubleTappedRoutedEventArgs> DoubleTapped;
    RoutedEvent<input::HoldingRoutedEventArgs> Holding;
    RoutedEvent<input::ManipulationStartedRoutedEventArgs> ManipulationStarted;
    RoutedEvent<input::ManipulationDeltaRoutedEventArgs> ManipulationDelta;
    RoutedEvent<input::ManipulationCompletedRoutedEventArgs> ManipulationCompleted;
    RoutedEvent<DragEventArgs> DragEnter;
    RoutedEvent<DragEventArgs> DragOver;
    RoutedEvent<DragEventArgs> DragLeave;
    RoutedEvent<DragEventArgs> Drop;

    static const RoutedEventId<input::KeyRoutedEventArgs>& KeyDownEvent();
    static const RoutedEventId<input::KeyRoutedEventArgs>& KeyUpEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerPressedEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerMovedEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerReleasedEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerEnteredEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerExitedEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerWheelChangedEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerCaptureLostEvent();
    static const RoutedEventId<input::TappedRoutedEventArgs>& TappedEvent();
    static const RoutedEventId<input::RightTappedRoutedEventArgs>& RightTappedEvent();
    static const RoutedEventId<input::DoubleTappedRoutedEventArgs>& DoubleTappedEvent();
    static const RoutedEventId<input::HoldingRoutedEventArgs>& HoldingEvent();
    static const RoutedEventId<input::ManipulationStartedRoutedEventArgs>& ManipulationStartedEvent();
    static const RoutedEventId<input::ManipulationDeltaRoutedEventArgs>& ManipulationDeltaEvent();
    static const RoutedEventId<input::ManipulationCompletedRoutedEventArgs>& ManipulationCompletedEvent();
    static const RoutedEventId<DragEventArgs>& DragEnterEvent();
    static const RoutedEventId<DragEventArgs>& DragOverEvent();
    static const RoutedEventId<DragEventArgs>& DragLeaveEvent();
    static const RoutedEventId<DragEventArgs>& DropEvent();

    template <typename Args>
    EventToken AddHandler(const RoutedEventId<Args>& id, typename RoutedEvent<Args>::Handler handler,
                          bool handledEventsToo)
    {
        return (this->*id.Member).Add(std::move(handler), handledEventsToo);
    }
    template <typename Args>
    void RemoveHandler(const RoutedEventId<Args>& id, EventToken token)
    {
        (this->*id.Member).Remove(token);
    }

    // Raises a routed event from this element up through its ancestors. Each element's class
    // handler (OnKeyDown and friends) runs first while the event is unhandled, then its handlers.
    void RaiseKeyDown(input::KeyRoutedEventArgs& e);
    void RaiseKeyUp(input::KeyRoutedEventArgs& e);
    void RaisePointer(RoutedEvent<input::PointerRoutedEventArgs> UIElement::*member, input::PointerRoutedEventArgs& e,
                      bool bubble = true);
    void RaiseTapped(input::TappedRoutedEventArgs& e);
    void RaiseRightTapped(input::RightTappedRoutedEventArgs& e);
    void RaiseDoubleTapped(input::DoubleTappedRoutedEventArgs& e);
    void RaiseHolding(input::HoldingRoutedEventArgs& e);
    void RaiseManipulationStarted(input::ManipulationStartedRoutedEventArgs& e);
    void RaiseManipulationDelta(input::ManipulationDeltaRoutedEventArgs& e);
    void RaiseManipulationCompleted(input::ManipulationCompletedRoutedEventArgs& e);

    // Paints the element's own surface (background, border, text) under its children, in the
    // element's coordinates (0, 0 is its top-left corner).
    virtual void Render(QPainter& painter);
    // Paints over the children (a focus visual); nothing by default.
    virtual void RenderOverlay(QPainter& painter);

    // What assistive technology is told about the element (see Accessibility.h): its role
    // (a QAccessible::Role), name, and whether it is a node worth exposing on its own.
    virtual int AccessibleRole() const;
    virtual QString AccessibleName() const;

protected:
    // `peer` is the widget that shows the element, for controls that are Qt widgets by nature;
    // null (the default) for elements the surfaces paint. The element owns the peer.
    explicit UIElement(QWidget* peer = nullptr);

    virtual Size MeasureCore(Size availableSize);
    // Computes the render size and the offset within the slot, then places the children.
    virtual void ArrangeCore(Rect finalRect);
    void SetArrangeResult(Size renderSize, Point offset);
    void SetLayoutClip(std::optional<Rect> clip) { _layoutClip = clip; }
    // Children outside the element's bounds are cut off (a viewport).
    void ClipsToBounds(bool value) { _clipsToBounds = value; }

    // Visual children: the derived class decides what they are (panel children, a border's child).
    const std::vector<UIElementPtr>& VisualChildren() const { return _visualChildren; }
    void InsertVisualChild(size_t index, UIElementPtr child);
    void AppendVisualChild(UIElementPtr child) { InsertVisualChild(_visualChildren.size(), std::move(child)); }
    void RemoveVisualChild(const UIElementPtr& child);
    void RemoveVisualChildAt(size_t index);
    void ClearVisualChildren();

    // Class handlers of the routed events.
    virtual void OnKeyDown(input::KeyRoutedEventArgs& e);
    virtual void OnKeyUp(input::KeyRoutedEventArgs& e);
    virtual void OnPointerPressed(input::PointerRoutedEventArgs& e);
    virtual void OnPointerReleased(input::PointerRoutedEventArgs& e);
    virtual void OnPointerMoved(input::PointerRoutedEventArgs& e);
    virtual void OnPointerEntered(input::PointerRoutedEventArgs& e);
    virtual void OnPointerExited(input::PointerRoutedEventArgs& e);
    virtual void OnPointerWheelChanged(input::PointerRoutedEventArgs& e);
    virtual void OnPointerCaptureLost(input::PointerRoutedEventArgs& e);
    virtual void OnTapped(input::TappedRoutedEventArgs& e);
    virtual void OnDoubleTapped(input::DoubleTappedRoutedEventArgs& e);
    virtual void OnRightTapped(input::RightTappedRoutedEventArgs& e);
    virtual void OnHolding(input::HoldingRoutedEventArgs& e);

    // Loaded/Unloaded and size changes, raised by the layout (FrameworkElement turns them into events).
    virtual void OnLoadedChanged(bool loaded);
    virtual void OnRenderSizeChanged(Size previous, Size now);
    // Called when the element's host (window) changes, before Loaded/Unloaded.
    virtual void OnHostChanged() {}

    DependencyObject* InheritanceParent() const override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void PropagateInheritedChange(const DependencyPropertyChangedEventArgs& args) override;

    // Blocks the peer's signals; derived classes that connect to their peer call it in their
    // destructor, so no signal reaches a half-destroyed element.
    void DetachPeerSignals();
    // Right-to-left: the children's positions are mirrored inside this element.
    void MirrorsChildren(bool mirrored);
    bool ChildrenMirrored() const { return _mirrorChildren; }

    // Attaches this element as a root of `host` (the window's content or popup layer).
    void AttachToHost(ILayoutHost* host);
    friend class Window;
    friend class LayoutPass;

private:
    void SetHostRecursive(ILayoutHost* host, bool live);
    void DetachHostRecursive();
    static void RaisePendingLoads(UIElement& root);
    static void PropagateMeasureDirty(UIElement* from);

    QPointer<QWidget> _peer;
    UIElement* _parent = nullptr;
    UIElement* _logicalParent = nullptr;
    ILayoutHost* _host = nullptr;
    std::vector<UIElementPtr> _visualChildren;

    Size _desiredSize;
    Size _renderSize;
    Size _previousAvailable;
    Point _offset;
    Rect _finalRect;
    std::optional<Rect> _layoutClip;
    bool _measureDirty = true;
    bool _arrangeDirty = true;
    bool _hasMeasured = false;
    bool _hasArranged = false;
    bool _inMeasure = false;
    bool _isLoaded = false;
    bool _loadPending = false;
    bool _sizeReported = false;
    bool _mirrorChildren = false;
    bool _clipsToBounds = false;
    Size _reportedSize;
};

// Runs the layout of roots: measure and arrange until nothing is dirty or the pass limit is
// reached, then raises the size changes and Loaded of the elements that joined a live tree.
class LayoutPass {
public:
    static constexpr int MaxPasses = 10;
    // Lays out `root` in `rect`; answers false when the tree was still dirty after MaxPasses.
    static bool Run(UIElement& root, Rect rect);
    // Raises the SizeChanged notifications queued by arranges outside a pass.
    static void FlushSizeChanges();
};

} // namespace platform::xaml
