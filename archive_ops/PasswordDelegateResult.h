#pragma once
// The answer of a password prompt.
#include "engine/Delegates.h"

#include <QString>

namespace archive_ops {

struct PasswordDelegateResult {
    // The text of the prompt's first password box (also on Cancel and Skip).
    QString Password;
    // Success (OK), Cancel or Skip.
    vestrel::DelegateResult Result = vestrel::DelegateResult::DelegateResultCancel;
    // The user asked to keep the password behind user verification.
    bool EnableWindowsHello = false;
};

} // namespace archive_ops
