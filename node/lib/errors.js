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
// it was left as it was. `reason` is the library's own
// (kestrin_last_error_reason): 'not ours', 'newer schema', 'damaged',
// 'refused for safety', 'input/output' or 'not found', or null where it gave
// none.
class StoreRefusedError extends KestrinError {
    constructor(status, message, options, reason) {
        super(status, message, options);
        this.reason = reason || null;
    }
}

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

// The error for a status other than OK; `reason`, a refusal's, is read with
// the message on the thread that failed.
function errorFor(status, message, reason) {
    const Class = CLASSES.get(status) || KestrinError;
    return new Class(status, message, undefined, reason);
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
