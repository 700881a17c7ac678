#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/startup/title.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "host/options.h"
#include "host/world_setup.h"
#include "tests/support/temp_dir.h"

namespace pel::testing {
namespace {

// Every shown rectangle of the shipped scenes' scaled screen-space canvases, by path, in screen
// pixels.
using Rects = std::map<std::string, std::pair<Vec3, Vec3>>;

void collect(const Object& object, const std::string& path, Rects& out) {
    // Hidden canvases are laid out when they show.
    if (!object.activeInHierarchy()) {
        return;
    }
    const std::string here = path + "/" + object.name();
    if (const auto* rect = object.getComponent<ui::RectTransform>()) {
        const auto corners = rect->worldCorners();
        out[here] = {corners[0], corners[2]};
    }
    for (const auto& child : object.children()) {
        collect(*child, here, out);
    }
}

// A shipped scene loaded headless on a screen of the given size, laid out once.
struct SceneWorld {
    SceneWorld(const std::string& scene, Vec2 screen) {
        app::registerAppComponents();
        host::Options options;
        options.headless = true;
        options.resourcesDir = PELMORAS_SHARE_DIR;
        options.dataDir = data.path();
        options.contentUrl = "https://127.0.0.1:9";
        EXPECT_TRUE(host::setUpWorld(world, options).ok());
        world.service<Device>().setScreenSize(screen);
        EXPECT_TRUE(world.loadSceneNow(scene));
        world.service<ui::UiSystem>().updateLayout();
    }

