#pragma once
// The command object behind buttons, menu entries and key bindings: one action, with or without
// the command parameter, and an optional enabling test.
#include "platform/xaml/input/ICommand.h"

#include <QVariant>
#include <functional>

namespace ui_kit {

// The element tree's command interface, which buttons and other command sources call.
using ICommand = platform::xaml::input::ICommand;

class RelayCommand : public ICommand {
public:
    // An empty action is refused with an ArgumentNullException naming "execute".
    explicit RelayCommand(std::function<void()> execute, std::function<bool()> canExecute = {});
    explicit RelayCommand(std::function<void(const QVariant&)> execute,
                          std::function<bool(const QVariant&)> canExecute = {});

    // The argument-less test when there is one (the parameter unused), else the test with the
    // parameter, else true.
    bool CanExecute(const QVariant& parameter) override;
    // Runs the action when CanExecute(parameter) answers true.
    void Execute(const QVariant& parameter = {}) override;
    // Raises CanExecuteChanged with an empty sender and empty event data.
    void RaiseCanExecuteChanged();

private:
    std::function<void()> _execute;
    std::function<void(const QVariant&)> _executeWithParam;
    std::function<bool()> _canExecute;
    std::function<bool(const QVariant&)> _canExecuteWithParam;
};

} // namespace ui_kit
