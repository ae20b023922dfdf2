// The verdict on an asynchronous start's answer, which the worker thread's
// `deliver` waits for while the main thread runs the host's function: one
// shared integer, so that a main thread that exits first leaves the worker
// a refusal rather than a wait. A start whose answer reached no host then
// records nothing, and the exit does not wait for a worker that waits for it.
'use strict';

const IDLE = 0;
const WAITING = 1;
const DELIVERED = 2;
const REFUSED = 3;
const ABANDONED = 4;

function makeVerdict() {
    return new Int32Array(new SharedArrayBuffer(4));
}

// On the worker: posts the answer with `post` and waits for the verdict;
// true when the host took it.
function awaitVerdict(verdict, post) {
    if (Atomics.compareExchange(verdict, 0, IDLE, WAITING) !== IDLE) return false;
    post();
    Atomics.wait(verdict, 0, WAITING);
    return Atomics.load(verdict, 0) === DELIVERED;
}

// On the main thread, once the host's function has run.
function giveVerdict(verdict, delivered) {
    Atomics.compareExchange(verdict, 0, WAITING, delivered ? DELIVERED : REFUSED);
    Atomics.notify(verdict, 0);
}

// On the main thread as it exits: a start not yet delivered is refused.
function abandon(verdict) {
    Atomics.compareExchange(verdict, 0, IDLE, ABANDONED);
    Atomics.compareExchange(verdict, 0, WAITING, ABANDONED);
    Atomics.notify(verdict, 0);
}

module.exports = { abandon, awaitVerdict, giveVerdict, makeVerdict };
