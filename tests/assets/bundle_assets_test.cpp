#include "engine/assets/bundle_assets.h"

#include <new>

#include <gtest/gtest.h>

#include "engine/assets/bundle.h"
#include "engine/core/world.h"

namespace pel::assets {
namespace {

// A type whose maker runs out of memory, as a hostile asset can make any maker do.
struct Hungry {};

// Running out of memory while making an asset is that asset's failure: it names the bundle
// and the asset, and the next use gives the same answer without trying again.
TEST(BundleAssets, RunningOutOfMemoryIsAFailureNamingTheBundleAndAsset) {
    int tries = 0;
    BundleAssets::addType<Hungry>(
        AssetKind::Text,
        [&tries](BundleAssets&, const Bundle&, const Asset&, std::string_view,
                 MemoryBudget&) -> Result<std::shared_ptr<const void>> {
            ++tries;
            throw std::bad_alloc();
        });
    BundleWriter writer("item_00101");
    ASSERT_TRUE(writer.add("Huge", AssetKind::Text, "declares a billion of something").ok());
    Result<Bundle> bundle = Bundle::fromBytes(*writer.toBytes());
    ASSERT_TRUE(bundle.ok());
    World world;
    BundleAssets assets(world);
    for (int use = 0; use < 2; ++use) {
        auto made = assets.make<Hungry>(*bundle, *bundle->asset("Huge"));
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().message,
                  "bundle item_00101, asset \"Huge\": out of memory while making it "
                  "(std::bad_alloc)");
    }
    EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace pel::assets
