#include "ui_kit/Tools.h"

#include <QLocale>
#include <algorithm>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using ui_kit::Tools;

namespace {

class AlphaNumeric : public ::testing::Test {
protected:
    void SetUp() override
    {
        _saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(_saved); }
    QLocale _saved;
};

QString U(const char16_t* s) { return QString::fromUtf16(s); }

// Names built to hit the awkward parts of a natural order: leading zeros, digit runs longer than
// any integer type, digits of other scripts, numbers that are not decimal digits, case, spaces,
// punctuation, ignorable characters.
QStringList GeneratedNames(int count, quint32 seed)
{
    static const QStringList pieces = {
        QStringLiteral("file"), QStringLiteral("File"), QStringLiteral("FILE"), QStringLiteral("a"),
        QStringLiteral("b"), QStringLiteral(" "), QStringLiteral("_"), QStringLiteral("-"), QStringLiteral("."),
        QStringLiteral("0"), QStringLiteral("00"), QStringLiteral("7"), QStringLiteral("007"), QStringLiteral("10"),
        QStringLiteral("2"), QStringLiteral("99999999999"), QStringLiteral("4294967296"),
        QStringLiteral("123456789012345678901234567890"), U(u"\u0661\u0662"), U(u"\u00B2"), U(u"\u00BD"),
        U(u"\u00AD"), U(u"\u00E9"), U(u"e\u0301"), U(u"\u00DF"), U(u"ss"), QStringLiteral("txt")};
    QRandomGenerator rng(seed);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString name;
        const int parts = 1 + static_cast<int>(rng.bounded(5));
        for (int p = 0; p < parts; ++p)
            name += pieces.at(static_cast<qsizetype>(rng.bounded(static_cast<quint32>(pieces.size()))));
        names.push_back(name);
    }
    return names;
}

} // namespace

int Sign(int value) { return (value > 0) - (value < 0); }

TEST_F(AlphaNumeric, ComparesChunkByChunk)
{
    struct Case {
        QString s1, s2;
        int expected;
        bool exact; // the value itself, not only its sign
    };
    const Case cases[] = {
        {QStringLiteral("file2"), QStringLiteral("file10"), -1, true},
        {QStringLiteral("file10"), QStringLiteral("file2"), 1, true},
        {QStringLiteral("a"), QStringLiteral("a1"), -1, false},
        // Equal chunks: the length difference.
        {QStringLiteral("file7"), QStringLiteral("file007"), -2, true},
        {QStringLiteral("file007"), QStringLiteral("file7"), 2, true},
        {QStringLiteral("x1y"), QStringLiteral("x01y"), -1, true},
        {QStringLiteral("file 2"), QStringLiteral("file 10"), -1, false},
        {QStringLiteral("same"), QStringLiteral("same"), 0, true},
        // Digit runs compare by value at any length, also beyond 32 and 64 bits.
        {QStringLiteral("x99999999999"), QStringLiteral("x100"), 1, false},
        {QStringLiteral("x100"), QStringLiteral("x99999999999"), -1, false},
        {QStringLiteral("x18446744073709551616"), QStringLiteral("x18446744073709551615"), 1, false},
        {QStringLiteral("x123456789012345678901234567890"), QStringLiteral("x123456789012345678901234567891"), -1, false},
        // Case weighs less than letters within a chunk, but the first unequal chunk decides.
        {QStringLiteral("a"), QStringLiteral("B"), -1, false},
        {QStringLiteral("a"), QStringLiteral("A"), -1, false},
        {QStringLiteral("Ab1"), QStringLiteral("ab2"), 1, false},
        {QStringLiteral("file10"), QStringLiteral("File1"), -1, false},
        {QStringLiteral("a1b"), QStringLiteral("a1B"), -1, false},
        // Digits of another script have their value.
        {U(u"f\u0662"), QStringLiteral("f10"), -1, false},
        {U(u"f\u0661\u0662"), QStringLiteral("f12"), 0, true},
        // An ignorable character: the chunks are equal, the lengths are not.
        {U(u"a\u00ADb"), QStringLiteral("ab"), 1, true},
        // Digit runs before letters, after spaces and punctuation.
        {QStringLiteral("a1"), QStringLiteral("ab"), -1, false},
        {QStringLiteral(" 1"), QStringLiteral("1"), -1, false},
        {QStringLiteral("_x"), QStringLiteral("0x"), -1, false},
    };
    for (const Case& c : cases) {
        const int r = Tools::AlphaNumericCompare(c.s1, c.s2);
        if (c.exact)
            EXPECT_EQ(r, c.expected) << c.s1.toStdString() << " vs " << c.s2.toStdString();
        else
            EXPECT_EQ(Sign(r), c.expected) << c.s1.toStdString() << " vs " << c.s2.toStdString() << " gives " << r;
    }
}

