#pragma once
// The application object of the element tree: application-wide resources and the requested
// theme. The application's own class derives from it and makes itself current.
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/Types.h"

#include <memory>

namespace platform::xaml {

class Application : public IInspectable, public std::enable_shared_from_this<Application> {
public:
    Application();
    ~Application() override;

    // The current application; a default one is made on first use when none was made current.
    static std::shared_ptr<Application> Current();
    // Makes `app` the current application (null restores the default one).
    static void SetCurrent(std::shared_ptr<Application> app);

    ResourceDictionaryPtr Resources() const { return _resources; }
    void Resources(ResourceDictionaryPtr resources);

    ApplicationTheme RequestedTheme() const { return _theme; }
    // Changes the theme of every window and element that does not ask for its own.
    void RequestedTheme(ApplicationTheme theme);

    // Raised after RequestedTheme changed.
    Event<ApplicationTheme> ThemeChanged;

private:
    ResourceDictionaryPtr _resources;
    ApplicationTheme _theme = ApplicationTheme::Light;
};

} // namespace platform::xaml
