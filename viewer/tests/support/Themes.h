#pragma once
// The theme a screenshot is taken in: one of the edition's light or dark themes, a plain one (no
// background picture) where it has one.
#include "shell/ThemeManager.h"

namespace viewertests {

inline shell::ThemePtr PlainTheme(shell::ThemeManager& themes, bool light)
{
    shell::ThemePtr chosen;
    for (const auto& t : themes.Themes())
        if (t->IsLight() == light && (!chosen || (!chosen->BackgroundImage().isEmpty() && t->BackgroundImage().isEmpty())))
            chosen = t;
    return chosen;
}

} // namespace viewertests
