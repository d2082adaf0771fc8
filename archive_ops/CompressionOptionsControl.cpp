/*
 * Builds the archive options panel in code and keeps it in step with a CompressionOptions model. A
 * pick in a list travels through a Selected text property to OnDependencyPropertyChanged, which
 * writes it to the model; the names and solid switches write to the model directly, and the
 * encryption switch starts an asynchronous request. Refresh then re-reads the model into the
 * controls and text properties, so the panel shows what the model took, not what was asked for.
 * While _refreshing is set, the handlers treat events as Refresh's own and write nothing back.
 */
#include "archive_ops/CompressionOptionsControl.h"

#include "platform/xaml/Inspectable.h"

#include <QStringList>
#include <exception>

namespace archive_ops {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::xaml::media::SolidColorBrush;

namespace {

const QString kOwner = QStringLiteral("CompressionOptionsControl");

// The metadata is left at its default, so reactions to a changed value live in
// OnDependencyPropertyChanged and not in a callback registered here.
const DependencyProperty* RegisterProperty(const char* name, QMetaType type)
{
    return DependencyProperty::Register(QString::fromLatin1(name), type, kOwner, PropertyMetadata());
}

std::shared_ptr<TextBlock> Label(const QString& text)
{
    auto label = std::make_shared<TextBlock>(text);
    label->FontSize(13);
    label->Margin(Thickness(0, 0, 0, 4));
    return label;
}

// Children are stacked in the order of the list, which is therefore the order on screen.
std::shared_ptr<StackPanel> Group(std::initializer_list<UIElementPtr> children, const QString& name)
{
    auto panel = std::make_shared<StackPanel>();
    panel->Name(name);
    for (const auto& child : children)
        panel->Children().Append(child);
    return panel;
}

// Collapsed takes the element out of layout, so a hidden part leaves no gap in the panel.
void Show(const UIElementPtr& element, bool visible)
{
    element->Visibility(visible ? Visibility::Visible : Visibility::Collapsed);
}

QString ListText(const QVariant& item)
{
    return item.isValid() ? item.toString() : QString();
}

} // namespace

CompressionOptionsControl::CompressionOptionsControl()
{
    InitializeComponent();
}

// The model is shared and may outlive the control, while the handler registered with it holds a
// bare this. Detaching here keeps a later notification from reaching a destroyed control.
CompressionOptionsControl::~CompressionOptionsControl()
{
    DetachModel();
}

// Registration happens once, on the first call, and later calls return the same pointer.
// OnDependencyPropertyChanged relies on that when it compares args.Property with these functions'
// results.
const DependencyProperty* CompressionOptionsControl::CompressionOptionsProperty()
{
    static const auto* p = RegisterProperty("CompressionOptions", DependencyProperty::AnyType());
    return p;
}
const DependencyProperty* CompressionOptionsControl::AccentColorProperty()
{
    static const auto* p = RegisterProperty("AccentColor", DependencyProperty::AnyType());
    return p;
}
const DependencyProperty* CompressionOptionsControl::TextColorProperty()
{
    static const auto* p = RegisterProperty("TextColor", DependencyProperty::AnyType());
    return p;
}
const DependencyProperty* CompressionOptionsControl::ControlBackgroundProperty()
{
    static const auto* p = RegisterProperty("ControlBackground", DependencyProperty::AnyType());
    return p;
}
const DependencyProperty* CompressionOptionsControl::BorderColorProperty()
{
    static const auto* p = RegisterProperty("BorderColor", DependencyProperty::AnyType());
    return p;
}
const DependencyProperty* CompressionOptionsControl::SelectedCompressionMethodProperty()
{
    static const auto* p = RegisterProperty("SelectedCompressionMethod", QMetaType::fromType<QString>());
    return p;
}
const DependencyProperty* CompressionOptionsControl::SelectedCompressionLevelProperty()
{
    static const auto* p = RegisterProperty("SelectedCompressionLevel", QMetaType::fromType<QString>());
    return p;
}
const DependencyProperty* CompressionOptionsControl::SelectedEncryptionMethodProperty()
{
    static const auto* p = RegisterProperty("SelectedEncryptionMethod", QMetaType::fromType<QString>());
    return p;
}

std::shared_ptr<CompressionOptions> CompressionOptionsControl::CompressionOptions() const
{
    // Within the class this name means the accessor, so the model type has to be written with its
    // namespace.
    return platform::Unbox<archive_ops::CompressionOptions>(GetValue(CompressionOptionsProperty()));
}
void CompressionOptionsControl::CompressionOptions(const std::shared_ptr<archive_ops::CompressionOptions>& value)
{
    // Only stores the value; the subscription to the model follows from
    // OnDependencyPropertyChanged, so a value set by a binding takes the same path.
    SetValue(CompressionOptionsProperty(), platform::Box(value));
}
std::shared_ptr<SolidColorBrush> CompressionOptionsControl::AccentColor() const
{
    return platform::Unbox<SolidColorBrush>(GetValue(AccentColorProperty()));
}
void CompressionOptionsControl::AccentColor(const std::shared_ptr<SolidColorBrush>& value)
{
    SetValue(AccentColorProperty(), platform::Box(value));
}
std::shared_ptr<SolidColorBrush> CompressionOptionsControl::TextColor() const
{
    return platform::Unbox<SolidColorBrush>(GetValue(TextColorProperty()));
}
void CompressionOptionsControl::TextColor(const std::shared_ptr<SolidColorBrush>& value)
{
    SetValue(TextColorProperty(), platform::Box(value));
}
std::shared_ptr<SolidColorBrush> CompressionOptionsControl::ControlBackground() const
{
    return platform::Unbox<SolidColorBrush>(GetValue(ControlBackgroundProperty()));
}
void CompressionOptionsControl::ControlBackground(const std::shared_ptr<SolidColorBrush>& value)
{
    SetValue(ControlBackgroundProperty(), platform::Box(value));
}
std::shared_ptr<SolidColorBrush> CompressionOptionsControl::BorderColor() const
{
    return platform::Unbox<SolidColorBrush>(GetValue(BorderColorProperty()));
}
void CompressionOptionsControl::BorderColor(const std::shared_ptr<SolidColorBrush>& value)
{
    SetValue(BorderColorProperty(), platform::Box(value));
}
QString CompressionOptionsControl::SelectedCompressionMethod() const
{
    return GetValue(SelectedCompressionMethodProperty()).toString();
}
// A write while a model is attached is passed on to it and then replaced by the text the model
// reports. A text set without a model goes no further, and the next Refresh overwrites it.
void CompressionOptionsControl::SelectedCompressionMethod(const QString& value)
{
    SetValue(SelectedCompressionMethodProperty(), value);
}
QString CompressionOptionsControl::SelectedCompressionLevel() const
{
    return GetValue(SelectedCompressionLevelProperty()).toString();
}
void CompressionOptionsControl::SelectedCompressionLevel(const QString& value)
{
    SetValue(SelectedCompressionLevelProperty(), value);
}
QString CompressionOptionsControl::SelectedEncryptionMethod() const
{
    return GetValue(SelectedEncryptionMethodProperty()).toString();
}
void CompressionOptionsControl::SelectedEncryptionMethod(const QString& value)
{
    SetValue(SelectedEncryptionMethodProperty(), value);
}

// The order matters: the elements first, then the handlers, and ApplyBrushes and Refresh last,
// because these two dereference the elements without checking them.
void CompressionOptionsControl::InitializeComponent()
{
    Name(QStringLiteral("CompressionOptionsCtrl"));
    // Labels are read once, here. Refresh sets no label text, so a change of language would not
    // show in an existing control.
    const ResourceTexts texts;

    _title = std::make_shared<TextBlock>(texts.GetString(QStringLiteral("CompressionOptionsTitle")));
    _title->Name(QStringLiteral("TitleText"));
    _title->FontSize(18);
    _title->FontWeight(platform::xaml::FontWeight::SemiBold);

    _levelLabel = Label(texts.GetString(QStringLiteral("CompressionLevelLabel")));
    _levelPicker = std::make_shared<ComboBox>();
    _levelPicker->Name(QStringLiteral("CompressionLevelComboBox"));
    _levelPanel = Group({_levelLabel, _levelPicker}, QStringLiteral("CompressionLevelPanel"));

    _methodLabel = Label(texts.GetString(QStringLiteral("CompressionMethodLabel")));
    _methodPicker = std::make_shared<ComboBox>();
    _methodPicker->Name(QStringLiteral("CompressionMethodComboBox"));
    _methodPanel = Group({_methodLabel, _methodPicker}, QStringLiteral("CompressionMethodPanel"));

    _encryptionSwitch = std::make_shared<ToggleSwitch>();
    _encryptionSwitch->Name(QStringLiteral("EncryptionToggleSwitch"));
    _encryptionSwitch->Header(texts.GetString(QStringLiteral("EncryptionLabel")));
    _encryptionLockedHint = std::make_shared<TextBlock>(texts.GetString(QStringLiteral("EncryptionLockedHint")));
    _encryptionLockedHint->Name(QStringLiteral("EncryptionLockedText"));
    _encryptionLockedHint->FontSize(12);
    _encryptionLockedHint->TextWrapping(platform::xaml::TextWrapping::Wrap);
    _encryptionMethodLabel = Label(texts.GetString(QStringLiteral("EncryptionMethodLabel")));
    _encryptionMethodPicker = std::make_shared<ComboBox>();
    _encryptionMethodPicker->Name(QStringLiteral("EncryptionMethodComboBox"));
    _encryptionMethodPanel =
        Group({_encryptionMethodLabel, _encryptionMethodPicker}, QStringLiteral("EncryptionMethodPanel"));
    _namesSwitch = std::make_shared<ToggleSwitch>();
    _namesSwitch->Name(QStringLiteral("NamesEncryptionToggleSwitch"));
    _namesSwitch->Header(texts.GetString(QStringLiteral("NamesEncryptionLabel")));
    // The hint, the method group and the names switch are children of this panel, so collapsing it
    // in Refresh hides them too, whatever their own visibility says.
    _encryptionPanel = Group({_encryptionSwitch, _encryptionLockedHint, _encryptionMethodPanel, _namesSwitch},
                             QStringLiteral("EncryptionPanel"));
    _encryptionPanel->Spacing(12);

    _solidSwitch = std::make_shared<ToggleSwitch>();
    _solidSwitch->Name(QStringLiteral("SolidArchiveToggleSwitch"));
    _solidSwitch->Header(texts.GetString(QStringLiteral("SolidArchiveLabel")));

    for (const auto& toggle : {_encryptionSwitch, _namesSwitch, _solidSwitch}) {
        toggle->OnContent(texts.GetString(QStringLiteral("ToggleOn")));
        toggle->OffContent(texts.GetString(QStringLiteral("ToggleOff")));
        toggle->FontSize(13);
    }
    for (const auto& picker : {_levelPicker, _methodPicker, _encryptionMethodPicker}) {
        picker->MinWidth(200);
        picker->HorizontalAlignment(platform::xaml::HorizontalAlignment::Stretch);
    }

    auto stack = Group({_title, _levelPanel, _methodPanel, _encryptionPanel, _solidSwitch}, QStringLiteral("OptionsPanel"));
    stack->Spacing(14);
    _layoutRoot = std::make_shared<Border>();
    _layoutRoot->Name(QStringLiteral("LayoutRoot"));
    _layoutRoot->BorderThickness(Thickness(1));
    _layoutRoot->CornerRadius(platform::xaml::CornerRadius(4));
    _layoutRoot->Padding(Thickness(20, 16, 20, 20));
    _layoutRoot->Child(stack);
    Content(_layoutRoot);

    // The user's choices go straight into the model.
    _levelPicker->SelectionChanged([this](const platform::InspectablePtr&, const SelectionChangedEventArgs&) {
        // An index of -1 means nothing is selected, as when the list is emptied. Without the check
        // an empty text would be sent to the model as a choice.
        if (!_refreshing && _levelPicker->SelectedIndex() >= 0)
            SelectedCompressionLevel(ListText(_levelPicker->SelectedItem()));
    });
    _methodPicker->SelectionChanged([this](const platform::InspectablePtr&, const SelectionChangedEventArgs&) {
        if (!_refreshing && _methodPicker->SelectedIndex() >= 0)
            SelectedCompressionMethod(ListText(_methodPicker->SelectedItem()));
    });
    _encryptionMethodPicker->SelectionChanged([this](const platform::InspectablePtr&, const SelectionChangedEventArgs&) {
        if (!_refreshing && _encryptionMethodPicker->SelectedIndex() >= 0)
            SelectedEncryptionMethod(ListText(_encryptionMethodPicker->SelectedItem()));
    });
    _encryptionSwitch->Toggled([this](const platform::InspectablePtr&, const RoutedEventArgs&) {
        // No Refresh follows here, unlike in the two handlers below: it would flip the switch back
        // to the model's old state while the password is still being asked for. SwitchEncryption
        // refreshes when the request has finished.
        if (!_refreshing)
            SwitchEncryption(_encryptionSwitch->IsOn());
    });
    _namesSwitch->Toggled([this](const platform::InspectablePtr&, const RoutedEventArgs&) {
        if (!_refreshing && _model)
            _model->IsNamesEncryptionEnabled(_namesSwitch->IsOn());
        // Puts the switch back if the model ignored the write. When the toggle came from Refresh
        // itself, _refreshing is still set and this call returns at once, so the two do not
        // recurse.
        Refresh();
    });
    _solidSwitch->Toggled([this](const platform::InspectablePtr&, const RoutedEventArgs&) {
        if (!_refreshing && _model)
            _model->IsSolidArchive(_solidSwitch->IsOn());
        Refresh();
    });

    ApplyBrushes();
    // No model is attached yet, so this first pass collapses the groups and the solid switch and
    // leaves the title alone on the panel.
    Refresh();
}

// Entry point for property changes from bindings, callers and the pickers alike. Selected texts
// are forwarded only outside Refresh, since Refresh sets the same properties to mirror the model
// and would otherwise write its own output back.
void CompressionOptionsControl::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    UserControl::OnDependencyPropertyChanged(args);
    const auto* p = args.Property;
    if (p == CompressionOptionsProperty()) {
        // Reads the property again instead of unboxing args.NewValue; a cleared property gives a
        // null model, which AttachModel accepts.
        AttachModel(CompressionOptions());
    } else if (p == AccentColorProperty() || p == TextColorProperty() || p == ControlBackgroundProperty() ||
               p == BorderColorProperty()) {
        ApplyBrushes();
    } else if (!_refreshing && _model &&
               (p == SelectedCompressionMethodProperty() || p == SelectedCompressionLevelProperty() ||
                p == SelectedEncryptionMethodProperty())) {
        const QString text = args.NewValue.toString();
        if (p == SelectedCompressionMethodProperty())
            _model->SelectedCompressionMethod(text);
        else if (p == SelectedCompressionLevelProperty())
            _model->SelectedCompressionLevel(text);
        else
            _model->SelectedEncryptionMethod(text);
        // The model raises nothing for most choices: show what it took.
        Refresh();
    }
}

