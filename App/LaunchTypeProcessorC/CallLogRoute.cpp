// A call's log records, kept while it runs and handed on as it returns.
#include "CallLogRoute.h"

#include <utility>

#include "CallbackSink.h"
#include "LogRoute.h"

namespace Kestrin::C {

CallLogRoute::CallLogRoute(kestrin_log_callback callback, void* context)
    : state_(threadState()), outer_(state_.callRoute), callback_(callback), context_(context) {
    // Without the sink in glog's list nothing would reach the route; a call
    // without a callback of its own needs it only if the process has one.
    if (callback) logRoute().ensureSink();
    state_.callRoute = this;
}

CallLogRoute::~CallLogRoute() {
    state_.callRoute = outer_;
    for (const Record& record : kept_) {
        try {
            if (callback_) {
                callLogCallback(state_, callback_, context_, record.severity, record.message.data(),
                                record.message.size());
            } else if (outer_) {
                outer_->keep(record.severity, record.message.data(), record.message.size());
            } else {
                logRoute().handOn(record.severity, record.message.data(), record.message.size());
            }
        } catch (...) {
            // A host's callback that threw (a binding's) loses its record,
            // not the call's result.
        }
    }
}

void CallLogRoute::keep(google::LogSeverity severity, const char* message,
                        std::size_t size) noexcept {
    try {
        kept_.push_back(Record{severity, std::string(message, size)});
    } catch (...) {
        // Out of memory: the record is lost rather than the start.
    }
}

}  // namespace Kestrin::C
