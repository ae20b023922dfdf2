// The package's copies of the header's structs, field by field: a program
// compiled from the header prints each field's offset and size, and each
// struct's size, as the C compiler lays them out, and koffi's layout of
// lib/library.js must print the same. A field that the header lacks does
// not compile. KESTRIN_TEST_INCLUDE names the header's folder and
// KESTRIN_TEST_CXX the compiler; the test is skipped without them.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { privateFolder } = require('./support');

const PACKAGE = path.dirname(require.resolve('kestrin-launch/package.json'));
const library = require(path.join(PACKAGE, 'lib', 'library.js'));

// Every struct of lib/library.js, by the header's name.
const STRUCTS = {
    kestrin_version: library.Version,
    kestrin_start_result: library.StartResult,
    kestrin_options: library.Options,
};
const INCLUDE = process.env.KESTRIN_TEST_INCLUDE;
const COMPILER = process.env.KESTRIN_TEST_CXX;
const unset = !(INCLUDE && COMPILER) && 'KESTRIN_TEST_INCLUDE and KESTRIN_TEST_CXX are not set';

test('every struct is laid out as the compiler lays out the header\'s', { skip: unset }, (t) => {
    const lines = [];
    const expected = [];
    for (const [struct, type] of Object.entries(STRUCTS)) {
        const described = library.koffi.type(type);
        lines.push(`std::printf("${struct} %zu\\n", sizeof(${struct}));`);
        expected.push(`${struct} ${described.size}`);
        for (const { name, type: field, offset } of Object.values(described.members)) {
            lines.push(`std::printf("${struct}.${name} %zu %zu\\n", offsetof(${struct}, ${name}), ` +
                `sizeof(((${struct} *)0)->${name}));`);
            expected.push(`${struct}.${name} ${offset} ${field.size}`);
        }
    }
    const folder = privateFolder(t);
    const source = path.join(folder, 'layout.cpp');
    const program = path.join(folder, 'layout');
    fs.writeFileSync(source, '#include <cstddef>\n#include <cstdio>\n' +
        '#include <kestrin/launch_type_processor.h>\n' +
        `int main() {\n${lines.join('\n')}\nreturn 0;\n}\n`);
    const built = spawnSync(COMPILER, ['-std=c++17', '-I', INCLUDE, source, '-o', program],
        { encoding: 'utf8' });
    assert.equal(built.status, 0, built.stderr);
    const printed = spawnSync(program, [], { encoding: 'utf8' });
    assert.equal(printed.status, 0, printed.stderr);
    assert.deepEqual(printed.stdout.trim().split('\n'), expected);
});
