/*
 * Builds the flyout's mute button and slider in code and keeps them in step with the popup's
 * dependency properties. A changed property runs Refresh, which writes them all into the parts; a
 * moved slider goes the other way, through the converter into Volume and on to the host as
 * VolumeChanged. A flag tells the two directions apart. A tap on the button only raises Mute: the
 * icon changes when the host sets IsMuted in answer.
 */
#include "viewer/VolumePopup.h"

#include <cmath>

namespace viewer {

using platform::xaml::DependencyObject;
using platform::xaml::DependencyProperty;
using platform::xaml::controls::GridLength;
using platform::xaml::controls::Grid;
using platform::xaml::controls::Slider;
using platform::xaml::controls::Symbol;
using platform::xaml::controls::SymbolIcon;
using platform::xaml::controls::primitives::RangeBaseValueChangedEventArgs;
using platform::xaml::media::SolidColorBrush;
using BrushPtr = std::shared_ptr<SolidColorBrush>;

namespace {

template <typename T>
const DependencyProperty* Property(const char* name, T defaultValue)
{
    return DependencyProperty::Register<T>(QString::fromLatin1(name), QStringLiteral("VolumePopup"), std::move(defaultValue));
}

} // namespace

// None of the properties has a change callback of its own; the popup follows them through
// RegisterPropertyChangedCallback (see InitializeComponent).
const DependencyProperty* VolumePopup::PopupHeightProperty()
{
    // The static registers the property on the first call and returns the same pointer afterwards,
    // which matters because that pointer is the key for GetValue, SetValue and the change
    // callbacks. NaN is XAML's value for an automatic size, so an unset height leaves the root
    // grid to size itself.
    static const auto* p = Property<double>("Height", std::nan(""));
    return p;
}
const DependencyProperty* VolumePopup::PopupWidthProperty()
{
    static const auto* p = Property<double>("Width", std::nan(""));
    return p;
}
const DependencyProperty* VolumePopup::PopupBackgroundProperty()
{
    static const auto* p = Property<BrushPtr>("PopupBackground", nullptr);
    return p;
}
const DependencyProperty* VolumePopup::PopupForegroundProperty()
{
    static const auto* p = Property<BrushPtr>("PopupForeground", nullptr);
    return p;
}
const DependencyProperty* VolumePopup::AccentColorProperty()
{
    static const auto* p = Property<BrushPtr>("AccentColor", nullptr);
    return p;
}
const DependencyProperty* VolumePopup::IsMutedProperty()
{
    static const auto* p = Property<bool>("IsMuted", false);
    return p;
}
const DependencyProperty* VolumePopup::VolumeProperty()
{
    static const auto* p = Property<double>("Volume", 0.0);
    return p;
}

// Height and Width live in the popup's own properties, and Refresh passes them to the root grid,
// so setting them sizes the content.
double VolumePopup::Height() const { return GetValue(PopupHeightProperty()).toDouble(); }
void VolumePopup::Height(double value) { SetValue(PopupHeightProperty(), value); }
double VolumePopup::Width() const { return GetValue(PopupWidthProperty()).toDouble(); }
void VolumePopup::Width(double value) { SetValue(PopupWidthProperty(), value); }
BrushPtr VolumePopup::PopupBackground() const { return platform::Unbox<SolidColorBrush>(GetValue(PopupBackgroundProperty())); }
void VolumePopup::PopupBackground(const BrushPtr& value) { SetValue(PopupBackgroundProperty(), platform::Box(value)); }
BrushPtr VolumePopup::PopupForeground() const { return platform::Unbox<SolidColorBrush>(GetValue(PopupForegroundProperty())); }
void VolumePopup::PopupForeground(const BrushPtr& value) { SetValue(PopupForegroundProperty(), platform::Box(value)); }
BrushPtr VolumePopup::AccentColor() const { return platform::Unbox<SolidColorBrush>(GetValue(AccentColorProperty())); }
void VolumePopup::AccentColor(const BrushPtr& value) { SetValue(AccentColorProperty(), platform::Box(value)); }
bool VolumePopup::IsMuted() const { return GetValue(IsMutedProperty()).toBool(); }
void VolumePopup::IsMuted(bool value) { SetValue(IsMutedProperty(), value); }
double VolumePopup::Volume() const { return GetValue(VolumeProperty()).toDouble(); }
void VolumePopup::Volume(double value) { SetValue(VolumeProperty(), value); }

VolumePopup::VolumePopup()
{
    InitializeComponent();
}

void VolumePopup::InitializeComponent()
{
    // A second run would build another set of parts and register every handler again.
    if (_contentLoaded)
        return;
    _contentLoaded = true;
    Name(QStringLiteral("VolumeCtrl"));
    _root = std::make_shared<Grid>();
    _root->AddColumn(GridLength::Pixels(48));
    _root->AddColumn(GridLength::Star());

    _muteButtonGrid = std::make_shared<Grid>();
    _muteButtonGrid->Name(QStringLiteral("MuteButtonGrid"));
    // An almost clear fill, so the whole square takes the pointer.
    _muteButtonGrid->Background(std::make_shared<SolidColorBrush>(platform::ui::ColorHelper::FromArgb(1, 0, 0, 0)));
    _muteIcon = std::make_shared<SymbolIcon>(Symbol::Volume);
    _muteIcon->HorizontalAlignment(platform::xaml::HorizontalAlignment::Center);
    _muteIcon->VerticalAlignment(platform::xaml::VerticalAlignment::Center);
    _muteButtonGrid->Children().Append(_muteIcon);
    _root->Children().Append(_muteButtonGrid);

    _volumeSlider = std::make_shared<Slider>();
    _volumeSlider->Name(QStringLiteral("VolumeSlider"));
    _volumeSlider->Minimum(0);
    _volumeSlider->Maximum(100);
    // On this scale a step of 1 is 0.01 of Volume, and the small change of 5 is 0.05.
    _volumeSlider->StepFrequency(1);
    _volumeSlider->SmallChange(5);
    _volumeSlider->Margin(platform::xaml::Thickness(4, 0, 12, 0));
    _volumeSlider->VerticalAlignment(platform::xaml::VerticalAlignment::Center);
    Grid::SetColumn(_volumeSlider, 1);
    _root->Children().Append(_volumeSlider);
    Content(_root);

    Loaded([this](const platform::InspectablePtr&, const platform::xaml::RoutedEventArgs&) { VolumePopup_OnLoaded(); });
    _volumeSlider->ValueChanged([this](const platform::InspectablePtr&, const RangeBaseValueChangedEventArgs& e) {
        VolumeSlider_OnValueChanged(e);
    });
    _muteButtonGrid->Tapped([this](const platform::InspectablePtr&, platform::xaml::input::TappedRoutedEventArgs& e) {
        // Marked handled before Mute is raised, so the tap is not taken up again by the elements
        // around the button.
        e.Handled(true);
        MuteBtn_Tapped();
    });
    _muteButtonGrid->PointerEntered([this](const platform::InspectablePtr&, platform::xaml::input::PointerRoutedEventArgs&) {
        MuteButton_OnPointerEntered();
    });
    _muteButtonGrid->PointerExited([this](const platform::InspectablePtr&, platform::xaml::input::PointerRoutedEventArgs&) {
        MuteButton_OnPointerExited();
    });
    // The parts follow the popup's properties as they change.
    for (const auto* property : {PopupHeightProperty(), PopupWidthProperty(), PopupBackgroundProperty(), PopupForegroundProperty(),
                                 AccentColorProperty(), IsMutedProperty(), VolumeProperty()})
        RegisterPropertyChangedCallback(property, [this](DependencyObject&, const DependencyProperty*) { Refresh(); });
    // The callbacks answer only later changes, so the starting values have to be shown once here:
    // Volume 0 puts the slider at 0, and IsMuted false keeps the volume icon.
    Refresh();
}

void VolumePopup::Refresh()
{
    if (!_root)
        return;
    _root->Height(Height());
    _root->Width(Width());
    _root->Background(PopupBackground());
    _muteIcon->Foreground(PopupForeground());
    _volumeSlider->Foreground(AccentColor());
    _muteIcon->Symbol(IsMuted() ? Symbol::Mute : Symbol::Volume);
    // Setting the slider can raise ValueChanged at once, and the flag keeps that from being stored
    // as a new Volume. A host value of 1.5 converts to 150, which the slider limits to its maximum
    // of 100; read back, it would overwrite 1.5 with 1.0.
    _showingVolume = true;
    _volumeSlider->Value(_convertor.Convert(Volume(), QMetaType::fromType<double>(), {}, {}).toDouble());
    _showingVolume = false;
}

// Dragging the slider to 40 arrives here with the flag clear and stores 40 / 100 = 0.4. That
// change runs Refresh, which sets the slider from 0.4 with the flag raised, so the round trip ends
// there.
void VolumePopup::VolumeSlider_OnValueChanged(const RangeBaseValueChangedEventArgs& e)
{
    // The slider is the popup's view of Volume: a move of the user's is taken as the new volume.
    if (!_showingVolume)
        Volume(_convertor.ConvertBack(e.NewValue(), QMetaType::fromType<double>(), {}, {}).toDouble());
    // Not limited to the user's moves: once the popup is loaded, a Volume set by the host that
    // moves the slider is reported too. The slider's arguments are passed on unconverted, so a
    // host has to divide by 100 to get a volume.
    if (_isLoaded)
        VolumeChanged.Raise(e);
}

void VolumePopup::MuteButton_OnPointerEntered()
{
    _muteButtonGrid->Opacity(0.7);
}

void VolumePopup::MuteButton_OnPointerExited()
{
    _muteButtonGrid->Opacity(1.0);
}

} // namespace viewer
