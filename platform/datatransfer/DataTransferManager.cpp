/*
 * Shares a package by handing its files and text to the desktop's mail command. ShowShareUI starts
 * ShareAndReport, which awaits ShareAsync and turns its exception into a log line and, unless it
 * is a cancellation, a dialog. ShareAsync raises DataRequested so that handlers fill the request,
 * waits if one took a deferral, reads the package through a view, then runs the command. The
 * source hears of success through the package's OperationCompleted; a failed share ends in an
 * exception without raising it.
 */
#include "platform/datatransfer/DataTransferManager.h"

#include "platform/datatransfer/DataPackageView.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/threading/Completion.h"
#include "platform/xaml/popups/MessageDialog.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

namespace platform::applicationmodel::datatransfer {

using threading::detail::Completion;

namespace {
const QString MailProgram = QStringLiteral("xdg-email");

// How long the share waits for the mail command to answer. xdg-email hands the mail to the
// composer and returns; where it becomes the composer itself, it is left running after that.
constexpr int MailCommandAnswerMs = 30'000;

// Looks up a text by key in the platform's resources; the built-in English fallback is used when
// the lookup gives an empty string.
QString Text(const char* key, const QString& fallback)
{
    const QString text =
        resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Platform/Resources"))->GetString(QString::fromLatin1(key));
    return text.isEmpty() ? fallback : text;
}

QString MissingText()
{
    return Text("ShareMailCommandMissing",
                QStringLiteral("Sharing sends the files with the desktop's mail command xdg-email (package xdg-utils), which is "
                               "not installed."));
}

QCoro::Task<void> ShowShareFailure(std::exception_ptr error)
{
    if (IsCancellation(error))
        co_return;
    // ShowShareUI does not await this work, so a standard exception from the dialog is logged
    // here, as no caller would receive it.
    try {
        auto dialog = std::make_shared<ui::popups::MessageDialog>(MessageOf(error));
        co_await dialog->ShowAsync();
    } catch (const std::exception& e) {
        qWarning("share: the failure could not be shown: %s", e.what());
    }
}

// `manager` is held by value, which keeps it alive in the coroutine's frame until the share ends.
QCoro::Task<void> ShareAndReport(DataTransferManagerPtr manager)
{
    std::exception_ptr error;
    try {
        co_await manager->ShareAsync();
    } catch (...) {
        // The error is carried out of the handler because C++ does not allow co_await inside a
        // catch block.
        error = std::current_exception();
    }
    if (error) {
        qWarning("share: %s", qPrintable(MessageOf(error)));
        co_await ShowShareFailure(error);
    }
}
} // namespace

void DataRequestDeferral::Complete()
{
    if (_done)
        _done->TrySetResult();
}

// The deadline is 30 seconds after the request is made: one made at 12:00:00 UTC states 12:00:30.
DataRequest::DataRequest()
    : _data(std::make_shared<DataPackage>()), _deadline(QDateTime::currentDateTimeUtc().addSecs(30)),
      _done(std::make_shared<Completion<void>>())
{
}

// A handler must call this before it returns, since ShareAsync looks at IsDeferred once, right
// after raising the event. Deferrals of one request share a completion, so the first Complete
// finishes it for all of them.
std::shared_ptr<DataRequestDeferral> DataRequest::GetDeferral()
{
    _deferred = true;
    return std::make_shared<DataRequestDeferral>(_done);
}

// One manager serves the whole process, made at first use. It has to be owned by a shared_ptr
// because ShareAsync calls shared_from_this.
DataTransferManagerPtr DataTransferManager::GetForCurrentView()
{
    static const DataTransferManagerPtr manager = std::make_shared<DataTransferManager>();
    return manager;
}

// The path is searched for at each call, so a command installed while the application runs is
// found; empty means it is missing.
QString DataTransferManager::MailCommand() { return QStandardPaths::findExecutable(MailProgram); }

bool DataTransferManager::IsSupported() { return !MailCommand().isEmpty(); }

void DataTransferManager::ShowShareUI()
{
    // A missing command is thrown to the caller at once; failures after this point are reported by
    // ShareAndReport instead.
    if (!IsSupported())
        throw PlatformError(hresult::FileNotFound, MissingText());
    ShareAndReport(GetForCurrentView());
}

QCoro::Task<void> DataTransferManager::ShareAsync()
{
    // Keeps the manager alive across the waits below, and is the sender passed to the events.
    auto self = shared_from_this();
    const QString program = MailCommand();
    if (program.isEmpty())
        throw PlatformError(hresult::FileNotFound, MissingText());

    // `args` lives in the coroutine's frame, so the `request` reference stays valid while a
    // deferral is awaited.
    DataRequestedEventArgs args;
    DataRequested.Raise(self, args);
    DataRequest& request = args.Request();
    if (request.IsDeferred()) {
        auto wait = threading::detail::AwaitCompletion<void>(request.Done());
        co_await std::move(wait);
    }
    // Read only after the wait, so a deferred handler can still refuse. A failure text wins over
    // any data set.
    if (!request.FailureText().isEmpty())
        throw PlatformError(hresult::E_Fail, request.FailureText());
    const DataPackagePtr package = request.Data();
    const QString nothing = Text("ShareNothing", QStringLiteral("There is nothing to share."));
    // A title or description alone does not count here: the package must offer at least one
    // format.
    if (!package || package->AvailableFormats().isEmpty())
        throw PlatformError(hresult::E_Fail, nothing);

    auto view = package->GetView();
    QStringList files;
    if (view->Contains(StandardDataFormats::StorageItems())) {
        // A deferred provider runs now (entries are extracted); a provider that gave nothing
        // already reported why, so the share ends quietly.
        const StorageItemList items = co_await view->GetStorageItemsAsync();
        // Folders are skipped with a warning and the other files still go out; null items are
        // dropped silently.
        for (const auto& item : items) {
            if (item && QFileInfo(item->Path()).isFile())
                files.append(item->Path());
            else if (item)
                qWarning("share: %s is not a file and cannot be attached", qPrintable(item->Path()));
        }
    }
    QString body;
    if (view->Contains(StandardDataFormats::Text()))
        body = co_await view->GetTextAsync();
    // The description stands in when the package has no text or an empty one.
    if (body.isEmpty())
        body = package->Properties().Description();
    const QString subject = package->Properties().Title();
    // A package with one folder and no text, title or description stops here, while the same
    // package titled "Notes" goes out as a mail with only a subject.
    if (files.isEmpty() && body.isEmpty() && subject.isEmpty())
        throw PlatformError(hresult::E_Fail, nothing);

    // Each value is an argument of its own and no shell is involved, so spaces and quotes arrive
    // unchanged. Subject "Trip" with files a and b gives --utf8 --subject Trip --attach a --attach
    // b.
    QStringList arguments{QStringLiteral("--utf8")};
    if (!subject.isEmpty())
        arguments << QStringLiteral("--subject") << subject;
    if (!body.isEmpty())
        arguments << QStringLiteral("--body") << body;
    for (const QString& file : files)
        arguments << QStringLiteral("--attach") << file;

    // The process object lives on its own: it is deleted once the command ends, and one still
    // running when the application quits (a composer xdg-email became) is left to run.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // With the null device as input, a command that reads from it gets end of file instead of
    // waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    const bool started = co_await qCoro(*process).waitForStarted();
    if (!started) {
        // The reason has to be copied before the process object is deleted.
        const QString reason = process->errorString();
        delete process;
        throw PlatformError(hresult::E_Fail, Text("ShareMailCommandFailed", QStringLiteral("The mail command could not be run: {0}"))
                                                 .replace(QStringLiteral("{0}"), reason));
    }
    TargetApplicationChosen.Raise(self, TargetApplicationChosenEventArgs(MailProgram));
    const bool finished = co_await qCoro(*process).waitForFinished(MailCommandAnswerMs);
    if (!finished) {
        // Still running after 30 seconds counts as handed over. The object now deletes itself when
        // the process ends, and the source is told Copy.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        package->OperationCompleted.Raise(package, OperationCompletedEventArgs(DataPackageOperation::Copy));
        co_return;
    }
    // An exit code means something only after a normal exit, so a crash is mapped to -1 and takes
    // the failure path. Code and error output are both read before the delete.
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    const QString errors = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    delete process;
    if (code != 0) {
        // The command's own error output is preferred; without any, exit code 3 reads "xdg-email
        // ended with code 3".
        QString reason = errors.isEmpty() ? QStringLiteral("xdg-email ended with code %1").arg(code) : errors;
        throw PlatformError(hresult::E_Fail, Text("ShareMailCommandFailed", QStringLiteral("The mail command could not be run: {0}"))
                                                 .replace(QStringLiteral("{0}"), reason));
    }
    package->OperationCompleted.Raise(package, OperationCompletedEventArgs(DataPackageOperation::Copy));
}

} // namespace platform::applicationmodel::datatransfer
