#pragma once
// Navigation: a Frame shows one Page at a time and keeps the way back and forward. Pages are made
// by type name from a registry of factories (xaml_typename<T>() registers T), so the frame can
// recreate them from its navigation state string. Pages may be cached per type by their
// NavigationCacheMode: Disabled makes a new page for every navigation, Required keeps one
// instance for the frame's life, Enabled keeps one among the frame's CacheSize most recent.
//
// A navigation to a page, in order: the current page's OnNavigatingFrom and the frame's
// Navigating (either may cancel), the new page made or taken from the cache (a failure raises
// NavigationFailed), the stacks updated, the current page's OnNavigatedFrom, the new page shown
// as the frame's Content, the frame's Navigated, the new page's OnNavigatedTo. A navigation asked
// for while another is being finished runs right after it.
#include "platform/foundation/Event.h"
#include "platform/xaml/controls/Control.h"

#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

namespace platform::xaml::interop {

// A type by name, as navigation asks for pages.
struct TypeName {
    QString Name;
    explicit operator bool() const { return !Name.isEmpty(); }
    friend bool operator==(const TypeName&, const TypeName&) = default;
};

} // namespace platform::xaml::interop

namespace platform::xaml::controls {
class Frame;
class Page;
} // namespace platform::xaml::controls

namespace platform::xaml::navigation {

enum class NavigationMode { New = 0, Back = 1, Forward = 2, Refresh = 3 };
enum class NavigationCacheMode { Disabled = 0, Required = 1, Enabled = 2 };

class NavigationEventArgs {
public:
    NavigationEventArgs(interop::TypeName type, QVariant parameter, navigation::NavigationMode mode, InspectablePtr content)
        : _type(std::move(type)), _parameter(std::move(parameter)), _mode(mode), _content(std::move(content))
    {
    }
    const interop::TypeName& SourcePageType() const { return _type; }
    const QVariant& Parameter() const { return _parameter; }
    navigation::NavigationMode NavigationMode() const { return _mode; }
    // The page navigated to.
    const InspectablePtr& Content() const { return _content; }

private:
    interop::TypeName _type;
    QVariant _parameter;
    navigation::NavigationMode _mode;
    InspectablePtr _content;
};

class NavigatingCancelEventArgs {
public:
    NavigatingCancelEventArgs(interop::TypeName type, QVariant parameter, navigation::NavigationMode mode)
        : _type(std::move(type)), _parameter(std::move(parameter)), _mode(mode)
    {
    }
    const interop::TypeName& SourcePageType() const { return _type; }
    const QVariant& Parameter() const { return _parameter; }
    navigation::NavigationMode NavigationMode() const { return _mode; }
    bool Cancel() const { return _cancel; }
    void Cancel(bool value) { _cancel = value; }

private:
    interop::TypeName _type;
    QVariant _parameter;
    navigation::NavigationMode _mode;
    bool _cancel = false;
};

class NavigationFailedEventArgs {
public:
    NavigationFailedEventArgs(interop::TypeName type, std::exception_ptr error)
        : _type(std::move(type)), _error(std::move(error))
    {
    }
    const interop::TypeName& SourcePageType() const { return _type; }
    const std::exception_ptr& Exception() const { return _error; }
    bool Handled() const { return _handled; }
    void Handled(bool value) { _handled = value; }

private:
    interop::TypeName _type;
    std::exception_ptr _error;
    bool _handled = false;
};

class PageStackEntry : public IInspectable {
public:
    PageStackEntry(interop::TypeName type, QVariant parameter) : _type(std::move(type)), _parameter(std::move(parameter)) {}
    const interop::TypeName& SourcePageType() const { return _type; }
    const QVariant& Parameter() const { return _parameter; }

private:
    interop::TypeName _type;
    QVariant _parameter;
};

using PageStackEntryPtr = std::shared_ptr<PageStackEntry>;

// Page factories by type name.
class PageTypes {
public:
    using Factory = std::function<std::shared_ptr<controls::Page>()>;
    static void Register(const QString& name, Factory factory);
    // The factory of `name`; empty when none is registered.
    static Factory Find(const QString& name);
};

} // namespace platform::xaml::navigation

namespace platform::xaml::controls {

class Page : public UserControl {
public:
    Page();

