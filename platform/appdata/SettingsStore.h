#pragma once
// The in-memory tree of one settings store (local or roaming) and its file. Changes mark the
// store dirty; a writer thread saves it shortly after (a burst of writes costs one save), with
// QSaveFile, so the file is always the old or the new whole tree. Flush and the destructor save
// at once, so the last write of a run is never lost.
#include "platform/appdata/ApplicationDataContainer.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::storage::detail {

struct SettingsNode {
    QString name;
    QMap<QString, QVariant> values;
    QMap<QString, std::shared_ptr<SettingsNode>> children;
    bool deleted = false;
};

class SettingsStore {
public:
    SettingsStore(QString filePath, ApplicationDataLocality locality);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Guards every node of the tree.
    std::mutex& Mutex() { return _mutex; }
    std::shared_ptr<SettingsNode> Root() const { return _root; }
    ApplicationDataLocality Locality() const { return _locality; }
    // Called with Mutex() held, after a change.
    void MarkDirtyLocked();
    void Flush();

    // Serialisation with a type tag per value.
    static QByteArray Serialize(const SettingsNode& root);
    static std::shared_ptr<SettingsNode> Deserialize(const QByteArray& json, QString* error);

private:
    void WriterLoop();
    void Save(const QByteArray& document, uint64_t generation);

    QString _filePath;
    ApplicationDataLocality _locality;
    std::shared_ptr<SettingsNode> _root;
    std::mutex _mutex;
    std::condition_variable _wake;
    uint64_t _changes = 0;
    uint64_t _taken = 0;
    bool _stop = false;
    std::mutex _saveMutex;
    std::atomic<uint64_t> _written{0};
    bool _saveDisabled = false;
    std::thread _writer;
};

} // namespace platform::storage::detail
