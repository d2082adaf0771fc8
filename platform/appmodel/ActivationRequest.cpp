/*
 * Turns the ways of starting the application into one plain request, and a request into the
 * argument object the application is activated with. A request is built by the factory functions,
 * directly or through FromCommandLine, can travel as JSON through ToJson and FromJson, and ends in
 * MakeArgs. The kind decides which fields carry meaning; the factories leave the others at their
 * defaults. FromJson checks types, lengths and paths, and rejects a message as a whole rather than
 * repair it.
 */
#include "platform/appmodel/ActivationRequest.h"

#include "platform/storage/StorageFile.h"
#include "platform/storage/StorageFolder.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace platform::appmodel {

using activation::ActivationKind;

namespace {

// Bounds on what one message may carry; the message itself is bounded by the channel.
constexpr qsizetype MaxFiles = 4096;
// Applies to one string, counted in UTF-16 units; a list may hold as many such strings as its own
// limit allows.
constexpr qsizetype MaxTextLength = 32768;

// These names are the message format, so changing one breaks exchange with a process that uses the
// old name. A new kind needs a case here and an entry in the list in KindOf.
const char* KindName(ActivationKind kind)
{
    switch (kind) {
    case ActivationKind::Launch: return "launch";
    case ActivationKind::File: return "file";
    case ActivationKind::Search: return "search";
    case ActivationKind::VoiceCommand: return "voiceCommand";
    }
    return "launch";
}

// Searches the names KindName gives, so the two directions cannot drift apart. The comparison is
// case-sensitive: "Launch" is not a kind.
std::optional<ActivationKind> KindOf(const QString& name)
{
    for (ActivationKind kind : {ActivationKind::Launch, ActivationKind::File, ActivationKind::Search, ActivationKind::VoiceCommand})
        if (name == QLatin1String(KindName(kind)))
            return kind;
    return std::nullopt;
}

// A string member: absent gives an empty string; anything but a string, or an overlong one, fails.
bool ReadText(const QJsonObject& object, const char* key, QString& out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    // An absent member leaves out untouched, which is empty because FromJson passes fields of a
    // fresh request. A JSON null is not absent and fails the check below.
    if (v.isUndefined())
        return true;
    if (!v.isString() || v.toString().size() > MaxTextLength)
        return false;
    out = v.toString();
    return true;
}

// Follows the rules of ReadText for each item, with max as the limit on the number of items. After
// a failure out may hold the items read so far, so the caller must discard it, as FromJson does.
bool ReadTextList(const QJsonValue& v, qsizetype max, QStringList& out)
{
    if (v.isUndefined())
        return true;
    if (!v.isArray() || v.toArray().size() > max)
        return false;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString() || item.toString().size() > MaxTextLength)
            return false;
        out.push_back(item.toString());
    }
    return true;
}

QJsonArray ToArray(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.push_back(s);
    return a;
}

} // namespace

ActivationRequest ActivationRequest::Launch(QString arguments)
{
    ActivationRequest r;
    r.kind = ActivationKind::Launch;
    r.arguments = std::move(arguments);
    return r;
}

// Relative paths are resolved here against the given directory, because a process that receives
// the request may run in another one. With "/data/in", the path "../a.zip" becomes "/data/a.zip";
// an absolute path keeps its place. Empty entries are skipped, as they would resolve to the
// directory itself.
ActivationRequest ActivationRequest::Files(const QStringList& paths, const QString& workingDirectory)
{
    ActivationRequest r;
    r.kind = ActivationKind::File;
    const QDir base(workingDirectory);
    for (const QString& p : paths)
        if (!p.isEmpty())
            r.files.push_back(QDir::cleanPath(base.absoluteFilePath(p)));
    return r;
}

ActivationRequest ActivationRequest::Search(QString queryText)
{
    ActivationRequest r;
    r.kind = ActivationKind::Search;
    r.queryText = std::move(queryText);
    // Taken from the process that builds the request and sent along in the JSON, so a receiver
    // does not put its own language in its place.
    r.language = QLocale::system().bcp47Name();
    return r;
}

