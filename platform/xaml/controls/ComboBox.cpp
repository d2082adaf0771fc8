/*
 * Paints a closed box and, on demand, a modal popup list, and keeps the selected index, item and
 * value in step. Each change to the source or the selection passes through
 * OnDependencyPropertyChanged, which works out one index, writes the three properties back from it
 * under the _syncing flag, and then lets SyncSelection raise SelectionChanged. ReadItems fills two
 * parallel lists from the source, the raw values and their shown texts, so one index serves both.
 * The open list reads these lists straight from its owner and hands a choice back through Choose,
 * which closes the list before selecting.
 */
#include "platform/xaml/controls/ComboBox.h"

#include "platform/xaml/Theme.h"

#include "platform/xaml/Look.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Popup.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/data/INotifyPropertyChanged.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace platform::xaml::controls {

namespace {

const QString kOwner = QStringLiteral("ComboBox");

// The items a source holds: a text list, a list of values, or an observable vector.
QVariantList ValuesOf(const QVariant& source)
{
    if (!source.isValid())
        return {};
    // Tested before the general object case below, since a boxed vector is an object too and would
    // otherwise give no items.
    if (auto vector = Unbox<interop::IObservableVector>(source)) {
        QVariantList values;
        for (const QVariant& v : vector->GetMany())
            values.append(v);
        return values;
    }
    // Any other object is not a list of choices; stopping here keeps it away from the list
    // conversion further down.
    if (HoldsObject(source))
        return {};
    if (source.metaType() == QMetaType::fromType<QStringList>()) {
        QVariantList values;
        for (const QString& t : source.toStringList())
            values.append(t);
        return values;
    }
    if (source.canConvert<QVariantList>())
        return source.toList();
    return {};
}

// Used for SelectedValue, which often comes from settings or markup as text: the number 5 matches
// "5". Objects never match by text, so two different objects with equal texts stay apart.
bool SameValue(const QVariant& a, const QVariant& b)
{
    if (interop::SameItem(a, b))
        return true;
    // Plain values of different types (a number and its text) match by their texts.
    return a.isValid() && b.isValid() && !HoldsObject(a) && !HoldsObject(b) && a.toString() == b.toString();
}

// Measuring, painting, hit testing, placement and DropDownItemBounds all rely on these two sizes,
// so rows must keep one uniform height.
constexpr double kRowHeight = 32;
constexpr double kListPadding = 4;

} // namespace

// The open list of a combo box: painted rows in a light-dismiss popup, with the keyboard's focus.
class ComboBox::DropDown : public Control {
public:
    // It must be a tab stop to take the focus when the list opens. The highlighted row already
    // shows where the keyboard is, so the system's focus frame is off.
    explicit DropDown(ComboBox* owner) : _owner(owner) { IsTabStop(true); UseSystemFocusVisuals(false); }
    // A plain pointer because the box owns the list; a shared pointer back would keep both alive
    // for good.
    ComboBox* _owner;
    // Item index, not row number; -1 for none. Pointer and keys move the same highlight, and the
    // selection changes only when a row is chosen.
    int highlighted = -1;
    // Index of the item painted in the top row, which is the scroll position in whole rows.
    int first = 0;
    double boxWidth = 0;
    // Set by the box at each opening: the number of items, capped by the room in the window.
    int visibleRows = 0;

