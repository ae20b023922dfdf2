// Failures come back as Error subclasses carrying the library's status and
// message, from both forms, and record nothing; and the calls that could
// wait for the thread that waits for them are refused at once.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { PRODUCT, finished, helper, kestrin, newStore, privateFolder } = require('./support');

const start = (store, changes) =>
    ({ product: PRODUCT, store, application: 'A', version: '1.4.2', ...changes });

// Each: what is wrong, the call's options, and a text of the message.
const BAD_ARGUMENTS = [
    ['an empty product', { product: '' }, "product's name"],
    ['a product that names a folder', { product: '../elsewhere' }, "product's name"],
    ['an empty application', { application: '' }, "application's name"],
    ['an application with a backslash', { application: 'Editor\\Tools' }, "application's name"],
    ['an application with a lone surrogate', { application: 'A\ud800' }, 'application'],
    ['a version that is no version', { version: '1.x' }, 'not a version'],
    ['five components', { version: '1.2.3.4.5' }, 'not a version'],
    ['five integers', { version: [1, 2, 3, 4, 5] }, '1 to 4 components, not 5'],
    ['no integer', { version: [] }, '1 to 4 components, not 0'],
    ['a component beyond 32 bits', { version: [1, 2 ** 32] }, 'component'],
    ['a negative busy timeout', { busyTimeoutMs: -1 }, 'busyTimeoutMs'],
    ['a busy timeout beyond 32 bits', { busyTimeoutMs: 2 ** 32 }, 'busyTimeoutMs'],
];

const FORMS = [
    ['start', (options) => kestrin.start(options)],
    ['startSync', async (options) => kestrin.startSync(options)],
];

for (const [form, startWith] of FORMS) {
    test(`${form}: bad arguments are BadArgumentError, before the store is made`, async (t) => {
        const store = newStore(t);
        for (const [what, changes, text] of BAD_ARGUMENTS) {
            await assert.rejects(startWith(start(store, changes)), (error) => {
                assert.ok(error instanceof kestrin.BadArgumentError, `${what}: ${error}`);
                assert.ok(error instanceof kestrin.KestrinError);
                assert.ok(error instanceof Error);
                assert.equal(error.status, kestrin.Status.BAD_ARGUMENT, what);
                assert.equal(error.name, 'BadArgumentError');
                assert.match(error.message, new RegExp(text.replace(/[\\.]/g, '\\$&')), what);
                return true;
            }, what);
        }
        assert.equal(fs.existsSync(store), false);
    });

    test(`${form}: a store that is not ours is refused and left as it was`, async (t) => {
        const store = path.join(privateFolder(t), 'store');
        fs.mkdirSync(store, { mode: 0o700 });
        const database = path.join(store, 'settings.db');
        const garbage = Buffer.alloc(4096, 'not a database ');
        fs.writeFileSync(database, garbage);
        await assert.rejects(startWith(start(store)), (error) => {
            assert.ok(error instanceof kestrin.StoreRefusedError, String(error));
            assert.equal(error.status, kestrin.Status.STORE_REFUSED);
            assert.equal(error.reason, 'not ours');
            assert.ok(error.message.includes(database), error.message);
            return true;
        });
        assert.deepEqual(fs.readFileSync(database), garbage);
        assert.deepEqual(fs.readdirSync(store), ['settings.db']);
    });

    test(`${form}: a store that others may write is refused`, async (t) => {
        const store = path.join(privateFolder(t), 'store');
        fs.mkdirSync(store);
        fs.chmodSync(store, 0o777);
        await assert.rejects(startWith(start(store)), (error) =>
            error instanceof kestrin.StoreRefusedError && error.reason === 'refused for safety');
        assert.deepEqual(fs.readdirSync(store), []);
    });
}

test('the installer\'s calls fail as the starts do', async (t) => {
    const store = newStore(t);
    const cases = [
        ['install', () => kestrin.install({ product: '', store })],
        ['installSync', async () => kestrin.installSync({ product: '', store })],
        ['resetLaunchCounts', () => kestrin.resetLaunchCounts({ product: '', store })],
        ['resetLaunchCountsSync', async () => kestrin.resetLaunchCountsSync({ product: '', store })],
        ['backup', () => kestrin.backup({ product: '', store, file: `${store}.db` })],
        ['restoreSync', async () => kestrin.restoreSync({ product: '', store, file: `${store}.db` })],
    ];
    for (const [name, call] of cases) {
        await assert.rejects(call(), kestrin.BadArgumentError, name);
    }
    await assert.rejects(kestrin.start({ product: PRODUCT, store }), TypeError);
});

test('a held store is BusyError after the timeout, and the start records nothing', async (t) => {
    const store = newStore(t);
    kestrin.startSync(start(store));
    const holder = helper('hold-store.js', [store]);
    const holderDone = finished(holder);
    await new Promise((resolve) => holder.stdout.once('data', resolve));
    try {
        await assert.rejects(kestrin.start(start(store, { busyTimeoutMs: 200 })),
            (error) => error instanceof kestrin.BusyError && error.status === kestrin.Status.BUSY);
    } finally {
        holder.stdin.end();
    }
    assert.equal((await holderDone).code, 0);
    // The holder's start and this one counted; the busy one did not.
    assert.equal(kestrin.startSync(start(store)).productLaunchCount, 3);
});

test('a synchronous call while an asynchronous one is in flight is refused at once', async (t) => {
    const store = newStore(t);
    const other = newStore(t);
    const pending = kestrin.start(start(store));
    const refused = [
        () => kestrin.startSync(start(other)),
        () => kestrin.installSync({ product: PRODUCT, store: other }),
        () => kestrin.resetLaunchCountsSync({ product: PRODUCT, store: other }),
        () => kestrin.backupSync({ product: PRODUCT, store, file: `${other}.db` }),
        () => kestrin.restoreSync({ product: PRODUCT, store: other, file: `${store}.db` }),
    ];
    for (const call of refused) {
        assert.throws(call, (error) => error instanceof kestrin.NestedStartError &&
            error.status === kestrin.Status.NESTED_START);
    }
    assert.equal((await pending).product, 'JustInstalled');
    // Nothing of the refused calls reached the other store or a file.
    assert.equal(fs.existsSync(other), false);
    assert.equal(fs.existsSync(`${other}.db`), false);
    assert.equal(kestrin.startSync(start(store)).product, 'UsualLaunch');
});

test('the log callback gets each record whole, and may not start', async (t) => {
    const store = newStore(t);
    const records = [];
    const attempts = [];
    kestrin.setLogCallback((severity, message) => {
        records.push([severity, message]);
        try {
            kestrin.startSync(start(store));
        } catch (error) {
            attempts.push(error);
        }
        kestrin.start(start(store)).catch((error) => attempts.push(error));
    });
    t.after(() => kestrin.setLogCallback(null));
    await kestrin.start(start(store));
    kestrin.startSync(start(store));
    await new Promise(setImmediate);
    // One record of each start, from the worker thread and from this one,
    // read as pointer and size.
    assert.deepEqual(records, [
        [0, 'LaunchTypeProcessor: product launch type = JustInstalled, application launch type = JustInstalled'],
        [0, 'LaunchTypeProcessor: product launch type = UsualLaunch, application launch type = UsualLaunch'],
    ]);
    assert.equal(attempts.length, 4);
    for (const error of attempts) {
        assert.ok(error instanceof kestrin.InLogCallbackError, String(error));
        assert.equal(error.status, kestrin.Status.IN_LOG_CALLBACK);
    }
    kestrin.setLogCallback(null);
    kestrin.startSync(start(store));
    assert.equal(records.length, 2);
});
