/*
 * Carries drags between Qt's drag events and the element tree, in both directions. For incoming
 * drags, an event filter on a window's host widget finds the nearest element that allows drops,
 * raises the routed drag events on it and its ancestors, and turns their answer into the Qt
 * action. The data view, current target and accepted operations are kept from the enter to the
 * leave or drop, so the enter must come first. For outgoing drags, a package is wrapped as mime
 * data, the drag is run until it ends, and the result is reported through the package's completion
 * event.
 */
#include "platform/xaml/DragDrop.h"

#include "platform/datatransfer/DataPackageView.h"
#include "platform/datatransfer/PackageMimeData.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/Window.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace platform::xaml {

using applicationmodel::datatransfer::DataPackageOperation;
using applicationmodel::datatransfer::DataPackagePtr;
using applicationmodel::datatransfer::DataPackageView;
using applicationmodel::datatransfer::OperationCompletedEventArgs;
using applicationmodel::datatransfer::PackageMimeData;

// ---- the element's side ----

const DependencyProperty* UIElement::AllowDropProperty()
{
    // Registered on the first call and shared afterwards. The default of false means an element is
    // passed over as a drop target until it opts in.
    static const auto* p = DependencyProperty::Register(QStringLiteral("AllowDrop"), QMetaType::fromType<bool>(),
                                                        QStringLiteral("UIElement"), PropertyMetadata(false));
    return p;
}

bool UIElement::AllowDrop() const { return GetValue(AllowDropProperty()).toBool(); }
void UIElement::AllowDrop(bool value) { SetValue(AllowDropProperty(), value); }

