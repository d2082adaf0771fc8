/*
 * Declares the containers that place child elements and the value types that describe grid tracks.
 * Panels own their children through the visual tree of the base class and expose them as a
 * collection bound to the panel. Each layout class overrides the measure and arrange hooks, and
 * its settings are static dependency properties with typed accessors on top. Per-child settings
 * such as a grid row or canvas position are attached properties, stored on the child and read by
 * the parent during layout.
 */
#pragma once
// Panels: Panel (children and background), StackPanel, Grid, Canvas; and Border.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/Brush.h"

#include <vector>

namespace platform::xaml::controls {

class Panel;

// The children of a panel; changing it changes the panel's visual children.
class UIElementCollection {
public:
    // Keeps a reference to the panel, so the collection must not outlive it.
    explicit UIElementCollection(Panel& owner) : _owner(owner) {}
    size_t Size() const;
    UIElementPtr GetAt(size_t index) const;
    void Append(UIElementPtr element);
    void InsertAt(size_t index, UIElementPtr element);
    void RemoveAt(size_t index);
    bool Remove(const UIElementPtr& element);
    void Clear();
    // Index of `element`, or -1.
    int IndexOf(const UIElementPtr& element) const;
    // A snapshot: later changes to the panel do not show in it.
    std::vector<UIElementPtr> ToVector() const;

private:
    Panel& _owner;
};

class Panel : public FrameworkElement {
public:
    static const DependencyProperty* BackgroundProperty();
    media::BrushPtr Background() const;
    void Background(const media::BrushPtr& brush);

    // Returned by reference, so edits through it act on this panel directly.
    UIElementCollection& Children() { return _children; }
    void Render(QPainter& painter) override;

protected:
    // Protected, so a plain Panel cannot be created directly by outside code; it serves as a base
    // for the layouts below.
    explicit Panel(QWidget* peer = nullptr);
    // Gives the collection the panel's own access rights, which it uses to change the visual
    // children.
    friend class UIElementCollection;

private:
    // Passing *this during construction works because the collection's constructor only stores the
    // reference and calls nothing on the panel.
    UIElementCollection _children{*this};
};

class StackPanel : public Panel {
public:
    StackPanel();
    static const DependencyProperty* OrientationProperty();
    static const DependencyProperty* SpacingProperty();
    // The type is qualified because the method of the same name hides it inside the class.
    controls::Orientation Orientation() const;
    void Orientation(controls::Orientation value);
    double Spacing() const;
    void Spacing(double value);

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
};

enum class GridUnitType { Auto = 0, Pixel = 1, Star = 2 };

// A track length whose Value depends on the unit: a size for Pixel, a weight for Star, and ignored
// in sizing for Auto. A default one is a single star.
struct GridLength {
    double Value = 1;
    controls::GridUnitType GridUnitType = controls::GridUnitType::Star;
    // The fixed Value of 1 makes all lengths built this way compare equal, as operator== looks at
    // both members.
    static GridLength Auto() { return {1, controls::GridUnitType::Auto}; }
    static GridLength Pixels(double v) { return {v, controls::GridUnitType::Pixel}; }
    static GridLength Star(double v = 1) { return {v, controls::GridUnitType::Star}; }
    bool IsAuto() const { return GridUnitType == controls::GridUnitType::Auto; }
    bool IsStar() const { return GridUnitType == controls::GridUnitType::Star; }
    bool IsAbsolute() const { return GridUnitType == controls::GridUnitType::Pixel; }
    friend bool operator==(const GridLength&, const GridLength&) = default;
};

// The height must stay the first member, because Grid::AddRow builds a definition from {height}
// and leaves the rest at their defaults. ActualHeight is an output, written when the grid is
// arranged.
struct RowDefinition {
    GridLength Height = GridLength::Star();
    double MinHeight = 0;
    double MaxHeight = Infinity;
    double ActualHeight = 0;
};

// The column counterpart, with the same rule for member order and the same use of the actual size
// as an output.
struct ColumnDefinition {
    GridLength Width = GridLength::Star();
    double MinWidth = 0;
    double MaxWidth = Infinity;
    double ActualWidth = 0;
};

// Divides its area into rows and columns and places each child in a cell that may span several of
// them. Children without settings go to row 0, column 0 with a span of 1.
class Grid : public Panel {
public:
    Grid();
    static const DependencyProperty* RowProperty();
    static const DependencyProperty* ColumnProperty();
    static const DependencyProperty* RowSpanProperty();
    static const DependencyProperty* ColumnSpanProperty();
    static int GetRow(const UIElementPtr& element);
    static void SetRow(const UIElementPtr& element, int value);
    static int GetColumn(const UIElementPtr& element);
    static void SetColumn(const UIElementPtr& element, int value);
    static int GetRowSpan(const UIElementPtr& element);
    static void SetRowSpan(const UIElementPtr& element, int value);
    static int GetColumnSpan(const UIElementPtr& element);
    static void SetColumnSpan(const UIElementPtr& element, int value);