    int RowAt(Point local) const
    {
        // The floor matters above the first row: at Y = 2 the result is -1, where plain truncation
        // would give row 0. With Y = 70 the row is 2 (66 / 32), so with first = 5 the item is 7.
        const int row = int(std::floor((local.Y - kListPadding) / kRowHeight));
        if (row < 0 || row >= visibleRows)
            return -1;
        const int index = first + row;
        return index < int(_owner->_items.size()) ? index : -1;
    }
    // Scrolls by the least amount that shows the item. With 5 rows and first = 0, item 7 moves
    // first to 3, so items 3 to 7 show and 7 is at the bottom.
    void EnsureVisible(int index)
    {
        if (index < first)
            first = index;
        else if (visibleRows > 0 && index >= first + visibleRows)
            first = index - visibleRows + 1;
        first = std::max(0, first);
    }

protected:
    Size MeasureOverride(Size) override
    {
        const QFontMetricsF fm(_owner->EffectiveFont());
        double width = boxWidth;
        // The 32 covers the 28 that Render takes from the sides of a text: 4 of padding and 12 on
        // the left, 8 and 4 of padding on the right.
        for (const QString& t : _owner->_items)
            width = std::max(width, std::ceil(fm.horizontalAdvance(t)) + 32);
        const int count = int(_owner->_items.size());
        // An empty list still gets the height of one row. Five visible rows out of 20 items give 5
        // * 32 + 8 = 168, the same sum IsDropDownOpen uses to place the popup.
        return {width, std::max(1, visibleRows > 0 ? std::min(visibleRows, count) : count) * kRowHeight + 2 * kListPadding};
    }
    void Render(QPainter& p) override
    {
        const Look look(*this);
        const Look ownerLook(*_owner);
        const auto& c = look.Palette();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(look.Color(QStringLiteral("FlyoutBorderThemeBrush"), c.ControlBorder), 1));
        p.setBrush(look.Color(_owner->Background(), QStringLiteral("ComboBoxDropDownBackground"), c.Surface));
        p.drawRoundedRect(QRectF(0.5, 0.5, ActualWidth() - 1, ActualHeight() - 1), 6, 6);
        p.setFont(_owner->EffectiveFont());
        const QColor text = look.Color(Unbox<media::Brush>(_owner->GetValue(ForegroundProperty())),
                                       QStringLiteral("SystemControlForegroundBaseHighBrush"), c.Text);
        for (int row = 0; row < visibleRows; ++row) {
            const int index = first + row;
            if (index >= int(_owner->_items.size()))
                break;
            const QRectF r(kListPadding, kListPadding + row * kRowHeight, ActualWidth() - 2 * kListPadding, kRowHeight);
            // A row that is both selected and highlighted takes the highlight fill; the accent bar
            // drawn below still marks it as the selected one.
            if (index == _owner->SelectedIndex() || index == highlighted) {
                // Looked up from the box, so resources put on the box (a selected entry's fill)
                // reach its list.
                p.setPen(Qt::NoPen);
                p.setBrush(ownerLook.Color(QString::fromLatin1(index == highlighted ? "ComboBoxItemBackgroundPointerOver"
                                                                                    : "ComboBoxItemBackgroundSelected"),
                                           index == highlighted ? c.ListHover : c.ListSelected));
                p.drawRoundedRect(r.adjusted(0, 1, 0, -1), 4, 4);
            }
            if (index == _owner->SelectedIndex()) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.Accent);
                p.drawRoundedRect(QRectF(r.left(), r.center().y() - 8, 3, 16), 1.5, 1.5);
            }
            p.setPen(text);
            p.drawText(r.adjusted(12, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, _owner->_items.at(index));
        }
    }
    void OnPointerMoved(input::PointerRoutedEventArgs& e) override
    {
        const int row = RowAt(e.GetCurrentPoint(SharedFromThis()).Position);
        // Repaints only when the pointer crosses into another row. Over the padding RowAt gives
        // -1, which clears the highlight.
        if (row != highlighted) {
            highlighted = row;
            InvalidateRender();
        }
    }
    void OnPointerExited(input::PointerRoutedEventArgs& e) override
    {
        Control::OnPointerExited(e);
        highlighted = -1;
        InvalidateRender();
    }
    void OnPointerWheelChanged(input::PointerRoutedEventArgs& e) override
    {
        const int count = int(_owner->_items.size());
        const int step = e.Properties.MouseWheelDelta > 0 ? -1 : 1;
        // Stops when the last item is in the bottom row: with 20 items and 5 rows, first stays
        // within 0 to 15. A list that fits entirely cannot scroll, as its upper bound is 0.
        first = std::clamp(first + step, 0, std::max(0, count - visibleRows));
        InvalidateRender();
        e.Handled(true);
    }
    // The choice is made on release; the press is only consumed here.
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override { e.Handled(true); }
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override
    {
        e.Handled(true);
        const int row = RowAt(e.GetCurrentPoint(SharedFromThis()).Position);
        // A release on the padding chooses nothing and leaves the list open.
        if (row >= 0)
            _owner->Choose(row);
    }
    void OnKeyDown(input::KeyRoutedEventArgs& e) override
    {
        using system::VirtualKey;
        const int count = int(_owner->_items.size());
        switch (e.Key()) {
        case VirtualKey::Up:
        case VirtualKey::Down: {
            // Without a highlight the keys start from the selected entry. With neither, Down goes
            // from -1 to 0, and Up is clamped from -2 to 0.
            int start = highlighted >= 0 ? highlighted : _owner->SelectedIndex();
            start += e.Key() == VirtualKey::Down ? 1 : -1;
            if (count > 0) {
                highlighted = std::clamp(start, 0, count - 1);
                EnsureVisible(highlighted);
            }
            InvalidateRender();
            break;
        }
        case VirtualKey::Home: highlighted = count > 0 ? 0 : -1; EnsureVisible(std::max(0, highlighted)); InvalidateRender(); break;
        case VirtualKey::End: highlighted = count - 1; EnsureVisible(std::max(0, highlighted)); InvalidateRender(); break;
        case VirtualKey::Enter:
        case VirtualKey::Space:
            // With no highlighted row, Enter and Space just close the list and leave the selection
            // as it was.
            if (highlighted >= 0)
                _owner->Choose(highlighted);
            else
                _owner->IsDropDownOpen(false);
            break;
        case VirtualKey::Escape:
        case VirtualKey::Tab:
            _owner->IsDropDownOpen(false);
            break;
        default:
            // Other keys stay unhandled, so they can still be acted on elsewhere.
            return;
        }
        e.Handled(true);
    }
};

