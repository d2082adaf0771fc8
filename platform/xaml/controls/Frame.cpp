/*
 * Pages are made from factories registered by name, and a frame moves between them while keeping
 * back and forward stacks of type names and parameters, not page objects. Navigate, GoBack and
 * GoForward build a request for Run, which queues calls made during a navigation and hands one at
 * a time to RunOne. That asks for consent, gets a page, updates the stacks, and leaves Show to
 * swap the content and notify. Pages left behind may be cached by type name for reuse. The stacks
 * and the current entry can be written to a JSON string and restored from it.
 */
#include "platform/xaml/controls/Frame.h"

#include "platform/foundation/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace platform::xaml::navigation {

namespace {

// A function-local static is built on first use, so registrations made by static initialisers
// elsewhere work whatever order they run in.
std::map<QString, PageTypes::Factory>& Factories()
{
    static std::map<QString, PageTypes::Factory> factories;
    return factories;
}

} // namespace

// Registering a name again replaces its factory; an empty factory removes the name.
void PageTypes::Register(const QString& name, Factory factory)
{
    if (factory)
        Factories()[name] = std::move(factory);
    else
        Factories().erase(name);
}

// Yields an empty factory for an unknown name; callers must test it before calling.
PageTypes::Factory PageTypes::Find(const QString& name)
{
    auto it = Factories().find(name);
    return it == Factories().end() ? Factory() : it->second;
}

} // namespace platform::xaml::navigation

namespace platform::xaml::controls {

using namespace navigation;

namespace {

// ---- the navigation state string ----

const QString kFormat = QStringLiteral("calvane-frame");

// Wraps the value in a one-key object whose key records the type, so int 5 becomes {"int":"5"}.
// Numbers travel as text because a JSON number read as a double loses integers above 2^53, such as
// 9007199254740993. Narrow types widen: a short comes back as an int, a float as a double.
QJsonValue ParameterToJson(const QVariant& value)
{
    if (!value.isValid())
        return QJsonValue::Null;
    const auto single = [](const char* tag, QJsonValue v) { return QJsonObject{{QString::fromLatin1(tag), v}}; };
    switch (value.metaType().id()) {
    case QMetaType::Bool: return single("bool", value.toBool());
    case QMetaType::Int: case QMetaType::Short: case QMetaType::SChar: case QMetaType::Char:
        return single("int", QString::number(value.toInt()));
    case QMetaType::Long: case QMetaType::LongLong: return single("long", QString::number(value.toLongLong()));
    case QMetaType::UInt: case QMetaType::UShort: case QMetaType::UChar: return single("uint", QString::number(value.toUInt()));
    case QMetaType::ULong: case QMetaType::ULongLong: return single("ulong", QString::number(value.toULongLong()));
    // 17 significant digits are enough for a double to read back as exactly the same value.
    case QMetaType::Double: case QMetaType::Float: return single("double", QString::number(value.toDouble(), 'g', 17));
    case QMetaType::QString: return single("string", value.toString());
    case QMetaType::QUuid: return single("uuid", value.toUuid().toString());
    default: break;
    }
    // Throwing here makes GetNavigationState fail as a whole, so a saved state never silently
    // lacks a parameter.
    throw ArgumentException(QStringLiteral("The navigation state cannot hold a parameter of type %1; only empty, "
                                           "bool, integer, double, string and UUID parameters can be saved.")
                                .arg(QString::fromLatin1(value.metaType().name())));
}

// Inverse of ParameterToJson. A null or absent parameter gives an empty QVariant; an unknown tag,
// a wrong JSON type or text that does not parse throws.
QVariant ParameterFromJson(const QJsonValue& json)
{
    if (json.isNull() || json.isUndefined())
        return {};
    const QJsonObject o = json.toObject();
    if (o.size() != 1)
        throw ArgumentException(QStringLiteral("The navigation state holds a malformed parameter."));
    const QString tag = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (tag == QLatin1String("bool") && v.isBool())
        return v.toBool();
    const QString text = v.toString();
    // The string branch relies on this initial value; the number branches overwrite it with their
    // own parse result, which is false for the empty text a non-string value gives.
    bool ok = v.isString();
    QVariant result;
    if (tag == QLatin1String("int")) result = text.toInt(&ok);
    else if (tag == QLatin1String("long")) result = text.toLongLong(&ok);
    else if (tag == QLatin1String("uint")) result = text.toUInt(&ok);
    else if (tag == QLatin1String("ulong")) result = text.toULongLong(&ok);
    else if (tag == QLatin1String("double")) result = text.toDouble(&ok);
    else if (tag == QLatin1String("string")) result = text;
    else if (tag == QLatin1String("uuid")) {
        const QUuid id(text);
        ok = ok && !id.isNull();
        result = id;
    } else
        ok = false;
    if (!ok)
        throw ArgumentException(QStringLiteral("The navigation state holds a malformed parameter."));
    return result;
}

// A null entry, as the current one is before the first navigation, is written as JSON null.
QJsonValue EntryToJson(const PageStackEntryPtr& entry)
{
    if (!entry)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("type"), entry->SourcePageType().Name},
                       {QStringLiteral("parameter"), ParameterToJson(entry->Parameter())}};
}

