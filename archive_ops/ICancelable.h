#pragma once

namespace archive_ops {

// Something running that a cancel request can stop.
class ICancelable {
public:
    virtual ~ICancelable() = default;
    virtual void Cancel() = 0;
};

} // namespace archive_ops
