#pragma once
// The dialog behind every prompt of the application: the element tree's content dialog whose
// dimming layer takes a translucent colour matching the dialog's own theme, and whose arrow keys
// (and Tab, and the game pad) move the focus among its buttons in a closed cycle.
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/media/Brush.h"

#include <memory>

namespace ui_kit {

class CustomContentDialog : public platform::xaml::controls::ContentDialog {
public:
    CustomContentDialog();

    // Black and white at 60 % opacity: the dimming colours of the dark and light themes.
    static std::shared_ptr<platform::xaml::media::SolidColorBrush> DarkThemeBrush();
    static std::shared_ptr<platform::xaml::media::SolidColorBrush> LightThemeBrush();

protected:
    void OnApplyTemplate() override;
    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;

private:
    // Recolours the dimming layer (the first rectangle of each canvas above the dialog) after the
    // theme the dialog's surface asks for; a Default theme leaves the layer's colour alone.
    void CustomContentDialog_Loaded();
    // When the dialog opens with the focus outside it, gives the focus to its first control.
    void FocusFirstControl();

    platform::xaml::FrameworkElementPtr _backgroundElement;
};

} // namespace ui_kit
