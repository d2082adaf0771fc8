#pragma once
// Between the player's volume (0 to 1) and the volume slider's scale (0 to 100).
#include "platform/xaml/data/Binding.h"

namespace viewer {

class VolumeToDoubleConvertor : public platform::xaml::data::IValueConverter {
public:
    // The volume times 100; the target type, parameter and language are not used.
    QVariant Convert(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        return value.toDouble() * 100.0;
    }
    QVariant ConvertBack(const QVariant& value, QMetaType, const QVariant&, const QString&) override
    {
        return value.toDouble() / 100.0;
    }
};

} // namespace viewer
