/*
 * Implements the clickable and editable controls, in two styles. Button and CheckBox paint
 * themselves with QPainter and turn pointer and key input into PerformClick, while TextBox and
 * PasswordBox wrap a Qt line edit as their peer. State lives in dependency properties, and each
 * class reacts to changes in OnDependencyPropertyChanged, whether they come from code or from
 * input. For the text controls the line edit's signal writes the property and the property writes
 * the line edit, with a comparison of the two texts to end the loop.
 */
#include "platform/xaml/controls/Button.h"

#include "platform/xaml/Look.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/Guarded.h"
#include "platform/xaml/Window.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace platform::xaml::controls {

// Enter and Tab fall to the default, so the text controls do not claim them and they stay
// available to other handlers, such as the one with which AutoSuggestBox submits on Enter.
bool IsTextEditingKey(system::VirtualKey key)
{
    using system::VirtualKey;
    switch (key) {
    case VirtualKey::Left: case VirtualKey::Right: case VirtualKey::Up: case VirtualKey::Down:
    case VirtualKey::Home: case VirtualKey::End: case VirtualKey::Back: case VirtualKey::Delete:
    case VirtualKey::PageUp: case VirtualKey::PageDown: case VirtualKey::Space:
        return true;
    default:
        return false;
    }
}

// ---- Button ----

Button::Button() : ContentControl(nullptr)
{
    IsTabStop(true);
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
}

// The command can outlive the button, and its handler captures this, so the subscription has to
// end here.
Button::~Button()
{
    if (_subscribedCommand)
        _subscribedCommand->CanExecuteChanged(_canExecuteToken);
}

// Registered once on first use; the pointer identifies the property in
// OnDependencyPropertyChanged. The type is open because the value is a boxed command object.
const DependencyProperty* Button::CommandProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Command"), DependencyProperty::AnyType(),
                                                        QStringLiteral("Button"));
    return p;
}
const DependencyProperty* Button::CommandParameterProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("CommandParameter"), DependencyProperty::AnyType(),
                                                        QStringLiteral("Button"));
    return p;
}
input::ICommandPtr Button::Command() const { return Unbox<input::ICommand>(GetValue(CommandProperty())); }
void Button::Command(const input::ICommandPtr& c) { SetValue(CommandProperty(), Box(c)); }
QVariant Button::CommandParameter() const { return GetValue(CommandParameterProperty()); }
void Button::CommandParameter(const QVariant& v) { SetValue(CommandParameterProperty(), v); }

// The accent flag is a plain field, not a dependency property, so the repaint has to be requested
// by hand.
void Button::IsAccent(bool accent)
{
    _accent = accent;
    InvalidateRender();
}

// Caches the command's answer in _commandEnabled, which CanClick, PerformClick and Render read.
// Without a command the button counts as enabled; a CanExecute that throws a std::exception counts
// as a refusal.
void Button::UpdateCommandState()
{
    bool enabled = true;
    if (auto c = Command()) {
        try {
            enabled = c->CanExecute(CommandParameter());
        } catch (const std::exception& e) {
            qWarning("element tree: CanExecute failed: %s", e.what());
            enabled = false;
        }
    }
    _commandEnabled = enabled;
    InvalidateRender();
}

void Button::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ContentControl::OnDependencyPropertyChanged(args);
    if (args.Property == CommandProperty()) {
        // The token belongs to the old command, so it must be given back before _subscribedCommand
        // and the token are overwritten.
        if (_subscribedCommand)
            _subscribedCommand->CanExecuteChanged(_canExecuteToken);
        _subscribedCommand = Command();
        _canExecuteToken = {};
        if (_subscribedCommand) {
            // The command may raise its event after the button's last owner is gone; the weak
            // reference then fails to lock and the raw this is not used. It has to come from a
            // button already owned by a shared_ptr, or it is empty and the handler does nothing.
            std::weak_ptr<DependencyObject> weak = weak_from_this();
            _canExecuteToken = _subscribedCommand->CanExecuteChanged([this, weak](input::ICommand*, const QVariant&) {
                if (weak.lock())
                    UpdateCommandState();
            });
        }
        // Asked at once, since a new command need not raise CanExecuteChanged to announce its
        // first state.
        UpdateCommandState();
    } else if (args.Property == CommandParameterProperty() || args.Property == IsEnabledProperty()) {
        UpdateCommandState();
    }
}

