/*
 * Lays out and paints child elements in two passes: a measure pass works out the size a container
 * wants, and an arrange pass gives its children rectangles within the final size. Settings live in
 * dependency properties, whose registration options or callbacks ask for a new layout or repaint
 * when a value changes. Arranging relies on the measuring before it, because it reads the
 * children's desired sizes and, for a grid, the track sizes that measuring saved. The child
 * collection stores no elements itself and forwards to its panel, while a border keeps one child
 * and paints through a free function.
 */
#include "platform/xaml/controls/Panel.h"

#include "platform/foundation/Error.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace platform::xaml::controls {

namespace {

unsigned kMeasure = PropertyOptions::AffectsMeasure;

// The property accepts a value of any type and defaults to an empty variant, which the render code
// treats as nothing to paint. It affects rendering only, since a brush has no influence on layout
// sizes.
const DependencyProperty* RegisterBrush(const char* name, const char* owner)
{
    return DependencyProperty::Register(QString::fromLatin1(name), DependencyProperty::AnyType(),
                                        QString::fromLatin1(owner),
                                        PropertyMetadata(QVariant(), {}, PropertyOptions::AffectsRender));
}

// NaN and both infinities become 0, so one bad spacing, minimum or position cannot spread through
// the sums of a layout pass. Negative numbers pass unchanged.
double Finite(double v) { return std::isfinite(v) ? v : 0; }

} // namespace

// ---- collection ----

size_t UIElementCollection::Size() const { return _owner.VisualChildrenCount(); }
UIElementPtr UIElementCollection::GetAt(size_t index) const { return _owner.VisualChild(index); }
void UIElementCollection::Append(UIElementPtr element) { _owner.AppendVisualChild(std::move(element)); }
void UIElementCollection::InsertAt(size_t index, UIElementPtr element)
{
    // An index equal to Size() is accepted and inserts at the end: with three children, 3 is valid
    // and 4 throws.
    if (index > Size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    _owner.InsertVisualChild(index, std::move(element));
}
void UIElementCollection::RemoveAt(size_t index) { _owner.RemoveVisualChildAt(index); }
bool UIElementCollection::Remove(const UIElementPtr& element)
{
    // Only the first match is removed; an element that is not a child yields false rather than an
    // exception.
    const int i = IndexOf(element);
    if (i < 0)
        return false;
    _owner.RemoveVisualChildAt(size_t(i));
    return true;
}
void UIElementCollection::Clear() { _owner.ClearVisualChildren(); }
int UIElementCollection::IndexOf(const UIElementPtr& element) const
{
    const auto& children = _owner.VisualChildren();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i] == element)
            return int(i);
    return -1;
}
// Returns a copy, so the layout loops keep a stable list even if measuring or arranging a child
// changes the panel's children.
std::vector<UIElementPtr> UIElementCollection::ToVector() const { return _owner.VisualChildren(); }

// ---- Panel ----

Panel::Panel(QWidget* peer) : FrameworkElement(peer) {}

const DependencyProperty* Panel::BackgroundProperty()
{
    // The function-local static registers the property once, on the first call, and later calls
    // return the same pointer. The other property accessors here follow this pattern, which avoids
    // depending on the initialization order of globals.
    static const auto* p = RegisterBrush("Background", "Panel");
    return p;
}
media::BrushPtr Panel::Background() const { return Unbox<media::Brush>(GetValue(BackgroundProperty())); }
void Panel::Background(const media::BrushPtr& brush) { SetValue(BackgroundProperty(), Box(brush)); }

void Panel::Render(QPainter& painter)
{
    // The rectangle starts at 0,0 because painting uses the panel's own coordinates, and its size
    // is the arranged one. With no brush set, nothing is drawn.
    if (auto bg = Background())
        painter.fillRect(QRectF(0, 0, ActualWidth(), ActualHeight()), bg->ToQBrush());
}

// ---- StackPanel ----

StackPanel::StackPanel() = default;

