#include "ui_kit/UITools.h"

#include "platform/foundation/Error.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/popups/MessageDialog.h"

#include <QLocale>
#include <QMutex>
#include <cstdio>

namespace ui_kit {

namespace {

QMutex g_hooksMutex;
UITools::ErrorDialogPresenter& Presenter()
{
    static UITools::ErrorDialogPresenter presenter;
    return presenter;
}
UITools::StringSource& Strings()
{
    static UITools::StringSource source;
    return source;
}

// The standard error dialog: a message dialog with the platform's one Close button, which
// Escape also chooses.
QCoro::Task<void> ShowMessageDialog(QString content, QString title)
{
    auto dialog = std::make_shared<platform::ui::popups::MessageDialog>(content, title);
    dialog->CancelCommandIndex(0);
    auto shown = dialog->ShowAsync();
    co_await std::move(shown);
}

std::exception_ptr InnerOf(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const platform::PlatformError& p) {
        return p.Inner();
    } catch (const std::nested_exception& n) {
        return n.nested_ptr();
    } catch (...) {
        return nullptr;
    }
}

// `value` (not negative) in the custom format "0.#": the value is taken to 15 significant
// digits, then rounded to one decimal with halves going away from zero; no decimal separator
// when the decimal is zero.
QString FormatOneDecimal(double value)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", value); // d.dddddddddddddde[+-]XX
    int digits[15];
    int n = 0;
    const char* p = buf;
    for (; *p && *p != 'e' && n < 15; ++p)
        if (*p >= '0' && *p <= '9')
            digits[n++] = *p - '0';
    while (*p && *p != 'e')
        ++p;
    const int exponent = *p ? std::atoi(p + 1) : 0;
    auto digitAt = [&](int i) { return i >= 0 && i < n ? digits[i] : 0; };

    // Integer part: digits 0..exponent; the first decimal is digit exponent + 1.
    QString integer;
    for (int i = 0; i <= exponent; ++i)
        integer.append(QChar(char16_t(u'0' + digitAt(i))));
    if (integer.isEmpty())
        integer = QStringLiteral("0");
    int decimal = digitAt(exponent + 1);
    if (digitAt(exponent + 2) >= 5) {
        if (++decimal == 10) {
            decimal = 0;
            qsizetype i = integer.size() - 1;
            for (; i >= 0; --i) {
                if (integer[i] == QLatin1Char('9')) {
                    integer[i] = QLatin1Char('0');
                } else {
                    integer[i] = QChar(char16_t(integer[i].unicode() + 1));
                    break;
                }
            }
            if (i < 0)
                integer.prepend(QLatin1Char('1'));
        }
    }
    if (decimal == 0)
        return integer;
    return integer + QLocale().decimalPoint() + QChar(char16_t(u'0' + decimal));
}

} // namespace

QCoro::Task<void> UITools::DoSafelyAsync(UnsafeOperationAsync operation, OnError onerror)
{
    std::exception_ptr error;
    try {
        if (!operation)
            throw platform::ArgumentNullException(QStringLiteral("operation"));
        co_await operation();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    if (onerror)
        onerror(error);
    else
        ProcessError(error);
}

QString UITools::FormatBytes(uint64_t bytes, bool noBytes)
{
    constexpr uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    const double value = static_cast<double>(bytes);
    double shown = value;
    QString unit;
    if (bytes > TB) {
        shown = value / static_cast<double>(TB);
        unit = GetString(QStringLiteral("TBAbbr"));
    } else if (bytes > GB) {
        shown = value / static_cast<double>(GB);
        unit = GetString(QStringLiteral("GBAbbr"));
    } else if (bytes > MB) {
        shown = value / static_cast<double>(MB);
        unit = GetString(QStringLiteral("MBAbbr"));
    } else if (bytes > KB || noBytes) {
        shown = value / static_cast<double>(KB);
        unit = GetString(QStringLiteral("KBAbbr"));
    } else {
        unit = GetString(QStringLiteral("BAbbr"));
    }
    return FormatOneDecimal(shown) + QLatin1Char(' ') + unit;
}

QString UITools::FormatBytes(int64_t bytes, bool noBytes)
{
    // A negative count (an unknown or damaged size) is no size at all, not 16 EiB.
    return FormatBytes(bytes < 0 ? uint64_t{0} : static_cast<uint64_t>(bytes), noBytes);
}

QString UITools::GetString(const QString& key)
{
    StringSource source;
    {
        QMutexLocker lock(&g_hooksMutex);
        source = Strings();
    }
    try {
        if (!source) {
            static const auto loader = platform::resources::ResourceLoader::GetForViewIndependentUse(
                QStringLiteral("Zuvek.UI.Helper/Resources"));
            return loader->GetString(key);
        }
        return source(key);
    } catch (...) {
        return {};
    }
}

void UITools::SetErrorDialogPresenter(ErrorDialogPresenter presenter)
{
    QMutexLocker lock(&g_hooksMutex);
    Presenter() = std::move(presenter);
}

void UITools::SetStringSource(StringSource source)
{
    QMutexLocker lock(&g_hooksMutex);
    Strings() = std::move(source);
}

QString UITools::ErrorText(const std::exception_ptr& e)
{
    QString text = platform::MessageOf(e);
    if (const std::exception_ptr inner = InnerOf(e))
        text += QLatin1Char(' ') + platform::MessageOf(inner);
    return text;
}

void UITools::ProcessError(std::exception_ptr e)
{
    // Only one dialog can be open: while one is on screen (an error dialog or any other) this
    // failure cannot be shown and is dropped, rather than queued to pop up later out of context.
    try {
        using platform::xaml::controls::ContentDialog;
        if (ContentDialog::Current() || ContentDialog::WaitingCount() > 0)
            return;
    } catch (...) {
        return;
    }
    // Detached: the dialog runs on by itself and nothing of it may escape.
    [](std::exception_ptr error) -> QCoro::Task<void> {
        try {
            ErrorDialogPresenter presenter;
            {
                QMutexLocker lock(&g_hooksMutex);
                presenter = Presenter();
            }
            if (!presenter)
                presenter = ShowMessageDialog;
            const QString content = ErrorText(error);
            const QString title = GetString(QStringLiteral("Error"));
            co_await presenter(content, title);
        } catch (...) {
        }
    }(std::move(e));
}

} // namespace ui_kit
