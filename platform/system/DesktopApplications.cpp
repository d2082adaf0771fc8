/*
 * Finds the applications that can open a file from the desktop's own entry files, and starts one
 * of them. ForFile gets the MIME type of a path, ForMimeType widens it to related type names and
 * looks each up in a freshly read Registry, and Load decides which entries are usable. CommandLine
 * expands an entry's Exec value for one file and Launch runs the result. No registry is kept
 * between calls, so changes on disk show at the next lookup, at the price of reading the folders
 * each time.
 */
#include "platform/system/DesktopApplications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace platform::system {

namespace {

using Group = QHash<QString, QString>;
using KeyFile = QHash<QString, Group>;

// A key file of the desktop (desktop entries, mimeapps.list, mimeinfo.cache): groups of
// key=value lines; comments and blank lines skipped; the first value of a key in a group holds.
KeyFile ReadKeyFile(const QString& path)
{
    // A file that can't be opened gives no groups, so callers treat a missing file like an empty
    // one.
    KeyFile groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    Group* current = nullptr;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The pointer leads into the hash and an insertion could invalidate it; groups are
            // inserted only here, where it is set anew. A repeated header continues its earlier
            // group.
            current = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines before the first header, lines without "=" and lines with an empty key. Only
        // the first "=" separates, so "a=b=c" gives the key "a" and the value "b=c".
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!current->contains(key))
            current->insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

// The escapes of a string value: \s \n \t \r \\ (and \; inside lists, kept for the split).
QString Unescape(const QString& value, bool keepListSeparators = false)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case ';':
            out += keepListSeparators ? QStringLiteral("\\;") : QStringLiteral(";");
            break;
        default:
            // Unknown escapes keep their backslash, so a \$ or \" in an Exec value reaches
            // SplitExec, which has its own escaping rules.
            out += QLatin1Char('\\');
            out += next;
        }
    }
    return out;
}

// Splits at semicolons, but not at escaped ones: "a\;b;c;" gives "a;b" and "c". Items are trimmed
// and empty ones dropped.
QStringList SplitList(const QString& value)
{
    QStringList items;
    QString current;
    const QString text = Unescape(value, true);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size() && text[i + 1] == QLatin1Char(';')) {
            current += QLatin1Char(';');
            ++i;
        } else if (text[i] == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                items << current.trimmed();
            current.clear();
        } else {
            current += text[i];
        }
    }
    // The last item needs no closing semicolon.
    if (!current.trimmed().isEmpty())
        items << current.trimmed();
    return items;
}

// For "Name" under de_DE this tries "Name[de_DE]", then "Name[de]", then plain "Name". An empty
// translation counts as missing.
QString Localized(const Group& group, const QString& key)
{
    const QString locale = QLocale().name(); // "de_DE"
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    for (const QString& tag : {locale, language}) {
        const auto it = group.constFind(QStringLiteral("%1[%2]").arg(key, tag));
        if (it != group.constEnd() && !it->isEmpty())
            return Unescape(*it);
    }
    return Unescape(group.value(key));
}

bool IsTrue(const QString& value)
{
    return value == QLatin1String("true") || value == QLatin1String("1");
}

// A relative path is ignored like an unset variable, and the fallback is used.
QString EnvironmentFolder(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : fallback;
}

// The fallback replaces only an unset or empty variable. Relative folders are dropped one by one,
// so a value made up of nothing else gives an empty list.
QStringList EnvironmentFolders(const char* name, const QString& fallback)
{
    QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        value = fallback;
    QStringList folders;
    for (const QString& f : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(f))
            folders << QDir::cleanPath(f);
    }
    return folders;
}

// The user's own folder comes first, which lets its entries hide those of the system folders.
QStringList DataFolders()
{
    QStringList folders{EnvironmentFolder("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"))};
    folders << EnvironmentFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    return folders;
}

