#pragma once
// DataPackage: what the clipboard, a drag or a share offers. Data is kept by format id
// (StandardDataFormats): text, storage items (files and folders) or any value, either set at
// once or produced on demand by a data provider when a reader first asks for that format.
//
// A provider is called with a DataProviderRequest; it answers with SetData, at once or later
// under a deferral (GetDeferral, then Complete from any thread). A provider runs at most once per
// package and format: its answer, or its lack of one (it failed, was cancelled or completed the
// deferral without data), is what every later reader of that format gets. Readers that must
// answer at once (a file manager asking at drop or paste time) wait for the deferral while the
// UI thread's event loop keeps turning, so the window keeps painting and showing progress.
//
// Packages are made and filled on the UI thread; providers are called there too.
#include "platform/foundation/Event.h"
#include "platform/storage/StorageItem.h"
#include "platform/xaml/Inspectable.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

namespace platform::threading::detail {
class CompletionCore;
template <typename T>
class Completion;
}

namespace platform::applicationmodel::datatransfer {

// The operations a source allows or a target took; flags.
enum class DataPackageOperation : uint32_t { None = 0, Copy = 1, Move = 2, Link = 4 };
constexpr DataPackageOperation operator|(DataPackageOperation a, DataPackageOperation b)
{
    return DataPackageOperation(uint32_t(a) | uint32_t(b));
}
constexpr DataPackageOperation operator&(DataPackageOperation a, DataPackageOperation b)
{
    return DataPackageOperation(uint32_t(a) & uint32_t(b));
}
constexpr bool HasOperation(DataPackageOperation set, DataPackageOperation op) { return (set & op) == op && op != DataPackageOperation::None; }

using StorageItemList = QList<storage::IStorageItemPtr>;
// A format's value: storage items, or anything else a QVariant carries (text as a QString).
using DataValue = std::variant<QVariant, StorageItemList>;

// Free-form description of a package. Title, Description, ApplicationName and FileTypes are
// named; any other key goes through Insert/Lookup.
class DataPackagePropertySet {
public:
    QString Title() const { return _title; }
    void Title(const QString& value) { _title = value; }
    QString Description() const { return _description; }
    void Description(const QString& value) { _description = value; }
    // The name of the application the data comes from (a drop target can tell its own drags).
    QString ApplicationName() const { return _applicationName; }
    void ApplicationName(const QString& value) { _applicationName = value; }
    // File types (".txt") of the storage items, as the source states them.
    QStringList& FileTypes() { return _fileTypes; }
    const QStringList& FileTypes() const { return _fileTypes; }

    void Insert(const QString& key, const QVariant& value) { _other.insert(key, value); }
    QVariant Lookup(const QString& key) const { return _other.value(key); }
    bool HasKey(const QString& key) const { return _other.contains(key); }
    const QVariantMap& Others() const { return _other; }

    bool IsEmpty() const
    {
        return _title.isEmpty() && _description.isEmpty() && _applicationName.isEmpty() && _fileTypes.isEmpty() &&
               _other.isEmpty();
    }
    // The named properties and the string values of the others, as JSON (the form another
    // process reads back with FromJson); other values are left out.
    QByteArray ToJson() const;
    static DataPackagePropertySet FromJson(const QByteArray& json);

private:
    QString _title;
    QString _description;
    QString _applicationName;
    QStringList _fileTypes;
    QVariantMap _other;
};

// Tells that a deferred answer is complete. Completing twice is harmless.
class DataProviderDeferral {
public:
    explicit DataProviderDeferral(std::shared_ptr<threading::detail::Completion<void>> done) : _done(std::move(done)) {}
    void Complete();

private:
    std::shared_ptr<threading::detail::Completion<void>> _done;
};

// One call of a data provider: the format asked for and the answer.
class DataProviderRequest {
public:
    DataProviderRequest(QString formatId, QDateTime deadline);
    QString FormatId() const { return _formatId; }
    // When the reader stops waiting for the answer.
    QDateTime Deadline() const { return _deadline; }
    // The answer; only the first one counts. Callable from any thread until the request completes.
    void SetData(const QVariant& value);
    void SetData(const StorageItemList& items);
    void SetData(const std::vector<storage::IStorageItemPtr>& items);
    // The answer comes later: the request completes when the deferral does.
    std::shared_ptr<DataProviderDeferral> GetDeferral();

