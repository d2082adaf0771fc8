#pragma once
// The base of every view model: the application object, the application's navigation frame,
// the UI dispatcher and the resource loader, the navigation hooks, and the common error path.
// Every failure a user's operation does not handle itself ends in OnError, which lets the view
// model clean up (OnErrorImpl) and then shows the failure to the user; a cancellation is cleaned
// up and shown to nobody.
#include "ui_kit/BindableBase.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

namespace platform::threading {
class CoreDispatcher;
}
namespace platform::resources {
class ResourceLoader;
}
namespace platform::xaml::controls {
class Frame;
}

namespace shell {

class App;

class ViewModelBase : public ui_kit::BindableBase, public std::enable_shared_from_this<ViewModelBase> {
public:
    ~ViewModelBase() override;

    // The application object (null when the current application is not an App).
    shell::App* App() const;
    // The application's navigation frame (null before the main frame exists).
    std::shared_ptr<platform::xaml::controls::Frame> Frame() const;
    // The dispatcher of the thread that made the view model (null off the UI thread).
    const std::shared_ptr<platform::threading::CoreDispatcher>& Dispatcher() const { return _dispatcher; }
    const std::shared_ptr<platform::resources::ResourceLoader>& Loader() const { return _loader; }

    virtual void OnNavigatedTo(const QVariant& data, bool back) = 0;
    virtual void OnNavigatedFrom() = 0;

    // Reports a failure; may be called on any thread and returns without waiting for the user.
    // The report itself never fails.
    void OnError(std::exception_ptr e);
    // The same, for callers that want to wait until the user closed the message.
    QCoro::Task<void> OnErrorAsync(std::exception_ptr e);

protected:
    ViewModelBase();
    // Cleans the view model's own state after a failure, a cancellation included.
    virtual void OnErrorImpl(const std::exception_ptr& e);

private:
    std::shared_ptr<platform::threading::CoreDispatcher> _dispatcher;
    std::shared_ptr<platform::resources::ResourceLoader> _loader;
};

// How the error path shows its message: by default a message dialog with one button. Tests and
// the shell tools replace it.
using SimpleMessagePresenter = std::function<QCoro::Task<void>(QString title, QString message, QString button)>;
void SetSimpleMessagePresenter(SimpleMessagePresenter presenter);
QCoro::Task<void> ShowSimpleMessage(QString title, QString message, QString button);

} // namespace shell
