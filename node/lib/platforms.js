// The platforms that the package has a library for, each in a package of its
// own that npm installs only where its `os` and `cpu` match: the one list
// that the loader, scripts/package-npm and the tests read.
'use strict';

const { name } = require('../package.json');

// By Node's names (process.platform, process.arch), which npm's `os` and
// `cpu` use too; `library` is the file in the package's folder.
const PLATFORMS = Object.freeze([
    { os: 'linux', cpu: 'x64', library: 'libLaunchTypeProcessorC.so' },
    { os: 'win32', cpu: 'x64', library: 'LaunchTypeProcessorC.dll' },
    { os: 'win32', cpu: 'ia32', library: 'LaunchTypeProcessorC.dll' },
].map((platform) => {
    const key = `${platform.os}-${platform.cpu}`;
    return Object.freeze({ ...platform, key, package: `${name}-${key}` });
}));

// The platform that this process runs on, or undefined.
function current() {
    return PLATFORMS.find((platform) =>
        platform.os === process.platform && platform.cpu === process.arch);
}

// "linux-x64, win32-x64 and win32-ia32", for the messages.
function listed() {
    const keys = PLATFORMS.map((platform) => platform.key);
    return `${keys.slice(0, -1).join(', ')} and ${keys[keys.length - 1]}`;
}

module.exports = { PLATFORMS, current, listed };
