#pragma once
// Helpers of the archive model, extraction and password prompt tests: archives made by the peer
// tools in a scratch folder, a window for the dialogs, and a watcher that answers each dialog as
// it appears (by clicks on its real buttons).
#include "archive_ops/ArchiveModel.h"
#include "archive_ops/ArchiveUtils.h"

#include "platform/foundation/Error.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/Application.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/media/VisualTreeHelper.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace extracttest {

using namespace platform::xaml;
using namespace platform::xaml::controls;

using testsupport::MustRun;
using testsupport::Python;
using testsupport::Run;
using testsupport::WriteFile;

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Deterministic bytes that do not compress.
inline QByteArray Noise(int size, uint32_t seed)
{
    QByteArray out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return out;
}

// Every file below `root` (relative paths, sorted), hidden ones included.
inline QStringList FilesBelow(const QString& root)
{
    QStringList files;
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                             QDir::Name)) {
            if (info.isDir() && !info.isSymLink())
                walk(info.absoluteFilePath());
            else
                files << QDir(root).relativeFilePath(info.absoluteFilePath());
        }
    };
    walk(root);
    files.sort();
    return files;
}

// The entry of `path` ("\"-separated) in the tree, or none.
inline vestrel::IArchiveItemPtr Find(const vestrel::IArchiveFolderPtr& root, const QString& path)
{
    if (!root)
        return nullptr;
    for (const auto& item : *root->Items()) {
        if (item->Path() == path)
            return item;
        if (auto folder = std::dynamic_pointer_cast<vestrel::IArchiveFolder>(item)) {
            if (path.startsWith(item->Path() + QLatin1Char('\\')))
                return Find(folder, path);
        }
    }
    return nullptr;
}

inline std::vector<vestrel::IArchiveItemPtr> Children(const vestrel::IArchiveFolderPtr& folder)
{
    return *folder->Items();
}

using testsupport::Running;
using testsupport::Start;
using testsupport::Click;

// Every element of a tree, depth first.
inline void Walk(const DependencyObjectPtr& root, const std::function<void(const DependencyObjectPtr&)>& visit)
{
    if (!root)
        return;
    visit(root);
    const int n = media::VisualTreeHelper::GetChildrenCount(root);
    for (int i = 0; i < n; ++i)
        Walk(media::VisualTreeHelper::GetChild(root, i), visit);
}

// The visible button of the dialog whose caption is `text` (its own buttons or those in its
// content), or null.
inline std::shared_ptr<Button> ButtonWithText(const std::shared_ptr<ContentDialog>& dialog, const QString& text)
{
    std::shared_ptr<Button> found;
    Walk(dialog, [&](const DependencyObjectPtr& o) {
        auto b = std::dynamic_pointer_cast<Button>(o);
        if (!found && b && b->IsShown() && b->Content().toString() == text)
            found = b;
    });
    return found;
}

// The captions of the dialog's visible buttons, in tree order.
inline QStringList VisibleButtons(const std::shared_ptr<ContentDialog>& dialog)
{
    QStringList captions;
    Walk(dialog, [&](const DependencyObjectPtr& o) {
        auto b = std::dynamic_pointer_cast<Button>(o);
        if (b && b->IsShown())
            captions << b->Content().toString();
    });
    return captions;
}

template <typename T>
std::shared_ptr<T> Part(const std::shared_ptr<ContentDialog>& dialog, const QString& name)
{
    return std::dynamic_pointer_cast<T>(dialog->FindName(name));
}

// Answers every dialog that appears, once, with `handler` (called on the UI thread while the
// test spins the event loop). Dialogs are counted.
class DialogWatcher {
public:
    using Handler = std::function<void(const std::shared_ptr<ContentDialog>& dialog, int index)>;
    explicit DialogWatcher(Handler handler) : _handler(std::move(handler))
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { Poll(); });
        _timer.start(15);
    }
    int Count() const { return _count; }

private:
    void Poll()
    {
        auto dialog = ContentDialog::Current();
        if (!dialog || !dialog->IsShown() || _seen.count(dialog))
            return;
        // Let the dialog lay out first, so its parts are visible.
        if (!dialog->IsShown())
            return;
        _seen.insert(dialog);
        const int index = _count++;
        _handler(dialog, index);
    }
    Handler _handler;
    QTimer _timer;
    // Held weakly and compared by owner: a new dialog may take the place of a freed one.
    std::set<std::weak_ptr<ContentDialog>, std::owner_less<std::weak_ptr<ContentDialog>>> _seen;
    int _count = 0;
};

// A shown window for the dialogs and the UI dispatcher published to the layer.
class DialogWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archive_ops::ArchiveUtils::Init(platform::threading::CoreDispatcher::Main());
        Window::ResetCurrent();
        window = Window::Current();
        window->Resize(800, 600);
        window->Content(std::make_shared<Grid>());
        window->Activate();
        ASSERT_TRUE(scratch.isValid());
    }
    void TearDown() override
    {
        for (int i = 0; i < 5 && ContentDialog::Current(); ++i) {
            ContentDialog::Current()->Hide();
            testsupport::SpinUntil([] { return !ContentDialog::Current(); }, 1000);
        }
        testsupport::SpinUntil([] { return !ContentDialog::Current() && ContentDialog::WaitingCount() == 0; }, 2000);
        window->Content(nullptr);
        window.reset();
        Window::ResetCurrent();
    }
    QString Path(const QString& name) const { return scratch.path() + QLatin1Char('/') + name; }
    // A screenshot of the window in <build>/screenshots.
    void Screenshot(const QString& name)
    {
        QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/") + name);
        window->Screenshot(path);
        screenshots << path;
    }

    WindowPtr window;
    QTemporaryDir scratch;
    QStringList screenshots;
};

} // namespace extracttest
