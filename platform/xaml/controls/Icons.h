#pragma once
// Icons: IconElement and its kinds (SymbolIcon, FontIcon, BitmapIcon). Symbols and glyph code
// points of the symbol font are shown with the desktop's icon theme (QIcon::fromTheme names)
// and, where the theme has no such icon, with the line-art icons compiled into the resources
// (":/icons/NAME.svg"). Every icon is painted in its Foreground colour.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/media/Brush.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <vector>

namespace platform::xaml::controls {

// Symbols by the code point of the symbol font that draws them.
enum class Symbol : uint32_t {
    Previous = 0xE100, Next = 0xE101, Play = 0xE102, Pause = 0xE103, Edit = 0xE104, Save = 0xE105,
    Clear = 0xE106, Delete = 0xE107, Remove = 0xE108, Add = 0xE109, Cancel = 0xE10A, Accept = 0xE10B,
    More = 0xE10C, Redo = 0xE10D, Undo = 0xE10E, Home = 0xE10F, Up = 0xE110, Forward = 0xE111,
    Back = 0xE112, Favorite = 0xE113, Camera = 0xE114, Setting = 0xE115, Video = 0xE116, Sync = 0xE117,
    Download = 0xE118, Mail = 0xE119, Find = 0xE11A, Help = 0xE11B, Upload = 0xE11C, MailForward = 0xE120,
    Clock = 0xE121, Send = 0xE122, Crop = 0xE123, OpenPane = 0xE126, ClosePane = 0xE127, World = 0xE128,
    ZoomIn = 0xE12E, Document = 0xE130, ProtectedDocument = 0xE131, Page = 0xE132, ViewAll = 0xE138,
    Rename = 0xE13E, Pin = 0xE141, Go = 0xE143, Refresh = 0xE149, Rotate = 0xE14A, Shuffle = 0xE14B,
    List = 0xE14C, SelectAll = 0xE14E, Import = 0xE150, Pictures = 0xE158, Stop = 0xE15B, Volume = 0xE15D,
    Repair = 0xE15E, Page2 = 0xE160, Link = 0xE167, Cut = 0xE16B, Paste = 0xE16D, Filter = 0xE16E,
    Copy = 0xE16F, Sort = 0xE174, NewWindow = 0xE17C, OpenWith = 0xE17D, Folder = 0xE188, Audio = 0xE189,
    View = 0xE18B, ClosedCaption = 0xE190, Permissions = 0xE192, UnFavorite = 0xE195, Mute = 0xE198,
    MoveToFolder = 0xE19C, Like = 0xE19F, Zoom = 0xE1A3, ZoomOut = 0xE1A4, OpenFile = 0xE1A5,
    ClearSelection = 0xE1C5, Tag = 0xE1CB, RepeatOne = 0xE1CC, RepeatAll = 0xE1CD, OutlineStar = 0xE1CE,
    SolidStar = 0xE1CF, Library = 0xE1D3, BackToWindow = 0xE1D8, FullScreen = 0xE1D9, NewFolder = 0xE1DA,
    Preview = 0xE295, GlobalNavigationButton = 0xE700, Share = 0xE72D, Print = 0xE749,
};

class IconElement : public FrameworkElement {
public:
    static const DependencyProperty* ForegroundProperty();
    // The colour the icon is painted in; the theme's text colour when unset.
    media::BrushPtr Foreground() const;
    void Foreground(const media::BrushPtr& brush);

    void Render(QPainter& painter) override;

protected:
    IconElement();
    Size MeasureOverride(Size available) override;
    // Edge of the square the icon is drawn in.
    virtual double IconSize() const { return 20; }
    // The picture at `pixels` x `pixels` in `color`; null when the icon has nothing to draw from.
    virtual QImage Picture(int pixels, const QColor& color) const = 0;
};

class SymbolIcon : public IconElement {
public:
    SymbolIcon() = default;
    explicit SymbolIcon(controls::Symbol symbol) { Symbol(symbol); }
    static const DependencyProperty* SymbolProperty();
    controls::Symbol Symbol() const;
    void Symbol(controls::Symbol value);

protected:
    QImage Picture(int pixels, const QColor& color) const override;
};

class FontIcon : public IconElement {
public:
    FontIcon() = default;
    static const DependencyProperty* GlyphProperty();
    static const DependencyProperty* FontFamilyProperty();
    static const DependencyProperty* FontSizeProperty();
    // The glyph as text (its first code point names the icon).
    QString Glyph() const;
    void Glyph(const QString& value);
    // The font that draws a glyph that has no icon; empty for the symbol font.
    QString FontFamily() const;
    void FontFamily(const QString& value);
    double FontSize() const;
    void FontSize(double value);

protected:
    double IconSize() const override { return FontSize(); }
    QImage Picture(int pixels, const QColor& color) const override;
};

class BitmapIcon : public IconElement {
public:
    BitmapIcon() = default;
    static const DependencyProperty* UriSourceProperty();
    static const DependencyProperty* ShowAsMonochromeProperty();
    // A "ms-appx:///" address, a ":/" resource or a local file.
    QUrl UriSource() const;
    void UriSource(const QUrl& value);
    bool ShowAsMonochrome() const;
    void ShowAsMonochrome(bool value);

protected:
    QImage Picture(int pixels, const QColor& color) const override;
};

namespace icons {

// Icon theme names for a glyph code point, the preferred first; empty for an unknown one.
QStringList ThemeNamesForGlyph(char32_t glyph);
// Every glyph code point that has an icon, in ascending order.
std::vector<char32_t> KnownGlyphs();
// Name of the compiled-in fallback (":/icons/NAME.svg"); empty for an unknown glyph.
QString FallbackNameForGlyph(char32_t glyph);
// Where the picture of a glyph came from.
enum class Source { None, Theme, Fallback };
// The glyph's icon at `pixels` x `pixels`, painted in `color`: from the desktop's icon theme,
// else the compiled-in fallback; a null image (and Source::None) when there is neither.
QImage Render(char32_t glyph, int pixels, const QColor& color, Source* source = nullptr);
// Paints the opaque parts of `image` in `color`, keeping their coverage.
QImage Tint(const QImage& image, const QColor& color);

} // namespace icons

} // namespace platform::xaml::controls
