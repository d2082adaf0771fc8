/*
 * Checks how texts are found by language, how languages are chosen and named, and how ms-appx
 * addresses turn into resource paths. The StringMaps fixture writes small XML maps into a
 * temporary folder and makes it the strings root; lookups then follow the current language
 * override and fall back to English. The strings root, the override and Qt's message handler are
 * shared by the whole process, so scope objects and TearDown put them back. The remaining tests
 * use the maps and files compiled into the executable, or need no maps.
 */
#include "platform/foundation/Error.h"
#include "platform/resources/AppUri.h"
#include "platform/resources/ApplicationLanguages.h"
#include "platform/resources/ResourceLoader.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::resources;
using platform::globalization::ApplicationLanguages;
using platform::globalization::Language;

namespace {

// Counts the warnings that mention `needle` while installed.
class WarningCounter {
public:
    // Qt takes a plain function pointer as handler, so the lambda cannot capture and the needle
    // and count live in statics. Both are set before the handler is installed. Because they are
    // shared, only one counter can be in use at a time.
    explicit WarningCounter(QString needle)
    {
        Needle() = std::move(needle);
        Count() = 0;
        _previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Messages are not passed on to the previous handler, so while a counter is installed
            // other output through Qt's logging is swallowed.
            if (type == QtWarningMsg && text.contains(Needle()))
                ++Count();
        });
    }
    ~WarningCounter() { qInstallMessageHandler(_previous); }
    int Value() const { return Count(); }

private:
    static QString& Needle()
    {
        static QString needle;
        return needle;
    }
    static int& Count()
    {
        static int count = 0;
        return count;
    }
    QtMessageHandler _previous;
};

// Sets a language override and restores the one found at construction, which is read before the
// new tag is set. Scopes can nest: leaving a French scope inside an English one brings English
// back.
class OverrideScope {
public:
    explicit OverrideScope(const QString& tag) : _previous(ApplicationLanguages::PrimaryLanguageOverride())
    {
        ApplicationLanguages::PrimaryLanguageOverride(tag);
    }
    ~OverrideScope() { ApplicationLanguages::PrimaryLanguageOverride(_previous); }

private:
    QString _previous;
};

// String maps in a temporary folder, laid out like resources/strings.
class StringMaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        // The English map holds every key the lookup tests expect to find in "Resources", which
        // makes it the fallback. Its Markup text has XML escapes that must come back decoded.
        Write("en-US/Resources.xml", R"(<map><string key="Apple">Apple</string>
            <string key="ExtractAllAppBarButton/Label">Extract all</string>
            <string key="EnglishOnly">Only in English</string>
            <string key="Markup">a &lt; b &amp; "c"</string></map>)");
        // EnglishOnly and Markup are left out on purpose of the lookup: asking for them in German
        // has to reach the English map.
        Write("de-DE/Resources.xml", R"(<?xml version="1.0" encoding="utf-8"?>
            <map><string key="Apple">Apfel</string><string key="ExtractAllAppBarButton/Label">Alle extrahieren</string></map>)");
        Write("de-DE/Vestrel.Tools.UWP/Resources.xml", R"(<map><string key="Retry">Wiederholen</string></map>)");
        Write("en-US/Vestrel.Tools.UWP/Resources.xml", R"(<map><string key="Retry">Retry</string></map>)");
        // The string element is never closed, so parsing fails after the key x has already been
        // seen.
        Write("fr-FR/Broken.xml", R"(<map><string key="x">never closed</map>)");
        // Lies in the root, beside the language folders, exactly where "../secret" leads from
        // en-US. It has the key Apple, so a lookup that climbed out would return "outside".
        Write("secret.xml", R"(<map><string key="Apple">outside</string></map>)");
        ResourceStore::StringsRoot(_dir.path());
    }
    // Runs before _dir is destroyed, so the store does not keep a root that no longer exists.
    void TearDown() override { ResourceStore::StringsRoot(QString()); }

    // Creates the missing parent folders first, as QFile does not. The file is flushed and closed
    // when it goes out of scope. A failed ASSERT leaves only this helper, not the calling SetUp.
    void Write(const QString& relative, const char* text)
    {
        QString path = _dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir _dir;
};

} // namespace

