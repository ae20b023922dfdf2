#pragma once

// The one failure of the durable stores, with a reason that callers and the C
// interface act on without reading the words.

#include <stdexcept>
#include <string>

namespace Kestrin::App {

// A failure of a durable settings store. what() is "LOCATION: CAUSE", the
// location being the store's file or registry key; reason() tells callers
// what happened without their reading the words.
class StoreError : public std::runtime_error {
public:
    enum class Reason {
        // Another process held the store for longer than the busy timeout.
        Busy,
        // The file system or the registry has no room for the write.
        DiskFull,
        // The file or key is not a settings store of ours.
        NotOurs,
        // The store was written by a newer version of its format.
        NewerSchema,
        // The store is ours but damaged; it is left as it is for inspection.
        Damaged,
        // The store could be ours, but its owner, permissions or form would
        // let another account decide what it holds (a link, a file of
        // another user, a world-writable folder), so it is not trusted.
        RefusedForSafety,
        // Any other failure of the file system, SQLite or the registry.
        InputOutput,
        // A key, application or value name that the store cannot hold.
        BadName,
        // The store does not exist and was not to be created.
        NotFound,
        // The calling thread already has a transaction open on the store (a
        // start nested in another's callback, or a second transaction of one
        // thread): waiting would wait for itself.
        NestedStart,
        // The writes were made and others now read them, but the disk did
        // not confirm that they last, nor could they be taken back: a loss
        // of power may still take them. The caller's answer stands.
        NotLasting,
        // The platform's store does not offer the operation (a backup of a
        // registry store); nothing was changed.
        Unsupported,
    };

    StoreError(Reason reason, std::string location, std::string cause);

    Reason reason() const { return reason_; }
    const std::string& location() const { return location_; }
    const std::string& cause() const { return cause_; }

    // The reason in words: "busy", "disk full", "not ours" and so on.
    static const char* reasonName(Reason reason);

    // The refusal of a transaction that the calling thread asks for while it
    // has one open on the store at `location`, in the same words on every
    // store.
    static StoreError nestedStart(std::string location);

private:
    Reason reason_;
    std::string location_;
    std::string cause_;
};

}  // namespace Kestrin::App
