// Backups and restores through both forms: a restore brings back what the
// backup held, whatever was recorded after it, and what the library refuses
// leaves the store, and the file, as they were. The registry store (Windows)
// has neither call.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { PRODUCT, kestrin, newStore } = require('./support');

const FORMS = [
    ['asynchronous', {
        backup: (options) => kestrin.backup(options),
        restore: (options) => kestrin.restore(options),
    }],
    ['synchronous', {
        backup: async (options) => kestrin.backupSync(options),
        restore: async (options) => kestrin.restoreSync(options),
    }],
];

const onWindows = process.platform === 'win32';
const noBackups = onWindows && 'the registry store has no backups';

const startA = (store, version) =>
    kestrin.startSync({ product: PRODUCT, store, application: 'A', version });

for (const [form, calls] of FORMS) {
    test(`${form}: a restore brings back what the backup held`, { skip: noBackups }, async (t) => {
        const store = newStore(t);
        const file = path.join(path.dirname(store), 'backup.db');
        startA(store, '1.4.2');
        startA(store, '1.4.2');
        assert.equal(await calls.backup({ product: PRODUCT, store, file }), undefined);
        assert.equal(fs.statSync(file).mode & 0o777, 0o600);
        assert.equal(startA(store, '1.5.0').product, 'Updated');
        assert.equal(await calls.restore({ product: PRODUCT, store, file }), undefined);
        // The update is gone: 1.4.2 starts as usual, third in the count.
        const again = startA(store, '1.4.2');
        assert.deepEqual(
            [again.product, again.application, again.previousProductVersion,
                again.productLaunchCount, [...again.productVersionHistory]],
            ['UsualLaunch', 'UsualLaunch', '1.4.2', 3, ['1.4.2']]);
    });

    test(`${form}: what is refused changes nothing`, { skip: noBackups }, async (t) => {
        const store = newStore(t);
        const folder = path.dirname(store);
        const taken = path.join(folder, 'taken.db');
        const text = 'not a store, and not to be replaced\n'.repeat(200);
        fs.writeFileSync(taken, text, { mode: 0o600 });
        startA(store, '1.4.2');
        const missing = path.join(folder, 'missing');
        const fresh = path.join(folder, 'fresh.db');
        // Each: what is wrong, the call, the error's class, and the reason
        // that a refused store's message begins with.
        const cases = [
            ['a backup onto a file that is there', () => calls.backup(
                { product: PRODUCT, store, file: taken }), kestrin.StoreRefusedError,
            'refused for safety'],
            ['a restore from a file that is no store', () => calls.restore(
                { product: PRODUCT, store, file: taken }), kestrin.StoreRefusedError, 'not ours'],
            ['a backup of a store that does not exist', () => calls.backup(
                { product: PRODUCT, store: missing, file: fresh }), kestrin.StoreRefusedError,
            'not found'],
            ['an empty file', () => calls.backup({ product: PRODUCT, store, file: '' }),
                kestrin.BadArgumentError, null],
            ['a file with a NUL', () => calls.restore({ product: PRODUCT, store, file: 'a\0b' }),
                kestrin.BadArgumentError, null],
            ['no file', () => calls.backup({ product: PRODUCT, store }), TypeError, null],
        ];
        for (const [what, call, Class, reason] of cases) {
            await assert.rejects(call(), (error) => {
                assert.ok(error instanceof Class, `${what}: ${error}`);
                if (reason !== null) assert.equal(error.reason, reason, `${what}: ${error}`);
                return true;
            }, what);
        }
        assert.equal(fs.readFileSync(taken, 'utf8'), text);
        assert.equal(fs.existsSync(missing), false);
        assert.equal(fs.existsSync(fresh), false);
        const after = startA(store, '1.4.2');
        assert.deepEqual([after.product, after.productLaunchCount], ['UsualLaunch', 2]);
    });

    test(`${form}: the registry store has neither call`, {
        skip: !onWindows && 'the registry store is Windows\'s',
    }, async (t) => {
        const file = path.join(path.dirname(newStore(t)), 'backup.db');
        for (const call of [calls.backup, calls.restore]) {
            await assert.rejects(call({ product: PRODUCT, file }), (error) =>
                error instanceof kestrin.UnsupportedError &&
                error.status === kestrin.Status.UNSUPPORTED);
        }
        assert.equal(fs.existsSync(file), false);
    });
}
