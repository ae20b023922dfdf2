// Whether this process was started with its standard output closed. Node
// puts /dev/null, opened for reading and writing, in the place of a closed
// standard stream before any script runs, so that an answer written there
// goes nowhere while every write succeeds; a shell's redirection to
// /dev/null opens it for writing alone, and a terminal is no /dev/null.
'use strict';

const fs = require('node:fs');

const O_ACCMODE = 3;
const O_RDWR = 2;

// True only where the system shows it (Linux's /proc): elsewhere the
// stand-in cannot be told from a redirection, and the answer is false.
function standardOutputClosed() {
    let info;
    try {
        info = fs.readFileSync('/proc/self/fdinfo/1', 'utf8');
    } catch {
        return false;
    }
    const flags = /^flags:\s*([0-7]+)$/m.exec(info);
    if (!flags || (parseInt(flags[1], 8) & O_ACCMODE) !== O_RDWR) return false;
    const output = fs.fstatSync(1);
    const nowhere = fs.statSync('/dev/null');
    return output.isCharacterDevice() && output.rdev === nowhere.rdev;
}

module.exports = { standardOutputClosed };
