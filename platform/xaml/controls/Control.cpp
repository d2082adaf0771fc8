#include "platform/xaml/controls/Control.h"

#include "platform/xaml/Theme.h"
#include "platform/xaml/controls/TextBlock.h"

#include <QEvent>
#include <QFocusEvent>
#include <QWidget>
#include <atomic>

namespace platform::xaml::controls {

namespace {

const QString kOwner = QStringLiteral("Control");
Control* g_focusedControl = nullptr;
std::atomic<int> g_peerNames{0};

const DependencyProperty* RegisterLook(const char* name, QMetaType type, QVariant def, unsigned options = 0)
{
    return DependencyProperty::Register(QString::fromLatin1(name), type, kOwner, PropertyMetadata(std::move(def), {}, options));
}

// Forwards the peer's focus changes to its control.
class FocusFilter : public QObject {
public:
    FocusFilter(Control* control, QObject* parent) : QObject(parent), _control(control) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            try {
                _control->OnPeerFocusChanged(event->type() == QEvent::FocusIn,
                                             static_cast<QFocusEvent*>(event)->reason());
            } catch (const std::exception& e) {
                qWarning("element tree: a focus handler failed: %s", e.what());
            } catch (...) {
                qWarning("element tree: a focus handler failed");
            }
        }
        return false;
    }
    Control* _control;
};

template <typename F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("element tree: a %s handler failed: %s", what, e.what());
    } catch (...) {
        qWarning("element tree: a %s handler failed", what);
    }
}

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
    if (g_focusedControl == this)
        g_focusedControl = nullptr;
    if (QWidget* w = Peer(); w && _filter) {
        w->removeEventFilter(_filter);
        static_cast<FocusFilter*>(_filter)->_control = nullptr;
        delete _filter;
    }
    DetachPeerSignals();
}