ComboBox::ComboBox() : Control(nullptr)
{
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
}

ComboBox::~ComboBox()
{
    // The weak pointer held by the Closed handler can no longer be locked during destruction, so
    // that handler returns early. The modal layer therefore has to be taken off here as well.
    if (_popup)
        _popup->IsOpen(false);
    if (auto* window = Window::CurrentIfAny(); window && _dropDown)
        window->PopModalLayer(_dropDown);
    // The vector may outlive the box, so its subscription is removed. The lock fails harmlessly
    // when the vector went first.
    if (auto followed = _followed.lock())
        followed->VectorChanged(_followToken);
}

const DependencyProperty* ComboBox::ItemsSourceProperty()
{
    // Registered once, on the first call. Any type is accepted because a source may be a text
    // list, a value list or a boxed vector. It affects measure since the longest entry sets the
    // width of the box.
    static const auto* p = DependencyProperty::Register(QStringLiteral("ItemsSource"), DependencyProperty::AnyType(),
                                                        kOwner, PropertyMetadata(QVariant(), {}, PropertyOptions::AffectsMeasure));
    return p;
}
const DependencyProperty* ComboBox::SelectedItemProperty()
{
    // No effect on measure: the width comes from all entries, so picking another one never resizes
    // the box.
    static const auto* p = DependencyProperty::Register(QStringLiteral("SelectedItem"), DependencyProperty::AnyType(),
                                                        kOwner, PropertyMetadata(QVariant()));
    return p;
}
const DependencyProperty* ComboBox::SelectedIndexProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("SelectedIndex"), QMetaType::fromType<int>(),
                                                        kOwner, PropertyMetadata(-1));
    return p;
}
const DependencyProperty* ComboBox::PlaceholderTextProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("PlaceholderText"), QMetaType::fromType<QString>(),
                                                        kOwner, PropertyMetadata(QString(), {}, PropertyOptions::AffectsMeasure));
    return p;
}

