// The labelled command-bar button: its name, its label from the strings of the application's
// language under the caller's key (a fallback where there is none) and its symbol.
#include "ui_kit/CommandButtons.h"

#include "platform/resources/ApplicationLanguages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform::xaml::controls;
using platform::globalization::ApplicationLanguages;

TEST(LabelledCommand, TakesItsLabelFromTheStringsUnderTheCallersKey)
{
    const struct {
        const char *language, *name, *fallback, *prefix, *label;
    } table[] = {
        {"en-US", "GoUpAppBarButton", "Fallback", "", "Up"},
        {"de-DE", "FullscreenButton", "Fallback", "Viewer", "Vollbild"},
        {"de-DE", "FullscreenButton", "Full screen", "", "Full screen"}, // no such key without the prefix
        {"en-US", "NoSuchButton", "Made up", "", "Made up"},
    };
    const QString before = ApplicationLanguages::PrimaryLanguageOverride();
    for (const auto& c : table) {
        ApplicationLanguages::PrimaryLanguageOverride(QString::fromLatin1(c.language));
        auto button = ui_kit::LabelledCommand(QString::fromLatin1(c.name), QString::fromLatin1(c.fallback), Symbol::Up,
                                              QString::fromLatin1(c.prefix));
        EXPECT_EQ(button->Name(), QString::fromLatin1(c.name));
        EXPECT_EQ(button->Label(), QString::fromUtf8(c.label)) << c.language << " " << c.prefix << c.name;
        auto icon = std::dynamic_pointer_cast<SymbolIcon>(button->Icon());
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->Symbol(), Symbol::Up);
    }
    ApplicationLanguages::PrimaryLanguageOverride(before);

    // The toggle kind is made the same way.
    auto toggle = ui_kit::LabelledCommand<AppBarToggleButton>(QStringLiteral("RepeatAllButton"), QStringLiteral("Repeat all"),
                                                             Symbol::RepeatAll);
    EXPECT_EQ(toggle->Name(), QStringLiteral("RepeatAllButton"));
    EXPECT_FALSE(toggle->Label().isEmpty());
}
