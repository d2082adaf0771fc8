/*
 * Shows the entries of an archive in a viewer control and ties that control to the shell's
 * navigation, settings and error reporting. Arriving on the page stores the entries from the
 * navigation parameter and subscribes to the control's view model; the Loaded event then sorts the
 * entries by kind and starts the load, so the parameter has to be stored before Loaded is raised.
 * Leaving undoes the subscriptions and lets go of the control's view model last. Callbacks that
 * may outlive the page hold a weak pointer to its life flag and do nothing once the flag is gone.
 */
#include "viewer/ViewerPage.h"

#include "archive_ops/ViewerFilesLoader.h"
#include "platform/threading/CoreDispatcher.h"
#include "platform/xaml/controls/Frame.h"
#include "shell/App.h"
#include "shell/BrandLoader.h"
#include "shell/SettingsManager.h"
#include "shell/Tools.h"
#include "viewer/PlayerControls.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcViewerPage, "calvane.viewer.page")

namespace viewer {

using namespace platform::xaml;
using platform::Box;
using platform::InspectablePtr;
using platform::Unbox;

// ---------------------------------------------------------------------------------------------
// The page's view model

ViewerViewModel::~ViewerViewModel()
{
    // The handler captures this as a raw pointer, so it has to be removed before the object goes,
    // even if the page was never navigated away from.
    if (_controlViewModel)
        _controlViewModel->SelectionChangedHandler(_selectionToken);
}

void ViewerViewModel::IsAppBarOpen(bool value)
{
    _isAppBarOpen = value;
    OnPropertyChanged(QStringLiteral("IsAppBarOpen"));
}

namespace {
// The running application's settings manager is preferred. Without an application, or while it has
// no manager, one static instance serves every call, so getter and setter work on the same object.
std::shared_ptr<shell::SettingsManager> Settings()
{
    if (auto* app = shell::App::Current(); app && app->SettingsManager())
        return app->SettingsManager();
    static auto own = std::make_shared<shell::SettingsManager>();
    return own;
}
} // namespace

bool ViewerViewModel::IsRepeatAllChecked() { return Settings()->IsRepeatAllChecked(); }

void ViewerViewModel::IsRepeatAllChecked(bool value)
{
    // The setting is stored before the notification, so a listener that reads it back sees the new
    // value.
    Settings()->IsRepeatAllChecked(value);
    if (_controlViewModel)
        _controlViewModel->IsRepeatAllChecked(value);
    OnPropertyChanged(QStringLiteral("IsRepeatAllChecked"));
}

QString ViewerViewModel::ItemPath() const
{
    if (!_controlViewModel || !_controlViewModel->SelectedItem() || !_controlViewModel->SelectedItem()->Item())
        return QString();
    return _controlViewModel->SelectedItem()->Item()->GetPath();
}

void ViewerViewModel::OnNavigatedTo(const QVariant&, bool)
{
    // Subscribes only if the control's view model was set beforehand. The token check keeps a
    // second arrival without a departure from adding the handler twice; OnNavigatedFrom empties
    // the token so that the next arrival can subscribe again.
    if (_controlViewModel && !_selectionToken)
        _selectionToken = _controlViewModel->SelectionChangedHandler([this] { ControlViewModel_SelectionChangedHandler(); });
}

void ViewerViewModel::OnNavigatedFrom()
{
    if (_controlViewModel)
        _controlViewModel->SelectionChangedHandler(_selectionToken);
    _selectionToken = {};
    Cleanup(); // runs by itself; its failure is reported
}

QCoro::Task<void> ViewerViewModel::Cleanup()
{
    // Keeps the view model alive while the cleanup is suspended, since OnNavigatedFrom does not
    // wait for the task and the page may drop its pointer meanwhile. shared_from_this needs an
    // object owned by a shared_ptr, as the page's constructor arranges.
    auto self = std::static_pointer_cast<ViewerViewModel>(shared_from_this());
    try {
        auto cleaning = archive_ops::ViewerFilesLoader::Instance()->Cleanup();
        co_await std::move(cleaning);
    } catch (...) {
        self->OnError(std::current_exception());
    }
}

// ---------------------------------------------------------------------------------------------
// The page's logic

ViewerPageBase::ViewerPageBase() : shell::standins::ViewerPage(WithoutViewModel{})
{
    _viewModel = std::make_shared<ViewerViewModel>();
    DataContext(Box(std::static_pointer_cast<shell::ViewModelBase>(_viewModel)));
    std::weak_ptr<bool> life = _life;
    _loadedToken = Loaded([this, life](const InspectablePtr&, const RoutedEventArgs&) {
        if (life.lock())
            OnLoaded(); // runs by itself; failures go to ErrorHandler
    });
}

ViewerPageBase::~ViewerPageBase()
{
    *_life = false;
    // The handlers are removed from the very object they were added to, because the page's view
    // model may by now point to another one or to none. After a departure this is null and nothing
    // is left to remove.
    if (_subscribedModel) {
        _subscribedModel->ErrorHandler(_errorToken);
        _subscribedModel->NavigateBackHandler(_backToken);
    }
}

std::shared_ptr<ViewerViewModel> ViewerPageBase::ViewModel() { return _viewModel; }

void ViewerPageBase::ErrorHandler(std::exception_ptr error)
{
    std::weak_ptr<bool> life = _life;
    // The life check runs when the posted call does, not when the error arrives, so an error
    // queued just before the page is destroyed is dropped.
    platform::threading::CoreDispatcher::Main()->Post(platform::threading::CoreDispatcherPriority::Normal, [life, error] {
        if (life.lock())
            shell::Tools::ProcessError(error);
    });
}

void ViewerPageBase::OnNavigatedTo(const navigation::NavigationEventArgs& e)
{
    auto element = ViewerElement();
    auto control = element ? Unbox<ViewerControlViewModel>(element->DataContext()) : nullptr;
    // Set before the base class handles the arrival, because ViewerViewModel::OnNavigatedTo
    // subscribes to the selection only if it finds the control's view model here. A null control
    // is stored too and replaces one left from before.
    ViewModel()->ControlViewModel(control);
    if (control) {
        control->CanDelete(false);
        control->RotateVisible = false;
        control->BrandName = shell::BrandLoader().GetName();
        control->LoadOneFile(true);
        control->IsDocEditable(false);
    }
    LayoutAwarePage::OnNavigatedTo(e);
    // Subscribes once per stay: departure resets _subscribedModel, so arriving again without
    // leaving adds no second pair of handlers and an error is not shown twice.
    if (control && !_subscribedModel) {
        std::weak_ptr<bool> life = _life;
        _errorToken = control->ErrorHandler([this, life](std::exception_ptr error) {
            if (life.lock())
                ErrorHandler(std::move(error));
        });
        _backToken = control->NavigateBackHandler([this, life] {
            if (life.lock())
                ControlViewModel_NavigateBackHandler();
        });
        _subscribedModel = control;
    }
    // Entries of an earlier visit are dropped first. If the parameter is not a NavigationData, the
    // selection stays null and OnLoaded returns without loading.
    _selectedItem.reset();
    _items.clear();
    if (auto data = Unbox<ViewerViewModel::NavigationData>(e.Parameter())) {
        _selectedItem = data->SelectedItem;
        _items = data->Items;
    } else {
        qCWarning(lcViewerPage) << "the viewer page was navigated to without entries";
    }
}

void ViewerPageBase::OnNavigatedFrom(const navigation::NavigationEventArgs& e)
{
    // The pointer comes back and the hide-cursor countdown stops; a slide show ends and the
    // kept-on display is given back as well.
    if (auto control = ViewModel()->ControlViewModel())
        control->OnNavigatedFrom();
    if (auto element = ViewerElement())
        element->OnNavigatedFrom();
    if (_subscribedModel) {
        _subscribedModel->ErrorHandler(_errorToken);
        _subscribedModel->NavigateBackHandler(_backToken);
        _subscribedModel.reset();
    }
    _errorToken = _backToken = {};
    LayoutAwarePage::OnNavigatedFrom(e);
    // Comes last: ViewerViewModel::OnNavigatedFrom removes its selection handler through this
    // pointer. Cleared earlier, it would make that method drop the token while the handler stayed
    // attached.
    ViewModel()->ControlViewModel(nullptr);
}

void ViewerPageBase::LoadAudios(ViewerItemListPtr items, int index)
{
    if (auto element = ViewerElement())
        element->LoadAudios(std::move(items), index, true);
}

QCoro::Task<void> ViewerPageBase::OnLoaded()
{
    // The page can be destroyed while a document or data load is suspended. Its members are
    // therefore read before the first co_await, and after it the page is used only once this flag
    // has been checked.
    std::weak_ptr<bool> life = _life;
    try {
        auto element = ViewerElement();
        if (!element || !_selectedItem)
            co_return;
        auto images = std::make_shared<ViewerItemList>();
        auto audios = std::make_shared<ViewerItemList>();
        auto videos = std::make_shared<ViewerItemList>();
        int index = 0;
        ViewerItemPtr doc, data;
        const auto add = [](const ViewerItemListPtr& list, ViewerItemPtr item) {
            list->Append(Box(std::static_pointer_cast<platform::IInspectable>(item)));
        };
        if (std::dynamic_pointer_cast<IDocItem>(_selectedItem)) {
            doc = std::make_shared<DocItem>(_selectedItem);
        } else if (std::dynamic_pointer_cast<IImageItem>(_selectedItem) || std::dynamic_pointer_cast<IAudioItem>(_selectedItem) ||
                   std::dynamic_pointer_cast<IVideoItem>(_selectedItem)) {
            for (size_t i = 0; i < _items.size(); ++i) {
                const auto& entry = _items[i];
                if (std::dynamic_pointer_cast<IImageItem>(entry))
                    add(images, std::make_shared<ImageItem>(entry));
                else if (std::dynamic_pointer_cast<IAudioItem>(entry))
                    add(audios, std::make_shared<AudioItem>(entry));
                else if (std::dynamic_pointer_cast<IVideoItem>(entry))
                    add(videos, std::make_shared<VideoItem>(entry));
                // Compares pointers, so the selected entry has to be the same object as the one in
                // _items; if it is absent, index stays 0. The position counts in _items and not in
                // the filtered list, so it relies on the entries being of one kind: with three
                // images and the second one opened, index is 1, which is also its place in images.
                if (entry == _selectedItem)
                    index = int(i);
            }
        } else {
            data = std::make_shared<DataItem>(_selectedItem);
        }
        // The first list with entries decides what is loaded. doc and data are set only when the
        // loop above was not entered, so they never compete with a list.
        if (images->Size() > 0) {
            element->LoadImages(images, index);
        } else if (audios->Size() > 0) {
            LoadAudios(audios, index);
        } else if (videos->Size() > 0) {
            element->LoadVideos(videos, index);
        } else if (doc) {
            auto loading = element->LoadDoc(doc);
            co_await std::move(loading);
        } else if (data) {
            auto loading = element->LoadData(data);
            co_await std::move(loading);
        }
    } catch (...) {
        if (life.lock())
            ErrorHandler(std::current_exception());
    }
}

// ---------------------------------------------------------------------------------------------
// The page

ViewerPage::ViewerPage()
{
    Viewer = std::make_shared<ViewerControl>();
    Viewer->Name(QStringLiteral("Viewer"));
    // The player controls bring the seek bar and the command bar with the viewer's commands: the
    // control's own bar gives way, and its track menus and full-screen buttons join the
    // controls' right group.
    auto controls = std::make_shared<PlayerControls>();
    controls->Connect(Viewer);
    Viewer->CommandButtonsGrid->PrimaryCommands().Clear();
    Viewer->CommandButtonsGrid->Visibility(platform::xaml::Visibility::Collapsed);
    controls->AddCommand(Viewer->AudioButton, ViewerCommandsPanel::SubpanelType::Right);
    controls->AddCommand(Viewer->SubtitleButton, ViewerCommandsPanel::SubpanelType::Right);
    controls->AddCommand(Viewer->FullscreenButton, ViewerCommandsPanel::SubpanelType::Right);
    controls->AddCommand(Viewer->BackToWindowButton, ViewerCommandsPanel::SubpanelType::Right);
    Viewer->PlayerControls(controls);
    // Their volume flyout is the control's: hidden with the information, keeping the pointer
    // shown while it is open, and the wheel over it changes the volume.
    Viewer->Resources()->Insert(QStringLiteral("VolumeFlyout"), Box(controls->VolumeFlyout));
    // Weak, because the viewer holds the flyout in its resources: a shared_ptr inside the flyout's
    // own handlers would close the circle, and neither would ever be freed.
    std::weak_ptr<ViewerControl> weakViewer = Viewer;
    controls->VolumeFlyout->Opened([weakViewer](const InspectablePtr&, const InspectablePtr&) {
        if (auto viewer = weakViewer.lock())
            viewer->OnViewerFlyoutOpened();
    });
    controls->VolumeFlyout->Closed([weakViewer](const InspectablePtr&, const InspectablePtr&) {
        if (auto viewer = weakViewer.lock())
            viewer->OnViewerFlyoutClosed();
    });
    controls->VolumePopupControl->PointerWheelChanged([weakViewer](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        if (auto viewer = weakViewer.lock())
            viewer->OnPointerWheelChanged(e);
    });
    Content(Viewer);
    std::weak_ptr<bool> life = _life;
    // Viewer is a public shared pointer that others may hold beyond the page's life, so the
    // captured this is used only while the life flag exists.
    Viewer->ErrorHandler = [this, life](const InspectablePtr&, std::exception_ptr error) {
        if (life.lock())
            ErrorHandler(std::move(error));
    };
    try {
        Viewer->ContactEmail = shell::BrandLoader().GetString(QStringLiteral("SupportEmail"));
    } catch (...) {
        qCWarning(lcViewerPage) << "the brand names no support address";
    }
}

void ViewerPage::DoKeyDown(input::KeyRoutedEventArgs& e) { Viewer->DoKeyDown(e); }

void ViewerPage::DoKeyUp(input::KeyRoutedEventArgs& e) { Viewer->DoKeyUp(e); }

void ViewerPage::LoadAudios(ViewerItemListPtr items, int index) { Viewer->LoadAudios(std::move(items), index, false); }

void ViewerPage::Install()
{
    // The shell and the workspace navigate to the stand-in's type name: from now on that name
    // makes this page.
    const QString name = xaml_typename<shell::standins::ViewerPage>().Name;
    // The factory makes a new page on each call, so no entries or subscriptions carry over from
    // one page to another.
    navigation::PageTypes::Register(name, [] { return std::make_shared<ViewerPage>(); });
}

} // namespace viewer