const DependencyProperty* ComboBox::DisplayMemberPathProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("DisplayMemberPath"), QMetaType::fromType<QString>(),
                                                        kOwner, PropertyMetadata(QString(), {}, PropertyOptions::AffectsMeasure));
    return p;
}
const DependencyProperty* ComboBox::SelectedValuePathProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("SelectedValuePath"), QMetaType::fromType<QString>(),
                                                        kOwner, PropertyMetadata(QString()));
    return p;
}
const DependencyProperty* ComboBox::SelectedValueProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("SelectedValue"), DependencyProperty::AnyType(),
                                                        kOwner, PropertyMetadata(QVariant()));
    return p;
}

QString ComboBox::DisplayMemberPath() const { return GetValue(DisplayMemberPathProperty()).toString(); }
void ComboBox::DisplayMemberPath(const QString& value) { SetValue(DisplayMemberPathProperty(), value); }
QString ComboBox::SelectedValuePath() const { return GetValue(SelectedValuePathProperty()).toString(); }
void ComboBox::SelectedValuePath(const QString& value) { SetValue(SelectedValuePathProperty(), value); }
QVariant ComboBox::SelectedValue() const { return GetValue(SelectedValueProperty()); }
void ComboBox::SelectedValue(const QVariant& value) { SetValue(SelectedValueProperty(), value); }

// Walks the path one step at a time, each result being the object the next step reads from. For
// "Address.City" the first round yields the Address value and the second reads City from it. A
// custom property provider is asked before dependency properties, and a plain map is looked up by
// key.
QVariant ComboBox::ReadMember(const QVariant& item, const QString& path)
{
    if (path.isEmpty())
        return item;
    QVariant current = item;
    for (const QString& step : path.split(QLatin1Char('.'))) {
        if (auto provider = Unbox<data::ICustomPropertyProvider>(current)) {
            current = provider->GetPropertyValue(step);
        } else if (auto object = Unbox<DependencyObject>(current)) {
            const auto* property = DependencyProperty::FindFor(*object, step);
            if (!property)
                return {};
            current = object->GetValue(property);
        } else if (current.metaType() == QMetaType::fromType<QVariantMap>()) {
            current = current.toMap().value(step);
        } else {
            return {};
        }
    }
    return current;
}

// Rebuilds both lists together, so _items[i] is always the shown text of _values[i]. An item whose
// path cannot be read still gets an entry, an empty text, which keeps the indexes aligned.
void ComboBox::ReadItems()
{
    const QVariant source = ItemsSource();
    FollowSource(Unbox<interop::IObservableVector>(source));
    _values = ValuesOf(source);
    const QString path = DisplayMemberPath();
    _items.clear();
    for (const QVariant& v : _values)
        _items.append(ReadMember(v, path).toString());
}

void ComboBox::FollowSource(const interop::IObservableVectorPtr& vector)
{
    auto followed = _followed.lock();
    // ReadItems comes through here on each read, also when only the display path changed; the same
    // vector keeps its existing subscription.
    if (followed == vector)
        return;
    if (followed)
        followed->VectorChanged(_followToken);
    _followed = vector;
    _followToken = {};
    if (!vector)
        return;
    // A weak pointer, so that the subscription does not keep the box alive; `this` is used only
    // after the lock has succeeded.
    std::weak_ptr<DependencyObject> weak = weak_from_this();
    _followToken = vector->VectorChanged([this, weak](interop::IObservableVector*, const interop::VectorChangedEventArgs&) {
        auto alive = weak.lock();
        if (!alive)
            return;
        // The items changed in place: read them again and keep the selected item where it went.
        DependencyPropertyChangedEventArgs args;
        args.Property = ItemsSourceProperty();
        args.OldValue = args.NewValue = ItemsSource();
        OnDependencyPropertyChanged(args);
        // The property was not set, so its AffectsMeasure option does not apply and the new texts
        // have to be measured by request.
        InvalidateMeasure();
    });
}

// Tries the items themselves first and the shown texts second, so setting the text "Red" selects
// an object displayed as "Red". Objects never fall back to text. Among duplicates the first one
// wins; -1 means not found.
int ComboBox::FindItem(const QVariant& item) const
{
    if (!item.isValid())
        return -1;
    for (int i = 0; i < _values.size(); ++i)
        if (interop::SameItem(_values.at(i), item))
            return i;
    if (!HoldsObject(item))
        return int(_items.indexOf(item.toString()));
    return -1;
}

