#pragma once
// Runs an application handler so that a failing one is logged and the element tree goes on.
#include <QtGlobal>
#include <exception>

namespace platform::xaml {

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

} // namespace platform::xaml
