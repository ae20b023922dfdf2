// The verdict on an asynchronous start's answer, which the worker thread's
// `deliver` waits for while the main thread runs the host's function: shared
// integers, so that a main thread that exits first leaves the worker a
// refusal rather than a wait, and waits for that refusal to be taken before
// the exit ends the worker. A worker ended inside its `deliver` would return
// nothing that the library could read as a refusal, and a start whose
// answer reached no host would be recorded.
'use strict';

// verdict[0]: where the answer is.
const IDLE = 0;
const WAITING = 1;
const DELIVERED = 2;
const REFUSED = 3;
const ABANDONED = 4;
// verdict[1]: 1 once the worker's `deliver` has returned, or its call did
// without one.
const RETURNED = 1;

// Past the call's busy timeout (30 s when 0), twice: it may wait that long
// to open the store and again for its turn, before `deliver`. Then the exit
// goes on.
const DEFAULT_BUSY_TIMEOUT_MS = 30000;
const MARGIN_MS = 1000;

function makeVerdict() {
    return new Int32Array(new SharedArrayBuffer(8));
}

// On the worker: posts the answer with `post` and waits for the verdict;
// true when the host took it.
function awaitVerdict(verdict, post) {
    let delivered = false;
    if (Atomics.compareExchange(verdict, 0, IDLE, WAITING) === IDLE) {
        post();
        Atomics.wait(verdict, 0, WAITING);
        delivered = Atomics.load(verdict, 0) === DELIVERED;
    }
    returned(verdict);
    return delivered;
}

// On the worker, when `deliver` or the call has returned.
function returned(verdict) {
    Atomics.store(verdict, 1, RETURNED);
    Atomics.notify(verdict, 1);
}

// On the main thread, once the host's function has run.
function giveVerdict(verdict, delivered) {
    Atomics.compareExchange(verdict, 0, WAITING, delivered ? DELIVERED : REFUSED);
    Atomics.notify(verdict, 0);
}

// On the main thread as it exits: an answer not yet delivered is refused,
// and the worker is given the time to take the refusal.
function abandon(verdict, busyTimeoutMs) {
    Atomics.compareExchange(verdict, 0, IDLE, ABANDONED);
    Atomics.compareExchange(verdict, 0, WAITING, ABANDONED);
    Atomics.notify(verdict, 0);
    const busy = busyTimeoutMs || DEFAULT_BUSY_TIMEOUT_MS;
    Atomics.wait(verdict, 1, 0, 2 * busy + MARGIN_MS);
}

module.exports = { abandon, awaitVerdict, giveVerdict, makeVerdict, returned };
