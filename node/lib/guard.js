// When a call may not be made, so that no thread of this process waits for
// one that waits for it: the one rule that every call of the package asks.
//
// An asynchronous call runs on a worker thread, whose `deliver` runs on the
// main thread while the worker waits, holding the store. A synchronous call
// of the main thread made then would wait for that worker, and the worker
// for the main thread. A call made from inside the log callback would enter
// the logging that is calling it; the library refuses that on its own
// thread, and this rule on the main thread for records of the worker's,
// which come there as messages.
'use strict';

const { Status } = require('./library');
const { InLogCallbackError, NestedStartError } = require('./errors');

let inFlight = 0;
let inLogReceiver = false;

function refuseUnsafe(name, synchronous) {
    if (inLogReceiver) {
        throw new InLogCallbackError(Status.IN_LOG_CALLBACK,
            `${name}: not callable from inside the log callback`);
    }
    if (synchronous && inFlight > 0) {
        throw new NestedStartError(Status.NESTED_START,
            `${name}: not callable while an asynchronous call of this package is in flight, ` +
            'whose callbacks wait for this thread; await it first');
    }
}

// Runs `receive` as the log callback, under the rule.
function asLogReceiver(receive) {
    const outer = inLogReceiver;
    inLogReceiver = true;
    try {
        receive();
    } finally {
        inLogReceiver = outer;
    }
}

module.exports = {
    asLogReceiver,
    began() { inFlight += 1; },
    ended() { inFlight -= 1; },
    refuseUnsafe,
};
