// The package as an ES module imports it: every export by name, the same
// objects that require gives, and a start through the named import.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import * as named from 'kestrin-launch';
import { start, StartResult } from 'kestrin-launch';

const required = createRequire(import.meta.url)('kestrin-launch');

test('every export is a named export of the ES module', () => {
    for (const name of Object.keys(required)) {
        assert.equal(named[name], required[name], name);
    }
    assert.ok(Object.keys(required).length >= 20);
});

test('a start through the named import', async (t) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrin-node-'));
    t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
    const result = await start({
        product: 'Tests', application: 'A', version: '1.4.2', store: path.join(folder, 'store'),
    });
    assert.ok(result instanceof StartResult);
    assert.equal(result.product, 'JustInstalled');
});