// Runs in a fixed order: Click handlers, the command, then the flyout. An exception that leaves
// one step skips the later ones, and nothing is caught here; the key and pointer paths call this
// through Guarded.
void Button::PerformClick()
{
    if (!IsEnabled() || !_commandEnabled)
        return;
    auto self = SharedFromThis();
    RoutedEventArgs args;
    args.OriginalSource(self);
    Click.Raise(InspectablePtr(self), args);
    // Command and parameter are read after Click, so a handler that changes them decides what
    // runs. CanExecute is asked again because the cached answer may be out of date by now.
    if (auto c = Command()) {
        const QVariant parameter = CommandParameter();
        if (c->CanExecute(parameter))
            c->Execute(parameter);
    }
    // The flyout opens even when the command has just refused to execute.
    if (_flyout)
        _flyout->ShowAt(std::static_pointer_cast<FrameworkElement>(self));
}

void Button::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // The key is marked handled before the click is tried, so a disabled button that receives it
    // still consumes it, although PerformClick then does nothing.
    if (e.Key() == system::VirtualKey::Enter || e.Key() == system::VirtualKey::Space) {
        e.Handled(true);
        Guarded("Click", [this] { PerformClick(); });
    }
}

void Button::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    BeginClick(e);
}

void Button::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    // EndClick decides whether this release completes the press that OnPointerPressed passed to
    // BeginClick. The reference keeps the button alive, because a Click handler may drop its last
    // owner while the lambda still uses this.
    if (EndClick(e)) {
        auto keep = SharedFromThis();
        Guarded("Click", [this] { PerformClick(); });
    }
}

// With neither padding nor border set, the default is 12 + 1 px at the sides and 6 px above and
// below. Setting either one replaces the default as a whole: a padding of 4 without a border gives
// 4 on each side, not 4 added to 13.
Thickness Button::ChromeThickness() const
{
    const Thickness p = Padding();
    const Thickness b = BorderThickness();
    if (p == Thickness{} && b == Thickness{})
        return {13, 6, 13, 6};
    return {p.Left + b.Left, p.Top + b.Top, p.Right + b.Right, p.Bottom + b.Bottom};
}

Size Button::MeasureOverride(Size available)
{
    // Element content is measured by the base class; the rest of this method handles only the
    // label that Render paints.
    if (_contentElement)
        return ContentControl::MeasureOverride(available);
    // A text button: the text, 12 px on each side, at least 20 px of text height, a 1 px frame.
    const QFontMetricsF fm(EffectiveFont());
    const QString text = Content().toString();
    // The 26 is twice 12 + 1. A label 40.2 px wide gives 41 + 26 = 67, and a font 17 px high gives
    // 20 + 12 = 32. An empty label would give 26 and is raised to 32. The available size is not
    // consulted; Render shortens a label that does not fit.
    const double width = std::ceil(fm.horizontalAdvance(text)) + 26;
    const double height = std::max(20.0, std::ceil(fm.height())) + 12;
    return {std::max(width, 32.0), height};
}

void Button::OnContentChanged(const QVariant& oldContent, const QVariant& newContent)
{
    // Plain values bypass the base class, so the old element must be removed here. A null
    // _contentElement is what MeasureOverride, Render and AccessibleName take as the sign of a
    // painted label.
    if (newContent.isValid() && !HoldsObject(newContent)) {
        // Text content is painted by the button itself.
        if (_contentElement) {
            RemoveVisualChild(_contentElement);
            _contentElement = nullptr;
        }
        // The new label can have another width, and the base handler is not called on this path.
        InvalidateMeasure();
        InvalidateRender();
        return;
    }
    ContentControl::OnContentChanged(oldContent, newContent);
}

