#pragma once
// UIElement: a node of the element tree. It owns a QWidget peer that Qt draws and feeds input to;
// the tree (not Qt) owns the elements: parents hold their visual children by shared_ptr, and a
// peer widget is deleted only by its element. Layout is the element tree's own two-pass protocol
// (Measure, then Arrange); Arrange places the peers.
#include "platform/foundation/Event.h"
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/Types.h"

#include <QPointer>
#include <QWidget>
#include <memory>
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
};

// A translation between two elements' coordinate spaces (the tree has no render transforms yet).
class GeneralTransform {
public:
    GeneralTransform() = default;
    explicit GeneralTransform(Point offset) : _offset(offset) {}
    Point TransformPoint(Point p) const { return {p.X + _offset.X, p.Y + _offset.Y}; }
    Rect TransformBounds(Rect r) const { return {r.X + _offset.X, r.Y + _offset.Y, r.Width, r.Height}; }
    GeneralTransform Inverse() const { return GeneralTransform({-_offset.X, -_offset.Y}); }

private:
    Point _offset;
};

class UIElement : public DependencyObject {
public:
    ~UIElement() override;

    static const DependencyProperty* VisibilityProperty();
    static const DependencyProperty* OpacityProperty();
    static const DependencyProperty* IsHitTestVisibleProperty();

    xaml::Visibility Visibility() const;
    void Visibility(xaml::Visibility value);
    double Opacity() const;
    void Opacity(double value);
    bool IsHitTestVisible() const;
    void IsHitTestVisible(bool value);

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
    void InvalidateMeasure();
    void InvalidateArrange();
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

    // Coordinates: the transform from this element to `visual` (the window's root when null).
    GeneralTransform TransformToVisual(const UIElementPtr& visual) const;
    // Position of this element's top-left corner in its top-level window.
    Point PositionInWindow() const;

    // The Qt widget that shows this element.
    QWidget* Peer() const { return _peer.data(); }
    // The element whose peer is `widget` or the nearest ancestor widget's element.
    static UIElement* FromWidget(const QWidget* widget);
    UIElementPtr SharedFromThis() { return std::static_pointer_cast<UIElement>(weak_from_this().lock()); }

    // Routed events.
    RoutedEvent<input::KeyRoutedEventArgs> KeyDown;
    RoutedEvent<input::KeyRoutedEventArgs> KeyUp;
    RoutedEvent<input::PointerRoutedEventArgs> PointerPressed;
    RoutedEvent<input::PointerRoutedEventArgs> PointerMoved;
    RoutedEvent<input::PointerRoutedEventArgs> PointerReleased;
    RoutedEvent<input::PointerRoutedEventArgs> PointerEntered;
    RoutedEvent<input::PointerRoutedEventArgs> PointerExited;
    RoutedEvent<input::PointerRoutedEventArgs> PointerWheelChanged;
    RoutedEvent<input::TappedRoutedEventArgs> Tapped;
    RoutedEvent<input::RightTappedRoutedEventArgs> RightTapped;
    RoutedEvent<input::DoubleTappedRoutedEventArgs> DoubleTapped;
    RoutedEvent<input::HoldingRoutedEventArgs> Holding;

    static const RoutedEventId<input::KeyRoutedEventArgs>& KeyDownEvent();
    static const RoutedEventId<input::KeyRoutedEventArgs>& KeyUpEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerPressedEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerMovedEvent();
    static const RoutedEventId<input::PointerRoutedEventArgs>& PointerReleasedEvent();
    static const RoutedEventId<input::TappedRoutedEventArgs>& TappedEvent();
    static const RoutedEventId<input::RightTappedRoutedEventArgs>& RightTappedEvent();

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

    // Paints the element's own surface (background, border, text) under its children.
    virtual void Render(QPainter& painter);

protected:
    // `peer` is the widget that shows the element (a plain widget when null); the element owns it.
    explicit UIElement(QWidget* peer = nullptr);

    virtual Size MeasureCore(Size availableSize);
    // Computes the render size and the offset within the slot, then places the children.
    virtual void ArrangeCore(Rect finalRect);
    void SetArrangeResult(Size renderSize, Point offset);

    // Visual children: the derived class decides what they are (panel children, a border's child).
    const std::vector<UIElementPtr>& VisualChildren() const { return _visualChildren; }
    void InsertVisualChild(size_t index, UIElementPtr child);
    void AppendVisualChild(UIElementPtr child) { InsertVisualChild(_visualChildren.size(), std::move(child)); }
    void RemoveVisualChild(const UIElementPtr& child);
    void RemoveVisualChildAt(size_t index);
    void ClearVisualChildren();
    // The widget children's peers are placed in (the peer itself unless a control has an inner area).
    virtual QWidget* ChildHost() const { return _peer.data(); }

    // Class handlers of the routed events.
    virtual void OnKeyDown(input::KeyRoutedEventArgs& e);
    virtual void OnKeyUp(input::KeyRoutedEventArgs& e);
    virtual void OnPointerPressed(input::PointerRoutedEventArgs& e);
    virtual void OnPointerReleased(input::PointerRoutedEventArgs& e);
    virtual void OnTapped(input::TappedRoutedEventArgs& e);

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
    void UpdatePeerVisibility();

    // Attaches this element as a root of `host` (the window's content or popup layer).
    void AttachToHost(ILayoutHost* host);
    friend class Window;
    friend class LayoutPass;

private:
    void SetHostRecursive(ILayoutHost* host, bool live);
    void DetachHostRecursive();
    void ApplyPeerGeometry();
    void RaiseLoadedPending();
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
    bool _measureDirty = true;
    bool _arrangeDirty = true;
    bool _hasMeasured = false;
    bool _hasArranged = false;
    bool _inMeasure = false;
    bool _isLoaded = false;
    bool _loadPending = false;
    bool _sizeReported = false;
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
