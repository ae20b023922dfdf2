// What a start answers, made from the C struct as the library filled it:
// the one place where a field of kestrin_start_result becomes a property,
// under the name that the start's JSON line gives it.
'use strict';

const { START_JSON_SIZE, StartResult: StartResultType, Status, koffi, library } =
    require('./library');
const { errorFor } = require('./errors');

const RESULT_SIZE = koffi.sizeof(StartResultType);
const RECORD_SOURCES = ['none', 'user', 'machine', 'file'];

// A text field: its bytes up to the first NUL, as UTF-8, with U+FFFD for
// bytes that are no character.
function textOf(bytes) {
    const end = bytes.indexOf(0);
    return Buffer.from(bytes.buffer, bytes.byteOffset, end < 0 ? bytes.length : end)
        .toString('utf8');
}

// A launch type by the library's own text of it.
function launchTypeText(value) {
    return library().functions.kestrin_launch_type_text(value);
}

// The bytes of a struct of this header's size with its size field set, for
// kestrin_start to fill.
function emptyResult() {
    const raw = Buffer.alloc(RESULT_SIZE);
    koffi.encode(raw, 0, 'size_t', RESULT_SIZE);
    return raw;
}

// The JSON line of a filled struct, written by the library.
function jsonLine(raw) {
    const { functions } = library();
    const line = Buffer.alloc(START_JSON_SIZE);
    const length = [0];
    const status = functions.kestrin_start_json(raw, line, line.length, length);
    if (status !== Status.OK) throw errorFor(status, functions.kestrin_last_error());
    return line.toString('utf8', 0, Number(length[0]));
}

class StartResult {
    #raw;

    // `raw`: the bytes of the struct as the library filled it.
    constructor(raw) {
        this.#raw = Buffer.from(raw);
        const c = koffi.decode(this.#raw, StartResultType);
        const count = Math.min(c.product_version_history_count, c.product_version_history.length);
        this.product = launchTypeText(c.product_launch_type);
        this.application = launchTypeText(c.application_launch_type);
        this.firstProductLaunch = c.first_product_launch !== 0;
        this.firstApplicationLaunch = c.first_application_launch !== 0;
        this.previousProductVersion = textOf(c.previous_product_version);
        this.previousApplicationVersion = textOf(c.previous_application_version);
        this.productLaunchCount = Number(c.product_launch_count);
        this.applicationLaunchCount = Number(c.application_launch_count);
        this.firstProductLaunchTime = textOf(c.first_product_launch_time);
        this.firstApplicationLaunchTime = textOf(c.first_application_launch_time);
        this.previousProductLaunchTime = textOf(c.previous_product_launch_time);
        this.previousApplicationLaunchTime = textOf(c.previous_application_launch_time);
        this.firstProductVersion = textOf(c.first_product_version);
        this.firstApplicationVersion = textOf(c.first_application_version);
        this.productVersionHistory = c.product_version_history.slice(0, count).map(textOf);
        this.firstLaunchOfThisVersion = c.first_launch_of_this_version !== 0;
        this.downgrade = c.downgrade !== 0;
        this.installationRecord = textOf(c.installation_record);
        this.installationRecordSource = RECORD_SOURCES[c.installation_record_source] || 'none';
        Object.freeze(this.productVersionHistory);
        Object.freeze(this);
    }

    // The line that `launch-host start --json` prints for this start,
    // without its newline: the library writes it from the struct it filled.
    toJsonLine() {
        return jsonLine(this.#raw);
    }
}

module.exports = { RESULT_SIZE, StartResult, emptyResult };