void Button::Render(QPainter& painter)
{
    const Look look(*this);
    const auto& c = look.Palette();
    const bool enabled = CanClick();
    // The half-pixel inset centres the 1 px pen on whole pixels: a width of 100 gives a frame from
    // 0.5 to 99.5. The lower bound of 0 covers a button that has no size yet.
    const QRectF r(0.5, 0.5, std::max(0.0, ActualWidth() - 1), std::max(0.0, ActualHeight() - 1));
    QColor fill, border, text;
    // An accent button that cannot be clicked takes the ordinary branch and so looks like any
    // other disabled button. In both branches pressed wins over pointer-over.
    if (_accent && enabled) {
        const char* key = IsPressed() ? "AccentButtonBackgroundPressed"
                          : IsPointerOver() ? "AccentButtonBackgroundPointerOver" : "AccentButtonBackground";
        fill = look.Color(Background(), QString::fromLatin1(key), c.Accent);
        border = fill;
        // Only a foreground set on this button itself replaces the accent text colour; GetValue in
        // the other branch also yields inherited or default values, which are not chosen to suit
        // the accent fill.
        text = look.Color(Unbox<media::Brush>(ReadLocalValue(ForegroundProperty())), QStringLiteral("AccentButtonForeground"), c.AccentText);
    } else {
        const char* key = !enabled ? "ButtonBackgroundDisabled"
                          : IsPressed() ? "ButtonBackgroundPressed"
                          : IsPointerOver() ? "ButtonBackgroundPointerOver" : "ButtonBackground";
        // A disabled button passes no background of its own, so a custom brush cannot hide the
        // disabled look.
        fill = look.Color(enabled ? Background() : nullptr, QString::fromLatin1(key), c.ControlFill);
        border = look.Color(BorderBrush(), QStringLiteral("ButtonBorderBrush"), c.ControlBorder);
        text = enabled ? look.Color(Unbox<media::Brush>(GetValue(ForegroundProperty())), QStringLiteral("ButtonForeground"), c.Text)
                       : look.Color(QStringLiteral("ButtonForegroundDisabled"), c.Disabled);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(r, 4, 4);
    if (!_contentElement) {
        const QString label = Content().toString();
        if (!label.isEmpty()) {
            painter.setPen(text);
            painter.setFont(EffectiveFont());
            const QFontMetricsF fm(painter.font());
            // Matches the measured width: a 67 px button has a 66 px frame and 42 px between the
            // insets, enough for the 41 px label. The extra pixel passed to elidedText leaves room
            // for rounding, so a label that fits is not cut.
            const QRectF area = r.adjusted(12, 0, -12, 0);
            painter.drawText(area, Qt::AlignCenter, fm.elidedText(label, Qt::ElideRight, area.width() + 1));
        }
    }
}

int Button::AccessibleRole() const { return int(QAccessible::PushButton); }
QString Button::AccessibleName() const
{
    if (!_contentElement)
        return Content().toString();
    return _contentElement->AccessibleName();
}

// ---- CheckBox ----

namespace {
// A painted label starts at 18 + 8 = 26 px. Element content uses its own offset of 28 px, written
// out in MeasureOverride and ArrangeOverride.
constexpr double kBox = 18;
constexpr double kGap = 8;
} // namespace

CheckBox::CheckBox() : ContentControl(nullptr)
{
    IsTabStop(true);
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
    // No shared_ptr owns the object yet, so a change reported from here stops at the null check in
    // OnDependencyPropertyChanged and raises no event.
    IsChecked(false);
}

CheckBox::~CheckBox() = default;

const DependencyProperty* CheckBox::IsCheckedProperty()
{
    // The type is open because the third state is an empty QVariant, which a bool property could
    // not hold.
    static const auto* p = DependencyProperty::Register(QStringLiteral("IsChecked"), DependencyProperty::AnyType(),
                                                        QStringLiteral("CheckBox"),
                                                        PropertyMetadata(false, {}, PropertyOptions::AffectsRender));
    return p;
}
QVariant CheckBox::IsChecked() const { return GetValue(IsCheckedProperty()); }
void CheckBox::IsChecked(const QVariant& v)
{
    // Reduces each non-empty value to a bool, so 1 is stored as true, and keeps an empty one as
    // the indeterminate state.
    SetValue(IsCheckedProperty(), v.isValid() ? QVariant(v.toBool()) : QVariant());
}

void CheckBox::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ContentControl::OnDependencyPropertyChanged(args);
    if (args.Property != IsCheckedProperty())
        return;
    const QVariant v = IsChecked();
    auto self = SharedFromThis();
    // Turning indeterminate raises neither Checked nor Unchecked. A change made by code raises
    // them just as a click does; only Click is reserved for PerformClick.
    if (!self || !v.isValid())
        return;
    RoutedEventArgs e;
    e.OriginalSource(self);
    Guarded("Checked", [&] { (v.toBool() ? Checked : Unchecked).Raise(InspectablePtr(self), e); });
}

