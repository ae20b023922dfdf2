// The kind codes recorded with each value, part of the file format, and the
// binding and reading of a value in its kind's form.
#include "SqliteValueEncoding.h"

#include <string>
#include <variant>

#include "Statement.h"

namespace Kestrin::App::Sqlite {

// Maps the alternatives of SettingsValue to their recorded kind numbers and moves the values into
// statements and out of rows. Number and value are separate: kindCodeOf gives the first, bindValue
// binds the second, and valueOfKind needs both, since an integer column alone cannot tell an int32
// from an int64 or a bool. kindName only puts the number into words.
KindCode kindCodeOf(const SettingsValue& value) {
    struct Code {
        KindCode operator()(const std::string&) const { return KindCode::Text; }
        KindCode operator()(std::int32_t) const { return KindCode::Int32; }
        KindCode operator()(std::int64_t) const { return KindCode::Int64; }
        KindCode operator()(bool) const { return KindCode::Bool; }
    };
    return std::visit(Code{}, value);
}

const char* kindName(std::int64_t code) {
    // The enum's fixed 64-bit underlying type makes this cast valid for a number outside the list:
    // 9, for instance, matches no case and reaches the null below.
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
        case KindCode::Text: break;
    }
    // Kind 0 and an unknown kind such as 7 both end here.
    return row.bytes(column);
}

void bindValue(Statement& statement, int parameter, const SettingsValue& value) {
    struct Bind {
        Statement& statement;
        int parameter;
        void operator()(const std::string& text) const { statement.bindBytes(parameter, text); }
        void operator()(std::int32_t number) const { statement.bindInteger(parameter, number); }
        void operator()(std::int64_t number) const { statement.bindInteger(parameter, number); }
        void operator()(bool truth) const { statement.bindInteger(parameter, truth ? 1 : 0); }
    };
    std::visit(Bind{statement, parameter}, value);
}

}  // namespace Kestrin::App::Sqlite
