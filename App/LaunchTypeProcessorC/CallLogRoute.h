#pragma once

// Where the log records of one call of the C interface go: kept while the
// call runs, on its own thread, and handed on as it returns, to the call's
// own callback when it named one, else as they would have gone without the
// call. So no callback ever runs inside glog, the fork gate or a store's
// transaction for a record of this library's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glog/logging.h>

#include <kestrin/launch_type_processor.h>

#include "ThreadState.h"

namespace Kestrin::C {

class CallLogRoute {
public:
    // `callback` null: the records go to an enclosing call's route (a call
    // made inside the outer one's deliver), or to the process's callback.
    CallLogRoute(kestrin_log_callback callback, void* context);
    // Hands on what was kept, once the call's stores have closed; a record
    // that a callback cannot take is lost, never thrown.
    ~CallLogRoute();
    CallLogRoute(const CallLogRoute&) = delete;
    CallLogRoute& operator=(const CallLogRoute&) = delete;

    // A record of this thread's, as glog hands it to the sink. Never throws:
    // glog is calling.
    void keep(google::LogSeverity severity, const char* message, std::size_t size) noexcept;

private:
    struct Record {
        google::LogSeverity severity;
        std::string message;
    };

    ThreadState& state_;
    CallLogRoute* const outer_;
    const kestrin_log_callback callback_;
    void* const context_;
    std::vector<Record> kept_;
};

}  // namespace Kestrin::C
