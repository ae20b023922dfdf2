// A call's own log callback, kept in the thread's state, where the sink
// looks first.
#include "CallLogRoute.h"

#include "LogRoute.h"

namespace Kestrin::C {

CallLogRoute::CallLogRoute(kestrin_log_callback callback, void* context)
    : state_(threadState()), outer_(state_.callLog), outerContext_(state_.callLogContext) {
    if (!callback) return;
    logRoute().ensureSink();
    state_.callLog = callback;
    state_.callLogContext = context;
}

CallLogRoute::~CallLogRoute() {
    state_.callLog = outer_;
    state_.callLogContext = outerContext_;
}

}  // namespace Kestrin::C
