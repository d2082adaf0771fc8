/*
 * Voice-command XML is turned into definitions by Parse, which drops unusable sets and commands
 * with a written reason and throws only when the root is wrong or nothing usable remains.
 * Installing replaces the whole process-wide registry with the result. The registry and the list
 * of reasons share one mutex, and lookups hand out copies, so callers hold no reference into the
 * registry's own containers after the lock is released.
 */
#include "platform/voicecommands/VoiceCommandDefinitionManager.h"

#include "platform/data/XmlDocument.h"
#include "platform/foundation/Error.h"
#include "platform/storage/FileIO.h"

#include <QDebug>
#include <QMutex>
#include <QSet>

namespace platform::voicecommands {

using data::xml::XmlDocument;
using data::xml::XmlElement;
using data::xml::XmlNode;

namespace {
QMutex g_mutex;
// Keyed by command set name; this order also decides which set FindCommand looks at first.
std::map<QString, VoiceCommandDefinitionPtr> g_installed;
QStringList g_ignored;

const QString CommandModeProperty = QStringLiteral("commandMode");

// The child elements of `parent` named `name`, in order.
std::vector<XmlElement> Children(const XmlNode& parent, const QString& name)
{
    std::vector<XmlElement> out;
    for (XmlNode n = parent.FirstChild(); n; n = n.NextSibling())
        if (n.NodeType() == data::xml::NodeType::Element && n.NodeName() == name)
            out.push_back(n.AsElement());
    return out;
}

// Uses only the first child of that name. A missing child and a blank one both give an empty
// string.
QString ChildText(const XmlNode& parent, const QString& name)
{
    const auto children = Children(parent, name);
    return children.empty() ? QString() : children.front().InnerText().trimmed();
}

// Works on local data alone, so a throw from here leaves the installed definitions as they were.
// Names are compared exactly, including case.
VoiceCommandInstallReport Parse(const QString& xml)
{
    XmlDocument doc;
    doc.LoadXml(xml);
    const XmlElement root = doc.DocumentElement();
    if (!root || root.TagName() != QLatin1String("VoiceCommands"))
        throw PlatformError(hresult::E_InvalidArg, QStringLiteral("The voice-command definitions have no <VoiceCommands> root."));
    VoiceCommandInstallReport report;
    QSet<QString> setNames;
    for (const XmlElement& set : Children(root, QStringLiteral("CommandSet"))) {
        const QString setName = set.GetAttribute(QStringLiteral("Name"));
        QString language = set.GetAttribute(QStringLiteral("xml:lang"));
        // `Language` is only a fallback for a missing or empty `xml:lang`; a set with neither is
        // kept with an empty language.
        if (language.isEmpty())
            language = set.GetAttribute(QStringLiteral("Language"));
        if (setName.isEmpty() || setNames.contains(setName)) {
            report.Ignored << QStringLiteral("%1: a command set without a name of its own").arg(setName);
            continue;
        }
        std::vector<VoiceCommandInfo> commands;
        // Started anew for each set, so two sets may hold commands of the same name, while within
        // one set the first usable command wins.
        QSet<QString> names;
        for (const XmlElement& c : Children(set, QStringLiteral("Command"))) {
            VoiceCommandInfo info;
            info.Name = c.GetAttribute(QStringLiteral("Name"));
            info.Example = ChildText(c, QStringLiteral("Example"));
            info.Feedback = ChildText(c, QStringLiteral("Feedback"));
            for (const XmlElement& l : Children(c, QStringLiteral("ListenFor")))
                info.ListenFor << l.InnerText().trimmed();
            // Repeated properties of one name collect their values in document order; CommandMode
            // reads the first of them.
            for (const XmlElement& p : Children(c, QStringLiteral("SemanticProperty")))
                info.Properties[p.GetAttribute(QStringLiteral("Name"))].push_back(p.GetAttribute(QStringLiteral("Value")));
            const QString where = setName + QLatin1Char('/') + info.Name;
            if (info.Name.isEmpty())
                report.Ignored << where + QStringLiteral(": a command without a name");
            else if (names.contains(info.Name))
                report.Ignored << where + QStringLiteral(": a second command of that name");
            else if (info.CommandMode().isEmpty())
                report.Ignored << where + QStringLiteral(": no \"commandMode\"");
            else {
                // The name has to be recorded before the move below, which takes it out of `info`.
                names.insert(info.Name);
                commands.push_back(std::move(info));
            }
        }
        // The set's own entry comes after those of its commands. A set "A" whose one command is
        // nameless yields "A/: a command without a name" and then "A: no usable command".
        if (commands.empty()) {
            report.Ignored << setName + QStringLiteral(": no usable command");
            continue;
        }
        // Recorded only once the set has proved usable, so an empty set "A" does not block a
        // later, valid set "A".
        setNames.insert(setName);
        report.Definitions.push_back(std::make_shared<VoiceCommandDefinition>(setName, language, ChildText(set, QStringLiteral("AppName")),
                                                                             std::move(commands)));
    }
    // Refusing here keeps a document made up only of rejects from replacing a working installation
    // with an empty one.
    if (report.Definitions.empty())
        throw PlatformError(hresult::E_InvalidArg, QStringLiteral("The voice-command definitions hold no usable command."));
    return report;
}
} // namespace

// Empty when the property is missing, has no values or starts with a blank one, which is what
// makes Parse reject the command. The values " a " and "b" give "a".
QString VoiceCommandInfo::CommandMode() const
{
    const auto it = Properties.find(CommandModeProperty);
    return it == Properties.end() || it->second.empty() ? QString() : it->second.front().trimmed();
}

VoiceCommandDefinition::VoiceCommandDefinition(QString name, QString language, QString appName, std::vector<VoiceCommandInfo> commands)
    : _name(std::move(name)), _language(std::move(language)), _appName(std::move(appName)), _commands(std::move(commands))
{
}

// The pointer refers into this definition's own list, so it must not be used after the definition
// is gone.
const VoiceCommandInfo* VoiceCommandDefinition::Find(const QString& commandName) const
{
    for (const auto& c : _commands)
        if (c.Name == commandName)
            return &c;
    return nullptr;
}

// Replaces and does not merge: sets from an earlier install that are absent from `xml` disappear.
// Parsing and logging are done before the lock is taken, so readers wait only for the swap.
VoiceCommandInstallReport VoiceCommandDefinitionManager::InstallCommandDefinitions(const QString& xml)
{
    VoiceCommandInstallReport report = Parse(xml);
    for (const QString& why : report.Ignored)
        qWarning() << "voice commands: left out" << why;
    QMutexLocker lock(&g_mutex);
    g_installed.clear();
    for (const auto& d : report.Definitions)
        g_installed[d->Name()] = d;
    g_ignored = report.Ignored;
    return report;
}

// The errors for a null file, a failed read or unusable definitions all reach the caller through
// the task. The report is not passed on; IgnoredCommands gives the reasons afterwards.
QCoro::Task<void> VoiceCommandDefinitionManager::InstallCommandDefinitionsFromStorageFileAsync(storage::StorageFilePtr file)
{
    if (!file)
        throw ArgumentNullException(QStringLiteral("file"));
    auto read = storage::FileIO::ReadTextAsync(file);
    const QString text = co_await std::move(read);
    InstallCommandDefinitions(text);
}

// A snapshot: a later install changes the registry's map but not the copy already handed out.
std::map<QString, VoiceCommandDefinitionPtr> VoiceCommandDefinitionManager::InstalledCommandDefinitions()
{
    QMutexLocker lock(&g_mutex);
    return g_installed;
}

// When several sets have the command, the set whose name sorts first wins, whatever its language:
// "A" before "B", even if "B" came first in the document. The result is a copy because a pointer
// from Find could dangle once the lock is released and another install clears the registry.
std::optional<VoiceCommandInfo> VoiceCommandDefinitionManager::FindCommand(const QString& commandName)
{
    QMutexLocker lock(&g_mutex);
    for (const auto& [name, d] : g_installed)
        if (const auto* c = d->Find(commandName))
            return *c;
    return std::nullopt;
}

// The reasons belong to the last install that succeeded; one that threw leaves them unchanged.
QStringList VoiceCommandDefinitionManager::IgnoredCommands()
{
    QMutexLocker lock(&g_mutex);
    return g_ignored;
}

void VoiceCommandDefinitionManager::ResetForTesting()
{
    QMutexLocker lock(&g_mutex);
    g_installed.clear();
    g_ignored.clear();
}

} // namespace platform::voicecommands