// Reads the value path on each item until one matches, so the first of several equal values wins.
// An empty path compares the items themselves.
int ComboBox::FindValue(const QVariant& value) const
{
    if (!value.isValid())
        return -1;
    const QString path = SelectedValuePath();
    for (int i = 0; i < _values.size(); ++i)
        if (SameValue(ReadMember(_values.at(i), path), value))
            return i;
    return -1;
}

QVariant ComboBox::ValueAt(int index) const
{
    if (index < 0 || index >= _values.size())
        return {};
    return ReadMember(_values.at(index), SelectedValuePath());
}

QVariant ComboBox::ItemsSource() const { return GetValue(ItemsSourceProperty()); }
void ComboBox::ItemsSource(const QVariant& value) { SetValue(ItemsSourceProperty(), value); }
QVariant ComboBox::SelectedItem() const { return GetValue(SelectedItemProperty()); }
void ComboBox::SelectedItem(const QVariant& value) { SetValue(SelectedItemProperty(), value); }
int ComboBox::SelectedIndex() const { return GetValue(SelectedIndexProperty()).toInt(); }
void ComboBox::SelectedIndex(int value) { SetValue(SelectedIndexProperty(), value); }
QString ComboBox::PlaceholderText() const { return GetValue(PlaceholderTextProperty()).toString(); }
void ComboBox::PlaceholderText(const QString& value) { SetValue(PlaceholderTextProperty(), value); }

bool ComboBox::IsDropDownOpen() const { return _popup && _popup->IsOpen(); }

QString ComboBox::DisplayedText() const
{
    const int index = SelectedIndex();
    if (index >= 0 && index < _items.size())
        return _items.at(index);
    return PlaceholderText();
}

void ComboBox::IsDropDownOpen(bool open)
{
    // Past this check a close request implies that the popup exists, so it is used below without a
    // test.
    if (open == IsDropDownOpen())
        return;
    auto self = SharedFromThis();
    if (!open) {
        _popup->IsOpen(false);
        return;
    }
    // A box that has no host or is disabled ignores the request, and no event is raised.
    if (!Host() || !IsEnabled())
        return;
    // Popup and list are built at the first opening and reused afterwards; the sizes and positions
    // below are worked out afresh each time.
    if (!_popup) {
        _popup = std::make_shared<primitives::Popup>();
        _popup->IsLightDismissEnabled(true);
        _dropDown = std::make_shared<DropDown>(this);
        _popup->Child(_dropDown);
        std::weak_ptr<DependencyObject> weak = weak_from_this();
        // Cleanup hangs on the popup's Closed event, so it does not depend on who closed the list:
        // a choice, Escape or a light dismiss. It removes the modal layer and returns the focus to
        // the box.
        _popup->Closed([this, weak](const InspectablePtr&, const InspectablePtr&) {
            auto alive = weak.lock();
            if (!alive)
                return;
            if (auto* window = Window::CurrentIfAny())
                window->PopModalLayer(_dropDown);
            Focus(FocusState::Programmatic);
            InvalidateRender();
            Guarded("DropDownClosed", [&] { DropDownClosed.Raise(InspectablePtr(alive), InspectablePtr()); });
        });
    }
    // Below the box, or above it when the window's bottom edge is too close; never off screen.
    const Rect box = BoundsInWindow();
    const Rect window = Window::Current()->Bounds();
    const double below = window.Height - box.Bottom() - 8;
    const double above = box.Top() - 8;
    // Rows that fit on the roomier side, at least one. In a window 600 high with a box from 500 to
    // 532, below is 60 and above 492, so (492 - 8) / 32 gives 15 rows.
    const int maxRows = std::max(1, int((std::max(below, above) - 2 * kListPadding) / kRowHeight));
    _dropDown->visibleRows = std::min(int(_items.size()), maxRows);
    _dropDown->boxWidth = box.Width;
    _dropDown->highlighted = SelectedIndex();
    // The scroll position of the last opening is dropped, then the selected entry is brought into
    // view. This needs visibleRows, set above: with 15 rows and entry 17 selected, first becomes
    // 3.
    _dropDown->first = 0;
    _dropDown->EnsureVisible(std::max(0, SelectedIndex()));
    _dropDown->InvalidateMeasure();
    const double height = std::max(1, _dropDown->visibleRows) * kRowHeight + 2 * kListPadding;
    // Below wins when the list fits there or when there is no more room above. Continuing the
    // example, 20 items give 15 rows and a height of 488, which does not fit in 60, so the list
    // goes above at 500 - 2 - 488 = 10.
    const bool fitsBelow = height <= below || below >= above;
    // The inner max keeps the upper bound from dropping under 0 when the box is wider than the
    // window, as clamp needs ordered bounds.
    _popup->HorizontalOffset(std::clamp(box.X, 0.0, std::max(0.0, window.Width - box.Width)));
    _popup->VerticalOffset(fitsBelow ? box.Bottom() + 2 : std::max(0.0, box.Top() - 2 - height));
    _popup->IsOpen(true);
    // While open the list is a modal layer, so the keys go to it; the popup layer shows at the
    // next layout, which runs now so the list can take the keyboard's focus.
    Window::Current()->PushModalLayer(_dropDown);
    Window::Current()->RunLayoutNow();
    _dropDown->Focus(FocusState::Programmatic);
    Guarded("DropDownOpened", [&] { DropDownOpened.Raise(InspectablePtr(self), InspectablePtr()); });
}

