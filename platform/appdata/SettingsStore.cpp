/*
 * Loads a settings tree from a JSON file and writes it back from a background thread. The
 * constructor reads the file or starts an empty tree, then starts the thread; later changes are
 * made under _mutex and announced through MarkDirtyLocked. Both the writer and Flush serialise the
 * tree under _mutex and hand the bytes to Save, which has its own mutex, so disk work does not
 * block access to the settings. Three counters tie this together: _changes is the newest change,
 * _taken the newest one serialised for saving, _written the newest one on disk. The destructor
 * stops and joins the thread before its own last Flush.
 */
#include "platform/appdata/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <chrono>
#include <cstdio>

namespace platform::storage::detail {

namespace {

// Deserialize accepts exactly this number, so raising it makes existing files count as unreadable
// and be set aside.
constexpr int FormatVersion = 1;
// A burst of writes within this window costs one save.
constexpr auto CoalesceWindow = std::chrono::milliseconds(150);

// Numbers that a JSON double might not carry exactly are written as text. A double is exact for
// integers up to 2^53, so int64 9007199254740993 could come back as 9007199254740992, while a
// uint32 always fits. Nine significant digits restore a float and 17 a double: 0.1 is written as
// "0.10000000000000001".
QJsonObject EncodeValue(const QVariant& v)
{
    QJsonObject o;
    const QMetaType t = v.metaType();
    auto put = [&](const char* type, QJsonValue value) {
        o.insert(QStringLiteral("type"), QLatin1String(type));
        o.insert(QStringLiteral("value"), value);
    };
    if (t == QMetaType::fromType<bool>())
        put("bool", v.toBool());
    else if (t == QMetaType::fromType<int>())
        put("int32", v.toInt());
    else if (t == QMetaType::fromType<uint>())
        put("uint32", static_cast<double>(v.toUInt()));
    else if (t == QMetaType::fromType<qlonglong>())
        put("int64", QString::number(v.toLongLong()));
    else if (t == QMetaType::fromType<qulonglong>())
        put("uint64", QString::number(v.toULongLong()));
    else if (t == QMetaType::fromType<float>())
        put("float", QString::number(static_cast<double>(v.toFloat()), 'g', 9));
    else if (t == QMetaType::fromType<double>())
        put("double", QString::number(v.toDouble(), 'g', 17));
    else if (t == QMetaType::fromType<QString>())
        put("string", v.toString());
    else if (t == QMetaType::fromType<QByteArray>())
        put("bytes", QString::fromLatin1(v.toByteArray().toBase64()));
    else if (t == QMetaType::fromType<TimeSpan>())
        put("timespan", QString::number(v.value<TimeSpan>().count()));
    else if (t == QMetaType::fromType<QDateTime>())
        put("datetime", v.toDateTime().toString(Qt::ISODateWithMs));
    return o;
}

// The tag picks the C++ type, so the QVariant gets back the exact metatype that TryLookup tests.
// Branches that parse numbers from text need no isString check: a value that is not a string reads
// as empty text, and parsing that clears ok.
std::optional<QVariant> DecodeValue(const QJsonObject& o)
{
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue value = o.value(QStringLiteral("value"));
    bool ok = true;
    QVariant out;
    // The JSON type is part of the condition because toBool would quietly give a default. A "bool"
    // holding the text "yes" matches no branch and ends in the last else, which fails it.
    if (type == QLatin1String("bool") && value.isBool())
        out = QVariant::fromValue(value.toBool());
    else if (type == QLatin1String("int32") && value.isDouble())
        out = QVariant::fromValue(value.toInt());
    else if (type == QLatin1String("uint32") && value.isDouble())
        out = QVariant::fromValue(static_cast<uint>(value.toDouble()));
    else if (type == QLatin1String("int64"))
        out = QVariant::fromValue(value.toString().toLongLong(&ok));
    else if (type == QLatin1String("uint64"))
        out = QVariant::fromValue(value.toString().toULongLong(&ok));
    else if (type == QLatin1String("float"))
        out = QVariant::fromValue(value.toString().toFloat(&ok));
    else if (type == QLatin1String("double"))
        out = QVariant::fromValue(value.toString().toDouble(&ok));
    else if (type == QLatin1String("string") && value.isString())
        out = QVariant::fromValue(value.toString());
    else if (type == QLatin1String("bytes") && value.isString())
        out = QVariant::fromValue(QByteArray::fromBase64(value.toString().toLatin1()));
    else if (type == QLatin1String("timespan"))
        out = QVariant::fromValue(TimeSpan(value.toString().toLongLong(&ok)));
    else if (type == QLatin1String("datetime")) {
        const QDateTime dt = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        ok = dt.isValid();
        out = QVariant::fromValue(dt);
    } else
        ok = false;
    if (!ok)
        return std::nullopt;
    return out;
}

// A child's name is stored as its key in the parent, so the root's name is not written. The
// recursion reads live nodes, so WriterLoop and Flush hold _mutex around it.
QJsonObject EncodeNode(const SettingsNode& node)
{
    QJsonObject values;
    for (auto it = node.values.cbegin(); it != node.values.cend(); ++it)
        values.insert(it.key(), EncodeValue(it.value()));
    QJsonObject children;
    for (auto it = node.children.cbegin(); it != node.children.cend(); ++it)
        children.insert(it.key(), EncodeNode(*it.value()));
    QJsonObject o;
    o.insert(QStringLiteral("values"), values);
    o.insert(QStringLiteral("containers"), children);
    return o;
}

// Missing or mistyped "values" and "containers" read as empty objects, so damage there gives an
// empty node instead of failing the whole file. One bad value costs just that value.
std::shared_ptr<SettingsNode> DecodeNode(const QString& name, const QJsonObject& o, int depth)
{
    auto node = std::make_shared<SettingsNode>();
    node->name = name;
    const QJsonObject values = o.value(QStringLiteral("values")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (auto v = DecodeValue(it.value().toObject()))
            node->values.insert(it.key(), *v);
        else
            qWarning("settings: dropped the unreadable value \"%s\"", qPrintable(it.key()));
    }
    // Limits the recursion on a deeply nested file. The root is depth 0; a node at depth 64 is
    // still built, but its own containers are not read.
    if (depth < 64) {
        const QJsonObject children = o.value(QStringLiteral("containers")).toObject();
        for (auto it = children.constBegin(); it != children.constEnd(); ++it)
            node->children.insert(it.key(), DecodeNode(it.key(), it.value().toObject(), depth + 1));
    }
    return node;
}

} // namespace

QByteArray SettingsStore::Serialize(const SettingsNode& root)
{
    QJsonObject doc;
    doc.insert(QStringLiteral("format"), FormatVersion);
    doc.insert(QStringLiteral("root"), EncodeNode(root));
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

std::shared_ptr<SettingsNode> SettingsStore::Deserialize(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = parseError.errorString();
        return nullptr;
    }
    const QJsonObject o = doc.object();
    // toInt gives 0 for a missing or non-numeric member, so such a document is refused here too.
    if (o.value(QStringLiteral("format")).toInt() != FormatVersion) {
        if (error)
            *error = QStringLiteral("unknown format");
        return nullptr;
    }
    return DecodeNode(QString(), o.value(QStringLiteral("root")).toObject(), 0);
}

SettingsStore::SettingsStore(QString filePath, ApplicationDataLocality locality)
    : _filePath(std::move(filePath)), _locality(locality)
{
    QFile file(_filePath);
    // A file that does not exist is the normal first start: no error, and the empty tree is made
    // further down.
    if (file.exists()) {
        QString error;
        if (file.open(QIODevice::ReadOnly)) {
            _root = Deserialize(file.readAll(), &error);
            file.close();
        } else {
            error = file.errorString();
        }
        if (!_root) {
            // Keep the unreadable file rather than overwrite it; when it cannot be moved aside,
            // this run keeps its settings in memory only.
            QString aside = _filePath + QStringLiteral(".unreadable");
            // rename would replace an existing target, so a free name is looked for. With
            // ".unreadable" and ".unreadable.2" present, the loop settles on ".unreadable.3".
            for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
                aside = _filePath + QStringLiteral(".unreadable.%1").arg(n);
            if (::rename(QFile::encodeName(_filePath).constData(), QFile::encodeName(aside).constData()) == 0) {
                qWarning("settings: %s is unreadable (%s); kept as %s", qPrintable(_filePath), qPrintable(error),
                         qPrintable(aside));
            } else {
                // Set before the writer thread starts, so Save can read it from either thread
                // without a race.
                _saveDisabled = true;
                qWarning("settings: %s is unreadable (%s) and stays as it is; settings are not saved in this run",
                         qPrintable(_filePath), qPrintable(error));
            }
        }
    }
    if (!_root)
        _root = std::make_shared<SettingsNode>();
    // Started last because the loop uses the tree and the other members at once.
    _writer = std::thread([this] { WriterLoop(); });
}

SettingsStore::~SettingsStore()
{
    {
        // Setting _stop under the mutex keeps the writer from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    if (_writer.joinable())
        _writer.join();
    Flush(); // the writer's last save may have failed: one more attempt
}

void SettingsStore::MarkDirtyLocked()
{
    // A counter rather than a flag, so a change made while a save is running still differs from
    // _taken and causes another save.
    ++_changes;
    _wake.notify_all();
}

void SettingsStore::WriterLoop()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stop || _changes != _taken; });
        // A stop with changes pending does not end the loop here: they are saved first, and the
        // next pass returns.
        if (_changes == _taken)
            return; // stopping with nothing left to write
        // The window starts when the writer notices the first change, and later ones do not extend
        // it. Changes at 0, 50 and 100 ms go into one save at about 150 ms; a stop ends the wait
        // early.
        if (!_stop)
            _wake.wait_for(lock, CoalesceWindow, [this] { return _stop; });
        const uint64_t generation = _changes;
        // Recorded whether or not the save succeeds, so a failing disk does not make the loop
        // spin. The next change, Flush or the destructor tries again.
        _taken = generation;
        const QByteArray document = Serialize(*_root);
        lock.unlock();
        Save(document, generation);
        lock.lock();
    }
}