// The mimeapps.list files in order of precedence.
QStringList MimeAppsLists()
{
    // The user's configuration comes first, then the system's, then the application folders;
    // Registry appends in this order, so earlier files rank higher.
    QStringList lists;
    lists << EnvironmentFolder("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")) + QStringLiteral("/mimeapps.list");
    for (const QString& f : EnvironmentFolders("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        lists << f + QStringLiteral("/mimeapps.list");
    for (const QString& f : DesktopApplications::ApplicationFolders())
        lists << f + QStringLiteral("/mimeapps.list");
    return lists;
}

// The program of a command: an executable file by its path, or found on PATH by its name.
QString ResolveProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    // A path must be absolute: "bin/tool" gives an empty string, since it would depend on the
    // current folder.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable() ? program : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// Exec split by the desktop entry quoting rules: blanks separate arguments, double quotes
// group, and inside them a backslash escapes " ` $ and \. None for an unclosed quote.
std::optional<QStringList> SplitExec(const QString& exec)
{
    QStringList args;
    QString current;
    // Tells an empty quoted argument from no argument at all: `run "" x` gives three arguments,
    // while repeated blanks add none.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // Before any other character, and outside quotes, the backslash is an ordinary
            // character.
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                current += exec[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument)
                args << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        args << current;
    return args;
}

// A snapshot of the entries and associations on disk. Read fills it and For ranks the ids of one
// type name; the lists may name ids that have no usable entry.
struct Registry {
    // Every usable entry by id, and the ids in order of folder precedence and name.
    QHash<QString, DesktopApplication> entries;
    QStringList order;
    QHash<QString, QStringList> defaults, added, cached;
    QHash<QString, QSet<QString>> removed;

    static Registry Read()
    {
        Registry r;
        QSet<QString> seen;
        for (const QString& folder : DesktopApplications::ApplicationFolders()) {
            QStringList found;
            QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                found << it.next();
            // The directory iterator promises no order, so sorting keeps the result the same from
            // run to run.
            found.sort();
            for (const QString& file : found) {
                // The id is the path below the folder with dashes for slashes:
                // "kde/viewer.desktop" becomes "kde-viewer.desktop".
                const QString id = QDir(folder).relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('-'));
                if (seen.contains(id))
                    continue; // a folder of higher precedence has it (perhaps hidden there)
                // Noted before loading, so an entry that Load refuses still hides one with the
                // same id in a later folder.
                seen.insert(id);
                if (auto app = DesktopApplications::Load(file, id)) {
                    r.entries.insert(id, *app);
                    r.order << id;
                }
            }
            const Group cache = ReadKeyFile(folder + QStringLiteral("/mimeinfo.cache")).value(QStringLiteral("MIME Cache"));
            // Appending keeps the folder order within each type.
            for (auto c = cache.constBegin(); c != cache.constEnd(); ++c)
                r.cached[c.key()] << SplitList(c.value());
        }
        for (const QString& list : MimeAppsLists()) {
            const KeyFile groups = ReadKeyFile(list);
            const auto take = [&](const QString& group, QHash<QString, QStringList>& into) {
                const Group g = groups.value(group);
                for (auto e = g.constBegin(); e != g.constEnd(); ++e)
                    into[e.key()] << SplitList(e.value());
            };
            take(QStringLiteral("Default Applications"), r.defaults);
            take(QStringLiteral("Added Associations"), r.added);
            // Removals from all the lists are merged into one set per type, whichever file they
            // come from.
            const Group g = groups.value(QStringLiteral("Removed Associations"));
            for (auto e = g.constBegin(); e != g.constEnd(); ++e)
                for (const QString& id : SplitList(e.value()))
                    r.removed[e.key()].insert(id);
        }
        return r;
    }

    // The ids for one type name, in the desktop's order.
    QStringList For(const QString& type) const
    {
        // Defaults come first, then added associations, and neither is filtered by the removals;
        // those apply only to the cached ids and to the types the entries declare themselves. An
        // id can appear more than once here, and ForMimeType keeps its first place.
        QStringList ids = defaults.value(type) + added.value(type);
        const QSet<QString> gone = removed.value(type);
        QStringList associated = cached.value(type);
        for (const QString& id : order) {
            if (entries.value(id).mimeTypes.contains(type))
                associated << id;
        }
        for (const QString& id : std::as_const(associated)) {
            if (!gone.contains(id))
                ids << id;
        }
        return ids;
    }
};

} // namespace

QStringList DesktopApplications::ApplicationFolders()
{
    QStringList folders;
    for (const QString& data : DataFolders()) {
        const QString f = data + QStringLiteral("/applications");
        // A folder named by both the home and the system variables keeps its first, higher place.
        if (!folders.contains(f))
            folders << f;
    }
    return folders;
}

std::optional<DesktopApplication> DesktopApplications::Load(const QString& filePath, const QString& id)
{
    const Group entry = ReadKeyFile(filePath).value(QStringLiteral("Desktop Entry"));
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return std::nullopt;
    // Hidden entries are deleted ones; terminal programs would start without a terminal.
    if (IsTrue(entry.value(QStringLiteral("Hidden"))) || IsTrue(entry.value(QStringLiteral("Terminal"))))
        return std::nullopt;
    // TryExec names a program that must be present for the entry to count as installed.
    const QString tryExec = Unescape(entry.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && ResolveProgram(tryExec).isEmpty())
        return std::nullopt;
    DesktopApplication app;
    app.id = id;
    app.filePath = filePath;
    app.name = Localized(entry, QStringLiteral("Name"));
    app.icon = Unescape(entry.value(QStringLiteral("Icon")));
    // Only the string escapes are undone here; quotes and field codes stay for SplitExec and
    // CommandLine.
    app.exec = Unescape(entry.value(QStringLiteral("Exec")));
    app.workingDirectory = Unescape(entry.value(QStringLiteral("Path")));
    app.mimeTypes = SplitList(entry.value(QStringLiteral("MimeType")));
    if (app.name.isEmpty() || app.exec.isEmpty())
        return std::nullopt;
    // The program is resolved already here, so an application whose executable is absent is not
    // offered.
    const auto args = SplitExec(app.exec);
    if (!args || args->isEmpty() || ResolveProgram(args->constFirst()).isEmpty())
        return std::nullopt;
    return app;
}