void CheckBox::PerformClick()
{
    if (!IsEnabled())
        return;
    auto self = SharedFromThis();
    const QVariant v = IsChecked();
    // True becomes false; false and indeterminate become true, so clicking does not lead back to
    // indeterminate. The value changes before Click is raised, so Click handlers read the new
    // state and run after those of Checked or Unchecked.
    IsChecked(!(v.isValid() && v.toBool()));
    RoutedEventArgs args;
    args.OriginalSource(self);
    Guarded("Click", [&] { Click.Raise(InspectablePtr(self), args); });
}

void CheckBox::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // Only Space toggles; Enter is left unhandled, unlike in Button.
    if (e.Key() == system::VirtualKey::Space) {
        e.Handled(true);
        PerformClick();
    }
}

void CheckBox::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    BeginClick(e);
}

void CheckBox::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    if (EndClick(e)) {
        auto keep = SharedFromThis();
        PerformClick();
    }
}

Size CheckBox::MeasureOverride(Size available)
{
    const QFontMetricsF fm(EffectiveFont());
    // The row is at least 18 + 6 = 24 px high; a font 20 px high makes it 26.
    const double rowHeight = std::max(kBox + 6, std::ceil(fm.height()) + 6);
    if (!_contentElement) {
        // A label 50.3 px wide takes 8 + 51, for a total of 18 + 59 + 2 = 79 px. Without a label
        // the gap is dropped and 20 px remain.
        const double text = _text.isEmpty() ? 0 : kGap + std::ceil(fm.horizontalAdvance(_text));
        return {kBox + text + 2, rowHeight};
    }
    const double indicator = 28;
    // The element is offered what is left beside the box, but not less than 0: of 20 px available
    // it gets none. An infinite width stays infinite.
    _contentElement->Measure({std::max(0.0, available.Width - indicator), available.Height});
    const Size d = _contentElement->DesiredSize();
    return {indicator + d.Width, std::max(rowHeight, d.Height)};
}

Size CheckBox::ArrangeOverride(Size finalSize)
{
    // The 28 must equal the indicator width in MeasureOverride, or the element is arranged in a
    // different width from the one it was measured for.
    if (_contentElement)
        _contentElement->Arrange({28, 0, std::max(0.0, finalSize.Width - 28), finalSize.Height});
    return finalSize;
}

void CheckBox::OnContentChanged(const QVariant& oldContent, const QVariant& newContent)
{
    // A plain value becomes the painted label and displaces any element.
    if (newContent.isValid() && !HoldsObject(newContent)) {
        if (_contentElement) {
            RemoveVisualChild(_contentElement);
            _contentElement = nullptr;
        }
        _text = newContent.toString();
        InvalidateMeasure();
        InvalidateRender();
        return;
    }
    // Clears the former label, which Render would otherwise go on painting over the new content.
    _text.clear();
    ContentControl::OnContentChanged(oldContent, newContent);
}