TEST_F(StringMaps, LooksUpInTheChosenLanguageAndFallsBackToEnglish)
{
    // Fetched once, before any override is set. The same loader must follow each later change of
    // language, so it may not fix its language when created.
    auto loader = ResourceLoader::GetForCurrentView();
    {
        OverrideScope german(QStringLiteral("de-DE"));
        EXPECT_EQ(loader->GetString(QStringLiteral("Apple")), QStringLiteral("Apfel"));
        EXPECT_EQ(loader->GetString(QStringLiteral("ExtractAllAppBarButton/Label")), QStringLiteral("Alle extrahieren"));
        EXPECT_EQ(loader->GetString(QStringLiteral("EnglishOnly")), QStringLiteral("Only in English"));
        EXPECT_EQ(ResourceLoader::GetForViewIndependentUse(QStringLiteral("Vestrel.Tools.UWP/Resources"))
                      ->GetString(QStringLiteral("Retry")),
                  QStringLiteral("Wiederholen"));
    }
    {
        OverrideScope austrian(QStringLiteral("de-AT")); // no such folder: the same language serves
        EXPECT_EQ(loader->GetString(QStringLiteral("Apple")), QStringLiteral("Apfel"));
    }
    {
        OverrideScope english(QStringLiteral("en-US"));
        EXPECT_EQ(loader->GetString(QStringLiteral("Apple")), QStringLiteral("Apple"));
        EXPECT_EQ(loader->GetString(QStringLiteral("Markup")), QStringLiteral("a < b & \"c\""));
    }
    {
        // There is neither a ja-JP folder nor another Japanese one, so the lookup ends at English.
        OverrideScope unknown(QStringLiteral("ja-JP"));
        EXPECT_EQ(loader->GetString(QStringLiteral("Apple")), QStringLiteral("Apple"));
    }
    // Leaving out the map name means "Resources", and both ways of asking give the same loader.
    EXPECT_EQ(ResourceLoader::GetForCurrentView(QStringLiteral("Resources")), loader) << "one loader per map";
}

TEST_F(StringMaps, MissingKeysBrokenMapsAndUnsafeMapNamesReadAsEmpty)
{
    OverrideScope english(QStringLiteral("en-US"));
    auto loader = ResourceLoader::GetForViewIndependentUse(QStringLiteral("Resources"));
    {
        // Two lookups of the same missing key return empty both times but may log only one
        // warning.
        WarningCounter warnings(QStringLiteral("NoSuchKey"));
        EXPECT_EQ(loader->GetString(QStringLiteral("NoSuchKey")), QString());
        EXPECT_EQ(loader->GetString(QStringLiteral("NoSuchKey")), QString());
        EXPECT_EQ(warnings.Value(), 1) << "a missing key is logged once";
    }
    {
        // Broken.xml exists only under fr-FR, so the override is needed to reach it. The text read
        // before the parse error must not be returned.
        OverrideScope french(QStringLiteral("fr-FR"));
        WarningCounter warnings(QStringLiteral("Broken"));
        EXPECT_EQ(ResourceLoader::GetForViewIndependentUse(QStringLiteral("Broken"))->GetString(QStringLiteral("x")), QString());
        EXPECT_GE(warnings.Value(), 1) << "a malformed map is reported";
    }
    // An empty result has to come from refusing the name, not from a missing file: "../secret" and
    // "./Resources" would both lead to real maps containing Apple. The last name holds a single
    // backslash once the C++ escape is resolved.
    for (const char* map : {"../secret", "/etc/passwd", "a//b", "..", "./Resources", "a\\b"})
        EXPECT_EQ(ResourceLoader::GetForViewIndependentUse(QString::fromLatin1(map))->GetString(QStringLiteral("Apple")), QString())
            << map;
}

