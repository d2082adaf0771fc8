#pragma once
// A command bar that moves its primary commands into the overflow menu one by one as it narrows
// and back as it widens, on every measure pass. Commands leave from the end of the row and come
// back in reverse order, so the row keeps its order; in the overflow menu the moved commands stand
// above the bar's own secondary commands, parted from them by one separator of the bar's own while
// any command is moved out. A separator never ends the row nor starts the menu: it waits and goes
// with the next command that moves, in either direction. ContentMinWidth is kept free for the
// bar's content (a title). The bar takes no keys of its own.
//
// Commands the owner adds to or removes from the collections while commands are moved out are
// not reflected in what the bar remembers as moved.
#include "platform/xaml/controls/CommandBar.h"

#include <deque>
#include <vector>

namespace ui_kit {

class DynamicCommandBar : public platform::xaml::controls::CommandBar {
public:
    DynamicCommandBar();

    static const platform::xaml::DependencyProperty* ContentMinWidthProperty();
    double ContentMinWidth() const;
    void ContentMinWidth(double value);

    // The elements moved into the overflow, the most recent first (the order of the menu's top).
    size_t MovedCount() const { return _overflow.size(); }

protected:
    void OnApplyTemplate() override;
    platform::xaml::Size MeasureOverride(platform::xaml::Size available) override;
    void OnKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;
    void OnKeyUp(platform::xaml::input::KeyRoutedEventArgs& e) override;

private:
    struct Moved {
        platform::xaml::UIElementPtr Element;
        double Width;
    };
    // Moves commands between the row and the overflow for the width `w`; true when anything moved.
    bool Adjust(double w);
    void Enqueue(const platform::xaml::UIElementPtr& separator, double width);

    std::shared_ptr<platform::xaml::controls::Button> _moreButton;
    std::vector<Moved> _overflow; // a stack: back() is the top
    std::deque<Moved> _separatorQueue;
    double _separatorQueueWidth = 0;
};

} // namespace ui_kit
