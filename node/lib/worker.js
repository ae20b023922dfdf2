// The worker thread of one asynchronous call: it makes the call on its own
// thread, as the synchronous form would, so that the main thread's event
// loop runs on, and reads the library's message on the thread that failed.
// Its `deliver` hands the struct to the main thread and waits for the
// verdict of the host's function there.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { DeliverCallback, koffi, library } = require('./library');
const { RESULT_SIZE } = require('./results');
const { perform } = require('./calls');

const { where, call, request, verdict } = workerData;
library(where);

// verdict[0]: 0 while the main thread's deliver runs, then 1 delivered or
// 2 refused.
function deliverOnMain(_context, result) {
    Atomics.store(verdict, 0, 0);
    parentPort.postMessage({ deliver: koffi.decode(result, 'uint8_t', RESULT_SIZE) });
    Atomics.wait(verdict, 0, 0);
    return Atomics.load(verdict, 0) === 1 ? 0 : 1;
}

let deliver;
if (verdict !== null) deliver = koffi.register(deliverOnMain, koffi.pointer(DeliverCallback));
try {
    parentPort.postMessage({ done: perform(call, request, deliver) });
} finally {
    if (deliver !== undefined) koffi.unregister(deliver);
}
