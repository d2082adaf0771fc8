/*
 * Holds the state behind the archive page: the open archive, the folder shown, its sorted listing
 * and the commands that act on them. Opening, adding and deleting run as long operations and end
 * in ShowFolder, which sets the folder, lets Refresh rebuild the items and then raises
 * FolderChanged. Refresh also keeps sort keys and items by position, so that Resort can reorder
 * the same item objects. Flags and totals are computed when read, so UpdateButtons and UpdateInfo
 * have to announce them after a change. Bindings reach all this by name through GetPropertyValue
 * and SetPropertyValue.
 */
#include "workspace/ArchiveViewModel.h"

#include "archive_ops/ArchiveUtils.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/controls/Frame.h"
#include "shell/App.h"
#include "shell/SettingsManager.h"
#include "shell/StandInPages.h"
#include "shell/SuspensionManager.h"
#include "shell/Tools.h"
#include "shell/UniversalTools.h"
#include "ui_kit/CustomContentDialog.h"
#include "ui_kit/FileTools.h"
#include "ui_kit/UITools.h"
#include "workspace/NavigationData.h"

#include <QDir>
#include <QLoggingCategory>
#include <numeric>

Q_LOGGING_CATEGORY(lcArchive, "calvane.workspace.archive")

namespace workspace {

using platform::Box;
using ui_kit::RelayCommand;
namespace storage = platform::storage;

namespace {

// CurrentFolder writes the folder's path to the session under this key, and OpenArchiveAsync looks
// it up to return to that folder.
const QString CurrentFolderPathKey = QStringLiteral("currentFolderPath");
// Has to equal the number of keys listed in SortingTypes(), because a mode from 0 to 3 is used
// directly as an index into that list.
constexpr int SortingTypesCount = 4;

} // namespace

// The collection exists from the start, so Resort can ask for its size before anything has been
// listed.
ArchiveViewModel::ArchiveViewModel() : _itemsSource(std::make_shared<platform::xaml::interop::ObservableCollection>()) {}

// The options object is handed out to bindings and may outlive this one, so the handler is taken
// off it here.
ArchiveViewModel::~ArchiveViewModel()
{
    if (_compressionOptions)
        _compressionOptions->PropertyChanged(_compressionOptionsToken);
}

// The sorting properties use the result without a null check, so both paths return a manager.
std::shared_ptr<shell::SettingsManager> ArchiveViewModel::Settings() const
{
    auto* app = App();
    if (app && app->SettingsManager())
        return app->SettingsManager();
    // Without the application object the same settings are read and written through a
    // manager of its own.
    return std::make_shared<shell::SettingsManager>();
}

// Returns an empty string when the folder cannot be had; IsTempArchive takes that as "not a
// temporary archive".
QString ArchiveViewModel::TempFolderPath()
{
    try {
        return platform::storage::ApplicationData::Current()->TemporaryFolder()->Path();
    } catch (...) {
        return {};
    }
}

// --- arrival and opening ---------------------------------------------------------------------

void ArchiveViewModel::OnNavigatedTo(const QVariant& parameter, bool back)
{
    // Selection mode ends on every arrival. Coming back does nothing more: the archive, the
    // listing and the stored clipboard answer stay as they were.
    IsSelectionOn(false);
    if (back)
        return;
    if (auto file = shell::UnboxStorageFile(parameter))
        OpenArchive(file);
    // The clipboard is asked once on arrival and the answer kept, so IsClipboardVisible can be
    // read often without touching the clipboard.
    _isClipboardFull = IsClipboardFullImpl();
    OnPropertyChanged(QStringLiteral("IsClipboardVisible"));
}

// For callers that cannot await, such as OnNavigatedTo; OpenArchiveAsync is the form to wait on.
void ArchiveViewModel::OpenArchive(storage::StorageFilePtr file)
{
    Detach([this, file]() -> QCoro::Task<void> {
        auto deleting = OpenArchiveAsync(file);
        co_await std::move(deleting);
    });
}

QCoro::Task<void> ArchiveViewModel::OpenArchiveAsync(storage::StorageFilePtr file)
{
    if (!file)
        co_return;
    // The lambdas below capture a bare this. This strong reference keeps the view model alive
    // while they are suspended.
    auto keep = Self<ArchiveViewModel>();
    auto guarded = Guarded([this, file]() -> QCoro::Task<void> {
        auto operation = RunLongOperationAsync(LongOperationType::Opening, true, false, [this, file]() -> QCoro::Task<void> {
            auto opening = archive_ops::ArchiveUtils::OpenArchiveAsync(file, Progress(), nullptr);
            // Nothing of the old archive has been touched up to here. If opening throws, the
            // model, the listing and the application's archive remain those of before.
            auto model = co_await std::move(opening);
            auto* app = App();
            // Has to be read before Model(model) replaces it. A new view model has no model of its
            // own yet, so the archive to close is then the one the application object still holds.
            archive_ops::ArchiveModelPtr previous = _model;
            if (!previous && app)
                previous = app->ArchiveModel();
            Model(model);
            if (app)
                app->ArchiveModel(model);
            // The archive shown before is done with: its engine object is closed.
            if (previous && previous != model && previous->ArchiveObject()) {
                // The new archive is already in place, so a failure to close the old one is only
                // logged and the opening goes on.
                try {
                    auto deleting = previous->ArchiveObject()->CloseAsync();
                    co_await std::move(deleting);
                } catch (const std::exception& e) {
                    qCWarning(lcArchive) << "the previous archive could not be closed:" << e.what();
                }
            }
            auto archive = model->ArchiveObject();
            if (archive && archive->UpdateEnabled()) {
                // With encrypted headers, encryption is switched on in the archive's options
                // before CompressionOptions is built on that archive and before the change handler
                // is attached.
                if (archive->HeadersEncrypted()) {
                    if (auto options = archive->Options()) {
                        options->Encrypt(true);
                        options->EncryptHeader(true);
                    }
                    model->SetPasswordWhenEncrypted();
                }
                // The callbacks below are handed to _compressionOptions, which this object owns. A
                // strong reference in them would form a cycle and neither object would be freed.
                std::weak_ptr<ViewModelBase> weak = weak_from_this();
                auto setEncryption = [weak](bool value) -> QCoro::Task<bool> {
                    // The locked pointer lives in the coroutine's frame and so holds the view
                    // model while the password request is awaited. If the view model is gone, the
                    // answer is false.
                    auto self = std::static_pointer_cast<ArchiveViewModel>(weak.lock());
                    if (!self)
                        co_return false;
                    auto asking = self->SetEncryption(value);
                    co_return co_await std::move(asking);
                };
                auto onError = [weak](std::exception_ptr e) {
                    if (auto self = weak.lock())
                        self->OnError(std::move(e));
                };
                // The old options lose their handler before both the pointer and the token are
                // overwritten; afterwards the token would no longer fit the object.
                if (_compressionOptions)
                    _compressionOptions->PropertyChanged(_compressionOptionsToken);
                _compressionOptions = std::make_shared<archive_ops::CompressionOptions>(archive, setEncryption, onError);
                // The encryption text is computed from the options, so a change of any of their
                // properties announces it again.
                _compressionOptionsToken = _compressionOptions->PropertyChanged([weak](auto*, const auto&) {
                    if (auto self = std::static_pointer_cast<ArchiveViewModel>(weak.lock()))
                        self->OnPropertyChanged(QStringLiteral("IsEncryptionEnabled"));
                });
                OnPropertyChanged(QStringLiteral("CompressionOptions"));
            }
            ArchiveName(model->ArchiveFile() ? model->ArchiveFile()->Name() : file->Name());
            vestrel::IArchiveFolderPtr folder = model->RootFolder();
            const auto session = shell::SuspensionManager::SessionState();
            // This lookup must come before ShowFolder, which overwrites the stored path. A path
            // that this archive does not have leaves the root folder as the one to show.
            if (session && session->HasKey(CurrentFolderPathKey)) {
                if (auto found = archive_ops::ArchiveUtils::RecursiveSearchFolder(folder, session->Lookup(CurrentFolderPathKey).toString()))
                    folder = found;
            }
            if (app && app->RecentFiles() && model->ArchiveFile())
                app->RecentFiles()->AddToRecentArchives(model->ArchiveFile());
            ShowFolder(folder);
        });
        co_await std::move(operation);
    });
    co_await std::move(guarded);
}

// --- folders ---------------------------------------------------------------------------------

void ArchiveViewModel::CurrentFolder(vestrel::IArchiveFolderPtr folder)
{
    // The application object and the session are updated even if the folder is the same as before.
    // A null folder is stored in the session as an empty path.
    SetProperty(_currentFolder, folder, QStringLiteral("CurrentFolder"));
    if (auto* app = App())
        app->CurrentArchiveFolder(_currentFolder);
    if (auto session = shell::SuspensionManager::SessionState())
        session->Insert(CurrentFolderPathKey, _currentFolder ? _currentFolder->Path() : QString());
    OnPropertyChanged(QStringLiteral("CurrentFolderTitle"));
}

// Changes the folder shown. The old folder is noted first, and the event comes after Refresh, so
// that listeners already find the new listing.
void ArchiveViewModel::ShowFolder(const vestrel::IArchiveFolderPtr& folder)
{
    const auto previous = _currentFolder;
    CurrentFolder(folder);
    Refresh();
    FolderChanged.Raise(FolderChangedEventArgs{previous, _currentFolder});
}

// Rebuilds the listing from the current folder. The new items are collected aside and put in place
// at the end, so an entry that cannot be shown leaves the old items standing and reports the
// error. In that case _listedFolder is not updated either, and after a folder change the next
// Resort comes back here instead of using old keys.
void ArchiveViewModel::Refresh()
{
    if (!_currentFolder)
        return;
    try {
        auto list = _currentFolder->Items();
        if (list) {
            auto comparer = GetComparer();
            // Without a comparer the list itself is sorted and then taken as it stands, with the
            // order 0, 1, 2 and so on. The sort has to precede the snapshots, which must match the
            // list position by position.
            if (!comparer)
                _sorter.Sort(list, nullptr);
            // One snapshot per entry, taken here, for the order and the items alike.
            std::vector<vestrel::ArchiveEntryPropertiesPtr> snapshots;
            snapshots.reserve(list->size());
            for (const auto& entry : *list)
                snapshots.push_back(entry->Properties());
            // From here on a position means the index in this list; the keys, the order and
            // byPosition all use it.
            auto keys = std::make_shared<ListingKeys>(*list, std::move(snapshots));
            std::vector<uint32_t> order;
            if (comparer) {
                order = comparer->Order(*keys);
            } else {
                order.resize(keys->Size());
                std::iota(order.begin(), order.end(), 0u);
            }
            const auto model = _model;
            const auto archive = model ? model->ArchiveObject() : nullptr;
            // Items by list position, for Resort. If positions 0 and 1 are both the folder "docs"
            // and 2 is a file, and the order is 0, 1, 2, this holds the folder item, null and the
            // file item, while items holds just two.
            std::vector<DataItemPtr> byPosition(keys->Size());
            std::vector<DataItemPtr> items;
            items.reserve(keys->Size());
            QString lastFolderPath;
            bool lastIsFolder = false;
            for (uint32_t position : order) {
                const auto& entry = keys->Entries()[position];
                const auto& properties = keys->Properties()[position];
                // An entry without properties is not taken for a file. It goes on to the folder
                // branch, where it has to be a folder or the refresh is abandoned.
                if (properties && !properties->IsFolder()) {
                    auto item = MakeFileItem(entry, model, properties);
                    if (!item)
                        throw platform::PlatformError(platform::hresult::E_Fail,
                                                      QStringLiteral("The entry \"%1\" cannot be shown.").arg(entry->Name()));
                    byPosition[position] = item;
                    items.push_back(std::move(item));
                    lastIsFolder = false;
                    continue;
                }
                auto folder = std::dynamic_pointer_cast<vestrel::IArchiveFolder>(entry);
                if (!folder)
                    throw platform::PlatformError(platform::hresult::E_Fail,
                                                  QStringLiteral("The entry \"%1\" cannot be shown.").arg(entry->Name()));
                const QString path = folder->Path();
                // A folder the archive lists twice in a row is shown once.
                if (lastIsFolder && !items.empty() && lastFolderPath == path)
                    continue;
                auto item = std::make_shared<FolderItem>(folder, archive, model, properties);
                byPosition[position] = item;
                items.push_back(std::move(item));
                lastFolderPath = path;
                lastIsFolder = true;
            }
            // ReplaceItems drops the kept keys and positions, so the new ones can be stored only
            // after it.
            ReplaceItems(std::move(items));
            _listedFolder = _currentFolder;
            _listingKeys = std::move(keys);
            _listingItems = std::move(byPosition);
        }
    } catch (...) {
        OnError(std::current_exception());
    }
    // Runs after a failed listing too, since the current folder may have changed and with it
    // CanGoUp.
    UpdateButtons();
    UpdateInfo();
}

// Applies a changed sort mode or direction without building new items. Where the kept data cannot
// be used it falls back to Refresh, which reads the folder again.
void ArchiveViewModel::Resort()
{
    auto comparer = GetComparer();
    // The keys must belong to the folder now shown, and the list and the bound collection must
    // have the same length. After ReplaceItems was called from elsewhere the keys are null, which
    // leads to Refresh as well.
    if (!comparer || !_currentFolder || _listedFolder != _currentFolder || !_listingKeys || _items.size() != _itemsSource->Size()) {
        Refresh();
        return;
    }
    try {
        // The listing in the folder's order, put in the new one from its kept keys: the result of
        // a Refresh, with the same item objects.
        const std::vector<uint32_t> order = comparer->Order(*_listingKeys);
        std::vector<DataItemPtr> items;
        std::vector<QVariant> boxed;
        items.reserve(_items.size());
        boxed.reserve(_items.size());
        for (uint32_t position : order) {
            // A folder listed twice has one item.
            if (const auto& item = _listingItems[position]) {
                items.push_back(item);
                boxed.push_back(Box(item));
            }
        }
        // The collection object stays the same and only its contents are replaced, so bindings
        // keep their source and "Items" need not be announced.
        _items = std::move(items);
        _itemsSource->ReplaceAll(boxed);
        // As after every change of the listing: no command acts on what was selected.
        SelectedItems(std::vector<DataItemPtr>{});
    } catch (...) {
        OnError(std::current_exception());
    }
    UpdateButtons();
}

// Puts a new listing in place and drops everything that belonged to the old one: keys, positions
// and selection. An empty vector clears the page, as CloseArchiveAsync does.
void ArchiveViewModel::ReplaceItems(std::vector<DataItemPtr> items)
{
    _items = std::move(items);
    // Whoever lists items of another listing keeps keys of its own.
    _listingKeys.reset();
    _listingItems.clear();
    std::vector<QVariant> boxed;
    boxed.reserve(_items.size());
    for (const auto& item : _items)
        boxed.push_back(Box(item));
    // This is a new collection object, unlike in Resort, so bindings have to be told to fetch
    // "Items" again.
    _itemsSource = std::make_shared<platform::xaml::interop::ObservableCollection>(std::move(boxed));
    OnPropertyChanged(QStringLiteral("Items"));
    // No command may act on entries of the listing that is gone.
    SelectedItems(std::vector<DataItemPtr>{});
}

// At the root there is no parent folder, CanGoUp is false and nothing happens.
void ArchiveViewModel::GoUp()
{
    if (CanGoUp())
        ShowFolder(_currentFolder->ParentFolder());
}

// Created on first use. UpdateButtons asks it to check CanGoUp again after each listing, but only
// if it exists by then.
std::shared_ptr<RelayCommand> ArchiveViewModel::GoUpCommand()
{
    if (!_goUpCommand)
        _goUpCommand = std::make_shared<RelayCommand>([this] { GoUp(); }, [this] { return CanGoUp(); });
    return _goUpCommand;
}

// Joins the archive name and the folder path, each followed by a backslash: "a.zip" gives "a.zip\"
// at the root, where the path is empty, and "a.zip\docs\" in the folder "docs".
QString ArchiveViewModel::CurrentFolderTitle() const
{
    if (!_model)
        return {};
    QString title = _archiveName + QLatin1Char('\\');
    if (_currentFolder) {
        const QString path = _currentFolder->Path();
        if (!path.isEmpty())
            title += path + QLatin1Char('\\');
    }
    return title;
}

// The title is built from the name, so it is announced with it, but only when the name really
// changed.
void ArchiveViewModel::ArchiveName(const QString& value)
{
    if (SetProperty(_archiveName, value, QStringLiteral("ArchiveName")))
        OnPropertyChanged(QStringLiteral("CurrentFolderTitle"));
}

QString ArchiveViewModel::TotalSize() const
{
    if (!_model || !_model->ArchiveObject())
        return {};
    return ui_kit::UITools::FormatBytes(_model->ArchiveObject()->TotalUnpackedSize(), false);
}

// The P0 format multiplies by 100 and shows no decimals, so a ratio of 0.42 reads as 42 percent.
QString ArchiveViewModel::TotalRate() const
{
    if (!_model || !_model->ArchiveObject())
        return {};
    return platform::Format(QStringLiteral("{0:P0}"), _model->ArchiveObject()->CompressionRatio());
}

QString ArchiveViewModel::TotalFilesCount() const
{
    if (!_model || !_model->ArchiveObject())
        return {};
    return QString::number(_model->ArchiveObject()->TotalFilesCount());
}

// --- flags -----------------------------------------------------------------------------------

bool ArchiveViewModel::CanGoUp() const
{
    return _currentFolder && _currentFolder->ParentFolder();
}

bool ArchiveViewModel::IsUpdateEnabled() const
{
    return _model && _model->ArchiveObject() && _model->ArchiveObject()->UpdateEnabled();
}

bool ArchiveViewModel::SingleFileFormat() const
{
    return _model && _model->ArchiveObject() && _model->ArchiveObject()->SingleFileFormat();
}

// Tells whether the open archive lies in the application's temporary folder. The adding and
// deleting flags are off for such an archive.
bool ArchiveViewModel::IsTempArchive() const
{
    if (!_model || !_model->ArchiveFile())
        return false;
    // Both paths are cleaned so that separators and redundant parts do not spoil the comparison.
    // With "/tmp/app" as the folder, "/tmp/app/x.zip" is inside and "/tmp/apple/x.zip" is not,
    // thanks to the added slash.
    const QString temp = QDir::cleanPath(TempFolderPath());
    if (temp.isEmpty())
        return false;
    const QString path = QDir::cleanPath(_model->ArchiveFile()->Path());
    // Inside the folder, not merely a path that begins with the same letters.
    return path.startsWith(temp + QLatin1Char('/'));
}

// The base condition for changing the contents: IsAddFilesEnabled and IsDeleteEnabled build on it.
bool ArchiveViewModel::IsAddFolderEnabled() const
{
    return IsUpdateEnabled() && !SingleFileFormat() && !IsTempArchive();
}

// Beyond the general case, a single-file format accepts a file as long as nothing is listed, so
// its one place is still free.
bool ArchiveViewModel::IsAddFilesEnabled() const
{
    if (IsAddFolderEnabled())
        return true;
    return SingleFileFormat() && _items.empty() && !IsTempArchive();
}

bool ArchiveViewModel::IsAddFilesVisible() const
{
    return IsAddFilesEnabled() && !IsSelectionOn();
}

bool ArchiveViewModel::IsAddFolderVisible() const
{
    return IsAddFolderEnabled() && !IsSelectionOn();
}

// Visible when there is a selection to act on, or when the clipboard had files on arrival and
// files can be added here.
bool ArchiveViewModel::IsClipboardVisible() const
{
    return !SelectedItems().empty() || (_isClipboardFull && IsAddFilesEnabled());
}

bool ArchiveViewModel::IsDeleteEnabled() const
{
    return IsAddFolderEnabled();
}

bool ArchiveViewModel::IsDeleteVisible() const
{
    return IsDeleteEnabled() && !SelectedItems().empty();
}

bool ArchiveViewModel::IsExtractAllEnabled() const
{
    if (!_model || !_model->RootFolder())
        return false;
    // The root decides, not the folder shown: in an empty subfolder everything can still be
    // extracted.
    const auto items = _model->RootFolder()->Items();
    return items && !items->empty();
}

bool ArchiveViewModel::IsExtractAllVisible() const
{
    return IsExtractAllEnabled() && !IsSelectionOn();
}

bool ArchiveViewModel::IsItemsSelected() const
{
    return !SelectedItems().empty();
}

// Compares only the counts, so with an empty listing and no selection it is true.
bool ArchiveViewModel::AreAllItemsSelected() const
{
    return SelectedItems().size() == _items.size();
}

// Several flags depend on the selection, so setting it through here announces them. Calling the
// base setter directly would leave the buttons as they were.
void ArchiveViewModel::SelectedItems(std::vector<DataItemPtr> items)
{
    BaseArchiveViewModel::SelectedItems(std::move(items));
    UpdateButtons();
}

// Returns a copy of the root folder's direct entries, whichever folder is shown, or an empty
// vector without a model.
std::vector<vestrel::IArchiveItemPtr> ArchiveViewModel::GetAllItems() const
{
    if (!_model || !_model->RootFolder())
        return {};
    const auto items = _model->RootFolder()->Items();
    return items ? *items : std::vector<vestrel::IArchiveItemPtr>{};
}

// Gives extraction a subfolder named after the archive, reusing one that is already there. A
// single-file format gets the chosen folder itself, and a null folder is passed back as null.
QCoro::Task<storage::StorageFolderPtr> ArchiveViewModel::GetExtractAllFolderAsync(storage::StorageFolderPtr folder)
{
    if (!folder || SingleFileFormat())
        co_return folder;
    // Only the last extension is cut: "photos.zip" gives "photos" and "backup.tar.gz" gives
    // "backup.tar". A dot at position 0 does not count, so ".zip" stays whole.
    QString name = _archiveName;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name = name.left(dot);
    // A name that is no folder name of its own ("", ".", "..") is kept whole.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = _archiveName.isEmpty() ? QStringLiteral("Archive") : _archiveName;
    auto creating = folder->CreateFolderAsync(name, storage::CreationCollisionOption::OpenIfExists);
    co_return co_await std::move(creating);
}

void ArchiveViewModel::ViewFile(const DataItemPtr& item)
{
    ShowInViewer(item, _items);
}

// Announces the computed flags. A new flag that depends on the selection, the listing or the model
// has to be added here, or its binding keeps the old value.
void ArchiveViewModel::UpdateButtons()
{
    for (const char* name : {"IsDeleteVisible", "IsAddFolderVisible", "IsAddFilesEnabled", "IsAddFilesVisible", "IsUpdateEnabled",
                             "IsExtractAllVisible", "IsClipboardVisible", "IsItemsSelected", "IsOpenVisible"})
        OnPropertyChanged(QString::fromLatin1(name));
    if (_goUpCommand)
        _goUpCommand->RaiseCanExecuteChanged();
}

void ArchiveViewModel::UpdateInfo()
{
    for (const char* name : {"TotalSize", "TotalRate", "TotalFilesCount", "IsEncryptionEnabled"})
        OnPropertyChanged(QString::fromLatin1(name));
    // This property belongs to the options object, so the change is announced there rather than on
    // the view model.
    if (_compressionOptions)
        _compressionOptions->OnPropertyChanged(QStringLiteral("CanChangeEncryption"));
}

// Closes the archive and empties the page. Without an open archive it does nothing, so a second
// call after a finished one has no effect.
QCoro::Task<void> ArchiveViewModel::CloseArchiveAsync()
{
    auto keep = Self<ArchiveViewModel>();
    auto guarded = Guarded([this]() -> QCoro::Task<void> {
        if (!_model || !_model->ArchiveObject())
            co_return;
        // The listing goes first, so the page no longer shows entries of the archive while its
        // engine object is being closed.
        ReplaceItems({});
        _listedFolder.reset();
        ArchiveName(QString());
        auto deleting = _model->ArchiveObject()->CloseAsync();
        co_await std::move(deleting);
        // Other code may have set another archive in the application object during the wait. It is
        // cleared only if it is still this one, which is why _model is reset afterwards.
        if (auto* app = App(); app && app->ArchiveModel() == _model)
            app->ArchiveModel(nullptr);
        Model(nullptr);
        OnPropertyChanged(QStringLiteral("CurrentFolderTitle"));
        UpdateInfo();
    });
    co_await std::move(guarded);
}

// --- ordering --------------------------------------------------------------------------------

const std::vector<ArchiveViewModel::SortingType>& ArchiveViewModel::SortingTypes()
{
    if (_sortingTypes.empty()) {
        // The order of the keys fixes the mode numbers: 0 is name, 1 type, 2 size and 3 date. All
        // four commands run the same Resort, which reads the mode from the settings, so executing
        // one does not by itself choose its order.
        for (const char* key : {"SortByName", "SortByType", "SortBySize", "SortByDate"})
            _sortingTypes.push_back(SortingType{Text(QString::fromLatin1(key)), std::make_shared<RelayCommand>([this] { Resort(); })});
    }
    return _sortingTypes;
}

// A stored mode outside 0 to 3, such as 7 or -1, is read as 0, so the result can be used as an
// index.
int ArchiveViewModel::SelectedSortingType() const
{
    const int mode = Settings()->SortingMode();
    return mode >= 0 && mode < SortingTypesCount ? mode : 0;
}

// Out-of-range values are ignored and the old mode stays. The new one has to be saved before the
// command runs, because Resort builds its comparer from the settings.
void ArchiveViewModel::SelectedSortingType(int value)
{
    if (value < 0 || value >= SortingTypesCount)
        return;
    Settings()->SortingMode(value);
    OnPropertyChanged(QStringLiteral("SelectedSortingType"));
    SortingTypes().at(size_t(SelectedSortingType())).Command->Execute();
}

bool ArchiveViewModel::Ascending() const
{
    return Settings()->Ascending();
}

// Saved before sorting for the same reason: GetComparer reads the direction back from the
// settings.
void ArchiveViewModel::Ascending(bool value)
{
    Settings()->Ascending(value);
    OnPropertyChanged(QStringLiteral("Ascending"));
    SortingTypes().at(size_t(SelectedSortingType())).Command->Execute();
}

std::shared_ptr<BaseComparer> ArchiveViewModel::GetComparer() const
{
    return MakeComparer(SelectedSortingType(), Ascending());
}

// --- adding ----------------------------------------------------------------------------------

std::shared_ptr<RelayCommand> ArchiveViewModel::AddFilesCommand()
{
    if (!_addFilesCommand)
        _addFilesCommand = std::make_shared<RelayCommand>([this] { AddFiles(); });
    return _addFilesCommand;
}

std::shared_ptr<RelayCommand> ArchiveViewModel::AddFolderCommand()
{
    if (!_addFolderCommand)
        _addFolderCommand = std::make_shared<RelayCommand>([this] { AddFolder(); });
    return _addFolderCommand;
}

std::shared_ptr<RelayCommand> ArchiveViewModel::PasteCommand()
{
    if (!_pasteCommand)
        _pasteCommand = std::make_shared<RelayCommand>([this] {
            Detach([this]() -> QCoro::Task<void> {
                auto deleting = PasteFromClipboard();
                co_await std::move(deleting);
            });
        });
    return _pasteCommand;
}

void ArchiveViewModel::AddFiles()
{
    Detach([this]() -> QCoro::Task<void> {
        auto deleting = AddFilesAsync();
        co_await std::move(deleting);
    });
}

QCoro::Task<void> ArchiveViewModel::AddFilesAsync()
{
    // The flag covers the time the file picker is open, when no long operation has begun yet;
    // without it a second call could open another picker.
    if (_fileAdditionIsInProgress || IsLongOperationActive())
        co_return;
    auto keep = Self<ArchiveViewModel>();
    _fileAdditionIsInProgress = true;
    auto guarded = Guarded([this]() -> QCoro::Task<void> {
        auto picking = shell::Tools::OpenFiles(SingleFileFormat());
        auto files = co_await std::move(picking);
        QList<storage::IStorageItemPtr> items;
        for (const auto& file : files)
            items.push_back(file);
        auto adding = AddStorageItemsAsync(items);
        co_await std::move(adding);
    });
    co_await std::move(guarded);
    _fileAdditionIsInProgress = false;
}

void ArchiveViewModel::AddFolder()
{
    Detach([this]() -> QCoro::Task<void> {
        auto deleting = AddFolderAsync();
        co_await std::move(deleting);
    });
}

QCoro::Task<void> ArchiveViewModel::AddFolderAsync()
{
    // Checked before the picker opens, so the user is not asked for a folder that could not be
    // added.
    if (!IsAddFolderEnabled() || IsLongOperationActive())
        co_return;
    auto keep = Self<ArchiveViewModel>();
    auto guarded = Guarded([this]() -> QCoro::Task<void> {
        auto picking = archive_ops::ArchiveUtils::OpenFolder();
        auto folder = co_await std::move(picking);
        // A null folder from the picker needs no check here, as DoAddStorageItemAsync returns at
        // once for null.
        auto adding = DoAddStorageItemAsync(folder);
        co_await std::move(adding);
    });
    co_await std::move(guarded);
}

QCoro::Task<void> ArchiveViewModel::PasteFromClipboard()
{
    if (!IsAddFilesEnabled() || IsLongOperationActive())
        co_return;
    auto keep = Self<ArchiveViewModel>();
    auto guarded = Guarded([this]() -> QCoro::Task<void> {
        auto reading = shell::universal::Tools::GetFilesFromClipboard();
        // With nothing to read from the clipboard the paste ends quietly.
        if (!reading)
            co_return;
        auto items = co_await std::move(*reading);
        auto adding = AddStorageItemsAsync(items);
        co_await std::move(adding);
    });
    co_await std::move(guarded);
}

// The common path for picked and pasted items. It drops what the archive cannot take and then adds
// everything in one operation, or a single file for a single-file format.
QCoro::Task<void> ArchiveViewModel::AddStorageItemsAsync(QList<storage::IStorageItemPtr> items)
{
    auto keep = Self<ArchiveViewModel>();
    const bool files = IsAddFilesEnabled();
    const bool folders = IsAddFolderEnabled();
    QList<storage::IStorageItemPtr> kept;
    for (const auto& item : items) {
        if (!item)
            continue;
        // Files and folders are judged apart: for an empty single-file archive outside the
        // temporary folder, files pass and folders are dropped. If nothing is left, no operation
        // starts.
        if ((files && std::dynamic_pointer_cast<storage::StorageFile>(item)) ||
            (folders && std::dynamic_pointer_cast<storage::StorageFolder>(item)))
            kept.push_back(item);
    }
    if (kept.isEmpty())
        co_return;
    if (!SingleFileFormat()) {
        auto adding = DoAddStorageItemsAsync(kept);
        co_await std::move(adding);
        co_return;
    }
    storage::StorageFilePtr file;
    for (const auto& item : kept) {
        // A single-file format takes the first file and ignores the rest, so of three pasted files
        // only the first is added.
        if ((file = std::dynamic_pointer_cast<storage::StorageFile>(item)))
            break;
    }
    if (!file)
        co_return;
    // Such an archive does not hold the entry's path, so the archive file itself takes the name of
    // the file. This is done before the file is added.
    if (_model && _model->ArchiveObject() && !_model->ArchiveObject()->HasItemPath()) {
        auto renaming = RenameArchiveFile(file->Name());
        co_await std::move(renaming);
    }
    auto adding = DoAddStorageItemAsync(file);
    co_await std::move(adding);
}

QCoro::Task<void> ArchiveViewModel::DoAddStorageItemsAsync(QList<storage::IStorageItemPtr> items)
{
    if (items.isEmpty())
        co_return;
    auto keep = Self<ArchiveViewModel>();
    auto operation = RunLongOperationAsync(LongOperationType::Compressing, false, true, [this, items]() -> QCoro::Task<void> {
        // The local copy keeps the model alive during the wait, even if the view model is given
        // another one.
        auto model = _model;
        if (!model)
            throw platform::PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("No archive is open."));
        auto adding = model->AddStorageItemsAsync(items, _currentFolder, Progress());
        auto folder = co_await std::move(adding);
        // The folder returned by the model is shown, since the entries may be new objects after
        // the change. Without one the root is shown.
        ShowFolder(folder ? folder : model->RootFolder());
    });
    co_await std::move(operation);
}

