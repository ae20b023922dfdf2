#pragma once

// How values are kept in a store's file: the kind code recorded with each,
// and the value bound to a statement or read back from a row by its kind.

#include <cstdint>

#include <kestrin/services/SettingsValue.h>

namespace Kestrin::App::Sqlite {

// The kind recorded with each value in the file: part of the file format,
// so these numbers never change, whatever the order of SettingsValue's
// alternatives.
enum class KindCode : std::int64_t { Text = 0, Int32 = 1, Int64 = 2, Bool = 3 };

KindCode kindCodeOf(const SettingsValue& value);

// The name of a kind code ("text", "int32", "int64", "bool"); null for a
// number that is none of them.
const char* kindName(std::int64_t code);

class Statement;

// The value of `kind` in `column` of the statement's row, as a typed read
// sees it: an integer for the numbers and truths, bytes for a text and for
// a kind this code does not know.
SettingsValue valueOfKind(std::int64_t kind, const Statement& row, int column);

// Binds `value` to the statement's `parameter` in the form that its kind
// code records: bytes for a text, an integer for the numbers and truths.
void bindValue(Statement& statement, int parameter, const SettingsValue& value);

}  // namespace Kestrin::App::Sqlite
