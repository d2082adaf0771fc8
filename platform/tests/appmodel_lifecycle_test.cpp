// The application's life cycle: activation requests and their messages, the single instance
// with real later starts handing their requests over, suspension with deferrals on a window
// close, SIGTERM and SIGTSTP, and the previous execution state the next start reads.
#include "platform/appmodel/ActivationRequest.h"
#include "platform/appmodel/ExecutionState.h"
#include "platform/appmodel/SingleInstance.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/ApplicationLifetime.h"
#include "platform/xaml/Window.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace platform::appmodel;
using namespace platform::appmodel::activation;
using platform::xaml::ApplicationLifetime;

// Reads the marker file directly instead of asking ExecutionStateMarker, so the tests see the
// recorded word itself and not the previous state derived from it. An unopenable file gives an
// empty string, which equals none of the expected words.
QString MarkerWord(const QString& folder)
{
    QFile f(QDir(folder).filePath(ExecutionStateMarker::FileName()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// ---- requests and their messages ----

TEST(ActivationRequest, EveryKindSurvivesItsMessage)
{
    const std::vector<ActivationRequest> cases = {
        ActivationRequest::Launch(QStringLiteral("OpenArchive")),
        ActivationRequest::Files({QStringLiteral("a.zip"), QStringLiteral("/tmp/b c.7z")}, QStringLiteral("/home/u")),
        ActivationRequest::Search(QStringLiteral("readme \"quoted\" ü")),
        ActivationRequest::VoiceCommand(QStringLiteral("openArchive"), QStringLiteral("open my archive"),
                                        {{QStringLiteral("commandMode"), {QStringLiteral("voice")}}}),
    };
    // Every field is compared for every kind, so a field the kind does not use has to come back
    // with its default value as well.
    for (const auto& request : cases) {
        const auto back = ActivationRequest::FromJson(request.ToJson());
        // This has to be an ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(back) << request.ToJson().toStdString();
        EXPECT_EQ(back->kind, request.kind);
        EXPECT_EQ(back->arguments, request.arguments);
        EXPECT_EQ(back->files, request.files);
        EXPECT_EQ(back->queryText, request.queryText);
        EXPECT_EQ(back->voiceText, request.voiceText);
        EXPECT_EQ(back->voiceRulePath, request.voiceRulePath);
        EXPECT_EQ(back->voiceProperties, request.voiceProperties);
    }
    // Relative names are taken from the starting folder.
    EXPECT_EQ(cases[1].files, (QStringList{QStringLiteral("/home/u/a.zip"), QStringLiteral("/tmp/b c.7z")}));
}

TEST(ActivationRequest, MalformedMessagesAreRefused)
{
    // The list runs from text that is no JSON object, through a missing, unknown or wrongly typed
    // kind, to single fields of the wrong type. Relative and empty paths are refused because a
    // receiver has no starting folder to resolve them against; the sender does that before it
    // builds the message.
    const char* cases[] = {
        "",
        "not json",
        "[1,2]",
        "{}",
        R"({"kind":"uninstall"})",
        R"({"kind":3})",
        R"({"kind":"launch","arguments":5})",
        R"({"kind":"file","files":"/tmp/a.zip"})",
        R"({"kind":"file","files":["relative.zip"]})",
        R"({"kind":"file","files":[""]})",
        R"({"kind":"file","files":[7]})",
        R"({"kind":"search","queryText":["a"]})",
        R"({"kind":"voiceCommand","rulePath":"x"})",
        R"({"kind":"voiceCommand","properties":{"commandMode":"voice"}})",
    };
    for (const char* json : cases)
        EXPECT_FALSE(ActivationRequest::FromJson(QByteArray(json))) << json;
    // An overlong field is refused too.
    const QByteArray huge = "{\"kind\":\"search\",\"queryText\":\"" + QByteArray(40000, 'x') + "\"}";
    EXPECT_FALSE(ActivationRequest::FromJson(huge));
}

TEST(ActivationRequest, ArgumentsCarryExistingFilesAndFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("a.zip")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Three names go in and two items come out. The missing file is dropped when the arguments are
    // made, and "." resolves to the temporary folder itself, which comes back second as a folder.
    const auto request = ActivationRequest::Files({QStringLiteral("a.zip"), QStringLiteral("missing.zip"), QStringLiteral(".")}, dir.path());
    // MakeArgs hands back a general pointer, so the cast also checks that a file request produces
    // file arguments. The previous state is passed in by the caller and must come through
    // unchanged.
    const auto args = std::dynamic_pointer_cast<FileActivatedEventArgs>(request.MakeArgs(ApplicationExecutionState::Terminated));
    ASSERT_TRUE(args);
    EXPECT_EQ(args->Kind(), ActivationKind::File);
    EXPECT_EQ(args->PreviousExecutionState(), ApplicationExecutionState::Terminated);
    ASSERT_EQ(args->Files().size(), 2u);
    EXPECT_EQ(args->Files()[0]->Path(), QDir(dir.path()).filePath(QStringLiteral("a.zip")));
    EXPECT_TRUE(args->Files()[0]->IsOfType(platform::storage::StorageItemTypes::File));
    EXPECT_TRUE(args->Files()[1]->IsOfType(platform::storage::StorageItemTypes::Folder));
}

// ---- the marker ----

TEST(ExecutionStateMarker, TheLastRunsEndGivesThePreviousState)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The test does not create this folder. The first read therefore finds no marker and must
    // answer NotRunning, and the first Record has to succeed all the same.
    const ExecutionStateMarker marker(dir.filePath(QStringLiteral("LocalState")));
    EXPECT_EQ(marker.PreviousExecutionState(), ApplicationExecutionState::NotRunning);
    // The recorded word and the reported state do not map one to one. Running and Exited both read
    // back as NotRunning, while Suspended reads back as Terminated, since that run had finished
    // its suspension before it went away.
    const std::pair<RecordedExecutionState, ApplicationExecutionState> cases[] = {
        {RecordedExecutionState::Running, ApplicationExecutionState::NotRunning}, // a crash
        {RecordedExecutionState::Suspended, ApplicationExecutionState::Terminated},
        {RecordedExecutionState::ClosedByUser, ApplicationExecutionState::ClosedByUser},
        {RecordedExecutionState::Exited, ApplicationExecutionState::NotRunning},
    };
    for (const auto& [recorded, previous] : cases) {
        // One marker goes through all four words, so each Record also has to replace the word
        // before it.
        ASSERT_TRUE(marker.Record(recorded));
        EXPECT_EQ(marker.PreviousExecutionState(), previous) << int(recorded);
    }
    QFile garbage(marker.Path());
    // Opening with WriteOnly truncates the file, so the nonsense replaces the last recorded word
    // instead of following it.
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\x01\x02 nonsense");
    garbage.close();
    EXPECT_EQ(marker.PreviousExecutionState(), ApplicationExecutionState::NotRunning);
}

// ---- an instance in this process, later starts as real processes ----

struct Seen {
    ActivationKind kind;
    // NotRunning for the request that starts a fresh instance, Running for one handed over while
    // the instance is up.
    ApplicationExecutionState previous;
    QString text; // arguments, query, joined paths or "rule|words|mode"
};

// Flattens each activation into one Seen entry, so the tests can compare kind, previous state and
// text the same way for all kinds. Entries stand in order of delivery. Requests from other
// processes arrive while the test spins the event loop, so a test waits for the list to grow
// before it looks at the last entry.
class RecordingApp : public platform::xaml::Application {
public:
    std::vector<Seen> seen;
    void OnLaunched(const std::shared_ptr<LaunchActivatedEventArgs>& a) override
    {
        seen.push_back({a->Kind(), a->PreviousExecutionState(), a->Arguments()});
    }
    void OnFileActivated(const std::shared_ptr<FileActivatedEventArgs>& a) override
    {
        QStringList paths;
        for (const auto& f : a->Files())
            paths << f->Path();
        seen.push_back({a->Kind(), a->PreviousExecutionState(), paths.join(u'|')});
    }
    void OnSearchActivated(const std::shared_ptr<SearchActivatedEventArgs>& a) override
    {
        seen.push_back({a->Kind(), a->PreviousExecutionState(), a->QueryText()});
    }
    // Voice commands arrive through this general callback. Arguments of another type are still
    // recorded, with an empty text.
    void OnActivated(const std::shared_ptr<IActivatedEventArgs>& a) override
    {
        QString text;
        if (auto voice = std::dynamic_pointer_cast<VoiceCommandActivatedEventArgs>(a)) {
            // A voice request sent to this class needs a rule path and a commandMode property,
            // because front() and at() are used without a check. The rule openArchive with the
            // words "open it" and commandMode=voice becomes "openArchive|open it|voice".
            const auto& r = voice->Result();
            const auto& props = r.SemanticInterpretation().Properties();
            text = r.RulePath().front() + u'|' + r.Text() + u'|' + props.at(QStringLiteral("commandMode")).front();
        }
        seen.push_back({a->Kind(), a->PreviousExecutionState(), text});
    }
};

// Gives each test a temporary data root that this process and the helper processes share. The
// instance key is derived from the state folder, so a helper started with this environment meets
// the instance running here, while tests with different roots stay apart.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // These variables reach the helper processes through their environment; the test process
        // keeps its own. The offscreen platform lets the helpers open windows without a display.
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CALVANE_DATA_ROOT"), root.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    void TearDown() override
    {
        // The lifetime goes first, while the application and window are still set as current.
        // Those two are process-wide, so leaving them in place would carry one test's application
        // and window into the next.
        lifetime.reset();
        platform::xaml::Application::SetCurrent(nullptr);
        platform::xaml::Window::ResetCurrent();
    }
    QString Local() const { return root.filePath(QStringLiteral("LocalState")); }

    // This process as the first instance over the same folder the helpers use.
    std::shared_ptr<RecordingApp> StartHere(const ActivationRequest& first, std::chrono::milliseconds deadline = std::chrono::seconds(5))
    {
        platform::xaml::ApplicationStartOptions options;
        options.stateFolder = Local();
        // Signal handling stays off because this process is the test runner itself. The signal
        // tests further down send their signals to a child process.
        options.handleSignals = false;
        options.suspendDeadline = deadline;
        lifetime = std::make_unique<ApplicationLifetime>(options);
        auto app = std::make_shared<RecordingApp>();
        // The factory returns an application made beforehand, so the caller holds the very object
        // the lifetime runs. The first request has been delivered by the time Begin returns, which
        // lets a test look at seen without spinning. EXPECT is used because ASSERT cannot stand in
        // a function that returns a value.
        EXPECT_EQ(lifetime->Begin([app] { return app; }, first), ApplicationLifetime::Outcome::Running);
        return app;
    }

    // Runs the helper to its end while this process serves the event loop.
    std::pair<int, QString> RunHelper(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(CALVANE_LIFECYCLE_HELPER), args);
        if (!p.waitForStarted(10000))
            return {-1, {}};
        // The wait has to spin the event loop. The helper hands its request to the instance in
        // this same process, and a blocking waitForFinished would keep that instance from
        // answering it.
        testsupport::SpinUntil([&] { return p.state() == QProcess::NotRunning; }, 30000);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
            return {-1, QString::fromUtf8(p.readAll())};
        }
        // The exit code means something just for a normal exit, so a crash is reported as -1, like
        // a failed start or a timeout.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }

    // Declared before the other members and so destroyed after them; the folder is removed when
    // this object goes.
    QTemporaryDir root;
    QProcessEnvironment env;
    std::unique_ptr<ApplicationLifetime> lifetime;
};