    TempDir data;
    World world;
};

Rects layOut(const std::string& scene, Vec2 screen) {
    SceneWorld loaded(scene, screen);
    World& world = loaded.world;
    Rects rects;
    for (Object* root : world.roots()) {
        const auto* canvas = root->getComponent<ui::Canvas>();
        if (canvas != nullptr && canvas->renderMode() == ui::RenderMode::ScreenSpace &&
            root->getComponent<ui::CanvasScaler>() != nullptr) {
            collect(*root, scene, rects);
        }
    }
    return rects;
}

// Every graphic of the scene's scaled screen-space canvases, hidden ones shown as they would
// show, by canvas and path, as screen rectangles.
struct Drawn {
    std::string canvas;
    std::string path;
    ui::Rect rect;
};

void showAll(Object& object) {
    object.setActive(true);
    for (const auto& child : object.children()) {
        showAll(*child);
    }
}

void collectGraphics(const Object& object, const std::string& canvas, const std::string& path,
                     std::vector<Drawn>& out) {
    const std::string here = path + "/" + object.name();
    if (const auto* graphic = object.getComponent<ui::Graphic>()) {
        out.push_back({canvas, here, graphic->rectTransform().screenRect()});
    }
    for (const auto& child : object.children()) {
        collectGraphics(*child, canvas, here, out);
    }
}

std::vector<Drawn> graphicsOf(const std::string& scene, Vec2 screen) {
    SceneWorld loaded(scene, screen);
    World& world = loaded.world;
    std::vector<Drawn> drawn;
    for (Object* root : world.roots()) {
        const auto* canvas = root->getComponent<ui::Canvas>();
        if (canvas != nullptr && canvas->renderMode() == ui::RenderMode::ScreenSpace &&
            root->getComponent<ui::CanvasScaler>() != nullptr) {
            showAll(*root);
        }
    }
    world.service<ui::UiSystem>().updateLayout();
    for (Object* root : world.roots()) {
        const auto* canvas = root->getComponent<ui::Canvas>();
        if (canvas != nullptr && canvas->renderMode() == ui::RenderMode::ScreenSpace &&
            root->getComponent<ui::CanvasScaler>() != nullptr) {
            collectGraphics(*root, root->name(), scene, drawn);
        }
    }
    return drawn;
}

bool inside(const ui::Rect& rect, Vec2 screen) {
    constexpr float kSlack = 0.5f;
    return rect.min.x >= -kSlack && rect.min.y >= -kSlack && rect.max().x <= screen.x + kSlack &&
           rect.max().y <= screen.y + kSlack;
}

// Overlapping by more than a pixel's slack on both axes.
bool overlap(const ui::Rect& a, const ui::Rect& b) {
    constexpr float kSlack = 0.5f;
    return a.min.x + kSlack < b.max().x && b.min.x + kSlack < a.max().x &&
           a.min.y + kSlack < b.max().y && b.min.y + kSlack < a.max().y;
}

// From a tall 1:3 to a wide 3:1 window, the title and the system screens show what they show
// on the reference screen: nothing that is whole there is cut at the screen's edge, and nothing
// that stands apart there lies over something else (the version line over the buttons).
TEST(SceneLayoutTest, TheTitleAndTheSystemScreensKeepTheirLayoutFromOneToThreeToThreeToOne) {
    const Vec2 referenceScreen{720, 1280};
    for (const char* scene : {"Boot", "AssetBundleDL_System", "Title"}) {
        SCOPED_TRACE(scene);
        const std::vector<Drawn> reference = graphicsOf(scene, referenceScreen);
        ASSERT_GE(reference.size(), 2u);
        for (const Vec2 screen : {Vec2{320, 960}, Vec2{300, 960}, Vec2{540, 600}, Vec2{900, 960},
                                  Vec2{800, 800}, Vec2{960, 540}, Vec2{1200, 400}}) {
            SCOPED_TRACE(std::to_string(screen.x) + "x" + std::to_string(screen.y));
            const std::vector<Drawn> shaped = graphicsOf(scene, screen);
            ASSERT_EQ(shaped.size(), reference.size());
            for (std::size_t i = 0; i < reference.size(); ++i) {
                ASSERT_EQ(shaped[i].path, reference[i].path);
                if (inside(reference[i].rect, referenceScreen)) {
                    EXPECT_TRUE(inside(shaped[i].rect, screen)) << shaped[i].path << " is cut";
                }
                for (std::size_t j = i + 1; j < reference.size(); ++j) {
                    if (reference[i].canvas == reference[j].canvas &&
                        !overlap(reference[i].rect, reference[j].rect)) {
                        EXPECT_FALSE(overlap(shaped[i].rect, shaped[j].rect))
                            << shaped[i].path << " lies over " << shaped[j].path;
                    }
                }
            }
        }
    }
}

// A screen of the reference aspect at another size shows the same picture, scaled.
TEST(SceneLayoutTest, ScaledCanvasesLayOutTheSameAtEverySizeOfTheReferenceAspect) {
    std::size_t compared = 0;
    for (const char* scene : {"Boot", "Title", "MainSimple"}) {
        SCOPED_TRACE(scene);
        const Rects reference = layOut(scene, {720, 1280});
        compared += reference.size();
        for (float scale : {0.75f, 1.5f}) {
            const Rects scaled = layOut(scene, Vec2{720, 1280} * scale);
            ASSERT_EQ(scaled.size(), reference.size());
            for (const auto& [path, corners] : reference) {
                SCOPED_TRACE(path + " at " + std::to_string(scale));
                const auto& [low, high] = scaled.at(path);
                EXPECT_NEAR(low.x, corners.first.x * scale, 0.5f);
                EXPECT_NEAR(low.y, corners.first.y * scale, 0.5f);
                EXPECT_NEAR(high.x, corners.second.x * scale, 0.5f);
                EXPECT_NEAR(high.y, corners.second.y * scale, 0.5f);
            }
        }
    }
    EXPECT_GT(compared, 20u);
}

// The sign-in window waits wholly below the screen at every size and shape (not as a strip
// over the version label on a small screen) and slides to its laid-out place: centred,
// 640 x 760 units, on the screen whatever its shape.
TEST(SceneLayoutTest, TheSignInWindowWaitsBelowTheScreenAndShowsInItsPlace) {
    for (const Vec2 screen : {Vec2{540, 960}, Vec2{720, 1280}, Vec2{1080, 1920}, Vec2{320, 960},
                              Vec2{540, 600}, Vec2{1200, 400}}) {
        SCOPED_TRACE(std::to_string(screen.x) + "x" + std::to_string(screen.y));
        SceneWorld loaded("Title", screen);
        World& world = loaded.world;
        auto* title = world.findComponent<app::TitleScript>();
        Object* window = world.findObject("accountWindow");
        ASSERT_NE(title, nullptr);
        ASSERT_NE(window, nullptr);
        const auto* rect = window->getComponent<ui::RectTransform>();
        ASSERT_NE(rect, nullptr);
        const auto top = [&] {
            world.service<ui::UiSystem>().updateLayout();
            return rect->worldCorners()[1].y;
        };
        world.runFrames(2);
        EXPECT_LE(top(), 0.0f);

        title->OpenWindow();
        world.runSeconds(1.5f);
        const float pixelsPerUnit = std::min(screen.x / 720, screen.y / 1280);
        const auto corners = rect->worldCorners();
        EXPECT_NEAR(corners[0].x, screen.x / 2 - 320 * pixelsPerUnit, 0.5f);
        EXPECT_NEAR(corners[0].y, screen.y / 2 - 380 * pixelsPerUnit, 0.5f);
        EXPECT_NEAR(corners[2].x, screen.x / 2 + 320 * pixelsPerUnit, 0.5f);
        EXPECT_NEAR(corners[2].y, screen.y / 2 + 380 * pixelsPerUnit, 0.5f);

        title->CloseWindow();
        world.runSeconds(1.5f);
        EXPECT_LE(top(), 0.0f);
    }
}

}  // namespace
}  // namespace pel::testing
