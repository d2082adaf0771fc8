#pragma once
// The user's answer to an error or collision question of the operations layer.
#include <cstdint>

namespace archive_ops {

// The values are fixed: the shell's error handler and stored answers use the numbers.
enum class ProblemSolution : int32_t {
    Ok = 0,
    Retry = 1,
    Skip = 2,
    Cancel = 3,
    AutoRename = 4,
    Overwrite = 5,
    // Never offered as a button.
    NoSolution = 6,
};

} // namespace archive_ops
