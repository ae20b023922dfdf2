// Exits with process.exit() while an asynchronous start of APPLICATION on
// STORE is on its worker thread, with a log receiver set: the start's record
// is then on its way to the main thread, which never takes it, and so is
// the answer, to `deliver` when DELIVER is "deliver".
//   node exit-in-start.js STORE APPLICATION [DELIVER]
'use strict';

const kestrin = require('kestrin-launch');

const [store, application, withDeliver] = process.argv.slice(2);
kestrin.setLogCallback(() => {});
const options = { product: 'Tests', application, version: '1.4.2', store };
if (withDeliver === 'deliver') options.deliver = () => {};
kestrin.start(options).then(() => {
    process.stdout.write('the start finished before the exit\n');
});
// Long enough for the worker to reach its record, without the event loop
// turning meanwhile.
const until = Date.now() + 500;
while (Date.now() < until) { /* the main thread is busy */ }
process.exit(0);
