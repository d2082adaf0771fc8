/*
 * Checks how JumpList saves and loads its items, both through a plain backing file and through the
 * desktop's recently-used XBEL file. The desktop tests point XDG_DATA_HOME at a temporary
 * directory, save a list, and read the resulting XML with an independent parser instead of
 * trusting JumpList to read back its own output. They follow a list as it is merged with other
 * applications' bookmarks, shortened and cleared, and also cover a missing and a damaged file. The
 * support switch and the backing file are static settings, so tests set them before use and reset
 * them afterwards.
 */
#include "platform/system/JumpList.h"

#include "platform/foundation/Error.h"
#include "platform/security/ApiInformation.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace platform::system;

namespace {

// A folder for the desktop's data ($XDG_DATA_HOME) for one test.
class DesktopData {
public:
    // Create this before touching JumpList in a test: it redirects the data directory and resets
    // the two static settings, so an earlier test's choice of backing file or support does not
    // carry over.
    DesktopData()
    {
        _saved = qgetenv("XDG_DATA_HOME");
        // Kept beside the value because qgetenv gives an empty result both for an unset variable
        // and for one set to nothing.
        _had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", _dir.path().toUtf8());
        JumpList::SetBackingFileForTesting(QString());
        JumpList::SetSupportedForTesting(true);
    }
    ~DesktopData()
    {
        // An unset variable is removed again instead of being set to empty, so the environment
        // ends as it began.
        if (_had)
            qputenv("XDG_DATA_HOME", _saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString Path(const QString& name) const { return _dir.filePath(name); }

private:
    QTemporaryDir _dir;
    QByteArray _saved;
    bool _had = false;
};

// Flattened view of one bookmark element. ourExec is filled only when an application entry carries
// JumpList's own name; applications keeps the document order.
struct Bookmark {
    QString href, title, mime;
    QStringList applications;
    QString ourExec, modified;
};

// The bookmarks of a recently-used file as a desktop reads them.
std::vector<Bookmark> ReadBookmarks(const QString& path, QString* error = nullptr)
{
    std::vector<Bookmark> result;
    QFile file(path);
    // A file that cannot be opened gives no bookmarks and leaves the error text alone, so a caller
    // must check the count too.
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QDomDocument doc;
    // Namespace-aware, as the desktop's own reader is.
    QString message;
    // The true argument turns on namespace processing, without which the NS lookups below would
    // find nothing.
    if (!doc.setContent(file.readAll(), true, &message)) {
        if (error)
            *error = message.isEmpty() ? QStringLiteral("not XML") : message;
        return result;
    }
    // Elements are matched by namespace address and not by prefix, so the check does not depend on
    // which prefix the writer chose.
    const QString bookmarkNs = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
    const QString mimeNs = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
    const QDomNodeList bookmarks = doc.documentElement().elementsByTagName(QStringLiteral("bookmark"));
    for (int i = 0; i < bookmarks.size(); ++i) {
        const QDomElement b = bookmarks.at(i).toElement();
        Bookmark r;
        r.href = b.attribute(QStringLiteral("href"));
        // Missing elements and attributes give empty strings. The bookmarks in kOthers have no
        // title, for example, and read as an empty one.
        r.title = b.firstChildElement(QStringLiteral("title")).text();
        r.modified = b.attribute(QStringLiteral("modified"));
        const QDomNodeList mimes = b.elementsByTagNameNS(mimeNs, QStringLiteral("mime-type"));
        if (!mimes.isEmpty())
            r.mime = mimes.at(0).toElement().attribute(QStringLiteral("type"));
        const QDomNodeList apps = b.elementsByTagNameNS(bookmarkNs, QStringLiteral("application"));
        // Several applications can register for the same file, so all the names are collected,
        // while the command is kept only for our own.
        for (int a = 0; a < apps.size(); ++a) {
            const QDomElement app = apps.at(a).toElement();
            r.applications << app.attribute(QStringLiteral("name"));
            if (app.attribute(QStringLiteral("name")) == JumpList::ApplicationName())
                r.ourExec = app.attribute(QStringLiteral("exec"));
        }
        result.push_back(r);
    }
    return result;
}

// Returns the first bookmark with exactly this address, or null. The pointer refers into the
// vector and is invalid once the vector is assigned again.
const Bookmark* Find(const std::vector<Bookmark>& bookmarks, const QString& href)
{
    for (const auto& b : bookmarks)
        if (b.href == href)
            return &b;
    return nullptr;
}

QString Href(const QString& path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()); }

// Creates missing parent folders first, because the data directory may not exist yet. The file is
// closed on return, so JumpList then reads the complete content.
void Write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// What another application left in the list: its own file, and one file both use.
const char* kOthers = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///home/u/notes.txt" added="2026-01-01T10:00:00.000000Z" modified="2026-01-01T10:00:00.000000Z" visited="2026-01-01T10:00:00.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:applications>
          <bookmark:application name="Text Editor" exec="&apos;gnome-text-editor %u&apos;" modified="2026-01-01T10:00:00.000000Z" count="3"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///home/u/shared.zip" added="2026-01-02T10:00:00.000000Z" modified="2026-01-02T10:00:00.000000Z" visited="2026-01-02T10:00:00.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/zip"/>
        <bookmark:applications>
          <bookmark:application name="Files" exec="&apos;nautilus %u&apos;" modified="2026-01-02T10:00:00.000000Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

// Builds a list from pairs of display name and file path. The full path goes only into the
// description, so that is where a save can find the file; the arguments hold just a token made
// from the name.
JumpListPtr ListOf(const std::vector<std::pair<QString, QString>>& recent)
{
    auto list = std::make_shared<JumpList>();
    for (const auto& [name, path] : recent) {
        auto item = JumpListItem::CreateWithArguments(QStringLiteral("token-") + name, name);
        item->Description(path);
        item->GroupName(QStringLiteral("Recent"));
        list->Items().push_back(item);
    }
    // The two tasks: no file, so nothing of them in the desktop's list.
    for (const char* task : {"OpenArchive", "CreateArchive"}) {
        auto item = JumpListItem::CreateWithArguments(QString::fromLatin1(task), QString::fromLatin1(task));
        // This description is a phrase and not a path, and no group is set. That is what sets a
        // task apart from a recent file here.
        item->Description(QStringLiteral("Open or create"));
        list->Items().push_back(item);
    }
    return list;
}

} // namespace


TEST(JumpList, UnsupportedWhereTheDesktopHasNone)
{
    JumpList::SetSupportedForTesting(false);
    EXPECT_FALSE(JumpList::IsSupported());
    // The type is reported as present even with support switched off, so presence alone does not
    // tell a caller that the list can be used; IsSupported does.
    EXPECT_TRUE(platform::security::ApiInformation::IsTypePresent(QStringLiteral("Windows.UI.StartScreen.JumpList")));
    EXPECT_THROW(testsupport::Await(JumpList::LoadCurrentAsync()), platform::NotImplementedException);
    EXPECT_THROW(testsupport::Await(std::make_shared<JumpList>()->SaveAsync()), platform::NotImplementedException);
    // Restored by hand, since this test has no DesktopData object and the setting outlives it.
    JumpList::SetSupportedForTesting(true);
}

TEST(JumpList, FileBackedListRoundTrips)
{
    DesktopData data;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jumplist.json"));
    // From here on loading and saving use this JSON file. It does not exist yet, which makes the
    // first load a test of the missing-file case.
    JumpList::SetBackingFileForTesting(path);
    ASSERT_TRUE(JumpList::IsSupported());

    auto list = testsupport::Await(JumpList::LoadCurrentAsync());
    ASSERT_TRUE(list);
    // A missing file is not an error: it loads as an empty list with the Recent system group.
    EXPECT_TRUE(list->Items().empty());
    EXPECT_EQ(list->SystemGroupKind(), JumpListSystemGroupKind::Recent);

    auto item = JumpListItem::CreateWithArguments(QStringLiteral("open:1"), QStringLiteral("a.zip"));
    item->Description(QStringLiteral("/home/u/a.zip"));
    item->GroupName(QStringLiteral("Recent"));
    item->Logo(QUrl(QStringLiteral("ms-appx:///Assets/zip.png")));
    list->Items().push_back(item);
    list->Items().push_back(JumpListItem::CreateSeparator());
    // Differs from the value a fresh list has, so finding it after the reload proves that it was
    // stored.
    list->SystemGroupKind(JumpListSystemGroupKind::None);
    testsupport::Await(list->SaveAsync());

    auto again = testsupport::Await(JumpList::LoadCurrentAsync());
    // The separator counts as an item and keeps its place after the first one.
    ASSERT_EQ(again->Items().size(), 2u);
    const auto& first = again->Items()[0];
    EXPECT_EQ(first->Kind(), JumpListItemKind::Arguments);
    EXPECT_EQ(first->Arguments(), QStringLiteral("open:1"));
    EXPECT_EQ(first->DisplayName(), QStringLiteral("a.zip"));
    EXPECT_EQ(first->Description(), QStringLiteral("/home/u/a.zip"));
    EXPECT_EQ(first->GroupName(), QStringLiteral("Recent"));
    EXPECT_EQ(first->Logo(), QUrl(QStringLiteral("ms-appx:///Assets/zip.png")));
    EXPECT_EQ(again->Items()[1]->Kind(), JumpListItemKind::Separator);
    EXPECT_EQ(again->SystemGroupKind(), JumpListSystemGroupKind::None);

    // A damaged file fails the load instead of reading as an empty list.
    {
        QFile f(path);
        // Opening for writing only truncates the saved list. The enclosing scope closes the file,
        // so the broken text is on disk before the next load.
        f.open(QIODevice::WriteOnly);
        f.write("{ not json");
    }
    EXPECT_THROW(testsupport::Await(JumpList::LoadCurrentAsync()), platform::PlatformError);
    // The temporary directory goes away with this test, so the static path must not keep pointing
    // into it.
    JumpList::SetBackingFileForTesting(QString());
}

TEST(JumpList, SupportedOnThisDesktop)
{
    DesktopData data;
    EXPECT_TRUE(JumpList::IsSupported());
    auto list = testsupport::Await(JumpList::LoadCurrentAsync());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->Items().empty());
    // Shows that the redirected data directory is honoured; without that, the tests below would
    // write to the user's real list.
    EXPECT_EQ(JumpList::RecentlyUsedFile(), data.Path(QStringLiteral("recently-used.xbel")));
}

