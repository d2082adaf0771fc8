/*
 * Connects a page's navigation events to its view model and to the page-view record, and funnels
 * the back command and the back keys into GoBack. The view model is looked up on demand and then
 * kept, so a data context replaced later is not noticed.
 */
#include "shell/LayoutAwarePage.h"

#include "platform/xaml/RoutedEvents.h"
#include "shell/AnalyticsHelper.h"
#include "shell/ViewModelBase.h"

#include <cxxabi.h>
#include <typeinfo>

namespace shell {

using platform::system::VirtualKey;
using platform::xaml::navigation::NavigationEventArgs;
using platform::xaml::navigation::NavigationMode;

// The name lands unescaped inside a single-quoted script literal, where a quote would end it
// early; pass it through ReplaceIllegalCharacters first, as OnNavigatedTo does.
QString PageViewScript(const QString& pageName)
{
    return QStringLiteral("\r\ntry{\r\nwindow.PageTracker._trackPageview('") + pageName +
           QStringLiteral("');\r\nwindow.external.notify('pageview track sucess');\r\n}\r\ncatch(e){\r\n"
                          "window.external.notify('pageview track failed: '+e);\r\n\r\n}");
}

LayoutAwarePage::LayoutAwarePage() = default;
LayoutAwarePage::~LayoutAwarePage() = default;

std::shared_ptr<ViewModelBase> LayoutAwarePage::ViewModel()
{
    // An empty result is not kept, so a page asked before its data context is set looks again next
    // time.
    if (!_viewModel)
        _viewModel = platform::Unbox<ViewModelBase>(DataContext());
    return _viewModel;
}

QString LayoutAwarePage::PageTypeName() const
{
    // The short name of the page's class: "MainPage" for shell::MainPage.
    int status = 0;
    // The demangled name is a malloc'ed buffer the caller must free, which is done once QString
    // has copied it. If demangling fails, the raw type name is used.
    char* demangled = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(*this).name());
    std::free(demangled);
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

void LayoutAwarePage::OnNavigatedTo(const NavigationEventArgs& e)
{
    if (auto viewModel = ViewModel())
        viewModel->OnNavigatedTo(e.Parameter(), e.NavigationMode() == NavigationMode::Back);
    AnalyticsHelper::RunJavascriptOrQueue(PageViewScript(AnalyticsHelper::ReplaceIllegalCharacters(PageTypeName())), false);
    Page::OnNavigatedTo(e);
}

void LayoutAwarePage::OnNavigatedFrom(const NavigationEventArgs& e)
{
    if (auto viewModel = ViewModel())
        viewModel->OnNavigatedFrom();
    Page::OnNavigatedFrom(e);
}

void LayoutAwarePage::GoBack()
{
    auto frame = Frame();
    if (frame && frame->CanGoBack())
        frame->GoBack();
}

bool LayoutAwarePage::CanGoBack() const
{
    auto frame = Frame();
    return frame && frame->CanGoBack();
}

const std::shared_ptr<ui_kit::RelayCommand>& LayoutAwarePage::GoBackCommand()
{
    // Both lambdas hold a plain pointer to the page, so a copy of the command must not be run
    // after the page is gone.
    if (!_goBackCommand)
        _goBackCommand = std::make_shared<ui_kit::RelayCommand>([this] { GoBack(); }, [this] { return CanGoBack(); });
    return _goBackCommand;
}

void LayoutAwarePage::DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e)
{
    // The main frame also hands over the release of Escape; only the press goes back, so one
    // press of the key navigates once.
    if (e.KeyStatus().IsKeyReleased)
        return;
    const VirtualKey key = e.Key();
    // With nowhere to go back to, the key stays unhandled and others may still use it.
    if ((key == VirtualKey::Back || key == VirtualKey::Escape || key == VirtualKey::GoBack) && CanGoBack()) {
        GoBack();
        e.Handled(true);
    }
}

} // namespace shell
