// What one start asks of the user's stores: a usual start reads each key
// that the start itself needs once, beside the module's own reads, and a
// start over the machine's record leaves "DateTime" to the layering. The
// stores are a SQLite store under a decorator that counts each read by key.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <kestrin/LaunchStart.h>
#include <kestrin/services/MachineLayeredSettings.h>
#include <kestrin/services/SqliteProductSettings.h>

#include "support/TempFolder.h"

namespace Kestrin::App {
namespace {

// Reads by store ("product", or the application's name) and key.
using ReadCounts = std::map<std::pair<std::string, std::string>, int>;

// One store passed on unchanged, with each read of a key counted.
class CountingStore final : public IProductSettingsManager, public IApplicationSettingsManager {
public:
    CountingStore(std::shared_ptr<ISettingsManager> store, std::string name, ReadCounts& reads)
        : store_(std::move(store)), name_(std::move(name)), reads_(reads) {}

    bool contains(const std::string& key) const override {
        count(key);
        return store_->contains(key);
    }
    std::string getString(const std::string& key, const std::string& value) const override {
        count(key);
        return store_->getString(key, value);
    }
    bool getBool(const std::string& key, bool value) const override {
        count(key);
        return store_->getBool(key, value);
    }
    std::int64_t getInt64(const std::string& key, std::int64_t value) const override {
        count(key);
        return store_->getInt64(key, value);
    }
    std::int32_t getInt(const std::string& key, std::int32_t value) const override {
        count(key);
        return store_->getInt(key, value);
    }
    bool remove(const std::string& key) override { return store_->remove(key); }
    void setInt(const std::string& key, std::int32_t value) override { store_->setInt(key, value); }
    void setString(const std::string& key, const std::string& value) override {
        store_->setString(key, value);
    }
    void setBool(const std::string& key, bool value) override { store_->setBool(key, value); }
    void setInt64(const std::string& key, std::int64_t value) override {
        store_->setInt64(key, value);
    }

private:
    void count(const std::string& key) const { ++reads_[{name_, key}]; }

    std::shared_ptr<ISettingsManager> store_;
    std::string name_;
    ReadCounts& reads_;
};

class CountingTransaction final : public ISettingsTransaction {
public:
    CountingTransaction(std::unique_ptr<ISettingsTransaction> inner, ReadCounts& reads)
        : inner_(std::move(inner)), reads_(reads) {}

    std::shared_ptr<IProductSettingsManager> productStore() override {
        return std::make_shared<CountingStore>(inner_->productStore(), "product", reads_);
    }
    std::shared_ptr<IApplicationSettingsManager> applicationStore(
        const std::string& application) override {
        return std::make_shared<CountingStore>(inner_->applicationStore(application), application,
                                               reads_);
    }
    void commit() override { inner_->commit(); }
    void commitWithoutFlush() override { inner_->commitWithoutFlush(); }

private:
    std::unique_ptr<ISettingsTransaction> inner_;
    ReadCounts& reads_;
};

class CountingSettings final : public IProductSettings {
public:
    CountingSettings(std::shared_ptr<IProductSettings> inner, ReadCounts& reads)
        : inner_(std::move(inner)), reads_(reads) {}

    const std::string& location() const override { return inner_->location(); }
    std::vector<std::string> applications() const override { return inner_->applications(); }
    void forEachEntry(const std::optional<std::string>& application,
                      const std::function<void(const ListedEntry&)>& visit) const override {
        inner_->forEachEntry(application, visit);
    }
    std::unique_ptr<ISettingsTransaction> beginTransaction() override {
        return std::make_unique<CountingTransaction>(inner_->beginTransaction(), reads_);
    }

private:
    std::shared_ptr<IProductSettings> inner_;
    ReadCounts& reads_;
};

const Core::Version kVersion{1, 4, 2};
const char* const kMachineRecord = "2026-12-01T09:30:00Z";

struct UsualStart {
    const char* name;
    bool machineRecord;
    // The reads of the user's stores, by store and key, that one usual start
    // makes: the module's, the start's and its launch facts' together.
    ReadCounts expected;
};

class StartReadsTest : public testing::TestWithParam<UsualStart> {};

TEST_P(StartReadsTest, AUsualStartReadsEachKeyOnce) {
    const UsualStart& usual = GetParam();
    Testing::TempFolder folder;
    ReadCounts reads;
    auto settings = std::make_shared<CountingSettings>(
        SqliteProductSettings::open(folder.path() / "settings.db"), reads);
    std::shared_ptr<IProductSettings> started = settings;
    if (usual.machineRecord) {
        started = std::make_shared<MachineLayeredSettings>(
            settings, [] { return std::optional<std::string>(kMachineRecord); });
    } else {
        recordInstallation(*settings, "2026-11-01T08:00:00Z");
    }
    ASSERT_EQ(startApplication(*started, "A", kVersion).productLaunchType,
              LaunchType::JustInstalled);

    reads.clear();
    const StartResult result = startApplication(*started, "A", kVersion);

    ASSERT_EQ(result.productLaunchType, LaunchType::UsualLaunch);
    ASSERT_EQ(result.applicationLaunchType, LaunchType::UsualLaunch);
    EXPECT_EQ(result.installationRecordSource, usual.machineRecord
                                                   ? InstallationRecordSource::Machine
                                                   : InstallationRecordSource::User);
    EXPECT_EQ(result.previousProductVersion, "1.4.2");
    EXPECT_EQ(result.firstProductVersion, "1.4.2");
    EXPECT_EQ(reads, usual.expected);
}

// The module reads "Version" and "DateTime" of the product store for its
// decision; the start reads the product's "Version" once more, for the
// previous version, and "DateTime" once more only where no machine record
// answers it. The rest are the module's "IsRun", "InstallDateTime" and
// "ProductInstallType" and the facts' keys, once each.
ReadCounts usualReads(int productDateTimeReads) {
    return {
        {{"product", "Version"}, 2},
        {{"product", "DateTime"}, productDateTimeReads},
        {{"product", "ProductInstallType"}, 1},
        {{"product", "IsRun"}, 1},
        {{"product", "InstallDateTime"}, 1},
        {{"product", "LaunchCount"}, 1},
        {{"product", "LastLaunchTime"}, 1},
        {{"product", "FirstLaunchVersion"}, 1},
        {{"product", "FirstLaunchTime"}, 1},
        {{"product", "VersionHistory"}, 1},
        {{"A", "Version"}, 2},
        {{"A", "IsRun"}, 1},
        {{"A", "InstallDateTime"}, 1},
        {{"A", "LaunchCount"}, 1},
        {{"A", "LastLaunchTime"}, 1},
        {{"A", "FirstLaunchVersion"}, 1},
        {{"A", "FirstLaunchTime"}, 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Stores, StartReadsTest,
                         testing::Values(UsualStart{"UsersOwnRecord", false, usualReads(2)},
                                         UsualStart{"MachineRecord", true, usualReads(1)}),
                         [](const testing::TestParamInfo<UsualStart>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace Kestrin::App
