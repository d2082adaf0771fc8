#pragma once
// Styles (a list of property setters, optionally based on another style) and resource
// dictionaries (values by key, with merged and per-theme dictionaries).
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/Types.h"

#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

namespace platform::xaml {

class Setter {
public:
    Setter() = default;
    Setter(const DependencyProperty* property, QVariant value) : _property(property), _value(std::move(value)) {}
    const DependencyProperty* Property() const { return _property; }
    void Property(const DependencyProperty* property) { _property = property; }
    const QVariant& Value() const { return _value; }
    void Value(QVariant value) { _value = std::move(value); }

private:
    const DependencyProperty* _property = nullptr;
    QVariant _value;
};

class Style : public virtual IInspectable {
public:
    Style() = default;
    explicit Style(QString targetType) : _targetType(std::move(targetType)) {}

    const QString& TargetType() const { return _targetType; }
    void TargetType(QString type) { _targetType = std::move(type); }
    std::shared_ptr<Style> BasedOn() const { return _basedOn; }
    void BasedOn(std::shared_ptr<Style> style) { _basedOn = std::move(style); }
    std::vector<Setter>& Setters() { return _setters; }
    const std::vector<Setter>& Setters() const { return _setters; }

    // The effective setters, base styles first so that a derived style's setter wins.
    std::vector<Setter> EffectiveSetters() const;
    // Puts the effective setters into the style layer of `target`.
    void Apply(DependencyObject& target) const;
    // Clears the style layer of every property this style sets on `target`.
    void Unapply(DependencyObject& target) const;
    // The same into and out of the default-style layer (below the style layer).
    void ApplyAsDefault(DependencyObject& target) const;
    void UnapplyAsDefault(DependencyObject& target) const;

    // Default styles by type: a style registered for a type key (a class name such as "Button",
    // or a control's DefaultStyleKey) sits under every element of that type, below its own style,
    // from the element's first measure on. A null style removes the registration.
    static void RegisterDefault(const QString& typeKey, std::shared_ptr<Style> style);
    static std::shared_ptr<Style> DefaultFor(const QString& typeKey);

private:
    QString _targetType;
    std::shared_ptr<Style> _basedOn;
    std::vector<Setter> _setters;
};

class ResourceDictionary : public virtual IInspectable {
public:
    void Insert(const QString& key, const QVariant& value);
    bool Remove(const QString& key) { return _values.erase(key) > 0; }
    bool HasKey(const QString& key) const;
    size_t Size() const { return _values.size(); }
    void Clear() { _values.clear(); }

    // The value of `key` here, in a merged dictionary (the last merged first) or in the theme
    // dictionary of `theme` ("Light", "Dark", then "Default"); an invalid QVariant when absent.
    QVariant TryLookup(const QString& key, ApplicationTheme theme = ApplicationTheme::Light) const;
    // As TryLookup, but a missing key raises ArgumentException.
    QVariant Lookup(const QString& key, ApplicationTheme theme = ApplicationTheme::Light) const;

    // False until any dictionary was given a Style: until then no element can find an implicit
    // style, and the search for one is skipped.
    static bool AnyHoldsStyle();

    std::vector<std::shared_ptr<ResourceDictionary>>& MergedDictionaries() { return _merged; }
    std::map<QString, std::shared_ptr<ResourceDictionary>>& ThemeDictionaries() { return _themes; }

private:
    std::map<QString, QVariant> _values;
    std::vector<std::shared_ptr<ResourceDictionary>> _merged;
    std::map<QString, std::shared_ptr<ResourceDictionary>> _themes;
};

using StylePtr = std::shared_ptr<Style>;
using ResourceDictionaryPtr = std::shared_ptr<ResourceDictionary>;

} // namespace platform::xaml