// Only an explicit null counts as "no entry", and only with allowNull; an absent key is undefined
// rather than null and throws. The type name is not looked up here, so an unregistered page on a
// stack shows up only when it is navigated to.
PageStackEntryPtr EntryFromJson(const QJsonValue& json, bool allowNull)
{
    if (json.isNull() && allowNull)
        return nullptr;
    const QJsonObject o = json.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    if (!json.isObject() || type.isEmpty())
        throw ArgumentException(QStringLiteral("The navigation state holds a malformed page entry."));
    return std::make_shared<PageStackEntry>(interop::TypeName{type}, ParameterFromJson(o.value(QStringLiteral("parameter"))));
}

std::vector<PageStackEntryPtr> StackFromJson(const QJsonValue& json)
{
    if (!json.isArray())
        throw ArgumentException(QStringLiteral("The navigation state holds a malformed page stack."));
    std::vector<PageStackEntryPtr> stack;
    for (const QJsonValue& v : json.toArray())
        stack.push_back(EntryFromJson(v, false));
    return stack;
}

QString NoPageMessage(const interop::TypeName& type)
{
    return QStringLiteral("No page type named \"%1\" is registered.").arg(type.Name);
}

} // namespace

// ---- Page ----

Page::Page() = default;
// Default hooks do nothing. Frame calls OnNavigatingFrom before anything changes, when the page
// can still cancel, OnNavigatedFrom before the content is swapped, and OnNavigatedTo last of all.
void Page::OnNavigatedTo(const NavigationEventArgs&) {}
void Page::OnNavigatingFrom(NavigatingCancelEventArgs&) {}
void Page::OnNavigatedFrom(const NavigationEventArgs&) {}

// ---- Frame ----

Frame::Frame()
{
    HorizontalContentAlignment(xaml::HorizontalAlignment::Stretch);
    VerticalContentAlignment(xaml::VerticalAlignment::Stretch);
}

Frame::~Frame() = default;

// Negative sizes count as 0. The list runs from the most to the least recently left page, so with
// [C, B, A] and size 2 the page A is dropped. Keep does not list Required pages, so they take no
// room here.
void Frame::CacheSize(int size)
{
    _cacheSize = std::max(0, size);
    while (int(_recent.size()) > _cacheSize) {
        _cache.erase(_recent.back());
        _recent.pop_back();
    }
}

bool Frame::Navigate(const interop::TypeName& pageType, const QVariant& parameter, const InspectablePtr&)
{
    return Run({pageType, parameter, NavigationMode::New});
}

// The entry is only read here; RunOne pops it once the page exists, so a cancelled or failed move
// leaves the stacks alone.
void Frame::GoBack()
{
    if (!CanGoBack())
        throw PlatformError(hresult::E_Fail, QStringLiteral("The frame has no page to go back to."));
    const auto entry = _backStack.back();
    Run({entry->SourcePageType(), entry->Parameter(), NavigationMode::Back});
}

void Frame::GoForward()
{
    if (!CanGoForward())
        throw PlatformError(hresult::E_Fail, QStringLiteral("The frame has no page to go forward to."));
    const auto entry = _forwardStack.back();
    Run({entry->SourcePageType(), entry->Parameter(), NavigationMode::Forward});
}

