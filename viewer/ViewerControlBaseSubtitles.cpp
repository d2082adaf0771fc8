// The viewer control's subtitles and audio tracks: the menus of the two buttons, the choice
// made when a medium has opened, and the three subtitle states (off, an external file, a stream
// of the medium). The player's subtitle components reach the control through the property set
// handed to the player with the subtitle effect.
#include "viewer/ViewerControlBase.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/resources/ResourceLoader.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/pickers/FileOpenPicker.h"
#include "ui_kit/RelayCommand.h"
#include "viewer/SubtitleTools.h"

#include <QFileInfo>

namespace viewer {

// Every task is made in a statement of its own and then awaited: GCC 12 may destroy the
// temporaries of a co_await expression (arguments, lambdas) twice.

using platform::xaml::controls::MenuFlyout;
using platform::xaml::controls::MenuFlyoutItem;
using platform::xaml::controls::MenuFlyoutItemBasePtr;
using platform::xaml::controls::ToggleMenuFlyoutItem;

namespace {

// Looks a text up by its key; the loader is made at the first call and then shared by all later
// ones.
QString Text(const char* key)
{
    static const auto loader =
        platform::resources::ResourceLoader::GetForViewIndependentUse(QStringLiteral("Zuvek.UI.Viewer.Helper/Resources"));
    return loader->GetString(QString::fromLatin1(key));
}

// The types SetInternalSubtitle can show. The menu and the choice on opening both test it first,
// because SetInternalSubtitle answers another type by turning subtitles off.
bool IsShownType(const QString& type) { return type == QLatin1String("srt") || type == QLatin1String("vobsub"); }

// The check mark is a snapshot taken while the menu is built. It needs no later update, since the
// menus are built again at the next opening.
std::shared_ptr<ToggleMenuFlyoutItem> Toggle(const QString& text, bool checked, std::function<void()> action)
{
    auto item = std::make_shared<ToggleMenuFlyoutItem>();
    item->Text(text);
    item->IsChecked(checked);
    item->Command(std::make_shared<ui_kit::RelayCommand>(std::move(action)));
    return item;
}

// A missing list counts as empty, so the range check in SetExternalSubtitle turns down every id
// before the list is dereferenced.
int CountOf(const std::shared_ptr<ExternalSubtitleList>& list) { return list ? static_cast<int>(list->size()) : 0; }

} // namespace

void ViewerControlBase::ShowMenu(const std::shared_ptr<MenuFlyout>& menuFlyout, std::vector<MenuFlyoutItemBasePtr> menuItems)
{
    if (!menuFlyout)
        return;
    // Without this the items of the previous opening would stay above the new ones.
    menuFlyout->Items().Clear();
    for (auto& item : menuItems)
        menuFlyout->Items().Append(std::move(item));
}

namespace {
std::shared_ptr<platform::xaml::controls::AppBarButton> MenuButton(const QString& label, platform::xaml::controls::Symbol symbol,
                                                                   std::function<void(const std::shared_ptr<MenuFlyout>&)> opening)
{
    auto button = std::make_shared<platform::xaml::controls::AppBarButton>();
    button->Label(label);
    button->Icon(std::make_shared<platform::xaml::controls::SymbolIcon>(symbol));
    auto menu = std::make_shared<MenuFlyout>();
    // The menu stores this handler itself. A strong pointer in it would make the menu own itself,
    // and it would never be freed.
    std::weak_ptr<MenuFlyout> weakMenu = menu;
    menu->Opening([weakMenu, opening = std::move(opening)](const platform::InspectablePtr&, const platform::InspectablePtr&) {
        if (auto m = weakMenu.lock())
            opening(m);
    });
    button->Flyout(menu);
    return button;
}
} // namespace

std::shared_ptr<platform::xaml::controls::AppBarButton> ViewerControlBase::TrackButton(
    const char* labelKey, const QString& name, platform::xaml::controls::Symbol symbol,
    void (ViewerControlBase::*opening)(const std::shared_ptr<MenuFlyout>&))
{
    // The button belongs to whoever asked for it and may outlive the control. The handler
    // therefore checks the flag before it touches `this`: the flag must still exist and still be
    // true.
    std::weak_ptr<bool> alive = _alive;
    auto button = MenuButton(Text(labelKey), symbol, [this, alive, opening](const std::shared_ptr<MenuFlyout>& menu) {
        if (auto a = alive.lock(); a && *a)
            (this->*opening)(menu);
    });
    button->Name(name);
    return button;
}

std::shared_ptr<platform::xaml::controls::AppBarButton> ViewerControlBase::CreateSubtitleButton()
{
    auto button = TrackButton("SubtitlesButton", QStringLiteral("SubtitleButton"), platform::xaml::controls::Symbol::ClosedCaption,
                              &ViewerControlBase::SubtitleMenu_Opening);
    // Stored before FollowTrackButtons runs, because ShowTrackButtons reaches the button through
    // this member; the other way round the new button would miss its first visibility.
    _subtitleButton = button;
    FollowTrackButtons();
    return button;
}

std::shared_ptr<platform::xaml::controls::AppBarButton> ViewerControlBase::CreateAudioButton()
{
    auto button = TrackButton("AudioTracksButton", QStringLiteral("AudioButton"), platform::xaml::controls::Symbol::Audio,
                              &ViewerControlBase::AudioMenu_Opening);
    _audioButton = button;
    FollowTrackButtons();
    return button;
}

// Moves the single PropertyChanged subscription to the present view model when that differs from
// the followed one, then sets the visibility in either case. The second half matters for a button
// created while the model stays the same.
void ViewerControlBase::FollowTrackButtons()
{
    // The view model may arrive after the buttons (a control whose DataContext is set later)
    // or be replaced: the buttons follow the one the control has now.
    auto model = ViewModel();
    if (model != _trackButtonsModel.lock()) {
        // A former model that is already gone locks to null; there is nothing to unsubscribe from
        // then, and the token is just reset.
        if (auto old = _trackButtonsModel.lock())
            old->PropertyChanged(_trackButtonsToken);
        _trackButtonsToken = {};
        _trackButtonsModel = model;
        if (model) {
            std::weak_ptr<bool> alive = _alive;
            _trackButtonsToken = model->PropertyChanged(
                [this, alive](platform::xaml::data::INotifyPropertyChanged*, const platform::xaml::data::PropertyChangedEventArgs& e) {
                    static const QStringList shown{QStringLiteral("IsAudioStreamsVisible"), QStringLiteral("IsVideos"),
                                                   QStringLiteral("IsAudios"), QStringLiteral("IsImages"),
                                                   QStringLiteral("Items")};
                    // An empty property name stands for a change of all properties, so it
                    // refreshes the buttons too.
                    if (auto a = alive.lock(); a && *a && (e.PropertyName().isEmpty() || shown.contains(e.PropertyName())))
                        ShowTrackButtons();
                });
        }
    }
    ShowTrackButtons();
}

// Works from the followed model, not from ViewModel(). Without a model both conditions are false
// and both buttons collapse; a button that no longer exists is skipped.
void ViewerControlBase::ShowTrackButtons()
{
    const auto model = _trackButtonsModel.lock();
    const auto show = [](const std::weak_ptr<platform::xaml::controls::AppBarButton>& weak, bool visible) {
        if (auto b = weak.lock())
            b->Visibility(visible ? platform::xaml::Visibility::Visible : platform::xaml::Visibility::Collapsed);
    };
    // Subtitles go with a video only; the track choice with a medium of more than one track.
    show(_subtitleButton, model && model->IsVideos());
    show(_audioButton, model && (model->IsVideos() || model->IsAudios()) && model->IsAudioStreamsVisible());
}

void ViewerControlBase::SubtitleMenu_Opening(const std::shared_ptr<MenuFlyout>& flyout) { ShowMenu(flyout, GetSubtitleMenu()); }
void ViewerControlBase::AudioMenu_Opening(const std::shared_ptr<MenuFlyout>& flyout) { ShowMenu(flyout, GetAudioMenu()); }

// Builds the menu in a fixed order: open a file, turn off, the medium's streams, then the external
// files. Without a view model the menu is empty. The commands act through the control's own
// methods, so the state rules stay in one place.
std::vector<MenuFlyoutItemBasePtr> ViewerControlBase::GetSubtitleMenu()
{
    std::vector<MenuFlyoutItemBasePtr> items;
    auto model = ViewModel();
    if (!model)
        return items;
    std::weak_ptr<bool> alive = _alive;
    // Copied into each command below, as a menu item can be clicked after the control has gone.
    const auto live = [alive] {
        auto a = alive.lock();
        return a && *a;
    };

    auto open = std::make_shared<MenuFlyoutItem>();
    open->Text(Text("OpenFile"));
    open->Command(std::make_shared<ui_kit::RelayCommand>([this, live] {
        if (live())
            OpenSubtitleFiles(); // runs by itself; failures are reported
    }));
    items.push_back(open);
    items.push_back(Toggle(Text("DisableSubtitle"), model->SubtitleDisabled(), [this, live] {
        if (live())
            DisaleSubtitles();
    }));

    // One count runs through streams and external files, and entries with a name use up a number
    // too. A named stream, a nameless stream and an untitled file give the name, then number 2,
    // then number 3.
    int number = 0;
    // The local copy keeps the controller alive for the whole loop, even if the member is
    // replaced.
    if (auto controller = _subtitlesController) {
        const int count = controller->GetStreamsCount();
        const int selected = controller->GetSelectedStreamID();
        for (int id = 0; id < count; ++id) {
            const QString type = controller->GetStreamTypeByID(id);
            // Skipped before the count goes up, so hidden types leave no gap: nameless streams 0
            // (srt), 1 (another type) and 2 (vobsub) appear as numbers 1 and 2.
            if (!IsShownType(type))
                continue;
            ++number;
            QString text = SubtitleTools::TrackDisplayName(controller->GetStreamLanguageByID(id), controller->GetStreamNameByID(id));
            if (text.isEmpty())
                text = platform::Format(Text("NoNameSubtitle"), number);
            // The command carries the stream's id, not the number shown; the two differ as soon as
            // a stream was skipped.
            items.push_back(Toggle(text, id == selected, [this, live, id, type] {
                if (live())
                    SetInternalSubtitle(id, type);
            }));
        }
    }
    if (const auto& external = model->ExternalSubtitles()) {
        for (int i = 0; i < static_cast<int>(external->size()); ++i) {
            ++number;
            const QString& title = (*external)[size_t(i)].Title();
            // Trimming serves the test for a blank title only; a title with text is shown as it
            // is.
            const QString text = title.trimmed().isEmpty() ? platform::Format(Text("NoNameSubtitle"), number) : title;
            // The index belongs to the list as it was when the menu was built. SetExternalSubtitle
            // checks the range again at the click, so a list that became shorter does no harm.
            items.push_back(Toggle(text, i == model->CurrentExternalSubtitle(), [this, live, i] {
                if (live())
                    SetExternalSubtitle(i);
            }));
        }
    }
    return items;
}

std::vector<MenuFlyoutItemBasePtr> ViewerControlBase::GetAudioMenu()
{
    std::vector<MenuFlyoutItemBasePtr> items;
    auto model = ViewModel();
    if (!model)
        return items;
    // The click goes to the model this menu was built from, and does nothing once that model is
    // gone.
    std::weak_ptr<ViewerControlViewModelBase> weakModel = model;
    const QStringList streams = model->AudioStreams();
    // The position in the list serves as the track index. This holds because ListAudioStreams adds
    // a text for each track of the player, in order and without leaving one out.
    for (int i = 0; i < streams.size(); ++i)
        items.push_back(Toggle(streams[i], model->CurrentAudioStream() == i, [weakModel, i] {
            if (auto m = weakModel.lock())
                m->CurrentAudioStream(i);
        }));
    return items;
}

// ---------------------------------------------------------------------------------------------
// After opening

void ViewerControlBase::ListAudioStreams()
{
    auto model = ViewModel();
    auto controller = MediaPlayerController();
    if (!model || !controller)
        return;
    QStringList streams;
    // With no tracks the loop adds nothing, and the empty list still replaces the one of the
    // previous medium.
    const int count = controller->GetAudioStreamCount();
    for (int i = 0; i < count; ++i) {
        const QString text = SubtitleTools::TrackDisplayName(controller->GetAudioStreamLanguage(i), controller->GetAudioStreamTitle(i));
        // Track indexes start at 0, the numbers shown at 1: a nameless track with index 0 becomes
        // number 1.
        streams << (text.isEmpty() ? platform::Format(Text("NoNameAudioTrack"), i + 1) : text);
    }
    model->AudioStreams(streams); // announces IsAudioStreamsVisible with it
}

void ViewerControlBase::AttachSubtitleComponents()
{
    // The player's components take their place in the set once the medium is open: the
    // renderer where the subtitle effect was added, the controller for the medium's streams.
    auto player = MediaPlayerElement();
    if (!player)
        return;
    // A component already in the set is kept. Without the subtitle effect no renderer is put in,
    // and ChooseSubtitlesOnOpening then ends before choosing anything.
    if (player->VideoEffects().contains(QString::fromLatin1(kSubtitlesEffectId)) &&
        !_subtitlesPropertySet->HasKey(QString::fromLatin1(kSubtitlesRendererKey)))
        _subtitlesPropertySet->Insert(QString::fromLatin1(kSubtitlesRendererKey),
                                      std::make_shared<PlayerSubtitlesRenderer>(player));
    if (!_subtitlesPropertySet->HasKey(QString::fromLatin1(kSubtitlesControllerKey)))
        _subtitlesPropertySet->Insert(QString::fromLatin1(kSubtitlesControllerKey),
                                      std::make_shared<PlayerSubtitlesController>(player));
}

// Needs AttachSubtitleComponents to have filled the set. External files take precedence; a stream
// of the medium is tried only when no external entry could be chosen.
void ViewerControlBase::ChooseSubtitlesOnOpening()
{
    auto model = ViewModel();
    if (!model)
        return;
    if (auto controller = std::dynamic_pointer_cast<ISubtitlesController>(
            _subtitlesPropertySet->Lookup(QString::fromLatin1(kSubtitlesControllerKey))))
        _subtitlesController = std::move(controller);
    auto renderer = std::dynamic_pointer_cast<ISubtitlesRenderer>(
        _subtitlesPropertySet->Lookup(QString::fromLatin1(kSubtitlesRendererKey)));
    // Nothing can be drawn without a renderer, so no choice is made and the model's subtitle state
    // stays as it was.
    if (!renderer)
        return;
    _subtitlesRenderer = std::move(renderer);
    // Tested after both components were taken over, so the user can still switch subtitles on from
    // the menu later.
    if (model->SubtitleDisabled())
        return;
    // SetExternalSubtitle returns nothing, so the model's index tells the outcome. With index -1
    // and one external entry, entry 0 is chosen and the next test ends the method; with an empty
    // list the call is turned down, the index stays -1 and the streams are tried.
    SetExternalSubtitle(model->CurrentExternalSubtitle() > -1 ? model->CurrentExternalSubtitle() : 0);
    if (model->CurrentExternalSubtitle() != -1 || !_subtitlesController)
        return;
    int id = _subtitlesController->GetDefaultStreamID();
    // -1 means the medium names no default stream; the first one is taken then, if there is one.
    if (id == -1) {
        if (_subtitlesController->GetStreamsCount() < 1)
            return;
        id = 0;
    }
    if (id < 0)
        return;
    const QString type = _subtitlesController->GetStreamTypeByID(id);
    // A type that cannot be shown is left alone here. Passing it on would end in DisaleSubtitles,
    // which also stores "disabled" in the settings and so affects later media.
    if (IsShownType(type))
        SetInternalSubtitle(id, type);
}

// ---------------------------------------------------------------------------------------------
// The three states

void ViewerControlBase::SetExternalSubtitle(int id)
{
    auto model = ViewModel();
    if (!model || id < 0 || id >= CountOf(model->ExternalSubtitles()))
        return;
    // Writes the setting, so choosing a file also switches subtitles on for the media opened
    // afterwards.
    model->SubtitleDisabled(false);
    model->CurrentExternalSubtitle(id);
    // The medium's own stream is deselected before the file is shown, as only one source is meant
    // to be active.
    if (_subtitlesController)
        _subtitlesController->ClearSelection();
    // The choice is already in the model at this point, where ChooseSubtitlesOnOpening can find it
    // once there is a renderer.
    if (!_subtitlesRenderer)
        return;
    // A copy: the list may be replaced while the files are read.
    ShowExternalSubtitle((*model->ExternalSubtitles())[size_t(id)], _subtitlesRenderer); // runs by itself
}

// The entry and the renderer come by value because the task goes on after the caller has returned.
// The renderer also marks the medium the files were read for: if the control has another one after
// the reading, the result is dropped.
QCoro::Task<void> ViewerControlBase::ShowExternalSubtitle(ExternalSubtitle entry, ISubtitlesRendererPtr renderer)
{
    // Taken before the first wait. After a wait the control may be gone, so `this` is not touched
    // until the flag has been checked.
    std::weak_ptr<bool> alive = _alive;
    try {
        const auto& files = entry.Files();
        if (entry.Type() == ExternalSubtitle::TypeEnum::Srt) {
            if (files.empty())
                throw platform::ArgumentException(QStringLiteral("The subtitle entry names no file."));
            auto reading = ReadFileContentAsync(files[0], PlayerSubtitlesRenderer::kMaxTextBytes);
            const QByteArray bytes = co_await std::move(reading);
            if (auto a = alive.lock(); !a || !*a || renderer != _subtitlesRenderer)
                co_return; // another medium opened meanwhile
            renderer->SetSrtSubtitles(bytes);
        } else {
            // The order of the files matters: the index comes first, the pictures second.
            if (files.size() < 2)
                throw platform::ArgumentException(QStringLiteral("The VobSub entry needs its index and picture files."));
            auto indexReading = ReadFileContentAsync(files[0], SubtitleTools::kMaxIndexBytes);
            const QByteArray index = co_await std::move(indexReading);
            auto picturesReading = ReadFileContentAsync(files[1], PlayerSubtitlesRenderer::kMaxPictureBytes);
            const QByteArray pictures = co_await std::move(picturesReading);
            // One check after both readings is enough, since the reading is static and nothing
            // between them uses the control.
            if (auto a = alive.lock(); !a || !*a || renderer != _subtitlesRenderer)
                co_return;
            renderer->SetVobSubSubtitles(QString::fromUtf8(index), pictures, entry.Id());
        }
    } catch (...) {
        // What was shown before stays; the state set before the reading stays too.
        if (auto a = alive.lock(); a && *a)
            ReportError(std::current_exception());
    }
}

void ViewerControlBase::SetInternalSubtitle(int id, const QString& type)
{
    auto model = ViewModel();
    // Both components are needed: the controller picks the stream and the renderer draws it. If
    // one is missing, the state is left untouched.
    if (!model || !_subtitlesController || !_subtitlesRenderer)
        return;
    model->SubtitleDisabled(false); // announces SubtitleDisabled
    // Clears the external choice, so the menu no longer ticks a file beside the stream.
    model->CurrentExternalSubtitle(-1);
    try {
        if (type == QLatin1String("srt")) {
            // No bytes are passed, unlike for an external file, because the text belongs to the
            // stream selected next. The renderer is set up before the stream is selected.
            _subtitlesRenderer->SetSrtSubtitles(std::nullopt);
            _subtitlesController->SelectStream(id);
        } else if (type == QLatin1String("vobsub")) {
            const auto description = _subtitlesController->GetStreamDescriptionBufferByID(id);
            _subtitlesRenderer->SetVobSubSubtitles(description ? QString::fromUtf8(*description) : QString(), std::nullopt,
                                                   QString());
            _subtitlesController->SelectStream(id);
            // Thrown after the selection and caught below, so the user gets a report while the
            // stream stays selected with an empty description.
            if (!description)
                throw platform::PlatformError(platform::hresult::E_InvalidArg,
                                              QStringLiteral("The subtitle stream %1 has no description.").arg(id));
        } else {
            // Also takes back the enabled state set at the top of the method.
            DisaleSubtitles();
        }
    } catch (...) {
        ReportError(std::current_exception());
    }
}

// The state is changed even without a controller or a renderer. "Disabled" goes into the settings,
// so ChooseSubtitlesOnOpening respects it for the next medium.
void ViewerControlBase::DisaleSubtitles()
{
    auto model = ViewModel();
    if (!model)
        return;
    model->SubtitleDisabled(true);
    model->CurrentExternalSubtitle(-1);
    if (_subtitlesController)
        _subtitlesController->ClearSelection();
    if (_subtitlesRenderer)
        _subtitlesRenderer->RemoveSubtitles();
}

// ---------------------------------------------------------------------------------------------
// Files

QCoro::Task<QByteArray> ViewerControlBase::ReadFileContentAsync(platform::storage::StorageFilePtr file, qint64 limit)
{
    // Errors thrown here reach the caller when it awaits the task; ShowExternalSubtitle turns them
    // into reports.
    if (!file)
        throw platform::ArgumentNullException(QStringLiteral("file"));
    const QFileInfo info(file->Path());
    // The size on disk is compared first, so an oversized file is never brought into memory. A
    // file of exactly `limit` bytes is accepted.
    if (info.size() > limit)
        throw platform::PlatformError(platform::hresult::E_InvalidArg,
                                      QStringLiteral("%1 is too large for subtitles (%2 bytes).").arg(file->Name()).arg(info.size()));
    auto reading = platform::storage::FileIO::ReadBufferAsync(file);
    QByteArray bytes = co_await std::move(reading);
    if (bytes.size() > limit) // grown since
        throw platform::PlatformError(platform::hresult::E_InvalidArg, QStringLiteral("%1 is too large for subtitles.").arg(file->Name()));
    co_return bytes;
}

QCoro::Task<void> ViewerControlBase::OpenSubtitleFiles()
{
    std::weak_ptr<bool> alive = _alive;
    try {
        platform::storage::pickers::FileOpenPicker picker;
        picker.ViewMode(platform::storage::pickers::PickerViewMode::List);
        picker.SuggestedStartLocation(platform::storage::pickers::PickerLocationId::VideosLibrary);
        picker.FileTypeFilter() << QStringLiteral(".srt") << QStringLiteral(".idx") << QStringLiteral(".sub");
        auto picking = picker.PickMultipleFilesAsync();
        const auto files = co_await std::move(picking);
        // The picker can stay open for a long time; the control may have gone before it returns.
        if (auto a = alive.lock(); !a || !*a)
            co_return;
        if (files.isEmpty())
            co_return;
        // A problem with a file goes to ReportError through the callback, so the subtitles that
        // were found can still be added.
        const auto found = SubtitleTools::FindExternalSubtitles(files, QString(), [this](std::exception_ptr e) { ReportError(e); });
        if (found.empty())
            co_return;
        auto model = ViewModel();
        if (!model)
            co_return;
        // The new entries go into a copy, so whoever still holds the old list does not see it
        // change. A missing list starts as an empty one.
        auto list = std::make_shared<ExternalSubtitleList>(model->ExternalSubtitles() ? *model->ExternalSubtitles()
                                                                                        : ExternalSubtitleList());
        list->insert(list->end(), found.begin(), found.end());
        // Taken before the list is moved away, as the pointer is null afterwards. Two entries plus
        // three found ones make five, so index 4 is shown.
        const int last = static_cast<int>(list->size()) - 1;
        model->ExternalSubtitles(std::move(list));
        SetExternalSubtitle(last);
    } catch (...) {
        if (auto a = alive.lock(); a && *a)
            ReportError(std::current_exception());
    }
}

} // namespace viewer
