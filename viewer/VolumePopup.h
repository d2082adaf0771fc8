#pragma once
// The volume flyout of the viewer's player: a mute button and a volume slider. It holds no player
// state: Volume (the player's 0 to 1) and IsMuted are set by whoever hosts it, the slider shows
// Volume on its 0 to 100 scale, and the popup reports the user's doings: Mute when the mute
// button is tapped, VolumeChanged when the slider moves after the popup was loaded (the slider
// taking its first value is not reported).
#include "platform/foundation/Event.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/RangeControls.h"
#include "platform/xaml/media/Brush.h"
#include "viewer/VolumeToDoubleConvertor.h"

#include <memory>

namespace viewer {

class VolumePopup : public platform::xaml::controls::UserControl {
public:
    VolumePopup();

    // The popup's own size for its content, registered under the names "Height" and "Width";
    // no default (the host sets them).
    static const platform::xaml::DependencyProperty* PopupHeightProperty();
    static const platform::xaml::DependencyProperty* PopupWidthProperty();
    static const platform::xaml::DependencyProperty* PopupBackgroundProperty();
    static const platform::xaml::DependencyProperty* PopupForegroundProperty();
    static const platform::xaml::DependencyProperty* AccentColorProperty();
    static const platform::xaml::DependencyProperty* IsMutedProperty();
    static const platform::xaml::DependencyProperty* VolumeProperty();

    double Height() const;
    void Height(double value);
    double Width() const;
    void Width(double value);
    std::shared_ptr<platform::xaml::media::SolidColorBrush> PopupBackground() const;
    void PopupBackground(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& value);
    std::shared_ptr<platform::xaml::media::SolidColorBrush> PopupForeground() const;
    void PopupForeground(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& value);
    std::shared_ptr<platform::xaml::media::SolidColorBrush> AccentColor() const;
    void AccentColor(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& value);
    bool IsMuted() const;
    void IsMuted(bool value);
    // The volume the slider shows, 0 to 1.
    double Volume() const;
    void Volume(double value);

    // The mute button was tapped; no sender, no arguments.
    platform::Event<> Mute;
    // The slider moved after the popup was loaded; no sender, the slider's arguments (0 to 100).
    platform::Event<const platform::xaml::controls::primitives::RangeBaseValueChangedEventArgs&> VolumeChanged;

    // The parts.
    const std::shared_ptr<platform::xaml::controls::Grid>& MuteButtonGrid() const { return _muteButtonGrid; }
    const std::shared_ptr<platform::xaml::controls::Slider>& VolumeSlider() const { return _volumeSlider; }

    void VolumePopup_OnLoaded() { _isLoaded = true; }
    void VolumeSlider_OnValueChanged(const platform::xaml::controls::primitives::RangeBaseValueChangedEventArgs& e);
    void MuteBtn_Tapped() { Mute.Raise(); }
    void MuteButton_OnPointerEntered();
    void MuteButton_OnPointerExited();

private:
    void InitializeComponent();
    // Shows the popup's properties in its parts.
    void Refresh();

    bool _contentLoaded = false;
    bool _isLoaded = false;
    // Set while the slider is given the popup's volume, so that is not read back.
    bool _showingVolume = false;
    std::shared_ptr<platform::xaml::controls::Grid> _root;
    std::shared_ptr<platform::xaml::controls::Grid> _muteButtonGrid;
    std::shared_ptr<platform::xaml::controls::SymbolIcon> _muteIcon;
    std::shared_ptr<platform::xaml::controls::Slider> _volumeSlider;
    VolumeToDoubleConvertor _convertor;
};

} // namespace viewer
