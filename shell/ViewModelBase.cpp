/*
 * Gives view models access to the application and its frame, and one path for reporting failures.
 * OnError can be called from any thread: it brings the report to the view model's dispatcher and
 * starts OnErrorAsync there without waiting. That coroutine calls the OnErrorImpl hook, drops
 * cancellations, records an analytics event and then shows a message. The message goes through a
 * replaceable presenter shared by the whole process, or through the standard dialog when none is
 * set.
 */
#include "shell/ViewModelBase.h"

#include "archive_ops/ArchiveOperationException.h"
#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/threading/CoreDispatcher.h"
#include "shell/AnalyticsHelper.h"
#include "shell/App.h"
#include "shell/MainFrame.h"
#include "shell/UniversalTools.h"

#include <QDebug>
#include <cxxabi.h>
#include <typeinfo>

namespace shell {

namespace {

SimpleMessagePresenter& Presenter()
{
    // Starts out empty, which ShowSimpleMessage takes as "use the standard dialog".
    static SimpleMessagePresenter presenter;
    return presenter;
}

QString TypeNameOf(const std::exception& e)
{
    int status = 0;
    const char* raw = typeid(e).name();
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    // The demangler returns a malloc'ed buffer, or null on failure, when the raw name is used
    // instead. The text is copied into `name` before the buffer is freed, and freeing null does
    // nothing.
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : raw);
    std::free(demangled);
    return name;
}

// The failure as the error event records it: its type and message, then its inner failures.
QString FullText(const std::exception_ptr& e)
{
    QString text;
    std::exception_ptr current = e;
    // Follows inner errors for at most 8 levels, so a very long chain cannot run on. Only a
    // PlatformError has an inner error to follow; any other type ends the loop. A PlatformError
    // "A" around a std::runtime_error "B" gives the two types and messages joined by " ---> ".
    for (int depth = 0; current && depth < 8; ++depth) {
        if (!text.isEmpty())
            text += QStringLiteral(" ---> ");
        try {
            std::rethrow_exception(current);
        } catch (const platform::PlatformError& error) {
            text += TypeNameOf(error) + QStringLiteral(": ") + error.Message();
            current = error.Inner();
            continue;
        } catch (const std::exception& error) {
            text += TypeNameOf(error) + QStringLiteral(": ") + QString::fromUtf8(error.what());
        } catch (...) {
            text += QStringLiteral("unknown exception");
        }
        break;
    }
    return text;
}

std::exception_ptr InnerOf(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const platform::PlatformError& error) {
        return error.Inner();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// Setting an empty presenter brings the standard dialog back.
void SetSimpleMessagePresenter(SimpleMessagePresenter presenter)
{
    Presenter() = std::move(presenter);
}

QCoro::Task<void> ShowSimpleMessage(QString title, QString message, QString button)
{
    if (Presenter())
        co_await Presenter()(std::move(title), std::move(message), std::move(button));
    else
        co_await universal::Tools::ShowSimpleMessageAsync(std::move(title), std::move(message), std::move(button));
}

// The dispatcher is that of the constructing thread, and OnError later reports there, so
// construction belongs on the UI thread.
ViewModelBase::ViewModelBase()
    : _dispatcher(platform::threading::CoreDispatcher::ForCurrentThread()),
      _loader(platform::resources::ResourceLoader::GetForCurrentView())
{
}

ViewModelBase::~ViewModelBase() = default;

shell::App* ViewModelBase::App() const
{
    return App::Current();
}

std::shared_ptr<platform::xaml::controls::Frame> ViewModelBase::Frame() const
{
    auto* app = App();
    if (!app || !app->MainFrame())
        return nullptr;
    return app->MainFrame()->FrameWindow();
}

void ViewModelBase::OnErrorImpl(const std::exception_ptr&) {}

void ViewModelBase::OnError(std::exception_ptr e)
{
    try {
        std::weak_ptr<ViewModelBase> weak;
        try {
            // Throws when no shared_ptr owns the object, for example during construction. `weak`
            // then stays empty: a report on this thread still runs through `this`, but a posted
            // one is dropped.
            weak = shared_from_this();
        } catch (const std::bad_weak_ptr&) {
        }
        // `keep` is never read; held in the coroutine's frame, it keeps the view model alive until
        // the dialog closes.
        auto run = [](std::shared_ptr<ViewModelBase> keep, ViewModelBase* self, std::exception_ptr e) -> QCoro::Task<void> {
            co_await self->OnErrorAsync(std::move(e));
        };
        if (_dispatcher && _dispatcher->HasThreadAccess()) {
            run(weak.lock(), this, std::move(e));
            return;
        }
        // Another thread: the report moves to the UI thread, if the view model still lives there.
        auto dispatcher = _dispatcher ? _dispatcher : platform::threading::CoreDispatcher::Main();
        // Only a weak pointer is posted, so a waiting report does not prolong the view model's
        // life.
        dispatcher->Post(platform::threading::CoreDispatcherPriority::Normal, [weak, e, run] {
            if (auto self = weak.lock())
                run(self, self.get(), e);
        });
    } catch (const std::exception& failure) {
        qWarning() << "error path: the failure could not be reported:" << failure.what();
    } catch (...) {
        qWarning() << "error path: the failure could not be reported";
    }
}

QCoro::Task<void> ViewModelBase::OnErrorAsync(std::exception_ptr e)
{
    if (!e)
        co_return;
    try {
        // The hook runs before the cancellation test, so derived classes hear of cancellations
        // too, although those are neither recorded nor shown.
        OnErrorImpl(e);
        QString message = platform::MessageOf(e);
        QString title = _loader ? _loader->GetString(QStringLiteral("Error")) : QString();
        if (platform::IsCancellation(e))
            co_return;
        try {
            std::rethrow_exception(e);
        } catch (const archive_ops::ArchiveOperationException& archiveError) {
            if (archiveError.Title())
                title = *archiveError.Title();
        } catch (...) {
        }
        if (auto inner = InnerOf(e))
            message += QLatin1Char(' ') + platform::MessageOf(inner);
        // Recorded before the dialog is awaited, so the event does not depend on the dialog being
        // shown or closed.
        AnalyticsHelper::Track(QStringLiteral("Analytics"), QStringLiteral("Error"), FullText(e), 0);
        // Covers both a missing loader and an empty resource string, so the dialog has a title;
        // the button text below is handled alike.
        if (title.isEmpty())
            title = QStringLiteral("Error");
        QString button = _loader ? _loader->GetString(QStringLiteral("MsgBtnOk")) : QString();
        if (button.isEmpty())
            button = QStringLiteral("OK");
        co_await ShowSimpleMessage(title, message, button);
    } catch (const std::exception& failure) {
        qWarning() << "error path: the failure could not be shown:" << failure.what();
    } catch (...) {
        qWarning() << "error path: the failure could not be shown";
    }
}

} // namespace shell
