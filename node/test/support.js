// What the package's tests share: the package as a host requires it,
// private store folders, and child processes that start through it.
'use strict';

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const kestrin = require('kestrin-launch');

const PRODUCT = 'Tests';
const HELPERS = path.join(__dirname, 'helpers');

// The keys of a start's JSON line in the library's order, which the
// result's properties follow.
const LINE_KEYS = [
    'product', 'application', 'firstProductLaunch', 'firstApplicationLaunch',
    'previousProductVersion', 'previousApplicationVersion', 'productLaunchCount',
    'applicationLaunchCount', 'firstProductLaunchTime', 'firstApplicationLaunchTime',
    'previousProductLaunchTime', 'previousApplicationLaunchTime', 'firstProductVersion',
    'firstApplicationVersion', 'productVersionHistory', 'firstLaunchOfThisVersion', 'downgrade',
    'installationRecord', 'installationRecordSource',
];
const TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/;

// A folder of the test's alone (mkdtemp makes it 0700), removed after it:
// the store refuses folders that others may write, and /tmp itself.
function privateFolder(t) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrin-node-'));
    t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
    return folder;
}

// Where a store that does not exist yet would go.
function newStore(t) {
    return path.join(privateFolder(t), 'store');
}

// Checks that a result's properties are its JSON line's, key for key and in
// order: the line is the library's reading of the struct, the properties
// this package's, so that a field read from the wrong place shows.
function assertMatchesLine(result) {
    const line = JSON.parse(result.toJsonLine());
    assert.deepEqual(Object.keys(result), LINE_KEYS);
    assert.deepEqual(Object.keys(line), LINE_KEYS);
    assert.deepEqual({ ...result, productVersionHistory: [...result.productVersionHistory] }, line);
}

// `node helpers/NAME ARGUMENTS` as a separate process, with this one's
// environment.
function helper(name, args, options = {}) {
    return spawn(process.execPath, [path.join(HELPERS, name), ...args],
        { stdio: ['pipe', 'pipe', 'pipe'], ...options });
}

// Everything a child wrote, and how it ended.
function finished(child) {
    return new Promise((resolve, reject) => {
        let stdout = '';
        let stderr = '';
        child.stdout.on('data', (data) => { stdout += data; });
        child.stderr.on('data', (data) => { stderr += data; });
        child.on('error', reject);
        child.on('close', (code) => resolve({ code, stdout, stderr }));
    });
}

// A script run with `node -e` in a separate process, for what must be
// seen from a fresh process: the library's lookup, from the start.
function runScript(script, env) {
    return spawnSync(process.execPath, ['-e', script],
        { encoding: 'utf8', env, cwd: __dirname, timeout: 60000 });
}

module.exports = {
    LINE_KEYS,
    PRODUCT,
    TIME,
    assertMatchesLine,
    finished,
    helper,
    kestrin,
    newStore,
    privateFolder,
    runScript,
};
