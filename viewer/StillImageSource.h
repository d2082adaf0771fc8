#pragma once
// A picture made in memory (a rendered page, a turned photo), as an image source.
#include "platform/xaml/media/Imaging.h"

#include <QImage>

namespace viewer {

class StillImageSource : public platform::xaml::media::ImageSource {
public:
    explicit StillImageSource(QImage picture) : _picture(std::move(picture)) {}
    QImage Picture() const override { return _picture; }

private:
    QImage _picture;
};

} // namespace viewer