TEST_F(StringMaps, LanguagesAndTheOverride)
{
    // The names come from the folders, with English first instead of in alphabetical order. The
    // loose secret.xml in the root does not count as a language.
    EXPECT_EQ(ApplicationLanguages::ManifestLanguages(),
              (QStringList{QStringLiteral("en-US"), QStringLiteral("de-DE"), QStringLiteral("fr-FR")}));

    QStringList seen;
    // Calling the event with a handler subscribes it and gives a token; calling it with that token
    // further down unsubscribes it. The handler refers to the local list, so it must be removed
    // before the test ends.
    auto token = ApplicationLanguages::PrimaryLanguageOverrideChanged()([&](const QString& tag) { seen << tag; });
    {
        OverrideScope german(QStringLiteral("de-DE"));
        EXPECT_EQ(ApplicationLanguages::PrimaryLanguageOverride(), QStringLiteral("de-DE"));
        EXPECT_EQ(ApplicationLanguages::Languages().first(), QStringLiteral("de-DE"));
        EXPECT_EQ(ApplicationLanguages::Languages().last(), QStringLiteral("en-US"));
        // A malformed tag is rejected before anything changes: the override stays de-DE, and the
        // list of seen changes gets no entry for it.
        EXPECT_THROW(ApplicationLanguages::PrimaryLanguageOverride(QStringLiteral("not a tag")), platform::ArgumentException);
        EXPECT_EQ(ApplicationLanguages::PrimaryLanguageOverride(), QStringLiteral("de-DE"));
    }
    ApplicationLanguages::PrimaryLanguageOverrideChanged()(token);
    // One change on entering the German scope and one on leaving it, when the earlier state
    // without an override is restored.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("de-DE"), QString()}));

    // Without an override the system's language leads.
    QLocale previous;
    // The default locale belongs to the whole process, so it is saved above and put back after the
    // check.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(ApplicationLanguages::Languages().first(), QStringLiteral("fr-FR"));
    QLocale::setDefault(previous);
}

TEST_F(StringMaps, AResourceContextReadsOneTextInAnotherLanguage)
{
    OverrideScope english(QStringLiteral("en-US"));
    ResourceContext context;
    // The context's own language list takes precedence over the English override set above.
    context.Languages({QStringLiteral("de-DE")});
    auto root = ResourceManager::Current().MainResourceMap();
    auto resources = root->GetSubtree(QStringLiteral("Resources"));
    ASSERT_TRUE(resources);
    auto apple = resources->GetValue(QStringLiteral("Apple"), context);
    ASSERT_TRUE(apple);
    EXPECT_EQ(apple->ValueAsString(), QStringLiteral("Apfel"));
    // Fallback works inside a context as well, and the candidate reports the language its text
    // came from, not the one requested.
    EXPECT_EQ(resources->GetValue(QStringLiteral("EnglishOnly"), context)->Language(), QStringLiteral("en-US"));
    // A missing key or map gives a null result here instead of an exception, so callers have to
    // test it before use.
    EXPECT_FALSE(resources->GetValue(QStringLiteral("Nothing"), context));
    EXPECT_FALSE(root->GetSubtree(QStringLiteral("NoSuchMap")));
    auto tools = root->GetSubtree(QStringLiteral("Vestrel.Tools.UWP"));
    ASSERT_TRUE(tools);
    // This subtree is a folder, not a map, so the key starts with the map's name:
    // "Resources/Retry" is Retry in its Resources map. Above, the subtree was the map itself and
    // the key stood alone.
    EXPECT_EQ(tools->GetValue(QStringLiteral("Resources/Retry"), context)->ValueAsString(), QStringLiteral("Wiederholen"));
}

