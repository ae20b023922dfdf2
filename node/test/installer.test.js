// The installer's side and the counts, through both forms: an installation
// makes the next start a reinstallation, a machine's record serves every
// user's store, and a reset sets the counts back to zero, keeping the rest.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { PRODUCT, kestrin, newStore, privateFolder } = require('./support');

const FORMS = [
    ['asynchronous', {
        install: (options) => kestrin.install(options),
        installMachine: (options) => kestrin.installMachine(options),
        resetLaunchCounts: (options) => kestrin.resetLaunchCounts(options),
    }],
    ['synchronous', {
        install: async (options) => kestrin.installSync(options),
        installMachine: async (options) => kestrin.installMachineSync(options),
        resetLaunchCounts: async (options) => kestrin.resetLaunchCountsSync(options),
    }],
];

const startA = (store) =>
    kestrin.startSync({ product: PRODUCT, store, application: 'A', version: '1.4.2' });

for (const [form, calls] of FORMS) {
    test(`${form}: an installation is the next start's record, now or at the time given`, async (t) => {
        const store = newStore(t);
        assert.equal(await calls.install({ product: PRODUCT, store, dateTime: 'first' }), undefined);
        const first = startA(store);
        assert.deepEqual([first.product, first.installationRecord, first.installationRecordSource],
            ['JustInstalled', 'first', 'user']);
        await calls.install({ product: PRODUCT, store });
        const again = startA(store);
        assert.equal(again.product, 'Reinstalled');
        assert.match(again.installationRecord, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/);
    });

    test(`${form}: a reset sets the counts back to zero and keeps the rest`, async (t) => {
        const store = newStore(t);
        const first = startA(store);
        startA(store);
        kestrin.startSync({ product: PRODUCT, store, application: 'B', version: '1.4.2' });
        await calls.resetLaunchCounts({ product: PRODUCT, store });
        const after = startA(store);
        assert.deepEqual([after.product, after.productLaunchCount, after.applicationLaunchCount],
            ['UsualLaunch', 1, 1]);
        assert.equal(after.firstProductLaunchTime, first.firstProductLaunchTime);
        assert.deepEqual(after.productVersionHistory, ['1.4.2']);
    });

    test(`${form}: the machine's record serves a user's store`, {
        skip: process.getuid() !== 0 && "a machine's installation is recorded by root",
    }, async (t) => {
        const records = privateFolder(t);
        fs.chmodSync(records, 0o755);
        const previous = process.env.KESTRIN_MACHINE_RECORDS;
        process.env.KESTRIN_MACHINE_RECORDS = records;
        t.after(() => {
            if (previous === undefined) delete process.env.KESTRIN_MACHINE_RECORDS;
            else process.env.KESTRIN_MACHINE_RECORDS = previous;
        });
        const store = newStore(t);
        await calls.installMachine({ product: PRODUCT, dateTime: '2026-12-01T09:30:00Z' });
        assert.equal(fs.readFileSync(path.join(records, PRODUCT, 'DateTime'), 'utf8'),
            '2026-12-01T09:30:00Z');
        const first = startA(store);
        assert.deepEqual([first.product, first.installationRecord, first.installationRecordSource],
            ['JustInstalled', '2026-12-01T09:30:00Z', 'machine']);
        await calls.installMachine({ product: PRODUCT });
        assert.equal(startA(store).product, 'Reinstalled');
    });
}

test('a portable copy names its file, whose identity stands in for a record', async (t) => {
    const store = newStore(t);
    const executable = path.join(privateFolder(t), 'editor');
    fs.writeFileSync(executable, 'a build');
    const startFrom = () => kestrin.start({
        product: PRODUCT, store, application: 'A', version: '1.4.2', installationFile: executable,
    });
    const first = await startFrom();
    assert.deepEqual([first.product, first.installationRecordSource], ['JustInstalled', 'file']);
    assert.equal((await startFrom()).product, 'UsualLaunch');
    // A fresh copy of the same version: another file in its place.
    fs.rmSync(executable);
    fs.writeFileSync(executable, 'a build');
    const copied = await startFrom();
    assert.equal(copied.product, 'Reinstalled');
    assert.notEqual(copied.installationRecord, first.installationRecord);
});
