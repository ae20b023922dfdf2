// The C interface of launch_type_processor.h as koffi sees it, and where the
// LaunchTypeProcessorC library is found: the one place that names a C type,
// a C function or the system's name of the library (lib/platforms.js names
// the platform packages and their files).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const platforms = require('./platforms');
const { name } = require('../package.json');

const LIBRARY_VARIABLE = 'KESTRIN_C_LIBRARY';

class LibraryNotFoundError extends Error {
    constructor(message, options) {
        super(message, options);
        this.name = 'LibraryNotFoundError';
    }
}

// On a platform that no package of ours serves, requiring the package fails
// at once, in one line and before koffi loads, unless the host names a
// library of its own: npm installs no platform package there, and says
// nothing.
const PLATFORM = platforms.current();
if (PLATFORM === undefined && !process.env[LIBRARY_VARIABLE]) {
    throw new LibraryNotFoundError(`${name} has no library for ` +
        `${process.platform}-${process.arch}, only for ${platforms.listed()} ` +
        `(or set $${LIBRARY_VARIABLE} to a LaunchTypeProcessorC library built for this machine)`);
}

const koffi = require('koffi');

// The status values and the constants of the header.
const Status = Object.freeze({
    OK: 0,
    NULL_ARGUMENT: 1,
    CALLBACK_FAILED: 2,
    INTERNAL_ERROR: 3,
    BUSY: 4,
    STORE_REFUSED: 5,
    DISK_FULL: 6,
    BAD_ARGUMENT: 7,
    IN_LOG_CALLBACK: 8,
    NESTED_START: 9,
    RECORDED_NOT_LASTING: 10,
    UNSUPPORTED: 11,
});
const VERSION_TEXT_SIZE = 64;
const TIME_TEXT_SIZE = 32;
const VERSION_HISTORY_SIZE = 32;
const RECORD_TEXT_SIZE = 256;
const START_JSON_SIZE = 16806;
const VERSION_COMPONENTS = 4;

// Every type is anonymous: koffi's type names are shared by the whole
// process, and a second copy of this package, or a host's own declarations,
// must not collide with ours. Texts are byte arrays that the caller decodes,
// since a stored text need not be UTF-8 and koffi's char arrays would stop
// at nothing but a NUL.
const text = (size) => koffi.array('uint8_t', size, 'Typed');

const Version = koffi.struct({
    components: koffi.array('uint32_t', VERSION_COMPONENTS, 'Array'),
    count: 'uint32_t',
});

const StartResult = koffi.struct({
    size: 'size_t',
    product_launch_type: 'int32_t',
    application_launch_type: 'int32_t',
    first_product_launch: 'int32_t',
    first_application_launch: 'int32_t',
    previous_product_version: text(VERSION_TEXT_SIZE),
    previous_application_version: text(VERSION_TEXT_SIZE),
    product_launch_count: 'int64_t',
    application_launch_count: 'int64_t',
    first_product_launch_time: text(TIME_TEXT_SIZE),
    first_application_launch_time: text(TIME_TEXT_SIZE),
    previous_product_launch_time: text(TIME_TEXT_SIZE),
    previous_application_launch_time: text(TIME_TEXT_SIZE),
    first_product_version: text(VERSION_TEXT_SIZE),
    first_application_version: text(VERSION_TEXT_SIZE),
    product_version_history_count: 'uint32_t',
    product_version_history: koffi.array(text(VERSION_TEXT_SIZE), VERSION_HISTORY_SIZE, 'Array'),
    first_launch_of_this_version: 'int32_t',
    downgrade: 'int32_t',
    installation_record: text(RECORD_TEXT_SIZE),
    installation_record_source: 'int32_t',
});

// Callbacks are __cdecl on 32-bit Windows, koffi's default. The result and
// the log message arrive as raw pointers: the message is pointer and size,
// not a C string.
const DeliverCallback = koffi.proto('int32_t', ['void *', 'void *']);
const LogCallback = koffi.proto('void', ['void *', 'int32_t', 'void *', 'size_t']);

// Texts go in as pointer and size, as Buffers; `deliver` and `log` sit
// inside the struct, so they are registered callbacks' pointers.
const Options = koffi.struct({
    size: 'size_t',
    product: 'void *',
    product_size: 'size_t',
    store: 'void *',
    store_size: 'size_t',
    busy_timeout_ms: 'uint32_t',
    deliver: koffi.pointer(DeliverCallback),
    deliver_context: 'void *',
    installation_file: 'void *',
    installation_file_size: 'size_t',
    log: koffi.pointer(LogCallback),
    log_context: 'void *',
});

