// Starts of separate processes on one store: twelve at once lose none, a
// start that waits for a store that another process holds leaves this
// process's event loop running, and a process that exits during a start
// exits.
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { PRODUCT, finished, helper, kestrin, newStore } = require('./support');

const PROCESSES = 12;

test(`${PROCESSES} processes that start at once on a new store lose no start`, async (t) => {
    const store = newStore(t);
    const runs = await Promise.all(Array.from({ length: PROCESSES }, (_, index) =>
        finished(helper('start-one.js', [store, `App${index % 3}`, '1.4.2']))));
    const answers = runs.map(({ code, stdout, stderr }) => {
        assert.equal(code, 0, stderr);
        assert.equal(stdout.split('\n').length, 2, stdout);
        return JSON.parse(stdout);
    });
    // The turns were taken one by one: each count once, and the first start
    // alone the product's first.
    const counts = answers.map((answer) => answer.productLaunchCount).sort((a, b) => a - b);
    assert.deepEqual(counts, Array.from({ length: PROCESSES }, (_, index) => index + 1));
    assert.deepEqual(answers.filter((answer) => answer.product === 'JustInstalled')
        .map((answer) => answer.productLaunchCount), [1]);
    // Each application counted its own starts, four each.
    for (const application of ['App0', 'App1', 'App2']) {
        const ran = runs.filter((_, index) => `App${index % 3}` === application).length;
        const seen = answers.filter((answer, index) => `App${index % 3}` === application)
            .map((answer) => answer.applicationLaunchCount).sort((a, b) => a - b);
        assert.deepEqual(seen, Array.from({ length: ran }, (_, index) => index + 1), application);
    }
    const next = kestrin.startSync({ product: PRODUCT, store, application: 'App0', version: '1.4.2' });
    assert.equal(next.productLaunchCount, PROCESSES + 1);
});

test('the event loop runs on while a start waits for a held store', async (t) => {
    const store = newStore(t);
    const holder = helper('hold-store.js', [store]);
    const holderDone = finished(holder);
    await new Promise((resolve) => holder.stdout.once('data', resolve));

    const PERIOD = 10;
    const HELD_FOR = 600;
    let ticks = 0;
    let ticksAtRelease = null;
    let resolvedAt = null;
    const timer = setInterval(() => { ticks += 1; }, PERIOD);
    t.after(() => clearInterval(timer));
    const waiting = kestrin.start({
        product: PRODUCT, store, application: 'A', version: '1.4.2', busyTimeoutMs: 30000,
    }).then((result) => { resolvedAt = ticks; return result; });

    await new Promise((resolve) => setTimeout(resolve, HELD_FOR));
    ticksAtRelease = ticks;
    assert.equal(resolvedAt, null, 'the start finished while the store was held');
    holder.stdin.end();
    const result = await waiting;
    assert.equal((await holderDone).code, 0);
    // The timer fired all the while the start waited, and the start took
    // its turn after the holder's.
    assert.ok(ticksAtRelease >= 10, `the timer fired ${ticksAtRelease} times in ${HELD_FOR} ms`);
    assert.ok(resolvedAt >= ticksAtRelease);
    assert.equal(result.productLaunchCount, 2);
    assert.equal(result.product, 'UsualLaunch');
});

for (const deliver of [false, true]) {
    test(`process.exit() during an asynchronous start with a log receiver${
        deliver ? ' and deliver' : ''} exits at once, dropping the start`, async (t) => {
        const store = newStore(t);
        const child = helper('exit-in-start.js', [store, 'A', deliver ? 'deliver' : '']);
        const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
        const { code, signal, stdout } = await new Promise((resolve, reject) => {
            let out = '';
            child.stdout.on('data', (data) => { out += data; });
            child.on('error', reject);
            child.on('close', (exitCode, exitSignal) =>
                resolve({ code: exitCode, signal: exitSignal, stdout: out }));
        });
        clearTimeout(timer);
        assert.equal(signal, null, 'the process hung in its exit and was killed');
        assert.equal(code, 0);
        assert.equal(stdout, '', 'the start finished first: the exit came too late to test');
        if (deliver) {
            // Its answer reached no one, so nothing of it was recorded.
            const next = kestrin.startSync({ product: PRODUCT, store, application: 'A',
                version: '1.4.2' });
            assert.equal(next.firstApplicationLaunch, true);
        }
    });
}
