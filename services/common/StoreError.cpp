// StoreError's message and the names of its reasons.
#include <utility>

#include <kestrin/services/StoreError.h>

namespace Kestrin::App {

// The base is built before the members, so what() is joined from both strings while they are still
// whole; only then are they moved into the fields. Location "a.db" with cause "locked" gives
// "a.db: locked".
StoreError::StoreError(Reason reason, std::string location, std::string cause)
    : std::runtime_error(location + ": " + cause),
      reason_(reason),
      location_(std::move(location)),
      cause_(std::move(cause)) {}

// Builds the error and returns it without throwing; the throw is left to the caller.
StoreError StoreError::nestedStart(std::string location) {
    return StoreError(Reason::NestedStart, std::move(location),
                      "this thread already has a transaction open on this store: a start nested "
                      "in deliver, or a second transaction on one thread");
}

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* StoreError::reasonName(Reason reason) {
    switch (reason) {
        case Reason::Busy: return "busy";
        case Reason::DiskFull: return "disk full";
        case Reason::NotOurs: return "not ours";
        case Reason::NewerSchema: return "newer schema";
        case Reason::Damaged: return "damaged";
        case Reason::RefusedForSafety: return "refused for safety";
        case Reason::InputOutput: return "input/output";
        case Reason::BadName: return "bad name";
        case Reason::NotFound: return "not found";
        case Reason::NestedStart: return "nested start";
        case Reason::NotLasting: return "recorded, not lasting";
        case Reason::Unsupported: return "not supported";
    }
    // Reached only by a value outside the enumerators, such as a number cast to Reason, so that
    // the function still returns text.
    return "unknown";
}

}  // namespace Kestrin::App
