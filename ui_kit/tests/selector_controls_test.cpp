// The language and search-engine selectors, the text scaler, the clip to bounds and the
// hand-cursor link, on a real window; screenshots of them in light and dark.
#include "platform/resources/ApplicationLanguages.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/Transform.h"
#include "tests/support/UiTestSupport.h"
#include "ui_kit/Clip.h"
#include "ui_kit/HyperlinkHandButton.h"
#include "ui_kit/SelectorControls.h"
#include "ui_kit/TextBlockScaler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::globalization::Language;
using platform::resources::ResourceStore;
using testsupport::SpinUntil;
using ui_kit::LanguageSelectionControl;
using ui_kit::SearchSelectorControl;
using ui_kit::TextBlockScaler;

namespace {

// Drives the small controls through a real window and checks what a user or a calling page would
// observe. The fixture points the process-wide strings root at a temporary folder with five
// languages and puts it back afterwards, so the language list is the same on every machine. A
// typical test builds a control, sets it up, places it in the window's root grid and waits for it
// to load before reading its state. That wait matters for the selectors, whose entries exist only
// once they are loaded. The last test swaps the root grid for a page of its own, saves pictures in
// both themes, then restores a grid and the light theme.
QString ShotPath(const QString& name)
{
    // Resolved from the executable's folder, not the working directory, so the pictures land in
    // the same place however the tests are started.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/uikit"));
    // Creates missing parent folders too, and succeeds if the folder already exists.
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

// Shipped languages of a test: folders in a strings root of its own, listed out of display order.
class LanguagesFixture : public testsupport::WindowTest {
protected:
    // Builds one folder per language tag and only then switches the strings root, so nothing reads
    // a half-written tree through it. The base class goes first because it prepares the window
    // that the tests use.
    void SetUp() override
    {
        testsupport::WindowTest::SetUp();
        ASSERT_TRUE(_dir.isValid());
        for (const char* tag : {"en-US", "it-IT", "fr-FR", "de-DE", "es-ES"}) {
            const QString folder = _dir.filePath(QString::fromLatin1(tag) + QStringLiteral("/Zuvek.UI.Helper"));
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/Resources.xml"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Only en-US carries the label of the system entry; the other languages get an empty
            // map, which is still enough for them to be listed as shipped.
            if (QString::fromLatin1(tag) == QStringLiteral("en-US"))
                file.write("<map><string key=\"SystemDefaultLanguage\">System default</string></map>");
            else
                file.write("<map/>");
        }
        // The root is shared by the whole process, so the previous value is kept for TearDown.
        _oldRoot = ResourceStore::StringsRoot();
        ResourceStore::StringsRoot(_dir.path());
    }
    void TearDown() override
    {
        // Runs before _dir is destroyed with the fixture, so the root is switched back while the
        // temporary folder still exists.
        ResourceStore::StringsRoot(_oldRoot);
        testsupport::WindowTest::TearDown();
    }
    // Adds the element to the root grid and lays it out at once, so sizes can be read on return.
    // Loading may come later, which is why callers wait for IsLoaded themselves. Elements placed
    // earlier stay in the grid until a test removes them.
    void Place(const UIElementPtr& element)
    {
        // The cast is unchecked: the window's content must be a Grid here, so a test that replaces
        // the content has to put a Grid back before calling Place.
        auto grid = std::static_pointer_cast<Grid>(window->Content());
        grid->Children().Append(element);
        window->RunLayoutNow();
    }
    QTemporaryDir _dir;
    QString _oldRoot;
};

// Collects the names in list order, so one comparison checks both the entries and their sorting.
QStringList Shown(const ui_kit::TextSelectorControl& control)
{
    QStringList names;
    for (const auto& v : control.Values())
        names.append(v->DisplayName());
    return names;
}

} // namespace

TEST_F(LanguagesFixture, LanguageSelectorListsTheSystemEntryThenTheLanguagesByName)
{
    auto selector = std::make_shared<LanguageSelectionControl>();
    QStringList reported;
    selector->LanguageChangedHandler([&](const QString& tag) { reported.append(tag); });
    // Asked for before the control is loaded: applied at load without an event.
    selector->InitSelection(QString());
    // No entries exist before the load, so the choice made above can only be remembered until
    // then.
    EXPECT_TRUE(selector->Values().empty());
    Place(selector);
    ASSERT_TRUE(SpinUntil([&] { return selector->IsLoaded(); }));

    // By the languages' own names, whatever the order of the shipped folders.
    QStringList expected{QStringLiteral("System default")};
    // The expected order follows the display names, not the tags: American English, Deutsch,
    // español, français, italiano. The fixture creates its folders in a different order.
    for (const char* tag : {"en-US", "de-DE", "es-ES", "fr-FR", "it-IT"})
        expected.append(Language(QString::fromLatin1(tag)).DisplayName());
    // The expected names come from Language itself, so two are also pinned as literals; otherwise
    // a wrong DisplayName would match itself.
    EXPECT_EQ(expected.at(1), QStringLiteral("American English (United States)"));
    EXPECT_EQ(expected.at(2), QStringLiteral("Deutsch (Deutschland)"));
    EXPECT_EQ(Shown(*selector), expected);
    auto combo = selector->ComboBoxPart();
    EXPECT_EQ(combo->Name(), QStringLiteral("LanguageComboBox"));
    // The empty tag selects the system entry, which is always first in this list.
    EXPECT_EQ(combo->SelectedIndex(), 0);
    EXPECT_EQ(combo->DisplayedText(), QStringLiteral("System default"));
    EXPECT_TRUE(reported.isEmpty());

    // Applying a stored choice after the load is no change of the user's either.
    selector->InitSelection(QStringLiteral("fr-FR"));
    // An entry's value is its language tag, while its text is the display name.
    EXPECT_EQ(combo->SelectedValue().toString(), QStringLiteral("fr-FR"));
    EXPECT_TRUE(reported.isEmpty());

    // The user's picks are reported once each, the system entry as "".
    combo->SelectedIndex(1);
    // Setting the index on the combo box itself counts as a pick, unlike InitSelection. Index 1 is
    // en-US and index 0 the system entry, so two reports are expected in that order.
    combo->SelectedIndex(0);
    EXPECT_EQ(reported, QStringList({QStringLiteral("en-US"), QString()}));

    // A tag that is not shipped leaves no selection and reports nothing.
    reported.clear();
    // The French-to-system sequence above left index 0 selected; an unknown tag must clear that
    // rather than keep it or fall back to the system entry.
    selector->InitSelection(QStringLiteral("pt-BR"));
    EXPECT_EQ(combo->SelectedIndex(), -1);
    EXPECT_TRUE(reported.isEmpty());
}

// Takes the selector out of the window and puts it back, to check that a second load makes new
// entries yet selects the same language without another InitSelection call and without an event.
TEST_F(LanguagesFixture, LanguageSelectorRebuildsAndReappliesAtEveryLoad)
{
    auto selector = std::make_shared<LanguageSelectionControl>();
    QStringList reported;
    selector->LanguageChangedHandler([&](const QString& tag) { reported.append(tag); });
    selector->InitSelection(QStringLiteral("it-IT"));
    Place(selector);
    ASSERT_TRUE(SpinUntil([&] { return selector->IsLoaded(); }));
    EXPECT_EQ(selector->ComboBoxPart()->SelectedValue().toString(), QStringLiteral("it-IT"));
    // A copy, not a reference, so the old entries can still be compared after the control has
    // rebuilt its own list.
    const auto firstList = selector->Values();
    auto grid = std::static_pointer_cast<Grid>(window->Content());
    grid->Children().Remove(selector);
    window->RunLayoutNow();
    // Waits for the unload to finish; otherwise the next wait for IsLoaded could be satisfied by
    // the first load.
    ASSERT_TRUE(SpinUntil([&] { return !selector->IsLoaded(); }));
    Place(selector);
    ASSERT_TRUE(SpinUntil([&] { return selector->IsLoaded(); }));
    EXPECT_NE(selector->Values().front(), firstList.front()) << "a new list";
    EXPECT_EQ(selector->ComboBoxPart()->SelectedValue().toString(), QStringLiteral("it-IT"));
    EXPECT_TRUE(reported.isEmpty());
}

// Goes through real clicks instead of setting the index, so opening the list, hitting an entry and
// closing it again are covered as well.
TEST_F(LanguagesFixture, ChoosingALanguageInTheDropDownReportsItsTag)
{
    window->Resize(500, 500);
    auto selector = std::make_shared<LanguageSelectionControl>();
    selector->Width(300);
    selector->HorizontalAlignment(HorizontalAlignment::Left);
    selector->VerticalAlignment(VerticalAlignment::Top);
    QStringList reported;
    selector->LanguageChangedHandler([&](const QString& tag) { reported.append(tag); });
    selector->InitSelection(QString());
    Place(selector);
    ASSERT_TRUE(SpinUntil([&] { return selector->IsLoaded(); }));
    auto combo = selector->ComboBoxPart();
    testsupport::Click(combo);
    ASSERT_TRUE(combo->IsDropDownOpen());
    window->RunLayoutNow();
    // Index 4 counts the system entry: 0 system, 1 en-US, 2 de-DE, 3 es-ES, 4 fr-FR.
    const Rect entry = combo->DropDownItemBounds(4); // français (France)
    // Without bounds the click below would have no meaningful target.
    ASSERT_FALSE(entry.IsEmpty());
    // Aims 20 units in from the entry's left edge and at half its height, clear of the borders
    // with its neighbours.
    testsupport::ClickWindowAt(QPoint(int(entry.X + 20), int(entry.Y + entry.Height / 2)));
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(reported, QStringList({QStringLiteral("fr-FR")}));
}

// InitSelection is not called before the load, so the first check covers a selector that was never
// given a template. Unlike the language selector, which shows no selection for an unknown tag,
// this one falls back to an entry.
TEST_F(LanguagesFixture, SearchSelectorFallsBackToBing)
{
    auto selector = std::make_shared<SearchSelectorControl>();
    QStringList reported;
    selector->SearchChangedHandler([&](const QString& t) { reported.append(t); });
    Place(selector);
    ASSERT_TRUE(SpinUntil([&] { return selector->IsLoaded(); }));
    EXPECT_EQ(Shown(*selector), QStringList({"AOL", "Bing", "Google", "Yahoo!", "Yandex"}));
    for (const auto& v : selector->Values()) {
        // Each value is a search address with a {0} placeholder for the query, and the word
        // "torrent" stands before it.
        EXPECT_TRUE(v->Value().contains(QStringLiteral("torrent {0}"))) << v->Value().toStdString();
        EXPECT_TRUE(QUrl(v->Value()).isValid());
    }
    auto combo = selector->ComboBoxPart();
    EXPECT_EQ(combo->DisplayedText(), QStringLiteral("Bing")) << "an empty template";
    selector->InitSelection(QStringLiteral("https://example.org/?q={0}"));
    EXPECT_EQ(combo->DisplayedText(), QStringLiteral("Bing")) << "an unknown template";
    // Index 2 is Google in the list checked above. Passing an entry's own template back must
    // select that entry, still without an event.
    selector->InitSelection(selector->Values()[2]->Value());
    EXPECT_EQ(combo->DisplayedText(), QStringLiteral("Google"));
    EXPECT_TRUE(reported.isEmpty());
    // Index 4 is Yandex. The handler receives the entry's template, not its name.
    combo->SelectedIndex(4);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("https://yandex.com/yandsearch?text=")));
}