    // The frame showing the page (null before its first navigation).
    std::shared_ptr<controls::Frame> Frame() const { return _frame.lock(); }
    navigation::NavigationCacheMode NavigationCacheMode() const { return _cacheMode; }
    void NavigationCacheMode(navigation::NavigationCacheMode mode) { _cacheMode = mode; }

protected:
    virtual void OnNavigatedTo(const navigation::NavigationEventArgs& e);
    // Setting Cancel keeps the page and stops the navigation.
    virtual void OnNavigatingFrom(navigation::NavigatingCancelEventArgs& e);
    virtual void OnNavigatedFrom(const navigation::NavigationEventArgs& e);

private:
    friend class controls::Frame;
    std::weak_ptr<controls::Frame> _frame;
    navigation::NavigationCacheMode _cacheMode = navigation::NavigationCacheMode::Disabled;
};

using PagePtr = std::shared_ptr<Page>;

class Frame : public ContentControl {
public:
    Frame();
    ~Frame() override;

    // Shows a page of `pageType` with `parameter`; false when the navigation was cancelled or
    // failed with NavigationFailed handled. A failure nobody handles raises PlatformError.
    // Transition information is accepted and ignored.
    bool Navigate(const interop::TypeName& pageType, const QVariant& parameter = {},
                  const InspectablePtr& transitionInfo = nullptr);
    // Back and forward along the stacks; PlatformError when there is nowhere to go.
    void GoBack();
    void GoForward();
    bool CanGoBack() const { return !_backStack.empty(); }
    bool CanGoForward() const { return !_forwardStack.empty(); }
    // The stacks, the most recent entry last; callers may edit them.
    std::vector<navigation::PageStackEntryPtr>& BackStack() { return _backStack; }
    std::vector<navigation::PageStackEntryPtr>& ForwardStack() { return _forwardStack; }
    int BackStackDepth() const { return int(_backStack.size()); }
    // How many pages of cache mode Enabled are kept (10 by default).
    int CacheSize() const { return _cacheSize; }
    void CacheSize(int size);
    interop::TypeName CurrentSourcePageType() const { return _current ? _current->SourcePageType() : interop::TypeName{}; }
    QVariant CurrentParameter() const { return _current ? _current->Parameter() : QVariant(); }
    PagePtr CurrentPage() const { return _currentPage; }

    // The history as a string: the stacks and the current page with their parameters. Parameters
    // must be empty or of a simple type (bool, integers, double, string, UUID); anything else
    // raises ArgumentException. The format is JSON:
    //   {"format":"calvane-frame","version":1,"back":[E...],"current":E|null,"forward":[E...]}
    // with E = {"type":"<page type name>","parameter":P}; P is null or one of {"bool":true},
    // {"int":"-3"}, {"long":"..."}, {"uint":"..."}, {"ulong":"..."}, {"double":"1.5"},
    // {"string":"..."}, {"uuid":"{...}"} (numbers as text, so that no digit is lost).
    QString GetNavigationState() const;
    // Restores a string made by GetNavigationState: the stacks, and (unless suppressNavigate)
    // the current page, made anew and navigated to with mode Refresh. The cache is emptied. A
    // malformed string raises ArgumentException and leaves the frame as it was.
    void SetNavigationState(const QString& state, bool suppressNavigate = false);

    Event<const InspectablePtr&, const navigation::NavigationEventArgs&> Navigated;
    Event<const InspectablePtr&, navigation::NavigatingCancelEventArgs&> Navigating;
    Event<const InspectablePtr&, navigation::NavigationFailedEventArgs&> NavigationFailed;

private:
    struct Request {
        interop::TypeName type;
        QVariant parameter;
        navigation::NavigationMode mode;
    };
    bool Run(const Request& request);
    bool RunOne(const Request& request);
    PagePtr MakePage(const interop::TypeName& type);
    void Keep(const PagePtr& page, const interop::TypeName& type);
    void Show(const PagePtr& page, navigation::PageStackEntryPtr entry, navigation::NavigationMode mode,
              const PagePtr& previous);

    std::vector<navigation::PageStackEntryPtr> _backStack;
    std::vector<navigation::PageStackEntryPtr> _forwardStack;
    navigation::PageStackEntryPtr _current;
    PagePtr _currentPage;
    std::map<QString, PagePtr> _cache;
    std::list<QString> _recent; // Enabled cache entries, most recent first
    int _cacheSize = 10;
    bool _busy = false;
    std::vector<Request> _pending;
};

using FramePtr = std::shared_ptr<Frame>;

} // namespace platform::xaml::controls

namespace platform::xaml {

// The type name of `T`; a page type is registered with a factory on the way, so that frames can
// navigate to it (and restore it from a navigation state).
template <typename T>
interop::TypeName xaml_typename()
{
    const QString name = QualifiedTypeNameOf(typeid(T));
    if constexpr (std::is_base_of_v<controls::Page, T> && std::is_default_constructible_v<T>) {
        static const bool registered = [&] {
            navigation::PageTypes::Register(name, [] { return std::make_shared<T>(); });
            return true;
        }();
        (void)registered;
    }
    return {name};
}

} // namespace platform::xaml
