#include "platform/xaml/controls/Button.h"

#include "platform/xaml/Theme.h"
#include "platform/xaml/controls/Flyout.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QStyle>

namespace platform::xaml::controls {

namespace {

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

// Elements shown inside a Qt control let the control take the pointer, as a button's content does.
void MakeTransparentForPointer(const UIElementPtr& element)
{
    if (element && element->Peer())
        element->Peer()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

} // namespace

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

Button::Button() : ContentControl(new QPushButton)
{
    auto* button = static_cast<QPushButton*>(Peer());
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        auto keep = SharedFromThis();
        Guarded("Click", [this] { PerformClick(); });
    });
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
}

Button::~Button()
{
    DetachPeerSignals();
    if (_subscribedCommand)
        _subscribedCommand->CanExecuteChanged(_canExecuteToken);
}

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

void Button::IsAccent(bool accent)
{
    Peer()->setProperty("accent", accent);
    Peer()->style()->unpolish(Peer());
    Peer()->style()->polish(Peer());
    Peer()->update();
}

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
    Peer()->setEnabled(IsEnabled() && _commandEnabled);
}

void Button::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ContentControl::OnDependencyPropertyChanged(args);
    if (args.Property == CommandProperty()) {
        if (_subscribedCommand)
            _subscribedCommand->CanExecuteChanged(_canExecuteToken);
        _subscribedCommand = Command();
        _canExecuteToken = {};
        if (_subscribedCommand) {
            std::weak_ptr<DependencyObject> weak = weak_from_this();
            _canExecuteToken = _subscribedCommand->CanExecuteChanged([this, weak](input::ICommand*, const QVariant&) {
                if (weak.lock())
                    UpdateCommandState();
            });
        }
        UpdateCommandState();
    } else if (args.Property == CommandParameterProperty() || args.Property == IsEnabledProperty()) {
        UpdateCommandState();
    }
}

void Button::PerformClick()
{
    if (!IsEnabled() || !_commandEnabled)
        return;
    auto self = SharedFromThis();
    RoutedEventArgs args;
    args.OriginalSource(self);
    Click.Raise(InspectablePtr(self), args);
    if (auto c = Command()) {
        const QVariant parameter = CommandParameter();
        if (c->CanExecute(parameter))
            c->Execute(parameter);
    }
    if (_flyout)
        _flyout->ShowAt(std::static_pointer_cast<FrameworkElement>(self));
}

void Button::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() == system::VirtualKey::Enter || e.Key() == system::VirtualKey::Space) {
        e.Handled(true);
        Guarded("Click", [this] { PerformClick(); });
    }
}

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
    if (_contentElement)
        return ContentControl::MeasureOverride(available);
    auto* button = static_cast<QPushButton*>(Peer());
    button->ensurePolished();
    const QSize hint = button->sizeHint();
    return {double(std::max(hint.width(), 32)), double(hint.height())};
}

void Button::OnContentChanged(const QVariant& oldContent, const QVariant& newContent)
{
    auto* button = static_cast<QPushButton*>(Peer());
    if (newContent.isValid() && !HoldsObject(newContent)) {
        if (_contentElement) {
            RemoveVisualChild(_contentElement);
            _contentElement = nullptr;
        }
        button->setText(newContent.toString());
        InvalidateMeasure();
        return;
    }
    button->setText(QString());
    ContentControl::OnContentChanged(oldContent, newContent);
    MakeTransparentForPointer(_contentElement);
}

// ---- CheckBox ----