// Accepts null, which detaches the current model and blanks the panel.
void CompressionOptionsControl::AttachModel(const std::shared_ptr<archive_ops::CompressionOptions>& model)
{
    // Attaching the same model again would only drop and renew the subscription, so it is skipped.
    if (model == _model)
        return;
    // Has to come before _model is replaced, because the token belongs to the old model and can be
    // handed back only there.
    DetachModel();
    _model = model;
    if (_model) {
        _modelToken = _model->PropertyChanged(
            [this](platform::xaml::data::INotifyPropertyChanged*, const platform::xaml::data::PropertyChangedEventArgs&) {
                // The property name in the event is ignored and the whole panel is read again.
                // Parts depend on each other, for example the method list on the level, so a
                // partial update would have to repeat those rules. A notification raised during a
                // Refresh is dropped.
                Refresh();
            });
    }
    Refresh();
}

// Can be called repeatedly: the token and the model are both cleared, so a second call finds
// nothing to undo.
void CompressionOptionsControl::DetachModel()
{
    if (_model && _modelToken)
        _model->PropertyChanged(_modelToken);
    _modelToken = {};
    _model.reset();
}

void CompressionOptionsControl::SwitchEncryption(bool wanted)
{
    // A copy of the pointer keeps this model alive until the request ends, even if another one is
    // attached to the control meanwhile.
    auto model = _model;
    if (!model)
        return;
    // The switch shows the wanted state while the password is asked for, then the model's state
    // (also when the prompt failed and the model announced nothing).
    std::weak_ptr<CompressionOptionsControl> weak =
        std::static_pointer_cast<CompressionOptionsControl>(SharedFromThis());
    // The lambda captures nothing on purpose. Parameters are copied into the coroutine's frame,
    // whereas captures would live in the temporary lambda object, which is gone once the first
    // suspension returns to the caller. The returned task is dropped; a QCoro task starts at once
    // and runs on without it.
    [](std::shared_ptr<archive_ops::CompressionOptions> model, std::weak_ptr<CompressionOptionsControl> weak,
       bool wanted) -> QCoro::Task<void> {
        co_await model->SetEncryptionAsync(wanted);
        // The control is held weakly so that an open password prompt does not keep a closed panel
        // alive. If it still exists, it shows its current model, which need not be the one
        // awaited. Example: switched on, prompt cancelled, IsEncryptionEnabled still false, so the
        // switch goes back to off.
        if (auto self = weak.lock()) {
            try {
                self->Refresh();
            } catch (...) {
                // A part that cannot show the state must not take the application down.
            }
        }
    }(std::move(model), std::move(weak), wanted);
}