QList<DesktopApplication> DesktopApplications::ForMimeType(const QString& mimeType)
{
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    // The requested name stays in front, so applications for text/markdown are listed before those
    // that only know its ancestor text/plain. A type unknown to the MIME database is looked up
    // under the given name alone.
    QStringList names{mimeType};
    if (type.isValid()) {
        names << type.name() << type.aliases();
        for (const QString& ancestor : type.allAncestors())
            names << ancestor << db.mimeTypeForName(ancestor).aliases();
    }
    names.removeDuplicates();

    const Registry registry = Registry::Read();
    QList<DesktopApplication> apps;
    QSet<QString> listed;
    for (const QString& name : std::as_const(names)) {
        for (const QString& id : registry.For(name)) {
            // Associations may outlive an uninstalled application, so ids without an entry are
            // skipped. An application found under several names keeps its best place.
            const auto it = registry.entries.constFind(id);
            if (it == registry.entries.constEnd() || listed.contains(id))
                continue;
            listed.insert(id);
            apps.push_back(*it);
        }
    }
    return apps;
}

QList<DesktopApplication> DesktopApplications::ForFile(const QString& path)
{
    return ForMimeType(QMimeDatabase().mimeTypeForFile(path).name());
}

// Gives the program's path followed by its arguments, or nothing if Exec can't be split or its
// program isn't found.
std::optional<QStringList> DesktopApplications::CommandLine(const DesktopApplication& app, const QString& path)
{
    // Splitting comes before expansion, so blanks in a file name can't break an argument: "view
    // --open %f" with "/tmp/a b.txt" gives three arguments.
    const auto tokens = SplitExec(app.exec);
    if (!tokens || tokens->isEmpty())
        return std::nullopt;
    // Made absolute because the program may start in another working directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString url = QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded);
    bool fileGiven = false;
    QStringList args;
    for (const QString& token : *tokens) {
        // Standing alone, this code becomes two arguments, or none without an icon, which the
        // character loop below can't produce; inside a longer token it gives just the icon's name.
        if (token == QLatin1String("%i")) {
            if (!app.icon.isEmpty())
                args << QStringLiteral("--icon") << app.icon;
            continue;
        }
        QString out;
        // Separates an argument that was written empty, which is kept, from one whose codes
        // expanded to nothing.
        bool expanded = false;
        for (qsizetype i = 0; i < token.size(); ++i) {
            // A percent sign at the end of a token has no code after it and is kept as text.
            if (token[i] != QLatin1Char('%') || i + 1 == token.size()) {
                out += token[i];
                continue;
            }
            const QChar code = token[++i];
            expanded = true;
            switch (code.unicode()) {
            case '%': out += QLatin1Char('%'); break;
            case 'f':
            case 'F':
                out += absolute;
                fileGiven = true;
                break;
            case 'u':
            case 'U':
                out += url;
                fileGiven = true;
                break;
            case 'c': out += app.name; break;
            case 'k': out += app.filePath; break;
            case 'i': out += app.icon; break;
            default: break; // deprecated and unknown codes expand to nothing
            }
        }
        // An argument that was only a code expanding to nothing is dropped.
        if (!out.isEmpty() || !expanded)
            args << out;
    }
    if (args.isEmpty())
        return std::nullopt;
    const QString program = ResolveProgram(args.constFirst());
    if (program.isEmpty())
        return std::nullopt;
    // The bare name gives way to the path found on PATH, so what starts is the file that was
    // checked.
    args[0] = program;
    // An Exec without a file code still gets the file: "view" becomes the program followed by the
    // absolute path.
    if (!fileGiven)
        args << absolute;
    return args;
}

// Returns whether the process could be started, which says nothing about whether it managed to
// open the file.
bool DesktopApplications::Launch(const DesktopApplication& app, const QString& path)
{
    const auto command = CommandLine(app, path);
    if (!command)
        return false;
    QProcess process;
    process.setProgram(command->constFirst());
    // Arguments go to the program as a list without a shell, so quotes or dollar signs in a file
    // name have no special meaning.
    process.setArguments(command->mid(1));
    // A working directory that doesn't exist is ignored instead of making the start fail.
    if (!app.workingDirectory.isEmpty() && QFileInfo(app.workingDirectory).isDir())
        process.setWorkingDirectory(app.workingDirectory);
    // With the null device as its input, the program can't read from this application's standard
    // input.
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached, the program goes on running after this QProcess object and the application itself
    // are gone.
    return process.startDetached();
}

} // namespace platform::system