void SettingsStore::Flush()
{
    std::unique_lock lock(_mutex);
    // Compared with _written, not _taken, so a save that failed or is still running is not
    // mistaken for a finished one. If the writer is just saving this generation, Save waits for it
    // and then finds nothing to do.
    if (_changes == _written.load())
        return;
    const uint64_t generation = _changes;
    _taken = generation;
    const QByteArray document = Serialize(*_root);
    lock.unlock();
    Save(document, generation);
}

void SettingsStore::Save(const QByteArray& document, uint64_t generation)
{
    // Documents can arrive out of order, since they are serialised before this lock is taken. If
    // Flush has saved generation 8 while the writer waits with 7, then 7 <= 8 and the older
    // document is discarded.
    std::lock_guard lock(_saveMutex);
    if (generation <= _written || _saveDisabled)
        return; // a newer tree is already on disk, or the file must not be replaced
    // The folder was made when the store was opened; one that has gone since is not made again
    // (its whole data root was removed).
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("settings: cannot write %s: %s", qPrintable(_filePath), qPrintable(file.errorString()));
        return;
    }
    // Done before the content is written and before commit puts the file in place, so the new file
    // is readable by its owner alone from the moment it appears.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(document) != document.size() || !file.commit()) {
        qWarning("settings: cannot write %s: %s", qPrintable(_filePath), qPrintable(file.errorString()));
        return;
    }
    // Reached only after a successful commit. The early returns leave _written behind _changes,
    // which is how Flush knows to try again.
    _written.store(generation);
}

} // namespace platform::storage::detail
