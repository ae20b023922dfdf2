// The package's calls: each in a synchronous form on the calling thread and
// an asynchronous one on a worker thread of its own, which returns a promise
// and never blocks the event loop, however long the store is held.
'use strict';

const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { DeliverCallback, Status, koffi, library } = require('./library');
const { KestrinError, errorFor } = require('./errors');
const { RESULT_SIZE, StartResult } = require('./results');
const { fileRequest, installRequest, startRequest, storeRequest } = require('./request');
const { perform } = require('./calls');
const { handRecord } = require('./log');
const { abandon, giveVerdict, makeVerdict } = require('./verdict');
const guard = require('./guard');

const WORKER = path.join(__dirname, 'worker.js');

// The verdicts that workers wait for or will: an exit refuses them all, so
// that no worker waits for a main thread that has stopped, while the exit
// waits for the workers.
const awaited = new Map();
let refusingAtExit = false;
function awaitOnExit(verdict, busyTimeoutMs) {
    awaited.set(verdict, busyTimeoutMs);
    if (refusingAtExit) return;
    refusingAtExit = true;
    process.once('exit', () => awaited.forEach((busy, each) => abandon(each, busy)));
}

// What a finished call gives: its result, or the error that it failed
// with; the host's own exception from `deliver` is thrown in place of
// CALLBACK_FAILED, as the cause of the failure.
function settle(call, done, raised) {
    if (done.status !== Status.OK) {
        if (raised.length > 0) throw raised[0];
        throw errorFor(done.status, done.message, done.reason);
    }
    return call === 'start' ? new StartResult(done.raw) : undefined;
}

// The host's deliver, called with the start's result before it commits;
// false when it threw.
function handOn(deliver, bytes, raised) {
    try {
        deliver(new StartResult(bytes));
        return true;
    } catch (error) {
        raised.push(error);
        return false;
    }
}

function callSync(name, call, request, deliver) {
    guard.refuseUnsafe(name, true);
    library();
    const raised = [];
    let registered;
    if (deliver) {
        registered = koffi.register((_context, result) =>
            (handOn(deliver, Buffer.from(koffi.decode(result, 'uint8_t', RESULT_SIZE)), raised)
                ? 0 : 1), koffi.pointer(DeliverCallback));
    }
    try {
        return settle(call, perform(call, request, registered), raised);
    } finally {
        if (registered !== undefined) koffi.unregister(registered);
    }
}

function callAsync(name, call, makeRequest, options) {
    return new Promise((resolve, reject) => {
        // Refused or bad arguments reject before any thread starts.
        guard.refuseUnsafe(name, false);
        const request = makeRequest(options);
        const { where } = library();
        const deliver = call === 'start' && options.deliver ? options.deliver : null;
        const verdict = deliver ? makeVerdict() : null;
        const raised = [];
        let settled = false;
        const finish = (action) => {
            if (settled) return;
            settled = true;
            guard.ended();
            if (verdict !== null) awaited.delete(verdict);
            action();
        };

        guard.began();
        if (verdict !== null) awaitOnExit(verdict, request.busyTimeoutMs);
        let worker;
        try {
            worker = new Worker(WORKER, { workerData: { where, call, request, verdict } });
        } catch (error) {
            finish(() => reject(error));
            return;
        }
        worker.on('message', (message) => {
            if (message.record !== undefined) {
                handRecord(message.record.severity, message.record.text);
                return;
            }
            if (message.deliver !== undefined) {
                giveVerdict(verdict, handOn(deliver, message.deliver, raised));
                return;
            }
            finish(() => {
                try {
                    resolve(settle(call, message.done, raised));
                } catch (error) {
                    reject(error);
                }
            });
        });
        worker.on('error', (error) => finish(() => reject(error)));
        worker.on('exit', (code) => finish(() => reject(new KestrinError(Status.INTERNAL_ERROR,
            `${name}: its worker thread ended (exit code ${code}) before the call returned`))));
    });
}

// One start of `options.application` at `options.version` on the durable
// store of `options.product`.
function start(options) {
    return callAsync('start', 'start', startRequest, options);
}

function startSync(options) {
    const request = startRequest(options);
    return callSync('startSync', 'start', request, options.deliver || null);
}

function install(options) {
    return callAsync('install', 'install', installRequest, options);
}

function installSync(options) {
    return callSync('installSync', 'install', installRequest(options), null);
}

// `options.store` is not used: the record is the machine's.
function installMachine(options) {
    return callAsync('installMachine', 'installMachine', installRequest, options);
}

function installMachineSync(options) {
    return callSync('installMachineSync', 'installMachine', installRequest(options), null);
}

function resetLaunchCounts(options) {
    return callAsync('resetLaunchCounts', 'resetLaunchCounts', storeRequest, options);
}

function resetLaunchCountsSync(options) {
    return callSync('resetLaunchCountsSync', 'resetLaunchCounts', storeRequest(options), null);
}

// A copy of the store into the new file `options.file`.
function backup(options) {
    return callAsync('backup', 'backup', fileRequest, options);
}

function backupSync(options) {
    return callSync('backupSync', 'backup', fileRequest(options), null);
}

// The store replaced by the backup `options.file`.
function restore(options) {
    return callAsync('restore', 'restore', fileRequest, options);
}

function restoreSync(options) {
    return callSync('restoreSync', 'restore', fileRequest(options), null);
}

// The loaded library's version, for a host that checks what it loaded.
function libraryVersion() {
    const major = [0];
    const minor = [0];
    const patch = [0];
    const text = library().functions.kestrin_library_version(major, minor, patch);
    return { major: major[0], minor: minor[0], patch: patch[0], text };
}

// Where a product's store is when none is given, in the library's words,
// PRODUCT standing for the product's name: for a host's help.
function defaultStoreRule() {
    return library().functions.kestrin_default_store_rule();
}

// Where the loaded library came from: a path, or the name that the
// system's loader resolved.
function libraryPath() {
    return library().where;
}

module.exports = {
    backup,
    backupSync,
    defaultStoreRule,
    install,
    installMachine,
    installMachineSync,
    installSync,
    libraryPath,
    libraryVersion,
    resetLaunchCounts,
    resetLaunchCountsSync,
    restore,
    restoreSync,
    start,
    startSync,
};