TEST(CompiledStrings, TheShippedMapsAreCompiledIn)
{
    // With no strings root set, the store reads the maps compiled into the executable.
    ResourceStore::StringsRoot(QString());
    EXPECT_TRUE(ApplicationLanguages::ManifestLanguages().contains(QStringLiteral("de-DE")));
    EXPECT_EQ(ApplicationLanguages::ManifestLanguages().first(), QStringLiteral("en-US"));
    auto tools = ResourceLoader::GetForViewIndependentUse(QStringLiteral("Vestrel.Tools.UWP/Resources"));
    auto toolkit = ResourceLoader::GetForViewIndependentUse(QStringLiteral("Zuvek.UI.Helper/Resources"));
    {
        OverrideScope english(QStringLiteral("en-US"));
        EXPECT_EQ(tools->GetString(QStringLiteral("Retry")), QStringLiteral("Retry"));
        EXPECT_EQ(toolkit->GetString(QStringLiteral("KBAbbr")), QStringLiteral("KB"));
    }
    // The English scope has closed by now, so this override does not overlap with it.
    OverrideScope german(QStringLiteral("de-DE"));
    EXPECT_EQ(tools->GetString(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
}

TEST(LanguageNames, FromTheTag)
{
    struct {
        const char* tag;
        const char* display;
        const char* english;
    } cases[] = {
        {"de-DE", "Deutsch (Deutschland)", "German (Germany)"},
        {"en-US", "American English (United States)", "English (United States)"},
        {"fr", "Français", "French"},
        {"zz-Bogus", "zz-Bogus", "zz-Bogus"},
        {"", "", ""},
    };
    // The display name is in the language itself, the English name in English. A tag with an
    // unknown language is shown unchanged under both, and an empty tag gives empty names.
    for (const auto& c : cases) {
        Language language(QString::fromLatin1(c.tag));
        EXPECT_EQ(language.LanguageTag(), QString::fromLatin1(c.tag));
        // The table's names are UTF-8: read as Latin-1, the ç in Français would turn into two
        // characters.
        EXPECT_EQ(language.DisplayName(), QString::fromUtf8(c.display)) << c.tag;
        EXPECT_EQ(language.EnglishName(), QString::fromUtf8(c.english)) << c.tag;
    }
}

TEST(AppUri, ResolvesIntoTheCompiledResources)
{
    // An empty path means the address is refused. The scheme ignores case, a host is dropped, and
    // percent escapes are decoded before dots are resolved. So Assets/./x/../Logo.png becomes
    // Assets/Logo.png, while Assets/%2E%2E/%2E%2E/x becomes Assets/../../x, whose second step up
    // leaves the root.
    struct {
        const char* address;
        const char* path;
    } cases[] = {
        {"ms-appx:///Assets/Back1Black.png", ":/Assets/Back1Black.png"},
        {"MS-APPX:///Zuvek.UI.Helper/Assets/File.png", ":/Zuvek.UI.Helper/Assets/File.png"},
        {"ms-appx://DenhartLLC.QuilletNew/Data/VoiceCommands.xml", ":/Data/VoiceCommands.xml"},
        {"ms-appx:///Assets/My%20Picture.png", ":/Assets/My Picture.png"},
        {"ms-appx:///Assets/./x/../Logo.png", ":/Assets/Logo.png"},
        {"ms-appx:///../etc/passwd", ""},
        {"ms-appx:///Assets/%2E%2E/%2E%2E/x", ""},
        {"ms-appx:///", ""},
        {"ms-appdata:///local/x", ""},
        {"file:///etc/passwd", ""},
        {"/Assets/x.png", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveAppUri(QString::fromLatin1(c.address)), QString::fromLatin1(c.path)) << c.address;
    // Ties the mapping to a real file: the resolved path must open into the compiled resources,
    // not just look right.
    EXPECT_TRUE(QFile::exists(ResolveAppUri(QStringLiteral("ms-appx:///strings/en-US/Resources.xml"))));
}
