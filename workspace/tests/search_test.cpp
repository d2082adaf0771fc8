// Search by name over real archives (Python's zipfile): the wildcard matcher as a table, the walk
// below the folder on screen in its order, results streaming in while the walk runs, a newer
// search abandoning an older one, a failing walk, and extract all of the results.
#include "support/WorkspaceTestSupport.h"

#include "workspace/MediaFileItems.h"
#include "workspace/SearchViewModel.h"
#include "workspace/WildcardPattern.h"

#include <QDirIterator>

using namespace wstest;
using namespace workspace;

namespace {

TEST(WildcardPattern, MatchesNamesAsTheSearchBoxMeansThem)
{
    struct Case {
        QString pattern, name;
        bool matches;
    };
    const Case cases[] = {
        // Not anchored: a match may lie anywhere.
        {"*.txt", "notes.txt.bak", true},
        {"txt", "report.txt", true},
        {"port", "report.txt", true},
        // Case folded, ASCII and beyond.
        {"TXT", "report.txt", true},
        {u"ÄRGER"_qs, u"das ärger.txt"_qs, true},
        {u"ΣΟΦΙΑ"_qs, u"σοφια.doc"_qs, true},
        {u"σ"_qs, u"ς"_qs, true}, // final sigma folds to sigma
        {u"ПРИВЕТ"_qs, u"привет.txt"_qs, true},
        {u"Ǆ"_qs, u"ǆ"_qs, true}, // title- and upper-case digraph fold together
        {u"ä"_qs, "a", false},
        {u"CAFÉ"_qs, u"le café.txt"_qs, true},
        {"caf?", u"CAFÉ"_qs, true}, // ? takes one Latin-1 letter
        {"caf", u"CAFÉ"_qs, true},
        {"e", u"é"_qs, false},
        {u"\u039C"_qs, u"\u00B5"_qs, true}, // capital mu and the micro sign fold together
        {u"\u212A"_qs, "k", true},          // the Kelvin sign folds to an ASCII k
        {"K", u"\u212A.txt"_qs, true},
        // Every character but * and ? is literal: dots, brackets, backslashes, plus, caret, dollar.
        {"a.b", "xa.by", true},
        {"a.b", "axb", false},
        {"[ab]", "x[ab]y", true},
        {"[ab]", "a", false},
        {"(x)+", "(x)+", true},
        {"(x)+", "xx", false},
        {"\\d", "\\d", true},
        {"\\d", "5", false},
        {"^a$", "^a$", true},
        {"^a$", "a", false},
        {"a b", "a b.txt", true},
        {"a b", "ab.txt", false},
        // ? is exactly one character, at either end or inside.
        {"??", "ab", true},
        {"??", "a", false},
        {"?a", "ba", true},
        {"?a", "a", false},
        {"a?", "a", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        // * is any run, none included, at either end or inside.
        {"*a", "ba", true},
        {"a*", "a", true},
        {"a*c", "ac", true},
        {"a*c", "a...c", true},
        {"b*a", "ab", false},
        {"a*a", "a", false},
        {"a*b*a", "aba", true},
        {"**", "", true},
        {"?*?", "ab", true},
        {"?*?", "a", false},
        // A piece that overlaps itself.
        {"aab", "aaab", true},
        // One code point for ?, also outside the first plane.
        {u"?"_qs, u"😀"_qs, true},
        {u"??"_qs, u"😀"_qs, false},
        {u"a?b"_qs, u"a😀b"_qs, true},
        // Line breaks in names are characters like any other.
        {"a?b", "a\nb", true},
        {"a*b", "a\nx\nb", true},
        {"a\nb", "xa\nby", true},
        {"ab", "a\nb", false},
        // The empty pattern matches every name.
        {"", "anything", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("pattern '%1' name '%2'").arg(c.pattern, c.name)));
        const WildcardPattern pattern(c.pattern);
        EXPECT_EQ(pattern.Matches(c.name), c.matches);
        // The same name as the engine stores it: UTF-16, and Latin-1 bytes where it fits.
        std::vector<char32_t> buffer;
        EXPECT_EQ(pattern.Matches(vestrel::NameView(c.name.utf16(), c.name.size(), true), buffer), c.matches) << "as UTF-16";
        const bool latin1 = std::all_of(c.name.begin(), c.name.end(), [](QChar ch) { return ch.unicode() <= 0xFF; });
        if (latin1) {
            const QByteArray bytes = c.name.toLatin1();
            EXPECT_EQ(pattern.Matches(vestrel::NameView(bytes.constData(), bytes.size(), false), buffer), c.matches) << "as Latin-1";
        }
    }
}

TEST(WildcardPattern, ABufferIsReusedAcrossNamesOfAnyLength)
{
    const WildcardPattern pattern(u"x?z");
    std::vector<char32_t> buffer;
    EXPECT_TRUE(pattern.Matches(QString(5000, QLatin1Char('a')) + QStringLiteral("xyz"), buffer));
    EXPECT_FALSE(pattern.Matches(u"xz", buffer)) << "nothing of the longer name before is left in the buffer";
    EXPECT_TRUE(pattern.Matches(u"XYZ", buffer));
}


class SearchTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        Python(QStringLiteral("import zipfile\n"
                              "z=zipfile.ZipFile('a.zip','w')\n"
                              "for n in ['top.txt','Report.TXT','docs/readme.txt','docs/img/p.png','docs/notes.txt.bak',"
                              "'other/txt/inside.dat','other/z.txt','docs/axb.md','docs/a.b.md']:\n"
                              "    z.writestr(n, n)\n"
                              "z.close()\n"));
        archive = Open(QStringLiteral("a.zip"));
    }

    static QStringList ResultPaths(const SearchViewModel& vm)
    {
        QStringList paths;
        for (const auto& item : vm.ResultList())
            paths << item->ArchiveEntry()->Path();
        return paths;
    }

    QStringList SearchFor(SearchViewModel& vm, std::optional<QString> query)
    {
        Await(vm.Search(std::move(query)));
        return ResultPaths(vm);
    }

    std::shared_ptr<ArchiveViewModel> archive;
};

