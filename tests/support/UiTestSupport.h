#pragma once
// Helpers for tests that drive the element tree's window and dialogs by pointer and keys.
// Header-only: the test executables that include it link the platform library themselves.
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ContentDialog.h"
#include "platform/xaml/controls/Panel.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// A left click near the top-left corner of a shown element's widget.
template <typename Element>
void Click(const std::shared_ptr<Element>& element)
{
    ASSERT_TRUE(element);
    ASSERT_TRUE(element->Peer()->isVisible());
    QTest::mouseClick(element->Peer(), Qt::LeftButton, {}, QPoint(5, 5));
}

// A key press and release on the window's focused widget (the window itself when none is).
inline void Key(Qt::Key key)
{
    QWidget* host = platform::xaml::Window::Current()->HostWidget();
    QTest::keyClick(host->focusWidget() ? host->focusWidget() : host, key);
}

// A fresh, shown 800 x 600 window with an empty grid for each test; dialogs still open or
// waiting at the end are closed before the window goes.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::xaml::Window::ResetCurrent();
        window = platform::xaml::Window::Current();
        window->Resize(800, 600);
        window->Content(std::make_shared<platform::xaml::controls::Grid>());
        window->Activate();
    }
    void TearDown() override
    {
        using platform::xaml::controls::ContentDialog;
        if (auto d = ContentDialog::Current())
            d->Hide();
        SpinUntil([] { return !ContentDialog::Current() && ContentDialog::WaitingCount() == 0; }, 2000);
        window->Content(nullptr);
        window.reset();
        platform::xaml::Window::ResetCurrent();
    }
    std::shared_ptr<platform::xaml::Window> window;
};

} // namespace testsupport