function declare(handle) {
    const status = 'int32_t';
    const options = koffi.pointer(Options);
    return {
        kestrin_start: handle.func('kestrin_start', status,
            [options, 'void *', 'size_t', koffi.pointer(Version), 'void *']),
        kestrin_install: handle.func('kestrin_install', status, [options, 'void *', 'size_t']),
        kestrin_install_machine: handle.func('kestrin_install_machine', status,
            [options, 'void *', 'size_t']),
        kestrin_reset_launch_counts: handle.func('kestrin_reset_launch_counts', status, [options]),
        kestrin_backup: handle.func('kestrin_backup', status, [options, 'void *', 'size_t']),
        kestrin_restore: handle.func('kestrin_restore', status, [options, 'void *', 'size_t']),
        kestrin_last_error: handle.func('kestrin_last_error', 'const char *', []),
        kestrin_last_error_reason: handle.func('kestrin_last_error_reason', 'const char *', []),
        kestrin_default_store_rule: handle.func('kestrin_default_store_rule', 'const char *', []),
        kestrin_launch_type_text: handle.func('kestrin_launch_type_text', 'const char *',
            ['int32_t']),
        kestrin_parse_version: handle.func('kestrin_parse_version', status,
            ['void *', 'size_t', koffi.out(koffi.pointer(Version))]),
        kestrin_start_json: handle.func('kestrin_start_json', status,
            ['void *', 'void *', 'size_t', koffi.out(koffi.pointer('size_t'))]),
        kestrin_set_log_callback: handle.func('kestrin_set_log_callback', status,
            [koffi.pointer(LogCallback), 'void *']),
        kestrin_library_version: handle.func('kestrin_library_version', 'const char *',
            [koffi.out(koffi.pointer('int32_t')), koffi.out(koffi.pointer('int32_t')),
                koffi.out(koffi.pointer('int32_t'))]),
    };
}

const SYSTEM_NAME = process.platform === 'win32' ? 'LaunchTypeProcessorC.dll'
    : 'libLaunchTypeProcessorC.so.1';

// Where this platform's library is in its package, as require finds the
// package from here (npm installs it beside this one), or null where it is
// not installed.
function inPlatformPackage() {
    if (PLATFORM === undefined) return null;
    let manifest;
    try {
        manifest = require.resolve(`${PLATFORM.package}/package.json`);
    } catch (error) {
        if (error.code === 'MODULE_NOT_FOUND') return null;
        throw error;
    }
    return path.join(path.dirname(manifest), PLATFORM.library);
}

function load(where, refusal) {
    try {
        return { handle: koffi.load(where), where };
    } catch (error) {
        throw new LibraryNotFoundError(`${refusal}: ${error.message}`, { cause: error });
    }
}

// Where the library is, in the documented order. A library that is named or
// installed but does not load, or is missing from its package, is an error
// rather than a reason to look further: another copy found further on could
// be of another build, and the host would never learn which one it ran.
function open() {
    const named = process.env[LIBRARY_VARIABLE];
    if (named) return load(named, `$${LIBRARY_VARIABLE} names ${named}, which does not load`);
    const packaged = inPlatformPackage();
    if (packaged !== null) {
        if (!fs.existsSync(packaged)) {
            throw new LibraryNotFoundError(`${PLATFORM.package} is installed but holds no ` +
                `${packaged}: install it again`);
        }
        return load(packaged, `${packaged} does not load`);
    }
    const install = PLATFORM === undefined ? '' : `install ${PLATFORM.package}, `;
    return load(SYSTEM_NAME, 'the LaunchTypeProcessorC library was not found: ' +
        `${install}set $${LIBRARY_VARIABLE} to its path, or install ${SYSTEM_NAME} where ` +
        'the system\'s loader finds it');
}

let loaded = null;

// The library and its functions, loaded on first use so that requiring the
// package needs no library. A worker thread passes the path that the main
// thread found, so that both use the same copy.
function library(where) {
    if (loaded === null) {
        const found = where === undefined ? open() : { handle: koffi.load(where), where };
        let functions;
        try {
            functions = declare(found.handle);
        } catch (error) {
            // Another library, or a build older than this package.
            throw new LibraryNotFoundError(`${found.where} loaded but is not the ` +
                `LaunchTypeProcessorC library this package needs: ${error.message}`,
                { cause: error });
        }
        loaded = { functions, where: found.where };
    }
    return loaded;
}

module.exports = {
    DeliverCallback,
    LibraryNotFoundError,
    LogCallback,
    Options,
    START_JSON_SIZE,
    StartResult,
    Status,
    VERSION_COMPONENTS,
    Version,
    koffi,
    library,
};