namespace {

// Wrapping is what makes a text block eligible when it is given to the scaler directly; one that
// does not wrap is ignored.
std::shared_ptr<TextBlock> Wrapping(const QString& text)
{
    auto t = std::make_shared<TextBlock>(text);
    t->TextWrapping(TextWrapping::Wrap);
    return t;
}

// Gives the scaler a fixed size and top-left alignment, so the box the text must fit does not
// depend on the window. The caller still has to place it; scaling happens with layout.
std::shared_ptr<TextBlockScaler> ScalerOf(const UIElementPtr& content, double width, double height)
{
    auto scaler = std::make_shared<TextBlockScaler>();
    scaler->Width(width);
    scaler->Height(height);
    scaler->HorizontalAlignment(HorizontalAlignment::Left);
    scaler->VerticalAlignment(VerticalAlignment::Top);
    // Content takes a variant, so the element is boxed first.
    scaler->Content(Box(content));
    return scaler;
}

// Long enough to need several lines in a 300-wide box, which lets the same text give different
// sizes as the box changes.
const QString kLong = QStringLiteral("The archive holds 1 204 files in 38 folders; extracting them needs 2.4 GB of free space.");

} // namespace

TEST_F(LanguagesFixture, TextScalerShrinksAWrappingTextUntilItFits)
{
    struct Case {
        const char* name;
        QString text;
        double width, height;
        double expected; // -1: somewhere between the limits, fitting
    };
    // "Hi" fits 400 x 200 at 48, so no shrinking is needed. The long text cannot fit a height of
    // 10 at any size tried and ends at 11. In 300 x 120 it must stop strictly between the two.
    const Case cases[] = {
        {"fits at the largest size", QStringLiteral("Hi"), 400, 200, 48},
        {"never fits: the smallest size tried", kLong, 60, 10, 11},
        {"shrinks to fit", kLong, 300, 120, -1},
    };
    for (const auto& c : cases) {
        auto text = Wrapping(c.text);
        auto scaler = ScalerOf(text, c.width, c.height);
        Place(scaler);
        EXPECT_EQ(scaler->ScaledTextBlock(), text) << c.name;
        if (c.expected > 0) {
            EXPECT_DOUBLE_EQ(text->FontSize(), c.expected) << c.name;
        } else {
            EXPECT_LT(text->FontSize(), 48) << c.name;
            EXPECT_GT(text->FontSize(), 11) << c.name;
            EXPECT_LT(text->DesiredSize().Height, c.height) << c.name;
            // One point more would not have fitted.
            auto probe = Wrapping(c.text);
            // Measures a second block at one point more, with the same width but unlimited height,
            // so its desired height is not cut to the box. If the scaler had stopped at 20, say,
            // 21 must fail IsFit; this shows it stopped at the largest whole step that fits.
            probe->FontSize(text->FontSize() + 1);
            probe->Measure({c.width, Infinity});
            EXPECT_FALSE(TextBlockScaler::IsFit(probe->DesiredSize(), {c.width, c.height})) << c.name;
        }
        // Empties the grid so each case is laid out alone.
        std::static_pointer_cast<Grid>(window->Content())->Children().Clear();
    }
}