const DependencyProperty* Control::ForegroundProperty()
{
    static const auto* p = RegisterLook("Foreground", DependencyProperty::AnyType(), {}, PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* Control::BackgroundProperty()
{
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
const DependencyProperty* Control::FontSizeProperty()
{
    static const auto* p = RegisterLook("FontSize", QMetaType::fromType<double>(), 14.0, PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* Control::FontWeightProperty()
{
    static const auto* p = RegisterLook("FontWeight", QMetaType::fromType<xaml::FontWeight>(),
                                        QVariant::fromValue(xaml::FontWeight::Normal), PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* Control::IsEnabledProperty()
{
    static const auto* p = RegisterLook("IsEnabled", QMetaType::fromType<bool>(), true);
    return p;
}
const DependencyProperty* Control::IsTabStopProperty()
{
    static const auto* p = RegisterLook("IsTabStop", QMetaType::fromType<bool>(), true);
    return p;
}
const DependencyProperty* Control::TabIndexProperty()
{
    static const auto* p = RegisterLook("TabIndex", QMetaType::fromType<int>(), std::numeric_limits<int>::max());
    return p;
}
const DependencyProperty* Control::HorizontalContentAlignmentProperty()
{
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
    QFont f = theme::DefaultFont();
    const double size = FontSize();
    if (std::isfinite(size) && size > 0)
        f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(int(FontWeight())));
    return f;
}

void Control::UpdatePeerLook()
{
    QWidget* w = Peer();
    if (!w)
        return;
    w->setFont(EffectiveFont());
    QString sheet;
    if (RequestedTheme() != ElementTheme::Default)
        sheet = theme::StyleSheetFor(RequestedTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light);
    QString own;
    const auto colorOf = [](const media::BrushPtr& b) { return b->ToQBrush().color().name(QColor::HexArgb); };
    if (auto fg = Foreground())
        own += QStringLiteral("color: %1;").arg(colorOf(fg));
    if (auto bg = Background())
        own += QStringLiteral("background-color: %1;").arg(colorOf(bg));
    if (auto bb = BorderBrush())
        own += QStringLiteral("border-color: %1;").arg(colorOf(bb));
    if (!own.isEmpty())
        sheet += QStringLiteral("\n%1#%2 { %3 }").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), own);
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

void Control::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    FrameworkElement::OnDependencyPropertyChanged(args);
    const auto* p = args.Property;
    if (p == ForegroundProperty() || p == BackgroundProperty() || p == BorderBrushProperty() || p == FontSizeProperty() ||
        p == FontWeightProperty() || p == RequestedThemeProperty()) {
        UpdatePeerLook();
        InvalidateMeasure();
    } else if (p == IsEnabledProperty()) {
        if (Peer())
            Peer()->setEnabled(IsEnabled());
        if (!IsEnabled() && _focusState != xaml::FocusState::Unfocused && Peer())
            Peer()->clearFocus();
        auto self = SharedFromThis();
        Guarded("IsEnabledChanged", [&] { IsEnabledChanged.Raise(InspectablePtr(self), IsEnabled()); });
    } else if (p == IsTabStopProperty()) {
        if (QWidget* w = Peer()) {
            const QVariant original = w->property("calvaneFocusPolicy");
            if (!original.isValid())
                w->setProperty("calvaneFocusPolicy", int(w->focusPolicy()));
            w->setFocusPolicy(IsTabStop() ? Qt::FocusPolicy(w->property("calvaneFocusPolicy").toInt()) : Qt::NoFocus);
        }
    }
}

bool Control::IsFocusable() const
{
    QWidget* w = Peer();
    if (!w || !Host() || !IsTabStop() || w->focusPolicy() == Qt::NoFocus)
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
    if (state == xaml::FocusState::Unfocused)
        return false;
    if (!IsFocusable())
        return false;
    _pendingFocusState = state;
    const Qt::FocusReason reason = state == xaml::FocusState::Keyboard  ? Qt::TabFocusReason
                                   : state == xaml::FocusState::Pointer ? Qt::MouseFocusReason
                                                                        : Qt::OtherFocusReason;
    Peer()->setFocus(reason);
    // An inactive window records the focus without telling the widget; report it here.
    OnPeerFocusChanged(true, reason);
    if (_focusState != xaml::FocusState::Unfocused)
        _focusState = state;
    return true;
}

void Control::OnPeerFocusChanged(bool focused, Qt::FocusReason reason)
{
    auto self = SharedFromThis();
    if (focused) {
        if (_focusState != xaml::FocusState::Unfocused)
            return;
        xaml::FocusState state = _pendingFocusState;
        if (state == xaml::FocusState::Unfocused)
            state = reason == Qt::MouseFocusReason                                   ? xaml::FocusState::Pointer
                    : (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) ? xaml::FocusState::Keyboard
                                                                                         : xaml::FocusState::Programmatic;
        _pendingFocusState = xaml::FocusState::Unfocused;
        if (g_focusedControl && g_focusedControl != this)
            g_focusedControl->OnPeerFocusChanged(false, reason);
        g_focusedControl = this;
        _focusState = state;
        RoutedEventArgs args;
        args.OriginalSource(self);
        Guarded("GotFocus", [&] { GotFocus.Raise(InspectablePtr(self), args); });
    } else {
        // The window losing activation (or a menu opening) keeps the focus where it is.
        if (_focusState == xaml::FocusState::Unfocused || reason == Qt::ActiveWindowFocusReason ||
            reason == Qt::PopupFocusReason)
            return;
        _focusState = xaml::FocusState::Unfocused;
        if (g_focusedControl == this)
            g_focusedControl = nullptr;
        RoutedEventArgs args;
        args.OriginalSource(self);
        Guarded("LostFocus", [&] { LostFocus.Raise(InspectablePtr(self), args); });
    }
}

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
    const UIElement* content = PresentedContentOf(&element);
    if (content)
        skip.push_back(content);
    FrameworkElementPtr result;
    for (size_t i = 0; i < element.VisualChildrenCount() && !result; ++i) {
        const UIElementPtr child = element.VisualChild(i);
        if (std::find(skip.begin(), skip.end(), child.get()) != skip.end())
            continue;
        if (auto fe = std::dynamic_pointer_cast<FrameworkElement>(child); fe && fe->Name() == name)
            result = fe;
        else
            result = FindPart(*child, name, skip);
    }
    if (content)
        skip.pop_back();
    return result;
}

} // namespace

FrameworkElementPtr Control::GetTemplateChild(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    std::vector<const UIElement*> skip;
    return FindPart(*this, name, skip);
}

// ---- ContentControl ----

ContentControl::ContentControl() : Control(nullptr)
{
    IsTabStop(false);
}

ContentControl::ContentControl(QWidget* peer) : Control(peer) {}

const DependencyProperty* ContentControl::ContentProperty()
{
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
    _slot.Update(weak_from_this().lock(), Content(), ContentTemplate(), ContentTemplateSelector());
    if (_slot.Element() != _contentElement) {
        if (_contentElement && _contentElement->VisualParent() == this)
            RemoveVisualChild(_contentElement);
        _contentElement = _slot.Element();
        if (_contentElement)
            AppendVisualChild(_contentElement);
    }
    InvalidateMeasure();
}

Thickness ContentControl::ChromeThickness() const
{
    const Thickness b = BorderThickness();
    const Thickness p = Padding();
    return {b.Left + p.Left, b.Top + p.Top, b.Right + p.Right, b.Bottom + p.Bottom};
}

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
    if (content == _content)
        return;
    if (_content)
        RemoveVisualChild(_content);
    _content = nullptr;
    if (content)
        AppendVisualChild(content);
    _content = std::move(content);
    InvalidateMeasure();
}

} // namespace platform::xaml::controls