// Name must fit three uses at once: the accessor's prefix, the id's text and the UIElement member
// the id points to.
#define CALVANE_DRAG_EVENT_ID(Name)                                                                                   \
    const RoutedEventId<DragEventArgs>& UIElement::Name##Event()                                                     \
    {                                                                                                                 \
        static const RoutedEventId<DragEventArgs> id{QStringLiteral(#Name), &UIElement::Name};                       \
        return id;                                                                                                    \
    }
CALVANE_DRAG_EVENT_ID(DragEnter)
CALVANE_DRAG_EVENT_ID(DragOver)
CALVANE_DRAG_EVENT_ID(DragLeave)
CALVANE_DRAG_EVENT_ID(Drop)
#undef CALVANE_DRAG_EVENT_ID

Point DragEventArgs::GetPosition(const std::shared_ptr<UIElement>& relativeTo) const
{
    // Without an element the position stays in window coordinates. Otherwise the element's
    // transform is undone: for one shifted by (100, 50), a pointer at (120, 80) gives (20, 30).
    if (!relativeTo)
        return _position;
    const QPointF p = relativeTo->TransformToWindow().inverted().map(QPointF(_position.X, _position.Y));
    return {p.x(), p.y()};
}

std::shared_ptr<DragOperationDeferral> DragEventArgs::GetDeferral()
{
    // Created on the first request, so handlers along one route share a single deferral, and a
    // drop nobody deferred has none to wait for.
    if (!_deferral)
        _deferral = std::make_shared<DragOperationDeferral>();
    return _deferral;
}

namespace {

DataPackageOperation OperationsOf(Qt::DropActions actions)
{
    DataPackageOperation ops = DataPackageOperation::None;
    if (actions.testFlag(Qt::CopyAction))
        ops = ops | DataPackageOperation::Copy;
    if (actions.testFlag(Qt::MoveAction))
        ops = ops | DataPackageOperation::Move;
    if (actions.testFlag(Qt::LinkAction))
        ops = ops | DataPackageOperation::Link;
    return ops;
}

Qt::DropActions ActionsOf(DataPackageOperation ops)
{
    Qt::DropActions actions;
    if (HasOperation(ops, DataPackageOperation::Copy))
        actions |= Qt::CopyAction;
    if (HasOperation(ops, DataPackageOperation::Move))
        actions |= Qt::MoveAction;
    if (HasOperation(ops, DataPackageOperation::Link))
        actions |= Qt::LinkAction;
    return actions;
}

// The one action to report for the accepted operations: the proposed one when it is among them.
Qt::DropAction ActionFor(DataPackageOperation accepted, Qt::DropAction proposed)
{
    // With Copy and Move accepted, a proposed Move is kept, while a proposed Link falls back to
    // Copy, the first match in the order copy, move, link. Nothing accepted gives IgnoreAction.
    const Qt::DropActions actions = ActionsOf(accepted);
    if (actions.testFlag(proposed))
        return proposed;
    for (Qt::DropAction a : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (actions.testFlag(a))
            return a;
    return Qt::IgnoreAction;
}

system::VirtualKeyModifiers ModifiersOf(Qt::KeyboardModifiers m) { return system::VirtualKeyModifiersFromQt(int(m)); }

// Raises a drag event on `target` and then on each of its ancestors.
void RaiseDragEvent(const UIElementPtr& target, RoutedEvent<DragEventArgs> UIElement::*member, DragEventArgs& args)
{
    // The ancestors get the same args object, so an answer set by an inner handler is visible to
    // outer ones, which may replace it. The parent is read only after an element's handlers have
    // run, so a handler that moves the element changes the rest of the route.
    args.OriginalSource(target);
    for (UIElementPtr e = target; e; e = e->VisualParentPtr())
        Guarded("drag and drop", [&] { ((*e).*member).Invoke(e, args); });
}

// Routes the drags over one window's host widget (an event filter on it).
class DropRouter : public QObject {
public:
    // The host is the QObject parent and so deletes the router; the window is only borrowed and
    // must stay valid while the host receives drag events.
    DropRouter(Window* window, QWidget* host) : QObject(host), _window(window)
    {
        host->setAcceptDrops(true);
        host->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != parent())
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Returning true
            // keeps the event from the widget's own handlers, which leaves the accept state as set
            // here.
            Guarded("drag and drop", [&] { OnMove(static_cast<QDragMoveEvent*>(event), event->type() == QEvent::DragEnter); });
            return true;
        case QEvent::DragLeave:
            Guarded("drag and drop", [&] { OnLeave(); });
            return true;
        case QEvent::Drop:
            Guarded("drag and drop", [&] { OnDrop(static_cast<QDropEvent*>(event)); });
            return true;
        default:
            return false;
        }
    }

private:
    UIElementPtr TargetAt(QPointF p) const
    {
        // The hit element is often a deep child, so the walk upwards lets a container with
        // AllowDrop take drops over its content.
        for (UIElementPtr e = _window->ElementAt({p.x(), p.y()}); e; e = e->VisualParentPtr())
            if (e->AllowDrop())
                return e;
        return nullptr;
    }

    DragEventArgs ArgsFor(const QDropEvent* e) const
    {
        // Built anew for each event, so an answer does not carry over from one event to the next
        // unless it is copied through _accepted.
        return DragEventArgs(_view, OperationsOf(e->possibleActions()), {e->position().x(), e->position().y()},
                             ModifiersOf(e->modifiers()));
    }

    // Moves the drag to the target under the pointer: DragLeave on the one it leaves, DragEnter
    // on the one it reaches (whose answer stands until the next DragOver).
    void Retarget(const QDropEvent* e)
    {
        const UIElementPtr target = TargetAt(e->position());
        // The target is held weakly: if it was destroyed during the drag this is null, and no
        // DragLeave is raised for it.
        const UIElementPtr old = _target.lock();
        if (target == old)
            return;
        if (old) {
            DragEventArgs leave = ArgsFor(e);
            RaiseDragEvent(old, &UIElement::DragLeave, leave);
        }
        // Recorded before DragEnter is raised, and the old answer is dropped, so the previous
        // element's acceptance cannot pass to the new one.
        _target = target;
        _accepted = DataPackageOperation::None;
        if (target) {
            DragEventArgs enter = ArgsFor(e);
            RaiseDragEvent(target, &UIElement::DragEnter, enter);
            // Limited to what the source offers: a handler that accepts Move when only Copy is
            // allowed ends up with None.
            _accepted = enter.AcceptedOperation() & enter.AllowedOperations();
        }
    }

    void OnMove(QDragMoveEvent* e, bool entering)
    {
        if (entering) {
            // Forgetting the target makes Retarget raise DragEnter again even when the drag comes
            // in over the same element as before. A drag of this program's own package is viewed
            // directly rather than through its mime form.
            _target.reset();
            if (auto* ours = qobject_cast<const PackageMimeData*>(e->mimeData()))
                _view = std::make_shared<DataPackageView>(ours->Package());
            else
                _view = std::make_shared<DataPackageView>(e->mimeData());
        }
        if (!_view)
            return;
        Retarget(e);
        // Looked up again because the handlers run by Retarget may have released the element. On
        // reaching a new element, DragEnter and DragOver come from the same Qt event, and the
        // DragOver answer replaces the earlier one.
        if (const UIElementPtr target = _target.lock()) {
            DragEventArgs over = ArgsFor(e);
            RaiseDragEvent(target, &UIElement::DragOver, over);
            _accepted = over.AcceptedOperation() & over.AllowedOperations();
        }
        const Qt::DropAction action = ActionFor(_accepted, e->proposedAction());
        if (action == Qt::IgnoreAction) {
            // A refused enter is still accepted as an event, or Qt sends no further moves; the
            // refusal is its action.
            if (entering) {
                e->accept();
                e->setDropAction(Qt::IgnoreAction);
            } else {
                e->ignore();
            }
            return;
        }
        // The action is set explicitly because it may differ from the proposed one, as when Move
        // is proposed but only Copy was accepted.
        e->setDropAction(action);
        e->accept();
    }

    void OnLeave()
    {
        // A leave event carries no position, actions or modifiers, so the args hold empty ones.
        if (const UIElementPtr old = _target.lock(); old && _view) {
            DragEventArgs leave(_view, DataPackageOperation::None, {}, system::VirtualKeyModifiers::None);
            RaiseDragEvent(old, &UIElement::DragLeave, leave);
        }
        Reset();
    }

    void OnDrop(QDropEvent* e)
    {
        if (!_view) {
            e->ignore();
            return;
        }
        // The pointer may be over another element than at the last move; that element then gets
        // DragEnter, and its answer decides the drop.
        Retarget(e);
        const UIElementPtr target = _target.lock();
        // The state is copied and cleared before any Drop handler runs, because the nested loop
        // below can deliver a new drag to this router, which then must not mix with this one.
        auto view = _view;
        const DataPackageOperation accepted = _accepted;
        Reset();
        if (!target || accepted == DataPackageOperation::None) {
            e->ignore();
            return;
        }
        // Another application's data is read whole now, while its source still offers it.
        view->Materialize();
        DragEventArgs drop(view, OperationsOf(e->possibleActions()), {e->position().x(), e->position().y()},
                           ModifiersOf(e->modifiers()));
        // Starts from the answer given while hovering, so a Drop handler that sets nothing keeps
        // it.
        drop.AcceptedOperation(accepted);
        RaiseDragEvent(target, &UIElement::Drop, drop);
        if (auto deferral = drop.Deferral(); deferral && !deferral->IsCompleted()) {
            // The drop stays open until its handler is done; the window keeps painting.
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (deferral->IsCompleted())
                    loop.quit();
            });
            // Completion is polled every 10 ms. The args and the event stay alive on the stack
            // below the loop, so a deferred handler can still use the args until it completes.
            poll.start(10);
            loop.exec();
        }
        // Read after the wait, so an operation chosen late, just before the deferral completes,
        // still counts.
        const Qt::DropAction action = ActionFor(drop.AcceptedOperation() & drop.AllowedOperations(), e->proposedAction());
        if (action == Qt::IgnoreAction) {
            e->ignore();
            return;
        }
        e->setDropAction(action);
        e->accept();
    }

    void Reset()
    {
        _target.reset();
        _view.reset();
        _accepted = DataPackageOperation::None;
    }

    Window* _window;
    std::shared_ptr<DataPackageView> _view;
    std::weak_ptr<UIElement> _target;
    DataPackageOperation _accepted = DataPackageOperation::None;
};