// Copies the model's state into every part of the panel; without a model, lists and texts become
// empty and switches go off. A call made while one is running is dropped, not queued.
void CompressionOptionsControl::Refresh()
{
    if (_refreshing)
        return;
    // Resets the flag on every way out, including an exception. A flag left set would make the
    // control ignore user input and later refreshes for good.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(_refreshing);

    const auto model = _model;
    const auto levels = model ? model->CompressionLevels() : std::nullopt;
    Show(_levelPanel, model && model->IsCompressionLevelsAvaliable());
    // The list goes in before the selection, because the selected text is looked up among the
    // items. An invalid QVariant stands for no list.
    _levelPicker->ItemsSource(levels ? QVariant(*levels) : QVariant());
    const QString level = model ? model->SelectedCompressionLevel() : QString();
    _levelPicker->SelectedItem(level);

    const auto methods = model ? model->CompressionMethods() : std::nullopt;
    Show(_methodPanel, model && model->IsCompressionMethodsAvaliable());
    // Available and enabled are separate: at level Store the group stays visible, but its picker
    // is disabled and the label dimmed to half opacity.
    const bool methodsEnabled = model && model->IsCompressionMethodsEnabled();
    _methodPicker->IsEnabled(methodsEnabled);
    _methodLabel->Opacity(methodsEnabled ? 1.0 : 0.5);
    _methodPicker->ItemsSource(methods ? QVariant(*methods) : QVariant());
    const QString method = model ? model->SelectedCompressionMethod() : QString();
    _methodPicker->SelectedItem(method);
    // While there is no list (level Store) the disabled picker still names the current method.
    _methodPicker->PlaceholderText(methods ? QString() : method);

    const bool encryptionShown = model && model->IsEncryptionAvaliable();
    Show(_encryptionPanel, encryptionShown);
    const bool canChange = model && model->CanChangeEncryption();
    _encryptionSwitch->IsEnabled(canChange);
    // Setting IsOn can raise Toggled; the handler sees _refreshing and does not start an
    // encryption request.
    _encryptionSwitch->IsOn(model && model->IsEncryptionEnabled());
    // The hint explains a switch that is visible but locked. Supported and not changeable shows
    // it; supported and changeable hides it, as does a format without encryption or a missing
    // model.
    Show(_encryptionLockedHint, encryptionShown && !canChange);
    const auto encryptionMethods = model ? model->EncryptionMethods() : std::nullopt;
    // The presence of a list alone decides whether the group appears; there is no separate
    // availability query as for levels and methods.
    Show(_encryptionMethodPanel, encryptionMethods.has_value());
    _encryptionMethodPicker->ItemsSource(encryptionMethods ? QVariant(*encryptionMethods) : QVariant());
    const QString encryptionMethod = model ? model->SelectedEncryptionMethod() : QString();
    _encryptionMethodPicker->SelectedItem(encryptionMethod);
    Show(_namesSwitch, model && model->IsNamesEncryptionAvaliable());
    _namesSwitch->IsOn(model && model->IsNamesEncryptionEnabled());

    Show(_solidSwitch, model && model->IsSolidArchiveAvaliable());
    _solidSwitch->IsOn(model && model->IsSolidArchive());

    // Publishes the model's choices to whoever is bound to these properties. The guard is still
    // active here, so OnDependencyPropertyChanged does not send them back to the model.
    SetValue(SelectedCompressionLevelProperty(), level);
    SetValue(SelectedCompressionMethodProperty(), method);
    SetValue(SelectedEncryptionMethodProperty(), encryptionMethod);
}

