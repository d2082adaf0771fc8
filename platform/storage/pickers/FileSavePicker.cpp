/*
 * Asks the user where to save and answers a storage file that exists on disk. PickSaveFileAsync
 * validates the choices in FileTypeChoiceMap, settles a usable default extension and awaits the
 * installed chooser or DesktopChoose, which falls back from the portal to DialogChoose. The path
 * that comes back goes to FileAt, which creates the file or accepts an existing one. Both desktop
 * choosers list the filters in the order of the choices, so one index from DefaultChoice serves
 * either.
 */
#include "platform/storage/pickers/FileSavePicker.h"

#include "platform/foundation/Error.h"
#include "platform/storage/pickers/detail/ChooserHook.h"
#include "platform/storage/pickers/detail/PortalFileChooser.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage::pickers {

namespace {

Q_LOGGING_CATEGORY(lcSave, "calvane.platform.pickers")

detail::ChooserHook<FileSavePicker::Chooser>& Hook()
{
    static detail::ChooserHook<FileSavePicker::Chooser> hook;
    return hook;
}

// Used in two ways: a choice that fails this test makes the pick throw, while a default extension
// that fails it is replaced. ".zip" passes; "zip", "." and "*.zip" fail.
bool IsExtension(const QString& e)
{
    return e.size() >= 2 && e.startsWith(QLatin1Char('.')) && !e.contains(QLatin1Char('*')) && !e.contains(QLatin1Char('/'));
}

// Builds Qt's name filter form: the choice "Archives" with ".zip" and ".7z" becomes "Archives
// (*.zip *.7z)".
QString FilterText(const FileTypeChoiceMap::Choice& choice)
{
    QStringList globs;
    for (const QString& e : choice.second)
        globs << QLatin1Char('*') + e;
    return QStringLiteral("%1 (%2)").arg(choice.first, globs.join(QLatin1Char(' ')));
}

// The choice that holds the default extension, else the first.
int DefaultChoice(const FileSavePicker::Request& request)
{
    // The index counts in request.choices, so callers must build their filter lists in that same
    // order. With {".txt"} and {".zip", ".7z"}, a default of ".7Z" gives 1; a default found in no
    // choice gives 0.
    for (int i = 0; i < request.choices.size(); ++i) {
        if (request.choices[i].second.contains(request.defaultFileExtension, Qt::CaseInsensitive))
            return i;
    }
    return 0;
}

QCoro::Task<std::optional<QString>> DialogChoose(FileSavePicker::Request request)
{
    QPointer<QFileDialog> dialog = new QFileDialog(detail::DialogParent());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user name a file that does not exist yet.
    dialog->setFileMode(QFileDialog::AnyFile);
    // Replacing an existing file is always confirmed by the dialog.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setDirectory(request.startPath);
    QStringList filters;
    for (const auto& choice : request.choices)
        filters << FilterText(choice);
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters.value(DefaultChoice(request)));
    // A name typed without an extension gets the default one before the overwrite question.
    dialog->setDefaultSuffix(request.defaultFileExtension.mid(1));
    // The suggestion carries no extension, so "report" with the default ".zip" is offered as
    // "report.zip".
    if (!request.suggestedFileName.isEmpty())
        dialog->selectFile(request.suggestedFileName + request.defaultFileExtension);
    if (!request.commitButtonText.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.commitButtonText);

    std::optional<QString> chosen;
    dialog->open();
    co_await qCoro(dialog.data(), &QFileDialog::finished);
    // Null when the dialog was destroyed during the wait, which then counts as a cancel.
    if (dialog) {
        if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
        dialog->deleteLater();
    }
    co_return chosen;
}

QCoro::Task<std::optional<QString>> DesktopChoose(FileSavePicker::Request request)
{
    QList<detail::PortalFilter> filters;
    for (const auto& choice : request.choices) {
        detail::PortalFilter filter{choice.first, {}};
        for (const QString& e : choice.second)
            filter.patterns.push_back({0, detail::CaseFreeGlob(e)});
        filters.push_back(filter);
    }
    QVariantMap options;
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.value(DefaultChoice(request))));
    // The portal expects the folder as bytes ending in a zero byte.
    options.insert(QStringLiteral("current_folder"), QFile::encodeName(request.startPath) + '\0');
    if (!request.suggestedFileName.isEmpty())
        options.insert(QStringLiteral("current_name"), request.suggestedFileName + request.defaultFileExtension);
    if (!request.commitButtonText.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.commitButtonText);
    // The portal's dialog asks before replacing an existing file.
    auto asking = detail::AskPortal(QStringLiteral("SaveFile"), QStringLiteral("Save"), options);
    const std::optional<QStringList> portal = co_await std::move(asking);
    // An answer with no path is a cancel and must not open a second dialog. Only when the portal
    // gave no answer does Qt's dialog ask, with the request still whole because the options above
    // were copied from it.
    if (portal)
        co_return portal->isEmpty() ? std::nullopt : std::optional<QString>(portal->constFirst());
    auto dialog = DialogChoose(std::move(request));
    co_return co_await std::move(dialog);
}

