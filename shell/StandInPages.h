#pragma once
// The pages of the archive workspace and of the file viewer as the shell knows them: the page
// types it navigates to and the hooks it calls on them. These are small until the workspace and
// the viewer are built: the archive page shows the name of the archive it was given.
#include "shell/AdsViewModel.h"
#include "shell/LayoutAwarePage.h"
#include "shell/ViewModelBase.h"

namespace platform::xaml::controls {
class TextBlock;
}

namespace shell::standins {

class ArchiveViewModel : public ViewModelBase {
public:
    void OnNavigatedTo(const QVariant&, bool) override {}
    void OnNavigatedFrom() override {}
};

class SearchViewModel : public ViewModelBase {
public:
    void OnNavigatedTo(const QVariant&, bool) override {}
    void OnNavigatedFrom() override {}
};

class ViewerViewModel : public ViewModelBase {
public:
    void OnNavigatedTo(const QVariant&, bool) override {}
    void OnNavigatedFrom() override {}
};

// The ads view model is the real one (shell/AdsViewModel.h).
using AdsViewModel = shell::AdsViewModel;

// The base of the archive pages: the main page hands them the keys it leaves and attaches and
// detaches their page-level handlers.
class BaseArchivePage : public LayoutAwarePage {
public:
    // Attaches the page's handlers once: a second call adds nothing.
    virtual void SubscribeEvents() { _subscribed = true; }
    virtual void UnsubscribeEvents() { _subscribed = false; }
    bool IsSubscribed() const { return _subscribed; }

private:
    bool _subscribed = false;
};

// Shows the name of the archive file it was navigated to with.
class ArchivePage : public BaseArchivePage {
public:
    ArchivePage();
    // The name shown (empty before a navigation with a file).
    QString ArchiveName() const;

protected:
    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;

private:
    std::shared_ptr<platform::xaml::controls::TextBlock> _title;
};

class SearchResultsPage : public BaseArchivePage {
public:
    SearchResultsPage();
    const QString& Query() const { return _query; }
    void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;

protected:
    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;

private:
    QString _query;
    std::shared_ptr<platform::xaml::controls::TextBlock> _title;
};

// The viewer's page type. The viewer's own page derives from it and brings its own view model.
class ViewerPage : public LayoutAwarePage {
public:
    ViewerPage();

protected:
    struct WithoutViewModel {};
    explicit ViewerPage(WithoutViewModel) {}
};

} // namespace shell::standins