// Wraps one item in a list so that single and multiple additions share the same operation.
QCoro::Task<void> ArchiveViewModel::DoAddStorageItemAsync(storage::IStorageItemPtr item)
{
    if (!item)
        co_return;
    QList<storage::IStorageItemPtr> items;
    items.push_back(std::move(item));
    auto adding = DoAddStorageItemsAsync(std::move(items));
    co_await std::move(adding);
}

// Puts the archive's last extension behind the given name: for the archive "old.gz" and the name
// "notes.txt" the result is "notes.txt.gz". If that name is taken, a unique one is generated, so
// the final name is read back from the file.
QCoro::Task<void> ArchiveViewModel::RenameArchiveFile(QString name)
{
    auto keep = Self<ArchiveViewModel>();
    const qsizetype dot = _archiveName.lastIndexOf(QLatin1Char('.'));
    const QString newName = name + (dot >= 0 ? _archiveName.mid(dot) : QString());
    auto file = _model ? _model->ArchiveFile() : nullptr;
    if (!file)
        co_return;
    auto* app = App();
    auto recent = app ? app->RecentFiles() : nullptr;
    // The entry is removed while the file still has its old name and added again after the
    // attempt.
    if (recent)
        recent->RemoveFromRecentArchives(file);
    // The error is held back until the recent list is restored, and only then passed on to the
    // caller.
    std::exception_ptr error;
    try {
        auto renaming = file->RenameAsync(newName, storage::NameCollisionOption::GenerateUniqueName);
        co_await std::move(renaming);
    } catch (...) {
        error = std::current_exception();
    }
    // Renamed or not, the archive belongs in the recent list (under the name it has now).
    if (recent)
        recent->AddToRecentArchives(file);
    if (error)
        std::rethrow_exception(error);
    _archiveName = file->Name();
}