// The chosen file as a storage file: created empty when new, taken as it is when it is an
// existing regular file; none for anything else (a folder, a device, a missing folder).
StorageFilePtr FileAt(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray encoded = QFile::encodeName(absolute);
    // O_EXCL makes looking and creating one step: success means the file is new, and an existing
    // file is neither opened nor truncated. The umask still narrows the 0666 mode. Only the file's
    // existence is wanted, so the descriptor is closed at once.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return StorageFile::FromKnownPath(absolute);
    }
    if (errno != EEXIST) {
        qCWarning(lcSave) << "the chosen file cannot be created:" << absolute << ::strerror(errno);
        return {};
    }
    // EEXIST is also reported for folders, devices and symbolic links. stat follows links, so a
    // link to a regular file is accepted, while a dangling one fails here and gives none.
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return StorageFile::FromKnownPath(absolute);
}

} // namespace

// Names are compared exactly, so "Text" and "text" are two choices. The search keeps each name
// unique, which lets Lookup stop at its first match.
bool FileTypeChoiceMap::Insert(const QString& name, QStringList extensions)
{
    for (Choice& choice : _choices) {
        if (choice.first == name) {
            choice.second = std::move(extensions);
            return true;
        }
    }
    _choices.push_back({name, std::move(extensions)});
    return false;
}

bool FileTypeChoiceMap::HasKey(const QString& name) const
{
    return std::any_of(_choices.begin(), _choices.end(), [&](const Choice& c) { return c.first == name; });
}

// Answers a copy; changing it leaves the map as it was, and Insert is the way to store new
// extensions.
QStringList FileTypeChoiceMap::Lookup(const QString& name) const
{
    for (const Choice& choice : _choices) {
        if (choice.first == name)
            return choice.second;
    }
    throw ArgumentOutOfRangeException(QStringLiteral("name"));
}

// An unknown name is ignored. Later choices move up, so removing the first one changes which
// extension a pick falls back to.
void FileTypeChoiceMap::Remove(const QString& name)
{
    _choices.removeIf([&](const Choice& c) { return c.first == name; });
}

// All choices are checked before any window opens; the exceptions reach the caller on awaiting the
// task.
QCoro::Task<StorageFilePtr> FileSavePicker::PickSaveFileAsync()
{
    if (_choices.Size() == 0)
        throw ArgumentException(QStringLiteral("The save picker has no file type choice."));
    for (const auto& choice : _choices) {
        if (choice.first.isEmpty() || choice.second.isEmpty())
            throw ArgumentException(QStringLiteral("A file type choice needs a name and an extension."));
        for (const QString& e : choice.second) {
            if (!IsExtension(e))
                throw ArgumentException(QStringLiteral("\"%1\" is no file extension (\".ext\").").arg(e));
        }
    }
    // A missing dot is added, so "zip" becomes ".zip". An empty value stays empty and "*.zip"
    // turns into ".*.zip"; both fail IsExtension and give way to the first choice's first
    // extension, which the checks above have proved present and well formed. A valid default that
    // belongs to no choice is kept.
    QString extension = _defaultFileExtension;
    if (!extension.isEmpty() && !extension.startsWith(QLatin1Char('.')))
        extension.prepend(QLatin1Char('.'));
    if (!IsExtension(extension))
        extension = _choices.begin()->second.constFirst();

    Request request{_startLocation, PathOfLocation(_startLocation), QList<FileTypeChoiceMap::Choice>(_choices.begin(), _choices.end()),
                    _suggestedFileName, extension, _commitButtonText};
    // The local copy keeps the callable alive until its coroutine has finished, even if SetChooser
    // replaces it meanwhile.
    const Chooser chooser = Hook().Get();
    auto asking = chooser ? chooser(std::move(request)) : DesktopChoose(std::move(request));
    const std::optional<QString> path = co_await std::move(asking);
    if (!path || path->isEmpty())
        co_return StorageFilePtr();
    // This holds for an installed chooser as well: a new path it names is created on disk.
    co_return FileAt(*path);
}

FileSavePicker::Chooser FileSavePicker::SetChooser(Chooser chooser)
{
    return Hook().Swap(std::move(chooser));
}

} // namespace platform::storage::pickers