TEST_F(SearchTest, FindsFilesBelowTheFolderOnScreenInWalkOrder)
{
    auto vm = std::make_shared<SearchViewModel>();
    // The matching files of a folder before those of its subfolders, depth first; the folder
    // named "txt" itself never, nor the file inside it whose own name does not match.
    EXPECT_EQ(SearchFor(*vm, QStringLiteral("*.txt")),
              (QStringList{"top.txt", "Report.TXT", "docs\\readme.txt", "docs\\notes.txt.bak", "other\\z.txt"}));
    EXPECT_EQ(vm->QueryText(), QString(u"\u201C*.txt\u201D"_qs));
    EXPECT_EQ(vm->Results()->Size(), 5u);
    EXPECT_TRUE(vm->IsExtractAllEnabled());
    EXPECT_EQ(vm->Model(), app->ArchiveModel());

    EXPECT_EQ(SearchFor(*vm, QStringLiteral("a.b")), (QStringList{"docs\\a.b.md"}));
    // Items of the kind of their names.
    ASSERT_EQ(SearchFor(*vm, QStringLiteral("P.PNG")), (QStringList{"docs\\img\\p.png"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<ImageFileItem>(vm->ResultList()[0]));

    // From a subfolder: it and below, not its siblings or the files above it.
    archive->ShowFolder(std::dynamic_pointer_cast<FolderItem>(ItemNamed(*archive, QStringLiteral("docs")))->Folder());
    EXPECT_EQ(SearchFor(*vm, QString()),
              (QStringList{"docs\\readme.txt", "docs\\notes.txt.bak", "docs\\axb.md", "docs\\a.b.md", "docs\\img\\p.png"}))
        << "an empty query matches every file";
    EXPECT_EQ(SearchFor(*vm, QStringLiteral("z.txt")), QStringList{});
    EXPECT_FALSE(vm->IsExtractAllEnabled());
    EXPECT_EQ(vm->QueryText(), QString(u"\u201Cz.txt\u201D"_qs));

    // No query at all: nothing is searched.
    EXPECT_EQ(SearchFor(*vm, std::nullopt), QStringList{});
    EXPECT_EQ(vm->QueryText(), QString(u"\u201C\u201D"_qs));
    EXPECT_EQ(vm->Results()->Size(), 0u);
}

TEST_F(SearchTest, TheWalkOverTheEnginesTreeFollowsItsFoldersInOrder)
{
    // Folders nested up to six deep, files and folders interleaved in the archive, names stored
    // as Latin-1 and as UTF-16: the search of everything lists the files in the order of a walk
    // through Files() and Folders(), and a pattern finds exactly the names it matches.
    Python(QStringLiteral("import zipfile, random\n"
                          "r=random.Random(7)\n"
                          "z=zipfile.ZipFile('tree.zip','w')\n"
                          "names=['a','B','caf\u00e9','\u03a9mega','x7','\u00c9t\u00e9','plain']\n"
                          "for i in range(6000):\n"
                          "    depth=r.randint(0,6)\n"
                          "    parts=[r.choice(names)+str(r.randint(0,3)) for _ in range(depth)]\n"
                          "    z.writestr('/'.join(parts+['%s%d.txt' % (r.choice(names), i)]), '')\n"
                          "z.close()\n"));
    archive = Open(QStringLiteral("tree.zip"));
    const auto root = archive->CurrentFolder();
    const auto paths = [](const std::vector<vestrel::IArchiveFilePtr>& files) {
        QStringList list;
        for (const auto& file : files)
            list << file->Path();
        return list;
    };
    const std::vector<vestrel::IArchiveFilePtr> walked = SearchViewModel::FilesBelow(root);
    ASSERT_EQ(walked.size(), 6000u);
    EXPECT_EQ(paths(Await(SearchViewModel::SearchAsync(root, QString()))), paths(walked));
    for (const QString& query : {QStringLiteral("*7?.TXT"), QString(u"CAF\u00C9"_qs), QString(u"\u03C9MEGA*1"_qs), QString(u"\u00E9t\u00C9"_qs)}) {
        SCOPED_TRACE(query.toStdString());
        const WildcardPattern pattern(query);
        QStringList expected;
        for (const auto& file : walked)
            if (pattern.Matches(file->Name()))
                expected << file->Path();
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(paths(Await(SearchViewModel::SearchAsync(root, query))), expected);
    }
}

TEST_F(SearchTest, WithoutAnOpenArchiveTheResultsStayEmpty)
{
    app->ArchiveModel(nullptr);
    auto vm = std::make_shared<SearchViewModel>();
    EXPECT_EQ(SearchFor(*vm, QStringLiteral("*")), QStringList{});
    EXPECT_EQ(vm->QueryText(), QString(u"\u201C*\u201D"_qs));
}

TEST_F(SearchTest, AFailingWalkReachesTheCaller)
{
    app->CurrentArchiveFolder(std::make_shared<FailingFolder>());
    auto vm = std::make_shared<SearchViewModel>();
    EXPECT_THROW(Await(vm->Search(QStringLiteral("*"))), std::runtime_error);
    EXPECT_TRUE(vm->ResultList().empty());
    // The next search after the failure works.
    app->CurrentArchiveFolder(archive->CurrentFolder());
    EXPECT_EQ(SearchFor(*vm, QStringLiteral("top")), QStringList{"top.txt"});
}

TEST_F(SearchTest, ResultsStreamInWhileTheWalkRunsAndANewerSearchDropsTheOlder)
{
    Python(QStringLiteral("import zipfile\n"
                          "z=zipfile.ZipFile('big.zip','w')\n"
                          "for i in range(40000): z.writestr('d%d/f%05d.txt' % (i % 20, i), '')\n"
                          "z.close()\n"));
    archive = Open(QStringLiteral("big.zip"));
    auto vm = std::make_shared<SearchViewModel>();
    bool done = false;
    size_t shownWhileRunning = 0;
    vm->Results()->VectorChanged([&](auto*, const auto&) {
        if (!done && shownWhileRunning == 0)
            shownWhileRunning = vm->Results()->Size();
    });
    [](std::shared_ptr<SearchViewModel> vm, bool& done) -> QCoro::Task<void> {
        auto searching = vm->Search(QStringLiteral("f*.txt"));
        co_await std::move(searching);
        done = true;
    }(vm, done);
    ASSERT_TRUE(SpinUntil([&] { return done; }, 60000));
    EXPECT_GT(shownWhileRunning, 0u);
    EXPECT_LT(shownWhileRunning, 40000u) << "the first results showed before the last were found";
    ASSERT_EQ(vm->ResultList().size(), 40000u);
    // Walk order: d0's files (0, 20, 40, ...), then d1's, and so on; the grid's list is the same.
    EXPECT_EQ(vm->ResultList()[0]->Name(), QStringLiteral("f00000.txt"));
    EXPECT_EQ(vm->ResultList()[1]->Name(), QStringLiteral("f00020.txt"));
    EXPECT_EQ(vm->ResultList()[2000]->Name(), QStringLiteral("f00001.txt"));
    for (uint32_t i : {0u, 1999u, 2000u, 39999u})
        EXPECT_EQ(platform::Unbox<DataItem>(vm->Results()->GetAt(i)), vm->ResultList()[i]);

    // A search started while another streams: none of the older one's results reach the list.
    bool first = false;
    [](std::shared_ptr<SearchViewModel> vm, bool& done) -> QCoro::Task<void> {
        try {
            auto searching = vm->Search(QStringLiteral("*"));
            co_await std::move(searching);
        } catch (...) {
        }
        done = true;
    }(vm, first);
    ASSERT_TRUE(SpinUntil([&] { return !vm->ResultList().empty(); }, 60000));
    EXPECT_EQ(SearchFor(*vm, QStringLiteral("f0000?.txt")),
              (QStringList{"d0\\f00000.txt", "d1\\f00001.txt", "d2\\f00002.txt", "d3\\f00003.txt", "d4\\f00004.txt",
                           "d5\\f00005.txt", "d6\\f00006.txt", "d7\\f00007.txt", "d8\\f00008.txt", "d9\\f00009.txt"}));
    ASSERT_TRUE(SpinUntil([&] { return first; }, 60000));
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(vm->ResultList().size(), 10u);
    EXPECT_EQ(vm->Results()->Size(), 10u);
}

TEST_F(SearchTest, ExtractAllWritesTheFoundFilesIntoTheChosenFolder)
{
    auto vm = std::make_shared<SearchViewModel>();
    SearchFor(*vm, QStringLiteral("*.txt"));
    folderPicker.Script({Path(QStringLiteral("out"))});
    Await(vm->ExtractAllAsync());
    QStringList written;
    QDirIterator it(Path(QStringLiteral("out")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << QDir(Path(QStringLiteral("out"))).relativeFilePath(it.next());
    written.sort();
    // Straight into the chosen folder, no folder named after the archive; each file at its own name.
    EXPECT_EQ(written, (QStringList{"Report.TXT", "notes.txt.bak", "readme.txt", "top.txt", "z.txt"}));
    EXPECT_TRUE(messages.empty());
}

} // namespace