TEST_F(AlphaNumeric, NullGivesZero)
{
    EXPECT_EQ(Tools::AlphaNumericCompare(QString(), QStringLiteral("a")), 0);
    EXPECT_EQ(Tools::AlphaNumericCompare(QStringLiteral("a"), QString()), 0);
    EXPECT_EQ(Tools::AlphaNumericCompare(QString(), QString()), 0);
    EXPECT_EQ(Tools::AlphaNumericCompare(QStringLiteral(""), QStringLiteral("a")), -1);
}

// Triples a plain chunk comparison orders in a circle; each must come out in one line.
TEST_F(AlphaNumeric, NoCirclesWhereThePlainChunkComparisonHasThem)
{
    const struct {
        QString a, b, c; // a < b < c
    } cases[] = {
        // A digit run too long for 32 bits against runs that fit.
        {QStringLiteral("x5"), QStringLiteral("x10"), QStringLiteral("x30000000000")},
        // Digits of another script against ASCII digits.
        {QStringLiteral("x3"), U(u"x\u0665"), QStringLiteral("x10")},
        // Text that collates among the digits.
        {QStringLiteral("9"), QStringLiteral("10"), U(u"\u00B2")},
        {QStringLiteral("x9"), QStringLiteral("x10"), U(u"x\u00BD")},
        // A name whose chunks run out first, though it is longer.
        {QStringLiteral("file0000007"), QStringLiteral("file0000007a"), QStringLiteral("file7b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " < " + c.b.toStdString() + " < " + c.c.toStdString());
        EXPECT_LT(Tools::AlphaNumericCompare(c.a, c.b), 0);
        EXPECT_LT(Tools::AlphaNumericCompare(c.b, c.c), 0);
        EXPECT_LT(Tools::AlphaNumericCompare(c.a, c.c), 0);
        EXPECT_GT(Tools::AlphaNumericCompare(c.c, c.a), 0);
    }
}

TEST_F(AlphaNumeric, IsAStrictWeakOrder)
{
    const QStringList names = GeneratedNames(400, 20261221);
    for (const QString& a : names) {
        EXPECT_EQ(Tools::AlphaNumericCompare(a, a), 0);
        for (const QString& b : names) {
            const int ab = Sign(Tools::AlphaNumericCompare(a, b));
            ASSERT_EQ(ab, -Sign(Tools::AlphaNumericCompare(b, a))) << a.toStdString() << " / " << b.toStdString();
        }
    }
    QRandomGenerator rng(7);
    auto pick = [&] { return names.at(static_cast<qsizetype>(rng.bounded(static_cast<quint32>(names.size())))); };
    for (int i = 0; i < 200000; ++i) {
        const QString a = pick(), b = pick(), c = pick();
        const int ab = Sign(Tools::AlphaNumericCompare(a, b)), bc = Sign(Tools::AlphaNumericCompare(b, c));
        const int ac = Sign(Tools::AlphaNumericCompare(a, c));
        // Less is transitive, and so is being held equal.
        if (ab < 0 && bc < 0) {
            ASSERT_LT(ac, 0) << a.toStdString() << " < " << b.toStdString() << " < " << c.toStdString();
        }
        if (ab == 0) {
            ASSERT_EQ(ac, bc) << a.toStdString() << " = " << b.toStdString() << " against " << c.toStdString();
        }
    }
}

TEST_F(AlphaNumeric, SortWithTheComparerAgreesWithTheKeyedSort)
{
    QStringList names = GeneratedNames(5000, 99);
    std::vector<QString> byComparer(names.begin(), names.end());
    std::sort(byComparer.begin(), byComparer.end(),
              [](const QString& a, const QString& b) { return Tools::AlphaNumericCompare(a, b) < 0; });
    for (size_t i = 1; i < byComparer.size(); ++i)
        ASSERT_LE(Tools::AlphaNumericCompare(byComparer[i - 1], byComparer[i]), 0);

    // Long enough to be keyed in parallel slices.
    QStringList keyed = names;
    Tools::SortAlphaNumeric(keyed);
    ASSERT_EQ(keyed.size(), names.size());
    // Names held equal may stand in either order.
    for (qsizetype i = 0; i < keyed.size(); ++i)
        ASSERT_EQ(Tools::AlphaNumericCompare(keyed.at(i), byComparer[static_cast<size_t>(i)]), 0)
            << i << ": " << keyed.at(i).toStdString() << " / " << byComparer[static_cast<size_t>(i)].toStdString();
}

TEST_F(AlphaNumeric, RanksAgreeWithTheComparerOnEveryPair)
{
    // Long enough to be keyed in parallel slices; repeats and names held equal but spelled
    // differently (other digits, leading zeros of equal length) among them.
    QStringList names = GeneratedNames(9000, 4242);
    names += QStringList{QStringLiteral("f12"), U(u"f\u0661\u0662"), QStringLiteral("f12"), QStringLiteral("file7"),
                         QStringLiteral("file007"), QString(), QStringLiteral("")};
    const std::vector<qsizetype> ranks = Tools::AlphaNumericRanks(names);
    ASSERT_EQ(ranks.size(), size_t(names.size()));
    // Places run from 0 without a gap.
    std::vector<qsizetype> places(ranks);
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.front(), 0);
    EXPECT_EQ(places.back(), qsizetype(places.size()) - 1);
    // A pair's places say what the comparison says, on a sample of all pairs and on the end.
    QRandomGenerator rng(11);
    const auto check = [&](qsizetype a, qsizetype b) {
        if (names.at(a).isNull() || names.at(b).isNull())
            return; // the comparison holds a null name equal to everything
        const size_t ia = size_t(a), ib = size_t(b);
        const int expected = Sign(Tools::AlphaNumericCompare(names.at(a), names.at(b)));
        const int got = (ranks[ia] > ranks[ib]) - (ranks[ia] < ranks[ib]);
        ASSERT_EQ(got, expected) << names.at(a).toStdString() << " / " << names.at(b).toStdString();
    };
    for (int i = 0; i < 200000; ++i)
        check(qsizetype(rng.bounded(quint32(names.size()))), qsizetype(rng.bounded(quint32(names.size()))));
    for (qsizetype a = names.size() - 7; a < names.size(); ++a)
        for (qsizetype b = 0; b < names.size(); ++b)
            check(a, b);
    EXPECT_EQ(ranks[size_t(names.size() - 7)], ranks[size_t(names.size() - 5)]);
    EXPECT_EQ(ranks[size_t(names.size() - 7)], ranks[size_t(names.size() - 6)]) << "other digits of the same value";
    EXPECT_EQ(ranks[size_t(names.size() - 2)], ranks[size_t(names.size() - 1)]) << "a null name ranks as the empty one";
    EXPECT_TRUE(Tools::AlphaNumericRanks({}).empty());
}

TEST_F(AlphaNumeric, SortHelpers)
{
    QStringList names = {QStringLiteral("file10"), QStringLiteral("file2"), QString(), QStringLiteral("File1"),
                         QStringLiteral("file007"), QStringLiteral("file7")};
    Tools::SortAlphaNumeric(names);
    // "File" and "file" differ in the first chunk already, so case decides before the numbers.
    const QStringList expected = {QString(), QStringLiteral("file2"), QStringLiteral("file7"), QStringLiteral("file007"),
                                  QStringLiteral("file10"), QStringLiteral("File1")};
    EXPECT_EQ(names, expected);

    struct Item {
        QString name;
        int id;
    };
    std::vector<Item> items = {{QStringLiteral("b2"), 1}, {QStringLiteral("b10"), 2}, {QStringLiteral("a"), 3}};
    Tools::SortAlphaNumeric(items, [](const Item& i) { return i.name; }, false);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, 2);
    EXPECT_EQ(items[1].id, 1);
    EXPECT_EQ(items[2].id, 3);

    // Names held equal keep their order.
    for (const QStringList& equal : {QStringList{U(u"f\u0661\u0662"), QStringLiteral("f12")},
                                     QStringList{QStringLiteral("f12"), U(u"f\u0661\u0662")}}) {
        QStringList sorted = equal;
        Tools::SortAlphaNumeric(sorted);
        EXPECT_EQ(sorted, equal);
    }

    QStringList none;
    Tools::SortAlphaNumeric(none);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(AlphaNumeric, FollowsTheCurrentLocale)
{
    // Swedish sorts "ä" after "z"; English sorts it with "a".
    const QString a = U(u"\u00E4pple"), z = QStringLiteral("zebra");
    EXPECT_EQ(Tools::AlphaNumericCompare(a, z), -1);
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_EQ(Tools::AlphaNumericCompare(a, z), 1);
    QStringList names = {a, z};
    Tools::SortAlphaNumeric(names);
    EXPECT_EQ(names.front(), z);
}
