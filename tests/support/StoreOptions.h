#pragma once

// The open options that the durable stores' tests use most.

#include <kestrin/services/OpenOptions.h>

namespace Kestrin::App::Testing {

inline OpenOptions readOnly() {
    OpenOptions options;
    options.access = OpenOptions::Access::ReadOnly;
    return options;
}

inline OpenOptions failIfMissing() {
    OpenOptions options;
    options.missing = OpenOptions::Missing::Fail;
    return options;
}

}  // namespace Kestrin::App::Testing
