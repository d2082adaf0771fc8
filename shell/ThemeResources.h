#pragma once
// The built-in colour themes are data: one file per theme in the compiled resources
// (":/themes/<Name>.xml"), read into Theme objects and put into a resource dictionary under
// their names, as the theme manager looks them up.
//
//   <theme name="GrapeValleyTheme" displayName="GrapeValleyTheme" isLight="false"
//          kind="plain|system" backgroundsBlock="Visible|Collapsed">
//     <brush name="BackgroundColor" color="#2a1b3d"/>   (every brush of Theme::BrushNames())
//     <picture name="ThumbnailImage" src="ms-appx:///Themes/GrapeValley.png"/>
//   </theme>
//
// A system theme takes its light or dark state and most brushes from the desktop and needs
// only the brushes that it does not (WallpaperBackgroundColor, BorderColor, AppDefaultColor).
#include "platform/xaml/Style.h"
#include "shell/Theme.h"

#include <QString>

namespace shell::theme_resources {

// Reads one theme file; PlatformError when it is malformed or lacks a brush.
ThemePtr LoadTheme(const QString& path);
// Loads every theme file of ":/themes" into `dictionary` (keys already there are kept).
// Answers how many were added; a theme file that cannot be read is logged and left out.
int LoadInto(platform::xaml::ResourceDictionary& dictionary);
// LoadInto the current application's resources, once per process.
void EnsureLoaded();

} // namespace shell::theme_resources