// The result is that of the caller's own request, not of those queued while it ran.
bool Frame::Run(const Request& request)
{
    if (_busy) {
        // Asked for from inside a navigation (a page redirecting): runs when that one is done.
        _pending.push_back(request);
        // True means only that the request was accepted; it may still be cancelled or fail later,
        // and an unhandled failure then surfaces from the outermost Run.
        return true;
    }
    _busy = true;
    // Clears the flag on exceptions too; otherwise every later navigation would be queued and
    // never run.
    struct Done {
        Frame* frame;
        ~Done() { frame->_busy = false; }
    } done{this};
    bool result = false;
    try {
        result = RunOne(request);
        while (!_pending.empty()) {
            // Copied before the erase, since RunOne can append to _pending and move its elements.
            const Request next = _pending.front();
            _pending.erase(_pending.begin());
            RunOne(next);
        }
    } catch (...) {
        // Queued requests assumed the failed navigation would go through, so they are dropped
        // rather than left for the next one.
        _pending.clear();
        throw;
    }
    return result;
}

// Returns a page or throws, never null.
PagePtr Frame::MakePage(const interop::TypeName& type)
{
    auto cached = _cache.find(type.Name);
    if (cached != _cache.end()) {
        PagePtr page = cached->second;
        // The page on show is not reused: navigating from a page to its own type needs a second
        // instance. The mode is read again because a page may have become Disabled since it was
        // cached.
        if (page != _currentPage && page->NavigationCacheMode() != NavigationCacheMode::Disabled)
            return page;
    }
    auto factory = PageTypes::Find(type.Name);
    if (!factory)
        throw ArgumentException(NoPageMessage(type));
    PagePtr page = factory();
    if (!page)
        throw PlatformError(hresult::E_Fail, QStringLiteral("The page \"%1\" could not be made.").arg(type.Name));
    return page;
}

// Files a page that is being left, according to the cache mode it has at that moment.
void Frame::Keep(const PagePtr& page, const interop::TypeName& type)
{
    // Removing the name first keeps it in the list at most once, so that Enabled moves it to the
    // front.
    _recent.remove(type.Name);
    switch (page->NavigationCacheMode()) {
    case NavigationCacheMode::Disabled:
        // The cached page may be another instance of the same type, which must stay.
        if (auto it = _cache.find(type.Name); it != _cache.end() && it->second == page)
            _cache.erase(it);
        return;
    case NavigationCacheMode::Required:
        _cache[type.Name] = page;
        return;
    case NavigationCacheMode::Enabled:
        _cache[type.Name] = page;
        _recent.push_front(type.Name);
        // Trims to the limit; with a size of 0 the page just added goes straight out again.
        CacheSize(_cacheSize);
        return;
    }
}

bool Frame::RunOne(const Request& request)
{
    auto self = std::static_pointer_cast<Frame>(SharedFromThis());
    NavigatingCancelEventArgs leaving(request.type, request.parameter, request.mode);
    // The page is asked first, and its refusal keeps Navigating from being raised. Nothing has
    // changed yet, so returning false needs no undoing.
    if (_currentPage)
        _currentPage->OnNavigatingFrom(leaving);
    if (!leaving.Cancel())
        Navigating.Raise(InspectablePtr(self), leaving);
    if (leaving.Cancel())
        return false;

    PagePtr page;
    std::exception_ptr failure;
    // The page is made before the stacks are touched, so a failure leaves the frame where it was.
    // The exception is held so that NavigationFailed handlers can see it first; unless one marks
    // it handled, it is thrown on as a PlatformError with the original inside.
    try {
        page = MakePage(request.type);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!page) {
        NavigationFailedEventArgs failed(request.type, failure);
        NavigationFailed.Raise(InspectablePtr(self), failed);
        if (failed.Handled())
            return false;
        throw PlatformError(HResultOf(failure),
                            QStringLiteral("Navigation to \"%1\" failed: %2").arg(request.type.Name, MessageOf(failure)),
                            failure);
    }

    auto entry = std::make_shared<PageStackEntry>(request.type, request.parameter);
    switch (request.mode) {
    case NavigationMode::New:
        if (_current)
            _backStack.push_back(_current);
        _forwardStack.clear();
        break;
    // With back [A, B] and C current, going back pushes C and pops B, giving back [A] and forward
    // [C]. Going forward then restores [A, B] and an empty forward stack.
    case NavigationMode::Back:
        if (_current)
            _forwardStack.push_back(_current);
        if (!_backStack.empty())
            _backStack.pop_back();
        break;
    case NavigationMode::Forward:
        if (_current)
            _backStack.push_back(_current);
        if (!_forwardStack.empty())
            _forwardStack.pop_back();
        break;
    case NavigationMode::Refresh:
        break;
    }
    // Must precede Show, which replaces _current, whose type is the name the old page is filed
    // under.
    const PagePtr previous = _currentPage;
    if (previous && _current)
        Keep(previous, _current->SourcePageType());
    Show(page, entry, request.mode, previous);
    return true;
}

