#pragma once
// An update job carried out by our own 7z writer (see SevenZipArchive.h).
#include "engine/update/UpdateJob.h"

namespace vestrel::update {

void WriteSevenZipArchive(const UpdateJob& job);

} // namespace vestrel::update