TEST_F(Lifecycle, ALaterStartOfEachKindHandsItsRequestToTheRunningInstance)
{
    auto app = StartHere(ActivationRequest::Launch({}));
    ASSERT_EQ(app->seen.size(), 1u);
    EXPECT_EQ(app->seen[0].kind, ActivationKind::Launch);
    EXPECT_EQ(app->seen[0].previous, ApplicationExecutionState::NotRunning);
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Running"));

    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // Both files have to exist, since missing ones are left out of the arguments. The name with a
    // space checks that a path stays whole on its way through the command line and the message.
    for (const char* name : {"one.zip", "two words.7z"}) {
        QFile f(files.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QStringList args;
        ActivationKind kind;
        QString text;
    };
    const Case cases[] = {
        {{QStringLiteral("--task"), QStringLiteral("CreateArchive")}, ActivationKind::Launch, QStringLiteral("CreateArchive")},
        {{files.filePath(QStringLiteral("one.zip")), files.filePath(QStringLiteral("two words.7z"))},
         ActivationKind::File,
         files.filePath(QStringLiteral("one.zip")) + u'|' + files.filePath(QStringLiteral("two words.7z"))},
        {{QStringLiteral("--search"), QStringLiteral("read me")}, ActivationKind::Search, QStringLiteral("read me")},
        {{QStringLiteral("--voice-command"), QStringLiteral("openArchive"), QStringLiteral("--voice-text"), QStringLiteral("open it"),
          QStringLiteral("--voice-property"), QStringLiteral("commandMode=voice")},
         ActivationKind::VoiceCommand,
         QStringLiteral("openArchive|open it|voice")},
    };
    for (const auto& c : cases) {
        // The list keeps the entries of earlier cases, so the size taken here tells a new delivery
        // from an old one.
        const size_t before = app->seen.size();
        const auto [code, output] = RunHelper(c.args);
        EXPECT_EQ(code, 0) << output.toStdString();
        // The later start ends without running an application of its own.
        EXPECT_FALSE(output.contains(QStringLiteral("launched"))) << output.toStdString();
        // The helper's end and the delivery here are separate events, so the test waits for the
        // entry instead of expecting it as soon as the helper is gone.
        ASSERT_TRUE(testsupport::SpinUntil([&] { return app->seen.size() > before; }, 5000)) << output.toStdString();
        EXPECT_EQ(app->seen.back().kind, c.kind);
        EXPECT_EQ(app->seen.back().previous, ApplicationExecutionState::Running);
        EXPECT_EQ(app->seen.back().text, c.text);
    }
}

TEST_F(Lifecycle, MalformedOrOversizedMessagesAreRefusedAndTheInstanceServesOn)
{
    auto app = StartHere(ActivationRequest::Launch({}));
    // Used just to work out the server name from the same folder; it does not try to become the
    // instance.
    SingleInstance probe(SingleInstance::KeyForFolder(Local()));
    // Opens a new connection for each frame and returns the first bytes of the answer. The result
    // is empty if the other side disconnects without answering or nothing comes within eight
    // seconds. "no connection" can match neither "Y" nor "N", so a failed connect fails the
    // comparison.
    const auto send = [&](const QByteArray& frame) -> QByteArray {
        QLocalSocket socket;
        socket.connectToServer(probe.ServerName());
        if (!socket.waitForConnected(2000))
            return "no connection";
        socket.write(frame);
        socket.flush();
        QByteArray answer;
        // The server runs in this process, so its answer can come just while the event loop is
        // being served.
        testsupport::SpinUntil([&] {
            answer += socket.readAll();
            return !answer.isEmpty() || socket.state() == QLocalSocket::UnconnectedState;
        }, 8000);
        return answer;
    };
    // Builds a message as a four-byte big-endian length followed by the body. "not json at all"
    // has 15 bytes and gets the header 00 00 00 0F. An explicit length replaces the real one, so a
    // frame can claim a size it does not have.
    const auto framed = [](const QByteArray& body, qint64 length = -1) {
        QByteArray frame(4, '\0');
        qToBigEndian<quint32>(quint32(length < 0 ? body.size() : length), frame.data());
        return frame + body;
    };
    EXPECT_EQ(send(framed("not json at all")), "N");
    EXPECT_EQ(send(framed(R"({"kind":"file","files":["../relative"]})")), "N");
    // The header claims one byte more than the limit and no body follows, so the refusal has to
    // come from the length alone and not from reading the message.
    EXPECT_EQ(send(framed("", SingleInstance::MaxMessageBytes + 1)), "N");
    // The length covers the JSON text, and the eight bytes of "trailing" lie beyond it.
    EXPECT_EQ(send(framed(R"({"kind":"search"})") + "trailing"), "N");
    // The one entry is the launch from StartHere; none of the refused frames reached the
    // application.
    EXPECT_EQ(app->seen.size(), 1u);
    // A well-formed request after all that is taken.
    EXPECT_EQ(send(framed(ActivationRequest::Search(QStringLiteral("x")).ToJson())), "Y");
    ASSERT_TRUE(testsupport::SpinUntil([&] { return app->seen.size() == 2; }, 5000));
    EXPECT_EQ(app->seen.back().text, QStringLiteral("x"));
}

TEST_F(Lifecycle, ClosingTheWindowSuspendsAndWaitsForTheDeferral)
{
    auto app = StartHere(ActivationRequest::Launch({}));
    auto window = platform::xaml::Window::Current();
    // Shows the window, which the visibility checks before and after the suspension rely on.
    window->Activate();
    std::shared_ptr<SuspendingDeferral> deferral;
    int suspending = 0;
    app->Suspending([&](const platform::InspectablePtr& sender, const SuspendingEventArgs& e) {
        ++suspending;
        EXPECT_EQ(sender.get(), app.get());
        EXPECT_GT(e.SuspendingOperation()->Deadline(), QDateTime::currentDateTimeUtc());
        // Storing the deferral outside the handler leaves it uncompleted when the handler returns,
        // and that keeps the suspension open until the test completes it.
        deferral = e.SuspendingOperation()->GetDeferral();
    });
    std::vector<ApplicationLifetime::SuspendReason> finished;
    lifetime->SuspensionFinished([&](ApplicationLifetime::SuspendReason r) { finished.push_back(r); });

    // Suspending is raised before close() returns, so the counter can be checked without spinning.
    // The close itself is held back until the suspension has finished.
    window->HostWidget()->close();
    EXPECT_EQ(suspending, 1);
    ASSERT_TRUE(deferral);
    // Held open by the deferral: still shown, still recorded as running.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->HostWidget()->isVisible());
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Running"));
    // A second close while suspending asks nothing more.
    window->HostWidget()->close();
    EXPECT_EQ(suspending, 1);

    deferral->Complete();
    deferral->Complete();
    ASSERT_TRUE(testsupport::SpinUntil([&] { return !finished.empty(); }, 3000));
    // Exactly one entry is expected, so the second Complete above must not finish the suspension
    // again.
    EXPECT_EQ(finished, std::vector{ApplicationLifetime::SuspendReason::Close});
    EXPECT_FALSE(window->HostWidget()->isVisible());
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("ClosedByUser"));
    lifetime->End();
    // Closing records how the run ended; the end of the loop does not overwrite it.
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("ClosedByUser"));
    // A new marker object reads the word from disk, as the next start would.
    EXPECT_EQ(ExecutionStateMarker(Local()).PreviousExecutionState(), ApplicationExecutionState::ClosedByUser);
}

