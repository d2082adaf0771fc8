/*
 * Turns glyph code points, font characters and image files into pictures and paints them centred
 * in an icon element. IconElement::Render works out the edge, the pixel count and the colour, then
 * asks the element's Picture for an image. SymbolIcon and FontIcon go through icons::Render, which
 * looks in one shared cache and on a miss has Draw try the icon theme, then the compiled-in SVG
 * icons. When both give nothing, SymbolIcon shows a placeholder and FontIcon draws the character
 * as text. BitmapIcon goes past the cache and reads its file for each painting. A null image means
 * "no picture" all along this path.
 */
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/media/Imaging.h"

#include "platform/xaml/controls/Look.h"

#include <QCache>
#include <QFile>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace platform::xaml::controls {

namespace {

// Both pointers refer to string literals, so the struct owns nothing and can be copied freely. The
// fallback is a bare name; Draw adds the resource folder and the .svg suffix.
struct GlyphIcon {
    const char* themeNames; // space-separated, the preferred first
    const char* fallback;   // name of the compiled-in icon
};

// The symbols and the glyphs of the symbol font the application names, with the icon theme
// names that show the same thing and the line-art icon drawn where the theme has none.
const std::unordered_map<char32_t, GlyphIcon>& GlyphTable()
{
    // Built once, on the first call, and shared by the lookups below. A code point must be listed
    // once, since the map keeps only one entry per key; several code points may share an icon, as
    // 0xE110 and 0xE11C do with go-up.
    static const std::unordered_map<char32_t, GlyphIcon> table = {
        {0xE100, {"media-skip-backward", "media-skip-backward"}},
        {0xE101, {"media-skip-forward", "media-skip-forward"}},
        {0xE102, {"media-playback-start", "media-playback-start"}},
        {0xE103, {"media-playback-pause", "media-playback-pause"}},
        {0xE104, {"document-edit edit-rename", "document-edit"}},
        {0xE105, {"document-save", "document-save"}},
        {0xE106, {"edit-clear", "window-close"}},
        {0xE107, {"edit-delete", "edit-delete"}},
        {0xE108, {"list-remove", "list-remove"}},
        {0xE109, {"list-add", "list-add"}},
        {0xE10A, {"window-close process-stop", "window-close"}},
        {0xE10B, {"object-select dialog-ok", "object-select"}},
        {0xE10C, {"view-more-horizontal view-more", "view-more"}},
        {0xE10D, {"edit-redo", "edit-redo"}},
        {0xE10E, {"edit-undo", "edit-undo"}},
        {0xE10F, {"go-home", "go-home"}},
        {0xE110, {"go-up", "go-up"}},
        {0xE111, {"go-next", "go-next"}},
        {0xE112, {"go-previous", "go-previous"}},
        {0xE113, {"starred emblem-favorite", "starred"}},
        {0xE114, {"camera-photo", "image-x-generic"}},
        {0xE115, {"preferences-system", "preferences-system"}},
        {0xE116, {"video-x-generic", "video-x-generic"}},
        {0xE117, {"view-refresh", "view-refresh"}},
        {0xE118, {"go-down folder-download", "go-down"}},
        {0xE119, {"mail-message-new mail-send", "mail-send"}},
        {0xE11A, {"edit-find system-search", "edit-find"}},
        {0xE11B, {"help-browser help-contents", "help-browser"}},
        {0xE11C, {"go-up", "go-up"}},
        {0xE120, {"mail-forward mail-send", "mail-forward"}},
        {0xE121, {"document-open-recent", "document-open-recent"}},
        {0xE122, {"mail-send", "mail-send"}},
        {0xE123, {"transform-crop", "view-fullscreen"}},
        {0xE126, {"sidebar-show", "open-menu"}},
        {0xE127, {"sidebar-hide", "open-menu"}},
        {0xE128, {"applications-internet", "help-about"}},
        {0xE12E, {"zoom-in", "zoom-in"}},
        {0xE130, {"text-x-generic", "text-x-generic"}},
        {0xE131, {"dialog-password", "dialog-password"}},
        {0xE132, {"text-x-generic", "text-x-generic"}},
        {0xE138, {"view-grid", "view-grid"}},
        {0xE13E, {"edit-rename document-edit", "document-edit"}},
        {0xE141, {"view-pin", "view-pin"}},
        {0xE143, {"go-jump go-next", "go-next"}},
        {0xE149, {"view-refresh", "view-refresh"}},
        {0xE14A, {"object-rotate-right", "object-rotate-right"}},
        {0xE14B, {"media-playlist-shuffle", "media-playlist-shuffle"}},
        {0xE14C, {"view-list", "view-list"}},
        {0xE14E, {"edit-select-all", "edit-select-all"}},
        {0xE150, {"document-import", "go-down"}},
        {0xE158, {"image-x-generic", "image-x-generic"}},
        {0xE15B, {"media-playback-stop", "media-playback-stop"}},
        {0xE15D, {"audio-volume-high", "audio-volume-high"}},
        {0xE15E, {"tools-check-spelling preferences-system", "preferences-system"}},
        {0xE160, {"text-x-generic", "text-x-generic"}},
        {0xE167, {"insert-link", "insert-link"}},
        {0xE16B, {"edit-cut", "edit-cut"}},
        {0xE16D, {"edit-paste", "edit-paste"}},
        {0xE16E, {"view-filter", "view-sort-descending"}},
        {0xE16F, {"edit-copy", "edit-copy"}},
        {0xE174, {"view-sort-ascending", "view-sort-ascending"}},
        {0xE17C, {"window-new", "view-restore"}},
        {0xE17D, {"document-open", "document-open"}},
        {0xE188, {"folder", "folder"}},
        {0xE189, {"audio-x-generic", "audio-x-generic"}},
        {0xE18B, {"view-preview", "image-x-generic"}},
        {0xE190, {"media-view-subtitles", "media-view-subtitles"}},
        {0xE192, {"dialog-password", "dialog-password"}},
        {0xE195, {"non-starred", "starred"}},
        {0xE198, {"audio-volume-muted", "audio-volume-muted"}},
        {0xE19C, {"folder-move folder", "folder"}},
        {0xE19F, {"starred emblem-favorite", "starred"}},
        {0xE1A3, {"zoom-original zoom-in", "zoom-in"}},
        {0xE1A4, {"zoom-out", "zoom-out"}},
        {0xE1A5, {"document-open", "document-open"}},
        {0xE1C5, {"edit-select-none edit-clear", "window-close"}},
        {0xE1CB, {"tag", "tag"}},
        {0xE1CC, {"media-playlist-repeat-song media-playlist-repeat", "media-playlist-repeat"}},
        {0xE1CD, {"media-playlist-repeat", "media-playlist-repeat"}},
        {0xE1CE, {"non-starred", "starred"}},
        {0xE1CF, {"starred", "starred"}},
        {0xE1D3, {"folder", "folder"}},
        {0xE1D8, {"view-restore", "view-restore"}},
        {0xE1D9, {"view-fullscreen", "view-fullscreen"}},
        {0xE1DA, {"folder-new", "folder-new"}},
        {0xE295, {"view-preview", "image-x-generic"}},
        {0xE700, {"open-menu application-menu", "open-menu"}},
        {0xE72D, {"emblem-shared send-to", "emblem-shared"}},
        {0xE749, {"document-print", "document-print"}},
        // Glyphs of the symbol font the application's menus and panes name directly.
        {0xE018, {"view-sort-ascending", "view-sort-ascending"}},
        {0xE019, {"view-sort-descending", "view-sort-descending"}},
        {0xE2AD, {"document-open-recent", "document-open-recent"}},
        {0xE2B1, {"preferences-desktop preferences-desktop-theme", "preferences-desktop"}},
        {0xE70C, {"applications-other system-software-install", "applications-other"}},
        {0xE82D, {"document-open", "document-open"}},
        {0xE82E, {"document-new", "document-new"}},
        {0xE946, {"help-about dialog-information", "help-about"}},
    };
    return table;
}

// Goes through the names in order and tries both forms of one name before the next: "document-edit
// edit-rename" is tried as document-edit-symbolic, document-edit, edit-rename-symbolic,
// edit-rename. The result is null when no candidate gives a pixmap.
QImage ThemePicture(const QStringList& names, int pixels)
{
    for (const QString& name : names) {
        // Symbolic variants are drawn as silhouettes, which suits painting in one colour.
        for (const QString& candidate : {name + QStringLiteral("-symbolic"), name}) {
            if (!QIcon::hasThemeIcon(candidate))
                continue;
            const QIcon icon = QIcon::fromTheme(candidate);
            // The pixmap need not have exactly the size asked for. IconElement::Render draws into
            // a target rectangle, which evens out the difference.
            const QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
            if (!pixmap.isNull())
                return pixmap.toImage();
        }
    }
    return {};
}

// Takes a compiled-in resource path or a plain file path. A file that is absent or does not parse
// makes the renderer invalid and gives a null image, which callers use to move on to their next
// choice.
QImage SvgPicture(const QString& resource, int pixels)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without this fill, leftovers would show around the
    // shape, and Tint would colour them because it goes by alpha.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, pixels, pixels));
    return image;
}