// Changes the box and the limits of one live scaler, to show that the size is worked out anew each
// time and does not only shrink.
TEST_F(LanguagesFixture, TextScalerGrowsBackAndFollowsItsLimits)
{
    auto text = Wrapping(kLong);
    text->LineStackingStrategy(LineStackingStrategy::BlockLineHeight);
    auto scaler = ScalerOf(text, 300, 120);
    Place(scaler);
    const double small = text->FontSize();
    EXPECT_DOUBLE_EQ(text->LineHeight(), small + 2) << "the line height follows the size";
    scaler->Width(700);
    scaler->Height(400);
    // The new width and height take effect with a layout pass, so one is needed before the font
    // size is read.
    window->RunLayoutNow();
    EXPECT_GT(text->FontSize(), small);
    EXPECT_DOUBLE_EQ(text->LineHeight(), text->FontSize() + 2);
    // Checked without a layout pass in between: changing the limit rescales at once. The 700 x 400
    // box has room for more than 20, so the limit decides.
    scaler->MaxFontSize(20);
    EXPECT_DOUBLE_EQ(text->FontSize(), 20);
    // A maximum not above the minimum leaves the font alone.
    scaler->MinFontSize(20);
    // 33 is above the maximum of 20, so a scaling pass would visibly pull it down; that it
    // survives the layout shows the scaler stood aside.
    text->FontSize(33);
    window->RunLayoutNow();
    EXPECT_DOUBLE_EQ(text->FontSize(), 33);
}

