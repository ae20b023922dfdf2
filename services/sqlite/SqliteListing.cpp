// The listing of a store's file: every entry as SQLite holds it, mapped to
// the kinds, values and forms that launch-host's listing prints.
#include "SqliteListing.h"

#include <cstring>
#include <utility>

#include <sqlite3.h>

#include "Database.h"
#include "SqliteValueEncoding.h"
#include "Statement.h"

namespace Kestrin::App::Sqlite {
namespace {

// SQLITE_NULL has no case of its own and takes the default, so the result is never a null pointer.
const char* storageClassName(int storageClass) {
    switch (storageClass) {
        case SQLITE_INTEGER: return "integer";
        case SQLITE_FLOAT: return "real";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "blob";
        default: return "null";
    }
}

// True when a value of `storageClass` (and `integer`, for an integer) has
// the form that `kind` promises.
bool hasKindsForm(std::int64_t kind, int storageClass, std::int64_t integer) {
    // The kind is whatever number the row holds, so the cast may give a value that no case names.
    // Text is expected as a blob: the same characters held as SQLITE_TEXT do not have the promised
    // form.
    switch (static_cast<KindCode>(kind)) {
        case KindCode::Text: return storageClass == SQLITE_BLOB;
        case KindCode::Int32:
        case KindCode::Int64: return storageClass == SQLITE_INTEGER;
        case KindCode::Bool:
            return storageClass == SQLITE_INTEGER && (integer == 0 || integer == 1);
    }
    // Reached for an unknown kind, which therefore has no right form whatever its storage class.
    return false;
}

// The entry in the row (scope, key, kind, value); the scope's application
// is what follows kApplicationScopePrefix.
void fillEntry(const Statement& row, ListedEntry& entry) {
    const std::string scope = row.bytes(0);
    // The caller reuses one entry for all rows, so a name left from an earlier row must be cleared
    // for the product's scope.
    entry.application.reset();
    // The prefix is cut off unchecked: "application/editor" gives "editor". This relies on the
    // query's ranges, which admit no other scope than the product's and prefixed ones.
    if (scope != kProductScope)
        entry.application = scope.substr(std::strlen(kApplicationScopePrefix));
    entry.key = row.bytes(1);
    const std::int64_t kind = row.integer(2);
    const char* name = kindName(kind);
    entry.kind = name ? name : std::to_string(kind);
    entry.kindKnown = name != nullptr;
    // Asked before the value is read, because SQLite leaves a column's type undefined once a read
    // has converted it.
    const int storageClass = row.storageClass(3);
    std::int64_t integer = 0;
    switch (storageClass) {
        case SQLITE_INTEGER:
            integer = row.integer(3);
            // A Bool holding 1 becomes true, but one holding 2 stays the integer 2, and is
            // reported below with the odd form "integer".
            if (static_cast<KindCode>(kind) == KindCode::Bool && (integer == 0 || integer == 1)) {
                entry.value = integer == 1;
            } else {
                entry.value = integer;
            }
            break;
        case SQLITE_FLOAT: entry.value = row.real(3); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: entry.value = row.bytes(3); break;
        default: entry.value = std::monostate(); break;
    }
    entry.wide = static_cast<KindCode>(kind) == KindCode::Int64 && storageClass == SQLITE_INTEGER;
    entry.unusualKind = false;
    entry.oddForm =
        hasKindsForm(kind, storageClass, integer) ? std::string() : storageClassName(storageClass);
}

// The scopes from "application/" up to, not including, "application0".
std::pair<std::string, std::string> applicationScopes() {
    std::string begin = kApplicationScopePrefix;
    std::string end = begin;
    // The prefix's last character '/' becomes '0', its successor in ASCII, so the half-open range
    // takes in every string that starts with "application/".
    end.back() = static_cast<char>(end.back() + 1);
    return {begin, end};
}

void listEntriesAsRead(const Database& database, const std::optional<std::string>& application,
                       const std::function<void(const ListedEntry&)>& visit) {
    auto [applicationsBegin, applicationsEnd] = applicationScopes();
    if (application) {
        // For "editor" the range runs from "application/editor" to the same text plus a zero byte.
        // Nothing sorts between the two bytewise, so "application/editor2" stays out.
        applicationsBegin += *application;
        applicationsEnd = applicationsBegin;
        applicationsEnd += '\0';
    }
    // The product's scope first, then the applications', each by key.
    const std::pair<std::string, std::string> ranges[] = {
        {kProductScope, std::string(kProductScope) + '\0'},
        {applicationsBegin, applicationsEnd},
    };
    // The product's entries are visited even when one application is asked for.
    for (const auto& [begin, end] : ranges) {
        Statement statement = database.prepared(
            "SELECT scope, key, kind, value FROM settings"
            " WHERE scope >= ?1 AND scope < ?2 ORDER BY scope, key");
        statement.bindBytes(1, begin);
        statement.bindBytes(2, end);
        ListedEntry entry;
        int result;
        while ((result = statement.step()) == SQLITE_ROW) {
            fillEntry(statement, entry);
            // The entry is overwritten by the next row, so a visitor must copy what it keeps.
            visit(entry);
        }
        // Rows before a failure have already been visited when this throws.
        if (result != SQLITE_DONE) database.fail("read failed: ");
    }
}

std::vector<std::string> listApplicationsAsRead(const Database& database) {
    const auto [begin, end] = applicationScopes();
    Statement statement = database.prepared(
        "SELECT DISTINCT scope FROM settings WHERE scope >= ?1 AND scope < ?2 ORDER BY scope");
    statement.bindBytes(1, begin);
    statement.bindBytes(2, end);
    std::vector<std::string> applications;
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        applications.push_back(statement.bytes(0).substr(begin.size()));
    }
    if (result != SQLITE_DONE) database.fail("read failed: ");
    return applications;
}

}  // namespace

void listEntries(const Database& database, const std::optional<std::string>& application,
                 const std::function<void(const ListedEntry&)>& visit) {
    if (database.holdsNothing()) return;
    // Both range queries run within one readCommitted call, so they see the same state of the
    // store; `visit` runs inside it too, and a slow one prolongs the read.
    database.readCommitted([&] { listEntriesAsRead(database, application, visit); });
}

std::vector<std::string> listApplications(const Database& database) {
    std::vector<std::string> applications;
    if (database.holdsNothing()) return applications;
    database.readCommitted([&] { applications = listApplicationsAsRead(database); });
    return applications;
}

}  // namespace Kestrin::App::Sqlite