const DependencyProperty* StackPanel::OrientationProperty()
{
    // Orientation and spacing both change the desired size, so they are registered as affecting
    // measure and not just arrange.
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Orientation"), QMetaType::fromType<controls::Orientation>(), QStringLiteral("StackPanel"),
        PropertyMetadata(QVariant::fromValue(controls::Orientation::Vertical), {}, kMeasure));
    return p;
}
const DependencyProperty* StackPanel::SpacingProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Spacing"), QMetaType::fromType<double>(),
                                                        QStringLiteral("StackPanel"), PropertyMetadata(0.0, {}, kMeasure));
    return p;
}
controls::Orientation StackPanel::Orientation() const { return GetValueAs<controls::Orientation>(OrientationProperty()); }
void StackPanel::Orientation(controls::Orientation v) { SetValue(OrientationProperty(), QVariant::fromValue(v)); }
double StackPanel::Spacing() const { return GetValue(SpacingProperty()).toDouble(); }
void StackPanel::Spacing(double v) { SetValue(SpacingProperty(), v); }

// Adds up the children along the stacking axis and takes the largest of them across it. Three
// visible children 20 high with a spacing of 5 give a vertical stack a height of 20+5+20+5+20 =
// 70.
Size StackPanel::MeasureOverride(Size available)
{
    const bool horizontal = Orientation() == controls::Orientation::Horizontal;
    const double spacing = Finite(Spacing());
    Size result;
    int visible = 0;
    const auto children = Children().ToVector();
    for (const auto& child : children) {
        // The stacking axis is unbounded so that a child reports its natural length, while the
        // cross axis keeps the panel's limit. Collapsed children are measured too, before being
        // left out of the sum.
        child->Measure(horizontal ? Size{Infinity, available.Height} : Size{available.Width, Infinity});
        if (child->Visibility() == xaml::Visibility::Collapsed)
            continue;
        const Size d = child->DesiredSize();
        // Spacing goes in front of every visible child but the first, so collapsed children leave
        // no double gap and there is none at the end.
        if (visible++ > 0)
            (horizontal ? result.Width : result.Height) += spacing;
        if (horizontal) {
            result.Width += d.Width;
            result.Height = std::max(result.Height, d.Height);
        } else {
            result.Height += d.Height;
            result.Width = std::max(result.Width, d.Width);
        }
    }
    return result;
}

// Walks the children with the same collapse and spacing rules as MeasureOverride; the two must
// stay in step, or the children will not fill the size that was asked for. Three children 20 high
// with spacing 5 land at 0, 25 and 50.
Size StackPanel::ArrangeOverride(Size finalSize)
{
    const bool horizontal = Orientation() == controls::Orientation::Horizontal;
    const double spacing = Finite(Spacing());
    double pos = 0;
    int visible = 0;
    const auto children = Children().ToVector();
    for (const auto& child : children) {
        if (child->Visibility() == xaml::Visibility::Collapsed) {
            // A collapsed child still gets a default rectangle, so it does not keep the place it
            // had while visible.
            child->Arrange({});
            continue;
        }
        if (visible++ > 0)
            pos += spacing;
        const Size d = child->DesiredSize();
        if (horizontal) {
            // Across the stack a child is given the whole panel size, but not less than it
            // desires, so a child larger than the panel extends past its edge.
            child->Arrange({pos, 0, d.Width, std::max(finalSize.Height, d.Height)});
            pos += d.Width;
        } else {
            child->Arrange({0, pos, std::max(finalSize.Width, d.Width), d.Height});
            pos += d.Height;
        }
    }
    return finalSize;
}

// ---- Grid ----

Grid::Grid() = default;

namespace {
// These values sit on the child but steer the layout of the grid around it, hence the option that
// invalidates the parent's measure instead of the child's.
const DependencyProperty* RegisterGridAttached(const char* name, int def)
{
    return DependencyProperty::RegisterAttached(QString::fromLatin1(name), QMetaType::fromType<int>(),
                                                QStringLiteral("Grid"),
                                                PropertyMetadata(def, {}, PropertyOptions::AffectsParentMeasure));
}
} // namespace

