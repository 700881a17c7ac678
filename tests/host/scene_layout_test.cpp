#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/startup/fade_screen.h"
#include "app/startup/title.h"
#include "engine/assets/bundle.h"
#include "engine/core/object.h"
#include "engine/core/object_format.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/platform/platform.h"
#include "engine/render/render_system.h"
#include "engine/text/font_library.h"
#include "engine/text/layout.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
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

// The screens a user meets, with the system content's fonts and images loaded as the app has
// them there, every canvas and every element shown (the alerts, the sign-in window, the mode
// and download canvases included), the maintenance canvas of the system content beside the
// download's. Elements are listed with their scene-tree path.
struct Screens {
    Screens(const std::string& scene, Vec2 screen) : loaded(scene, screen) {
        World& world = loaded.world;
        const std::filesystem::path system = std::filesystem::path(PELMORAS_CONTENT_DIR) /
                                             "apps/pelmoras/assetbundles_ver1.2.0/android/system";
        assets::BundleRegistry& bundles = world.service<Platform>().bundles();
        for (const char* name : {"_sys_common", "_sys_font", "_sys_maintenance"}) {
            EXPECT_TRUE(bundles.loadFromFile(system / name).ok()) << name;
        }
        render::connectRenderer(world, bundles);
        if (scene == "AssetBundleDL_System") {
            auto maintenance =
                bundles.asset("_sys_maintenance", "CanvasMaintenance", assets::AssetKind::Template);
            EXPECT_TRUE(maintenance.has_value());
            if (maintenance) {
                auto tree = loadTemplate(world, maintenance->text());
                EXPECT_TRUE(tree.ok());
                if (tree) {
                    world.adopt(*tree, nullptr);
                }
            }
        }
        // The faders' full-screen colour is a fade, not a picture.
        if (const auto* fader = world.findComponent<app::CsImgFadeScreen>();
            fader != nullptr && fader->CanvasFadeScreenObject) {
            fades.push_back(fader->CanvasFadeScreenObject.get());
        }
        for (Object* root : world.roots()) {
            const auto* canvas = root->getComponent<ui::Canvas>();
            if (canvas != nullptr && canvas->renderMode() == ui::RenderMode::ScreenSpace) {
                showAll(*root, scene);
            }
        }
        // The sign-in window waits below the screen until it is opened.
        if (auto* title = world.findComponent<app::TitleScript>()) {
            title->OpenWindow();
            world.runSeconds(1.5f);
        }
        world.service<ui::UiSystem>().updateLayout();
    }

    void showAll(Object& object, const std::string& path) {
        object.setActive(true);
        const std::string here = path + "/" + object.name();
        shown.emplace_back(here, &object);
        for (const auto& child : object.children()) {
            showAll(*child, here);
        }
    }

    bool isFade(const Object& object) const {
        for (const Object* fade : fades) {
            if (&object == fade || object.isChildOf(*fade)) {
                return true;
            }
        }
        return false;
    }

    SceneWorld loaded;
    std::vector<const Object*> fades;
    std::vector<std::pair<std::string, Object*>> shown;
};

// The standard mode's scene is held in landscape.
struct ScreenScene {
    const char* name;
    bool landscape;
};
const ScreenScene kScreenScenes[] = {{"Boot", false},
                                     {"AssetBundleDL_System", false},
                                     {"Title", false},
                                     {"MainSimple", false},
                                     {"Main", true}};
const Vec2 kScreenSizes[] = {{540, 960}, {720, 1280}, {1080, 1920}};

Vec2 held(Vec2 size, const ScreenScene& scene) {
    return scene.landscape ? Vec2{size.y, size.x} : size;
}

