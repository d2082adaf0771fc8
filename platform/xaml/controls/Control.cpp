/*
 * Gives controls their shared look properties, focus handling, pointer state and one-time template
 * step, plus two kinds of control that hold a child. Property changes arrive in
 * OnDependencyPropertyChanged, which carries colours, fonts, enabled state and focus policy over
 * to the Qt widget peer if there is one. Focus runs through the window: Focus and
 * OnPeerFocusChanged ask it, and SetFocusFromWindow records the outcome in _focusState and raises
 * the events. Content, template and selector changes meet in PresentContent, which keeps
 * _contentElement equal to the slot's element; measure and arrange then work on that element.
 */
#include "platform/xaml/controls/Control.h"

#include "platform/xaml/Look.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/Guarded.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>
#include <atomic>

namespace platform::xaml::controls {

namespace {

const QString kOwner = QStringLiteral("Control");
// Numbers the peers' object names, starting at 1. UpdatePeerLook selects a widget by this name, so
// two peers must not share one.
std::atomic<int> g_peerNames{0};

// Reactions to the properties registered here come from the option flags and from
// Control::OnDependencyPropertyChanged, not from a callback per property.
const DependencyProperty* RegisterLook(const char* name, QMetaType type, QVariant def, unsigned options = 0)
{
    return DependencyProperty::Register(QString::fromLatin1(name), type, kOwner, PropertyMetadata(std::move(def), {}, options));
}

// Tells a control when Qt gave its widget peer the focus (a click into a text field).
class FocusFilter : public QObject {
public:
    // The widget is the QObject parent, so a filter still installed when the widget dies is
    // deleted along with it.
    FocusFilter(Control* control, QObject* parent) : QObject(parent), _control(control) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (_control && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            // Exceptions must not travel through Qt's event delivery, so whatever a focus handler
            // throws ends here as a warning.
            try {
                _control->OnPeerFocusChanged(event->type() == QEvent::FocusIn,
                                             static_cast<QFocusEvent*>(event)->reason());
            } catch (const std::exception& e) {
                qWarning("element tree: a focus handler failed: %s", e.what());
            } catch (...) {
                qWarning("element tree: a focus handler failed");
            }
        }
        // False lets the widget handle the event itself as well; the filter just listens.
        return false;
    }
    // Not owned. The control's destructor sets it to null, which eventFilter checks before use.
    Control* _control;
};

// Null when the element has no host or its host is not a Window.
Window* WindowOf(const UIElement& e) { return dynamic_cast<Window*>(e.Host()); }

} // namespace

Control::Control(QWidget* peer) : FrameworkElement(peer)
{
    if (QWidget* w = Peer()) {
        w->setObjectName(QStringLiteral("calvane_%1").arg(++g_peerNames));
        w->setFont(theme::DefaultFont());
        _filter = new FocusFilter(this, w);
        w->installEventFilter(_filter);
    }
}

Control::~Control()
{
    // The peer can still send focus events at this point, so the filter is removed and its back
    // pointer cleared before it is deleted. Without a peer the filter is not touched, since it
    // belonged to the widget.
    if (QWidget* w = Peer(); w && _filter) {
        w->removeEventFilter(_filter);
        static_cast<FocusFilter*>(_filter)->_control = nullptr;
        delete _filter;
    }
    DetachPeerSignals();
}

