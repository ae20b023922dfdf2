// The npm package of the launch-type processor: starts, installations,
// launch counts and backups over the library's durable store, through its C
// interface (LaunchTypeProcessorC) and koffi, with no compiler on the host's
// machine.
// Each export is its own assignment, so that an ES module's named import
// finds it too.
'use strict';

const api = require('./lib/api');
const errors = require('./lib/errors');
const { LibraryNotFoundError, Status } = require('./lib/library');
const { StartResult } = require('./lib/results');
const { setLogCallback } = require('./lib/log');
const { standardOutputClosed } = require('./lib/output');
const { version } = require('./package.json');

exports.start = api.start;
exports.startSync = api.startSync;
exports.install = api.install;
exports.installSync = api.installSync;
exports.installMachine = api.installMachine;
exports.installMachineSync = api.installMachineSync;
exports.resetLaunchCounts = api.resetLaunchCounts;
exports.resetLaunchCountsSync = api.resetLaunchCountsSync;
exports.backup = api.backup;
exports.backupSync = api.backupSync;
exports.restore = api.restore;
exports.restoreSync = api.restoreSync;
exports.defaultStoreRule = api.defaultStoreRule;
exports.libraryPath = api.libraryPath;
exports.libraryVersion = api.libraryVersion;
exports.setLogCallback = setLogCallback;
exports.standardOutputClosed = standardOutputClosed;
exports.StartResult = StartResult;
exports.Status = Status;
exports.version = version;

// The launch types, as the results give them.
exports.LaunchType = Object.freeze({
    JustInstalled: 'JustInstalled',
    Reinstalled: 'Reinstalled',
    Updated: 'Updated',
    UsualLaunch: 'UsualLaunch',
});

exports.KestrinError = errors.KestrinError;
exports.BadArgumentError = errors.BadArgumentError;
exports.BusyError = errors.BusyError;
exports.CallbackFailedError = errors.CallbackFailedError;
exports.DiskFullError = errors.DiskFullError;
exports.InLogCallbackError = errors.InLogCallbackError;
exports.NestedStartError = errors.NestedStartError;
exports.StoreRefusedError = errors.StoreRefusedError;
exports.UnsupportedError = errors.UnsupportedError;
exports.LibraryNotFoundError = LibraryNotFoundError;
