/*
 * Resolves styles into property values and resource keys into stored values. The apply and unapply
 * methods walk the same flattened setter list and differ in the property layer they write and in
 * whether they write values or the unset marker. Default styles sit in one process-wide map by
 * type key. Dictionary lookups recurse through merged and theme dictionaries, with an invalid
 * QVariant meaning not found.
 */
#include "platform/xaml/Style.h"

#include "platform/foundation/Error.h"

#include <set>

namespace platform::xaml {

std::vector<Setter> Style::EffectiveSetters() const
{
    std::vector<const Style*> chain;
    std::set<const Style*> seen;
    // The set ends the walk at a style already visited, so a BasedOn cycle such as A, B, A yields
    // the chain A, B instead of looping forever.
    for (const Style* s = this; s && seen.insert(s).second; s = s->_basedOn.get())
        chain.push_back(s);
    std::vector<Setter> result;
    // Duplicates stay in the list: a base setting a property to 10 and a derived style setting it
    // to 20 give 10, then 20, and the later write stands. Setters without a property are dropped.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& setter : (*it)->_setters)
            if (setter.Property())
                result.push_back(setter);
    return result;
}

void Style::Apply(DependencyObject& target) const
{
    for (const auto& setter : EffectiveSetters())
        target.SetStyleValue(setter.Property(), setter.Value());
}

void Style::Unapply(DependencyObject& target) const
{
    // The list is worked out afresh, so a setter removed since Apply leaves its value behind on
    // the target.
    for (const auto& setter : EffectiveSetters())
        target.SetStyleValue(setter.Property(), DependencyProperty::UnsetValue());
}

void Style::ApplyAsDefault(DependencyObject& target) const
{
    for (const auto& setter : EffectiveSetters())
        target.SetDefaultStyleValue(setter.Property(), setter.Value());
}

void Style::UnapplyAsDefault(DependencyObject& target) const
{
    for (const auto& setter : EffectiveSetters())
        target.SetDefaultStyleValue(setter.Property(), DependencyProperty::UnsetValue());
}

namespace {
std::map<QString, StylePtr>& DefaultStyles()
{
    static std::map<QString, StylePtr> styles;
    return styles;
}
} // namespace

void Style::RegisterDefault(const QString& typeKey, std::shared_ptr<Style> style)
{
    if (style)
        DefaultStyles()[typeKey] = std::move(style);
    else
        DefaultStyles().erase(typeKey);
}

StylePtr Style::DefaultFor(const QString& typeKey)
{
    auto it = DefaultStyles().find(typeKey);
    return it == DefaultStyles().end() ? nullptr : it->second;
}

namespace {
bool g_anyHoldsStyle = false;
} // namespace

void ResourceDictionary::Insert(const QString& key, const QVariant& value)
{
    // The flag only goes from false to true; once it is set, later inserts skip the unboxing.
    if (!g_anyHoldsStyle && Unbox<Style>(value))
        g_anyHoldsStyle = true;
    _values[key] = value;
}

bool ResourceDictionary::AnyHoldsStyle() { return g_anyHoldsStyle; }

bool ResourceDictionary::HasKey(const QString& key) const
{
    // Both themes are tried because a key may exist in just one theme dictionary.
    return TryLookup(key, ApplicationTheme::Light).isValid() || TryLookup(key, ApplicationTheme::Dark).isValid();
}

QVariant ResourceDictionary::TryLookup(const QString& key, ApplicationTheme theme) const
{
    auto it = _values.find(key);
    if (it != _values.end())
        return it->second;
    for (auto m = _merged.rbegin(); m != _merged.rend(); ++m)
        if (*m) {
            QVariant v = (*m)->TryLookup(key, theme);
            if (v.isValid())
                return v;
        }
    const QString themeName = theme == ApplicationTheme::Dark ? QStringLiteral("Dark") : QStringLiteral("Light");
    for (const QString& name : {themeName, QStringLiteral("Default")}) {
        auto t = _themes.find(name);
        if (t != _themes.end() && t->second) {
            QVariant v = t->second->TryLookup(key, theme);
            if (v.isValid())
                return v;
        }
    }
    return {};
}

QVariant ResourceDictionary::Lookup(const QString& key, ApplicationTheme theme) const
{
    QVariant v = TryLookup(key, theme);
    if (!v.isValid())
        throw ArgumentException(QStringLiteral("No resource has the key \"%1\".").arg(key));
    return v;
}

} // namespace platform::xaml
