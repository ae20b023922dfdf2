// Starts through both forms, start() and startSync(): a life of a product
// with every field checked against what the library decided, the answer
// handed to `deliver` before the commit, and the same lines as launch-host.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { test } = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const {
    LINE_KEYS, PRODUCT, TIME, assertMatchesLine, kestrin, newStore, privateFolder, runScript,
} = require('./support');

const FORMS = [
    ['start', (options) => kestrin.start(options)],
    ['startSync', async (options) => kestrin.startSync(options)],
];

const NOT_YET = { previousProductLaunchTime: '', previousApplicationLaunchTime: '' };

// Each step: an installation (its date and time) or a start, and what the
// start must give. Times are checked for their form, and the first and
// previous ones against the starts that made them, in `check`.
const LIFE = [
    ['a fresh start', { application: 'A', version: '1.4.2' }, {
        product: 'JustInstalled', application: 'JustInstalled',
        firstProductLaunch: true, firstApplicationLaunch: true,
        previousProductVersion: '', previousApplicationVersion: '',
        productLaunchCount: 1, applicationLaunchCount: 1,
        firstProductVersion: '1.4.2', firstApplicationVersion: '1.4.2',
        productVersionHistory: ['1.4.2'], firstLaunchOfThisVersion: true, downgrade: false,
        installationRecord: '', installationRecordSource: 'none', ...NOT_YET,
    }],
    ['a usual start', { application: 'A', version: '1.4.2' }, {
        product: 'UsualLaunch', application: 'UsualLaunch',
        firstProductLaunch: false, firstApplicationLaunch: false,
        previousProductVersion: '1.4.2', previousApplicationVersion: '1.4.2',
        productLaunchCount: 2, applicationLaunchCount: 2,
        productVersionHistory: ['1.4.2'], firstLaunchOfThisVersion: false, downgrade: false,
    }],
    ['an update', { application: 'A', version: [1, 5, 0] }, {
        product: 'Updated', application: 'Updated',
        firstProductLaunch: true, firstApplicationLaunch: true,
        previousProductVersion: '1.4.2', previousApplicationVersion: '1.4.2',
        productLaunchCount: 3, applicationLaunchCount: 3,
        firstProductVersion: '1.4.2', productVersionHistory: ['1.4.2', '1.5.0'],
        firstLaunchOfThisVersion: true, downgrade: false,
    }],
    ['a reinstallation', { install: '2026-12-01T09:30:00Z', application: 'A', version: '1.5.0' }, {
        product: 'Reinstalled', application: 'Reinstalled',
        firstProductLaunch: false, firstApplicationLaunch: false,
        previousProductVersion: '1.5.0', productLaunchCount: 4, applicationLaunchCount: 4,
        installationRecord: '2026-12-01T09:30:00Z', installationRecordSource: 'user',
    }],
    ['a first start of another application', { application: 'B', version: '1.5.0' }, {
        product: 'UsualLaunch', application: 'Reinstalled',
        firstProductLaunch: false, firstApplicationLaunch: false,
        previousProductVersion: '1.5.0', previousApplicationVersion: '',
        productLaunchCount: 5, applicationLaunchCount: 1, firstApplicationVersion: '1.5.0',
        previousApplicationLaunchTime: '',
    }],
    ['a downgrade', { application: 'A', version: '1.4.2' }, {
        product: 'Updated', application: 'Updated', previousProductVersion: '1.5.0',
        productLaunchCount: 6, productVersionHistory: ['1.4.2', '1.5.0'],
        firstLaunchOfThisVersion: false, downgrade: true,
    }],
];

