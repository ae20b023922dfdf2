#pragma once

// The log callback that one call of the C interface brings, for its own
// thread and for the call's duration.

#include <kestrin/launch_type_processor.h>

#include "ThreadState.h"

namespace Kestrin::C {

class CallLogRoute {
public:
    // Null: the process's callback, as without one. A call nested in the
    // outer one's deliver gives the outer one's back when it returns.
    CallLogRoute(kestrin_log_callback callback, void* context);
    ~CallLogRoute();
    CallLogRoute(const CallLogRoute&) = delete;
    CallLogRoute& operator=(const CallLogRoute&) = delete;

private:
    ThreadState& state_;
    const kestrin_log_callback outer_;
    void* const outerContext_;
};

}  // namespace Kestrin::C