const DependencyProperty* Grid::RowProperty()
{
    static const auto* p = RegisterGridAttached("Row", 0);
    return p;
}
const DependencyProperty* Grid::ColumnProperty()
{
    static const auto* p = RegisterGridAttached("Column", 0);
    return p;
}
const DependencyProperty* Grid::RowSpanProperty()
{
    static const auto* p = RegisterGridAttached("RowSpan", 1);
    return p;
}
const DependencyProperty* Grid::ColumnSpanProperty()
{
    static const auto* p = RegisterGridAttached("ColumnSpan", 1);
    return p;
}

// Generates the static getter and setter for one attached integer. The name is pasted into the
// matching property accessor, so Row needs a RowProperty(). Both functions throw on a null
// element, and the stored number is not range-checked here, because Cells() clamps it when the
// layout runs.
#define CALVANE_ATTACHED_INT(Name)                                                                                    \
    int Grid::Get##Name(const UIElementPtr& e)                                                                        \
    {                                                                                                                 \
        if (!e)                                                                                                       \
            throw ArgumentNullException(QStringLiteral("element"));                                                  \
        return e->GetValue(Name##Property()).toInt();                                                                \
    }                                                                                                                 \
    void Grid::Set##Name(const UIElementPtr& e, int v)                                                                \
    {                                                                                                                 \
        if (!e)                                                                                                       \
            throw ArgumentNullException(QStringLiteral("element"));                                                  \
        e->SetValue(Name##Property(), v);                                                                            \
    }
CALVANE_ATTACHED_INT(Row)
CALVANE_ATTACHED_INT(Column)
CALVANE_ATTACHED_INT(RowSpan)
CALVANE_ATTACHED_INT(ColumnSpan)
#undef CALVANE_ATTACHED_INT

std::vector<Grid::Track> Grid::Tracks(bool rows) const
{
    // Turns row or column definitions into working tracks with cleaned limits. Size and content
    // start at 0 and are filled in by the layout passes. A NaN maximum means no limit, while
    // infinity is kept since it is a valid maximum.
    std::vector<Track> tracks;
    if (rows) {
        for (const auto& r : _rows)
            tracks.push_back({r.Height, Finite(r.MinHeight), std::isnan(r.MaxHeight) ? Infinity : r.MaxHeight, 0, 0});
    } else {
        for (const auto& c : _columns)
            tracks.push_back({c.Width, Finite(c.MinWidth), std::isnan(c.MaxWidth) ? Infinity : c.MaxWidth, 0, 0});
    }
    // A grid without definitions acts as one star track that fills the space, so callers can count
    // on at least one track on each axis.
    if (tracks.empty())
        tracks.push_back({GridLength::Star(), 0, Infinity, 0, 0});
    // Unusable lengths are replaced here so the later arithmetic needs no checks: a negative, NaN
    // or infinite star weight becomes 1, and any other such length becomes 0.
    for (auto& t : tracks)
        if (!std::isfinite(t.length.Value) || t.length.Value < 0)
            t.length.Value = t.length.IsStar() ? 1 : 0;
    return tracks;
}

// Reads each child's placement and forces it into the existing tracks. Both counts must be at
// least 1, which Tracks() ensures, or the clamp bounds would be reversed.
std::vector<Grid::Cell> Grid::Cells(size_t rowCount, size_t columnCount) const
{
    std::vector<Cell> cells;
    for (const auto& child : VisualChildren()) {
        Cell c{child, 0, 0, 1, 1};
        c.row = std::clamp(GetRow(child), 0, int(rowCount) - 1);
        c.column = std::clamp(GetColumn(child), 0, int(columnCount) - 1);
        // The span limit depends on the start clamped just above, so the order matters. With 3
        // rows, a row of 5 becomes 2, and a span of 4 is then cut to 3 - 2 = 1.
        c.rowSpan = std::clamp(GetRowSpan(child), 1, int(rowCount) - c.row);
        c.columnSpan = std::clamp(GetColumnSpan(child), 1, int(columnCount) - c.column);
        cells.push_back(c);
    }
    return cells;
}

// Adds the resolved sizes of a run of tracks. It gives the extent of a cell and, when started at 0
// with the cell's index as the span, its offset: the sum of the tracks before it.
double Grid::SpanSize(const std::vector<Track>& tracks, int start, int span)
{
    double s = 0;
    for (int i = start; i < start + span && i < int(tracks.size()); ++i)
        s += tracks[size_t(i)].size;
    return s;
}

// Splits the space left by pixel and auto tracks among the stars by weight. The other tracks must
// already have their sizes, and the available length must be finite. With 300 available, 100 fixed
// and weights 1 and 3, the stars get 50 and 150.
void Grid::ResolveStars(std::vector<Track>& tracks, double available)
{
    double fixed = 0;
    for (const auto& t : tracks)
        if (!t.length.IsStar())
            fixed += t.size;
    // Fixed tracks may need more than there is; the floor of 0 then leaves the stars with nothing
    // beyond their minimums.
    double remaining = std::max(0.0, available - fixed);
    std::vector<bool> done(tracks.size(), false);
    for (size_t i = 0; i < tracks.size(); ++i)
        done[i] = !tracks[i].length.IsStar();
    // Stars share what is left in proportion; a star held at its minimum or maximum leaves the pool.
    for (size_t round = 0; round <= tracks.size(); ++round) {
        double stars = 0;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (!done[i])
                stars += tracks[i].length.Value;
        bool clamped = false;
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (done[i])
                continue;
            // The test on the weight sum avoids dividing by zero when the open stars all have
            // weight 0; their share is then 0.
            const double share = stars > 0 ? remaining * tracks[i].length.Value / stars : 0;
            if (share < tracks[i].min || share > tracks[i].max) {
                // Where the minimum exceeds the maximum, the minimum wins. Raising the upper bound
                // this way also keeps std::clamp within its precondition.
                tracks[i].size = std::clamp(share, tracks[i].min, std::max(tracks[i].min, tracks[i].max));
                remaining = std::max(0.0, remaining - tracks[i].size);
                done[i] = true;
                clamped = true;
            }
        }
        // No limit was hit in this round, so the proportional shares are final and can be stored
        // together.
        if (!clamped) {
            for (size_t i = 0; i < tracks.size(); ++i)
                if (!done[i])
                    tracks[i].size = stars > 0 ? remaining * tracks[i].length.Value / stars : 0;
            return;
        }
    }
}

// Resolves columns first, then rows, because a child's height can depend on its width. On each
// axis pixel tracks are set first, then auto tracks from their content, then stars from what
// remains. A last pass measures every child at its real cell size.
Size Grid::MeasureOverride(Size available)
{
    auto cols = Tracks(false);
    auto rows = Tracks(true);
    const auto cells = Cells(rows.size(), cols.size());
    // On an unbounded axis there is no remainder to share, so star tracks are sized by content
    // like auto tracks and ResolveStars is skipped.
    const bool widthInf = std::isinf(available.Width);
    const bool heightInf = std::isinf(available.Height);

    // Indexes the tracks without a bounds check and so depends on the spans clamped by Cells().
    const auto spanHas = [](const std::vector<Track>& t, int start, int span, auto pred) {
        for (int i = start; i < start + span; ++i)
            if (pred(t[size_t(i)]))
                return true;
        return false;
    };
    const auto isStar = [](const Track& t) { return t.length.IsStar(); };
    const auto notPixel = [](const Track& t) { return !t.length.IsAbsolute(); };

    for (auto* tracks : {&cols, &rows})
        for (auto& t : *tracks)
            t.size = t.length.IsAbsolute() ? std::clamp(t.length.Value, t.min, std::max(t.min, t.max)) : 0;

    // Columns: content of auto columns (and of star columns when the width is unbounded).
    for (const auto& c : cells) {
        // With a bounded width, a cell touching a star column has no known width yet and cannot
        // help size the auto columns. It waits for a later pass.
        if (spanHas(cols, c.column, c.columnSpan, isStar) && !widthInf)
            continue;
        // If the span holds only pixel columns, the child gets their exact sum; any other column
        // makes the width unbounded so the child shows what it would like.
        const double w = spanHas(cols, c.column, c.columnSpan, notPixel) ? Infinity : SpanSize(cols, c.column, c.columnSpan);
        c.element->Measure({w, Infinity});
        // Only single-column children feed a column's content directly. Wider ones are handled
        // below, once it is known what the columns they cover already provide.
        if (c.columnSpan == 1 && notPixel(cols[size_t(c.column)]))
            cols[size_t(c.column)].content = std::max(cols[size_t(c.column)].content, c.element->DesiredSize().Width);
    }
    for (auto& t : cols)
        if (t.length.IsAuto() || (t.length.IsStar() && widthInf))
            t.size = std::clamp(t.content, t.min, std::max(t.min, t.max));
    for (const auto& c : cells) {
        // Repeats the skip from the first loop, so the desired size read next comes from a measure
        // made in this pass.
        if (c.columnSpan < 2 || (spanHas(cols, c.column, c.columnSpan, isStar) && !widthInf))
            continue;
        // What a spanning child lacks goes to the last column of its span that is not a pixel one.
        // Over an auto column of 40 and a pixel column of 50, a child wanting 120 is 30 short, so
        // the auto column grows to 70. A span of pixel columns alone stays as it is.
        const double extra = c.element->DesiredSize().Width - SpanSize(cols, c.column, c.columnSpan);
        if (extra > 0)
            for (int i = c.column + c.columnSpan - 1; i >= c.column; --i)
                if (notPixel(cols[size_t(i)])) {
                    cols[size_t(i)].size += extra;
                    break;
                }
    }
    if (!widthInf)
        ResolveStars(cols, available.Width);

    // Rows, with the column widths known.
    for (const auto& c : cells) {
        // The same steps as for columns, now with heights: a cell touching a star row waits for
        // the final pass when the height is bounded.
        if (spanHas(rows, c.row, c.rowSpan, isStar) && !heightInf)
            continue;
        const double h = spanHas(rows, c.row, c.rowSpan, notPixel) ? Infinity : SpanSize(rows, c.row, c.rowSpan);
        // The real column width is passed in, so content that wraps reports the height it needs at
        // that width.
        c.element->Measure({SpanSize(cols, c.column, c.columnSpan), h});
        if (c.rowSpan == 1 && notPixel(rows[size_t(c.row)]))
            rows[size_t(c.row)].content = std::max(rows[size_t(c.row)].content, c.element->DesiredSize().Height);
    }
    for (auto& t : rows)
        if (t.length.IsAuto() || (t.length.IsStar() && heightInf))
            t.size = std::clamp(t.content, t.min, std::max(t.min, t.max));
    for (const auto& c : cells) {
        if (c.rowSpan < 2 || (spanHas(rows, c.row, c.rowSpan, isStar) && !heightInf))
            continue;
        const double extra = c.element->DesiredSize().Height - SpanSize(rows, c.row, c.rowSpan);
        if (extra > 0)
            for (int i = c.row + c.rowSpan - 1; i >= c.row; --i)
                if (notPixel(rows[size_t(i)])) {
                    rows[size_t(i)].size += extra;
                    break;
                }
    }
    // Auto rows must have their final size by now, since ResolveStars subtracts them from the
    // available height.
    if (!heightInf)
        ResolveStars(rows, available.Height);

    // Final measure in the cells; star tracks learn their content for the desired size.
    for (auto* tracks : {&cols, &rows})
        for (auto& t : *tracks)
            if (t.length.IsStar())
                t.content = 0;
    // The earlier passes may have skipped a child or measured it with unbounded space, so each one
    // is measured again here, and this result is what remains for arranging.
    for (const auto& c : cells) {
        c.element->Measure({SpanSize(cols, c.column, c.columnSpan), SpanSize(rows, c.row, c.rowSpan)});
        if (c.columnSpan == 1 && cols[size_t(c.column)].length.IsStar())
            cols[size_t(c.column)].content = std::max(cols[size_t(c.column)].content, c.element->DesiredSize().Width);
        if (c.rowSpan == 1 && rows[size_t(c.row)].length.IsStar())
            rows[size_t(c.row)].content = std::max(rows[size_t(c.row)].content, c.element->DesiredSize().Height);
    }

    // Finds the smallest length at which the stars, kept in proportion, still hold their content.
    // Weights 1 and 2 with contents 30 and 100 need 30 and 50 per unit of weight; the larger one
    // times 3 gives 150, which splits into 50 and 100.
    const auto desiredOf = [](const std::vector<Track>& tracks) {
        double fixed = 0, ratio = 0, stars = 0, starMin = 0;
        for (const auto& t : tracks) {
            if (t.length.IsStar()) {
                stars += t.length.Value;
                starMin += t.min;
                // A star of weight 0 cannot be divided by its weight, so it counts only through
                // the sum of the minimums.
                if (t.length.Value > 0)
                    ratio = std::max(ratio, std::max(t.content, t.min) / t.length.Value);
            } else {
                fixed += t.size;
            }
        }
        return fixed + std::max(starMin, ratio * stars);
    };
    // Saved for ArrangeOverride, which needs the auto sizes found here and does not measure the
    // children again.
    _measuredColumns = cols;
    _measuredRows = rows;
    return {desiredOf(cols), desiredOf(rows)};
}

Size Grid::ArrangeOverride(Size finalSize)
{
    // Works on copies of the saved tracks, so arranging again at another size starts from the same
    // measured values.
    auto cols = _measuredColumns.empty() ? Tracks(false) : _measuredColumns;
    auto rows = _measuredRows.empty() ? Tracks(true) : _measuredRows;
    // The number of definitions may have changed since the last measure. The comparison uses at
    // least 1 because an empty list still produces one implicit track.
    if (cols.size() != std::max<size_t>(1, _columns.size()))
        cols = Tracks(false);
    if (rows.size() != std::max<size_t>(1, _rows.size()))
        rows = Tracks(true);
    // Stars are shared out again because the final size can differ from the one offered during
    // measure. Pixel and auto tracks keep their measured sizes.
    ResolveStars(cols, finalSize.Width);
    ResolveStars(rows, finalSize.Height);
    // Publishes the resolved sizes in the definitions. The implicit track of an empty list has no
    // definition to write to, hence the bound on both lists.
    for (size_t i = 0; i < _columns.size() && i < cols.size(); ++i)
        _columns[i].ActualWidth = cols[i].size;
    for (size_t i = 0; i < _rows.size() && i < rows.size(); ++i)
        _rows[i].ActualHeight = rows[i].size;
    for (const auto& c : Cells(rows.size(), cols.size())) {
        const double x = SpanSize(cols, 0, c.column);
        const double y = SpanSize(rows, 0, c.row);
        c.element->Arrange({x, y, SpanSize(cols, c.column, c.columnSpan), SpanSize(rows, c.row, c.rowSpan)});
    }
    return finalSize;
}

// ---- Canvas ----

Canvas::Canvas() = default;

const DependencyProperty* Canvas::LeftProperty()
{
    // The position matters only to the parent's arrange pass, so the change callback invalidates
    // that and leaves the child's own measure alone. An element without a visual parent needs
    // nothing done.
    static const auto* p = DependencyProperty::RegisterAttached(
        QStringLiteral("Left"), QMetaType::fromType<double>(), QStringLiteral("Canvas"),
        PropertyMetadata(0.0, [](DependencyObject& d, const DependencyPropertyChangedEventArgs&) {
            if (auto* e = dynamic_cast<UIElement*>(&d); e && e->VisualParent())
                e->VisualParent()->InvalidateArrange();
        }));
    return p;
}
const DependencyProperty* Canvas::TopProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached(
        QStringLiteral("Top"), QMetaType::fromType<double>(), QStringLiteral("Canvas"),
        PropertyMetadata(0.0, [](DependencyObject& d, const DependencyPropertyChangedEventArgs&) {
            if (auto* e = dynamic_cast<UIElement*>(&d); e && e->VisualParent())
                e->VisualParent()->InvalidateArrange();
        }));
    return p;
}
const DependencyProperty* Canvas::ZIndexProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached(QStringLiteral("ZIndex"), QMetaType::fromType<int>(),
                                                                QStringLiteral("Canvas"), PropertyMetadata(0));
    return p;
}
// Reading from a null element gives 0, whereas the setter throws.
double Canvas::GetLeft(const UIElementPtr& e) { return e ? e->GetValue(LeftProperty()).toDouble() : 0; }
void Canvas::SetLeft(const UIElementPtr& e, double v)
{
    if (!e)
        throw ArgumentNullException(QStringLiteral("element"));
    e->SetValue(LeftProperty(), v);
}
double Canvas::GetTop(const UIElementPtr& e) { return e ? e->GetValue(TopProperty()).toDouble() : 0; }
void Canvas::SetTop(const UIElementPtr& e, double v)
{
    if (!e)
        throw ArgumentNullException(QStringLiteral("element"));
    e->SetValue(TopProperty(), v);
}

