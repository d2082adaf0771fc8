#pragma once
// Sharing. This desktop has no share sheet: the share UI hands the package to the desktop's
// mail command, xdg-email (xdg-utils), which opens the user's mail composer with the files
// attached, the title as the subject and the text (else the description) as the body.
//
// ShowShareUI raises DataRequested on the manager of the current view; a handler fills
// Request().Data() at once or under a deferral. Deferred storage items are produced then (the
// provider runs), the files are attached (folders cannot be mailed and are left out) and
// xdg-email is started with an argument list (no shell between). Without xdg-email on the
// PATH, ShowShareUI raises a PlatformError saying so before asking for anything. A failure
// after that (the request failed, nothing to share, xdg-email failed) is shown in a message
// dialog, as a share sheet would show it; ShareAsync gives it to its caller instead.
#include "platform/datatransfer/DataPackage.h"

#include <QDateTime>
#include <QString>
#include <memory>

namespace platform::threading::detail {
template <typename T>
class Completion;
}

namespace platform::applicationmodel::datatransfer {

class DataRequestDeferral {
public:
    explicit DataRequestDeferral(std::shared_ptr<threading::detail::Completion<void>> done) : _done(std::move(done)) {}
    // Callable from any thread; completing twice is harmless.
    void Complete();

private:
    std::shared_ptr<threading::detail::Completion<void>> _done;
};

class DataRequest {
public:
    DataRequest();
    DataPackagePtr Data() const { return _data; }
    void Data(DataPackagePtr value) { _data = std::move(value); }
    QDateTime Deadline() const { return _deadline; }
    // Nothing can be shared; `text` says why (shown to the user).
    void FailWithDisplayText(const QString& text) { _failure = text; }
    std::shared_ptr<DataRequestDeferral> GetDeferral();

    const QString& FailureText() const { return _failure; }
    bool IsDeferred() const { return _deferred; }
    const std::shared_ptr<threading::detail::Completion<void>>& Done() const { return _done; }

private:
    DataPackagePtr _data;
    QDateTime _deadline;
    QString _failure;
    bool _deferred = false;
    std::shared_ptr<threading::detail::Completion<void>> _done;
};

class DataRequestedEventArgs {
public:
    DataRequest& Request() { return _request; }

private:
    DataRequest _request;
};

class TargetApplicationChosenEventArgs {
public:
    explicit TargetApplicationChosenEventArgs(QString name) : _name(std::move(name)) {}
    QString ApplicationName() const { return _name; }

private:
    QString _name;
};

class DataTransferManager;
using DataTransferManagerPtr = std::shared_ptr<DataTransferManager>;

class DataTransferManager : public virtual IInspectable, public std::enable_shared_from_this<DataTransferManager> {
public:
    // The manager of the application's view (one per process on this desktop).
    static DataTransferManagerPtr GetForCurrentView();
    // Whether sharing works here: the mail command is installed.
    static bool IsSupported();
    // The path of the mail command found on the PATH; empty when there is none.
    static QString MailCommand();

    static void ShowShareUI();
    // The whole share of ShowShareUI, with its failures given to the caller.
    QCoro::Task<void> ShareAsync();

    Event<const DataTransferManagerPtr&, DataRequestedEventArgs&> DataRequested;
    // Raised when the package was handed to the mail command ("xdg-email").
    Event<const DataTransferManagerPtr&, const TargetApplicationChosenEventArgs&> TargetApplicationChosen;

    DataTransferManager() = default;
};

} // namespace platform::applicationmodel::datatransfer
