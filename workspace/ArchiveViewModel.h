#pragma once
// The view model of the archive page: opens the archive the page was navigated with (with
// progress and cancel), remembers it in the application object, and presents one folder at a
// time as bindable items in the chosen order (folders first), with the title naming archive and
// folder, the archive's information texts and the flags of the page's commands. It adds files
// and folders (picker, drop, paste) and deletes entries, each as one long operation after which
// the folder is shown again from the rewritten archive.
//
// Items are replaced as a whole by every refresh, and the selection is cleared with them, so no
// command acts on entries of an earlier listing. "currentFolderPath" in the session state holds
// the folder on screen; an archive opened later starts in the folder of that path when it has one.
#include "archive_ops/CompressionOptions.h"
#include "engine/Sorter.h"
#include "platform/foundation/Event.h"
#include "platform/xaml/interop/ObservableCollection.h"
#include "workspace/BaseArchiveViewModel.h"
#include "workspace/Comparers.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace shell {
class SettingsManager;
}

namespace workspace {

class ArchiveViewModel : public BaseArchiveViewModel {
public:
    // One entry of the sort menu: its label and the command that refreshes the listing.
    struct SortingType {
        QString Text;
        std::shared_ptr<ui_kit::RelayCommand> Command;
    };

    struct FolderChangedEventArgs {
        vestrel::IArchiveFolderPtr PrevFolder;
        vestrel::IArchiveFolderPtr CurrentFolder;
    };

    ArchiveViewModel();
    ~ArchiveViewModel() override;

    void OnNavigatedTo(const QVariant& parameter, bool back) override;
    void OnNavigatedFrom() override {}

    // Opens the file as a long operation, without waiting; failures go to the error path.
    void OpenArchive(platform::storage::StorageFilePtr file);
    QCoro::Task<void> OpenArchiveAsync(platform::storage::StorageFilePtr file);

    // Makes the folder current, refreshes and raises FolderChanged.
    void ShowFolder(const vestrel::IArchiveFolderPtr& folder);
    // Rebuilds Items from the current folder in the chosen order.
    void Refresh();
    // Puts the items on screen in the chosen order, as a Refresh would (ties in the folder's
    // order), with the same item objects in the same Items collection (one Reset, so a grid keeps
    // its containers) and the keys of the listing kept from before; a Refresh when the items on
    // screen are not the current folder's.
    void Resort();
    void GoUp();
    std::shared_ptr<ui_kit::RelayCommand> GoUpCommand();

    // Raised after every folder change, without a sender.
    platform::Event<const FolderChangedEventArgs&> FolderChanged;

    const vestrel::IArchiveFolderPtr& CurrentFolder() const { return _currentFolder; }
    void CurrentFolder(vestrel::IArchiveFolderPtr folder);
    // "a.zip\" at the root, "a.zip\docs\img\" deeper down; empty without an archive.
    QString CurrentFolderTitle() const;
    const QString& ArchiveName() const { return _archiveName; }
    void ArchiveName(const QString& value);

    // The entries of the current folder as bound lists see them, and as items.
    const platform::xaml::interop::ObservableCollectionPtr& Items() const { return _itemsSource; }
    const std::vector<DataItemPtr>& ItemList() const { return _items; }

    QString TotalSize() const;
    QString TotalRate() const;
    QString TotalFilesCount() const;

    bool CanGoUp() const;
    bool IsUpdateEnabled() const;
    bool SingleFileFormat() const;
    bool IsTempArchive() const;
    bool IsAddFolderEnabled() const;
    bool IsAddFilesEnabled() const;
    bool IsAddFilesVisible() const;
    bool IsAddFolderVisible() const;
    bool IsClipboardVisible() const;
    bool IsDeleteEnabled() const;
    bool IsDeleteVisible() const;
    bool IsExtractAllEnabled() const override;
    bool IsExtractAllVisible() const;
    bool IsItemsSelected() const;
    bool AreAllItemsSelected() const override;

    using BaseArchiveViewModel::SelectedItems;
    void SelectedItems(std::vector<DataItemPtr> items) override;
    std::vector<vestrel::IArchiveItemPtr> GetAllItems() const override;
    QCoro::Task<platform::storage::StorageFolderPtr> GetExtractAllFolderAsync(platform::storage::StorageFolderPtr folder) override;
    void ViewFile(const DataItemPtr& item) override;

