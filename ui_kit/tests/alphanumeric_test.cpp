#include "ui_kit/Tools.h"

#include <QLocale>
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

TEST_F(AlphaNumeric, OrdersOfThePart)
{
    struct Case {
        QString s1, s2;
        int expected;
    };
    const Case cases[] = {
        {QStringLiteral("file2"), QStringLiteral("file10"), -1},
        {QStringLiteral("file10"), QStringLiteral("file2"), 1},
        {QStringLiteral("a"), QStringLiteral("a1"), -1},
        {QStringLiteral("file7"), QStringLiteral("file007"), -1},
        {QStringLiteral("file007"), QStringLiteral("file7"), 1},
        {QStringLiteral("file 2"), QStringLiteral("file 10"), -1},
        {QStringLiteral("same"), QStringLiteral("same"), 0},
        // Digit runs compare by value at any length, also beyond 32 and 64 bits.
        {QStringLiteral("x100"), QStringLiteral("x99999999999"), -1},
        {QStringLiteral("x18446744073709551616"), QStringLiteral("x18446744073709551615"), 1},
        {QStringLiteral("x123456789012345678901234567890"), QStringLiteral("x123456789012345678901234567891"), -1},
        // Case weighs less than letters and numbers.
        {QStringLiteral("a"), QStringLiteral("B"), -1},
        {QStringLiteral("Ab1"), QStringLiteral("ab2"), -1},
        {QStringLiteral("a"), QStringLiteral("A"), -1},
        // Digits of another script have their value.
        {U(u"f\u0662"), QStringLiteral("f10"), -1},
        // Equal for the collation, different strings: shorter first, then ordinal.
        {U(u"a\u00ADb"), QStringLiteral("ab"), 1},
        {U(u"f\u0661\u0662"), QStringLiteral("f12"), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tools::AlphaNumericCompare(c.s1, c.s2), c.expected)
            << c.s1.toStdString() << " vs " << c.s2.toStdString();
}

TEST_F(AlphaNumeric, NullGivesZero)
{
    EXPECT_EQ(Tools::AlphaNumericCompare(QString(), QStringLiteral("a")), 0);
    EXPECT_EQ(Tools::AlphaNumericCompare(QStringLiteral("a"), QString()), 0);
    EXPECT_EQ(Tools::AlphaNumericCompare(QString(), QString()), 0);
    EXPECT_EQ(Tools::AlphaNumericCompare(QStringLiteral(""), QStringLiteral("a")), -1);
}

TEST_F(AlphaNumeric, IsAStrictTotalOrder)
{
    const QStringList names = GeneratedNames(400, 20261221);
    for (const QString& a : names) {
        EXPECT_EQ(Tools::AlphaNumericCompare(a, a), 0);
        for (const QString& b : names) {
            const int ab = Tools::AlphaNumericCompare(a, b);
            ASSERT_EQ(ab, -Tools::AlphaNumericCompare(b, a)) << a.toStdString() << " / " << b.toStdString();
            ASSERT_EQ(ab == 0, a == b) << a.toStdString() << " / " << b.toStdString();
        }
    }
    QRandomGenerator rng(7);
    auto pick = [&] { return names.at(static_cast<qsizetype>(rng.bounded(static_cast<quint32>(names.size())))); };
    for (int i = 0; i < 200000; ++i) {
        const QString a = pick(), b = pick(), c = pick();
        if (Tools::AlphaNumericCompare(a, b) < 0 && Tools::AlphaNumericCompare(b, c) < 0) {
            ASSERT_LT(Tools::AlphaNumericCompare(a, c), 0)
                << a.toStdString() << " < " << b.toStdString() << " < " << c.toStdString();
        }
    }
}

TEST_F(AlphaNumeric, SortWithTheComparerAgreesWithTheKeyedSort)
{
    QStringList names = GeneratedNames(5000, 99);
    std::vector<QString> byComparer(names.begin(), names.end());
    std::sort(byComparer.begin(), byComparer.end(),
              [](const QString& a, const QString& b) { return Tools::AlphaNumericCompare(a, b) == -1; });
    for (size_t i = 1; i < byComparer.size(); ++i)
        ASSERT_LE(Tools::AlphaNumericCompare(byComparer[i - 1], byComparer[i]), 0);

    // Long enough to be keyed in parallel slices.
    QStringList keyed = names;
    Tools::SortAlphaNumeric(keyed);
    ASSERT_EQ(keyed.size(), names.size());
    for (qsizetype i = 0; i < keyed.size(); ++i)
        ASSERT_EQ(keyed.at(i), byComparer[static_cast<size_t>(i)]) << i;
}

TEST_F(AlphaNumeric, SortHelpers)
{
    QStringList names = {QStringLiteral("file10"), QStringLiteral("file2"), QString(), QStringLiteral("File1"),
                         QStringLiteral("file007"), QStringLiteral("file7")};
    Tools::SortAlphaNumeric(names);
    const QStringList expected = {QString(), QStringLiteral("File1"), QStringLiteral("file2"), QStringLiteral("file7"),
                                  QStringLiteral("file007"), QStringLiteral("file10")};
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
