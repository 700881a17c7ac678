#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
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

// The shipped catch-and-put session in the main scene, drawn offscreen, bundles read from the
// build's sample content.
TEST(CatchSessionTest, TheShippedSessionCatchesAndPutsAndWritesItsPictures) {
    app::registerAppComponents();
    TempDir data;
    TempDir pictures;
    World world;
    host::Options options;
    options.headless = true;
    options.resourcesDir = PELMORAS_SHARE_DIR;
    options.dataDir = data.path();
    ASSERT_TRUE(host::setUpWorld(world, options).ok());
    render::connectRenderer(world, world.service<Platform>().bundles());
    ASSERT_TRUE(world.service<render::RenderSystem>().startOffscreen().ok());
    ASSERT_TRUE(world.loadSceneNow("Main"));

    auto text = readTextFile(std::filesystem::path(PELMORAS_SOURCE_DIR) / "data" / "scripts" /
                             "catch-put.session");
    ASSERT_TRUE(text.ok());
    std::string session = *text;
    const std::string shipped = "build/content/";
    const std::string here = std::string(PELMORAS_CONTENT_DIR) + "/";
    for (std::size_t at = session.find(shipped); at != std::string::npos;
         at = session.find(shipped, at + here.size())) {
        session.replace(at, shipped.size(), here);
    }
    auto steps = host::parseScript(session);
    ASSERT_TRUE(steps.ok()) << steps.error().message;
    EXPECT_EQ(host::runScript(world, *steps, pictures.path()), 0);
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

}  // namespace
}  // namespace pel::testing
