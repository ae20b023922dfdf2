// The worker thread of one asynchronous call: it makes the call on its own
// thread, as the synchronous form would, so that the main thread's event
// loop runs on, and reads the library's message on the thread that failed.
// Its `deliver` hands the struct to the main thread and waits for the
// verdict of the host's function there. Its log records go to the main
// thread as messages, without waiting: the main thread may be exiting, and
// its exit waits for this thread.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { DeliverCallback, LogCallback, koffi, library } = require('./library');
const { recordText } = require('./log');
const { RESULT_SIZE } = require('./results');
const { perform } = require('./calls');
const { awaitVerdict, returned } = require('./verdict');

const { where, call, request, verdict } = workerData;
library(where);

function deliverOnMain(_context, result) {
    const delivered = awaitVerdict(verdict, () =>
        parentPort.postMessage({ deliver: koffi.decode(result, 'uint8_t', RESULT_SIZE) }));
    return delivered ? 0 : 1;
}

function postRecord(_context, severity, message, size) {
    parentPort.postMessage({ record: { severity, text: recordText(message, size) } });
}

let deliver;
if (verdict !== null) deliver = koffi.register(deliverOnMain, koffi.pointer(DeliverCallback));
// Called on this thread, by the call that names it.
const log = koffi.register(postRecord, koffi.pointer(LogCallback));
try {
    parentPort.postMessage({ done: perform(call, request, deliver, log) });
} finally {
    koffi.unregister(log);
    if (deliver !== undefined) {
        koffi.unregister(deliver);
        returned(verdict);
    }
}
