// The library's log records handed to a JavaScript receiver, on the main
// thread. The native route, set once and kept, takes the records of the
// main thread's calls; a worker thread's call brings a log callback of its
// own, which posts each record here and returns at once (worker.js): a
// worker that waited for the main thread to run the receiver would never
// end while the main thread's exit waits for it. Changing the receiver only
// changes which function is called.
'use strict';

const { LogCallback, Status, koffi, library } = require('./library');
const { errorFor } = require('./errors');
const guard = require('./guard');

let receiver = null;
let route = null;

// A record's message: pointer and size, not a C string, so exactly `size`
// bytes.
function recordText(message, size) {
    const length = Number(size);
    return length === 0 ? ''
        : Buffer.from(koffi.decode(message, 'uint8_t', length)).toString('utf8');
}

function receiveRecord(_context, severity, message, size) {
    if (receiver !== null) handRecord(severity, recordText(message, size));
}

// Hands one record to the receiver of the moment, if any.
function handRecord(severity, text) {
    const current = receiver;
    if (current === null) return;
    guard.asLogReceiver(() => {
        try {
            current(severity, text);
        } catch {
            // A log record is not worth a failed start.
        }
    });
}

function unsetAtExit() {
    // glog outlives the JavaScript engine; nothing may call into it once it
    // is gone.
    if (route === null) return;
    library().functions.kestrin_set_log_callback(null, null);
    koffi.unregister(route);
    route = null;
}

// Hands each record to `receive(severity, message)` (0 information,
// 1 warning, 2 error, 3 fatal), beside wherever glog sends it; null stops.
function setLogCallback(receive) {
    if (receive !== null && typeof receive !== 'function') {
        throw new TypeError('the log callback must be a function or null');
    }
    guard.refuseUnsafe('setLogCallback', false);
    if (receive !== null && route === null) {
        const { functions } = library();
        const made = koffi.register(receiveRecord, koffi.pointer(LogCallback));
        const status = functions.kestrin_set_log_callback(made, null);
        if (status !== Status.OK) {
            const error = errorFor(status, functions.kestrin_last_error());
            koffi.unregister(made);
            throw error;
        }
        route = made;
        process.once('exit', unsetAtExit);
    }
    receiver = receive;
}

module.exports = { handRecord, recordText, setLogCallback };
