#pragma once
// Time spans in the platform's own unit (100-nanosecond ticks), as settings, media positions and
// timers exchange them. Points in time are QDateTime.
#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <ratio>

namespace platform {

using TimeSpan = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
using DateTime = QDateTime;

} // namespace platform
