// The npm package of the launch-type processor: starts, installations and
// launch counts over the library's durable store, through its C interface
// (LaunchTypeProcessorC) and koffi, with no compiler on the host's machine.
'use strict';

const api = require('./lib/api');
const {
    BadArgumentError, BusyError, CallbackFailedError, DiskFullError, InLogCallbackError,
    KestrinError, NestedStartError, StoreRefusedError,
} = require('./lib/errors');
const { LibraryNotFoundError, Status } = require('./lib/library');
const { StartResult } = require('./lib/results');
const { setLogCallback } = require('./lib/log');
const { version } = require('./package.json');

// The launch types, as the results give them.
const LaunchType = Object.freeze({
    JustInstalled: 'JustInstalled',
    Reinstalled: 'Reinstalled',
    Updated: 'Updated',
    UsualLaunch: 'UsualLaunch',
});

module.exports = {
    ...api,
    BadArgumentError,
    BusyError,
    CallbackFailedError,
    DiskFullError,
    InLogCallbackError,
    KestrinError,
    NestedStartError,
    StoreRefusedError,
    LaunchType,
    LibraryNotFoundError,
    StartResult,
    Status,
    setLogCallback,
    version,
};