TEST_F(LanguagesFixture, TextScalerPicksItsTextBlock)
{
    // A text block that does not wrap, given directly, is not scaled.
    auto plain = std::make_shared<TextBlock>(kLong);
    auto scaler = ScalerOf(plain, 100, 30);
    Place(scaler);
    EXPECT_EQ(scaler->ScaledTextBlock(), nullptr);
    // 14 is the size the block has when nobody sets one, so it serves as the sign of an unscaled
    // text here and below.
    EXPECT_DOUBLE_EQ(plain->FontSize(), 14);

    // In a panel, the first marked text block in depth-first order.
    auto panel = std::make_shared<StackPanel>();
    auto first = Wrapping(QStringLiteral("Title"));
    auto inner = std::make_shared<StackPanel>();
    auto marked = Wrapping(kLong);
    auto later = Wrapping(kLong);
    // The title wraps but is not marked, so inside a panel wrapping alone does not get a block
    // chosen. Of the two marked blocks, the one in the inner panel is reached first, because that
    // panel is walked before its later sibling.
    TextBlockScaler::SetIsScalable(marked, true);
    TextBlockScaler::SetIsScalable(later, true);
    inner->Children().Append(marked);
    panel->Children().Append(first);
    panel->Children().Append(inner);
    panel->Children().Append(later);
    auto second = ScalerOf(panel, 300, 200);
    Place(second);
    EXPECT_EQ(second->ScaledTextBlock(), marked);
    EXPECT_DOUBLE_EQ(first->FontSize(), 14);
    EXPECT_DOUBLE_EQ(later->FontSize(), 14);
    EXPECT_LT(marked->FontSize(), 48);
    // Content that is no element keeps the text block it had.
    second->Content(QVariant(42));
    EXPECT_EQ(second->ScaledTextBlock(), marked);
}

