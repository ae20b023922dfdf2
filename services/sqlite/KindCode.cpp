// The kind codes recorded with each value: part of the file format.
#include "KindCode.h"

#include <string>
#include <variant>

#include "Statement.h"

namespace Kestrin::App::Sqlite {

// The overload is chosen by the alternative's type, not by its value: 5 held as std::int32_t is
// recorded as Int32, and the same 5 held as std::int64_t as Int64.
KindCode kindCodeOf(const SettingsValue& value) {
    struct Code {
        KindCode operator()(const std::string&) const { return KindCode::Text; }
        KindCode operator()(std::int32_t) const { return KindCode::Int32; }
        KindCode operator()(std::int64_t) const { return KindCode::Int64; }
        KindCode operator()(bool) const { return KindCode::Bool; }
    };
    return std::visit(Code{}, value);
}

// An unknown code leaves the switch and gives null, so a caller must test the result before using
// it as text.
const char* kindName(std::int64_t code) {
    switch (static_cast<KindCode>(code)) {
        case KindCode::Text: return "text";
        case KindCode::Int32: return "int32";
        case KindCode::Int64: return "int64";
        case KindCode::Bool: return "bool";
    }
    return nullptr;
}

SettingsValue valueOfKind(std::int64_t kind, const Statement& row, int column) {
    switch (static_cast<KindCode>(kind)) {
        case KindCode::Int32: return static_cast<std::int32_t>(row.integer(column));
        case KindCode::Int64: return row.integer(column);
        case KindCode::Bool: return row.integer(column) != 0;
        // Text shares the final return with unknown codes, which are therefore read as bytes
        // without an error.
        case KindCode::Text: break;
    }
    return row.bytes(column);
}

}  // namespace Kestrin::App::Sqlite
