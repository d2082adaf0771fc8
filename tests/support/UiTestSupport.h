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

// The widget of the current window under `local` (a point in the element's coordinates) and
// that point in the widget's coordinates: the surface that paints the element, or a widget peer.
inline std::pair<QWidget*, QPoint> PointerTarget(const platform::xaml::UIElement& element, QPointF local)
{
    QWidget* host = platform::xaml::Window::Current()->HostWidget();
    const QPoint p = element.TransformToWindow().map(local).toPoint();
    QWidget* target = host->childAt(p);
    if (!target)
        target = host;
    return {target, target->mapFrom(host, p)};
}

// A click at `local` in a shown element, through the window's own input path.
template <typename Element>
void ClickAt(const std::shared_ptr<Element>& element, QPointF local, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = {})
{
    ASSERT_TRUE(element);
    ASSERT_TRUE(element->IsShown());
    const auto [widget, at] = PointerTarget(*element, local);
    QTest::mouseClick(widget, button, modifiers, at);
}

// A left click near the top-left corner of a shown element.
template <typename Element>
void Click(const std::shared_ptr<Element>& element)
{
    ClickAt(element, QPointF(5, 5));
}

// A left click at a point of the current window.
inline void ClickWindowAt(QPoint windowPoint)
{
    QWidget* host = platform::xaml::Window::Current()->HostWidget();
    QWidget* target = host->childAt(windowPoint);
    if (!target)
        target = host;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(host, windowPoint));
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
