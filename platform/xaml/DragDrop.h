#pragma once
// Drag and drop between the element tree and the desktop, with data packages.
//
// Dropping on the tree: the window's host widget accepts Qt's drags and routes them to the
// element under the pointer, or rather to the nearest element at or above it with AllowDrop:
// DragEnter when the pointer reaches such a target, DragOver at every move, DragLeave when it
// leaves (for another target, or the window), Drop when the user lets go; each event goes from
// the target up through its ancestors. The AcceptedOperation a DragEnter or DragOver handler
// sets (when the source allows it) is what the desktop shows and what a Drop does; None refuses.
// Drop handlers read the data right away (a drop of another application is read whole as it
// lands, so it stays readable after the source has moved on); a handler that takes a deferral
// holds the drop open, with the event loop turning, until the deferral completes.
//
// Dragging out: DoDragDrop hands a package to a Qt drag (QDrag with a PackageMimeData), so a
// deferred provider runs only when the target asks for the data, which may be after the drop.
// A cancelled drag runs no provider and reports None.
#include "platform/datatransfer/DataPackage.h"
#include "platform/xaml/UIElement.h"

#include <QtGlobal>
#include <functional>

class QDrag;
class QWidget;

namespace platform::xaml {

class Window;

// Makes `window` route Qt's drags to its elements (done by the window itself).
void InstallDropRouting(Window& window, QWidget* host);

// Drags `package` out of the window of `source` and waits for the drag to end. Answers the
// operation the target took (None when the drag was cancelled) and raises the package's
// OperationCompleted with it. On this desktop the event loop keeps turning meanwhile.
applicationmodel::datatransfer::DataPackageOperation DoDragDrop(const UIElementPtr& source,
                                                                const applicationmodel::datatransfer::DataPackagePtr& package);

// What carries out a drag (QDrag::exec unless replaced): tests stand in for the desktop's
// drag and for the application that receives the drop. Answers the previous one.
using DragExecutor = std::function<Qt::DropAction(QDrag* drag, Qt::DropActions allowed)>;
DragExecutor SetDragExecutorForTesting(DragExecutor executor);

} // namespace platform::xaml
