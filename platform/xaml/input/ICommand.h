#pragma once
// The command interface that buttons and other command sources call.
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"

#include <QVariant>

namespace platform::xaml::input {

class ICommand : public virtual IInspectable {
public:
    virtual bool CanExecute(const QVariant& parameter) = 0;
    virtual void Execute(const QVariant& parameter) = 0;
    // Raised when CanExecute should be asked again; sender and event data may be empty.
    Event<ICommand*, const QVariant&> CanExecuteChanged;
};

using ICommandPtr = std::shared_ptr<ICommand>;

} // namespace platform::xaml::input