    // Change the definitions through these, then the grid measures again.
    std::vector<RowDefinition>& RowDefinitions() { return _rows; }
    std::vector<ColumnDefinition>& ColumnDefinitions() { return _columns; }
    // Adding a track this way also requests a new measure, so the caller need not do so.
    void AddRow(GridLength height) { _rows.push_back({height}); InvalidateMeasure(); }
    void AddColumn(GridLength width) { _columns.push_back({width}); InvalidateMeasure(); }

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;

private:
    // Working state of one row or column during layout, kept apart from the public definitions.
    // Tracks() fills it by position, so the member order matters.
    struct Track {
        GridLength length;
        double min = 0;
        double max = Infinity;
        double size = 0;      // resolved size
        double content = 0;   // largest desired size of single-span children
    };
    // A child with its placement already clamped to the tracks that exist, so layout code can
    // index with these numbers directly.
    struct Cell {
        UIElementPtr element;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Track> Tracks(bool rows) const;
    std::vector<Cell> Cells(size_t rowCount, size_t columnCount) const;
    static void ResolveStars(std::vector<Track>& tracks, double available);
    static double SpanSize(const std::vector<Track>& tracks, int start, int span);

    std::vector<RowDefinition> _rows;
    std::vector<ColumnDefinition> _columns;
    // Results of the last measure, reused by arrange. They are copies, so their count can differ
    // from that of the definitions once those change.
    std::vector<Track> _measuredRows;
    std::vector<Track> _measuredColumns;
};

class Canvas : public Panel {
public:
    Canvas();
    static const DependencyProperty* LeftProperty();
    static const DependencyProperty* TopProperty();
    static const DependencyProperty* ZIndexProperty();
    static double GetLeft(const UIElementPtr& element);
    static void SetLeft(const UIElementPtr& element, double value);
    static double GetTop(const UIElementPtr& element);
    static void SetTop(const UIElementPtr& element, double value);

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
};

// Draws a frame and background around at most one child. It derives from FrameworkElement and not
// Panel, so it has no child collection and registers its own background property.
class Border : public FrameworkElement {
public:
    Border();
    static const DependencyProperty* BackgroundProperty();
    static const DependencyProperty* BorderBrushProperty();
    static const DependencyProperty* BorderThicknessProperty();
    static const DependencyProperty* CornerRadiusProperty();
    static const DependencyProperty* PaddingProperty();

    UIElementPtr Child() const { return _child; }
    void Child(UIElementPtr child);
    media::BrushPtr Background() const;
    void Background(const media::BrushPtr& brush);
    media::BrushPtr BorderBrush() const;
    void BorderBrush(const media::BrushPtr& brush);
    Thickness BorderThickness() const;
    void BorderThickness(Thickness value);
    xaml::CornerRadius CornerRadius() const;
    void CornerRadius(xaml::CornerRadius value);
    Thickness Padding() const;
    void Padding(Thickness value);

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;

private:
    // Refers to the same element that is attached as a visual child; change it only through
    // Child() so the two stay in agreement. Null means no child.
    UIElementPtr _child;
};

// Paints a background and a border of the given thickness and radius inside `rect`.
void PaintBox(QPainter& painter, const QRectF& rect, const media::BrushPtr& background,
              const media::BrushPtr& border, Thickness thickness, xaml::CornerRadius radius);

} // namespace platform::xaml::controls
