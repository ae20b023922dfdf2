// Exits with process.exit() while an asynchronous start of APPLICATION on
// STORE is on its worker thread, with a log receiver set: the start's record
// is then on its way to the main thread, which never takes it.
//   node exit-in-start.js STORE APPLICATION
'use strict';

const kestrin = require('kestrin-launch');

const [store, application] = process.argv.slice(2);
kestrin.setLogCallback(() => {});
kestrin.start({ product: 'Tests', application, version: '1.4.2', store }).then(() => {
    process.stdout.write('the start finished before the exit\n');
});
// Long enough for the worker to reach its record, without the event loop
// turning meanwhile.
const until = Date.now() + 500;
while (Date.now() < until) { /* the main thread is busy */ }
process.exit(0);
