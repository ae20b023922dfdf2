// The library's failures as Error subclasses: one class per status that a
// host may want to handle on its own, the rest as KestrinError, each with
// the status and the library's own message.
'use strict';

const { Status } = require('./library');

class KestrinError extends Error {
    constructor(status, message, options) {
        super(message, options);
        this.name = new.target.name;
        this.status = status;
    }
}

// Another process held the store for longer than the busy timeout; nothing
// was recorded, and the start may be tried again.
class BusyError extends KestrinError {}

// The store is not one of ours, of a newer format, damaged, or not trusted;
// it was left as it was.
class StoreRefusedError extends KestrinError {
    // The reason that the library's message begins with, or null for a
    // message of another form.
    get reason() {
        for (const reason of StoreRefusedError.REASONS) {
            if (this.message.startsWith(`${reason}:`)) return reason;
        }
        return null;
    }
}
StoreRefusedError.REASONS = Object.freeze(
    ['not ours', 'newer schema', 'damaged', 'refused for safety', 'input/output', 'not found']);

class DiskFullError extends KestrinError {}
class BadArgumentError extends KestrinError {}

// A callback reported a failure; when it was one of ours that caught an
// exception, that exception is thrown instead.
class CallbackFailedError extends KestrinError {}
class InLogCallbackError extends KestrinError {}
class NestedStartError extends KestrinError {}

// The platform's store has no such call: the registry store (Windows) has
// no backup nor restore. Nothing was changed.
class UnsupportedError extends KestrinError {}

const CLASSES = new Map([
    [Status.BUSY, BusyError],
    [Status.STORE_REFUSED, StoreRefusedError],
    [Status.DISK_FULL, DiskFullError],
    [Status.BAD_ARGUMENT, BadArgumentError],
    [Status.CALLBACK_FAILED, CallbackFailedError],
    [Status.IN_LOG_CALLBACK, InLogCallbackError],
    [Status.NESTED_START, NestedStartError],
    [Status.UNSUPPORTED, UnsupportedError],
]);

// The error for a status other than OK.
function errorFor(status, message) {
    const Class = CLASSES.get(status) || KestrinError;
    return new Class(status, message);
}

module.exports = {
    BadArgumentError,
    BusyError,
    CallbackFailedError,
    DiskFullError,
    InLogCallbackError,
    KestrinError,
    NestedStartError,
    StoreRefusedError,
    UnsupportedError,
    errorFor,
};
