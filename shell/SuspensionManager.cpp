/*
 * Keeps the session state, a tree of keyed values, in memory and carries it to and from an XML
 * file in the application's local folder. SaveAsync turns the tree into bytes before a pool thread
 * writes them; RestoreAsync reads and parses on a pool thread, then puts the new tree in place.
 * Two attached properties tie a frame to the tree: its key and its dictionary, which
 * SessionStateForFrame fills at first use. RestoreAsync has to finish before RegisterFrame,
 * because a frame that already has a dictionary keeps it when the tree is replaced.
 */
#include "shell/SuspensionManager.h"

#include "platform/appdata/ApplicationData.h"
#include "platform/foundation/TimeSpan.h"
#include "platform/storage/detail/FileSystemOps.h"
#include "platform/threading/ThreadPool.h"
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/controls/Frame.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace shell {

using platform::ArgumentException;
using platform::PlatformError;
using platform::TimeSpan;
using platform::xaml::DependencyProperty;
using platform::xaml::controls::Frame;
namespace hresult = platform::hresult;

SessionStateDictionaryPtr SessionStateDictionary::Dictionary(const QString& key) const
{
    return platform::Unbox<SessionStateDictionary>(_values.value(key));
}

QVariant SessionStateDictionary::Box(const SessionStateDictionaryPtr& dictionary)
{
    return platform::Box(dictionary);
}

SuspensionManagerException::SuspensionManagerException()
    : PlatformError(hresult::E_Fail, QStringLiteral("SuspensionManager failed"))
{
}

// Carries the failure that caused it, so callers of SaveAsync and RestoreAsync catch one type and
// can still look up the reason.
SuspensionManagerException::SuspensionManagerException(std::exception_ptr inner)
    : PlatformError(hresult::E_Fail, QStringLiteral("SuspensionManager failed"), std::move(inner))
{
}

namespace {

// The state behind the static functions, one instance for the process. It has no lock, so the work
// handed to the thread pool gets copies and does not touch it.
struct State {
    // Never null: it starts as an empty dictionary and is replaced only by another dictionary.
    SessionStateDictionaryPtr sessionState = std::make_shared<SessionStateDictionary>();
    std::vector<QMetaType> knownTypes;
    // Weak, so that a registration does not keep a frame alive; expired entries stay until the
    // next UnregisterFrame or reset.
    std::vector<std::weak_ptr<Frame>> registeredFrames;
    // Empty unless a test sets it; WriteAside calls it between the two halves of the file.
    std::function<void()> midWriteHook;
};

State& S()
{
    // Built at the first call, which makes it independent of the order in which static objects of
    // other files are initialised.
    static State state;
    return state;
}

// The XML form:
//   <SessionState version="1">
//     <Entry key="..." type="String">text</Entry>
//     <Entry key="..." type="Dictionary"><Entry .../>...</Entry>
//   </SessionState>
// Types: Null, String, Boolean, Int32, UInt32, Int64, UInt64, Single, Double, TimeSpan (ticks),
// DateTime (milliseconds since the epoch with its time spec), Dictionary. A key or a string that
// XML 1.0 cannot carry as text (control characters, unpaired surrogates, a carriage return that
// readers would turn into a line feed) is written as Base64 of its UTF-16 code units, marked by
// keyEncoding="base64" or encoding="base64".
const QString RootName = QStringLiteral("SessionState");
const QString EntryName = QStringLiteral("Entry");

// Decides between plain text and Base64, for keys and for string values alike. An empty string
// passes as plain text.
bool IsXmlText(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !QChar::isLowSurrogate(s.at(i + 1).unicode()))
                return false;
            // Steps over the low half of a valid pair, which the next test would otherwise refuse.
            // U+1F600, stored as D83D DE00, passes, while D83D alone does not.
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(c))
            return false;
        if (c == u'\t' || c == u'\n')
            continue;
        // The carriage return is refused here along with the other control characters, as only tab
        // and line feed were let through above.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

// Writes each code unit as two bytes, low byte first, whatever the byte order of the machine.
// U+0001 becomes the bytes 01 00 and so the text "AQA=". FromBase64 relies on this order.
QString ToBase64(const QString& s)
{
    QByteArray bytes;
    bytes.reserve(s.size() * 2);
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        bytes.append(char(c & 0xFF));
        bytes.append(char(c >> 8));
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString FromBase64(const QString& text)
{
    // Strict decoding: a character outside the alphabet is an error and is not skipped. An odd
    // number of bytes cannot be whole code units and is refused as well.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() % 2 != 0)
        throw PlatformError(hresult::E_InvalidArg, QStringLiteral("The session state holds a malformed encoded text."));
    QString s;
    s.reserve(decoded.decoded.size() / 2);
    // The casts to uchar matter where char is signed: without them a low byte such as E9 would be
    // sign-extended and overwrite the high byte with ones.
    for (qsizetype i = 0; i < decoded.decoded.size(); i += 2)
        s.append(QChar(char16_t(uchar(decoded.decoded[i]) | (uchar(decoded.decoded[i + 1]) << 8))));
    return s;
}

// Gives a text that ParseDouble turns back into the same value, with names of its own for the
// values that are not finite.
QString DoubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative zero compares equal to zero, so only the sign bit tells them apart.
    if (d == 0 && std::signbit(d))
        return QStringLiteral("-0");
    // Seventeen significant digits are enough to bring any double back exactly; 0.1 is written as
    // 0.10000000000000001.
    return QString::number(d, 'g', 17);
}

double ParseDouble(const QString& text, bool* ok)
{
    *ok = true;
    // The three names are matched exactly as DoubleText spells them; all other text has to convert
    // as a number, or `ok` becomes false.
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("INF"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-INF"))
        return -std::numeric_limits<double>::infinity();
    return text.toDouble(ok);
}

void WriteDictionary(QXmlStreamWriter& w, const SessionStateDictionary& d, int depth);

// Writes one entry and, for a dictionary, everything below it. The type is chosen by the exact
// meta type, without conversion, so that ReadEntry can rebuild the same type. Attributes have to
// be written before the text, because the stream writer accepts them only directly after the start
// tag.
void WriteValue(QXmlStreamWriter& w, const QString& key, const QVariant& v, int depth)
{
    w.writeStartElement(EntryName);
    if (IsXmlText(key)) {
        w.writeAttribute(QStringLiteral("key"), key);
    } else {
        w.writeAttribute(QStringLiteral("key"), ToBase64(key));
        w.writeAttribute(QStringLiteral("keyEncoding"), QStringLiteral("base64"));
    }
    const auto type = [&](const char* name) { w.writeAttribute(QStringLiteral("type"), QString::fromLatin1(name)); };
    const QMetaType mt = v.metaType();
    // An invalid variant is kept as an entry of its own, so a key with no value still exists after
    // a restore.
    if (!v.isValid()) {
        type("Null");
    } else if (mt == QMetaType::fromType<QString>()) {
        type("String");
        const QString s = v.toString();
        if (IsXmlText(s)) {
            w.writeCharacters(s);
        } else {
            w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
            w.writeCharacters(ToBase64(s));
        }
    } else if (mt == QMetaType::fromType<bool>()) {
        type("Boolean");
        w.writeCharacters(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (mt == QMetaType::fromType<int>()) {
        type("Int32");
        w.writeCharacters(QString::number(v.toInt()));
    } else if (mt == QMetaType::fromType<uint>()) {
        type("UInt32");
        w.writeCharacters(QString::number(v.toUInt()));
    } else if (mt == QMetaType::fromType<qlonglong>()) {
        type("Int64");
        w.writeCharacters(QString::number(v.toLongLong()));
    } else if (mt == QMetaType::fromType<qulonglong>()) {
        type("UInt64");
        w.writeCharacters(QString::number(v.toULongLong()));
    } else if (mt == QMetaType::fromType<float>()) {
        type("Single");
        const float f = v.value<float>();
        // Nine significant digits are enough to bring any float back exactly; infinities and NaN
        // take the names that DoubleText gives them.
        w.writeCharacters(std::isfinite(f) ? QString::number(double(f), 'g', 9) : DoubleText(double(f)));
    } else if (mt == QMetaType::fromType<double>()) {
        type("Double");
        w.writeCharacters(DoubleText(v.toDouble()));
    } else if (mt == QMetaType::fromType<TimeSpan>()) {
        type("TimeSpan");
        w.writeCharacters(QString::number(v.value<TimeSpan>().count()));
    } else if (mt == QMetaType::fromType<QDateTime>()) {
        type("DateTime");
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) {
            // An invalid date has no milliseconds to keep, so this attribute stands alone and the
            // element stays without text.
            w.writeAttribute(QStringLiteral("spec"), QStringLiteral("Invalid"));
        } else {
            // The milliseconds fix the instant alone; the spec records how the date was expressed.
            // An offset is kept in seconds, so two hours east of UTC is written as 7200.
            switch (dt.timeSpec()) {
            case Qt::UTC:
                w.writeAttribute(QStringLiteral("spec"), QStringLiteral("Utc"));
                break;
            case Qt::OffsetFromUTC:
                w.writeAttribute(QStringLiteral("spec"), QStringLiteral("Offset"));
                w.writeAttribute(QStringLiteral("offset"), QString::number(dt.offsetFromUtc()));
                break;
            case Qt::TimeZone:
                w.writeAttribute(QStringLiteral("spec"), QStringLiteral("Zone"));
                w.writeAttribute(QStringLiteral("zone"), QString::fromUtf8(dt.timeZone().id()));
                break;
            default:
                w.writeAttribute(QStringLiteral("spec"), QStringLiteral("Local"));
                break;
            }
            w.writeCharacters(QString::number(dt.toMSecsSinceEpoch()));
        }
    } else if (auto nested = platform::Unbox<SessionStateDictionary>(v)) {
        type("Dictionary");
        // Stops a dictionary that contains itself, which would otherwise recurse without end.
        // Entries of the root have depth 0, so a dictionary entry at depth 64 is still written and
        // one at depth 65 is refused. ReadEntry has the same limit, so the nesting accepted here
        // can be read back.
        if (depth > 64)
            throw ArgumentException(QStringLiteral("The session state nests dictionaries too deeply."));
        WriteDictionary(w, *nested, depth + 1);
    } else {
        // Fails the whole save instead of dropping the entry. Serialize runs before any file is
        // opened, so the previously saved file is untouched.
        throw ArgumentException(QStringLiteral("The session state entry \"%1\" holds a value of type %2, which cannot be kept.")
                                    .arg(key, QString::fromLatin1(mt.name() ? mt.name() : "unknown")));
    }
    w.writeEndElement();
}

void WriteDictionary(QXmlStreamWriter& w, const SessionStateDictionary& d, int depth)
{
    for (auto it = d.Values().cbegin(); it != d.Values().cend(); ++it)
        WriteValue(w, it.key(), it.value(), depth);
}

[[noreturn]] void Malformed(const QXmlStreamReader& r, const QString& what)
{
    // Adds the reader's current line to the message, which is where parsing stopped and may lie
    // after the start of the faulty entry.
    throw PlatformError(hresult::E_InvalidArg,
                        QStringLiteral("The session state file is malformed (line %1): %2").arg(r.lineNumber()).arg(what));
}

SessionStateDictionaryPtr ReadDictionary(QXmlStreamReader& r, int depth);

// Reads one <Entry> (the reader is on its start tag) into `into`.
void ReadEntry(QXmlStreamReader& r, SessionStateDictionary& into, int depth)
{
    const auto attrs = r.attributes();
    QString key = attrs.value(QStringLiteral("key")).toString();
    // Only a missing attribute is an error; an empty key is accepted.
    if (!attrs.hasAttribute(QStringLiteral("key")))
        Malformed(r, QStringLiteral("an entry without a key"));
    if (attrs.value(QStringLiteral("keyEncoding")) == QLatin1String("base64"))
        key = FromBase64(key);
    const QString type = attrs.value(QStringLiteral("type")).toString();
    QVariant value;
    if (type == QLatin1String("Dictionary")) {
        if (depth > 64)
            Malformed(r, QStringLiteral("dictionaries nested too deeply"));
        // The nested call consumes everything up to this entry's end tag, just as readElementText
        // does for the plain types. The loop in ReadDictionary needs the reader to be there.
        value = SessionStateDictionary::Box(ReadDictionary(r, depth + 1));
    } else {
        const bool base64 = attrs.value(QStringLiteral("encoding")) == QLatin1String("base64");
        const QString spec = attrs.value(QStringLiteral("spec")).toString();
        const QString offset = attrs.value(QStringLiteral("offset")).toString();
        const QString zone = attrs.value(QStringLiteral("zone")).toString();
        // Moves the reader on to the end tag, so the attributes are taken before it. A child
        // element inside a plain value is reported as an error.
        const QString text = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (r.hasError())
            Malformed(r, r.errorString());
        bool ok = true;
        if (type == QLatin1String("Null")) {
            value = QVariant();
        } else if (type == QLatin1String("String")) {
            value = base64 ? FromBase64(text) : text;
        } else if (type == QLatin1String("Boolean")) {
            ok = text == QLatin1String("true") || text == QLatin1String("false");
            // Text other than "true" or "false" gives false here, but `ok` then makes the entry
            // malformed, so the value is not used.
            value = text == QLatin1String("true");
        } else if (type == QLatin1String("Int32")) {
            value = text.toInt(&ok);
        } else if (type == QLatin1String("UInt32")) {
            value = text.toUInt(&ok);
        } else if (type == QLatin1String("Int64")) {
            value = text.toLongLong(&ok);
        } else if (type == QLatin1String("UInt64")) {
            value = text.toULongLong(&ok);
        } else if (type == QLatin1String("Single")) {
            // The variant has to hold a float: with a double in it, the next save would write the
            // entry as Double.
            value = QVariant::fromValue(float(ParseDouble(text, &ok)));
        } else if (type == QLatin1String("Double")) {
            value = ParseDouble(text, &ok);
        } else if (type == QLatin1String("TimeSpan")) {
            value = QVariant::fromValue(TimeSpan(text.toLongLong(&ok)));
        } else if (type == QLatin1String("DateTime")) {
            if (spec == QLatin1String("Invalid")) {
                value = QDateTime();
            } else {
                const qint64 ms = text.toLongLong(&ok);
                QDateTime dt;
                if (spec == QLatin1String("Utc")) {
                    dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
                } else if (spec == QLatin1String("Offset")) {
                    bool offsetOk = false;
                    const int seconds = offset.toInt(&offsetOk);
                    ok = ok && offsetOk;
                    dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, seconds);
                } else if (spec == QLatin1String("Zone")) {
                    // A zone that this system does not know makes the entry malformed, and with it
                    // the whole restore.
                    const QTimeZone tz(zone.toUtf8());
                    ok = ok && tz.isValid();
                    dt = QDateTime::fromMSecsSinceEpoch(ms, tz);
                } else if (spec == QLatin1String("Local")) {
                    dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
                } else {
                    ok = false;
                }
                value = dt;
            }
        } else {
            Malformed(r, QStringLiteral("an entry of unknown type \"%1\"").arg(type));
        }
        // One check for all the conversions above. An empty number lands here too, since
        // converting empty text reports failure.
        if (!ok)
            Malformed(r, QStringLiteral("the %1 entry \"%2\" has a malformed value").arg(type, key));
    }
    into.Insert(key, value);
}

// Reads the entries up to the end tag of the element the reader is in.
SessionStateDictionaryPtr ReadDictionary(QXmlStreamReader& r, int depth)
{
    auto d = std::make_shared<SessionStateDictionary>();
    // Gives false at the enclosing end tag, and also on a parse error, which is why the error is
    // checked after the loop. White space between entries is passed over.
    while (r.readNextStartElement()) {
        if (r.name() != EntryName)
            Malformed(r, QStringLiteral("an unexpected element <%1>").arg(r.name().toString()));
        ReadEntry(r, *d, depth);
    }
    if (r.hasError())
        Malformed(r, r.errorString());
    return d;
}

const DependencyProperty* KeyProperty()
{
    // A function static, so the property is registered once, at its first use.
    static const auto* p = DependencyProperty::RegisterAttached<QString>(QStringLiteral("_FrameSessionStateKey"),
                                                                          QStringLiteral("SuspensionManager"));
    return p;
}

const DependencyProperty* DictionaryProperty()
{
    // Holds a QVariant, into which SessionStateForFrame puts the boxed dictionary.
    static const auto* p = DependencyProperty::RegisterAttached<QVariant>(QStringLiteral("_FrameSessionState"),
                                                                           QStringLiteral("SuspensionManager"));
    return p;
}

bool CarriesKey(const Frame& frame)
{
    // Asks for the local value, not the effective one, so a frame given an empty key still counts
    // as carrying one.
    return !DependencyProperty::IsUnset(frame.ReadLocalValue(KeyProperty()));
}

QString KeyOf(const Frame& frame)
{
    return CarriesKey(frame) ? frame.GetValue(KeyProperty()).toString() : QString();
}

SessionStateDictionaryPtr DictionaryOf(const Frame& frame)
{
    // Null until SessionStateForFrame has run for this frame; RegisterFrame uses that to tell
    // whether the state was touched too early.
    return platform::Unbox<SessionStateDictionary>(frame.GetValue(DictionaryProperty()));
}

// Writes `bytes` as `dir`/`name`: into a hidden temporary file beside it, flushed, then renamed
// over it. The temporary file goes on any failure.
void WriteAside(const QString& dir, const QString& name, const QByteArray& bytes, const std::function<void()>& midWrite)
{
    namespace d = platform::storage::detail;
    QString temp;
    const int fd = d::CreateTempBeside(dir, name, temp);
    try {
        // The split only makes room for the hook: 101 bytes are written as 50 and then 51. A hook
        // that throws takes the same path as a failed write.
        const qsizetype half = bytes.size() / 2;
        d::WriteAll(fd, bytes.constData(), size_t(half), temp);
        if (midWrite)
            midWrite();
        d::WriteAll(fd, bytes.constData() + half, size_t(bytes.size() - half), temp);
        // The contents have to reach the disk before the rename; otherwise a power loss could
        // leave the final name on an incomplete file.
        if (::fsync(fd) != 0)
            throw PlatformError(platform::HResultFromErrno(errno), QStringLiteral("Could not flush %1").arg(temp));
        ::close(fd);
        // Replaces the old file in one step, so a reader finds either the old session or the new
        // one, not a mixture.
        d::CommitByRename(temp, dir, name, platform::storage::NameCollisionOption::ReplaceExisting);
        // The rename is a change to the directory, which needs a flush of its own to survive a
        // power loss.
        d::FsyncDirectory(dir);
    } catch (...) {
        ::close(fd);
        QFile::remove(temp);
        // Passes the original failure on, so that SaveAsync can wrap it.
        throw;
    }
}

} // namespace

SessionStateDictionaryPtr SuspensionManager::SessionState() { return S().sessionState; }
std::vector<QMetaType>& SuspensionManager::KnownTypes() { return S().knownTypes; }

const DependencyProperty* SuspensionManager::FrameSessionStateKeyProperty() { return KeyProperty(); }
const DependencyProperty* SuspensionManager::FrameSessionStateProperty() { return DictionaryProperty(); }

QByteArray SuspensionManager::Serialize(const SessionStateDictionary& dictionary)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // Indentation puts white space between the entries, which the reader skips as it goes from
    // start tag to start tag.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(RootName);
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    WriteDictionary(w, dictionary, 0);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

SessionStateDictionaryPtr SuspensionManager::Deserialize(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    // Entities other than the predefined ones are never expanded; a document type declaration
    // is refused outright.
    while (!r.atEnd()) {
        // Goes token by token up to the root element, so that a document type declaration is seen
        // and refused before any entry is read.
        r.readNext();
        if (r.tokenType() == QXmlStreamReader::DTD)
            Malformed(r, QStringLiteral("a document type declaration"));
        if (r.tokenType() == QXmlStreamReader::StartElement)
            break;
    }
    // Also reached for an empty or broken document, where no start tag was found; the parser's own
    // message is then preferred.
    if (r.tokenType() != QXmlStreamReader::StartElement || r.name() != RootName)
        Malformed(r, r.hasError() ? r.errorString() : QStringLiteral("no <SessionState> element"));
    auto d = ReadDictionary(r, 0);
    // Reads on to the end of the document, because an error behind the root's end tag would
    // otherwise go unnoticed.
    while (!r.atEnd()) {
        r.readNext();
        if (r.tokenType() == QXmlStreamReader::StartElement)
            Malformed(r, QStringLiteral("content after the session state"));
    }
    if (r.hasError())
        Malformed(r, r.errorString());
    return d;
}

QCoro::Task<void> SuspensionManager::SaveAsync()
{
    try {
        // Done before the work goes to the pool, so later changes to the session cannot mix into
        // the bytes being written.
        const QByteArray bytes = Serialize(*S().sessionState);
        const QString dir = platform::storage::ApplicationData::Current()->LocalFolder()->Path();
        // Copied here so that the pool thread does not have to read the shared state.
        auto hook = S().midWriteHook;
        auto write = platform::threading::ThreadPool::RunAsync(
            [dir, bytes, hook] { WriteAside(dir, SessionStateFilename, bytes, hook); });
        co_await std::move(write);
    } catch (...) {
        throw SuspensionManagerException(std::current_exception());
    }
}

QCoro::Task<void> SuspensionManager::RestoreAsync()
{
    // Drops the old session first, so a restore that fails leaves an empty one and not stale
    // entries.
    S().sessionState = std::make_shared<SessionStateDictionary>();
    try {
        const QString path = platform::storage::ApplicationData::Current()->LocalFolder()->Path() + QLatin1Char('/')
                             + SessionStateFilename;
        auto read = platform::threading::ThreadPool::RunAsync([path] {
            QFile file(path);
            // A missing file, as at a first start, is a failure as well; its inner error is
            // FileNotFound, while a file that exists but cannot be opened gives E_AccessDenied.
            if (!file.open(QIODevice::ReadOnly))
                throw PlatformError(file.exists() ? hresult::E_AccessDenied : hresult::FileNotFound,
                                    QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
            return Deserialize(file.readAll());
        });
        // The new tree is put in place only after the whole file has been parsed, so no half-read
        // session becomes visible.
        S().sessionState = co_await std::move(read);
    } catch (...) {
        throw SuspensionManagerException(std::current_exception());
    }
}

void SuspensionManager::RegisterFrame(const std::shared_ptr<Frame>& frame, const QString& sessionStateKey)
{
    if (!frame)
        throw platform::ArgumentNullException(QStringLiteral("frame"));
    // The key stays on the frame after UnregisterFrame, so the same frame object cannot be
    // registered a second time.
    if (CarriesKey(*frame))
        throw PlatformError(hresult::E_IllegalMethodCall, QStringLiteral("Frames can only be registered to one session state key"));
    // A frame that already has a dictionary without a key is using one outside the session;
    // registering it now would not bring that dictionary in.
    if (DictionaryOf(*frame))
        throw PlatformError(hresult::E_IllegalMethodCall,
                            QStringLiteral("Frames must be either be registered before accessing frame session state, or not registered at all"));
    // Has to precede the restore below, since SessionStateForFrame looks for the key to decide
    // whether the dictionary belongs to the session.
    frame->SetValue(KeyProperty(), sessionStateKey);
    S().registeredFrames.push_back(frame);
    RestoreFrameNavigationState(frame);
}

void SuspensionManager::UnregisterFrame(const std::shared_ptr<Frame>& frame)
{
    if (!frame)
        return;
    S().sessionState->Remove(KeyOf(*frame));
    auto& frames = S().registeredFrames;
    // Also clears out frames that have been destroyed since, whose weak pointers no longer lock.
    std::erase_if(frames, [&](const std::weak_ptr<Frame>& weak) {
        const auto f = weak.lock();
        return !f || f == frame;
    });
}

SessionStateDictionaryPtr SuspensionManager::SessionStateForFrame(const std::shared_ptr<Frame>& frame)
{
    if (!frame)
        throw platform::ArgumentNullException(QStringLiteral("frame"));
    // Later calls give the dictionary attached at the first one, without looking at the session
    // again.
    if (auto own = DictionaryOf(*frame))
        return own;
    SessionStateDictionaryPtr dictionary;
    if (CarriesKey(*frame)) {
        const QString key = KeyOf(*frame);
        // A restored entry of another type under the frame's key is treated as absent.
        dictionary = S().sessionState->Dictionary(key);
        if (!dictionary) {
            dictionary = std::make_shared<SessionStateDictionary>();
            // Entering the new dictionary under the frame's key is what makes it part of the tree
            // that SaveAsync writes.
            S().sessionState->Insert(key, SessionStateDictionary::Box(dictionary));
        }
    } else {
        // A frame without a key gets a dictionary of its own that is not entered in the session
        // and so is not saved.
        dictionary = std::make_shared<SessionStateDictionary>();
    }
    frame->SetValue(DictionaryProperty(), SessionStateDictionary::Box(dictionary));
    return dictionary;
}

void SuspensionManager::RestoreFrameNavigationState(const std::shared_ptr<Frame>& frame)
{
    const auto dictionary = SessionStateForFrame(frame);
    const QVariant navigation = dictionary->Lookup(QStringLiteral("Navigation"));
    // With no entry, or one that is not a string, the frame keeps the navigation state it has.
    if (navigation.metaType() == QMetaType::fromType<QString>())
        frame->SetNavigationState(navigation.toString());
}

void SuspensionManager::SetMidWriteHookForTesting(std::function<void()> hook) { S().midWriteHook = std::move(hook); }

void SuspensionManager::ResetForTesting()
{
    // Replaces the tree instead of emptying it, so code that still holds the old dictionary does
    // not affect the next test. The known types are left as they are.
    S().sessionState = std::make_shared<SessionStateDictionary>();
    S().registeredFrames.clear();
    S().midWriteHook = {};
}

} // namespace shell
