#pragma once
// DataTemplate: a factory of element trees. Item controls and content presenters call
// LoadContent() for each item or content value and set the new tree's DataContext to it;
// a template keeps no state of its own, so one template serves any number of items.
// DataTemplateSelector picks a template per item.
#include "platform/xaml/DependencyObject.h"
#include "platform/xaml/Inspectable.h"

#include <QVariant>
#include <functional>
#include <memory>

namespace platform::xaml {

class UIElement;

class DataTemplate : public virtual IInspectable {
public:
    using Factory = std::function<std::shared_ptr<UIElement>()>;

    explicit DataTemplate(Factory factory) : _factory(std::move(factory)) {}

    // A new element tree made by the factory; null when the template has no factory or the
    // factory answered null.
    std::shared_ptr<UIElement> LoadContent() const { return _factory ? _factory() : nullptr; }

private:
    Factory _factory;
};

using DataTemplatePtr = std::shared_ptr<DataTemplate>;

class DataTemplateSelector : public virtual IInspectable {
public:
    // The template for `item` shown in `container`: SelectTemplateCore(item, container), or, when
    // that answers null, SelectTemplateCore(item).
    DataTemplatePtr SelectTemplate(const QVariant& item, const std::shared_ptr<DependencyObject>& container)
    {
        if (auto chosen = SelectTemplateCore(item, container))
            return chosen;
        return SelectTemplateCore(item);
    }

protected:
    virtual DataTemplatePtr SelectTemplateCore(const QVariant& item, const std::shared_ptr<DependencyObject>&)
    {
        return SelectTemplateCore(item);
    }
    virtual DataTemplatePtr SelectTemplateCore(const QVariant&) { return nullptr; }
};

using DataTemplateSelectorPtr = std::shared_ptr<DataTemplateSelector>;

} // namespace platform::xaml