// Completes a navigation that can no longer be cancelled. The old page hears of it while still in
// place; then come the new content, Navigated and OnNavigatedTo.
void Frame::Show(const PagePtr& page, PageStackEntryPtr entry, NavigationMode mode, const PagePtr& previous)
{
    auto self = std::static_pointer_cast<Frame>(SharedFromThis());
    const NavigationEventArgs args(entry->SourcePageType(), entry->Parameter(), mode, InspectablePtr(page));
    _current = std::move(entry);
    if (previous)
        previous->OnNavigatedFrom(args);
    _currentPage = page;
    if (page) {
        page->_frame = self;
        // A page on show does not count towards the cache size and cannot be evicted; Keep lists
        // it again when it is left.
        if (page->NavigationCacheMode() == NavigationCacheMode::Enabled)
            _recent.remove(args.SourcePageType().Name);
    }
    Content(Box(page));
    Navigated.Raise(InspectablePtr(self), args);
    if (page)
        page->OnNavigatedTo(args);
}

// Both arrays keep stack order, with the nearest page last. Page objects and the cache are not
// saved.
QString Frame::GetNavigationState() const
{
    QJsonArray back, forward;
    for (const auto& e : _backStack)
        back.append(EntryToJson(e));
    for (const auto& e : _forwardStack)
        forward.append(EntryToJson(e));
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("version"), 1},
                           {QStringLiteral("back"), back},
                           {QStringLiteral("current"), EntryToJson(_current)},
                           {QStringLiteral("forward"), forward}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void Frame::SetNavigationState(const QString& state, bool suppressNavigate)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(state.toUtf8(), &error);
    const QJsonObject root = doc.object();
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        root.value(QStringLiteral("format")).toString() != kFormat || root.value(QStringLiteral("version")).toInt() != 1)
        throw ArgumentException(QStringLiteral("The string is not a navigation state of a frame."));
    // Everything that can be rejected is parsed, and the page made, before any member changes, so
    // a bad string leaves the frame as it was.
    auto back = StackFromJson(root.value(QStringLiteral("back")));
    auto forward = StackFromJson(root.value(QStringLiteral("forward")));
    auto current = EntryFromJson(root.value(QStringLiteral("current")), true);
    PagePtr page;
    if (current && !suppressNavigate) {
        auto factory = PageTypes::Find(current->SourcePageType().Name);
        if (!factory)
            throw ArgumentException(NoPageMessage(current->SourcePageType()));
        page = factory();
        if (!page)
            throw PlatformError(hresult::E_Fail,
                                QStringLiteral("The page \"%1\" could not be made.").arg(current->SourcePageType().Name));
    }

    _backStack = std::move(back);
    _forwardStack = std::move(forward);
    _cache.clear();
    _recent.clear();
    // Only the entry is recorded: no page is made and no navigation event is raised.
    if (suppressNavigate || !current) {
        _current = std::move(current);
        return;
    }
    // Goes straight to Show, so the old page gets OnNavigatedFrom but neither it nor Navigating
    // handlers can cancel the restore.
    Show(page, std::move(current), NavigationMode::Refresh, _currentPage);
}

} // namespace platform::xaml::controls
