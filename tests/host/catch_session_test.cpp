#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/items/cs_item_info.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"
#include "engine/render/render_system.h"
#include "engine/storage/file_io.h"
#include "host/options.h"
#include "host/script.h"
#include "host/world_setup.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

// A shipped session of data/scripts played in the main scene, drawn offscreen, with the
// build's sample content where the session names the build folder; 0 when it passes.
int playShippedSession(World& world, const char* name, const std::filesystem::path& pictures,
                       const std::filesystem::path& data) {
    host::Options options;
    options.headless = true;
    options.resourcesDir = PELMORAS_SHARE_DIR;
    options.dataDir = data;
    EXPECT_TRUE(host::setUpWorld(world, options).ok());
    render::connectRenderer(world, world.service<Platform>().bundles());
    EXPECT_TRUE(world.service<render::RenderSystem>().startOffscreen().ok());
    EXPECT_TRUE(world.loadSceneNow("Main"));

    auto text =
        readTextFile(std::filesystem::path(PELMORAS_SOURCE_DIR) / "data" / "scripts" / name);
    EXPECT_TRUE(text.ok()) << name;
    std::string session = text.ok() ? *text : std::string();
    const std::string shipped = " build/";
    const std::string here = std::string(" ") + PELMORAS_BUILD_DIR + "/";
    for (std::size_t at = session.find(shipped); at != std::string::npos;
         at = session.find(shipped, at + here.size())) {
        session.replace(at, shipped.size(), here);
    }
    auto steps = host::parseScript(session);
    EXPECT_TRUE(steps.ok()) << (steps.ok() ? "" : steps.error().message);
    return steps.ok() ? host::runScript(world, *steps, pictures) : -1;
}

TEST(CatchSessionTest, TheShippedSessionCatchesAndPutsAndWritesItsPictures) {
    app::registerAppComponents();
    TempDir data;
    TempDir pictures;
    World world;
    EXPECT_EQ(playShippedSession(world, "catch-put.session", pictures.path(), data.path()), 0);
    for (const char* name : {"catch.png", "put.png"}) {
        EXPECT_GT(std::filesystem::file_size(pictures.path() / name), 1000u) << name;
    }
    // Two pots stand where the session put them: one on the floor, one on the plate.
    int onFloor = 0;
    int onPlate = 0;
    for (Object* o : world.findObjectsWithTag("ModelRoot")) {
        if (o->name().rfind("Model", 0) != 0 || o->find("OrnamentPlane") != nullptr) {
            continue;
        }
        EXPECT_TRUE(o->isChildOf(*world.findObject("RootPelmoraWorld")));
        const Vec3 p = o->transform().position();
        onFloor += std::abs(p.y) < 1e-3f && p.z < 1.4f ? 1 : 0;
        onPlate += p.y > 0.01f && p.x > 0.3f ? 1 : 0;
    }
    EXPECT_EQ(onFloor, 1);
    EXPECT_EQ(onPlate, 1);
}

// The shipped hat session: the hat ends on the figure's head bone, on top of the head.
TEST(CatchSessionTest, TheShippedHatSessionFitsTheHatOnTheFiguresHead) {
    app::registerAppComponents();
    TempDir data;
    TempDir pictures;
    World world;
    EXPECT_EQ(playShippedSession(world, "fit-hat.session", pictures.path(), data.path()), 0);
    EXPECT_GT(std::filesystem::file_size(pictures.path() / "hat.png"), 1000u);
    Object* hat = nullptr;
    for (Object* o : world.findObjectsWithTag("ModelRoot")) {
        const auto* info = o->getComponent<app::CsItemInfo>();
        if (info != nullptr && info->ModelType == app::CsItemInfo::EQUIPMENT) {
            hat = o;
        }
    }
    ASSERT_NE(hat, nullptr);
    ASSERT_NE(hat->parent(), nullptr);
    EXPECT_EQ(hat->parent()->name(), "Head");
    // The head bone's end: 0.2 m above its start for a figure at full size.
    const Vec3 top = hat->parent()->transform().transformPoint({0, 0.2f, 0});
    EXPECT_LT(distance(hat->transform().position(), top), 1e-3f);
}

}  // namespace
}  // namespace pel::testing
