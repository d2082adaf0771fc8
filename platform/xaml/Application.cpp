#include "platform/xaml/Application.h"

#include <mutex>

namespace platform::xaml {

namespace {
std::shared_ptr<Application>& CurrentSlot()
{
    static std::shared_ptr<Application> current;
    return current;
}
} // namespace

Application::Application() : _resources(std::make_shared<ResourceDictionary>()) {}
Application::~Application() = default;

std::shared_ptr<Application> Application::Current()
{
    auto& slot = CurrentSlot();
    if (!slot)
        slot = std::make_shared<Application>();
    return slot;
}

void Application::SetCurrent(std::shared_ptr<Application> app)
{
    CurrentSlot() = std::move(app);
}

void Application::Resources(ResourceDictionaryPtr resources)
{
    _resources = resources ? std::move(resources) : std::make_shared<ResourceDictionary>();
}

void Application::RequestedTheme(ApplicationTheme theme)
{
    if (theme == _theme)
        return;
    _theme = theme;
    ThemeChanged.Raise(theme);
}

} // namespace platform::xaml
