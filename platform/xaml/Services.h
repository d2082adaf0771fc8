#pragma once
// Small view services: the on-screen keyboard (never shown on this platform; tests raise its
// events), design mode (never on), and tooltips.
#include "platform/foundation/Event.h"
#include "platform/xaml/UIElement.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace platform::ui::viewmanagement {

class InputPaneVisibilityEventArgs {
public:
    explicit InputPaneVisibilityEventArgs(xaml::Rect occluded) : _occluded(occluded) {}
    xaml::Rect OccludedRect() const { return _occluded; }
    bool EnsuredFocusedElementInView() const { return _ensured; }
    void EnsuredFocusedElementInView(bool v) { _ensured = v; }

private:
    xaml::Rect _occluded;
    bool _ensured = false;
};

class InputPane {
public:
    static std::shared_ptr<InputPane> GetForCurrentView();
    // The part of the window the keyboard covers; empty while it is hidden.
    xaml::Rect OccludedRect() const { return _occluded; }
    bool Visible() const { return !_occluded.IsEmpty(); }
    // There is no on-screen keyboard here: these answer false.
    bool TryShow() { return false; }
    bool TryHide() { return false; }

    Event<InputPane*, InputPaneVisibilityEventArgs&> Showing;
    Event<InputPane*, InputPaneVisibilityEventArgs&> Hiding;

    // Test hooks: act as if a keyboard covering `occluded` appeared, or went away.
    void RaiseShowingForTesting(xaml::Rect occluded);
    void RaiseHidingForTesting();

private:
    xaml::Rect _occluded;
};

} // namespace platform::ui::viewmanagement

namespace platform::applicationmodel {

struct DesignMode {
    static bool DesignModeEnabled() { return false; }
    static bool DesignMode2Enabled() { return false; }
};

} // namespace platform::applicationmodel

namespace platform::xaml::controls {

class ToolTipService {
public:
    static const DependencyProperty* ToolTipProperty();
    // A text (or anything convertible to one) shown when the pointer rests on the element; an
    // empty value removes the tooltip.
    static void SetToolTip(const DependencyObjectPtr& element, const QVariant& value);
    static QVariant GetToolTip(const DependencyObjectPtr& element);
};

} // namespace platform::xaml::controls