void CheckBox::Render(QPainter& p)
{
    const Look look(*this);
    const auto& c = look.Palette();
    const bool enabled = IsEnabled();
    p.setRenderHint(QPainter::Antialiasing);
    // A 17 px rectangle with a 1 px pen covers 18 px. In a row 24 px high it runs from 3.5 to
    // 20.5, which centres it vertically.
    const QRectF box(1.5, (ActualHeight() - kBox) / 2.0 + 0.5, kBox - 1, kBox - 1);
    const QVariant v = IsChecked();
    const bool indeterminate = !v.isValid();
    // Indeterminate shares the accent fill with checked; only the glyph drawn later tells the two
    // apart.
    const bool on = indeterminate || v.toBool();
    const QColor accent = enabled ? look.Color(QStringLiteral("CheckBoxCheckBackgroundFillChecked"), c.Accent) : c.Disabled;
    const QColor stroke = enabled ? look.Color(QStringLiteral("CheckBoxCheckBackgroundStrokeUnchecked"), c.SecondaryText)
                                  : c.Disabled;
    QColor fill = look.Color(QStringLiteral("CheckBoxCheckBackgroundFillUnchecked"), c.InputFill);
    if (!on && enabled && IsPointerOver())
        fill = c.ControlFillHover;
    p.setPen(QPen(on ? accent : stroke, 1));
    p.setBrush(on ? accent : fill);
    p.drawRoundedRect(box, 4, 4);
    const QColor glyph = look.Color(QStringLiteral("CheckBoxCheckGlyphForegroundChecked"), c.AccentText);
    if (on && !indeterminate) {
        QPen pen(glyph, 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF o = box.topLeft();
        // The check mark's points are fixed offsets inside the 17 px rectangle and do not follow
        // kBox, so a new box size needs new points.
        p.drawPolyline(QPolygonF({o + QPointF(4.5, 9), o + QPointF(7.5, 12), o + QPointF(13, 5.5)}));
    } else if (indeterminate) {
        // The dash is 18 - 10 = 8 px long, which leaves 4.5 px on either side within the 17 px
        // rectangle.
        p.fillRect(QRectF(box.left() + 4.5, box.center().y() - 1, kBox - 10, 2), glyph);
    }
    if (!_text.isEmpty()) {
        p.setPen(enabled ? look.Foreground() : c.Disabled);
        p.setFont(EffectiveFont());
        p.drawText(QRectF(kBox + kGap, 0, ActualWidth() - kBox - kGap, ActualHeight()), Qt::AlignVCenter | Qt::AlignLeft, _text);
    }
}

int CheckBox::AccessibleRole() const { return int(QAccessible::CheckBox); }
QString CheckBox::AccessibleName() const
{
    if (_contentElement)
        return _contentElement->AccessibleName();
    return _text;
}


// ---- TextBox ----

namespace {

// The Paste entry of a line edit's standard menu: named "edit-paste" where Qt names them, else
// known by its text (Qt's own, in the user's language).
bool IsPasteAction(const QAction& action)
{
    if (action.objectName() == QLatin1String("edit-paste"))
        return true;
    // Qt may append the shortcut after a tab, so "&Paste\tCtrl+V" is cut to "&Paste" before it is
    // compared with the translated text.
    return action.text().section(QLatin1Char('\t'), 0, 0) == QCoreApplication::translate("QLineEdit", "&Paste");
}

// The text box's line edit: the Paste entry of its own menu goes through the box's Paste event.
class TextBoxLineEdit : public QLineEdit {
public:
    // Set by the TextBox constructor; while it is empty the menu keeps Qt's own paste.
    std::function<void()> pasteFromMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        QMenu* menu = createStandardContextMenu();
        for (QAction* action : menu->actions()) {
            if (IsPasteAction(*action) && pasteFromMenu) {
                // Qt's own slot has to go first. If it stayed connected, the field would paste as
                // well, even after a Paste handler had taken the paste over.
                QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
                QObject::connect(action, &QAction::triggered, this, [this] { pasteFromMenu(); });
            }
        }
        // createStandardContextMenu hands ownership to the caller; this attribute frees the menu
        // once it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->exec(e->globalPos());
    }
};

} // namespace

TextBox::TextBox() : Control(new TextBoxLineEdit)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    static_cast<TextBoxLineEdit*>(edit)->pasteFromMenu = [this] { Guarded("Paste", [this] { PasteFromClipboard(); }); };
    edit->setFocusPolicy(Qt::StrongFocus);
    // Typed text enters the property here. OnDependencyPropertyChanged then finds the field
    // already equal and raises TextChanged without calling setText, which would move the caret to
    // the end.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this](const QString& text) {
        Guarded("TextChanged", [this, &text] { Text(text); });
    });
    VerticalAlignment(xaml::VerticalAlignment::Top);
    UpdatePeerLook();
}

// The connected lambdas capture this, so they are cut before the box is torn down.
TextBox::~TextBox() { DetachPeerSignals(); }

const DependencyProperty* TextBox::TextProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Text"), QMetaType::fromType<QString>(),
                                                        QStringLiteral("TextBox"), PropertyMetadata(QString()));
    return p;
}
const DependencyProperty* TextBox::PlaceholderTextProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("PlaceholderText"), QMetaType::fromType<QString>(),
                                                        QStringLiteral("TextBox"), PropertyMetadata(QString()));
    return p;
}
const DependencyProperty* TextBox::IsReadOnlyProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("IsReadOnly"), QMetaType::fromType<bool>(),
                                                        QStringLiteral("TextBox"), PropertyMetadata(false));
    return p;
}
const DependencyProperty* TextBox::MaxLengthProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("MaxLength"), QMetaType::fromType<int>(),
                                                        QStringLiteral("TextBox"), PropertyMetadata(0));
    return p;
}
QString TextBox::Text() const { return GetValue(TextProperty()).toString(); }
void TextBox::Text(const QString& v) { SetValue(TextProperty(), v); }
QString TextBox::PlaceholderText() const { return GetValue(PlaceholderTextProperty()).toString(); }
void TextBox::PlaceholderText(const QString& v) { SetValue(PlaceholderTextProperty(), v); }
bool TextBox::IsReadOnly() const { return GetValue(IsReadOnlyProperty()).toBool(); }
void TextBox::IsReadOnly(bool v) { SetValue(IsReadOnlyProperty(), v); }
int TextBox::MaxLength() const { return GetValue(MaxLengthProperty()).toInt(); }
void TextBox::MaxLength(int v) { SetValue(MaxLengthProperty(), v); }
void TextBox::SelectAll() { static_cast<QLineEdit*>(Peer())->selectAll(); }
int TextBox::SelectionStart() const
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    // QLineEdit reports -1 as the selection start when nothing is selected, so the caret position
    // stands in.
    return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}
