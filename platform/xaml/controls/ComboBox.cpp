#include "platform/xaml/controls/ComboBox.h"

#include "platform/xaml/Theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QPalette>
#include <QSignalBlocker>

namespace platform::xaml::controls {

namespace {

const QString kOwner = QStringLiteral("ComboBox");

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

QStringList TextsOf(const QVariant& source)
{
    if (!source.isValid())
        return {};
    if (source.metaType() == QMetaType::fromType<QStringList>())
        return source.toStringList();
    if (source.canConvert<QVariantList>()) {
        QStringList texts;
        for (const QVariant& v : source.toList())
            texts.append(v.toString());
        return texts;
    }
    return {};
}

// The box of a combo box; with a look of its own (a style sheet) it draws its chevron itself in the
// text colour, as the style sheet's arrow would be a plain box.
class ComboPeer : public QComboBox {
public:
    bool ownArrow = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QComboBox::paintEvent(event);
        if (!ownArrow)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        if (!isEnabled())
            color.setAlphaF(color.alphaF() * 0.5);
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c(width() - 16.0, height() / 2.0);
        const QPointF points[] = {{c.x() - 4.5, c.y() - 2.0}, {c.x(), c.y() + 2.5}, {c.x() + 4.5, c.y() - 2.0}};
        p.drawPolyline(points, 3);
    }
};

} // namespace

ComboBox::ComboBox() : Control(new ComboPeer)
{
    auto* box = static_cast<QComboBox*>(Peer());
    box->setFocusPolicy(Qt::StrongFocus);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QObject::connect(box, qOverload<int>(&QComboBox::activated), box,
                     [this](int index) { Guarded("SelectionChanged", [this, index] { SelectedIndex(index); }); });
    HorizontalAlignment(xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
}

ComboBox::~ComboBox() { DetachPeerSignals(); }

const DependencyProperty* ComboBox::ItemsSourceProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("ItemsSource"), DependencyProperty::AnyType(),
                                                        kOwner, PropertyMetadata(QVariant(), {}, PropertyOptions::AffectsMeasure));
    return p;
}
const DependencyProperty* ComboBox::SelectedItemProperty()
{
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

QVariant ComboBox::ItemsSource() const { return GetValue(ItemsSourceProperty()); }
void ComboBox::ItemsSource(const QVariant& value) { SetValue(ItemsSourceProperty(), value); }
QVariant ComboBox::SelectedItem() const { return GetValue(SelectedItemProperty()); }
void ComboBox::SelectedItem(const QVariant& value) { SetValue(SelectedItemProperty(), value); }
int ComboBox::SelectedIndex() const { return GetValue(SelectedIndexProperty()).toInt(); }
void ComboBox::SelectedIndex(int value) { SetValue(SelectedIndexProperty(), value); }
QString ComboBox::PlaceholderText() const { return GetValue(PlaceholderTextProperty()).toString(); }
void ComboBox::PlaceholderText(const QString& value) { SetValue(PlaceholderTextProperty(), value); }

void ComboBox::IsDropDownOpen(bool open)
{
    auto* box = static_cast<QComboBox*>(Peer());
    if (open)
        box->showPopup();
    else
        box->hidePopup();
}

void ComboBox::RefillPeer()
{
    auto* box = static_cast<QComboBox*>(Peer());
    QSignalBlocker block(box);
    box->clear();
    box->addItems(_items);
    box->setCurrentIndex(SelectedIndex());
}

void ComboBox::SyncSelection()
{
    auto* box = static_cast<QComboBox*>(Peer());
    {
        QSignalBlocker block(box);
        box->setCurrentIndex(SelectedIndex());
    }
    const QVariant now = SelectedIndex() >= 0 ? SelectedItem() : QVariant();
    if (now == _lastSelected)
        return;
    QVariantList removed;
    QVariantList added;
    if (_lastSelected.isValid())
        removed.append(_lastSelected);
    if (now.isValid())
        added.append(now);
    _lastSelected = now;
    auto self = SharedFromThis();
    SelectionChangedEventArgs e(removed, added);
    e.OriginalSource(self);
    Guarded("SelectionChanged", [&] { SelectionChanged.Raise(InspectablePtr(self), e); });
}

void ComboBox::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    const auto* p = args.Property;
    if (p == PlaceholderTextProperty()) {
        static_cast<QComboBox*>(Peer())->setPlaceholderText(PlaceholderText());
        return;
    }
    if (_syncing || (p != ItemsSourceProperty() && p != SelectedItemProperty() && p != SelectedIndexProperty()))
        return;
    struct Syncing {
        bool& flag;
        explicit Syncing(bool& f) : flag(f) { flag = true; }
        ~Syncing() { flag = false; }
    };
    {
    Syncing syncing(_syncing);
    if (p == ItemsSourceProperty()) {
        _items = TextsOf(ItemsSource());
        const QVariant item = SelectedItem();
        SetValue(SelectedIndexProperty(), item.isValid() ? int(_items.indexOf(item.toString())) : -1);
        RefillPeer();
    } else if (p == SelectedItemProperty()) {
        const QVariant item = SelectedItem();
        SetValue(SelectedIndexProperty(), item.isValid() ? int(_items.indexOf(item.toString())) : -1);
    } else {
        const int index = SelectedIndex();
        if (index >= 0 && index < _items.size()) {
            SetValue(SelectedItemProperty(), _items.at(index));
        } else {
            SetValue(SelectedIndexProperty(), -1);
            SetValue(SelectedItemProperty(), QVariant());
        }
    }
    }
    SyncSelection();
}

