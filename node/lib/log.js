// The library's log records handed to a JavaScript receiver. The native
// route is set once and kept: a record of a worker thread's start reaches it
// on the main thread while that worker waits inside glog, and replacing the
// route then would wait for the worker. Changing the receiver only changes
// which function the route calls.
'use strict';

const { LogCallback, Status, koffi, library } = require('./library');
const { errorFor } = require('./errors');
const guard = require('./guard');

let receiver = null;
let route = null;

function receiveRecord(_context, severity, message, size) {
    const current = receiver;
    if (current === null) return;
    // Pointer and size, not a C string: read exactly `size` bytes.
    const length = Number(size);
    const text = length === 0 ? ''
        : Buffer.from(koffi.decode(message, 'uint8_t', length)).toString('utf8');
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
    // is gone. With a worker inside glog the route stays: replacing it would
    // wait for that worker.
    if (route === null || !guard.idle()) return;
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

module.exports = { setLogCallback };