// Only rows scrolled into view have bounds. With first = 3, entry 7 is the fifth row and lies 4 +
// 4 * 32 = 132 below the top of the list.
Rect ComboBox::DropDownItemBounds(int index) const
{
    if (!IsDropDownOpen() || index < _dropDown->first || index >= _dropDown->first + _dropDown->visibleRows)
        return {};
    const Rect r = _dropDown->BoundsInWindow();
    return {r.X + kListPadding, r.Y + kListPadding + (index - _dropDown->first) * kRowHeight, r.Width - 2 * kListPadding,
            kRowHeight};
}

void ComboBox::Choose(int index)
{
    // Handlers run by closing or selecting may release the last outside reference; this one keeps
    // the box alive until both steps are done.
    auto keep = SharedFromThis();
    IsDropDownOpen(false);
    SelectedIndex(index);
}

void ComboBox::SyncSelection()
{
    InvalidateRender();
    // An item that is kept but not among the items has index -1 and counts as no selection, so it
    // is not reported until the items contain it.
    const QVariant now = SelectedIndex() >= 0 ? SelectedItem() : QVariant();
    // Compares items, not indexes: when the source changes and the same item lands at another
    // index, no event is raised.
    if (interop::SameItem(now, _lastSelected))
        return;
    std::vector<QVariant> removed;
    std::vector<QVariant> added;
    if (_lastSelected.isValid())
        removed.push_back(_lastSelected);
    if (now.isValid())
        added.push_back(now);
    // Stored before the event is raised, so a handler that changes the selection again is compared
    // with the new item and reports the right removed one.
    _lastSelected = now;
    auto self = SharedFromThis();
    SelectionChangedEventArgs e(std::move(added), std::move(removed));
    e.OriginalSource(self);
    Guarded("SelectionChanged", [&] { SelectionChanged.Raise(InspectablePtr(self), e); });
}

