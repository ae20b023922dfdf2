// One start of APPLICATION at VERSION on STORE through the package's
// promise, printing its JSON line: a process of its own among others.
//   node start-one.js STORE APPLICATION VERSION
'use strict';

const kestrin = require('kestrin-launch');

const [store, application, version] = process.argv.slice(2);
kestrin.start({ product: 'Tests', application, version, store })
    .then((result) => process.stdout.write(`${result.toJsonLine()}\n`))
    .catch((error) => {
        process.stderr.write(`start-one: ${error.name} ${error.message}\n`);
        process.exitCode = 1;
    });
