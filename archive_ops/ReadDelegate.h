#pragma once
// The progress of reading an archive's entry tree.
#include "archive_ops/BaseOperationDelegate.h"

namespace archive_ops {

class ReadDelegate final : public BaseOperationDelegate, public vestrel::IReadArchiveHandler {
public:
    using BaseOperationDelegate::BaseOperationDelegate;
};

} // namespace archive_ops