ActivationRequest ActivationRequest::VoiceCommand(QString commandName, QString text,
                                                  std::map<QString, std::vector<QString>> properties)
{
    ActivationRequest r;
    r.kind = ActivationKind::VoiceCommand;
    // The command name becomes the first and sole rule, the entry that RulePath documents as
    // naming the command.
    r.voiceRulePath = QStringList{std::move(commandName)};
    r.voiceText = std::move(text);
    r.voiceProperties = std::move(properties);
    return r;
}

// Writes the fields of the current kind and no others, so anything set for another kind does not
// survive the trip. A field added to a kind must be handled both here and in FromJson.
QByteArray ActivationRequest::ToJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), QLatin1String(KindName(kind)));
    switch (kind) {
    case ActivationKind::Launch: o.insert(QStringLiteral("arguments"), arguments); break;
    case ActivationKind::File: o.insert(QStringLiteral("files"), ToArray(files)); break;
    case ActivationKind::Search:
        o.insert(QStringLiteral("queryText"), queryText);
        o.insert(QStringLiteral("language"), language);
        break;
    case ActivationKind::VoiceCommand: {
        o.insert(QStringLiteral("text"), voiceText);
        o.insert(QStringLiteral("rulePath"), ToArray(voiceRulePath));
        // Each property becomes an array even with a single value, since FromJson accepts nothing
        // but arrays of strings there.
        QJsonObject props;
        for (const auto& [key, values] : voiceProperties) {
            QJsonArray a;
            for (const QString& v : values)
                a.push_back(v);
            props.insert(key, a);
        }
        o.insert(QStringLiteral("properties"), props);
        break;
    }
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Returns a request only when the JSON is an object of a known kind and each member read for that
// kind passes its check. Unknown members are ignored, and absent ones leave their fields empty.
std::optional<ActivationRequest> ActivationRequest::FromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QStringLiteral("kind")).isString())
        return std::nullopt;
    // An unknown kind fails instead of falling back to a launch, so a message that is not
    // understood starts nothing.
    const auto kind = KindOf(o.value(QStringLiteral("kind")).toString());
    if (!kind)
        return std::nullopt;
    ActivationRequest r;
    r.kind = *kind;
    switch (r.kind) {
    case ActivationKind::Launch:
        if (!ReadText(o, "arguments", r.arguments))
            return std::nullopt;
        break;
    case ActivationKind::File:
        if (!ReadTextList(o.value(QStringLiteral("files")), MaxFiles, r.files))
            return std::nullopt;
        // A relative path would be resolved against the receiver's own directory, and a zero
        // character would cut the path short in system calls that take C strings. One such entry
        // fails the whole request, while Files merely skips empty ones.
        for (const QString& f : r.files)
            if (f.isEmpty() || !QDir::isAbsolutePath(f) || f.contains(QChar(0)))
                return std::nullopt;
        break;
    case ActivationKind::Search:
        if (!ReadText(o, "queryText", r.queryText) || !ReadText(o, "language", r.language))
            return std::nullopt;
        break;
    case ActivationKind::VoiceCommand: {
        if (!ReadText(o, "text", r.voiceText) || !ReadTextList(o.value(QStringLiteral("rulePath")), 64, r.voiceRulePath))
            return std::nullopt;
        const QJsonValue props = o.value(QStringLiteral("properties"));
        if (!props.isUndefined()) {
            // At most 64 properties with at most 64 values each; the ReadTextList call below
            // applies the second limit.
            if (!props.isObject() || props.toObject().size() > 64)
                return std::nullopt;
            const QJsonObject p = props.toObject();
            for (auto it = p.begin(); it != p.end(); ++it) {
                QStringList values;
                if (it.key().size() > MaxTextLength || !ReadTextList(it.value(), 64, values))
                    return std::nullopt;
                r.voiceProperties[it.key()] = std::vector<QString>(values.begin(), values.end());
            }
        }
        break;
    }
    }
    return r;
}

