#pragma once
// The process-wide session state: a dictionary from string keys to values that pages fill while
// the application runs, written to "_sessionState.xml" in the local folder at suspension and read
// back on a start after the system ended the suspended process. A navigation frame can be
// registered under a key; it then owns a nested dictionary under that key.
//
// Values are strings, booleans, 32- and 64-bit integers (signed and unsigned), single and double
// numbers, TimeSpan, QDateTime, an empty QVariant (null) and nested dictionaries
// (SessionStateDictionary, boxed); each comes back from the file with its exact type. Saving a
// value of any other type fails.
//
// The file is written to a hidden temporary file beside it, flushed and renamed over it, so a
// kill or a full disk during a save leaves the previous file whole.
#include "platform/foundation/Error.h"
#include "platform/xaml/Inspectable.h"

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

namespace platform::xaml {
class DependencyObject;
class DependencyProperty;
namespace controls {
class Frame;
}
} // namespace platform::xaml

namespace shell {

// A dictionary of the session state; shared by reference (the frame and the session state see
// the same object).
class SessionStateDictionary : public platform::IInspectable {
public:
    QVariant Lookup(const QString& key) const { return _values.value(key); }
    bool HasKey(const QString& key) const { return _values.contains(key); }
    void Insert(const QString& key, const QVariant& value) { _values.insert(key, value); }
    bool Remove(const QString& key) { return _values.remove(key) > 0; }
    void Clear() { _values.clear(); }
    qsizetype Size() const { return _values.size(); }
    QStringList Keys() const { return _values.keys(); }
    const QMap<QString, QVariant>& Values() const { return _values; }

    // The nested dictionary under `key`; null when absent or of another type.
    std::shared_ptr<SessionStateDictionary> Dictionary(const QString& key) const;
    // Boxes a nested dictionary for Insert.
    static QVariant Box(const std::shared_ptr<SessionStateDictionary>& dictionary);

private:
    QMap<QString, QVariant> _values;
};

using SessionStateDictionaryPtr = std::shared_ptr<SessionStateDictionary>;

class SuspensionManagerException : public platform::PlatformError {
public:
    SuspensionManagerException();
    explicit SuspensionManagerException(std::exception_ptr inner);
};

class SuspensionManager {
public:
    static inline const QString SessionStateFilename = QStringLiteral("_sessionState.xml");

    // The session state (replaced by RestoreAsync: ask for it again afterwards).
    static SessionStateDictionaryPtr SessionState();
    // Extra value types for the serialiser; kept for callers that name them, never needed here.
    static std::vector<QMetaType>& KnownTypes();

    // Writes the session state into the local folder's "_sessionState.xml". Any failure (an
    // unsupported value, storage) raises SuspensionManagerException carrying it; the file that
    // was there stays as it was.
    static QCoro::Task<void> SaveAsync();
    // Replaces the session state by the one in "_sessionState.xml". Any failure (a missing or
    // malformed file) raises SuspensionManagerException and leaves an empty session state.
    static QCoro::Task<void> RestoreAsync();

    // Registers `frame` under `sessionStateKey` and restores its navigation state from its
    // dictionary ("Navigation"). A frame that is registered already, or whose session state was
    // used before, raises an invalid-operation error.
    static void RegisterFrame(const std::shared_ptr<platform::xaml::controls::Frame>& frame, const QString& sessionStateKey);
    // Forgets the frame and removes its dictionary from the session state.
    static void UnregisterFrame(const std::shared_ptr<platform::xaml::controls::Frame>& frame);
    // The frame's dictionary: its entry in the session state when registered (made when
    // missing, or when the entry is of another type), else a transient one of its own.
    static SessionStateDictionaryPtr SessionStateForFrame(const std::shared_ptr<platform::xaml::controls::Frame>& frame);

    static const platform::xaml::DependencyProperty* FrameSessionStateKeyProperty();
    static const platform::xaml::DependencyProperty* FrameSessionStateProperty();

    // The XML form of a dictionary, and back; what SaveAsync and RestoreAsync write and read.
    // Serialize raises ArgumentException for a value it cannot keep; Deserialize raises
    // PlatformError for malformed text.
    static QByteArray Serialize(const SessionStateDictionary& dictionary);
    static SessionStateDictionaryPtr Deserialize(const QByteArray& xml);

    // Test hook: called during a save after part of the temporary file is written, before the
    // rest and before the rename; a hook that throws fails the save.
    static void SetMidWriteHookForTesting(std::function<void()> hook);
    // Test reset: an empty session state and no registered frames.
    static void ResetForTesting();

private:
    static void RestoreFrameNavigationState(const std::shared_ptr<platform::xaml::controls::Frame>& frame);
};

} // namespace shell