TEST_F(Lifecycle, ADeferralNeverCompletedHoldsTheSuspensionOnlyToItsDeadline)
{
    // The deadline is cut from the default five seconds to 400 ms, since this test has to sit it
    // out.
    auto app = StartHere(ActivationRequest::Launch({}), std::chrono::milliseconds(400));
    std::shared_ptr<SuspendingDeferral> kept;
    app->Suspending([&](const platform::InspectablePtr&, const SuspendingEventArgs& e) {
        kept = e.SuspendingOperation()->GetDeferral();
    });
    bool finished = false;
    lifetime->SuspensionFinished([&](ApplicationLifetime::SuspendReason) { finished = true; });
    QElapsedTimer clock;
    clock.start();
    lifetime->Suspend(ApplicationLifetime::SuspendReason::Terminate);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return finished; }, 5000));
    // The bound is 50 ms below the deadline, to allow for a timer that fires a little early.
    EXPECT_GE(clock.elapsed(), 350);
    // A suspension for Terminate records Suspended, where one for Close records ClosedByUser.
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Suspended"));
    // Completing it late changes nothing.
    kept->Complete();
    QCoreApplication::processEvents();
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Suspended"));
}

TEST_F(Lifecycle, ASuspensionWithoutDeferralsGoesOnAtOnce)
{
    auto app = StartHere(ActivationRequest::Launch({}));
    app->Suspending([&](const platform::InspectablePtr&, const SuspendingEventArgs& e) {
        // Taken and completed inside the handler.
        e.SuspendingOperation()->GetDeferral()->Complete();
    });
    bool finished = false;
    lifetime->SuspensionFinished([&](ApplicationLifetime::SuspendReason) { finished = true; });
    QElapsedTimer clock;
    clock.start();
    lifetime->Suspend(ApplicationLifetime::SuspendReason::Terminate);
    EXPECT_FALSE(finished); // it goes on from the event loop, not inside the raise
    ASSERT_TRUE(testsupport::SpinUntil([&] { return finished; }, 3000));
    // The deadline here is the default five seconds, so ending within one second shows that the
    // completed deferral let the suspension go on.
    EXPECT_LT(clock.elapsed(), 1000);
}