bool ArchiveViewModel::IsClipboardFullImpl()
{
    // Denied access does not tell whether there are files, so it counts as yes. Any other failure
    // counts as no.
    try {
        return shell::universal::Tools::IsClipboardHaveFiles();
    } catch (const platform::PlatformError& e) {
        // Not readable now: the paste entry stays offered.
        return e.Code() == platform::hresult::E_AccessDenied;
    } catch (...) {
        return false;
    }
}

// --- deleting --------------------------------------------------------------------------------

std::shared_ptr<RelayCommand> ArchiveViewModel::DeleteCommand()
{
    if (!_deleteCommand)
        _deleteCommand = std::make_shared<RelayCommand>([this] { Delete(DataItemPtr()); });
    return _deleteCommand;
}

void ArchiveViewModel::Delete(DataItemPtr item)
{
    // The entries are taken now: a selection changed while the dialog is open changes nothing.
    Delete(EntriesOf(item));
}

void ArchiveViewModel::Delete(std::vector<vestrel::IArchiveItemPtr> entries)
{
    Detach([this, entries = std::move(entries)]() -> QCoro::Task<void> {
        auto deleting = DeleteAsync(entries);
        co_await std::move(deleting);
    });
}

// Asks for confirmation and then deletes the given entries. Selection mode ends even when nothing
// is deleted, because that comes before the checks.
QCoro::Task<void> ArchiveViewModel::DeleteAsync(std::vector<vestrel::IArchiveItemPtr> entries)
{
    auto keep = Self<ArchiveViewModel>();
    IsSelectionOn(false);
    if (entries.empty() || !IsDeleteEnabled() || IsLongOperationActive())
        co_return;
    auto guarded = Guarded([this, entries]() -> QCoro::Task<void> {
        auto dialog = std::make_shared<ui_kit::CustomContentDialog>();
        dialog->Content(Text(QStringLiteral("DeleteMsg")));
        dialog->Title(Text(QStringLiteral("DeleteMsgHeader")));
        dialog->PrimaryButtonText(Text(QStringLiteral("DeleteMsgBtnDelete")));
        dialog->SecondaryButtonText(Text(QStringLiteral("MsgBtnCancel")));
        // The style is optional: if the application, its resources or the entry is missing, the
        // dialog keeps its default look.
        if (auto app = platform::xaml::Application::Current())
            if (auto resources = app->Resources())
                if (auto style = platform::Unbox<platform::xaml::Style>(resources->TryLookup(QStringLiteral("MessageContentDialogStyle"))))
                    dialog->Style(style);
        auto shown = dialog->ShowAsync();
        const auto result = co_await std::move(shown);
        // Anything but the primary button counts as a refusal, including closing the dialog in
        // another way.
        if (result != platform::xaml::controls::ContentDialogResult::Primary)
            co_return;
        auto operation = RunLongOperationAsync(LongOperationType::Deleting, true, true, [this, entries]() -> QCoro::Task<void> {
            // The model is read again here because the archive may have been closed while the
            // dialog was open.
            auto model = _model;
            if (!model)
                throw platform::PlatformError(platform::hresult::E_IllegalMethodCall, QStringLiteral("No archive is open."));
            auto deleting = model->Delete(entries, _currentFolder, Progress());
            auto folder = co_await std::move(deleting);
            ShowFolder(folder ? folder : model->RootFolder());
        });
        co_await std::move(operation);
    });
    co_await std::move(guarded);
}

