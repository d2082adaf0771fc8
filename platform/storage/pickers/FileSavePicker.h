#pragma once
// Lets the user choose where to save a file: the desktop portal's save dialog where the session
// bus has one, Qt's file dialog otherwise; both ask before an existing file is replaced. Tests
// install a ScriptedFileSavePicker, which answers without any window. The chosen file exists
// when the picker answers (a new one is created empty; an existing one is left as it is for the
// caller to replace). UI thread.
#include "platform/storage/StorageFile.h"
#include "platform/storage/pickers/FolderPicker.h"
#include "platform/storage/pickers/detail/ScriptedPicker.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace platform::storage::pickers {

// The file type choices of a save picker: a display name to its extensions, kept in the order
// they were inserted (the dialog offers them so, the first is preselected).
class FileTypeChoiceMap {
public:
    using Choice = std::pair<QString, QStringList>;

    // Adds a choice, or replaces the extensions of an existing one in its place. Answers whether
    // it replaced one.
    bool Insert(const QString& name, QStringList extensions);
    bool HasKey(const QString& name) const;
    // The extensions of `name`; throws ArgumentOutOfRangeException when there is none.
    QStringList Lookup(const QString& name) const;
    void Remove(const QString& name);
    void Clear() { _choices.clear(); }
    uint32_t Size() const noexcept { return static_cast<uint32_t>(_choices.size()); }
    auto begin() const { return _choices.begin(); }
    auto end() const { return _choices.end(); }

private:
    QList<Choice> _choices;
};

class FileSavePicker {
public:
    FileSavePicker() = default;

    PickerLocationId SuggestedStartLocation() const { return _startLocation; }
    void SuggestedStartLocation(PickerLocationId value) { _startLocation = value; }
    // At least one choice is needed; every extension has its dot (".zip"). Otherwise the pick
    // throws ArgumentException.
    FileTypeChoiceMap& FileTypeChoices() { return _choices; }
    const FileTypeChoiceMap& FileTypeChoices() const { return _choices; }
    // The name offered, without its extension.
    QString SuggestedFileName() const { return _suggestedFileName; }
    void SuggestedFileName(const QString& value) { _suggestedFileName = value; }
    // The extension added to a name typed without one (the first choice's first when empty).
    QString DefaultFileExtension() const { return _defaultFileExtension; }
    void DefaultFileExtension(const QString& value) { _defaultFileExtension = value; }
    QString CommitButtonText() const { return _commitButtonText; }
    void CommitButtonText(const QString& value) { _commitButtonText = value; }

    // The chosen file, or none when the user cancelled (or it cannot be created).
    QCoro::Task<StorageFilePtr> PickSaveFileAsync();

    struct Request {
        PickerLocationId startLocation;
        QString startPath;
        QList<FileTypeChoiceMap::Choice> choices;
        QString suggestedFileName;
        QString defaultFileExtension; // with its dot, never empty
        QString commitButtonText;
    };
    // The chosen path, or none for a cancel. The chooser has asked before naming a file that
    // exists.
    using Chooser = std::function<QCoro::Task<std::optional<QString>>(Request)>;
    static Chooser SetChooser(Chooser chooser);

private:
    PickerLocationId _startLocation = PickerLocationId::Unspecified;
    FileTypeChoiceMap _choices;
    QString _suggestedFileName;
    QString _defaultFileExtension;
    QString _commitButtonText;
};

// A stand-in for the desktop's save dialog in tests: answers from the script (a path, or none
// for a cancel) and records the requests. Without a script entry it answers a cancel.
class ScriptedFileSavePicker : public detail::ScriptedPicker<FileSavePicker, std::optional<QString>> {};

} // namespace platform::storage::pickers
