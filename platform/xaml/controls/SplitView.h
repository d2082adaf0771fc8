#pragma once
// SplitView: a pane beside or over the content. Inline modes give the open pane its own column;
// overlay modes draw it over the content and close it on a click outside it or Escape; the
// compact modes keep a narrow strip of the pane when it is closed.
#include "platform/xaml/controls/Control.h"

namespace platform::xaml::controls {

enum class SplitViewDisplayMode { Overlay = 0, Inline = 1, CompactOverlay = 2, CompactInline = 3 };
enum class SplitViewPanePlacement { Left = 0, Right = 1 };

class SplitViewPaneClosingEventArgs {
public:
    bool Cancel() const { return _cancel; }
    void Cancel(bool value) { _cancel = value; }

private:
    bool _cancel = false;
};

class SplitView : public Control {
public:
    SplitView();
    ~SplitView() override;

    static const DependencyProperty* DisplayModeProperty();
    static const DependencyProperty* IsPaneOpenProperty();
    static const DependencyProperty* OpenPaneLengthProperty();
    static const DependencyProperty* CompactPaneLengthProperty();
    static const DependencyProperty* PanePlacementProperty();
    static const DependencyProperty* PaneBackgroundProperty();

    SplitViewDisplayMode DisplayMode() const;
    void DisplayMode(SplitViewDisplayMode value);
    bool IsPaneOpen() const;
    void IsPaneOpen(bool value);
    double OpenPaneLength() const;
    void OpenPaneLength(double value);
    double CompactPaneLength() const;
    void CompactPaneLength(double value);
    SplitViewPanePlacement PanePlacement() const;
    void PanePlacement(SplitViewPanePlacement value);
    // The pane's fill; the theme resource "SystemControlPageBackgroundChromeLowBrush" when unset.
    media::BrushPtr PaneBackground() const;
    void PaneBackground(const media::BrushPtr& brush);

    UIElementPtr Pane() const { return _pane; }
    void Pane(UIElementPtr pane);
    UIElementPtr Content() const { return _content; }
    void Content(UIElementPtr content);

    // Width the pane takes now (0 when it is hidden).
    double ActualPaneWidth() const;
    // True when the pane is open over the content in an overlay mode (a click outside closes it).
    bool IsLightDismissActive() const;
    // Closes the pane as a click outside it would: PaneClosing (which may cancel), then the close.
    void LightDismiss();

    Event<const InspectablePtr&, SplitViewPaneClosingEventArgs&> PaneClosing;
    Event<const InspectablePtr&, const InspectablePtr&> PaneClosed;
    Event<const InspectablePtr&, const InspectablePtr&> PaneOpening;
    Event<const InspectablePtr&, const InspectablePtr&> PaneOpened;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;

private:
    class PaneRoot;
    class DismissLayer;
    // Pane width and content column for `width`: {pane width, content x, content width, pane x}.
    struct Columns {
        double pane = 0, contentX = 0, contentWidth = 0, paneX = 0;
    };
    Columns ColumnsFor(double width) const;
    void RebuildChildren();

    UIElementPtr _pane;
    UIElementPtr _content;
    std::shared_ptr<PaneRoot> _paneRoot;
    std::shared_ptr<DismissLayer> _dismiss;
    bool _dismissing = false;
};

} // namespace platform::xaml::controls
