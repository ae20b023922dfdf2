#pragma once

// What every durable store promises through IProductSettings, checked alike
// for each of them by its own tests.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <kestrin/services/ProductSettings.h>
#include <kestrin/services/StoreError.h>

namespace Kestrin::Testing {

// The stores of a transaction are the start's only way in: once it has
// committed or gone, every operation on them throws, and so does the
// transaction itself. Leaves "DateTime" = "x" committed in the product store
// and nothing in `application`'s.
inline void expectStoresWorkOnlyWhileTheirTransactionIsOpen(App::IProductSettings& settings,
                                                            const std::string& application) {
    using App::StoreError;
    std::shared_ptr<App::IProductSettingsManager> committedProduct;
    std::shared_ptr<App::IApplicationSettingsManager> committedApplication;
    std::shared_ptr<App::IProductSettingsManager> abandoned;
    {
        const auto transaction = settings.beginTransaction();
        committedProduct = transaction->productStore();
        committedApplication = transaction->applicationStore(application);
        committedProduct->setString("DateTime", "x");
        transaction->commit();
        EXPECT_THROW(transaction->commit(), StoreError);
        EXPECT_THROW(transaction->productStore(), StoreError);
        EXPECT_THROW(transaction->applicationStore(application), StoreError);
    }
    {
        const auto transaction = settings.beginTransaction();
        abandoned = transaction->productStore();
        abandoned->setString("DateTime", "never committed");
    }
    for (const auto& store : {committedProduct, abandoned}) {
        EXPECT_THROW(store->getString("DateTime", ""), StoreError);
        EXPECT_THROW(store->contains("DateTime"), StoreError);
        EXPECT_THROW(store->setString("DateTime", "late"), StoreError);
        EXPECT_THROW(store->remove("DateTime"), StoreError);
    }
    EXPECT_THROW(committedApplication->setInt("IsRun", 1), StoreError);
}

}  // namespace Kestrin::Testing