void ComboBox::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    const auto* p = args.Property;
    if (p == PlaceholderTextProperty()) {
        InvalidateRender();
        return;
    }
    // Only the shown texts change, so the index, item and value stay as they are.
    if (p == DisplayMemberPathProperty()) {
        ReadItems();
        InvalidateRender();
        return;
    }
    // The writes to the properties below come back into this method and must stop here. With items
    // a, b, a and index 2, writing SelectedItem would otherwise search for "a" and move the index
    // to 0.
    if (_syncing || (p != ItemsSourceProperty() && p != SelectedItemProperty() && p != SelectedIndexProperty() &&
                     p != SelectedValueProperty() && p != SelectedValuePathProperty()))
        return;
    // Clears the flag on every way out of the block, an exception included; a flag left set would
    // block all later selection changes.
    struct Syncing {
        bool& flag;
        explicit Syncing(bool& f) : flag(f) { flag = true; }
        ~Syncing() { flag = false; }
    };
    {
    Syncing syncing(_syncing);
    // Work out the index from what changed; a selected item or value that is not among the items
    // is kept (it is selected once the items contain it), a bad index clears both.
    int index = -1;
    bool keepItem = false;
    bool keepValue = false;
    if (p == ItemsSourceProperty()) {
        ReadItems();
        // The item is looked for before the value, so a selection survives a new source: with "b"
        // selected, a source of a, b, c gives index 1.
        index = FindItem(SelectedItem());
        if (index < 0)
            index = FindValue(SelectedValue());
        keepItem = keepValue = true;
        // The open list was sized and scrolled for the old items, so it is closed.
        if (IsDropDownOpen())
            IsDropDownOpen(false);
    } else if (p == SelectedItemProperty()) {
        index = FindItem(SelectedItem());
        keepItem = true;
    } else if (p == SelectedValueProperty()) {
        index = FindValue(SelectedValue());
        keepValue = true;
    } else if (p == SelectedValuePathProperty()) {
        // The selected entry stays; its value is read again through the new path.
        index = SelectedIndex();
    } else {
        index = SelectedIndex();
        // An index past the end becomes no selection: 2 with no items yet turns into -1 and is not
        // remembered, unlike a pending item or value.
        if (index >= _values.size())
            index = -1;
    }
    SetValue(SelectedIndexProperty(), index);
    if (index >= 0) {
        SetValue(SelectedItemProperty(), _values.at(index));
        SetValue(SelectedValueProperty(), ValueAt(index));
    } else {
        // The property that was just set keeps its pending content while the other one is cleared.
        // Setting an unknown SelectedItem thus leaves it in place and empties SelectedValue.
        if (!keepItem)
            SetValue(SelectedItemProperty(), QVariant());
        if (!keepValue)
            SetValue(SelectedValueProperty(), QVariant());
    }
    }
    // Runs after the block has cleared the flag, so SelectionChanged handlers can set the
    // selection themselves and have it take effect.
    SyncSelection();
}

void ComboBox::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    using system::VirtualKey;
    const bool alt = e.KeyStatus().IsMenuKeyDown;
    const int count = int(_items.size());
    switch (e.Key()) {
    case VirtualKey::Down:
    case VirtualKey::Up:
        // Without Alt the arrows change the selection at once, raising SelectionChanged at each
        // new entry, while in the open list they only move the highlight.
        if (alt) {
            IsDropDownOpen(true);
        } else if (count > 0) {
            const int next = SelectedIndex() + (e.Key() == VirtualKey::Down ? 1 : -1);
            SelectedIndex(std::clamp(next, 0, count - 1));
        }
        break;
    case VirtualKey::Home:
        if (count > 0)
            SelectedIndex(0);
        break;
    case VirtualKey::End:
        if (count > 0)
            SelectedIndex(count - 1);
        break;
    case VirtualKey::PageUp:
    case VirtualKey::PageDown:
        // A closed box shows one entry: a page is one step.
        if (count > 0)
            SelectedIndex(std::clamp(SelectedIndex() + (e.Key() == VirtualKey::PageDown ? 1 : -1), 0, count - 1));
        break;
    case VirtualKey::Space:
    case VirtualKey::Enter:
    case VirtualKey::F4:
        IsDropDownOpen(true);
        break;
    default: {
        // A letter or digit selects the next entry that starts with it.
        const int code = int(e.Key());
        QChar c;
        if (code >= int(VirtualKey::A) && code <= int(VirtualKey::Z))
            c = QChar(u'a' + (code - int(VirtualKey::A)));
        else if (code >= int(VirtualKey::Number0) && code <= int(VirtualKey::Number9))
            c = QChar(u'0' + (code - int(VirtualKey::Number0)));
        else if (code >= int(VirtualKey::NumberPad0) && code <= int(VirtualKey::NumberPad9))
            c = QChar(u'0' + (code - int(VirtualKey::NumberPad0)));
        else
            return;
        // Starts after the selected entry and wraps round, trying the selected one last, so
        // repeated presses cycle through the matches. With 4 entries and 1 selected the order is
        // 2, 3, 0, 1. With no entries the loop does not run, so there is no division by zero.
        for (int step = 1; step <= count; ++step) {
            const int index = (std::max(SelectedIndex(), -1) + step) % count;
            if (_items.at(index).startsWith(c, Qt::CaseInsensitive)) {
                SelectedIndex(index);
                break;
            }
        }
        break;
    }
    }
    e.Handled(true);
}