DragExecutor& Executor()
{
    // Empty by default, which makes DoDragDrop run a real Qt drag.
    static DragExecutor executor;
    return executor;
}

} // namespace

void InstallDropRouting(Window& window, QWidget* host)
{
    if (host)
        new DropRouter(&window, host);
}

DragExecutor SetDragExecutorForTesting(DragExecutor executor)
{
    // The previous executor is handed back so that a test can restore it afterwards.
    DragExecutor previous = std::move(Executor());
    Executor() = std::move(executor);
    return previous;
}

// Blocks until the drag has ended. Without a package or a host widget it returns None at once and
// does not raise OperationCompleted.
DataPackageOperation DoDragDrop(const UIElementPtr& source, const DataPackagePtr& package)
{
    if (!package)
        return DataPackageOperation::None;
    // A source that is null or not hosted by a Window falls back to the current window, if there
    // is one.
    Window* window = source ? dynamic_cast<Window*>(source->Host()) : nullptr;
    if (!window)
        window = Window::CurrentIfAny();
    QWidget* host = window ? window->HostWidget() : nullptr;
    if (!host)
        return DataPackageOperation::None;
    // A package that requests no operation is offered as a copy, since a drag with no allowed
    // action could not be dropped.
    Qt::DropActions allowed = ActionsOf(package->RequestedOperation());
    if (!allowed)
        allowed = Qt::CopyAction;
    // The default action for the target: Move and Link allowed gives Move, and Copy wins whenever
    // it is allowed.
    const Qt::DropAction preferred = allowed.testFlag(Qt::CopyAction) ? Qt::CopyAction
                                     : allowed.testFlag(Qt::MoveAction) ? Qt::MoveAction
                                                                        : Qt::LinkAction;
    // Qt deletes the drag (and the mime data with it) once the desktop is done with it, which
    // may be after exec returns: a target may still ask for the data then.
    auto* drag = new QDrag(host);
    drag->setMimeData(new PackageMimeData(package));
    Qt::DropAction result = Qt::IgnoreAction;
    if (const DragExecutor executor = Executor()) {
        // The executor stands in for exec, after which Qt would delete the drag, so the deletion
        // is scheduled here.
        result = executor(drag, allowed);
        drag->deleteLater();
    } else {
        result = drag->exec(allowed, preferred);
    }
    // The release that ended the drag went to the target, not to the tree.
    if (auto captured = UIElement::CapturedElement(1))
        captured->ReleasePointerCaptures();
    const DataPackageOperation operation = result == Qt::IgnoreAction ? DataPackageOperation::None : OperationsOf(result);
    // Raised for a cancelled drag too, with None, so the source can tell whether to remove moved
    // data.
    Guarded("drag completion", [&] { package->OperationCompleted.Raise(package, OperationCompletedEventArgs(operation)); });
    return operation;
}

} // namespace platform::xaml
