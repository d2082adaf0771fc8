#pragma once
// The panel that edits a CompressionOptions: compression level and method, encryption with its
// method, encryption of names, solid compression. A choice the archive's format does not offer is
// not shown; the method picker is disabled while the level is Store; the encryption switch is
// disabled while the archive's names are encrypted. The panel follows the model's change
// notifications and writes the user's choices straight into it.
//
// It colours itself with four brushes: AccentColor (the switches' on state), TextColor (labels,
// switches and pickers' text), ControlBackground (the panel and the pickers) and BorderColor
// (the panel's frame and the pickers' frames).
//
// UI thread only.
#include "archive_ops/CompressionOptions.h"
#include "platform/xaml/controls/ComboBox.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/controls/ToggleSwitch.h"
#include "platform/xaml/media/Brush.h"

#include <QString>
#include <memory>

namespace archive_ops {

class CompressionOptionsControl : public platform::xaml::controls::UserControl {
public:
    CompressionOptionsControl();
    ~CompressionOptionsControl() override;

    static const platform::xaml::DependencyProperty* CompressionOptionsProperty();
    static const platform::xaml::DependencyProperty* AccentColorProperty();
    static const platform::xaml::DependencyProperty* TextColorProperty();
    static const platform::xaml::DependencyProperty* ControlBackgroundProperty();
    static const platform::xaml::DependencyProperty* BorderColorProperty();
    static const platform::xaml::DependencyProperty* SelectedCompressionMethodProperty();
    static const platform::xaml::DependencyProperty* SelectedCompressionLevelProperty();
    static const platform::xaml::DependencyProperty* SelectedEncryptionMethodProperty();

    std::shared_ptr<archive_ops::CompressionOptions> CompressionOptions() const;
    void CompressionOptions(const std::shared_ptr<archive_ops::CompressionOptions>& value);
    std::shared_ptr<platform::xaml::media::SolidColorBrush> AccentColor() const;
    void AccentColor(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& value);
    std::shared_ptr<platform::xaml::media::SolidColorBrush> TextColor() const;
    void TextColor(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& value);
    std::shared_ptr<platform::xaml::media::SolidColorBrush> ControlBackground() const;
    void ControlBackground(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& value);
    std::shared_ptr<platform::xaml::media::SolidColorBrush> BorderColor() const;
    void BorderColor(const std::shared_ptr<platform::xaml::media::SolidColorBrush>& value);
    // The texts selected in the pickers; setting one chooses it in the model (a text the model
    // does not know changes nothing and is corrected to the model's choice).
    QString SelectedCompressionMethod() const;
    void SelectedCompressionMethod(const QString& value);
    QString SelectedCompressionLevel() const;
    void SelectedCompressionLevel(const QString& value);
    QString SelectedEncryptionMethod() const;
    void SelectedEncryptionMethod(const QString& value);

protected:
    void OnDependencyPropertyChanged(const platform::xaml::DependencyPropertyChangedEventArgs& args) override;

private:
    void InitializeComponent();
    void AttachModel(const std::shared_ptr<archive_ops::CompressionOptions>& model);
    void DetachModel();
    // Reads every shown value from the model.
    void Refresh();
    void ApplyBrushes();
    void SwitchEncryption(bool wanted);

    std::shared_ptr<platform::xaml::controls::Border> _layoutRoot;
    std::shared_ptr<platform::xaml::controls::TextBlock> _title;
    std::shared_ptr<platform::xaml::controls::StackPanel> _levelPanel;
    std::shared_ptr<platform::xaml::controls::TextBlock> _levelLabel;
    std::shared_ptr<platform::xaml::controls::ComboBox> _levelPicker;
    std::shared_ptr<platform::xaml::controls::StackPanel> _methodPanel;
    std::shared_ptr<platform::xaml::controls::TextBlock> _methodLabel;
    std::shared_ptr<platform::xaml::controls::ComboBox> _methodPicker;
    std::shared_ptr<platform::xaml::controls::StackPanel> _encryptionPanel;
    std::shared_ptr<platform::xaml::controls::ToggleSwitch> _encryptionSwitch;
    std::shared_ptr<platform::xaml::controls::TextBlock> _encryptionLockedHint;
    std::shared_ptr<platform::xaml::controls::StackPanel> _encryptionMethodPanel;
    std::shared_ptr<platform::xaml::controls::TextBlock> _encryptionMethodLabel;
    std::shared_ptr<platform::xaml::controls::ComboBox> _encryptionMethodPicker;
    std::shared_ptr<platform::xaml::controls::ToggleSwitch> _namesSwitch;
    std::shared_ptr<platform::xaml::controls::ToggleSwitch> _solidSwitch;

    std::shared_ptr<archive_ops::CompressionOptions> _model;
    platform::EventToken _modelToken;
    // Set while the control writes its parts from the model, so their change events are not
    // taken for the user's choices.
    bool _refreshing = false;
};

} // namespace archive_ops