Size Canvas::MeasureOverride(Size)
{
    const auto children = Children().ToVector();
    // Children are placed freely, so each is measured without limits and gets its natural size.
    for (const auto& child : children)
        child->Measure({Infinity, Infinity});
    // The children do not count towards the canvas's desired size, so its extent has to come from
    // elsewhere, such as its parent.
    return {};
}

Size Canvas::ArrangeOverride(Size finalSize)
{
    const auto children = Children().ToVector();
    // Each child keeps its desired size at its own position, whatever the final size of the
    // canvas. A NaN or infinite coordinate is placed at 0.
    for (const auto& child : children)
        child->Arrange({Finite(GetLeft(child)), Finite(GetTop(child)), child->DesiredSize().Width,
                        child->DesiredSize().Height});
    return finalSize;
}

// ---- Border ----

Border::Border() = default;

const DependencyProperty* Border::BackgroundProperty()
{
    static const auto* p = RegisterBrush("Background", "Border");
    return p;
}
const DependencyProperty* Border::BorderBrushProperty()
{
    static const auto* p = RegisterBrush("BorderBrush", "Border");
    return p;
}
const DependencyProperty* Border::BorderThicknessProperty()
{
    // The thickness takes up space as well as being painted, so it affects both measure and
    // render. The corner radius below changes only the painting.
    static const auto* p = DependencyProperty::Register(QStringLiteral("BorderThickness"),
                                                        QMetaType::fromType<Thickness>(), QStringLiteral("Border"),
                                                        PropertyMetadata(QVariant::fromValue(Thickness{}), {},
                                                                         kMeasure | PropertyOptions::AffectsRender));
    return p;
}
const DependencyProperty* Border::CornerRadiusProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("CornerRadius"), QMetaType::fromType<xaml::CornerRadius>(), QStringLiteral("Border"),
        PropertyMetadata(QVariant::fromValue(xaml::CornerRadius{}), {}, PropertyOptions::AffectsRender));
    return p;
}
const DependencyProperty* Border::PaddingProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Padding"), QMetaType::fromType<Thickness>(),
                                                        QStringLiteral("Border"),
                                                        PropertyMetadata(QVariant::fromValue(Thickness{}), {}, kMeasure));
    return p;
}