// ---- the whole process: signals, the window's close, the next start ----

class LifecycleProcess : public Lifecycle {
protected:
    // Runs the helper as the first instance and returns once it has printed "launched", so that a
    // signal is not sent to a process still starting up. A failing ASSERT leaves just this
    // function, and the calling test carries on.
    void Start(const QStringList& args)
    {
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(CALVANE_LIFECYCLE_HELPER), args);
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(WaitFor(QStringLiteral("launched"))) << output.toStdString();
    }
    // Searches everything the child has printed so far, not just what is new, so a text printed
    // before the call is found at once. To wait for an event, a test needs a text that has not
    // appeared earlier in the run.
    bool WaitFor(const QString& text, int timeoutMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!output.contains(text) && clock.elapsed() < timeoutMs) {
            child.waitForReadyRead(100);
            output += QString::fromUtf8(child.readAll());
            if (child.state() == QProcess::NotRunning) {
                // The child can print and exit between the read above and the state check, so what
                // is left in the pipe is read once more before giving up.
                output += QString::fromUtf8(child.readAll());
                break;
            }
        }
        return output.contains(text);
    }
    // Collects the rest of the output, so the tests can search the whole run afterwards. A child
    // that does not end within 15 seconds is killed and gives -1, as does a crash.
    int Finish()
    {
        if (!child.waitForFinished(15000)) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        output += QString::fromUtf8(child.readAll());
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
    // The first line a fresh start prints, "launched <previous state> [...]"; the start is then
    // ended with SIGTERM.
    QString NextStart()
    {
        // A separate process object keeps child and output as the first run left them. That run
        // must be over by now, or this start would hand its request over and print no "launched"
        // line.
        QProcess next;
        next.setProcessEnvironment(env);
        next.setProcessChannelMode(QProcess::MergedChannels);
        next.start(QStringLiteral(CALVANE_LIFECYCLE_HELPER), QStringList{});
        if (!next.waitForStarted(10000))
            return {};
        QString out;
        // A line counts once its newline has arrived. Output read in pieces could otherwise yield
        // "launched 3" before the " []" that belongs to it.
        const auto launchedLine = [&out]() -> QString {
            for (const QString& line : out.split(u'\n'))
                if (line.startsWith(QStringLiteral("launched")) && out.contains(line + u'\n'))
                    return line;
            return {};
        };
        QElapsedTimer clock;
        clock.start();
        while (launchedLine().isEmpty() && clock.elapsed() < 15000 && next.state() != QProcess::NotRunning) {
            next.waitForReadyRead(100);
            out += QString::fromUtf8(next.readAll());
        }
        ::kill(pid_t(next.processId()), SIGTERM);
        next.waitForFinished(15000);
        // Without a complete line the whole output is returned, so the failing comparison shows
        // what the helper printed instead.
        return launchedLine().isEmpty() ? out : launchedLine();
    }
    // If a test stops early, the destructor of QProcess kills the child. Members of this class go
    // before those of the base, so the process is gone before its data folder is removed.
    QProcess child;
    QString output;
};