// Runs again in full when one of the four brushes changes. Text, background and border brushes are
// handed over as they are, even when null; the accent is treated apart because it travels as a
// resource. Without an accent the entry is removed, so that the lookup can go on to a value
// defined further up.
void CompressionOptionsControl::ApplyBrushes()
{
    const auto accent = AccentColor();
    const auto text = TextColor();
    const auto background = ControlBackground();
    const auto border = BorderColor();

    _layoutRoot->Background(background);
    _layoutRoot->BorderBrush(border);
    for (const auto& block : {_title, _levelLabel, _methodLabel, _encryptionLockedHint, _encryptionMethodLabel})
        block->Foreground(text);
    for (const auto& picker : {_levelPicker, _methodPicker, _encryptionMethodPicker}) {
        picker->Foreground(text);
        picker->Background(background);
        picker->BorderBrush(border);
    }
    for (const auto& toggle : {_encryptionSwitch, _namesSwitch, _solidSwitch})
        toggle->Foreground(text);
    // The switches' on state is found as a resource from the switch upwards.
    if (accent)
        Resources()->Insert(QStringLiteral("ToggleSwitchFillOn"), platform::Box(accent));
    else
        Resources()->Remove(QStringLiteral("ToggleSwitchFillOn"));
    // Changing a resource sets no property on the switches, so they are told to redraw explicitly.
    for (const auto& toggle : {_encryptionSwitch, _namesSwitch, _solidSwitch})
        toggle->InvalidateRender();
}

} // namespace archive_ops
