#pragma once
// The flip views of the viewer's picture and song views. NoDefaultKeyboardFlipView leaves Left
// and Right to the viewer control (its items mark them handled, so the flip view does not flip).
// LoadContentFlipView loads an item's content when the platform prepares a container for it and
// releases it when the container is cleared, so only the items near the current one hold their
// pictures, whatever the length of the list; at most three loads run at a time, and an item
// whose container was cleared before its turn is never loaded. With LoadOneFile set the view
// model loads the selected item itself and the flip view neither loads nor releases anything.
// UI thread only.
#include "platform/foundation/Event.h"
#include "platform/xaml/controls/FlipView.h"
#include "viewer/ViewerItem.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace viewer {

class NoDefaultKeyboardFlipView : public platform::xaml::controls::FlipView {
public:
    // The container of every item: Left and Right are marked handled there and go no further.
    class CustomFlipViewItem : public platform::xaml::controls::FlipViewItem {
    protected:
        void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    };

protected:
    platform::xaml::UIElementPtr GetContainerForItemOverride() override;
};

class LoadContentFlipView : public NoDefaultKeyboardFlipView {
public:
    LoadContentFlipView();
    ~LoadContentFlipView() override;

    static const platform::xaml::DependencyProperty* LoadOneFileProperty();
    bool LoadOneFile() const;
    void LoadOneFile(bool value);

    // A load (other than a cancelled one) or a release failed; raised with no sender.
    platform::Event<const platform::InspectablePtr&, std::exception_ptr> ErrorOccurred;

    // How many loads may run at the same time.
    static constexpr int kMaxLoads = 3;
    // The items whose container is prepared, in the order they were prepared (an item prepared
    // twice stands twice).
    std::vector<std::shared_ptr<IFlipItem>> LoadedItems() const;

protected:
    void PrepareContainerForItemOverride(const platform::xaml::UIElementPtr& element, const QVariant& item) override;
    void ClearContainerForItemOverride(const platform::xaml::UIElementPtr& element, const QVariant& item) override;

private:
    // What the running loads share with the control; they find it gone after the control went.
    struct Shared {
        LoadContentFlipView* owner = nullptr;
        std::vector<std::shared_ptr<IFlipItem>> loadedItems;
        int freeSlots = kMaxLoads;
        std::deque<std::function<void()>> waiting;
    };
    static bool IsLoaded(const Shared& s, const std::shared_ptr<IFlipItem>& item);
    // Runs `start` once a slot is free (at once when one is).
    static void TakeSlot(const std::shared_ptr<Shared>& s, std::function<void()> start);
    static void ReleaseSlot(const std::shared_ptr<Shared>& s);
    static QCoro::Task<void> Load(std::shared_ptr<Shared> s, std::shared_ptr<IFlipItem> item, std::shared_ptr<ViewerItem> keep);
    static void Report(const std::shared_ptr<Shared>& s, std::exception_ptr error);
    void OnUnloaded();

    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
    platform::EventToken _unloadedToken;
};

} // namespace viewer
