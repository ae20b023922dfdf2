// Where the package finds its library: $KESTRIN_C_LIBRARY, else its own
// copy beside it, else the system's loader, each seen from a fresh process;
// a library that is named or present but does not load ends the search.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { kestrin, privateFolder, runScript } = require('./support');

const PACKAGE = path.dirname(require.resolve('kestrin-launch/package.json'));
const BESIDE = path.join(PACKAGE, 'prebuilds', 'linux-x64', 'libLaunchTypeProcessorC.so');
const SONAME = 'libLaunchTypeProcessorC.so.1';
const onLinux = process.platform === 'linux' && process.arch === 'x64';
const besideMissing = !(onLinux && fs.existsSync(BESIDE)) && 'the package holds no Linux library';

// What `from` loads in a fresh process: its library's path and version, or
// the error's class and message.
function probe(from, env) {
    const script = `
        const kestrin = require(${JSON.stringify(from)});
        try {
            console.log(JSON.stringify({ path: kestrin.libraryPath(), version: kestrin.libraryVersion().text }));
        } catch (error) {
            console.log(JSON.stringify({ error: error.name, message: error.message }));
        }`;
    const done = runScript(script, { PATH: process.env.PATH, LD_LIBRARY_PATH: '', ...env });
    assert.equal(done.status, 0, done.stderr);
    return JSON.parse(done.stdout);
}

test('the package\'s version is the project\'s, and the library\'s', { skip: besideMissing }, () => {
    const loaded = probe('kestrin-launch', {});
    assert.deepEqual(loaded, { path: BESIDE, version: kestrin.version });
    if (process.env.KESTRIN_TEST_VERSION) assert.equal(kestrin.version, process.env.KESTRIN_TEST_VERSION);
});

test('$KESTRIN_C_LIBRARY comes first, and one that does not load is not passed over', { skip: besideMissing }, (t) => {
    const folder = privateFolder(t);
    const named = path.join(folder, 'renamed.so');
    fs.copyFileSync(BESIDE, named);
    assert.equal(probe('kestrin-launch', { KESTRIN_C_LIBRARY: named }).path, named);

    const missing = path.join(folder, 'missing.so');
    const refused = probe('kestrin-launch', { KESTRIN_C_LIBRARY: missing });
    assert.equal(refused.error, 'LibraryNotFoundError');
    assert.ok(refused.message.includes(missing), refused.message);
});

test('a library that lacks the C interface is refused', { skip: !fs.existsSync('/lib/x86_64-linux-gnu/libc.so.6') && 'no libc.so.6 here' }, () => {
    const refused = probe('kestrin-launch', { KESTRIN_C_LIBRARY: '/lib/x86_64-linux-gnu/libc.so.6' });
    assert.equal(refused.error, 'LibraryNotFoundError');
    assert.match(refused.message, /is not the LaunchTypeProcessorC library/);
});

test('without a library beside it, the package asks the system\'s loader', { skip: besideMissing }, (t) => {
    // A copy of the package without its prebuilds, finding koffi where the
    // package does.
    const folder = privateFolder(t);
    const copy = path.join(folder, 'package');
    fs.cpSync(PACKAGE, copy, { recursive: true, filter: (source) => !source.includes('prebuilds') });
    fs.symlinkSync(path.dirname(PACKAGE), path.join(copy, 'node_modules'));
    const system = path.join(folder, 'system');
    fs.mkdirSync(system);
    fs.copyFileSync(BESIDE, path.join(system, SONAME));

    assert.deepEqual(probe(copy, { LD_LIBRARY_PATH: system }), { path: SONAME, version: kestrin.version });
    const none = probe(copy, {});
    assert.equal(none.error, 'LibraryNotFoundError');
    assert.ok(none.message.includes(SONAME), none.message);
});
