// kestrin_last_error_reason: the reason of a refused store as a value of its
// own, so that a binding never reads it out of the message's words.
#include <kestrin/launch_type_processor.h>

#include "ThreadState.h"

extern "C" const char* KESTRIN_CALL kestrin_last_error_reason(void) {
    return Kestrin::C::threadState().lastErrorReason;
}
