/*
 * Covers change notification in BindableBase and the wrapping of actions in RelayCommand. A setter
 * built on SetProperty compares first, stores next and raises last, and its result tells whether
 * anything changed; OnPropertyChanged raises without comparing. A command needs an action, while
 * its test is optional and governs both CanExecute and Execute. The handlers and actions here
 * write into locals of the test, which are then compared with the expected calls.
 */
#include "ui_kit/BindableBase.h"
#include "ui_kit/RelayCommand.h"

#include "platform/foundation/Error.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using ui_kit::BindableBase;
using ui_kit::INotifyPropertyChanged;
using ui_kit::PropertyChangedEventArgs;
using ui_kit::RelayCommand;

namespace {

// Has no equality operator, so two of these with the same id can be told apart only by address.
struct Thing {
    int id;
};

// Gives the tests setters for a string, a double and a shared pointer, the three kinds of
// comparison they check. Getter and setter share a name and differ by argument; a setter returns
// true when the value was stored and announced, and false when it equalled the old one.
class Item : public BindableBase {
public:
    QString Name() const { return _name; }
    bool Name(const QString& v) { return SetProperty(_name, v, QStringLiteral("Name")); }
    double Ratio() const { return _ratio; }
    bool Ratio(double v) { return SetProperty(_ratio, v, QStringLiteral("Ratio")); }
    bool Object(std::shared_ptr<Thing> v) { return SetProperty(_object, std::move(v), QStringLiteral("Object")); }
    // A computed property follows Name.
    void Touch() { OnPropertyChanged(QStringLiteral("Length")); }

private:
    QString _name;
    double _ratio = 0;
    std::shared_ptr<Thing> _object;
};

struct Recorder {
    QStringList names;
    // Holds Name as read inside the handler, which shows whether the field was already stored when
    // the event was raised.
    QStringList valuesSeen;
    INotifyPropertyChanged* sender = nullptr;
};

} // namespace

TEST(BindableBase, NotifiesOnlyOnChangeAfterTheStore)
{
    Item item;
    Recorder rec;
    item.PropertyChanged([&](INotifyPropertyChanged* s, const PropertyChangedEventArgs& e) {
        rec.sender = s;
        rec.names << e.PropertyName();
        rec.valuesSeen << item.Name();
    });

    EXPECT_TRUE(item.Name(QStringLiteral("a")));
    EXPECT_EQ(rec.valuesSeen.last(), QStringLiteral("a")); // subscribers read the new value
    EXPECT_EQ(rec.sender, static_cast<INotifyPropertyChanged*>(&item));

    // An equal string held by another object changes nothing.
    QString copy = QStringLiteral("xa").mid(1);
    EXPECT_FALSE(item.Name(copy));
    EXPECT_FALSE(item.Name(QStringLiteral("a")));
    // Case matters.
    EXPECT_TRUE(item.Name(QStringLiteral("A")));
    // Empty and back.
    EXPECT_TRUE(item.Name(QString()));
    EXPECT_TRUE(item.Name(QStringLiteral("b")));
    // Four of the six sets raised: "a", "A", the empty string and "b". The two that repeated "a"
    // raised nothing.
    EXPECT_EQ(rec.names, (QStringList{"Name", "Name", "Name", "Name"}));
}

TEST(BindableBase, ValueEqualityRules)
{
    Item item;
    int raised = 0;
    item.PropertyChanged([&](INotifyPropertyChanged*, const PropertyChangedEventArgs&) { ++raised; });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Under IEEE rules NaN differs from itself, so a plain comparison would report a change on
    // each repeated set, and a binding that writes the value back might never settle.
    EXPECT_TRUE(item.Ratio(nan));
    EXPECT_FALSE(item.Ratio(nan)); // NaN equals NaN here
    EXPECT_TRUE(item.Ratio(0.0));
    // Negative zero equals zero although the bits differ. A bitwise comparison would satisfy the
    // NaN check above but fail here.
    EXPECT_FALSE(item.Ratio(-0.0));
    EXPECT_EQ(raised, 2);

    auto a = std::make_shared<Thing>(Thing{1});
    auto sameContent = std::make_shared<Thing>(Thing{1});
    EXPECT_TRUE(item.Object(a));
    EXPECT_FALSE(item.Object(a));           // the same object
    EXPECT_TRUE(item.Object(sameContent));  // identity for objects without equality
    EXPECT_TRUE(item.Object(nullptr));
    EXPECT_FALSE(item.Object(nullptr));     // both empty
    // The two raises from Ratio plus three from Object: the first pointer, the second object with
    // equal content, and null.
    EXPECT_EQ(raised, 5);
}

