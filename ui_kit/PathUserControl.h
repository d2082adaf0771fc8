#pragma once
// A breadcrumb bar: one button per path segment, root first; a click raises ItemClick with the
// segment's Tag. When the row is wider than the control it keeps the root and as many of the last
// segments as fit, puts one "..." button (leading to the deepest dropped segment) after the root,
// and when even that is too wide narrows the two buttons left. The row is rebuilt with new
// buttons on load, on every size change and on every change of its properties while loaded.
#include "platform/foundation/Event.h"
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace ui_kit::controls {

class PathUserControl : public platform::xaml::controls::UserControl {
public:
    // One path segment.
    class PathItem : public virtual platform::IInspectable {
    public:
        PathItem() = default;
        PathItem(QString name, QVariant tag, QVariant image = {})
            : Tag(std::move(tag)), _name(std::move(name)), _image(std::move(image))
        {
        }
        QString Name() const { return _name; }
        void Name(const QString& v) { _name = v; }
        QVariant Image() const { return _image; }
        void Image(const QVariant& v) { _image = v; }
        // Handed back by ItemClick (for example the folder to open).
        QVariant Tag;

    private:
        QString _name;
        QVariant _image;
    };
    using PathItemPtr = std::shared_ptr<PathItem>;

    // The data context of one segment's content.
    class PathItemTemplateContext : public virtual platform::IInspectable {
    public:
        PathItemTemplateContext(PathItemPtr item, std::shared_ptr<platform::xaml::Style> textBoxStyle)
            : _item(std::move(item)), _textBoxStyle(std::move(textBoxStyle))
        {
        }
        PathItemPtr PathItem() const { return _item; }
        std::shared_ptr<platform::xaml::Style> TextBoxStyle() const { return _textBoxStyle; }

    private:
        PathItemPtr _item;
        std::shared_ptr<platform::xaml::Style> _textBoxStyle;
    };

    // Lays the buttons out for the control's width.
    class ButtonsManager {
    public:
        explicit ButtonsManager(PathUserControl* control) : Control(control) {}
        const std::vector<std::shared_ptr<platform::xaml::controls::Button>>& Buttons() const { return _buttons; }
        double DesiredWidth() const { return _desiredWidth; }
        double DesiredHeight() const { return _desiredHeight; }
        bool FitsAvailableSize() const { return _currentAvailableWidth >= _currentRequiredWidth; }
        void Update();

        PathUserControl* Control;

    private:
        using ButtonPtr = std::shared_ptr<platform::xaml::controls::Button>;
        void GenerateButtons();
        void AdjustToFitAvailableSize();
        void ReduceRequiredSize();
        void CreateElipsisButton();
        void ThrowExcessButtons();
        void ThrowButton();
        void SplitAvailableSize(const ButtonPtr& first, const ButtonPtr& second);
        void ReduceButtonSize(const ButtonPtr& button, double width);
        void AddEllipsisButtonIfNecessary();
        ButtonPtr CreateAndMeasurePathComponentButton(const PathItemPtr& item);

        std::vector<ButtonPtr> _allButtons;
        std::vector<ButtonPtr> _buttons;
        double _desiredWidth = 0;
        double _desiredHeight = 0;
        double _currentRequiredWidth = 0;
        double _currentAvailableWidth = 0;
        ButtonPtr _ellipsisButton;
    };

    PathUserControl();
    ~PathUserControl() override;

    static const platform::xaml::DependencyProperty* ItemSourceProperty();
    static const platform::xaml::DependencyProperty* ItemTemplateProperty();
    static const platform::xaml::DependencyProperty* ButtonStyleProperty();
    static const platform::xaml::DependencyProperty* TextBoxStyleProperty();

    std::vector<PathItemPtr> ItemSource() const;
    void ItemSource(const std::vector<PathItemPtr>& items);
    platform::xaml::DataTemplatePtr ItemTemplate() const;
    void ItemTemplate(const platform::xaml::DataTemplatePtr& value);
    std::shared_ptr<platform::xaml::Style> ButtonStyle() const;
    void ButtonStyle(const std::shared_ptr<platform::xaml::Style>& value);
    std::shared_ptr<platform::xaml::Style> TextBoxStyle() const;
    void TextBoxStyle(const std::shared_ptr<platform::xaml::Style>& value);

    // The clicked segment's Tag.
    platform::Event<const QVariant&> ItemClick;

    // The buttons shown, in order (for the row's owner and tests).
    const std::vector<std::shared_ptr<platform::xaml::controls::Button>>& Buttons() const { return _buttonsManager.Buttons(); }
    // Builds the row again now (while loaded); every property change calls it.
    void Rebuild() { Update(); }
    // The default segment content: the picture (when there is one) and the name.
    static platform::xaml::DataTemplatePtr DefaultPathItemTemplate();

protected:
    platform::xaml::Size MeasureOverride(platform::xaml::Size available) override;

private:
    void Update();
    void Button_Click(const platform::InspectablePtr& sender);
    std::shared_ptr<platform::xaml::controls::Button> LoadPathItemButton();

    ButtonsManager _buttonsManager;
    bool _loaded = false;
    std::shared_ptr<platform::xaml::controls::StackPanel> _mainStackPanel;
    int64_t _foregroundToken = 0;
};

} // namespace ui_kit::controls