// Covers the clip being switched on after layout, following a resize, being switched off, and
// being switched on before the first layout.
TEST_F(LanguagesFixture, ClipToBoundsFollowsTheElementsSize)
{
    auto border = std::make_shared<Border>();
    border->Width(100);
    border->Height(40);
    border->HorizontalAlignment(HorizontalAlignment::Left);
    border->VerticalAlignment(VerticalAlignment::Top);
    Place(border);
    ui_kit::Clip::SetToBounds(border, true);
    ASSERT_TRUE(border->Clip());
    // The clip is in the element's own coordinates, so it starts at 0,0 wherever the element
    // stands.
    EXPECT_EQ(border->Clip()->Rect(), (Rect{0, 0, 100, 40}));
    border->Width(120);
    window->RunLayoutNow();
    // After a resize the clip may be updated a little later than the layout pass, hence the wait.
    ASSERT_TRUE(SpinUntil([&] { return border->Clip() && border->Clip()->Rect().Width == 120; }));
    EXPECT_EQ(border->Clip()->Rect(), (Rect{0, 0, 120, 40}));
    ui_kit::Clip::SetToBounds(border, false);
    EXPECT_FALSE(border->Clip());
    border->Width(90);
    window->RunLayoutNow();
    // The condition is never true, so this waits out its full time and gives a late size change
    // the chance to bring the clip back wrongly.
    SpinUntil([] { return false; }, 30);
    EXPECT_FALSE(border->Clip()) << "off stays off";
    // Set before the element is laid out: the clip comes with the first size.
    auto later = std::make_shared<Border>();
    later->Width(50);
    later->Height(20);
    later->HorizontalAlignment(HorizontalAlignment::Left);
    later->VerticalAlignment(VerticalAlignment::Top);
    ui_kit::Clip::SetToBounds(later, true);
    Place(later);
    ASSERT_TRUE(SpinUntil([&] { return later->Clip() && later->Clip()->Rect().Width == 50; }));
}

