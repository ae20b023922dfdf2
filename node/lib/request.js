// A call's arguments checked and turned into what the C interface takes,
// as plain data that a worker thread can be handed: texts as UTF-8 bytes,
// the version parsed. The library judges the names themselves.
'use strict';

const { Status, VERSION_COMPONENTS, library } = require('./library');
const { BadArgumentError, errorFor } = require('./errors');

const UINT32_MAX = 0xFFFFFFFF;
// A surrogate that is not half of a pair, which a `u` pattern sees alone.
const LONE_SURROGATE = /\p{Cs}/u;

// A text as UTF-8 bytes with a NUL after them, which textSize leaves out:
// an empty text is then still a pointer, which the library judges as an
// empty name rather than a missing one. A string with a lone surrogate has
// no UTF-8 form, and would otherwise reach the library with U+FFFD in its
// place: another name.
function utf8(value, what) {
    if (typeof value !== 'string') throw new TypeError(`${what} must be a string`);
    if (LONE_SURROGATE.test(value)) {
        throw new BadArgumentError(Status.BAD_ARGUMENT, `${what} is not well-formed UTF-16`);
    }
    return new Uint8Array(Buffer.from(`${value}\0`, 'utf8'));
}

// The size of a text that utf8 made, or 0 for none.
function textSize(text) {
    return text === null ? 0 : text.length - 1;
}

function optionalUtf8(value, what) {
    return value === undefined || value === null ? null : utf8(value, what);
}

// A version text, read by the library (kestrin_parse_version), or up to
// four integers. A text that is no version is refused rather than read as
// 0, which the next real version would take for an update.
function versionOf(version) {
    if (typeof version === 'string') {
        const bytes = utf8(version, 'version');
        const { functions } = library();
        const parsed = {};
        const status = functions.kestrin_parse_version(bytes, textSize(bytes), parsed);
        if (status !== Status.OK) {
            throw errorFor(status, `${JSON.stringify(version)}: ${functions.kestrin_last_error()}`);
        }
        return { components: Array.from(parsed.components), count: parsed.count };
    }
    if (!Array.isArray(version)) {
        throw new TypeError('version must be a string or an array of integers');
    }
    for (const component of version) {
        if (!Number.isInteger(component) || component < 0 || component > UINT32_MAX) {
            throw new BadArgumentError(Status.BAD_ARGUMENT,
                `a version component must be an integer in 0..${UINT32_MAX}, not ${component}`);
        }
    }
    // How many components a version may have is the library's rule, which
    // every call that takes the version applies to its count.
    const components = [0, 0, 0, 0];
    version.slice(0, VERSION_COMPONENTS).forEach((component, index) => {
        components[index] = component;
    });
    return { components, count: version.length };
}

function busyTimeoutOf(value) {
    if (value === undefined) return 0;
    if (!Number.isInteger(value) || value < 0 || value > UINT32_MAX) {
        throw new BadArgumentError(Status.BAD_ARGUMENT,
            `busyTimeoutMs must be an integer in 0..${UINT32_MAX}, not ${value}`);
    }
    return value;
}

function optionsObject(options) {
    if (typeof options !== 'object' || options === null) {
        throw new TypeError('the options must be an object');
    }
    return options;
}

// Where the product's store is: what kestrin_install, kestrin_reset_launch_counts
// and kestrin_start share.
function storeRequest(options) {
    optionsObject(options);
    return {
        product: utf8(options.product, 'product'),
        store: optionalUtf8(options.store, 'store'),
        busyTimeoutMs: busyTimeoutOf(options.busyTimeoutMs),
        installationFile: null,
    };
}

function startRequest(options) {
    const request = storeRequest(options);
    if (options.deliver !== undefined && options.deliver !== null &&
        typeof options.deliver !== 'function') {
        throw new TypeError('deliver must be a function');
    }
    request.application = utf8(options.application, 'application');
    request.version = versionOf(options.version);
    request.installationFile = optionalUtf8(options.installationFile, 'installationFile');
    return request;
}

function installRequest(options) {
    const request = storeRequest(options);
    request.dateTime = optionalUtf8(options.dateTime, 'dateTime');
    return request;
}

// A backup's or a restore's: the store and the file, which the library
// checks.
function fileRequest(options) {
    const request = storeRequest(options);
    request.file = utf8(options.file, 'file');
    return request;
}

module.exports = { fileRequest, installRequest, startRequest, storeRequest, textSize };
