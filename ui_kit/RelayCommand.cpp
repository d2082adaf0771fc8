/*
 * Adapts plain callables to the command interface. Each constructor fills one pair of fields, with
 * or without the parameter, and leaves the other pair empty, so later calls use whichever callable
 * is set.
 */
#include "ui_kit/RelayCommand.h"

#include "platform/foundation/Error.h"

namespace ui_kit {

RelayCommand::RelayCommand(std::function<void()> execute, std::function<bool()> canExecute)
{
    if (!execute)
        throw platform::ArgumentNullException(QStringLiteral("execute"));
    _execute = std::move(execute);
    _canExecute = std::move(canExecute);
}

RelayCommand::RelayCommand(std::function<void(const QVariant&)> execute, std::function<bool(const QVariant&)> canExecute)
{
    if (!execute)
        throw platform::ArgumentNullException(QStringLiteral("execute"));
    _executeWithParam = std::move(execute);
    _canExecuteWithParam = std::move(canExecute);
}

bool RelayCommand::CanExecute(const QVariant& parameter)
{
    if (_canExecute)
        return _canExecute();
    if (_canExecuteWithParam)
        return _canExecuteWithParam(parameter);
    return true;
}

void RelayCommand::Execute(const QVariant& parameter)
{
    // Tested again here because the state may have changed since the command source last asked; a
    // disabled command does nothing even when called directly.
    if (!CanExecute(parameter))
        return;
    if (_execute)
        _execute();
    else if (_executeWithParam)
        _executeWithParam(parameter);
}

void RelayCommand::RaiseCanExecuteChanged()
{
    CanExecuteChanged.Raise(static_cast<ICommand*>(nullptr), QVariant());
}

} // namespace ui_kit
