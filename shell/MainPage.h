#pragma once
// The main page: the application's name over an inner frame in which an archive handed to the
// application opens.
#include "shell/LayoutAwarePage.h"

namespace platform::xaml::controls {
class Grid;
class TextBlock;
}

namespace shell {

class MainPage : public LayoutAwarePage {
public:
    MainPage();
    ~MainPage() override;

    const std::shared_ptr<platform::xaml::controls::Frame>& InnerFrame() const { return _innerFrame; }
    // Keys the page leaves go on to the archive page in the inner frame.
    void DoKeyDown(platform::xaml::input::KeyRoutedEventArgs& e) override;

protected:
    void OnNavigatedTo(const platform::xaml::navigation::NavigationEventArgs& e) override;
    void OnNavigatedFrom(const platform::xaml::navigation::NavigationEventArgs& e) override;

private:
    std::shared_ptr<platform::xaml::controls::Grid> _root;
    std::shared_ptr<platform::xaml::controls::TextBlock> _header;
    std::shared_ptr<platform::xaml::controls::Frame> _innerFrame;
};

} // namespace shell