// The previous state comes from the caller because the request does not carry it. For files, the
// disk is looked at now, not when the request was made: of a file, a missing path and a folder,
// two items remain, in their order. The list can therefore be empty even though the request named
// paths.
activation::IActivatedEventArgsPtr ActivationRequest::MakeArgs(activation::ApplicationExecutionState previous) const
{
    using namespace activation;
    switch (kind) {
    case ActivationKind::Launch: return std::make_shared<LaunchActivatedEventArgs>(arguments, previous);
    case ActivationKind::File: {
        std::vector<storage::IStorageItemPtr> items;
        for (const QString& path : files) {
            const QFileInfo info(path);
            if (info.isFile())
                items.push_back(storage::StorageFile::FromKnownPath(info.absoluteFilePath()));
            else if (info.isDir())
                items.push_back(storage::StorageFolder::FromKnownPath(info.absoluteFilePath()));
            else
                qWarning("calvane: %s is neither a file nor a folder; it is left out", qPrintable(path));
        }
        return std::make_shared<FileActivatedEventArgs>(std::move(items), previous);
    }
    case ActivationKind::Search: return std::make_shared<SearchActivatedEventArgs>(queryText, language, previous);
    case ActivationKind::VoiceCommand:
        return std::make_shared<VoiceCommandActivatedEventArgs>(
            speechrecognition::SpeechRecognitionResult(
                voiceText, std::vector<QString>(voiceRulePath.begin(), voiceRulePath.end()),
                speechrecognition::SpeechRecognitionSemanticInterpretation(voiceProperties)),
            previous);
    }
    // Reached when kind holds a value outside the enumeration, and treated as a launch, as in
    // KindName.
    return std::make_shared<LaunchActivatedEventArgs>(arguments, previous);
}

namespace {
// The parser finds options by name, so AddCommandLineOptions and FromCommandLine share these
// constants to stay in step.
const QString TaskOption = QStringLiteral("task");
const QString SearchOption = QStringLiteral("search");
const QString VoiceCommandOption = QStringLiteral("voice-command");
const QString VoiceTextOption = QStringLiteral("voice-text");
const QString VoicePropertyOption = QStringLiteral("voice-property");
} // namespace

// Must be called before the parser processes the command line, and FromCommandLine after that on
// the same parser.
void ActivationRequest::AddCommandLineOptions(QCommandLineParser& parser)
{
    // The tasks of the desktop entry (its Actions "OpenArchive" and "CreateArchive") start the
    // application with their launch argument.
    parser.addOption({TaskOption, QStringLiteral("Start with the jump-list task NAME."), QStringLiteral("NAME")});
    parser.addOption({SearchOption, QStringLiteral("Search the open archive for TEXT."), QStringLiteral("TEXT")});
    parser.addOption({VoiceCommandOption, QStringLiteral("Run the voice command NAME."), QStringLiteral("NAME")});
    parser.addOption({VoiceTextOption, QStringLiteral("The words of the voice command."), QStringLiteral("TEXT")});
    parser.addOption({VoicePropertyOption, QStringLiteral("A property of the voice command (repeatable)."),
                      QStringLiteral("KEY=VALUE")});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Archives to open."), QStringLiteral("[FILE...]"));
}

// Exactly one request comes out, and the first match wins: files, then search, then voice command,
// then launch. With both a file and the search option given, the file is opened and the search
// text is ignored.
ActivationRequest ActivationRequest::FromCommandLine(const QCommandLineParser& parser, const QString& workingDirectory)
{
    if (!parser.positionalArguments().isEmpty())
        return Files(parser.positionalArguments(), workingDirectory);
    // Tests for the option rather than its text, so an explicitly empty search is still a search.
    if (parser.isSet(SearchOption))
        return Search(parser.value(SearchOption));
    if (parser.isSet(VoiceCommandOption)) {
        std::map<QString, std::vector<QString>> properties;
        for (const QString& pair : parser.values(VoicePropertyOption)) {
            const qsizetype eq = pair.indexOf(u'=');
            // The first equals sign splits the pair, and the key must not be empty. "a=b=c" gives
            // key "a" with value "b=c", "a=" gives an empty value, and "=x" or "x" is skipped.
            // Repeating a key adds to its values in command-line order.
            if (eq > 0)
                properties[pair.left(eq)].push_back(pair.mid(eq + 1));
        }
        return VoiceCommand(parser.value(VoiceCommandOption), parser.value(VoiceTextOption), std::move(properties));
    }
    // Without the task option the value is empty, which makes this a plain start.
    return Launch(parser.value(TaskOption));
}

} // namespace platform::appmodel
