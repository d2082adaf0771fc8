/*
 * Turns the XML theme descriptions compiled into the program into Theme objects and stores them by
 * name in a resource dictionary. EnsureLoaded finds or makes the application's dictionary and
 * hands it to LoadInto, which walks the theme directory and has LoadTheme parse one file at a
 * time. LoadTheme reports a defect by throwing through Fail. LoadInto catches inside its loop, so
 * a defective file costs its own theme and the rest still load.
 */
#include "shell/ThemeResources.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/Application.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

namespace shell::theme_resources {

using platform::PlatformError;
using platform::xaml::Visibility;
using platform::xaml::media::SolidColorBrush;

namespace {
// Because this never returns, LoadTheme can go on after a failed check without an else branch or a
// return value.
[[noreturn]] void Fail(const QString& path, const QString& what)
{
    throw PlatformError(platform::hresult::E_InvalidArg, QStringLiteral("Theme file %1: %2").arg(path, what));
}

const QStringList& SystemOwnBrushes()
{
    static const QStringList names{QStringLiteral("WallpaperBackgroundColor"), QStringLiteral("BorderColor"),
                                   QStringLiteral("AppDefaultColor")};
    return names;
}
} // namespace

// One forward pass over the start tags. <theme> has to come first, because it creates the object
// that the brush and picture elements then fill; brushes and pictures may follow in any order.
ThemePtr LoadTheme(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(path, file.errorString());
    QXmlStreamReader xml(&file);
    ThemePtr theme;
    QSet<QString> brushes;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A document type declaration can define entities, and it stands before the root element,
        // so refusing it here ends the reading before any of them could be used.
        if (token == QXmlStreamReader::DTD)
            Fail(path, QStringLiteral("a document type declaration"));
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("theme")) {
            if (theme)
                Fail(path, QStringLiteral("a second <theme>"));
            // Any kind other than "system", a missing one included, gives a plain theme.
            theme = a.value(QLatin1String("kind")) == QLatin1String("system") ? std::make_shared<SystemTheme>()
                                                                                : std::make_shared<Theme>();
            theme->Name(a.value(QLatin1String("name")).toString());
            if (theme->Name().isEmpty())
                Fail(path, QStringLiteral("a theme without a name"));
            // Only a missing displayName falls back to the name; one that is present but empty is
            // kept as empty.
            theme->DisplayName(a.hasAttribute(QLatin1String("displayName")) ? a.value(QLatin1String("displayName")).toString()
                                                                             : theme->Name());
            const auto light = a.value(QLatin1String("isLight"));
            // A system theme may leave isLight out; it then passes this test and false is assigned
            // below.
            if (light != QLatin1String("true") && light != QLatin1String("false") && !dynamic_cast<SystemTheme*>(theme.get()))
                Fail(path, QStringLiteral("isLight must be true or false"));
            theme->IsLight(light == QLatin1String("true"));
            const auto block = a.value(QLatin1String("backgroundsBlock"));
            // Only the exact text "Collapsed" hides the block; a missing or different value leaves
            // it visible.
            theme->BackgroundsBlockVisibility(block == QLatin1String("Collapsed") ? Visibility::Collapsed : Visibility::Visible);
        } else if (!theme) {
            Fail(path, QStringLiteral("content outside <theme>"));
        } else if (xml.name() == QLatin1String("brush")) {
            const QString name = a.value(QLatin1String("name")).toString();
            const QColor color = QColor::fromString(a.value(QLatin1String("color")).toString());
            if (!color.isValid())
                Fail(path, QStringLiteral("brush %1 has no valid colour").arg(name));
            if (!theme->SetBrush(name, std::make_shared<SolidColorBrush>(platform::ui::Color::FromQColor(color))))
                Fail(path, QStringLiteral("unknown brush %1").arg(name));
            // Remembered for the completeness check after the loop.
            brushes.insert(name);
        } else if (xml.name() == QLatin1String("picture")) {
            const QString name = a.value(QLatin1String("name")).toString();
            const QString src = a.value(QLatin1String("src")).toString();
            if (name == QLatin1String("BackgroundImage"))
                theme->BackgroundImage(src);
            else if (name == QLatin1String("AppBarBackgroundImage"))
                theme->AppBarBackgroundImage(src);
            else if (name == QLatin1String("ViewerBackgroundImage"))
                theme->ViewerBackgroundImage(src);
            else if (name == QLatin1String("ThumbnailImage"))
                theme->ThumbnailImage(src);
            else
                Fail(path, QStringLiteral("unknown picture %1").arg(name));
        } else {
            Fail(path, QStringLiteral("unknown element <%1>").arg(xml.name().toString()));
        }
    }
    // The loop also ends when the parser meets an error. Testing for that first reports a
    // truncated or empty file with the parser's own message instead of as a missing theme or
    // brush.
    if (xml.hasError())
        Fail(path, xml.errorString());
    if (!theme)
        Fail(path, QStringLiteral("no <theme>"));
    const bool system = dynamic_cast<SystemTheme*>(theme.get()) != nullptr;
    for (const QString& name : system ? SystemOwnBrushes() : Theme::BrushNames())
        if (!brushes.contains(name))
            Fail(path, QStringLiteral("brush %1 is missing").arg(name));
    return theme;
}

int LoadInto(platform::xaml::ResourceDictionary& dictionary)
{
    int added = 0;
    const QDir dir(QStringLiteral(":/themes"));
    // Sorted by file name, so when two files carry the same theme name the first in that order
    // wins.
    for (const QString& file : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        try {
            ThemePtr theme = LoadTheme(dir.filePath(file));
            // The key is the name written inside the file, not the file name, so the file has to
            // be parsed before the duplicate can be seen.
            if (dictionary.HasKey(theme->Name()))
                continue;
            dictionary.Insert(theme->Name(), platform::Box(theme));
            ++added;
        } catch (const std::exception& e) {
            qWarning() << "themes:" << e.what();
        }
    }
    return added;
}

// The application object must exist before this is called.
void EnsureLoaded()
{
    auto app = platform::xaml::Application::Current();
    auto resources = app->Resources();
    if (!resources) {
        resources = std::make_shared<platform::xaml::ResourceDictionary>();
        app->Resources(resources);
    }
    // Once per dictionary: a new application object (tests make several) loads them again.
    static std::weak_ptr<platform::xaml::ResourceDictionary> loaded;
    // Compares identity, not content. The weak pointer does not keep an old dictionary alive, and
    // once that one is gone lock() gives null, which never equals the dictionary at hand, so
    // loading runs again.
    if (loaded.lock() == resources)
        return;
    LoadInto(*resources);
    loaded = resources;
}

} // namespace shell::theme_resources