TEST(JumpList, RecentArchivesGoIntoTheDesktopsRecentlyUsedList)
{
    DesktopData data;
    const QString xbel = JumpList::RecentlyUsedFile();
    // Puts other applications' bookmarks in place first, so the save has to merge with them and
    // cannot simply write a new file.
    Write(xbel, kOthers);

    // The space and the non-ASCII letter test the escaping: they must come out as %20 and %C3%A4,
    // the latter being the two UTF-8 bytes of the letter.
    const QString a = QStringLiteral("/home/u/Downloads/Report 2026 \u00E4.zip");
    const QString b = QStringLiteral("/home/u/b.tar.gz");
    // The same file as the second bookmark in kOthers, so the save has to extend that entry and
    // not add another.
    const QString shared = QStringLiteral("/home/u/shared.zip");
    testsupport::Await(ListOf({{QStringLiteral("Report 2026 \u00E4.zip"), a}, {QStringLiteral("b.tar.gz"), b},
                               {QStringLiteral("shared.zip"), shared}})
                           ->SaveAsync());
    QString error;
    auto bookmarks = ReadBookmarks(xbel, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Two bookmarks were there and three files are saved, but shared.zip is in both sets: 2 + 3 -
    // 1 = 4.
    ASSERT_EQ(bookmarks.size(), 4u);
    // The other application's entry is untouched.
    const Bookmark* notes = Find(bookmarks, QStringLiteral("file:///home/u/notes.txt"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->applications, QStringList{QStringLiteral("Text Editor")});
    // The old time stamp must survive as well, because a changed one would move another
    // application's file within the desktop's list.
    EXPECT_EQ(notes->modified, QStringLiteral("2026-01-01T10:00:00.000000Z"));
    // Ours, with an escaped address, the name, the type and how to open it.
    const Bookmark* report = Find(bookmarks, Href(a));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->href.startsWith(QStringLiteral("file:///home/u/Downloads/Report%202026%20%C3%A4.zip")));
    EXPECT_EQ(report->title, QStringLiteral("Report 2026 \u00E4.zip"));
    EXPECT_EQ(report->mime, QStringLiteral("application/zip"));
    EXPECT_EQ(report->applications, QStringList{JumpList::ApplicationName()});
    // The stored command must match what JumpList itself reports as the way to start the
    // application.
    EXPECT_EQ(report->ourExec, JumpList::ApplicationExec());
    const Bookmark* tgz = Find(bookmarks, Href(b));
    ASSERT_TRUE(tgz);
    // The type covers the double ending .tar.gz as a whole, not just the .gz part.
    EXPECT_EQ(tgz->mime, QStringLiteral("application/x-compressed-tar"));
    // The list's order is the order of the times: the first entry is the newest.
    EXPECT_GT(report->modified, tgz->modified);
    // A file another application knows too gets our registration beside its own.
    const Bookmark* both = Find(bookmarks, Href(shared));
    ASSERT_TRUE(both);
    // Our name is added after the existing one; the order in the document is part of the check.
    EXPECT_EQ(both->applications, (QStringList{QStringLiteral("Files"), JumpList::ApplicationName()}));
    // The tasks are the desktop entry's actions, not recent files.
    for (const auto& bm : bookmarks)
        EXPECT_FALSE(bm.href.contains(QStringLiteral("Archive"))) << bm.href.toStdString();

    // A shorter list: what left it loses our registration, and a bookmark only we held goes.
    testsupport::Await(ListOf({{QStringLiteral("b.tar.gz"), b}})->SaveAsync());
    // The new assignment invalidates the pointers found earlier, so each bookmark is looked up
    // again from here on.
    bookmarks = ReadBookmarks(xbel);
    // Only our application was registered for this file, so the whole bookmark goes and not just
    // the registration.
    EXPECT_FALSE(Find(bookmarks, Href(a)));
    ASSERT_TRUE(Find(bookmarks, Href(shared)));
    // The bookmark stays because Files still holds it; only our name is gone.
    EXPECT_EQ(Find(bookmarks, Href(shared))->applications, QStringList{QStringLiteral("Files")});
    EXPECT_TRUE(Find(bookmarks, Href(b)));
    EXPECT_TRUE(Find(bookmarks, QStringLiteral("file:///home/u/notes.txt")));

    // Cleared: none of ours is left, the others' are.
    auto cleared = testsupport::Await(JumpList::LoadCurrentAsync());
    // Changes the list that was loaded back instead of building a new one, so clearing also works
    // after a round trip.
    cleared->Items().clear();
    cleared->SystemGroupKind(JumpListSystemGroupKind::None);
    testsupport::Await(cleared->SaveAsync());
    bookmarks = ReadBookmarks(xbel);
    // notes.txt and shared.zip remain, the two that other applications put there; b.tar.gz was
    // ours alone and is gone.
    ASSERT_EQ(bookmarks.size(), 2u);
    for (const auto& bm : bookmarks)
        EXPECT_FALSE(bm.applications.contains(JumpList::ApplicationName())) << bm.href.toStdString();
}

TEST(JumpList, ANewRecentlyUsedListIsMadeAndTheSavedListComesBack)
{
    DesktopData data;
    // No recently-used file exists in the fresh data directory, so the save has to create it.
    auto list = ListOf({{QStringLiteral("a.7z"), QStringLiteral("/tmp/a.7z")}});
    testsupport::Await(list->SaveAsync());
    const auto bookmarks = ReadBookmarks(JumpList::RecentlyUsedFile());
    // Three items were saved but only one names a file; the two tasks must not become bookmarks.
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].href, QStringLiteral("file:///tmp/a.7z"));
    EXPECT_EQ(bookmarks[0].mime, QStringLiteral("application/x-7z-compressed"));
    // Which files the user opened is for the user alone.
    EXPECT_EQ(QFileInfo(JumpList::RecentlyUsedFile()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions{});
    // The whole list, tasks included, is what the next load gives.
    auto again = testsupport::Await(JumpList::LoadCurrentAsync());
    // One file and two tasks come back in their saved order, although the recently-used file shows
    // a single bookmark.
    ASSERT_EQ(again->Items().size(), 3u);
    EXPECT_EQ(again->Items()[0]->Arguments(), QStringLiteral("token-a.7z"));
    EXPECT_EQ(again->Items()[1]->Arguments(), QStringLiteral("OpenArchive"));
    EXPECT_EQ(again->Items()[2]->Arguments(), QStringLiteral("CreateArchive"));
}

TEST(JumpList, ADamagedRecentlyUsedListIsLeftAloneAndTheSaveFails)
{
    DesktopData data;
    const QString xbel = JumpList::RecentlyUsedFile();
    // The text breaks off inside a tag, so it is not well-formed XML and cannot be merged with.
    Write(xbel, "<xbel version=\"1.0\"><bookmark href=\"file:///x\"");
    // The save must report the failure. Starting over with a new file would throw away the
    // bookmarks of other applications.
    EXPECT_THROW(testsupport::Await(ListOf({{QStringLiteral("a.zip"), QStringLiteral("/tmp/a.zip")}})->SaveAsync()),
                 platform::PlatformError);
    QFile f(xbel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compares the raw bytes, so even a partial repair or a rewrite of the damaged file would be
    // noticed.
    EXPECT_EQ(f.readAll(), QByteArray("<xbel version=\"1.0\"><bookmark href=\"file:///x\""));
    // Nothing half-written beside it.
    EXPECT_EQ(QDir(QFileInfo(xbel).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("recently-used.xbel")});
}
