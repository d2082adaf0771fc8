#include "viewer/LoadContentFlipView.h"

#include "platform/foundation/Error.h"
#include "platform/threading/CoreDispatcher.h"

#include <algorithm>

namespace viewer {

using namespace platform::xaml;
using platform::system::VirtualKey;

void NoDefaultKeyboardFlipView::CustomFlipViewItem::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    if (e.Key() == VirtualKey::Right || e.Key() == VirtualKey::Left) {
        e.Handled(true);
        return;
    }
    FlipViewItem::OnKeyDown(e);
}

UIElementPtr NoDefaultKeyboardFlipView::GetContainerForItemOverride() { return std::make_shared<CustomFlipViewItem>(); }

namespace {
const DependencyProperty* LoadOneFilePropertyImpl()
{
    static const auto* p = DependencyProperty::Register<bool>(QStringLiteral("LoadOneFile"), QStringLiteral("LoadContentFlipView"), false);
    return p;
}

std::shared_ptr<IFlipItem> FlipItemOf(const QVariant& item)
{
    return std::dynamic_pointer_cast<IFlipItem>(platform::Unbox<ViewerItem>(item));
}
} // namespace

LoadContentFlipView::LoadContentFlipView()
{
    _shared->owner = this;
    _unloadedToken = Unloaded([this](const platform::InspectablePtr&, const RoutedEventArgs&) { OnUnloaded(); });
}

LoadContentFlipView::~LoadContentFlipView()
{
    _shared->owner = nullptr;
    _shared->waiting.clear();
}

const DependencyProperty* LoadContentFlipView::LoadOneFileProperty() { return LoadOneFilePropertyImpl(); }
bool LoadContentFlipView::LoadOneFile() const { return GetValue(LoadOneFileProperty()).toBool(); }
void LoadContentFlipView::LoadOneFile(bool value) { SetValue(LoadOneFileProperty(), value); }

std::vector<std::shared_ptr<IFlipItem>> LoadContentFlipView::LoadedItems() const { return _shared->loadedItems; }

bool LoadContentFlipView::IsLoaded(const Shared& s, const std::shared_ptr<IFlipItem>& item)
{
    return std::find(s.loadedItems.begin(), s.loadedItems.end(), item) != s.loadedItems.end();
}

void LoadContentFlipView::TakeSlot(const std::shared_ptr<Shared>& s, std::function<void()> start)
{
    if (s->freeSlots > 0) {
        --s->freeSlots;
        start();
        return;
    }
    s->waiting.push_back(std::move(start));
}

void LoadContentFlipView::ReleaseSlot(const std::shared_ptr<Shared>& s)
{
    if (s->waiting.empty() || !s->owner) {
        ++s->freeSlots;
        return;
    }
    // The slot passes straight to the next load, from the event loop, so a chain of quick
    // loads never nests.
    auto next = std::move(s->waiting.front());
    s->waiting.pop_front();
    platform::threading::CoreDispatcher::Main()->Post(platform::threading::CoreDispatcherPriority::Normal,
                                                      [s, next = std::move(next)] {
                                                          if (s->owner)
                                                              next();
                                                          else
                                                              ++s->freeSlots;
                                                      });
}

void LoadContentFlipView::Report(const std::shared_ptr<Shared>& s, std::exception_ptr error)
{
    if (s->owner)
        s->owner->ErrorOccurred.Raise(nullptr, std::move(error));
}

QCoro::Task<void> LoadContentFlipView::Load(std::shared_ptr<Shared> s, std::shared_ptr<IFlipItem> item, std::shared_ptr<ViewerItem>)
{
    try {
        if (IsLoaded(*s, item)) {
            auto loading = item->GetContent();
            co_await std::move(loading);
        }
        // Cleared while it loaded: the fresh content goes at once.
        if (!IsLoaded(*s, item))
            item->ClearContent();
    } catch (const platform::OperationCanceledException&) {
    } catch (...) {
        Report(s, std::current_exception());
    }
    ReleaseSlot(s);
}

void LoadContentFlipView::PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item)
{
    try {
        NoDefaultKeyboardFlipView::PrepareContainerForItemOverride(element, item);
        if (LoadOneFile())
            return;
        auto flipItem = FlipItemOf(item);
        if (!flipItem)
            return;
        _shared->loadedItems.push_back(flipItem);
        auto keep = platform::Unbox<ViewerItem>(item);
        auto s = _shared;
        TakeSlot(s, [s, flipItem, keep] { Load(s, flipItem, keep); });
    } catch (const platform::OperationCanceledException&) {
    } catch (...) {
        ErrorOccurred.Raise(nullptr, std::current_exception());
    }
}

void LoadContentFlipView::ClearContainerForItemOverride(const UIElementPtr& element, const QVariant& item)
{
    try {
        NoDefaultKeyboardFlipView::ClearContainerForItemOverride(element, item);
        if (LoadOneFile())
            return;
        auto flipItem = FlipItemOf(item);
        if (!flipItem)
            return;
        flipItem->ClearContent();
        auto& loaded = _shared->loadedItems;
        if (auto it = std::find(loaded.begin(), loaded.end(), flipItem); it != loaded.end())
            loaded.erase(it);
    } catch (...) {
        ErrorOccurred.Raise(nullptr, std::current_exception());
    }
}

void LoadContentFlipView::OnUnloaded()
{
    for (const auto& item : _shared->loadedItems)
        item->ClearContent();
}

} // namespace viewer