void Border::Child(UIElementPtr child)
{
    // Setting the current child again does nothing, which avoids detaching and attaching it for no
    // change.
    if (child == _child)
        return;
    if (_child)
        RemoveVisualChild(_child);
    // Cleared before the new child is attached, so the member does not refer to the removed child
    // while AppendVisualChild runs or if it throws. The parameter is moved only after that call
    // has used it.
    _child = nullptr;
    if (child)
        AppendVisualChild(child);
    _child = std::move(child);
}
media::BrushPtr Border::Background() const { return Unbox<media::Brush>(GetValue(BackgroundProperty())); }
void Border::Background(const media::BrushPtr& b) { SetValue(BackgroundProperty(), Box(b)); }
media::BrushPtr Border::BorderBrush() const { return Unbox<media::Brush>(GetValue(BorderBrushProperty())); }
void Border::BorderBrush(const media::BrushPtr& b) { SetValue(BorderBrushProperty(), Box(b)); }
Thickness Border::BorderThickness() const { return GetValueAs<Thickness>(BorderThicknessProperty()); }
void Border::BorderThickness(Thickness v) { SetValue(BorderThicknessProperty(), QVariant::fromValue(v)); }
xaml::CornerRadius Border::CornerRadius() const { return GetValueAs<xaml::CornerRadius>(CornerRadiusProperty()); }
void Border::CornerRadius(xaml::CornerRadius v) { SetValue(CornerRadiusProperty(), QVariant::fromValue(v)); }
Thickness Border::Padding() const { return GetValueAs<Thickness>(PaddingProperty()); }
void Border::Padding(Thickness v) { SetValue(PaddingProperty(), QVariant::fromValue(v)); }