// --- encryption ------------------------------------------------------------------------------

QString ArchiveViewModel::IsEncryptionEnabled() const
{
    // Returns the text to display, not a flag. A missing model, engine object or options object
    // gives the "off" text.
    const auto archive = _model ? _model->ArchiveObject() : nullptr;
    const auto options = archive ? archive->Options() : nullptr;
    const bool on = _compressionOptions && options && options->Encrypt();
    return Text(on ? QStringLiteral("EncryptionOnInfo") : QStringLiteral("EncryptionOffInfo"));
}

// Called by CompressionOptions through the callback made in OpenArchiveAsync. Switching on depends
// on the answer to the password request; for false, or without a model, it returns false and asks
// nothing.
QCoro::Task<bool> ArchiveViewModel::SetEncryption(bool value)
{
    if (!value || !_model)
        co_return false;
    auto keep = Self<ArchiveViewModel>();
    try {
        auto asking = _model->AskEncryptPasswordAsync();
        co_return co_await std::move(asking);
    } catch (...) {
        // The error is reported here and the caller merely gets false, so the callback does not
        // throw for a failed password request.
        OnError(std::current_exception());
    }
    co_return false;
}

// --- bindings --------------------------------------------------------------------------------

QVariant ArchiveViewModel::GetPropertyValue(const QString& name) const
{
    // Reading a command may create it, so those getters are not const, although this lookup is.
    auto* self = const_cast<ArchiveViewModel*>(this);
    // One table serves all instances and is built at the first call. The getters therefore take
    // the view model as an argument; a captured this would tie them to the first instance.
    static const QHash<QString, std::function<QVariant(ArchiveViewModel*)>> getters = {
        {QStringLiteral("CurrentFolderTitle"), [](ArchiveViewModel* m) { return QVariant(m->CurrentFolderTitle()); }},
        {QStringLiteral("ArchiveName"), [](ArchiveViewModel* m) { return QVariant(m->ArchiveName()); }},
        {QStringLiteral("Items"), [](ArchiveViewModel* m) { return Box(m->Items()); }},
        {QStringLiteral("TotalSize"), [](ArchiveViewModel* m) { return QVariant(m->TotalSize()); }},
        {QStringLiteral("TotalRate"), [](ArchiveViewModel* m) { return QVariant(m->TotalRate()); }},
        {QStringLiteral("TotalFilesCount"), [](ArchiveViewModel* m) { return QVariant(m->TotalFilesCount()); }},
        {QStringLiteral("CanGoUp"), [](ArchiveViewModel* m) { return QVariant(m->CanGoUp()); }},
        {QStringLiteral("IsUpdateEnabled"), [](ArchiveViewModel* m) { return QVariant(m->IsUpdateEnabled()); }},
        {QStringLiteral("IsAddFilesEnabled"), [](ArchiveViewModel* m) { return QVariant(m->IsAddFilesEnabled()); }},
        {QStringLiteral("IsAddFilesVisible"), [](ArchiveViewModel* m) { return QVariant(m->IsAddFilesVisible()); }},
        {QStringLiteral("IsAddFolderVisible"), [](ArchiveViewModel* m) { return QVariant(m->IsAddFolderVisible()); }},
        {QStringLiteral("IsClipboardVisible"), [](ArchiveViewModel* m) { return QVariant(m->IsClipboardVisible()); }},
        {QStringLiteral("IsDeleteVisible"), [](ArchiveViewModel* m) { return QVariant(m->IsDeleteVisible()); }},
        {QStringLiteral("IsExtractAllVisible"), [](ArchiveViewModel* m) { return QVariant(m->IsExtractAllVisible()); }},
        {QStringLiteral("IsItemsSelected"), [](ArchiveViewModel* m) { return QVariant(m->IsItemsSelected()); }},
        {QStringLiteral("IsEncryptionEnabled"), [](ArchiveViewModel* m) { return QVariant(m->IsEncryptionEnabled()); }},
        {QStringLiteral("CompressionOptions"), [](ArchiveViewModel* m) { return Box(m->CompressionOptions()); }},
        {QStringLiteral("SelectedSortingType"), [](ArchiveViewModel* m) { return QVariant(m->SelectedSortingType()); }},
        {QStringLiteral("Ascending"), [](ArchiveViewModel* m) { return QVariant(m->Ascending()); }},
        {QStringLiteral("GoUpCommand"), [](ArchiveViewModel* m) { return Box(m->GoUpCommand()); }},
        {QStringLiteral("AddFilesCommand"), [](ArchiveViewModel* m) { return Box(m->AddFilesCommand()); }},
        {QStringLiteral("AddFolderCommand"), [](ArchiveViewModel* m) { return Box(m->AddFolderCommand()); }},
        {QStringLiteral("DeleteCommand"), [](ArchiveViewModel* m) { return Box(m->DeleteCommand()); }},
        {QStringLiteral("PasteCommand"), [](ArchiveViewModel* m) { return Box(m->PasteCommand()); }},
    };
    if (auto it = getters.find(name); it != getters.end())
        return it.value()(self);
    // Names not in the table are left to the base class, so a property that is announced but found
    // in neither place cannot be bound.
    return BaseArchiveViewModel::GetPropertyValue(name);
}

bool ArchiveViewModel::SetPropertyValue(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("SelectedSortingType")) {
        // A value that is no number converts to 0 and so selects sorting by name; a number outside
        // 0 to 3 is ignored by the setter.
        SelectedSortingType(value.toInt());
        return true;
    }
    if (name == QLatin1String("Ascending")) {
        Ascending(value.toBool());
        return true;
    }
    // Only the sort mode and direction are written through bindings at this level; other names go
    // to the base class.
    return BaseArchiveViewModel::SetPropertyValue(name, value);
}

} // namespace workspace
