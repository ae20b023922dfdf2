#pragma once

// The typed stores that a transaction hands out, the product's and each
// application's, over one scope of the database each.

#include <memory>
#include <optional>
#include <string>

#include <kestrin/services/TypedSettingsStore.h>

namespace Kestrin::App::Sqlite {

class Database;

// Whether a transaction is still open; shared by the transaction and the
// stores it gave out, and read and changed under the connection's lock.
struct TransactionLife {
    bool open = true;
};

// One scope of the database as a typed store (the product's or an
// application's), working only while its transaction is open, so that no
// start is decided outside its turn. Values are kept as
// SqliteValueEncoding.h says.
class TransactionStore final : public TypedSettingsStore {
public:
    TransactionStore(std::shared_ptr<Database> database, std::shared_ptr<TransactionLife> life,
                     std::string scope);

protected:
    std::optional<SettingsValue> load(const std::string& key) const override;
    void save(const std::string& key, const SettingsValue& value) override;
    bool erase(const std::string& key) override;

private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<TransactionLife> life_;
    std::string scope_;
};

}  // namespace Kestrin::App::Sqlite