void ComboBox::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    Control::OnPointerPressed(e);
    // Other mouse buttons are left unhandled; touch and pen contacts count whatever the button
    // state.
    if (e.Properties.IsLeftButtonPressed || e.Device.PointerDeviceType() != input::PointerDeviceType::Mouse)
        e.Handled(true);
}

void ComboBox::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    // Taken before the base handler, which deals with the release itself. Only a press that began
    // on the box opens the list.
    const bool wasPressed = IsPressed();
    Control::OnPointerReleased(e);
    if (!wasPressed)
        return;
    e.Handled(true);
    IsDropDownOpen(true);
}

Size ComboBox::MeasureOverride(Size available)
{
    // Wide enough for the longest entry (or the placeholder), the chevron on the right.
    const QFontMetricsF fm(EffectiveFont());
    double text = fm.horizontalAdvance(PlaceholderText());
    for (const QString& t : _items)
        text = std::max(text, fm.horizontalAdvance(t));
    // Render leaves the text the width less 44, so the 48 added here avoids eliding: a text 100
    // wide gives a box of 148 and a text area of 104. The available width still has the last word,
    // and eliding takes over then.
    const double width = std::min(available.Width, std::max(std::ceil(text) + 12 + 36, 64.0));
    return {width, std::max(20.0, std::ceil(fm.height())) + 12};
}

void ComboBox::Render(QPainter& p)
{
    const Look look(*this);
    const auto& c = look.Palette();
    const bool enabled = IsEnabled();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, std::max(0.0, ActualWidth() - 1), std::max(0.0, ActualHeight() - 1));
    QColor fill = look.Color(Background(), QString::fromLatin1(IsPointerOver() && enabled ? "ComboBoxBackgroundPointerOver"
                                                                                          : "ComboBoxBackground"),
                             c.ControlFill);
    // The disabled fill only replaces the default one; a background set on the box is kept.
    if (!enabled && !Background())
        fill = c.ControlFillPressed;
    p.setPen(QPen(look.Color(BorderBrush(), QStringLiteral("ComboBoxBorderBrush"), c.ControlBorder), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 4, 4);
    QColor text = look.Color(Unbox<media::Brush>(GetValue(ForegroundProperty())),
                             QStringLiteral("SystemControlForegroundBaseHighBrush"), c.Text);
    if (!enabled)
        text.setAlphaF(text.alphaF() * 0.45);
    const bool placeholder = SelectedIndex() < 0;
    p.setFont(EffectiveFont());
    p.setPen(placeholder ? c.SecondaryText : text);
    // The right inset keeps the text clear of the chevron, whose centre lies 16 from the right
    // edge.
    const QRectF area = r.adjusted(11, 0, -32, 0);
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(p.font()).elidedText(DisplayedText(), Qt::ElideRight, area.width()));
    p.setPen(QPen(text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF m(ActualWidth() - 16.0, ActualHeight() / 2.0);
    const QPointF points[] = {{m.x() - 4.5, m.y() - 2.0}, {m.x(), m.y() + 2.5}, {m.x() + 4.5, m.y() - 2.0}};
    p.drawPolyline(points, 3);
}

int ComboBox::AccessibleRole() const { return int(QAccessible::ComboBox); }
// Assistive tools get what is seen: the selected text, or the placeholder while nothing is
// selected.
QString ComboBox::AccessibleName() const { return DisplayedText(); }

} // namespace platform::xaml::controls