Size Border::MeasureOverride(Size available)
{
    const Thickness b = BorderThickness();
    const Thickness p = Padding();
    // Border and padding together are taken from the space offered to the child and added back to
    // its desired size. With 100 available and 10 for both, the child is offered 90; if it wants
    // 60, the result is 70. Without a child only the 10 remain.
    const double h = b.Horizontal() + p.Horizontal();
    const double v = b.Vertical() + p.Vertical();
    Size inner;
    if (_child) {
        // The floor of 0 keeps the child from being offered a negative size when the frame is
        // larger than the space. An infinite size stays infinite.
        _child->Measure({std::max(0.0, available.Width - h), std::max(0.0, available.Height - v)});
        inner = _child->DesiredSize();
    }
    return {inner.Width + h, inner.Height + v};
}

Size Border::ArrangeOverride(Size finalSize)
{
    if (_child) {
        const Thickness b = BorderThickness();
        const Thickness p = Padding();
        // Offsets the child by the left and top frame, then gives it what is left of the final
        // size, again not below 0.
        _child->Arrange({b.Left + p.Left, b.Top + p.Top,
                         std::max(0.0, finalSize.Width - b.Horizontal() - p.Horizontal()),
                         std::max(0.0, finalSize.Height - b.Vertical() - p.Vertical())});
    }
    return finalSize;
}