void ComboBox::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    using system::VirtualKey;
    const VirtualKey key = e.Key();
    const auto code = int(key);
    const bool own = key == VirtualKey::Up || key == VirtualKey::Down || key == VirtualKey::PageUp ||
                     key == VirtualKey::PageDown || key == VirtualKey::Home || key == VirtualKey::End ||
                     key == VirtualKey::F4 || key == VirtualKey::Space ||
                     (code >= int(VirtualKey::A) && code <= int(VirtualKey::Z)) ||
                     (code >= int(VirtualKey::Number0) && code <= int(VirtualKey::Number9)) ||
                     (code >= int(VirtualKey::NumberPad0) && code <= int(VirtualKey::NumberPad9));
    if (own) {
        e.Handled(true);
        e.DeliverToPeer(true);
    }
}

void ComboBox::UpdatePeerLook()
{
    Control::UpdatePeerLook();
    QWidget* w = Peer();
    if (!w)
        return;
    // The brushes, when set, give the whole box its look (frame, fill, text and list).
    const auto colorOf = [](const media::BrushPtr& b) { return b->ToQBrush().color().name(QColor::HexArgb); };
    const auto fg = Foreground();
    const auto bg = Background();
    const auto bb = BorderBrush();
    if (!fg && !bg && !bb)
        return;
    const QString id = QStringLiteral("QComboBox#%1").arg(w->objectName());
    QString own;
    if (fg)
        own += QStringLiteral("color: %1;").arg(colorOf(fg));
    if (bg)
        own += QStringLiteral("background-color: %1;").arg(colorOf(bg));
    own += QStringLiteral("border: 1px solid %1; border-radius: 3px; padding: 4px 28px 4px 8px;")
               .arg(bb ? colorOf(bb) : QStringLiteral("palette(mid)"));
    QString sheet = w->styleSheet();
    sheet += QStringLiteral("\n%1 { %2 }").arg(id, own);
    sheet += QStringLiteral("\n%1::drop-down { border: none; width: 24px; }").arg(id);
    if (fg) {
        QColor dimmed = fg->ToQBrush().color();
        dimmed.setAlphaF(dimmed.alphaF() * 0.45);
        sheet += QStringLiteral("\n%1:disabled { color: %2; }").arg(id, dimmed.name(QColor::HexArgb));
    }
    sheet += QStringLiteral("\n%1::down-arrow { image: none; width: 0; height: 0; border: none; }").arg(id);
    static_cast<ComboPeer*>(w)->ownArrow = true;
    if (fg) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::ButtonText, fg->ToQBrush().color());
        palette.setColor(QPalette::Text, fg->ToQBrush().color());
        w->setPalette(palette);
    }
    if (fg || bg)
        sheet += QStringLiteral("\n%1 QAbstractItemView { %2 %3 selection-background-color: %4; }")
                     .arg(id, fg ? QStringLiteral("color: %1;").arg(colorOf(fg)) : QString(),
                          bg ? QStringLiteral("background-color: %1;").arg(colorOf(bg)) : QString(),
                          bb ? colorOf(bb) : QStringLiteral("palette(highlight)"));
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

Size ComboBox::MeasureOverride(Size available)
{
    auto* box = static_cast<QComboBox*>(Peer());
    box->ensurePolished();
    const QSize hint = box->sizeHint();
    const double width = std::min(available.Width, std::max(double(hint.width()), 64.0));
    return {width, double(hint.height())};
}

} // namespace platform::xaml::controls