for (const [form, startWith] of FORMS) {
    test(`${form}: a life of installations and starts`, async (t) => {
        const store = newStore(t);
        const seen = [];
        for (const [step, { install, ...start }, expected] of LIFE) {
            if (install !== undefined) kestrin.installSync({ product: PRODUCT, store, dateTime: install });
            const result = await startWith({ product: PRODUCT, store, ...start });
            assert.ok(result instanceof kestrin.StartResult, step);
            const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, result[key]]));
            assert.deepEqual(picked, expected, step);
            assertMatchesLine(result);
            for (const key of LINE_KEYS.filter((name) => name.endsWith('Time'))) {
                if (result[key] !== '') assert.match(result[key], TIME, `${step}: ${key}`);
            }
            seen.push(result);
        }
        // The first start's time is every later start's first one, and each
        // start's previous time is the time of the start before it.
        const first = seen[0].firstProductLaunchTime;
        assert.match(first, TIME);
        for (const result of seen) assert.equal(result.firstProductLaunchTime, first);
        assert.equal(seen[2].previousProductLaunchTime > seen[1].previousProductLaunchTime, true);
        assert.ok(Object.isFrozen(seen[0]));
    });

    test(`${form}: deliver sees the answer before the commit, and a throw records nothing`, async (t) => {
        const store = newStore(t);
        const refusal = new Error('the answer could not be passed on');
        await assert.rejects(startWith({
            product: PRODUCT, store, application: 'A', version: '1.4.2',
            deliver() { throw refusal; },
        }), (error) => error === refusal);

        let delivered = null;
        const result = await startWith({
            product: PRODUCT, store, application: 'A', version: '1.4.2',
            deliver(answer) { delivered = answer; },
        });
        // The start that threw left nothing: this one is still the first.
        assert.equal(result.product, 'JustInstalled');
        assert.equal(result.productLaunchCount, 1);
        assert.deepEqual(delivered, result);
        assert.equal(delivered.toJsonLine(), result.toJsonLine());
    });
}

test('a start without a store goes where the default store\'s rule says', (t) => {
    const rule = kestrin.defaultStoreRule();
    const state = '$XDG_STATE_HOME';
    assert.ok(rule.startsWith(state) || rule.startsWith('HKCU\\'), rule);
    assert.ok(rule.includes('PRODUCT'), rule);
    if (process.platform === 'win32') return;
    // The first form, with $XDG_STATE_HOME set, in a process of its own.
    const folder = privateFolder(t);
    const script = `require('kestrin-launch').startSync(
        { product: 'Rule Test', application: 'Editor', version: '1.4.2' });`;
    const library = process.env.KESTRIN_C_LIBRARY;
    const done = runScript(script, {
        PATH: process.env.PATH, XDG_STATE_HOME: folder, ...(library && { KESTRIN_C_LIBRARY: library }),
    });
    assert.equal(done.status, 0, done.stderr);
    const store = rule.slice(state.length, rule.indexOf('PRODUCT')) + 'Rule Test';
    assert.ok(fs.existsSync(path.join(folder, store, 'settings.db')), store);
});

test('the lines are launch-host\'s for the same starts', { skip: !process.env.KESTRIN_TEST_LAUNCH_HOST && 'no launch-host given' }, async (t) => {
    const launchHost = process.env.KESTRIN_TEST_LAUNCH_HOST;
    const ours = newStore(t);
    const theirs = newStore(t);
    // Times differ between two lives played one after the other.
    const timeless = (line) => line.replace(/"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)"/g, '"TIME"');
    for (const [step, { install, application, version }] of LIFE) {
        const text = Array.isArray(version) ? version.join('.') : version;
        if (install !== undefined) {
            kestrin.installSync({ product: PRODUCT, store: ours, dateTime: install });
            execFileSync(launchHost, ['install', '--product', PRODUCT, '--store', theirs,
                '--datetime', install], { env: { ...process.env, LD_LIBRARY_PATH: '' } });
        }
        const line = (await kestrin.start({ product: PRODUCT, store: ours, application, version }))
            .toJsonLine();
        const reference = execFileSync(launchHost, ['start', '--json', '--product', PRODUCT,
            '--store', theirs, '--app', application, '--version', text],
        { encoding: 'utf8', env: { ...process.env, LD_LIBRARY_PATH: '' }, stdio: ['ignore', 'pipe', 'ignore'] });
        assert.equal(`${timeless(line)}\n`, timeless(reference), step);
    }
});
