/*
 * Holds a package's data by format, either as ready values or as providers that run on first
 * demand. Resolve and ResolveAsync first try Peek, then have StartProvider run the handler with a
 * DataProviderRequest and wait for that request's completion. The handler answers through SetData,
 * and may take a deferral to answer after it has returned. The request stays in its slot, so later
 * readers share its outcome. The property set is separate and converts to and from JSON.
 */
#include "platform/datatransfer/DataPackage.h"

#include "platform/datatransfer/DataPackageView.h"
#include "platform/datatransfer/StandardDataFormats.h"
#include "platform/threading/Completion.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

namespace platform::applicationmodel::datatransfer {

using threading::detail::Completion;

// ---- properties ----

QByteArray DataPackagePropertySet::ToJson() const
{
    QJsonObject o;
    if (!_title.isEmpty())
        o.insert(QStringLiteral("title"), _title);
    if (!_description.isEmpty())
        o.insert(QStringLiteral("description"), _description);
    if (!_applicationName.isEmpty())
        o.insert(QStringLiteral("applicationName"), _applicationName);
    if (!_fileTypes.isEmpty())
        o.insert(QStringLiteral("fileTypes"), QJsonArray::fromStringList(_fileTypes));
    QJsonObject others;
    for (auto it = _other.begin(); it != _other.end(); ++it)
        if (it.value().metaType() == QMetaType::fromType<QString>())
            others.insert(it.key(), it.value().toString());
    if (!others.isEmpty())
        o.insert(QStringLiteral("others"), others);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

DataPackagePropertySet DataPackagePropertySet::FromJson(const QByteArray& json)
{
    DataPackagePropertySet set;
    // Text that is not a JSON object gives an empty object here, and so a property set with
    // nothing filled in.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    set._title = o.value(QStringLiteral("title")).toString();
    set._description = o.value(QStringLiteral("description")).toString();
    set._applicationName = o.value(QStringLiteral("applicationName")).toString();
    for (const auto& v : o.value(QStringLiteral("fileTypes")).toArray())
        if (v.isString())
            set._fileTypes.append(v.toString());
    const QJsonObject others = o.value(QStringLiteral("others")).toObject();
    for (auto it = others.begin(); it != others.end(); ++it)
        if (it.value().isString())
            set._other.insert(it.key(), it.value().toString());
    return set;
}

// ---- provider requests ----

void DataProviderDeferral::Complete()
{
    if (_done)
        _done->TrySetResult();
}

DataProviderRequest::DataProviderRequest(QString formatId, QDateTime deadline)
    : _formatId(std::move(formatId)), _deadline(std::move(deadline)), _done(std::make_shared<Completion<void>>())
{
}

void DataProviderRequest::SetAnswer(DataValue value)
{
    std::lock_guard lock(_mutex);
    // The first answer stands: later ones are dropped, as are answers that come after the request
    // has completed.
    if (!_answer && !_done->IsDone())
        _answer = std::move(value);
}

void DataProviderRequest::SetData(const QVariant& value)
{
    // A list of storage items packed in a QVariant is unpacked, so it is stored just as if the
    // list overload had been called.
    if (value.metaType() == QMetaType::fromType<StorageItemList>())
        SetAnswer(value.value<StorageItemList>());
    else
        SetAnswer(value);
}

void DataProviderRequest::SetData(const StorageItemList& items) { SetAnswer(items); }

void DataProviderRequest::SetData(const std::vector<storage::IStorageItemPtr>& items)
{
    SetAnswer(StorageItemList(items.begin(), items.end()));
}

// Must be called before the provider returns, because StartProvider looks at the flag right then
// and otherwise completes the request. All deferrals of a request share its one completion.
std::shared_ptr<DataProviderDeferral> DataProviderRequest::GetDeferral()
{
    {
        std::lock_guard lock(_mutex);
        _deferred = true;
    }
    return std::make_shared<DataProviderDeferral>(_done);
}

std::optional<DataValue> DataProviderRequest::Answer() const
{
    std::lock_guard lock(_mutex);
    return _answer;
}

bool DataProviderRequest::IsDeferred() const
{
    std::lock_guard lock(_mutex);
    return _deferred;
}

// ---- the package ----

DataPackage::DataPackage() = default;
DataPackage::~DataPackage() = default;

void DataPackage::Put(const QString& formatId, Slot slot)
{
    // A format set again keeps its place: after A, B and A once more the order is still A, B. The
    // slot itself is replaced whole, together with any earlier value, provider or request.
    if (!_slots.contains(formatId))
        _order.append(formatId);
    _slots.insert(formatId, std::move(slot));
}

void DataPackage::SetText(const QString& text) { SetData(StandardDataFormats::Text(), text); }

void DataPackage::SetStorageItems(const StorageItemList& items, bool)
{
    Slot slot;
    slot.value = DataValue(items);
    Put(StandardDataFormats::StorageItems(), std::move(slot));
}

void DataPackage::SetStorageItems(const std::vector<storage::IStorageItemPtr>& items, bool readOnly)
{
    SetStorageItems(StorageItemList(items.begin(), items.end()), readOnly);
}

void DataPackage::SetData(const QString& formatId, const QVariant& value)
{
    Slot slot;
    if (value.metaType() == QMetaType::fromType<StorageItemList>())
        slot.value = DataValue(value.value<StorageItemList>());
    else
        slot.value = DataValue(value);
    Put(formatId, std::move(slot));
}

void DataPackage::SetDataProvider(const QString& formatId, DataProviderHandler provider)
{
    Slot slot;
    slot.provider = std::move(provider);
    Put(formatId, std::move(slot));
}

// The package must be owned by a shared_ptr; shared_from_this throws otherwise. StartProvider and
// both Resolve methods may need the same.
DataPackageViewPtr DataPackage::GetView() { return std::make_shared<DataPackageView>(shared_from_this()); }

QStringList DataPackage::AvailableFormats() const { return _order; }

bool DataPackage::Contains(const QString& formatId) const { return _slots.contains(formatId); }

// Answers only what is there already and never runs a provider. Nothing comes back for an unknown
// format, for a provider not yet run or still running, and for one that finished without an
// answer.
std::optional<DataValue> DataPackage::Peek(const QString& formatId) const
{
    auto it = _slots.find(formatId);
    if (it == _slots.end())
        return std::nullopt;
    if (it->value)
        return it->value;
    if (it->request && it->request->Done()->IsDone())
        return it->request->Answer();
    return std::nullopt;
}

bool DataPackage::IsProviding(const QString& formatId) const
{
    auto it = _slots.find(formatId);
    return it != _slots.end() && it->request && !it->request->Done()->IsDone();
}

// Runs the format's provider at most once per slot and answers its request, which may still be
// pending. Null means there is nothing to run: the format is unknown, has a ready value or has no
// provider.
DataProviderRequestPtr DataPackage::StartProvider(const QString& formatId)
{
    auto it = _slots.find(formatId);
    if (it == _slots.end() || it->value || !it->provider)
        return nullptr;
    if (it->request)
        return it->request;
    auto request = std::make_shared<DataProviderRequest>(formatId, QDateTime::currentDateTimeUtc().addSecs(30));
    // Stored before the provider runs, so a read of the same format from inside the provider gets
    // this request instead of starting the provider again.
    it->request = request;
    // Keep the package and the handler alive while the provider runs (it may clear the slot).
    auto self = shared_from_this();
    // From here on the iterator is left alone, since the provider may change the slots.
    const DataProviderHandler provider = it->provider;
    try {
        provider(request);
    } catch (const std::exception& e) {
        qWarning("data package: the provider of %s failed: %s", qPrintable(formatId), e.what());
    } catch (...) {
        qWarning("data package: the provider of %s failed", qPrintable(formatId));
    }
    // Without a deferral the answer is complete when the provider returns.
    if (!request->IsDeferred())
        request->Done()->TrySetResult();
    return request;
}

// The format is taken by value because the coroutine may go on after the caller's string is gone;
// `self` likewise keeps the package alive across the wait.
QCoro::Task<std::optional<DataValue>> DataPackage::ResolveAsync(QString formatId)
{
    if (auto value = Peek(formatId))
        co_return value;
    auto self = shared_from_this();
    auto request = StartProvider(formatId);
    if (!request)
        co_return std::nullopt;
    auto wait = threading::detail::AwaitCompletion<void>(request->Done());
    co_await std::move(wait);
    co_return request->Answer();
}

// The blocking counterpart of ResolveAsync. On the application's thread it waits in a nested event
// loop, so other code, even code that changes this package, can run before it returns. On other
// threads, or without an application, it simply blocks.
std::optional<DataValue> DataPackage::Resolve(const QString& formatId)
{
    if (auto value = Peek(formatId))
        return value;
    auto self = shared_from_this();
    auto request = StartProvider(formatId);
    if (!request)
        return std::nullopt;
    if (!request->Done()->IsDone() && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The reader waits for the answer here; the event loop keeps painting, running the
        // provider's continuations and its progress meanwhile.
        QEventLoop loop;
        QPointer<QEventLoop> target(&loop);
        request->Done()->OnCompleted([target] {
            // Completion may come from another thread, so quitting is queued to the application's
            // thread. Queuing also covers a completion that arrives just before exec(), where a
            // direct quit() would be lost. The guarded pointer is null if the loop is gone by
            // then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [target] {
                    if (target)
                        target->quit();
                },
                Qt::QueuedConnection);
        });
        // Checked again because the request may have completed since the test above, in which case
        // there is nothing to wait for.
        if (!request->Done()->IsDone())
            loop.exec();
    } else if (!request->Done()->IsDone()) {
        request->Done()->WaitBlocking();
    }
    // The application may end while the reader waits: then there is no answer.
    if (!request->Done()->IsDone())
        return std::nullopt;
    return request->Answer();
}

} // namespace platform::applicationmodel::datatransfer
