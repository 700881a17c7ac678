#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/items/cs_item_data_manager.h"
#include "app/items/cs_item_info.h"
#include "engine/core/world.h"
#include "engine/storage/file_io.h"
#include "host/options.h"
#include "host/rendering.h"
#include "host/script.h"
#include "host/world_setup.h"
#include "tests/host/headless_options.h"
#include "tests/server/server_fixture.h"
#include "tests/support/content_site.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;

// The shipped catch-and-put session played as a user plays it: signed in against a local
// content server, the world placed, drawn offscreen. The pictures go into a temporary folder,
// or into PELMORAS_CATCH_PICTURES when set (that is how docs/images are made).
class CatchSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::registerAppComponents();
        const char* keep = std::getenv("PELMORAS_CATCH_PICTURES");
        pictures = keep != nullptr ? fs::path(keep) : run / "pictures";
        host::Options options = headlessOptions(site.baseUrl(), run.path());
        options.captureDir = run / "frames";
        options.captureEvery = 1000000;
        ASSERT_TRUE(host::setUpWorld(world, options).ok());
        ASSERT_TRUE(host::setUpRendering(world, options).ok());
        ASSERT_TRUE(world.loadSceneNow("Boot"));
    }

    int play(const std::string& text) {
        auto steps = host::parseScript(text);
        EXPECT_TRUE(steps.ok()) << (steps.ok() ? "" : steps.error().message);
        return steps.ok() ? host::runScript(world, *steps, pictures) : -1;
    }

    ContentSite site{PELMORAS_CONTENT_DIR};
    TempDir run;
    fs::path pictures;
    World world;
};

TEST_F(CatchSessionTest, TheShippedSessionPutsHangsThrowsAwayAndReturns) {
    auto text =
        readTextFile(fs::path(PELMORAS_SOURCE_DIR) / "data" / "scripts" / "catch-put.session");
    ASSERT_TRUE(text.ok());
    std::string session = *text;
    const std::string shipped = "build/content/";
    const std::string here = std::string(PELMORAS_CONTENT_DIR) + "/";
    for (std::size_t at = session.find(shipped); at != std::string::npos;
         at = session.find(shipped, at + here.size())) {
        session.replace(at, shipped.size(), here);
    }
    ASSERT_EQ(play(session), 0);
    for (const char* name : {"catch.png", "put.png", "net.png", "hat.png"}) {
        EXPECT_GT(fs::file_size(pictures / name), 1000u) << name;
    }
    Object* root = world.findObject("RootPelmoraWorld");
    ASSERT_NE(root, nullptr);
    // Where the session spawned them, in the world.
    const auto spawnedAt = [root](Vec3 local) { return root->transform().transformPoint(local); };
    const auto item = [this](const char* name) {
        Object* found = world.findObject(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    };

    Object* pot = item("Pot");
    ASSERT_NE(pot, nullptr);
    EXPECT_EQ(pot->parent(), root);
    EXPECT_NEAR(pot->transform().position().y, 0, 1e-3) << "on the floor";
    EXPECT_GT(glm::length(pot->transform().position() - spawnedAt({-0.5f, 0, -0.9f})), 0.2f);

    Object* chair = item("Chair");
    const Object* plate = world.findObject("OrnamentPlane");
    ASSERT_TRUE(chair != nullptr && plate != nullptr);
    const Vec3 onPlate = chair->transform().position() - plate->transform().position();
    EXPECT_LT(glm::length(Vec2(onPlate.x, onPlate.z)), 0.03f);
    EXPECT_GT(onPlate.y, 0.005f) << "standing on the plate, not under it";
    EXPECT_EQ(chair->parent(), root) << "a plate on no figure's bone: the world root";

    // Released over nothing the hat went back to its start (the session checks it there); at
    // the end it is fitted onto the figure's head: on the head bone's end, 0.2 m above its
    // start for a figure at full size.
    Object* hat = item("Hat");
    ASSERT_NE(hat, nullptr);
    ASSERT_NE(hat->parent(), nullptr);
    EXPECT_EQ(hat->parent()->name(), "Head");
    const Vec3 top = hat->parent()->transform().transformPoint({0, 0.2f, 0});
    EXPECT_LT(glm::length(hat->transform().position() - top), 1e-3f);
    EXPECT_TRUE(hat->getComponent<app::CsItemInfo>()->FirstPut());

    // Hung on the built-in net, facing away from the net's front: it goes where the net
    // stands, under the world root.
    const Object* net = item("WireNet");
    Object* box = item("Box01");
    ASSERT_TRUE(net != nullptr && box != nullptr);
    EXPECT_EQ(box->parent(), root);
    const Vec3 onNet = net->transform().inverseTransformPoint(box->transform().position());
    EXPECT_LT(std::fabs(onNet.z), 0.15f) << "against the net";
    EXPECT_LT(std::fabs(onNet.x), 0.5f) << "within its width";
    EXPECT_GT(onNet.y, 0.2f) << "halfway up, off the floor";
    EXPECT_NEAR(
        std::remainder(box->transform().eulerAngles().y - (net->transform().eulerAngles().y + 180),
                       360.0f),
        0, 0.5f);

    // The lamp was thrown away; its copy is back in the item box.
    EXPECT_EQ(world.findObject("Lamp"), nullptr);
    auto* stock = world.findComponent<app::CsItemDataManager>();
    ASSERT_NE(stock, nullptr);
    int lampsInBox = -1;
    for (int i = 0; i < stock->ItemDataListCount(); ++i) {
        lampsInBox =
            stock->GetItemDataList(i).mID == 303 ? stock->GetItemDataList(i).mNumNow : lampsInBox;
    }
    EXPECT_EQ(lampsInBox, 1);

    // The pot was the account's only one: the item box has no second to hand out.
    LogCapture log;
    EXPECT_EQ(play("spawn item_00301 Model 0 0 0 0 Second\n"), 1);
    EXPECT_TRUE(log.contains("no copy of item 301 is left in the item box"));
    EXPECT_EQ(world.findObject("Second"), nullptr);
}

}  // namespace
}  // namespace pel::testing