// Draws the character itself, with the pixel size of the font equal to the edge of the square. The
// pen already has the wanted colour, so the result needs no Tint.
QImage GlyphPicture(char32_t glyph, const QString& family, int pixels, const QColor& color)
{
    // The length counts code points, not QChars: one above 0xFFFF becomes a surrogate pair in the
    // string.
    const QString text = QString::fromUcs4(&glyph, 1);
    QFont font = family.isEmpty() ? theme::DefaultFont() : QFont(family);
    font.setPixelSize(pixels);
    // Without this test a font lacking the glyph would yield a placeholder box or another font's
    // character instead of the null image that tells the caller there is nothing to show.
    if (!QFontMetricsF(font).inFontUcs4(glyph))
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, pixels, pixels), Qt::AlignCenter, text);
    return image;
}

// For properties whose change can alter the size as well as the look, so that layout runs again
// before painting.
constexpr unsigned kMeasureRender = PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender;

} // namespace

namespace icons {

// 0xE104 gives the list "document-edit", "edit-rename". An unknown glyph gives an empty list, with
// which ThemePicture finds nothing.
QStringList ThemeNamesForGlyph(char32_t glyph)
{
    const auto& table = GlyphTable();
    const auto it = table.find(glyph);
    if (it == table.end())
        return {};
    return QString::fromLatin1(it->second.themeNames).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

std::vector<char32_t> KnownGlyphs()
{
    std::vector<char32_t> glyphs;
    for (const auto& [glyph, icon] : GlyphTable())
        glyphs.push_back(glyph);
    // The hash map has no defined order; sorting gives callers the same sequence each time.
    std::sort(glyphs.begin(), glyphs.end());
    return glyphs;
}

// The name may differ from the theme names: 0xE106 asks the theme for edit-clear but falls back to
// window-close. An unknown glyph gives an empty string, which Draw tests for.
QString FallbackNameForGlyph(char32_t glyph)
{
    const auto& table = GlyphTable();
    const auto it = table.find(glyph);
    return it == table.end() ? QString() : QString::fromLatin1(it->second.fallback);
}

// Keeps the shape of a picture and replaces its colours. SourceIn multiplies the fill by the alpha
// already there: a half-transparent pixel tinted opaque red becomes half-transparent red, and a
// clear one stays clear. A picture without transparency therefore turns into a solid block.
QImage Tint(const QImage& image, const QColor& color)
{
    // A painter cannot be opened on a null image, so null is passed through and callers may tint
    // before they test.
    if (image.isNull())
        return image;
    // Works on a converted copy, so the caller's image is unchanged. The format must have an alpha
    // channel, as the composition below depends on it.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

namespace {

// The origin is stored beside the pixels so that a cache hit can report it too. A null image with
// Source::None records that a glyph has no picture.
struct CachedPicture {
    QImage image;
    Source source = Source::None;
};

// Pictures by glyph, size, colour and icon theme: painting a row or a bar again draws no SVG.
QCache<QString, CachedPicture>& PictureCache()
{
    // The limit is in bytes, because Render gives the image size as the cost: a 32 by 32 picture
    // at 4 bytes a pixel costs 4096, so 1024 of them fit. QCache does no locking, so calls to
    // Render must not overlap across threads.
    static QCache<QString, CachedPicture> cache(4 * 1024 * 1024);
    return cache;
}

// Declared ahead for Render, which calls it on a cache miss.
CachedPicture Draw(char32_t glyph, int pixels, const QColor& color);

} // namespace

QImage Render(char32_t glyph, int pixels, const QColor& color, Source* source)
{
    // Set before the early return, so the caller's variable has a defined value for a size of zero
    // or less too.
    if (source)
        *source = Source::None;
    if (pixels <= 0)
        return {};
    // Each input that can change the picture must be part of the key. Home (0xE10F) at 32 pixels
    // in opaque black starts "57615/32/4278190080/". With the theme name and search paths
    // included, a theme switch misses the old pictures, which stay until they are pushed out. One
    // arg call fills the last two places, so a percent sign in the theme name is not taken for a
    // place marker.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(uint32_t(glyph))
                            .arg(pixels)
                            .arg(color.rgba())
                            .arg(QIcon::themeName(), QIcon::themeSearchPaths().join(QLatin1Char(':')));
    auto& cache = PictureCache();
    // The cache owns the object, and a later insert may delete it. Only copies of its fields leave
    // this block.
    if (const CachedPicture* hit = cache.object(key)) {
        if (source)
            *source = hit->source;
        return hit->image;
    }
    // A failed search is stored as well, so a glyph without an icon does not go through the theme
    // again at each painting.
    auto drawn = std::make_unique<CachedPicture>(Draw(glyph, pixels, color));
    if (source)
        *source = drawn->source;
    // The copy must be taken before the insert, which owns the object from then on and deletes it
    // at once if its cost exceeds the whole limit, as with 1100 by 1100 pixels (4,840,000 bytes).
    // Copying a QImage only shares its pixels.
    QImage image = drawn->image;
    // A null image has zero bytes. A cost of at least 1 makes such entries count towards the
    // limit, so they cannot pile up without end.
    const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
    cache.insert(key, drawn.release(), cost);
    return image;
}

namespace {

// The uncached search: the theme first, then the compiled-in icon. For 0xE123 that is
// transform-crop from the theme, else view-fullscreen.svg. Both sources are tinted, so the result
// has the asked colour wherever it came from. If neither works, the image stays null and the
// source None.
CachedPicture Draw(char32_t glyph, int pixels, const QColor& color)
{
    CachedPicture out;
    Source* source = &out.source;
    QImage picture = ThemePicture(ThemeNamesForGlyph(glyph), pixels);
    if (!picture.isNull()) {
        *source = Source::Theme;
        out.image = Tint(picture, color);
        return out;
    }
    const QString fallback = FallbackNameForGlyph(glyph);
    if (!fallback.isEmpty()) {
        picture = SvgPicture(QStringLiteral(":/icons/%1.svg").arg(fallback), pixels);
        if (!picture.isNull()) {
            *source = Source::Fallback;
            out.image = Tint(picture, color);
            return out;
        }
    }
    return out;
}

} // namespace

} // namespace icons

// ---- IconElement ----

IconElement::IconElement() = default;

const DependencyProperty* IconElement::ForegroundProperty()
{
    // Registered on the first call; later calls return the same pointer, by which values are
    // stored and read. Only painting is affected, since a colour does not change the size.
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Foreground"), DependencyProperty::AnyType(), QStringLiteral("IconElement"),
        PropertyMetadata(QVariant(), {}, PropertyOptions::AffectsRender));
    return p;
}
media::BrushPtr IconElement::Foreground() const { return Unbox<media::Brush>(GetValue(ForegroundProperty())); }
void IconElement::Foreground(const media::BrushPtr& b) { SetValue(ForegroundProperty(), Box(b)); }

// Limits each side on its own: an icon size of 20 in a space of 12 by 40 asks for 12 by 20. Render
// then uses the shortest side and centres the square.
Size IconElement::MeasureOverride(Size available)
{
    const double edge = IconSize();
    return {std::min(edge, available.Width), std::min(edge, available.Height)};
}

void IconElement::Render(QPainter& painter)
{
    const double edge = std::min({IconSize(), ActualWidth(), ActualHeight()});
    if (edge <= 0)
        return;
    // Painting can happen without a device, in which case one unit counts as one pixel.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // An edge of 20 at a ratio of 1.5 asks for 30 pixels, which keeps the icon sharp on a scaled
    // screen. Rounding up gives at least one pixel for any positive edge.
    const int pixels = int(std::ceil(edge * dpr));
    QImage picture = Picture(pixels, look::ColorOr(Foreground(), look::ThemeColors(*this).Text));
    if (picture.isNull())
        return;
    // Measured in layout units, not pixels, so the denser picture is scaled into place. An edge of
    // 16 in an element of 40 by 20 starts at 12, 2.
    const QRectF target((ActualWidth() - edge) / 2, (ActualHeight() - edge) / 2, edge, edge);
    painter.drawImage(target, picture);
}

// ---- SymbolIcon ----

const DependencyProperty* SymbolIcon::SymbolProperty()
{
    // The default value 0 has no entry in the glyph table, so an icon whose symbol was not set
    // shows the placeholder.
    static const auto* p = look::Register("SymbolIcon", "Symbol", QMetaType::fromType<controls::Symbol>(),
                               QVariant::fromValue(controls::Symbol(0)), PropertyOptions::AffectsRender);
    return p;
}
controls::Symbol SymbolIcon::Symbol() const { return GetValueAs<controls::Symbol>(SymbolProperty()); }
void SymbolIcon::Symbol(controls::Symbol v) { SetValue(SymbolProperty(), QVariant::fromValue(v)); }

// The enum's value is used directly as the code point. The placeholder is drawn outside the cache,
// anew for each painting.
QImage SymbolIcon::Picture(int pixels, const QColor& color) const
{
    QImage image = icons::Render(char32_t(Symbol()), pixels, color);
    // A symbol without an icon still shows that something belongs here.
    return image.isNull() ? icons::Tint(SvgPicture(QStringLiteral(":/icons/image-missing.svg"), pixels), color) : image;
}

// ---- FontIcon ----

const DependencyProperty* FontIcon::GlyphProperty()
{
    static const auto* p = look::Register("FontIcon", "Glyph", QMetaType::fromType<QString>(), QString(), kMeasureRender);
    return p;
}
const DependencyProperty* FontIcon::FontFamilyProperty()
{
    // Matters only when the text itself is drawn: a glyph found among the icons ignores it. When
    // empty, GlyphPicture takes the default font.
    static const auto* p = look::Register("FontIcon", "FontFamily", QMetaType::fromType<QString>(), QString(), PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* FontIcon::FontSizeProperty()
{
    static const auto* p = look::Register("FontIcon", "FontSize", QMetaType::fromType<double>(), 20.0, kMeasureRender);
    return p;
}
QString FontIcon::Glyph() const { return GetValue(GlyphProperty()).toString(); }
void FontIcon::Glyph(const QString& v) { SetValue(GlyphProperty(), v); }
QString FontIcon::FontFamily() const { return GetValue(FontFamilyProperty()).toString(); }
void FontIcon::FontFamily(const QString& v) { SetValue(FontFamilyProperty(), v); }
double FontIcon::FontSize() const { return GetValue(FontSizeProperty()).toDouble(); }
void FontIcon::FontSize(double v) { SetValue(FontSizeProperty(), v); }

QImage FontIcon::Picture(int pixels, const QColor& color) const
{
    // Converting to code points joins surrogate pairs, so a character above 0xFFFF stays whole.
    // Only the first code point is used: "AB" shows A.
    const QList<uint> codes = Glyph().toUcs4();
    if (codes.isEmpty())
        return {};
    const char32_t glyph = char32_t(codes.front());
    // Icons come before the font, so known symbols appear even where the symbol font is not
    // installed. Text drawn instead is not cached; only the failed icon search is.
    QImage image = icons::Render(glyph, pixels, color);
    if (image.isNull())
        image = GlyphPicture(glyph, FontFamily(), pixels, color);
    return image;
}

// ---- BitmapIcon ----

const DependencyProperty* BitmapIcon::UriSourceProperty()
{
    static const auto* p = look::Register("BitmapIcon", "UriSource", QMetaType::fromType<QUrl>(), QUrl(), PropertyOptions::AffectsRender);
    return p;
}
const DependencyProperty* BitmapIcon::ShowAsMonochromeProperty()
{
    // On by default, so a colourful image appears as a silhouette unless this is switched off.
    static const auto* p = look::Register("BitmapIcon", "ShowAsMonochrome", QMetaType::fromType<bool>(), true, PropertyOptions::AffectsRender);
    return p;
}
QUrl BitmapIcon::UriSource() const { return GetValue(UriSourceProperty()).toUrl(); }
void BitmapIcon::UriSource(const QUrl& v) { SetValue(UriSourceProperty(), v); }
bool BitmapIcon::ShowAsMonochrome() const { return GetValue(ShowAsMonochromeProperty()).toBool(); }
void BitmapIcon::ShowAsMonochrome(bool v) { SetValue(ShowAsMonochromeProperty(), v); }

QImage BitmapIcon::Picture(int pixels, const QColor& color) const
{
    const QString path = media::imaging::LocalPathOf(UriSource());
    if (path.isEmpty())
        return {};
    QImage image;
    // The suffix decides, in either case of letters. An SVG is drawn at the wanted size, while
    // other formats are loaded at their own size and then scaled. A failed load leaves the image
    // null for the test below.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        image = SvgPicture(path, pixels);
    else if (image.load(path))
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return {};
    // Only the alpha of the file survives the tint; with the property off, the given colour is not
    // used at all.
    return ShowAsMonochrome() ? icons::Tint(image, color) : image;
}

} // namespace platform::xaml::controls
