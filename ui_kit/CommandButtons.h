#pragma once
// The labelled command-bar button every page and control makes for itself: named, labelled from
// the current view's strings and showing a symbol.
#include "platform/xaml/controls/CommandBar.h"
#include "platform/xaml/controls/Icons.h"

#include <QString>
#include <memory>

namespace ui_kit {

// The current view's string "<keyPrefix><name>/Label", or `fallback` where the strings have none
// (or no view has strings yet).
QString CommandLabel(const QString& name, const QString& fallback, const QString& keyPrefix = {});

// An AppBarButton (or AppBarToggleButton) named `name`, labelled with CommandLabel and showing
// `symbol`.
template <typename T = platform::xaml::controls::AppBarButton>
std::shared_ptr<T> LabelledCommand(const QString& name, const QString& fallback, platform::xaml::controls::Symbol symbol,
                                   const QString& keyPrefix = {})
{
    auto button = std::make_shared<T>();
    button->Name(name);
    button->Label(CommandLabel(name, fallback, keyPrefix));
    button->Icon(std::make_shared<platform::xaml::controls::SymbolIcon>(symbol));
    return button;
}

} // namespace ui_kit