    // For the package: the answer given so far, whether a deferral was taken, the completion.
    std::optional<DataValue> Answer() const;
    bool IsDeferred() const;
    const std::shared_ptr<threading::detail::Completion<void>>& Done() const { return _done; }

private:
    void SetAnswer(DataValue value);

    QString _formatId;
    QDateTime _deadline;
    mutable std::mutex _mutex;
    std::optional<DataValue> _answer;
    bool _deferred = false;
    std::shared_ptr<threading::detail::Completion<void>> _done;
};

using DataProviderRequestPtr = std::shared_ptr<DataProviderRequest>;
using DataProviderHandler = std::function<void(const DataProviderRequestPtr& request)>;

class OperationCompletedEventArgs {
public:
    explicit OperationCompletedEventArgs(DataPackageOperation operation) : _operation(operation) {}
    // What the target did; None for a cancelled drag.
    DataPackageOperation Operation() const { return _operation; }

private:
    DataPackageOperation _operation;
};

class DataPackageView;
using DataPackageViewPtr = std::shared_ptr<DataPackageView>;
class DataPackage;
using DataPackagePtr = std::shared_ptr<DataPackage>;

class DataPackage : public virtual IInspectable, public std::enable_shared_from_this<DataPackage> {
public:
    DataPackage();
    ~DataPackage() override;

    // What the source allows the target to do (Copy unless set).
    DataPackageOperation RequestedOperation() const { return _operation; }
    void RequestedOperation(DataPackageOperation value) { _operation = value; }
    DataPackagePropertySet& Properties() { return _properties; }
    const DataPackagePropertySet& Properties() const { return _properties; }

    void SetText(const QString& text);
    // Files and folders; `readOnly` tells targets not to change them (they are always offered
    // for copying only, so both forms travel the same way on this desktop).
    void SetStorageItems(const StorageItemList& items, bool readOnly = true);
    void SetStorageItems(const std::vector<storage::IStorageItemPtr>& items, bool readOnly = true);
    // Any other format: a MIME type ("image/png") with a QByteArray or QString travels to other
    // applications as that type; other ids stay inside this process.
    void SetData(const QString& formatId, const QVariant& value);
    // `provider` produces the format when a reader first asks for it.
    void SetDataProvider(const QString& formatId, DataProviderHandler provider);

    // A read-only view for readers inside this process.
    DataPackageViewPtr GetView();

    // Raised once the target is done with the package (after a drag: what it did).
    Event<const DataPackagePtr&, const OperationCompletedEventArgs&> OperationCompleted;

    // ---- for readers (views, the clipboard and drag mime data) ----
    // Formats in the order they were first set.
    QStringList AvailableFormats() const;
    bool Contains(const QString& formatId) const;
    // The format's value now: a set value or a provider's earlier answer; none when the format
    // is absent or its provider has not run.
    std::optional<DataValue> Peek(const QString& formatId) const;
    // The format's value, running its provider once if it has one. The asynchronous form waits
    // without blocking; the blocking form keeps the UI thread's event loop turning meanwhile.
    // None when the format is absent or its provider gave nothing.
    QCoro::Task<std::optional<DataValue>> ResolveAsync(QString formatId);
    std::optional<DataValue> Resolve(const QString& formatId);
    // Whether the format's provider is running now.
    bool IsProviding(const QString& formatId) const;

private:
    struct Slot {
        std::optional<DataValue> value;
        DataProviderHandler provider;
        DataProviderRequestPtr request; // set once the provider ran
    };
    // Starts the provider of `formatId` when it has not run; the request it got.
    DataProviderRequestPtr StartProvider(const QString& formatId);
    void Put(const QString& formatId, Slot slot);

    DataPackageOperation _operation = DataPackageOperation::Copy;
    DataPackagePropertySet _properties;
    QStringList _order;
    QMap<QString, Slot> _slots;
};

} // namespace platform::applicationmodel::datatransfer