TEST_F(LifecycleProcess, SigtermSuspendsWithTheDeferralAndTheNextStartReadsTerminated)
{
    Start({QStringLiteral("--deferral-ms"), QStringLiteral("300")});
    ::kill(pid_t(child.processId()), SIGTERM);
    EXPECT_EQ(Finish(), 0) << output.toStdString();
    // The deferral was honoured: the work it covered finished before the process ended.
    const qsizetype s = output.indexOf(QStringLiteral("suspending")), saved = output.indexOf(QStringLiteral("saved")),
                    exit = output.indexOf(QStringLiteral("exit 0"));
    // A missing text has index -1, so this check and the two strict comparisons below prove that
    // all three texts are there as well as their order.
    EXPECT_GE(s, 0) << output.toStdString();
    EXPECT_GT(saved, s) << output.toStdString();
    EXPECT_GT(exit, saved) << output.toStdString();
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Suspended"));
    // The number is the previous state, here 3 for Terminated, and the empty brackets show a start
    // without arguments.
    EXPECT_EQ(NextStart(), QStringLiteral("launched 3 []"));
}

TEST_F(LifecycleProcess, SigtermDoesNotWaitPastTheDeadlineForADeferralNeverCompleted)
{
    Start({QStringLiteral("--never-complete"), QStringLiteral("--suspend-deadline"), QStringLiteral("500")});
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    EXPECT_EQ(Finish(), 0) << output.toStdString();
    // The clock starts before the signal and stops after the process has ended, so the 500 ms
    // deadline gets a bound slightly below it and a wide one above.
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Suspended"));
}

