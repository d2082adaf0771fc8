// Finding subtitle files: SRT names with and without the video's name, VobSub index files with
// and without their picture file, "id:", "index:" and "alt:" lines, and index files from
// anywhere (unknown languages, too large, too many tracks) that leave the rest of the list as it is.
#include "viewer/SubtitleTools.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using viewer::ExternalSubtitle;
using viewer::SubtitleTools;

namespace {

using Files = std::vector<std::pair<QString, QByteArray>>;

// One row of the table test. A row names the files to write, the video name to search with, and
// the descriptions the search must return in exactly that order.
struct Case {
    const char* what;
    // name and content of every file, in the order they are handed over
    Files files;
    // Rows with {} search without a video name, and "movie.srt" is then titled "movie". With the
    // name "movie" the title is what follows it: "movie.en.srt" gives "en" and "movie.srt" gives
    // an empty title.
    QString videoFileName;
    // "Srt|id|title|file names" or "VobSub|id|title|index,pictures"
    QStringList expected;
    // A row that leaves this out requires that the error callback is not called at all.
    int errors = 0;
};

// Only the two "id:" lines make tracks. The comment, size and timestamp lines around them must add
// nothing to the result.
const QByteArray kTwoTracks = "# VobSub index file, v7\nsize: 720x480\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n"
                              "id: de, index: 1\ntimestamp: 00:00:01:000, filepos: 000000800\n";

// Flattens a subtitle to one line so that whole results compare as string lists. An SRT with empty
// id and title becomes "Srt|||movie.srt".
QString Describe(const ExternalSubtitle& s)
{
    QStringList names;
    // The names keep the order of Files(), so the comparison also checks that the index comes
    // before its pictures.
    for (const auto& f : s.Files())
        names << f->Name();
    // The arguments go in through one arg() call, which replaces all places at once, so a percent
    // sign in a title cannot be taken for a place marker.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(s.Type() == ExternalSubtitle::TypeEnum::Srt ? QStringLiteral("Srt") : QStringLiteral("VobSub"), s.Id(), s.Title(),
             names.join(QLatin1Char(',')));
}

// The files written into `dir`, in the given order.
QList<platform::storage::StorageFilePtr> Written(const QTemporaryDir& dir, const Files& files)
{
    // The files stay under `dir`, which deletes its contents when destroyed, so it must outlive
    // every use of the returned list.
    QList<platform::storage::StorageFilePtr> out;
    for (const auto& [name, content] : files) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing writes out the buffered bytes before the file is handed on to be read.
        f.close();
        out << platform::storage::StorageFile::GetFileFromPath(f.fileName());
    }
    return out;
}

// Gives n "id:" lines that differ only in their number: for n = 2, "id: en, index: 0" and "id: en,
// index: 1".
QByteArray ManyTracks(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += "id: en, index: " + QByteArray::number(i) + "\n";
    return out;
}

} // namespace

