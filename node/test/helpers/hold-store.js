// Holds STORE's write turn, as another start holds it: a start whose
// deliver, which runs inside the store's transaction, says "held" and then
// waits until its standard input gives a line or ends.
//   node hold-store.js STORE
'use strict';

const fs = require('node:fs');
const kestrin = require('kestrin-launch');

kestrin.startSync({
    product: 'Tests',
    application: 'Holder',
    version: '1.4.2',
    store: process.argv[2],
    deliver() {
        fs.writeSync(1, 'held\n');
        fs.readSync(0, Buffer.alloc(1));
    },
});
