// Where the package finds its library: $KESTRIN_C_LIBRARY, else its
// platform package, else the system's loader, each seen from a fresh
// process; a library that is named or installed but does not load ends the
// search, and on a platform without a package requiring it fails at once.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { kestrin, privateFolder, runScript } = require('./support');

const PACKAGE = path.dirname(require.resolve('kestrin-launch/package.json'));
const { name } = require(path.join(PACKAGE, 'package.json'));
const platforms = require(path.join(PACKAGE, 'lib', 'platforms.js'));
const LINUX = platforms.PLATFORMS.find((platform) => platform.key === 'linux-x64');
const SONAME = 'libLaunchTypeProcessorC.so.1';
const onLinux = process.platform === 'linux' && process.arch === 'x64';

// The Linux package's library, as npm installed it beside the package.
function packagedLibrary() {
    try {
        const manifest = require.resolve(`${LINUX.package}/package.json`);
        return path.join(path.dirname(manifest), LINUX.library);
    } catch {
        return null;
    }
}
const PACKAGED = onLinux ? packagedLibrary() : null;
const packagedMissing = !(PACKAGED && fs.existsSync(PACKAGED))
    && `${LINUX.package} is not installed`;

// What `from` loads in a fresh process, after `before` ran there: its
// library's path and version, or the error's class and message, from
// requiring the package or from its first call.
function probe(from, env, before = '') {
    const script = `
        ${before}
        try {
            const kestrin = require(${JSON.stringify(from)});
            console.log(JSON.stringify({ path: kestrin.libraryPath(), version: kestrin.libraryVersion().text }));
        } catch (error) {
            console.log(JSON.stringify({ error: error.name, message: error.message }));
        }`;
    const done = runScript(script, { PATH: process.env.PATH, LD_LIBRARY_PATH: '', ...env });
    assert.equal(done.status, 0, done.stderr);
    return JSON.parse(done.stdout);
}

test('the package\'s version is the project\'s, and the library\'s', { skip: packagedMissing }, () => {
    const loaded = probe('kestrin-launch', {});
    assert.deepEqual(loaded, { path: PACKAGED, version: kestrin.version });
    if (process.env.KESTRIN_TEST_VERSION) assert.equal(kestrin.version, process.env.KESTRIN_TEST_VERSION);
});

test('$KESTRIN_C_LIBRARY comes first, and one that does not load is not passed over', { skip: packagedMissing }, (t) => {
    const folder = privateFolder(t);
    const named = path.join(folder, 'renamed.so');
    fs.copyFileSync(PACKAGED, named);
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

// A project of the test's own with a copy of the package, koffi where npm
// put it, and the Linux package as `platformPackage` says: installed,
// installed without its library, or absent; with `system`, a folder that
// holds the library by the name that the system's loader searches for.
function project(t, { platformPackage, system }) {
    const folder = privateFolder(t);
    const modules = path.join(folder, 'node_modules');
    fs.mkdirSync(modules);
    const installed = path.dirname(PACKAGE);
    for (const entry of fs.readdirSync(installed)) {
        if (entry !== name && !entry.startsWith(`${name}-`) && !entry.startsWith('.')) {
            fs.symlinkSync(path.join(installed, entry), path.join(modules, entry));
        }
    }
    const copy = path.join(modules, name);
    fs.cpSync(PACKAGE, copy, { recursive: true });
    if (platformPackage) {
        const platform = path.join(modules, LINUX.package);
        fs.cpSync(path.dirname(PACKAGED), platform, { recursive: true });
        if (platformPackage === 'without its library') fs.rmSync(path.join(platform, LINUX.library));
    }
    const env = {};
    if (system) {
        env.LD_LIBRARY_PATH = path.join(folder, 'system');
        fs.mkdirSync(env.LD_LIBRARY_PATH);
        fs.copyFileSync(PACKAGED, path.join(env.LD_LIBRARY_PATH, SONAME));
    }
    return { copy, env, platformPackage: path.join(modules, LINUX.package) };
}

test('the platform package comes before the system\'s loader, which serves without one', { skip: packagedMissing }, async (t) => {
    const cases = [
        { platformPackage: 'installed', system: true,
            loads: (made) => path.join(made.platformPackage, LINUX.library) },
        { platformPackage: false, system: true, loads: () => SONAME },
        { platformPackage: 'without its library', system: true,
            refused: (made) => [`${LINUX.package} is installed but holds no`, made.platformPackage] },
        { platformPackage: false, system: false,
            refused: () => [`install ${LINUX.package}`, SONAME] },
    ];
    for (const setup of cases) {
        const system = setup.system ? 'present' : 'absent';
        await t.test(`platform package ${setup.platformPackage || 'absent'}, system's library ${system}`, (t) => {
            const made = project(t, setup);
            const seen = probe(made.copy, made.env);
            if (setup.loads) {
                assert.deepEqual(seen, { path: setup.loads(made), version: kestrin.version });
            } else {
                assert.equal(seen.error, 'LibraryNotFoundError', JSON.stringify(seen));
                for (const part of setup.refused(made)) {
                    assert.ok(seen.message.includes(part), seen.message);
                }
            }
        });
    }
});

test('on a platform without a package, requiring it fails in one line unless the host names a library', { skip: packagedMissing }, (t) => {
    const foreign = 'Object.defineProperty(process, "arch", { value: "arm64" });';
    const refused = probe('kestrin-launch', {}, foreign);
    assert.equal(refused.error, 'LibraryNotFoundError');
    assert.ok(refused.message.startsWith(`${name} has no library for linux-arm64, only for `),
        refused.message);
    for (const platform of platforms.PLATFORMS) {
        assert.ok(refused.message.includes(platform.key), refused.message);
    }
    assert.doesNotMatch(refused.message, /\n/);

    // koffi, which picks its own native module by the architecture, is
    // loaded before the architecture changes, as it would be on a machine
    // that it has a module for.
    const named = path.join(privateFolder(t), 'own-build.so');
    fs.copyFileSync(PACKAGED, named);
    assert.deepEqual(probe('kestrin-launch', { KESTRIN_C_LIBRARY: named }, `require('koffi'); ${foreign}`),
        { path: named, version: kestrin.version });
});