TEST(BindableBase, WithoutSubscribersNothingFails)
{
    Item item;
    EXPECT_TRUE(item.Name(QStringLiteral("x")));
    item.Touch();
    QStringList names;
    auto token = item.PropertyChanged([&](INotifyPropertyChanged*, const PropertyChangedEventArgs& e) { names << e.PropertyName(); });
    item.Touch(); // raised unconditionally
    item.PropertyChanged(token);
    item.Touch();
    // Touch ran three times, but only the middle call fell between subscribing and giving the
    // token back.
    EXPECT_EQ(names, QStringList{QStringLiteral("Length")});
}

TEST(RelayCommand, EmptyActionIsRefused)
{
    for (int form = 0; form < 2; ++form) {
        try {
            // The second form passes a valid test, so the missing action is the only thing that
            // can be refused.
            if (form == 0)
                RelayCommand(std::function<void()>{});
            else
                RelayCommand(std::function<void(const QVariant&)>{}, [](const QVariant&) { return true; });
            // Reached only if the constructor accepted an empty action. FAIL also returns from the
            // whole test, so a failure in the first form leaves the second untried.
            FAIL() << "constructed";
        } catch (const platform::ArgumentNullException& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("execute"))) << e.Message().toStdString();
        }
    }
}

TEST(RelayCommand, ExecuteAndCanExecuteTable)
{
    struct Case {
        const char* name;
        bool hasParamAction;
        int predicate; // 0 none, 1 answers false, 2 answers true, 3 true only for parameter 7
        QVariant parameter;
        bool canExecute;
        bool runs;
    };
    // The plain rows pass a parameter to commands whose action takes none, and it has no influence
    // on the result.
    const Case cases[] = {
        {"plain, no test", false, 0, QVariant(1), true, true},
        {"plain, false test", false, 1, QVariant(), false, false},
        {"plain, true test", false, 2, QVariant(), true, true},
        {"param, no test", true, 0, QVariant(5), true, true},
        {"param, false test", true, 1, QVariant(5), false, false},
        {"param, test on 7 with 7", true, 3, QVariant(7), true, true},
        {"param, test on 7 with 8", true, 3, QVariant(8), false, false},
    };
    for (const Case& c : cases) {
        int runs = 0;
        QVariant got;
        // Declared after runs and got, which its action captures by reference, so the command is
        // destroyed before them.
        std::unique_ptr<RelayCommand> command;
        if (!c.hasParamAction) {
            // Stays empty when predicate is 0. Unlike an empty action, an empty test is accepted
            // and means that the command can run.
            std::function<bool()> test;
            if (c.predicate == 1)
                test = [] { return false; };
            else if (c.predicate == 2)
                test = [] { return true; };
            command = std::make_unique<RelayCommand>([&] { ++runs; }, test);
        } else {
            std::function<bool(const QVariant&)> test;
            if (c.predicate == 1)
                test = [](const QVariant&) { return false; };
            else if (c.predicate == 3)
                test = [](const QVariant& p) { return p.toInt() == 7; };
            command = std::make_unique<RelayCommand>(
                [&](const QVariant& p) {
                    ++runs;
                    got = p;
                },
                test);
        }
        EXPECT_EQ(command->CanExecute(c.parameter), c.canExecute) << c.name;
        // Called even when CanExecute said no, because Execute asks the test itself. With
        // parameter 8 the test 8 == 7 is false, the action is skipped and runs stays 0.
        command->Execute(c.parameter);
        EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
        if (c.runs && c.hasParamAction) {
            EXPECT_EQ(got, c.parameter) << c.name;
        }
    }
}

TEST(RelayCommand, RaiseCanExecuteChanged)
{
    RelayCommand command([] {});
    command.RaiseCanExecuteChanged(); // nobody subscribed: nothing happens
    int raised = 0;
    // Starts as the command, and data starts as a valid value, so the checks below pass only if
    // the handler really received an empty sender and an invalid QVariant.
    ui_kit::ICommand* sender = &command;
    QVariant data = 1;
    command.CanExecuteChanged([&](ui_kit::ICommand* s, const QVariant& d) {
        ++raised;
        sender = s;
        data = d;
    });
    command.RaiseCanExecuteChanged();
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(sender, nullptr); // an empty sender, not the command
    EXPECT_FALSE(data.isValid());
}

TEST(RelayCommand, TravelsAsTheElementTreesCommand)
{
    int runs = 0;
    platform::xaml::input::ICommandPtr command = std::make_shared<RelayCommand>([&] { ++runs; });
    // Boxed through the interface pointer and unboxed by the same interface, so the QVariant is
    // never asked for RelayCommand itself.
    const QVariant boxed = platform::Box(command);
    auto back = platform::Unbox<platform::xaml::input::ICommand>(boxed);
    // The same object must come back, not a copy. The fatal check also keeps the call below from
    // going through a null pointer.
    ASSERT_EQ(back, command);
    back->Execute(QVariant());
    EXPECT_EQ(runs, 1);
}