int TextBox::SelectionLength() const { return static_cast<QLineEdit*>(Peer())->selectedText().size(); }
void TextBox::Select(int start, int length)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    const int size = int(edit->text().size());
    // Start is clamped first because the limit for length depends on it. In a text of 5, Select(3,
    // 10) selects 2 characters, and Select(9, 1) becomes a caret at 5.
    start = std::clamp(start, 0, size);
    length = std::clamp(length, 0, size - start);
    if (length == 0) {
        edit->deselect();
        edit->setCursorPosition(start);
    } else {
        edit->setSelection(start, length);
    }
}
// Keeps the current length only as far as the text allows: in a text of 10 with 4 selected, a
// start of 8 leaves 2.
void TextBox::SelectionStart(int value) { Select(value, SelectionLength()); }
void TextBox::SelectionLength(int value) { Select(SelectionStart(), value); }
QString TextBox::SelectedText() const { return static_cast<QLineEdit*>(Peer())->selectedText(); }
void TextBox::SelectedText(const QString& value)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    // The insertion makes the line edit emit textChanged, and that brings the Text property up to
    // date.
    edit->insert(value);
}

bool TextBox::RaisePaste()
{
    auto self = SharedFromThis();
    TextControlPasteEventArgs e;
    Guarded("Paste", [&] { Paste.Raise(InspectablePtr(self), e); });
    return e.Handled();
}

void TextBox::PasteFromClipboard()
{
    auto keep = SharedFromThis();
    // Handlers are asked even when the box is read-only; only the box's own paste is withheld
    // then.
    if (!RaisePaste() && !IsReadOnly())
        static_cast<QLineEdit*>(Peer())->paste();
}

void TextBox::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    auto* edit = static_cast<QLineEdit*>(Peer());
    if (args.Property == TextProperty()) {
        QString text = Text();
        // An overlong text is cut and set again, and the outer call returns. With a MaxLength of
        // 3, "abcdef" is replaced by "abc", and the change to "abc" updates the field and raises
        // TextChanged. A MaxLength of 0 or less means no limit.
        if (MaxLength() > 0 && text.size() > MaxLength()) {
            text.truncate(MaxLength());
            Text(text);
            return;
        }
        // Writes only a differing text, so an edit made in the field keeps its caret and undo
        // history.
        if (edit->text() != text)
            edit->setText(text);
        auto self = SharedFromThis();
        RoutedEventArgs e;
        e.OriginalSource(self);
        Guarded("TextChanged", [&] { TextChanged.Raise(InspectablePtr(self), e); });
    } else if (args.Property == PlaceholderTextProperty()) {
        edit->setPlaceholderText(PlaceholderText());
    } else if (args.Property == IsReadOnlyProperty()) {
        edit->setReadOnly(IsReadOnly());
    } else if (args.Property == MaxLengthProperty()) {
        // 32767 is QLineEdit's default limit, restored when MaxLength is not positive.
        edit->setMaxLength(MaxLength() > 0 ? MaxLength() : 32767);
    }
}

Size TextBox::MeasureOverride(Size available)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    // Polishing applies style and font first, so that the size hint reflects them.
    edit->ensurePolished();
    const QSize hint = edit->sizeHint();
    // The width is at least 64 px unless less is available: a hint of 40 gives 64, but 50
    // available gives 50. For an infinite width, 1e9 serves as no limit.
    return {std::min(double(std::max(hint.width(), 64)), std::isfinite(available.Width) ? available.Width : 1e9),
            double(hint.height())};
}