// Every text of every screen, Japanese included, shows whole: no line left out, no line wider
// than its box, and its box on the screen.
TEST(SceneLayoutTest, EveryTextShowsWholeInsideItsBoxOnTheScreenAtThreeSizes) {
    std::size_t checked = 0;
    for (const Vec2 size : kScreenSizes) {
        for (const ScreenScene& scene : kScreenScenes) {
            const Vec2 screen = held(size, scene);
            Screens screens(scene.name, screen);
            text::FontLibrary& fonts = screens.loaded.world.service<render::RenderSystem>().fonts();
            for (const auto& [path, object] : screens.shown) {
                const auto* label = object->getComponent<ui::Text>();
                if (label == nullptr || label->text().empty()) {
                    continue;
                }
                SCOPED_TRACE(path + " at " + std::to_string(static_cast<int>(size.x)) + "x" +
                             std::to_string(static_cast<int>(size.y)));
                std::shared_ptr<text::Font> font = fonts.font(label->font());
                ASSERT_NE(font, nullptr);
                const ui::Rect box = label->rectTransform().rect();
                text::LayoutOptions options;
                options.fontSize = static_cast<float>(label->fontSize());
                options.boxSize = box.size;
                options.wrap = label->horizontalOverflow() == ui::HorizontalOverflow::Wrap;
                options.clipLines = label->verticalOverflow() == ui::VerticalOverflow::Truncate;
                options.lineSpacing = label->lineSpacing();
                const text::TextLayout layout = text::layoutText(*font, label->text(), options);
                EXPECT_FALSE(layout.truncated) << "\"" << label->text() << "\" loses lines";
                const auto unbroken = [](std::string text) {
                    std::erase_if(text, [](char c) { return c == '\n' || c == ' '; });
                    return text;
                };
                EXPECT_EQ(unbroken(layout.shownText()), unbroken(label->text()))
                    << "only broken into lines, nothing left out";
                for (const text::LayoutLine& line : layout.lines) {
                    EXPECT_LE(line.width, box.size.x + 0.5f)
                        << "\"" << layout.text.substr(line.begin, line.end - line.begin)
                        << "\" is wider than its box";
                }
                EXPECT_LE(layout.max.y - layout.min.y, box.size.y + options.fontSize * 0.5f)
                    << "its lines are much taller than its box";
                for (const Vec3& corner : label->rectTransform().worldCorners()) {
                    EXPECT_GE(corner.x, -0.5f);
                    EXPECT_GE(corner.y, -0.5f);
                    EXPECT_LE(corner.x, screen.x + 0.5f);
                    EXPECT_LE(corner.y, screen.y + 0.5f);
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 3 * 30u);
}

// No screen shows a plain coloured rectangle standing in for a picture: every visible image
// is drawn from a sprite that the app finds (thin strokes such as the reticle's, and the
// faders' full-screen colour, excepted).
TEST(SceneLayoutTest, EveryVisibleRectangleIsDrawnFromAnImageAtThreeSizes) {
    std::size_t checked = 0;
    for (const Vec2 size : kScreenSizes) {
        for (const ScreenScene& scene : kScreenScenes) {
            Screens screens(scene.name, held(size, scene));
            render::RenderSystem& renderer = screens.loaded.world.service<render::RenderSystem>();
            for (const auto& [path, object] : screens.shown) {
                const auto* image = object->getComponent<ui::Image>();
                if (image == nullptr || image->color().a <= 0 || screens.isFade(*object)) {
                    continue;
                }
                const ui::Rect rect = image->rectTransform().rect();
                if (std::min(rect.size.x, rect.size.y) <= 8) {
                    continue;
                }
                SCOPED_TRACE(path + " at " + std::to_string(static_cast<int>(size.x)));
                EXPECT_FALSE(image->sprite().empty()) << "an untextured rectangle";
                if (!image->sprite().empty()) {
                    EXPECT_NE(renderer.findTexture(image->sprite()), nullptr)
                        << "no image \"" << image->sprite() << "\"";
                }
                if (const auto* control = object->getComponent<ui::Selectable>()) {
                    for (const std::string* state :
                         {&control->pressedSprite(), &control->disabledSprite(),
                          &control->selectedSprite()}) {
                        EXPECT_TRUE(state->empty() || renderer.findTexture(*state) != nullptr)
                            << "no image \"" << *state << "\"";
                    }
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 3 * 40u);
}

}  // namespace
}  // namespace pel::testing
