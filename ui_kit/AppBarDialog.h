#pragma once
// A small light-dismiss pop-up that asks the user to pick one of a few commands, optionally after
// typing a line, placed next to a rectangle of the window (the item the question is about):
// centred above it, kept 5 pixels inside the window's sides, below or over it when there is no
// room above, and moved up while the on-screen keyboard covers it. The commands stand in a row,
// or in a column in the narrow ("Snapped") window state. ShowForSelectionAsync answers the
// command chosen (its Invoked handler has run), or null when the pop-up was dismissed.
// The pop-up is made anew for every showing. UI thread only.
#include "platform/xaml/Services.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ItemsControl.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/Popup.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Brush.h"
#include "platform/xaml/popups/MessageDialog.h"
#include "ui_kit/VisualStateSwitcher.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <vector>

namespace ui_kit::controls {

class AppBarDialog : public VisualStateSwitcher {
public:
    using IUICommandPtr = platform::ui::popups::IUICommandPtr;

    // The gap in pixels between the dialog and the selection or the window's edge.
    static constexpr int Offset = 5;

    // `defaultButtonBackground` (may be null) colours the default command's button; without it
    // that button keeps the normal look but still takes the focus.
    AppBarDialog(const QString& text, bool showInput, const QString& inputText,
                 const platform::xaml::media::BrushPtr& defaultButtonBackground);
    ~AppBarDialog() override;

    QCoro::Task<IUICommandPtr> ShowForSelectionAsync(platform::xaml::Rect selection);

    QString Text() const { return _textValue; }
    void Text(const QString& value);
    QString InputText() const;
    void InputText(const QString& value);
    bool IsInputVisible() const { return _isInputVisible; }
    void IsInputVisible(bool value) { _isInputVisible = value; }
    // Filled by the caller before showing, in display order.
    std::vector<IUICommandPtr>& Commands() { return _commands; }
    // The command Enter chooses and whose button gets the focus.
    int DefaultCommandIndex() const { return _defaultCommandIndex; }
    void DefaultCommandIndex(int value) { _defaultCommandIndex = value; }

    // The parts (for the owner's styling and tests).
    std::shared_ptr<platform::xaml::controls::primitives::Popup> Popup() const { return _popup; }
    std::shared_ptr<platform::xaml::controls::TextBox> InputBox() const { return _input; }
    std::shared_ptr<platform::xaml::controls::ItemsControl> HorizontalCommands() const { return _horizontalCommands; }
    std::shared_ptr<platform::xaml::controls::ItemsControl> VerticalCommands() const { return _verticalCommands; }
    // The command list in use for the current window state.
    std::shared_ptr<platform::xaml::controls::ItemsControl> CommandsInUse() const;
    // The button of command `index` in the list in use (null when it has none).
    std::shared_ptr<platform::xaml::controls::Button> CommandButton(int index) const;

private:
    void BuildMarkup();
    void AppBarDialog_Loaded();
    void Button_Click(const platform::InspectablePtr& sender);
    void Input_KeyDown(platform::xaml::input::KeyRoutedEventArgs& e);
    void InputPane_Showing(platform::ui::viewmanagement::InputPaneVisibilityEventArgs& e);
    void InputPane_Hiding(platform::ui::viewmanagement::InputPaneVisibilityEventArgs& e);
    void Popup_Closed();
    void ClosePopup();
    bool IsSnapped() const;
    platform::xaml::Rect WindowBounds() const;

    std::shared_ptr<platform::xaml::controls::primitives::Popup> _popup;
    platform::xaml::Rect _selection;
    IUICommandPtr _selectedCommand;
    platform::xaml::media::BrushPtr _defaultButtonBackground;
    QString _textValue;
    QString _inputTextValue;
    bool _isInputVisible = false;
    std::vector<IUICommandPtr> _commands;
    int _defaultCommandIndex = 0;

    std::shared_ptr<platform::xaml::controls::Border> _border;
    std::shared_ptr<platform::xaml::controls::StackPanel> _content;
    std::shared_ptr<platform::xaml::controls::TextBlock> _text;
    std::shared_ptr<platform::xaml::controls::TextBox> _input;
    std::shared_ptr<platform::xaml::controls::ItemsControl> _horizontalCommands;
    std::shared_ptr<platform::xaml::controls::ItemsControl> _verticalCommands;

    struct Showing;
    std::shared_ptr<Showing> _showing;
};

} // namespace ui_kit::controls