TEST_F(LifecycleProcess, ClosingTheWindowSuspendsAndTheNextStartReadsClosedByUser)
{
    Start({QStringLiteral("--close-after"), QStringLiteral("200"), QStringLiteral("--deferral-ms"), QStringLiteral("100")});
    // The test sends no signal here, so the run has to end by itself after the window's close.
    EXPECT_EQ(Finish(), 0) << output.toStdString();
    EXPECT_LT(output.indexOf(QStringLiteral("suspending")), output.indexOf(QStringLiteral("saved"))) << output.toStdString();
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("ClosedByUser"));
    EXPECT_EQ(NextStart(), QStringLiteral("launched 4 []"));
}

TEST_F(LifecycleProcess, AKilledRunReadsNotRunningAtTheNextStart)
{
    Start({});
    // On Unix this sends SIGKILL, which a process cannot catch, so the word recorded at the start
    // stays in the marker.
    child.kill();
    child.waitForFinished();
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Running"));
    // The killed run had no chance to give up its place as the instance, and the new start must
    // become the instance all the same. 0 stands for NotRunning.
    EXPECT_EQ(NextStart(), QStringLiteral("launched 0 []"));
}

TEST_F(LifecycleProcess, StoppedWithSigtstpItSuspendsAndResumesOnSigcont)
{
    Start({});
    const pid_t pid = pid_t(child.processId());
    ::kill(pid, SIGTSTP);
    ASSERT_TRUE(WaitFor(QStringLiteral("suspending"))) << output.toStdString();
    // Stopped by itself once the suspension finished.
    const auto state = [pid] {
        // The state letter follows the command name, which is in parentheses and may itself
        // contain spaces or a closing one, so the search goes from the end. In "42 (a b) T 1" the
        // last parenthesis is at index 7 and the letter at 9.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close < 0 ? QByteArray() : line.mid(close + 2, 1);
    };
    QElapsedTimer clock;
    clock.start();
    // The child prints "suspending" before it stops, so the stopped state has to be polled for.
    while (state() != "T" && clock.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_EQ(state(), "T");
    // Read while the child is stopped and cannot change it. If the process were killed now, the
    // next start would read Terminated.
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Suspended"));
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(WaitFor(QStringLiteral("resumed"))) << output.toStdString();
    // Checked right after the text arrives, so the word has to be back to Running before the child
    // prints "resumed".
    EXPECT_EQ(MarkerWord(Local()), QStringLiteral("Running"));
    // It serves later starts again.
    const auto [code, out] = RunHelper({QStringLiteral("--search"), QStringLiteral("again")});
    EXPECT_EQ(code, 0) << out.toStdString();
    // This line comes from the resumed child, not from the helper; 1 is Running, the state a
    // handed-over request carries.
    EXPECT_TRUE(WaitFor(QStringLiteral("search 1 [again]"))) << output.toStdString();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Finish(), 0) << output.toStdString();
}

TEST_F(LifecycleProcess, ALaterStartHandsItsFilesToTheRunningProcess)
{
    Start({});
    QFile f(root.filePath(QStringLiteral("x.zip")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QProcess second;
    second.setProcessEnvironment(env);
    // The file name is relative and the running process was not started in this folder. The full
    // path in its output therefore shows that the later start resolved the name before handing it
    // over.
    second.setWorkingDirectory(root.path());
    second.start(QStringLiteral(CALVANE_LIFECYCLE_HELPER), {QStringLiteral("x.zip")});
    // A blocking wait will do here, unlike in RunHelper, because the instance that answers is
    // another process.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitFor(QStringLiteral("file 1 [%1]").arg(root.filePath(QStringLiteral("x.zip"))))) << output.toStdString();
    ::kill(pid_t(child.processId()), SIGTERM);
    EXPECT_EQ(Finish(), 0) << output.toStdString();
}

} // namespace