TEST(SubtitleToolsTest, FindsTheSubtitlesAmongFiles)
{
    // The results come sorted by file name whatever the order handed over: "movie.en.srt" precedes
    // "movie.srt" because "e" sorts before "s". The oversized index ends in a valid "id:" line, so
    // it would yield a track if it were read despite its size. In the last row the lone byte E9 is
    // not valid UTF-8 and turns into the replacement character, EF BF BD.
    const std::vector<Case> cases = {
        {"picked files sorted by name: the index's tracks, then the SRT",
         {{"movie.srt", "1\n"}, {"movie.idx", kTwoTracks}, {"movie.sub", "pictures"}},
         {},
         {"VobSub|0|English|movie.idx,movie.sub", "VobSub|1|German|movie.idx,movie.sub", "Srt|movie|movie|movie.srt"}},
        {"an alt line renames the track before it",
         {{"movie.idx", "id: en, index: 0\nalt: Forced\nid: de, index: 1\n"}, {"movie.sub", ""}},
         {},
         {"VobSub|0|Forced|movie.idx,movie.sub", "VobSub|1|German|movie.idx,movie.sub"}},
        {"an id without an index part keeps the code as id; leading spaces and CRLF are fine",
         {{"a.idx", "   id: fr\r\nalt:  \r\n"}, {"A.SUB", ""}},
         {},
         {"VobSub|fr|French|a.idx,A.SUB"}},
        {"short, unknown and differently cased lines are ignored; alt before any track too",
         {{"a.idx", "alt: Nothing yet\nid: \nid:en\nID: en\nindex: 3\n"}, {"a.sub", ""}},
         {},
         {}},
        {"an index without its picture file gives nothing",
         {{"movie.idx", kTwoTracks}, {"movie.srt", "1\n"}, {"other.sub", ""}},
         {},
         {"Srt|movie|movie|movie.srt"}},
        {"with the video's name: labels after the name, the bare name empty, others skipped",
         {{"other.srt", ""}, {"movie.srt", ""}, {"moviestar.srt", ""}, {"movie.en.srt", ""}},
         QStringLiteral("movie"),
         {"Srt|en|en|movie.en.srt", "Srt|||movie.srt"}},
        {"the video's name is matched ignoring case",
         {{"MOVIE.DE.SRT", ""}},
         QStringLiteral("movie"),
         {"Srt|DE|DE|MOVIE.DE.SRT"}},
        {"with the video's name: only its own index",
         {{"other.idx", kTwoTracks}, {"other.sub", ""}, {"MOVIE.idx", "id: it, index: 0\n"}, {"movie.sub", ""}},
         QStringLiteral("movie"),
         {"VobSub|0|Italian|MOVIE.idx,movie.sub"}},
        {"other kinds of files are skipped",
         {{"movie.txt", ""}, {"movie.ass", ""}, {"movie.sub", ""}, {"movie", ""}},
         {},
         {}},
        {"an unknown language keeps its code as the title and is reported",
         {{"a.idx", "id: zz, index: 0\nid: en, index: 1\n"}, {"a.sub", ""}},
         {},
         {"VobSub|0|zz|a.idx,a.sub", "VobSub|1|English|a.idx,a.sub"},
         1},
        {"a code that is no language tag is reported the same way",
         {{"a.idx", "id: !?, index: 0\n"}, {"a.sub", ""}},
         {},
         {"VobSub|0|!?|a.idx,a.sub"},
         1},
        {"an index over the size limit is reported and skipped; the rest stays",
         {{"big.idx", QByteArray(SubtitleTools::kMaxIndexBytes + 1, ' ') + "id: en, index: 0\n"}, {"big.sub", ""}, {"z.srt", ""}},
         {},
         {"Srt|z|z|z.srt"},
         1},
        {"bytes that are not UTF-8 do not stop the index",
         {{"a.idx", "id: en, index: 0\nalt: Caf\xe9\n"}, {"a.sub", ""}},
         {},
         {"VobSub|0|Caf\xef\xbf\xbd|a.idx,a.sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own directory, since names such as "a.idx" recur and leftovers would
        // mix with the next row's files.
        QTemporaryDir dir;
        const auto files = Written(dir, c.files);
        int errors = 0;
        // The callback only counts; the kind of exception is not checked.
        const auto found = SubtitleTools::FindExternalSubtitles(files, c.videoFileName, [&](std::exception_ptr) { ++errors; });
        QStringList described;
        for (const auto& s : found)
            described << Describe(s);
        EXPECT_EQ(described, c.expected);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(SubtitleToolsTest, AnIndexNamingTooManyTracksIsCutAndReported)
{
    QTemporaryDir dir;
    // The file names a hundred times as many tracks as are allowed, yet a single error is
    // expected, not one for each track dropped.
    const auto files = Written(dir, {{"a.idx", ManyTracks(SubtitleTools::kMaxIndexTracks * 100)}, {"a.sub", ""}});
    int errors = 0;
    const auto found = SubtitleTools::FindExternalSubtitles(files, {}, [&](std::exception_ptr) { ++errors; });
    EXPECT_EQ(found.size(), size_t(SubtitleTools::kMaxIndexTracks));
    EXPECT_EQ(errors, 1);
}

TEST(SubtitleToolsTest, TheFolderFormListsItsFilesAndAMissingFolderGivesNothing)
{
    QTemporaryDir dir;
    // The files stay empty: SRT files are found by name, without needing any content.
    for (const char* name : {"film.srt", "film.en.srt", "clip.srt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto folder = platform::storage::StorageFolder::GetFolderFromPath(dir.path());
    const auto found = testsupport::Await(SubtitleTools::GetExternalSubtitles(QStringLiteral("film"), folder));
    // Stops the test here on a wrong count, because the next lines index into the list.
    ASSERT_EQ(found.size(), 2u);
    // "film.en.srt" sorts before "film.srt", so the labelled file comes first; "clip.srt" does not
    // belong to the video.
    EXPECT_EQ(found[0].Title(), QStringLiteral("en"));
    EXPECT_EQ(found[1].Title(), QString());
    EXPECT_TRUE(testsupport::Await(SubtitleTools::GetExternalSubtitles(QStringLiteral("film"), nullptr)).empty());
}

TEST(SubtitleToolsTest, LanguageNamesComeFromTwoAndThreeLetterCodes)
{
    // The flag is shared by all calls. Starting at false shows that a known code sets it, and the
    // step from "eng" to "qq" shows that an unknown code clears it.
    bool known = false;
    EXPECT_EQ(SubtitleTools::LanguageDisplayName(QStringLiteral("de"), &known), QStringLiteral("German"));
    EXPECT_TRUE(known);
    EXPECT_EQ(SubtitleTools::LanguageDisplayName(QStringLiteral("eng"), &known), QStringLiteral("English"));
    EXPECT_TRUE(known);
    EXPECT_EQ(SubtitleTools::LanguageDisplayName(QStringLiteral("qq"), &known), QStringLiteral("qq"));
    EXPECT_FALSE(known);
    EXPECT_EQ(SubtitleTools::LanguageDisplayName(QString(), &known), QString());
    EXPECT_FALSE(known);
}

TEST(SubtitleToolsTest, TrackTextsNameTheLanguageWithTheTrackTitle)
{
    // The title is trimmed and put in brackets after the language, or stands alone when there is
    // no language. Codes without a name, such as "und", are shown as they are, and blank input
    // gives an empty text.
    const struct {
        const char *language, *title, *expected;
    } table[] = {
        {"eng", "", "English"},
        {"ger", "", "German"},       // the bibliographic form Matroska files carry
        {"fre", "Forced", "French (Forced)"},
        {"de", "  Director  ", "German (Director)"},
        {"en-US", "", "English"},
        {"qaa", "Elvish", "qaa (Elvish)"}, // a tag without a name stays usable
        {"x!y", "", "x!y"},
        {"und", "", "und"},
        {"", "Commentary", "Commentary"},
        {"  ", "", ""},
    };
    for (const auto& c : table)
        EXPECT_EQ(SubtitleTools::TrackDisplayName(QString::fromUtf8(c.language), QString::fromUtf8(c.title)),
                  QString::fromUtf8(c.expected))
            << c.language << "|" << c.title;
}
