#pragma once
// Arguments of the drop-target events (DragEnter, DragOver, DragLeave, Drop) of UIElement.
#include "platform/datatransfer/DataPackage.h"
#include "platform/xaml/RoutedEvents.h"
#include "platform/xaml/Types.h"
#include "platform/xaml/VirtualKey.h"

#include <QString>
#include <atomic>
#include <memory>

namespace platform::applicationmodel::datatransfer {
class DataPackageView;
}

namespace platform::xaml {

class UIElement;

// What the drag shows over the target. The desktop's drag shows no caption, so these are kept
// for the application's own use (a target may show the caption itself).
class DragUIOverride {
public:
    QString Caption() const { return _caption; }
    void Caption(const QString& value) { _caption = value; }
    bool IsCaptionVisible() const { return _captionVisible; }
    void IsCaptionVisible(bool value) { _captionVisible = value; }
    bool IsContentVisible() const { return _contentVisible; }
    void IsContentVisible(bool value) { _contentVisible = value; }
    bool IsGlyphVisible() const { return _glyphVisible; }
    void IsGlyphVisible(bool value) { _glyphVisible = value; }
    void Clear() { *this = DragUIOverride(); }

private:
    QString _caption;
    bool _captionVisible = true;
    bool _contentVisible = true;
    bool _glyphVisible = true;
};

// A drop handler that goes on after it returns takes a deferral: the drop is reported to the
// source as finished only once the deferral is completed.
class DragOperationDeferral {
public:
    // Callable from any thread.
    void Complete() { _done = true; }
    bool IsCompleted() const { return _done; }

private:
    std::atomic<bool> _done{false};
};

class DragEventArgs : public HandledRoutedEventArgs {
public:
    using DataPackageOperation = applicationmodel::datatransfer::DataPackageOperation;

    // The dragged data (read it in Drop; in DragEnter/DragOver ask what it contains).
    const std::shared_ptr<applicationmodel::datatransfer::DataPackageView>& DataView() const { return _view; }
    // What the target will do when the data is dropped here: None refuses the drop. Set it in
    // DragEnter or DragOver; it must be one of AllowedOperations.
    DataPackageOperation AcceptedOperation() const { return _accepted; }
    void AcceptedOperation(DataPackageOperation value) { _accepted = value; }
    DataPackageOperation AllowedOperations() const { return _allowed; }
    xaml::DragUIOverride& DragUIOverride() { return _ui; }
    system::VirtualKeyModifiers Modifiers() const { return _modifiers; }
    // The pointer relative to `relativeTo` (the window when null).
    Point GetPosition(const std::shared_ptr<UIElement>& relativeTo) const;
    std::shared_ptr<DragOperationDeferral> GetDeferral();

    // Filled by the window that routes the drag.
    DragEventArgs(std::shared_ptr<applicationmodel::datatransfer::DataPackageView> view, DataPackageOperation allowed,
                  Point windowPosition, system::VirtualKeyModifiers modifiers)
        : _view(std::move(view)), _allowed(allowed), _position(windowPosition), _modifiers(modifiers)
    {
    }
    const std::shared_ptr<DragOperationDeferral>& Deferral() const { return _deferral; }

private:
    std::shared_ptr<applicationmodel::datatransfer::DataPackageView> _view;
    DataPackageOperation _accepted = DataPackageOperation::None;
    DataPackageOperation _allowed = DataPackageOperation::None;
    Point _position;
    system::VirtualKeyModifiers _modifiers = system::VirtualKeyModifiers::None;
    xaml::DragUIOverride _ui;
    std::shared_ptr<DragOperationDeferral> _deferral;
};

} // namespace platform::xaml