void TextBox::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // A paste by keys asks the Paste handlers first; one that takes it keeps the key from the field.
    const auto down = [](system::VirtualKey key) {
        auto* core = ui::core::CoreWindow::GetForCurrentThread();
        // Without a core window the key counts as up. The state is a set of flags, so the Down bit
        // is masked out before it is compared.
        return core && (core->GetKeyState(key) & ui::core::CoreVirtualKeyStates::Down) == ui::core::CoreVirtualKeyStates::Down;
    };
    // Ctrl+Alt+V is excluded, because AltGr can be reported as Ctrl+Alt while a character is being
    // typed.
    const bool pasteKey = (e.Key() == system::VirtualKey::V && down(system::VirtualKey::Control) && !down(system::VirtualKey::Menu)) ||
                          (e.Key() == system::VirtualKey::Insert && down(system::VirtualKey::Shift));
    if (pasteKey) {
        if (RaisePaste())
            e.Handled(true);
        return;
    }
    if (IsTextEditingKey(e.Key())) {
        // Handled keeps the key from being acted on elsewhere, while DeliverToPeer asks for it to
        // reach the line edit all the same.
        e.Handled(true);
        e.DeliverToPeer(true);
    }
}

// ---- PasswordBox ----

PasswordBox::PasswordBox() : Control(new QLineEdit)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    // Masks only the display; text() and the Password property hold the characters as typed.
    edit->setEchoMode(QLineEdit::Password);
    edit->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this](const QString& text) {
        Guarded("PasswordChanged", [this, &text] { Password(text); });
    });
    VerticalAlignment(xaml::VerticalAlignment::Top);
    UpdatePeerLook();
}

PasswordBox::~PasswordBox() { DetachPeerSignals(); }

const DependencyProperty* PasswordBox::PasswordProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Password"), QMetaType::fromType<QString>(),
                                                        QStringLiteral("PasswordBox"), PropertyMetadata(QString()));
    return p;
}
const DependencyProperty* PasswordBox::PlaceholderTextProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("PlaceholderText"), QMetaType::fromType<QString>(),
                                                        QStringLiteral("PasswordBox"), PropertyMetadata(QString()));
    return p;
}
QString PasswordBox::Password() const { return GetValue(PasswordProperty()).toString(); }
void PasswordBox::Password(const QString& v) { SetValue(PasswordProperty(), v); }
QString PasswordBox::PlaceholderText() const { return GetValue(PlaceholderTextProperty()).toString(); }
void PasswordBox::PlaceholderText(const QString& v) { SetValue(PlaceholderTextProperty(), v); }
void PasswordBox::SelectAll() { static_cast<QLineEdit*>(Peer())->selectAll(); }

void PasswordBox::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    auto* edit = static_cast<QLineEdit*>(Peer());
    if (args.Property == PasswordProperty()) {
        // As in TextBox, the comparison ends the loop between field and property and keeps the
        // caret in place while the user types.
        if (edit->text() != Password())
            edit->setText(Password());
        auto self = SharedFromThis();
        RoutedEventArgs e;
        e.OriginalSource(self);
        Guarded("PasswordChanged", [&] { PasswordChanged.Raise(InspectablePtr(self), e); });
    } else if (args.Property == PlaceholderTextProperty()) {
        edit->setPlaceholderText(PlaceholderText());
    }
}

Size PasswordBox::MeasureOverride(Size available)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    edit->ensurePolished();
    const QSize hint = edit->sizeHint();
    // The same width rule as in TextBox::MeasureOverride, so the two kinds of field line up for
    // equal hints.
    return {std::min(double(std::max(hint.width(), 64)), std::isfinite(available.Width) ? available.Width : 1e9),
            double(hint.height())};
}

// There is no paste branch here, since this control has no Paste event.
void PasswordBox::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (IsTextEditingKey(e.Key())) {
        e.Handled(true);
        e.DeliverToPeer(true);
    }
}

int TextBox::AccessibleRole() const { return int(QAccessible::EditableText); }
QString TextBox::AccessibleName() const { return PlaceholderText(); }
int PasswordBox::AccessibleRole() const { return int(QAccessible::EditableText); }
// The placeholder serves as the name, so the password itself is not given out as one; without a
// placeholder the name is empty.
QString PasswordBox::AccessibleName() const { return PlaceholderText(); }

} // namespace platform::xaml::controls
