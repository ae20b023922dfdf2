// The calls of the C interface on the calling thread, from a checked
// request: what the main thread's synchronous forms and the worker thread of
// the asynchronous ones both run. Each returns the status, the library's
// message and a refusal's reason read on the same thread right after the
// call (they are kept per thread), and for a start the struct's bytes.
'use strict';

const { Options, Status, koffi, library } = require('./library');
const { emptyResult } = require('./results');
const { textSize } = require('./request');

const OPTIONS_SIZE = koffi.sizeof(Options);

// `deliver` and `log`: registered callbacks' pointers, or undefined.
function optionsOf(request, deliver, log) {
    return {
        size: OPTIONS_SIZE,
        product: request.product,
        product_size: textSize(request.product),
        store: request.store,
        store_size: textSize(request.store),
        busy_timeout_ms: request.busyTimeoutMs,
        deliver: deliver === undefined ? null : deliver,
        deliver_context: null,
        installation_file: request.installationFile,
        installation_file_size: textSize(request.installationFile),
        log: log === undefined ? null : log,
        log_context: null,
    };
}

function outcome(functions, status, raw) {
    const failed = status !== Status.OK;
    return {
        status,
        message: failed ? functions.kestrin_last_error() : '',
        reason: failed ? functions.kestrin_last_error_reason() : '',
        raw,
    };
}

function start(request, deliver, log) {
    const { functions } = library();
    const raw = emptyResult();
    const status = functions.kestrin_start(optionsOf(request, deliver, log), request.application,
        textSize(request.application), request.version, raw);
    return outcome(functions, status, raw);
}

// `machine`: kestrin_install_machine rather than kestrin_install.
function install(request, machine, log) {
    const { functions } = library();
    const call = machine ? functions.kestrin_install_machine : functions.kestrin_install;
    const status = call(optionsOf(request, undefined, log), request.dateTime,
        textSize(request.dateTime));
    return outcome(functions, status, null);
}

function resetLaunchCounts(request, log) {
    const { functions } = library();
    return outcome(functions,
        functions.kestrin_reset_launch_counts(optionsOf(request, undefined, log)), null);
}

// `restore`: kestrin_restore rather than kestrin_backup; both take the
// store's options and the file.
function copyOfStore(request, restore, log) {
    const { functions } = library();
    const call = restore ? functions.kestrin_restore : functions.kestrin_backup;
    return outcome(functions,
        call(optionsOf(request, undefined, log), request.file, textSize(request.file)), null);
}

// One call by its name, as the worker thread is asked for it; `log`, when
// given, takes the call's log records on the calling thread.
function perform(call, request, deliver, log) {
    switch (call) {
        case 'start': return start(request, deliver, log);
        case 'install': return install(request, false, log);
        case 'installMachine': return install(request, true, log);
        case 'resetLaunchCounts': return resetLaunchCounts(request, log);
        case 'backup': return copyOfStore(request, false, log);
        case 'restore': return copyOfStore(request, true, log);
        default: throw new Error(`no call ${call}`);
    }
}

module.exports = { perform };