namespace {

// A check box drawn in the theme's colours: a rounded box, filled with the accent when checked.
class CheckBoxPeer : public QCheckBox {
public:
    static constexpr int Box = 18;
    static constexpr int Gap = 8;

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        const int text = text_().isEmpty() ? 0 : Gap + fm.horizontalAdvance(text_());
        return {Box + text + 2, std::max(Box + 6, fm.height() + 6)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QString text_() const { return text(); }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override
    {
        auto* element = dynamic_cast<FrameworkElement*>(UIElement::FromWidget(this));
        const auto theme = element && element->ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark
                                                                                    : ApplicationTheme::Light;
        const auto& c = theme::ColorsFor(theme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(1.5, (height() - Box) / 2.0 + 0.5, Box - 1, Box - 1);
        const bool on = checkState() != Qt::Unchecked;
        const QColor accent = isEnabled() ? c.Accent : c.Disabled;
        p.setPen(QPen(on ? accent : (isEnabled() ? c.SecondaryText : c.Disabled), hasFocus() ? 2 : 1));
        p.setBrush(on ? accent : c.InputFill);
        p.drawRoundedRect(box, 4, 4);
        if (checkState() == Qt::Checked) {
            QPen pen(c.AccentText, 2);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            const QPointF o = box.topLeft();
            p.drawPolyline(QPolygonF({o + QPointF(4.5, 9), o + QPointF(7.5, 12), o + QPointF(13, 5.5)}));
        } else if (checkState() == Qt::PartiallyChecked) {
            p.fillRect(QRectF(box.left() + 4.5, box.center().y() - 1, Box - 10, 2), c.AccentText);
        }
        if (!text().isEmpty()) {
            p.setPen(isEnabled() ? c.Text : c.Disabled);
            p.setFont(font());
            p.drawText(QRectF(Box + Gap, 0, width() - Box - Gap, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        }
    }
};

} // namespace

CheckBox::CheckBox() : ContentControl(new CheckBoxPeer)
{
    auto* box = static_cast<QCheckBox*>(Peer());
    box->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(box, &QCheckBox::clicked, box, [this](bool checked) {
        Guarded("Click", [this, checked] {
            IsChecked(checked);
            auto self = SharedFromThis();
            RoutedEventArgs args;
            args.OriginalSource(self);
            Click.Raise(InspectablePtr(self), args);
        });
    });
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
    IsChecked(false);
}

CheckBox::~CheckBox() { DetachPeerSignals(); }

const DependencyProperty* CheckBox::IsCheckedProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("IsChecked"), DependencyProperty::AnyType(),
                                                        QStringLiteral("CheckBox"), PropertyMetadata(false));
    return p;
}
QVariant CheckBox::IsChecked() const { return GetValue(IsCheckedProperty()); }
void CheckBox::IsChecked(const QVariant& v)
{
    SetValue(IsCheckedProperty(), v.isValid() ? QVariant(v.toBool()) : QVariant());
}

void CheckBox::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    ContentControl::OnDependencyPropertyChanged(args);
    if (args.Property != IsCheckedProperty())
        return;
    auto* box = static_cast<QCheckBox*>(Peer());
    const QVariant v = IsChecked();
    box->setTristate(!v.isValid());
    box->setCheckState(!v.isValid() ? Qt::PartiallyChecked : v.toBool() ? Qt::Checked : Qt::Unchecked);
    auto self = SharedFromThis();
    if (!self || !v.isValid())
        return;
    RoutedEventArgs e;
    e.OriginalSource(self);
    Guarded("Checked", [&] { (v.toBool() ? Checked : Unchecked).Raise(InspectablePtr(self), e); });
}

Size CheckBox::MeasureOverride(Size available)
{
    auto* box = static_cast<QCheckBox*>(Peer());
    box->ensurePolished();
    const QSize hint = box->sizeHint();
    if (!_contentElement)
        return {double(hint.width()), double(hint.height())};
    const double indicator = 28;
    _contentElement->Measure({std::max(0.0, available.Width - indicator), available.Height});
    const Size d = _contentElement->DesiredSize();
    return {indicator + d.Width, std::max(double(hint.height()), d.Height)};
}

Size CheckBox::ArrangeOverride(Size finalSize)
{
    if (_contentElement)
        _contentElement->Arrange({28, 0, std::max(0.0, finalSize.Width - 28), finalSize.Height});
    return finalSize;
}

void CheckBox::OnContentChanged(const QVariant& oldContent, const QVariant& newContent)
{
    auto* box = static_cast<QCheckBox*>(Peer());
    if (newContent.isValid() && !HoldsObject(newContent)) {
        if (_contentElement) {
            RemoveVisualChild(_contentElement);
            _contentElement = nullptr;
        }
        box->setText(newContent.toString());
        InvalidateMeasure();
        return;
    }
    box->setText(QString());
    ContentControl::OnContentChanged(oldContent, newContent);
    MakeTransparentForPointer(_contentElement);
}

void CheckBox::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() == system::VirtualKey::Space) {
        e.Handled(true);
        e.DeliverToPeer(true);
    }
}

// ---- TextBox ----

TextBox::TextBox() : Control(new QLineEdit)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    edit->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this](const QString& text) {
        Guarded("TextChanged", [this, &text] { Text(text); });
    });
    VerticalAlignment(xaml::VerticalAlignment::Top);
}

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
    return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}
int TextBox::SelectionLength() const { return static_cast<QLineEdit*>(Peer())->selectedText().size(); }
void TextBox::Select(int start, int length) { static_cast<QLineEdit*>(Peer())->setSelection(start, length); }

void TextBox::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    auto* edit = static_cast<QLineEdit*>(Peer());
    if (args.Property == TextProperty()) {
        QString text = Text();
        if (MaxLength() > 0 && text.size() > MaxLength()) {
            text.truncate(MaxLength());
            Text(text);
            return;
        }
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
        edit->setMaxLength(MaxLength() > 0 ? MaxLength() : 32767);
    }
}

Size TextBox::MeasureOverride(Size available)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    edit->ensurePolished();
    const QSize hint = edit->sizeHint();
    return {std::min(double(std::max(hint.width(), 64)), std::isfinite(available.Width) ? available.Width : 1e9),
            double(hint.height())};
}

void TextBox::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (IsTextEditingKey(e.Key())) {
        e.Handled(true);
        e.DeliverToPeer(true);
    }
}

// ---- PasswordBox ----

PasswordBox::PasswordBox() : Control(new QLineEdit)
{
    auto* edit = static_cast<QLineEdit*>(Peer());
    edit->setEchoMode(QLineEdit::Password);
    edit->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this](const QString& text) {
        Guarded("PasswordChanged", [this, &text] { Password(text); });
    });
    VerticalAlignment(xaml::VerticalAlignment::Top);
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
    return {std::min(double(std::max(hint.width(), 64)), std::isfinite(available.Width) ? available.Width : 1e9),
            double(hint.height())};
}

void PasswordBox::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (IsTextEditingKey(e.Key())) {
        e.Handled(true);
        e.DeliverToPeer(true);
    }
}

} // namespace platform::xaml::controls