// Foreground, FontSize and FontWeight are the properties of the text namespace, not new ones owned
// by Control, so both sides use the same property object.
const DependencyProperty* Control::ForegroundProperty() { return text::ForegroundProperty(); }
const DependencyProperty* Control::BackgroundProperty()
{
    // The local static registers the property once, on first use, and hands out the same pointer
    // afterwards. OnDependencyPropertyChanged relies on that, because it tells properties apart by
    // comparing pointers.
    static const auto* p = RegisterLook("Background", DependencyProperty::AnyType(), {}, PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* Control::BorderBrushProperty()
{
    static const auto* p = RegisterLook("BorderBrush", DependencyProperty::AnyType(), {}, PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* Control::BorderThicknessProperty()
{
    // Affects measure, not just painting: ContentControl adds border and padding to its desired
    // size.
    static const auto* p = RegisterLook("BorderThickness", QMetaType::fromType<Thickness>(),
                                        QVariant::fromValue(Thickness{}), PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* Control::PaddingProperty()
{
    static const auto* p = RegisterLook("Padding", QMetaType::fromType<Thickness>(), QVariant::fromValue(Thickness{}),
                                        PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* Control::FontSizeProperty() { return text::FontSizeProperty(); }
const DependencyProperty* Control::FontWeightProperty() { return text::FontWeightProperty(); }
const DependencyProperty* Control::IsEnabledProperty()
{
    static const auto* p = RegisterLook("IsEnabled", QMetaType::fromType<bool>(), true, PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* Control::UseSystemFocusVisualsProperty()
{
    static const auto* p = RegisterLook("UseSystemFocusVisuals", QMetaType::fromType<bool>(), true,
                                        PropertyOptions::AffectsRender);
    return p;
}
bool Control::UseSystemFocusVisuals() const { return GetValue(UseSystemFocusVisualsProperty()).toBool(); }
void Control::UseSystemFocusVisuals(bool v) { SetValue(UseSystemFocusVisualsProperty(), v); }
const DependencyProperty* Control::IsTabStopProperty()
{
    static const auto* p = RegisterLook("IsTabStop", QMetaType::fromType<bool>(), true);
    return p;
}
const DependencyProperty* Control::TabIndexProperty()
{
    // The largest int as default places a control without an index behind those with a smaller one
    // when sorted in ascending order.
    static const auto* p = RegisterLook("TabIndex", QMetaType::fromType<int>(), std::numeric_limits<int>::max());
    return p;
}
const DependencyProperty* Control::HorizontalContentAlignmentProperty()
{
    // Alignment moves the content within the space already given and leaves the desired size
    // alone, so arranging again is enough.
    static const auto* p = RegisterLook("HorizontalContentAlignment", QMetaType::fromType<xaml::HorizontalAlignment>(),
                                        QVariant::fromValue(xaml::HorizontalAlignment::Center), PropertyOptions::AffectsArrange);
    return p;
}
const DependencyProperty* Control::VerticalContentAlignmentProperty()
{
    static const auto* p = RegisterLook("VerticalContentAlignment", QMetaType::fromType<xaml::VerticalAlignment>(),
                                        QVariant::fromValue(xaml::VerticalAlignment::Center), PropertyOptions::AffectsArrange);
    return p;
}

media::BrushPtr Control::Foreground() const { return Unbox<media::Brush>(GetValue(ForegroundProperty())); }
void Control::Foreground(const media::BrushPtr& b) { SetValue(ForegroundProperty(), Box(b)); }
media::BrushPtr Control::Background() const { return Unbox<media::Brush>(GetValue(BackgroundProperty())); }
void Control::Background(const media::BrushPtr& b) { SetValue(BackgroundProperty(), Box(b)); }
media::BrushPtr Control::BorderBrush() const { return Unbox<media::Brush>(GetValue(BorderBrushProperty())); }
void Control::BorderBrush(const media::BrushPtr& b) { SetValue(BorderBrushProperty(), Box(b)); }
Thickness Control::BorderThickness() const { return GetValueAs<Thickness>(BorderThicknessProperty()); }
void Control::BorderThickness(Thickness v) { SetValue(BorderThicknessProperty(), QVariant::fromValue(v)); }
Thickness Control::Padding() const { return GetValueAs<Thickness>(PaddingProperty()); }
void Control::Padding(Thickness v) { SetValue(PaddingProperty(), QVariant::fromValue(v)); }
double Control::FontSize() const { return GetValue(FontSizeProperty()).toDouble(); }
void Control::FontSize(double v) { SetValue(FontSizeProperty(), v); }
xaml::FontWeight Control::FontWeight() const { return GetValueAs<xaml::FontWeight>(FontWeightProperty()); }
void Control::FontWeight(xaml::FontWeight v) { SetValue(FontWeightProperty(), QVariant::fromValue(v)); }
bool Control::IsEnabled() const { return GetValue(IsEnabledProperty()).toBool(); }
void Control::IsEnabled(bool v) { SetValue(IsEnabledProperty(), v); }
bool Control::IsTabStop() const { return GetValue(IsTabStopProperty()).toBool(); }
void Control::IsTabStop(bool v) { SetValue(IsTabStopProperty(), v); }
int Control::TabIndex() const { return GetValue(TabIndexProperty()).toInt(); }
void Control::TabIndex(int v) { SetValue(TabIndexProperty(), v); }
xaml::HorizontalAlignment Control::HorizontalContentAlignment() const
{
    return GetValueAs<xaml::HorizontalAlignment>(HorizontalContentAlignmentProperty());
}
void Control::HorizontalContentAlignment(xaml::HorizontalAlignment v)
{
    SetValue(HorizontalContentAlignmentProperty(), QVariant::fromValue(v));
}
xaml::VerticalAlignment Control::VerticalContentAlignment() const
{
    return GetValueAs<xaml::VerticalAlignment>(VerticalContentAlignmentProperty());
}
void Control::VerticalContentAlignment(xaml::VerticalAlignment v)
{
    SetValue(VerticalContentAlignmentProperty(), QVariant::fromValue(v));
}

QFont Control::EffectiveFont() const
{
    return Look::Font(FontSize(), FontWeight());
}

// Builds the peer's whole style sheet anew: the theme's sheet, then one rule with the control's
// own brushes. For example, a QLineEdit named calvane_3 with an opaque red background adds
// "QLineEdit#calvane_3 { background-color: #ffff0000; }". Without a peer there is nothing to do.
void Control::UpdatePeerLook()
{
    QWidget* w = Peer();
    if (!w)
        return;
    w->setFont(EffectiveFont());
    // A widget peer shows the look of the theme the control is in, with the control's own brushes.
    QString sheet = theme::StyleSheetFor(ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light);
    QString own;
    // HexArgb keeps the alpha channel, so translucent brushes stay translucent. The brush must not
    // be null; the callers below test it first.
    const auto colorOf = [](const media::BrushPtr& b) { return b->ToQBrush().color().name(QColor::HexArgb); };
    // Reads the local value, unlike the two brushes below: a foreground that was not set on this
    // control itself adds no rule, and the theme's text colour stays.
    if (auto fg = Unbox<media::Brush>(ReadLocalValue(ForegroundProperty())))
        own += QStringLiteral("color: %1;").arg(colorOf(fg));
    if (auto bg = Background())
        own += QStringLiteral("background-color: %1;").arg(colorOf(bg));
    if (auto bb = BorderBrush())
        own += QStringLiteral("border-color: %1;").arg(colorOf(bb));
    // The object name limits the rule to this widget, so its child widgets do not pick up the
    // colours. An id selector also outranks plain type selectors in the theme's sheet.
    if (!own.isEmpty())
        sheet += QStringLiteral("\n%1#%2 { %3 }").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), own);
    // Setting a style sheet makes Qt restyle the widget and its children, so an unchanged sheet is
    // not set again.
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

void Control::ApplyThemeToPeer()
{
    FrameworkElement::ApplyThemeToPeer();
    UpdatePeerLook();
}

void Control::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    FrameworkElement::OnDependencyPropertyChanged(args);
    const auto* p = args.Property;
    if (p == ForegroundProperty() || p == BackgroundProperty() || p == BorderBrushProperty() || p == FontSizeProperty() ||
        p == FontWeightProperty()) {
        // Covers both kinds of control: the peer gets a new font and sheet, and a control that
        // paints itself is drawn again. Without a peer the first call returns at once.
        UpdatePeerLook();
        InvalidateRender();
    } else if (p == IsEnabledProperty()) {
        // Disabling a focused widget can make Qt take its focus away, which comes back through the
        // filter into OnPeerFocusChanged. _focusState is therefore read after this call.
        if (Peer())
            Peer()->setEnabled(IsEnabled());
        // A disabled control may not keep the focus. This runs before IsEnabledChanged is raised,
        // so handlers meet the control with its focus already given up.
        if (!IsEnabled() && _focusState != xaml::FocusState::Unfocused)
            if (auto* window = WindowOf(*this))
                window->ClearFocusIf(this);
        // Holds the control alive while handlers run, even if one of them drops the last other
        // reference.
        auto self = SharedFromThis();
        Guarded("IsEnabledChanged", [&] { IsEnabledChanged.Raise(InspectablePtr(self), IsEnabled()); });
    } else if (p == IsTabStopProperty()) {
        if (QWidget* w = Peer()) {
            // The widget's own focus policy is saved once, before it is first overwritten. A peer
            // with StrongFocus (11) stores 11, goes to NoFocus when IsTabStop turns false and gets
            // 11 back when it turns true. Saving on each change would store NoFocus the second
            // time and lose the original.
            const QVariant original = w->property("calvaneFocusPolicy");
            if (!original.isValid())
                w->setProperty("calvaneFocusPolicy", int(w->focusPolicy()));
            w->setFocusPolicy(IsTabStop() ? Qt::FocusPolicy(w->property("calvaneFocusPolicy").toInt()) : Qt::NoFocus);
        }
    }
}

// Walks from the control itself up through its visual parents: one element that is not visible, or
// one disabled Control, is enough to refuse. An enabled button inside a collapsed panel is thus
// not focusable.
bool Control::IsFocusable() const
{
    if (!Host() || !IsTabStop())
        return false;
    for (const UIElement* e = this; e; e = e->VisualParent()) {
        if (e->Visibility() != xaml::Visibility::Visible)
            return false;
        if (auto* c = dynamic_cast<const Control*>(e); c && !c->IsEnabled())
            return false;
    }
    return true;
}

bool Control::Focus(xaml::FocusState state)
{
    // Unfocused is not accepted as a request to drop the focus; the call changes nothing and
    // answers false.
    if (state == xaml::FocusState::Unfocused)
        return false;
    if (!IsFocusable())
        return false;
    auto* window = WindowOf(*this);
    if (!window)
        return false;
    window->SetFocusedElement(std::static_pointer_cast<Control>(SharedFromThis()), state);
    // Reads the outcome back instead of assuming success, because the window sets _focusState
    // through SetFocusFromWindow and a focus handler may have moved the focus on by now.
    return _focusState != xaml::FocusState::Unfocused;
}

// The new state is stored before the events go out, so handlers read the current one. Going from
// Pointer to Keyboard repaints, since the focus visual depends on it, but raises neither event
// because the control was focused before and after.
void Control::SetFocusFromWindow(xaml::FocusState state)
{
    const bool was = _focusState != xaml::FocusState::Unfocused;
    const bool now = state != xaml::FocusState::Unfocused;
    _focusState = state;
    InvalidateRender();
    if (was == now)
        return;
    auto self = SharedFromThis();
    RoutedEventArgs args;
    args.OriginalSource(self);
    if (now)
        Guarded("GotFocus", [&] { GotFocus.Raise(InspectablePtr(self), args); });
    else
        Guarded("LostFocus", [&] { LostFocus.Raise(InspectablePtr(self), args); });
}

void Control::OnPeerFocusChanged(bool focused, Qt::FocusReason reason)
{
    // Qt moved its focus into or out of the peer (a click into a text field, another window's
    // widget taking it): the tree's focus follows. A window losing activation, or a menu opening,
    // keeps the focus where it is.
    auto* window = WindowOf(*this);
    if (!focused) {
        // Already unfocused means the tree dropped the focus first and Qt is just catching up.
        if (_focusState == xaml::FocusState::Unfocused || reason == Qt::ActiveWindowFocusReason ||
            reason == Qt::PopupFocusReason)
            return;
        if (window)
            window->ClearFocusIf(this);
        else
            SetFocusFromWindow(xaml::FocusState::Unfocused);
        return;
    }
    // The tree already counts this control as focused, so the reason it recorded, such as
    // Keyboard, is not replaced by the one Qt reports.
    if (_focusState != xaml::FocusState::Unfocused)
        return;
    // A click gives Pointer, Tab and Shift+Tab give Keyboard, and other reasons, such as a
    // shortcut or a setFocus call, give Programmatic.
    const xaml::FocusState state = reason == Qt::MouseFocusReason ? xaml::FocusState::Pointer
                                   : (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                                       ? xaml::FocusState::Keyboard
                                       : xaml::FocusState::Programmatic;
    // With no Window to keep track of the focused element, the control records the state itself.
    if (!window) {
        SetFocusFromWindow(state);
        return;
    }
    if (IsFocusable())
        window->SetFocusedElement(std::static_pointer_cast<Control>(SharedFromThis()), state);
}

void Control::OnPointerEntered(input::PointerRoutedEventArgs&)
{
    _pointerOver = true;
    InvalidateRender();
}

// Leaves _pressed alone, so a press survives the pointer sliding off the control and back.
void Control::OnPointerExited(input::PointerRoutedEventArgs&)
{
    _pointerOver = false;
    InvalidateRender();
}

void Control::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    // A mouse press counts with the left button; pen and touch presses count whatever the button
    // state says.
    if (e.Properties.IsLeftButtonPressed || e.Device.PointerDeviceType() != input::PointerDeviceType::Mouse) {
        _pressed = true;
        InvalidateRender();
    }
}

void Control::OnPointerReleased(input::PointerRoutedEventArgs&)
{
    if (_pressed) {
        _pressed = false;
        InvalidateRender();
    }
}

// Losing the capture cancels the press: a later EndClick finds _pressed false and reports no
// click.
void Control::OnPointerCaptureLost(input::PointerRoutedEventArgs&)
{
    if (_pressed) {
        _pressed = false;
        InvalidateRender();
    }
}

void Control::BeginClick(input::PointerRoutedEventArgs& e)
{
    // The qualified call skips virtual dispatch, so an override of OnPointerPressed can call
    // BeginClick without ending up in itself again.
    Control::OnPointerPressed(e);
    // The opposite of the test in OnPointerPressed: a right mouse press neither captures the
    // pointer nor marks the event handled.
    if (!e.Properties.IsLeftButtonPressed && e.Device.PointerDeviceType() == input::PointerDeviceType::Mouse)
        return;
    // The control keeps the pointer until it is released, so a release outside does not click.
    CapturePointer(e.Pointer());
    e.Handled(true);
}

bool Control::EndClick(input::PointerRoutedEventArgs& e)
{
    // Must be read first, because OnPointerReleased clears the flag.
    const bool wasPressed = _pressed;
    Control::OnPointerReleased(e);
    ReleasePointerCapture(e.Pointer());
    // A release whose press did not start here, or was cancelled, stays unhandled and can go on to
    // others.
    if (!wasPressed)
        return false;
    e.Handled(true);
    const Point p = e.GetCurrentPoint(SharedFromThis()).Position;
    // Left and top edges belong to the control, right and bottom do not: at 100 by 30, a release
    // at (99.5, 10) is a click and one at (100, 10) is not.
    return p.X >= 0 && p.Y >= 0 && p.X < ActualWidth() && p.Y < ActualHeight();
}

// Focus gained by pointer or from code shows no rectangle, and neither does a control with a
// widget peer.
void Control::RenderOverlay(QPainter& painter)
{
    if (_focusState == xaml::FocusState::Keyboard && UseSystemFocusVisuals() && !Peer())
        Look(*this).PaintFocusVisual(painter, QRectF(0, 0, ActualWidth(), ActualHeight()), FocusVisualRadius());
}

// The flag is set before the work starts, so a call made from within ResolveStyles or
// OnApplyTemplate returns false instead of recursing. Styles come first so that OnApplyTemplate
// sees the styled values.
bool Control::ApplyTemplate()
{
    if (_templateApplied)
        return false;
    _templateApplied = true;
    ResolveStyles();
    OnApplyTemplate();
    return true;
}

Size Control::MeasureCore(Size availableSize)
{
    // Has to come before the base measures, so that styled values such as Padding already count in
    // the first pass. Later passes return from it at once.
    ApplyTemplate();
    return FrameworkElement::MeasureCore(availableSize);
}

QString Control::StyleTypeKey() const
{
    return _defaultStyleKey.isEmpty() ? FrameworkElement::StyleTypeKey() : _defaultStyleKey;
}

namespace {

// The element an element shows as content, which template-part lookups leave out.
const UIElement* PresentedContentOf(const UIElement* element)
{
    // The pointer is borrowed from the control or presenter, which keeps owning the element;
    // FindPart uses it for comparison.
    if (auto* control = dynamic_cast<const ContentControl*>(element))
        return control->ContentElement().get();
    if (auto* presenter = dynamic_cast<const ContentPresenter*>(element))
        return presenter->ContentElement().get();
    return nullptr;
}

// Depth first through the control's own tree; `skip` holds the content elements of the
// controls and presenters passed on the way (a dialog's content sits deeper than its children).
FrameworkElementPtr FindPart(const UIElement& element, const QString& name, std::vector<const UIElement*>& skip)
{
    // The content is pushed for the whole descent because it may hang several levels below the
    // control that shows it. If a dialog holds a panel and the panel holds the content, the panel
    // is searched and the content is skipped there, along with everything beneath it.
    const UIElement* content = PresentedContentOf(&element);
    if (content)
        skip.push_back(content);
    FrameworkElementPtr result;
    for (size_t i = 0; i < element.VisualChildrenCount() && !result; ++i) {
        const UIElementPtr child = element.VisualChild(i);
        if (std::find(skip.begin(), skip.end(), child.get()) != skip.end())
            continue;
        // A child's own name is tested before its descendants, and an earlier sibling's subtree
        // before the next sibling. With duplicate names the first in that order wins.
        if (auto fe = std::dynamic_pointer_cast<FrameworkElement>(child); fe && fe->Name() == name)
            result = fe;
        else
            result = FindPart(*child, name, skip);
    }
    // Undoes the push above. The loop stops through its condition rather than by returning, so the
    // stack is balanced after a hit too.
    if (content)
        skip.pop_back();
    return result;
}

} // namespace

FrameworkElementPtr Control::GetTemplateChild(const QString& name) const
{
    // An empty name would otherwise match the first element that has no name.
    if (name.isEmpty())
        return nullptr;
    // The search starts with the children, so the control's own name is not considered.
    std::vector<const UIElement*> skip;
    return FindPart(*this, name, skip);
}

// ---- ContentControl ----

ContentControl::ContentControl() : Control(nullptr)
{
    // A plain content control is not a tab stop itself. The constructor taking a peer leaves the
    // default, true.
    IsTabStop(false);
}

ContentControl::ContentControl(QWidget* peer) : Control(peer) {}

const DependencyProperty* ContentControl::ContentProperty()
{
    // The callback forwards to a virtual method, so a derived control can replace the reaction; it
    // must then call PresentContent itself if the content should still be shown by the slot.
    static const DP<QVariant, ContentControl> p{
        "Content", "ContentControl", QVariant(),
        [](ContentControl& c, const QVariant& o, const QVariant& n) { c.OnContentChanged(o, n); }};
    return p;
}
const DependencyProperty* ContentControl::ContentTemplateProperty()
{
    static const DP<DataTemplatePtr, ContentControl> p{
        "ContentTemplate", "ContentControl", nullptr,
        [](ContentControl& c, const DataTemplatePtr& o, const DataTemplatePtr& n) { c.OnContentTemplateChanged(o, n); }};
    return p;
}
const DependencyProperty* ContentControl::ContentTemplateSelectorProperty()
{
    static const DP<DataTemplateSelectorPtr, ContentControl> p{
        "ContentTemplateSelector", "ContentControl", nullptr,
        [](ContentControl& c, const DataTemplateSelectorPtr& o, const DataTemplateSelectorPtr& n) {
            c.OnContentTemplateSelectorChanged(o, n);
        }};
    return p;
}

QVariant ContentControl::Content() const { return GetValue(ContentProperty()); }
void ContentControl::Content(const QVariant& v) { SetValue(ContentProperty(), v); }
DataTemplatePtr ContentControl::ContentTemplate() const { return Unbox<DataTemplate>(GetValue(ContentTemplateProperty())); }
void ContentControl::ContentTemplate(const DataTemplatePtr& v) { SetValue(ContentTemplateProperty(), Box(v)); }
DataTemplateSelectorPtr ContentControl::ContentTemplateSelector() const
{
    return Unbox<DataTemplateSelector>(GetValue(ContentTemplateSelectorProperty()));
}
void ContentControl::ContentTemplateSelector(const DataTemplateSelectorPtr& v)
{
    SetValue(ContentTemplateSelectorProperty(), Box(v));
}

void ContentControl::OnContentChanged(const QVariant&, const QVariant&)
{
    PresentContent();
}

void ContentControl::OnContentTemplateChanged(const DataTemplatePtr&, const DataTemplatePtr&)
{
    // Drops the old element first, so that Update makes a new one instead of carrying on with what
    // it holds. A changed selector is treated the same way.
    _slot.Reset();
    PresentContent();
}

void ContentControl::OnContentTemplateSelectorChanged(const DataTemplateSelectorPtr&, const DataTemplateSelectorPtr&)
{
    _slot.Reset();
    PresentContent();
}

void ContentControl::PresentContent()
{
    // A derived control that dropped the content element itself (a button showing text on its
    // own) leaves the slot behind; start it afresh then.
    if (!_contentElement && _slot.Element())
        _slot.Reset();
    // Locking the weak pointer gives null when no shared_ptr owns the control yet, as during
    // construction, so content can be set that early.
    _slot.Update(weak_from_this().lock(), Content(), ContentTemplate(), ContentTemplateSelector());
    // When the slot kept its element, as for a recycled container with the same template, the
    // visual child stays in place.
    if (_slot.Element() != _contentElement) {
        // The old element may have moved to another parent in the meantime; it is removed only if
        // it is still a child of this control.
        if (_contentElement && _contentElement->VisualParent() == this)
            RemoveVisualChild(_contentElement);
        _contentElement = _slot.Element();
        if (_contentElement)
            AppendVisualChild(_contentElement);
    }
    // Needed even when the element stayed the same, since new text or a new DataContext can change
    // its size.
    InvalidateMeasure();
}

// Both the measure and the arrange pass take the space around the content from here, so an
// override changes both alike.
Thickness ContentControl::ChromeThickness() const
{
    const Thickness b = BorderThickness();
    const Thickness p = Padding();
    return {b.Left + p.Left, b.Top + p.Top, b.Right + p.Right, b.Bottom + p.Bottom};
}

// With 100 by 40 available, a border of 1 and padding of 8 on each side, the chrome is 18 each way
// and the content is offered 82 by 22. If it wants 50 by 16, the control asks for 68 by 34. Chrome
// larger than the available space offers 0, not a negative size, and without content the chrome
// alone is the result.
Size ContentControl::MeasureOverride(Size available)
{
    const Thickness chrome = ChromeThickness();
    Size inner;
    if (_contentElement) {
        _contentElement->Measure({std::max(0.0, available.Width - chrome.Horizontal()),
                                  std::max(0.0, available.Height - chrome.Vertical())});
        inner = _contentElement->DesiredSize();
    }
    return {inner.Width + chrome.Horizontal(), inner.Height + chrome.Vertical()};
}

Size ContentControl::ArrangeOverride(Size finalSize)
{
    if (_contentElement) {
        const Thickness chrome = ChromeThickness();
        // With the same chrome and a final size of 100 by 40, the content area starts at (9, 9)
        // and measures 82 by 22; the alignments place the element inside it.
        ArrangeContent(*_contentElement,
                       {chrome.Left, chrome.Top, std::max(0.0, finalSize.Width - chrome.Horizontal()),
                        std::max(0.0, finalSize.Height - chrome.Vertical())},
                       HorizontalContentAlignment(), VerticalContentAlignment());
    }
    return finalSize;
}

// ---- UserControl ----

UserControl::UserControl() : Control(nullptr)
{
    IsTabStop(false);
}

void UserControl::Content(UIElementPtr content)
{
    // Setting the same element again leaves the tree and the layout untouched; null removes the
    // current content.
    if (content == _content)
        return;
    if (_content)
        RemoveVisualChild(_content);
    // Cleared before the new child goes in, so Content() does not name the removed element while
    // AppendVisualChild runs, nor afterwards if that call throws.
    _content = nullptr;
    if (content)
        AppendVisualChild(content);
    _content = std::move(content);
    InvalidateMeasure();
}

} // namespace platform::xaml::controls