    void UpdateButtons();
    void UpdateInfo();
    QCoro::Task<void> CloseArchiveAsync();

    // --- ordering ---
    const std::vector<SortingType>& SortingTypes();
    // The stored "SortingMode"; a value outside the menu reads as the first entry.
    int SelectedSortingType() const;
    void SelectedSortingType(int value);
    bool Ascending() const;
    void Ascending(bool value);
    // The comparer of the current settings (a stored mode out of range gives the first one).
    std::shared_ptr<BaseComparer> GetComparer() const;

    // --- adding ---
    bool IsClipboardFull() const { return _isClipboardFull; }
    void IsClipboardFull(bool value) { _isClipboardFull = value; }
    std::shared_ptr<ui_kit::RelayCommand> AddFilesCommand();
    std::shared_ptr<ui_kit::RelayCommand> AddFolderCommand();
    std::shared_ptr<ui_kit::RelayCommand> PasteCommand();
    void AddFiles();
    QCoro::Task<void> AddFilesAsync();
    void AddFolder();
    QCoro::Task<void> AddFolderAsync();
    // The clipboard's files, through the same filter as a drop.
    QCoro::Task<void> PasteFromClipboard();
    // Keeps the files (while files may be added) and folders (while folders may be added);
    // a single-file archive takes the first file alone. Failures reach the caller.
    QCoro::Task<void> AddStorageItemsAsync(QList<platform::storage::IStorageItemPtr> items);
    QCoro::Task<void> DoAddStorageItemsAsync(QList<platform::storage::IStorageItemPtr> items);
    QCoro::Task<void> DoAddStorageItemAsync(platform::storage::IStorageItemPtr item);
    // Names the archive after the file it is to hold, keeping its extension.
    QCoro::Task<void> RenameArchiveFile(QString name);
    // Whether the clipboard holds files (true while it may not be read).
    static bool IsClipboardFullImpl();

    // --- deleting ---
    std::shared_ptr<ui_kit::RelayCommand> DeleteCommand();
    // The item, or the selection when none is given, after the user confirmed.
    void Delete(DataItemPtr item = nullptr);
    void Delete(std::vector<vestrel::IArchiveItemPtr> entries);
    QCoro::Task<void> DeleteAsync(std::vector<vestrel::IArchiveItemPtr> entries);

    // --- encryption of later updates ---
    const std::shared_ptr<archive_ops::CompressionOptions>& CompressionOptions() const { return _compressionOptions; }
    // "EncryptionOnInfo" while the options encrypt, else "EncryptionOffInfo".
    QString IsEncryptionEnabled() const;
    QCoro::Task<bool> SetEncryption(bool value);

    QVariant GetPropertyValue(const QString& name) const override;
    bool SetPropertyValue(const QString& name, const QVariant& value) override;

    // The application's temporary folder (archives there may not be changed).
    static QString TempFolderPath();

protected:
    void OnSelectionModeChanged() override { UpdateButtons(); }

private:
    std::shared_ptr<shell::SettingsManager> Settings() const;
    void ReplaceItems(std::vector<DataItemPtr> items);

    vestrel::Sorter _sorter;
    vestrel::IArchiveFolderPtr _currentFolder;
    QString _archiveName;
    std::vector<DataItemPtr> _items;
    // The folder whose entries `_items` are (none before the first listing).
    vestrel::IArchiveFolderPtr _listedFolder;
    // That folder's entries in the folder's order with their sort keys, and the item made for
    // each (none for the second of a folder listed twice): another order is a sort of the keys.
    std::shared_ptr<ListingKeys> _listingKeys;
    std::vector<DataItemPtr> _listingItems;
    platform::xaml::interop::ObservableCollectionPtr _itemsSource;
    std::vector<SortingType> _sortingTypes;
    bool _isClipboardFull = false;
    std::shared_ptr<archive_ops::CompressionOptions> _compressionOptions;
    platform::EventToken _compressionOptionsToken;
    std::shared_ptr<ui_kit::RelayCommand> _goUpCommand;
    std::shared_ptr<ui_kit::RelayCommand> _addFilesCommand;
    std::shared_ptr<ui_kit::RelayCommand> _addFolderCommand;
    std::shared_ptr<ui_kit::RelayCommand> _deleteCommand;
    std::shared_ptr<ui_kit::RelayCommand> _pasteCommand;
    bool _fileAdditionIsInProgress = false;
};

} // namespace workspace