TEST_F(LanguagesFixture, HandButtonShowsTheHandWhileThePointerIsOverIt)
{
    auto link = std::make_shared<ui_kit::HyperlinkHandButton>();
    link->Content(QStringLiteral("Privacy statement"));
    link->HorizontalAlignment(HorizontalAlignment::Left);
    link->VerticalAlignment(VerticalAlignment::Top);
    // Puts the link's corner at 40,40, so 50,50 lies just inside it and 10,10 outside.
    link->Margin({40, 40, 0, 0});
    Place(link);
    ASSERT_TRUE(SpinUntil([&] { return link->IsShown(); }));
    auto* core = window->CoreWindow();
    // Mouse events must go to the child widget under the pointer, so it is looked up at a point
    // over the link.
    QWidget* surface = window->HostWidget()->childAt(QPoint(50, 50));
    ASSERT_TRUE(surface);
    // Starts outside the link so that the next move crosses into it.
    QTest::mouseMove(surface, QPoint(10, 10));
    QTest::mouseMove(surface, QPoint(50, 50));
    ASSERT_TRUE(core->PointerCursor());
    EXPECT_EQ(core->PointerCursor()->Type(), platform::ui::core::CoreCursorType::Hand);
    EXPECT_EQ(core->PointerCursor()->Id(), 1u);
    // The framework's cursor and the Qt widget's cursor are checked separately, since the first
    // has to be carried over to the second to be seen.
    EXPECT_EQ(window->HostWidget()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(surface, QPoint(400, 400));
    EXPECT_EQ(core->PointerCursor()->Type(), platform::ui::core::CoreCursorType::Arrow);
    EXPECT_EQ(window->HostWidget()->cursor().shape(), Qt::ArrowCursor);
}

// Builds the same page afresh for each theme and saves it twice: at rest, and with the language
// list open. Only loading, opening and saving are asserted; the look is left to whoever views the
// pictures.
TEST_F(LanguagesFixture, Screenshots)
{
    window->Resize(640, 520);
    for (const auto theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        Application::Current()->RequestedTheme(theme);
        const QString suffix = theme == ApplicationTheme::Dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png");
        auto page = std::make_shared<StackPanel>();
        page->Margin({24, 20, 24, 20});
        page->Spacing(14);
        const auto caption = [&](const QString& text) {
            auto t = std::make_shared<TextBlock>(text);
            t->FontWeight(FontWeight::SemiBold);
            page->Children().Append(t);
        };
        caption(QStringLiteral("Language"));
        auto language = std::make_shared<LanguageSelectionControl>();
        language->Width(300);
        language->HorizontalAlignment(HorizontalAlignment::Left);
        // The last value is the alpha, 0x80 of 0xff, so the green fill is about half transparent.
        language->SelectedBackground(std::make_shared<media::SolidColorBrush>(platform::ui::Color::FromQColor(QColor(0x2e, 0x7d, 0x32, 0x80))));
        language->InitSelection(QStringLiteral("de-DE"));
        page->Children().Append(language);
        caption(QStringLiteral("Search engine"));
        auto search = std::make_shared<SearchSelectorControl>();
        search->Width(300);
        search->HorizontalAlignment(HorizontalAlignment::Left);
        page->Children().Append(search);
        caption(QStringLiteral("Text scaled to its box (300 x 70)"));
        auto scaledText = Wrapping(kLong);
        auto scaler = ScalerOf(scaledText, 300, 70);
        // The border makes the 300 x 70 box visible in the picture, so one can see whether the
        // text fits it.
        auto scalerFrame = std::make_shared<Border>();
        scalerFrame->BorderThickness(1);
        scalerFrame->BorderBrush(std::make_shared<media::SolidColorBrush>(platform::ui::Color::FromQColor(QColor(0x80, 0x80, 0x80))));
        scalerFrame->HorizontalAlignment(HorizontalAlignment::Left);
        scalerFrame->Child(scaler);
        page->Children().Append(scalerFrame);
        caption(QStringLiteral("Clipped to its bounds"));
        auto clipped = std::make_shared<Border>();
        clipped->Width(300);
        clipped->Height(28);
        clipped->HorizontalAlignment(HorizontalAlignment::Left);
        clipped->Background(std::make_shared<media::SolidColorBrush>(platform::ui::Color::FromQColor(QColor(0x80, 0x80, 0x80, 0x40))));
        auto overflowing = std::make_shared<TextBlock>(QStringLiteral("A line far too long for its box is cut at the box's edge"));
        overflowing->FontSize(20);
        overflowing->RenderTransform(std::make_shared<media::TranslateTransform>());
        clipped->Child(overflowing);
        ui_kit::Clip::SetToBounds(clipped, true);
        page->Children().Append(clipped);
        auto link = std::make_shared<ui_kit::HyperlinkHandButton>();
        link->Content(QStringLiteral("Privacy statement"));
        link->HorizontalAlignment(HorizontalAlignment::Left);
        page->Children().Append(link);
        // Replaces the root grid, so Place cannot be used until a Grid is set again at the end of
        // the loop.
        window->Content(page);
        window->RunLayoutNow();
        // The selectors fill their lists at load; a picture taken earlier would show them empty.
        // The layout pass that follows takes in the new contents.
        ASSERT_TRUE(SpinUntil([&] { return language->IsLoaded() && search->IsLoaded(); }));
        window->RunLayoutNow();
        ASSERT_TRUE(window->Screenshot(ShotPath(QStringLiteral("selectors_and_small_controls") + suffix)));
        // de-DE is chosen at index 2, so the Down key moves the highlight to es-ES at index 3 and
        // the picture shows both states side by side.
        testsupport::Click(language->ComboBoxPart());
        ASSERT_TRUE(language->ComboBoxPart()->IsDropDownOpen());
        // The keyboard's highlight on the next entry; the chosen one shows its own fill.
        testsupport::Key(Qt::Key_Down);
        window->RunLayoutNow();
        ASSERT_TRUE(window->Screenshot(ShotPath(QStringLiteral("language_selector_open") + suffix)));
        // Closes the list before its page is taken out of the window.
        language->ComboBoxPart()->IsDropDownOpen(false);
        window->Content(std::make_shared<Grid>());
    }
    // The theme belongs to the application, not the window, so it is set back for whatever runs
    // next.
    Application::Current()->RequestedTheme(ApplicationTheme::Light);
}