void PaintBox(QPainter& painter, const QRectF& rect, const media::BrushPtr& background, const media::BrushPtr& border,
              Thickness thickness, xaml::CornerRadius radius)
{
    // One radius serves all four corners: the largest of the four, with negative values treated as
    // 0.
    const double r = std::max({radius.TopLeft, radius.TopRight, radius.BottomLeft, radius.BottomRight, 0.0});
    QPainterPath outer;
    outer.addRoundedRect(rect, r, r);
    // A border needs both a brush and at least one side thicker than 0. If either is missing, the
    // background fills the full outer shape instead.
    if (border && (thickness.Left > 0 || thickness.Top > 0 || thickness.Right > 0 || thickness.Bottom > 0)) {
        const QRectF inner = rect.adjusted(thickness.Left, thickness.Top, -thickness.Right, -thickness.Bottom);
        QPainterPath innerPath;
        // The inner corner shrinks by the thickness so its curve follows the outer one: radius 8
        // with 2 at the left and top gives 6. A border thicker than the radius gives square inner
        // corners.
        const double ir = std::max(0.0, r - std::max(thickness.Left, thickness.Top));
        innerPath.addRoundedRect(inner, ir, ir);
        if (background)
            painter.fillPath(innerPath, background->ToQBrush());
        // The border is filled as a ring, the outer shape minus the inner one. It stays inside the
        // rectangle and the background does not show through a translucent border brush.
        painter.fillPath(outer.subtracted(innerPath), border->ToQBrush());
    } else if (background) {
        painter.fillPath(outer, background->ToQBrush());
    }
}

void Border::Render(QPainter& painter)
{
    PaintBox(painter, QRectF(0, 0, ActualWidth(), ActualHeight()), Background(), BorderBrush(), BorderThickness(),
             CornerRadius());
}

} // namespace platform::xaml::controls
