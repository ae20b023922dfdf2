#pragma once

// The listing of what a store's file holds, as SQLite holds it, for hosts
// that show a store rather than decide a start.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <kestrin/services/ProductSettings.h>

namespace Kestrin::App::Sqlite {

class Database;

// What a store's file holds, as it holds it, for listings: see
// IProductSettings::forEachEntry and applications().
void listEntries(const Database& database, const std::optional<std::string>& application,
                 const std::function<void(const ListedEntry&)>& visit);
std::vector<std::string> listApplications(const Database& database);

}  // namespace Kestrin::App::Sqlite
