#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/storage/file_io.h"

#include "app/app.h"
#include "app/startup/fade_screen.h"
#include "app/system_content/system_info.h"
#include "app/system_content/system_sequence.h"
#include "engine/core/component_registry.h"
#include "engine/core/object_format.h"
#include "engine/device/device.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "tests/content/content_fixture.h"
#include "tests/server/server_fixture.h"

// The system-content scene as shipped, run headless against the built sample content.
namespace pel::testing {

using namespace pel::app;
namespace {

namespace fs = std::filesystem;
using Main = CsAssetBundleDLManager_system;
using Sub = CsAssetBundleDL_sys_base::ePROGRESS;

const fs::path kContentRoot = PELMORAS_CONTENT_DIR;
const std::vector<std::string> kSystemBundles = {"_sys_maintenance", "_sys_versioncheck",
                                                 "_sys_common",      "_sys_font",
                                                 "_sys_spray",       "_sys_item_icon"};
constexpr const char* kTitleLoaded = "Scene \"Title\" loaded";

using Bundles = std::map<std::string, assets::Bytes>;

Bundles sampleBundles() {
    Bundles bundles;
    for (const std::string& name : kSystemBundles) {
        auto bytes = readFile(kContentRoot / "apps/pelmoras" / kSystem / name);
        EXPECT_TRUE(bytes.ok()) << name << ": built by the target sample_content";
        bundles[name] = bytes.ok() ? bytes.value() : assets::Bytes{};
    }
    return bundles;
}

std::string templateText(const std::string& name, const std::string& components) {
    return R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": ")" + name +
           R"(", "components": [)" + components + "]}]}";
}

assets::Bytes bundleOf(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& templates) {
    assets::BundleWriter writer(name);
    for (const auto& [asset, text] : templates) {
        EXPECT_TRUE(writer.add(asset, assets::AssetKind::Template, text).ok());
    }
    return *writer.toBytes();
}

// The sample maintenance bundle with its canvas and the given flag.
assets::Bytes maintenanceBundle(bool flag) {
    auto sample = assets::Bundle::fromBytes(sampleBundles().at("_sys_maintenance"));
    std::string canvas(sample->asset("CanvasMaintenance")->text());
    return bundleOf(
        "_sys_maintenance",
        {{"CanvasMaintenance", canvas},
         {"MaintenanceInfo",
          templateText("MaintenanceInfo",
                       R"({"type": "CsSysMaintenanceInfo", "fields": {"MaintenanceFlg": )" +
                           std::string(flag ? "true" : "false") + "}}")}});
}

assets::Bytes versionBundle(int buildNumber) {
    return bundleOf(
        "_sys_versioncheck",
        {{"VersionCheckInfo",
          templateText("VersionCheckInfo",
                       R"({"type": "CsSysVersionCheckInfo", "fields": {"BuildNumber": )" +
                           std::to_string(buildNumber) + "}}")}});
}

// Serves the bundles with their manifests; anything else answers 404.
void serve(ContentHost& host, const Bundles& bundles) {
    for (const auto& [name, bytes] : bundles) {
        host.putBundle(kSystem, name, bytes);
    }
}

int requestsFor(const ContentHost& host, const std::string& bundle) {
    const std::string path = kBase + kSystem + bundle;
    return host.count(path) + host.count(path + ".manifest");
}

Object* rootNamed(World& world, std::string_view name) {
    for (Object* root : world.roots()) {
        if (root->name() == name) {
            return root;
        }
    }
    return nullptr;
}

// The component of type T at PATH below the root object ROOT.
template <class T>
T* partOf(World& world, std::string_view root, std::string_view path) {
    Object* top = rootNamed(world, root);
    Object* found = top != nullptr ? top->find(path) : nullptr;
    return found != nullptr ? found->getComponent<T>() : nullptr;
}

bool shown(World& world, std::string_view name) {
    Object* root = rootNamed(world, name);
    return root != nullptr && root->activeInHierarchy();
}

// One start of the app on the system scene, with what a test looks at.
struct App {
    std::unique_ptr<World> world;
    Ref<Main> controller;
    Ref<CsAssetBundleDL_sys_maintenance> mainte;
    Ref<CsAssetBundleDL_sys_versioncheck> version;
    Ref<CsAssetBundleDL_sys_common> common;
    Ref<CsAssetBundleDL_sys_dlerror> error;
    Ref<CsImgFadeScreen> fader;

    // What the scene showed in the frame that asked for the next scene.
    struct Closing {
        bool seen = false;
        bool fadeComplete = false;
        bool fadeShown = false;
        Color fadeColor{0};
        bool commonComplete = false;
        std::string percent, num, message;
        float gauge = 0;
    } closing;
    bool updateCanvasSeen = false;
    bool errorCanvasSeen = false;

    ui::Text* text(std::string_view path) const {
        return partOf<ui::Text>(*world, "CanvasDownload", path);
    }

    void watch() {
        world->addHook(FrameHook::FrameEnd, [this] {
            if (world->sceneName() != "AssetBundleDL_System") {
                return;
            }
            updateCanvasSeen = updateCanvasSeen || shown(*world, "CanvasVersionCheck");
            errorCanvasSeen = errorCanvasSeen || shown(*world, "CanvasDLError");
            if (!closing.seen && world->isSceneLoadPending()) {
                closing.seen = true;
                closing.fadeComplete = fader->isProgress_COMPLETE();
                closing.fadeShown = shown(*world, "CanvasFade");
                closing.fadeColor = partOf<ui::Image>(*world, "CanvasFade", "imgFade")->color();
                closing.commonComplete = common->IsProgress_COMPLETE_NEXT();
                closing.percent = text("txtPercent")->text();
                closing.num = text("txtNum")->text();
                closing.message = text("txtMessage")->text();
                closing.gauge =
                    partOf<ui::Image>(*world, "CanvasDownload", "imgGaugeMain")->fillAmount();
            }
        });
    }

    bool runUntilTitle(const LogCapture& log, float seconds = 60.0f) {
        return world->runUntil([&log] { return log.contains(kTitleLoaded); }, seconds);
    }
};

class SystemSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppComponents();
        fs::copy_file(fs::path(PELMORAS_SCENES_DIR) / "AssetBundleDL_System.scene.json",
                      scenes / "AssetBundleDL_System.scene.json");
        std::ofstream(scenes / "Title.scene.json")
            << R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "Title"}]})";
    }

    // Starts the app on the system scene with its data in `folder`, content from `contentUrl`.
    std::unique_ptr<App> start(const std::string& contentUrl, const TempDir& folder) {
        auto app = std::make_unique<App>();
        app->world = std::make_unique<World>();
        PlatformSettings settings;
        settings.folders.dataDir = folder.path() / "data";
        settings.resourcesDir = PELMORAS_RESOURCES_DIR;
        settings.extraCaFile = TestCertificates::primary().caFile;
        settings.contentUrl = contentUrl;
        EXPECT_TRUE(app->world->service<Platform>().configure(settings).ok());
        app->world->setSceneFolder(scenes.path());
        EXPECT_TRUE(app->world->loadSceneNow("AssetBundleDL_System"));
        Object* system = rootNamed(*app->world, "AssetBundleDL_System");
        app->controller = system->getComponent<Main>();
        app->mainte = system->getComponent<CsAssetBundleDL_sys_maintenance>();
        app->version = system->getComponent<CsAssetBundleDL_sys_versioncheck>();
        app->common = system->getComponent<CsAssetBundleDL_sys_common>();
        app->error = system->getComponent<CsAssetBundleDL_sys_dlerror>();
        app->fader = rootNamed(*app->world, "FadeScreen")->getComponent<CsImgFadeScreen>();
        app->watch();
        return app;
    }

    std::unique_ptr<App> start(const ContentHost& host, const TempDir& folder) {
        return start(host.rootUrl(), folder);
    }

    TempDir scenes;
    TempDir data;
};

// Log lines in the order they were written.
bool inOrder(const LogCapture& log, const std::vector<std::string>& texts) {
    auto lines = log.lines();
    auto at = lines.begin();
    for (const std::string& text : texts) {
        at = std::find_if(at, lines.end(), [&](const LogCapture::Line& line) {
            return line.text.find(text) != std::string::npos;
        });
        if (at == lines.end()) {
            ADD_FAILURE() << "not logged in order: " << text;
            return false;
        }
    }
    return true;
}

TEST_F(SystemSequenceTest, FreshRunReachesTheTitleAndASecondRunDoesSoOfflineFromTheCache) {
    auto server = server::LocalServer::start(serverOptions(kContentRoot));
    ASSERT_TRUE(server.ok()) << server.error().message;
    const std::string url = (*server)->baseUrl();
    {
        LogCapture log;
        auto app = start(url, data);
        // The screen starts black: the fader stands on opaque black.
        EXPECT_TRUE(shown(*app->world, "CanvasFade"));
        EXPECT_TRUE(app->fader->isProgress_NEUTRAL());
        EXPECT_EQ(app->controller->mProgress, Main::ePROGRESS::MAINTE_RUN);

        ASSERT_TRUE(app->runUntilTitle(log));
        EXPECT_TRUE(log.contains("ダウンロード完了"));
        EXPECT_TRUE(log.contains("ロード成功"));
        EXPECT_TRUE(inOrder(log, {"CsAssetBundleDL_sys_maintenance : ProgressEnd",
                                  "[_sys_common] load success.", kTitleLoaded}));
        EXPECT_FALSE(log.contains("ダウンロードエラー"));
        const App::Closing& c = app->closing;
        ASSERT_TRUE(c.seen);
        EXPECT_EQ(c.num, "4/4");
        EXPECT_EQ(c.percent, "100%");
        EXPECT_EQ(c.message, "Complete!");
        EXPECT_FLOAT_EQ(c.gauge, 1.0f);
        EXPECT_TRUE(c.commonComplete);
        EXPECT_TRUE(c.fadeComplete) << "the white fade completes before the scene changes";
        EXPECT_TRUE(c.fadeShown) << "and stays on the screen";
        EXPECT_EQ(c.fadeColor, Color(1, 1, 1, 1));
        EXPECT_FALSE(app->updateCanvasSeen) << "installed code equals the sample build number";
        EXPECT_FALSE(app->errorCanvasSeen);
        for (const std::string& name : kSystemBundles) {
            EXPECT_TRUE(app->world->service<Platform>().bundleCache().isCached(name, 1)) << name;
        }
    }

    (*server)->stop();
    LogCapture log;
    auto app = start(url, data);
    ASSERT_TRUE(app->runUntilTitle(log));
    EXPECT_EQ(log.count(".manifest has not found."), static_cast<int>(kSystemBundles.size()));
    EXPECT_FALSE(log.contains("ダウンロードエラー"));
    EXPECT_TRUE(log.contains("[_sys_common] load success."));
    EXPECT_EQ(app->closing.num, "4/4");
    EXPECT_FALSE(app->errorCanvasSeen);
}

TEST_F(SystemSequenceTest, MaintenanceHoldsOnItsCanvasForGood) {
    ContentHost host;
    Bundles bundles = sampleBundles();
    bundles["_sys_maintenance"] = maintenanceBundle(true);
    serve(host, bundles);
    LogCapture log;
    auto app = start(host, data);

    ASSERT_TRUE(app->world->runUntil(
        [&] { return shown(*app->world, "CanvasMaintenance (Clone)"); }, 20.0f));
    // Shown behind the black screen, which then fades out.
    EXPECT_TRUE(shown(*app->world, "CanvasFade"));
    ASSERT_TRUE(app->world->runUntil([&] { return app->fader->isProgress_COMPLETE(); }, 3.0f));
    EXPECT_FALSE(shown(*app->world, "CanvasFade")) << "a fade to transparent hides its canvas";
    EXPECT_TRUE(shown(*app->world, "CanvasMaintenance (Clone)"));

    app->world->runSeconds(60.0f);
    ASSERT_FALSE(log.contains(kTitleLoaded));
    EXPECT_TRUE(shown(*app->world, "CanvasMaintenance (Clone)"));
    EXPECT_TRUE(app->mainte->IsProgress_COMPLETE_STAND());
    EXPECT_TRUE(log.contains("CsAssetBundleDL_sys_maintenance : ProgressEnd"));
    EXPECT_EQ(requestsFor(host, "_sys_versioncheck"), 0) << "the app stops at maintenance";
    EXPECT_EQ(requestsFor(host, "_sys_common"), 0);
}

struct VersionCase {
    int buildAboveInstalled;
    bool offersUpdate;
};

TEST_F(SystemSequenceTest, TheUpdateCanvasHoldsOnlyForANewerBuildUntilAppUpdateAfter) {
    const VersionCase cases[] = {{1, true}, {0, false}, {-1, false}};
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.buildAboveInstalled);
        TempDir folder;
        ContentHost host;
        Bundles bundles = sampleBundles();
        const int installed = World().service<Device>().versionCode();
        bundles["_sys_versioncheck"] = versionBundle(installed + c.buildAboveInstalled);
        serve(host, bundles);
        LogCapture log;
        auto app = start(host, folder);
        auto& registry = ComponentRegistry::global();

        // Before the canvas is shown AppUpdateAfter does nothing, in either check phase.
        ASSERT_TRUE(registry.invoke(*app->controller, "AppUpdateAfter"));
        EXPECT_EQ(app->controller->mProgress, Main::ePROGRESS::MAINTE_RUN);
        ASSERT_TRUE(app->world->runUntil(
            [&] { return app->controller->mProgress == Main::ePROGRESS::VERSION_RUN; }, 20.0f));
        registry.invoke(*app->controller, "AppUpdateAfter");
        EXPECT_EQ(app->controller->mProgress, Main::ePROGRESS::VERSION_RUN);

        if (!c.offersUpdate) {
            ASSERT_TRUE(app->runUntilTitle(log));
            EXPECT_FALSE(app->updateCanvasSeen);
            continue;
        }
        ASSERT_TRUE(
            app->world->runUntil([&] { return shown(*app->world, "CanvasVersionCheck"); }, 20.0f));
        app->world->runSeconds(10.0f);
        ASSERT_FALSE(log.contains(kTitleLoaded)) << "the sequence waits";
        EXPECT_TRUE(shown(*app->world, "CanvasVersionCheck"));
        EXPECT_TRUE(app->version->IsProgress_COMPLETE_STAND());
        EXPECT_EQ(app->controller->mProgress, Main::ePROGRESS::VERSION_RUN);
        EXPECT_EQ(requestsFor(host, "_sys_common"), 0);

        // The canvas's "later" button is bound to AppUpdateAfter by name.
        auto* later = partOf<ui::Button>(*app->world, "CanvasVersionCheck", "btnUpdateAfter");
        later->click();
        EXPECT_FALSE(shown(*app->world, "CanvasVersionCheck"));
        EXPECT_EQ(app->controller->mProgress, Main::ePROGRESS::COMMON_RUN);
        ASSERT_TRUE(app->runUntilTitle(log));
        EXPECT_TRUE(app->closing.commonComplete);
    }
}

TEST_F(SystemSequenceTest, AFontAnswering404OnAFreshRunShowsTheErrorCanvasAndStays) {
    ContentHost host;
    Bundles bundles = sampleBundles();
    bundles.erase("_sys_font");
    serve(host, bundles);
    LogCapture log;
    auto app = start(host, data);

    ASSERT_TRUE(app->world->runUntil([&] { return shown(*app->world, "CanvasDLError"); }, 30.0f));
    app->world->runSeconds(20.0f);
    ASSERT_FALSE(log.contains(kTitleLoaded)) << "the app stays without its fonts";
    EXPECT_TRUE(shown(*app->world, "CanvasDLError"));
    EXPECT_FALSE(shown(*app->world, "CanvasDownload"));
    EXPECT_EQ(app->text("txtMessage")->text(), "DownLoad Error");
    EXPECT_TRUE(app->fader->isProgress_COMPLETE());
    EXPECT_FALSE(shown(*app->world, "CanvasFade")) << "the black fade revealed the error canvas";
    EXPECT_TRUE(log.contains("ダウンロードエラー"));
    // The load that follows finds no cached font and fails: the app stays without it.
    EXPECT_TRUE(log.contains("ロード失敗 : "));
    EXPECT_EQ(app->common->mProgress, Sub::LOAD_ASSETBUNDLE_FAILURE);
    EXPECT_EQ(app->controller->mProgress, Main::ePROGRESS::DL_ERROR_COMPLETE);
    EXPECT_EQ(app->error->mProgress, CsAssetBundleDL_sys_dlerror::ePROGRESS::COMPLETE);
    EXPECT_EQ(requestsFor(host, "_sys_spray"), 0);
    EXPECT_EQ(requestsFor(host, "_sys_item_icon"), 0);
    auto& cache = app->world->service<Platform>().bundleCache();
    EXPECT_FALSE(cache.isCached("_sys_font", 1));
    EXPECT_TRUE(cache.cachedVersions("_sys_font").empty());
}

struct FailOpenCase {
    const char* what;
    const char* bundle;
    // Empty: the host answers 404 for it.
    std::function<std::optional<assets::Bytes>()> served;
    bool errorCanvas;
};

TEST_F(SystemSequenceTest, AMaintenanceOrVersionCheckThatCannotBeMadeGoesOn) {
    const FailOpenCase cases[] = {
        {"maintenance bundle missing", "_sys_maintenance", [] { return std::nullopt; }, true},
        {"maintenance info template missing", "_sys_maintenance",
         [] {
             auto sample = assets::Bundle::fromBytes(sampleBundles().at("_sys_maintenance"));
             return bundleOf(
                 "_sys_maintenance",
                 {{"CanvasMaintenance", std::string(sample->asset("CanvasMaintenance")->text())}});
         },
         false},
        {"version bundle missing", "_sys_versioncheck", [] { return std::nullopt; }, true},
        {"version template without its component", "_sys_versioncheck",
         [] {
             return bundleOf("_sys_versioncheck", {{"VersionCheckInfo", templateText("X", "")}});
         },
         false},
    };
    for (const FailOpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        ContentHost host;
        Bundles bundles = sampleBundles();
        if (auto served = c.served()) {
            bundles[c.bundle] = *served;
        } else {
            bundles.erase(c.bundle);
        }
        serve(host, bundles);
        LogCapture log;
        auto app = start(host, folder);
        ASSERT_TRUE(app->runUntilTitle(log));
        EXPECT_TRUE(log.contains("check skipped"));
        EXPECT_EQ(app->errorCanvasSeen, c.errorCanvas);
        EXPECT_FALSE(app->updateCanvasSeen);
        EXPECT_TRUE(app->closing.commonComplete);
    }
}

struct TransientCase {
    const char* bundle;
    // True once the phase after the one whose load is held has begun.
    std::function<bool(App&)> nextPhaseStarted;
};

TEST_F(SystemSequenceTest, AfterAFailedDownloadThePhaseWaitsForTheLoadAndTheDecision) {
    const TransientCase cases[] = {
        {"_sys_maintenance", [](App& app) { return app.version->mProgress != Sub::NEUTRAL; }},
        {"_sys_font",
         [](App& app) {
             // The closing fade runs towards white.
             return partOf<ui::Image>(*app.world, "CanvasFade", "imgFade")->color().r > 0.0f;
         }},
    };
    for (const TransientCase& c : cases) {
        SCOPED_TRACE(c.bundle);
        TempDir folder;
        TestHttpsServer server;
        for (const auto& [name, bytes] : sampleBundles()) {
            std::string path = kBase + kSystem + name;
            std::string body(bytes.begin(), bytes.end());
            server.get(path + ".manifest", [manifest = assets::manifestText(assets::crc32(bytes))](
                                               const httplib::Request&, httplib::Response& res) {
                res.set_content(manifest, "text/plain");
            });
            const bool transient = name == c.bundle;
            server.get(path, [&server, body, transient](const httplib::Request& request,
                                                        httplib::Response& res) {
                if (transient && request.has_param("t")) {
                    res.status = 500;  // the download fails ...
                    return;
                }
                if (transient) {
                    server.hold();  // ... and the load's own request waits for the test
                }
                res.set_content(body, "application/octet-stream");
            });
        }
        ASSERT_TRUE(server.start());
        LogCapture log;
        auto app = start(server.url(""), folder);
        ASSERT_TRUE(app->world->runUntil([&] { return app->errorCanvasSeen; }, 30.0f));
        app->world->runSeconds(2.0f);
        ASSERT_FALSE(log.contains(kTitleLoaded));
        EXPECT_FALSE(c.nextPhaseStarted(*app)) << "the phase ended while its bundles loaded";
        server.releaseHeld();
        ASSERT_TRUE(app->runUntilTitle(log));
        EXPECT_TRUE(log.contains("[" + std::string(c.bundle) + "] load success."));
        EXPECT_TRUE(app->closing.commonComplete);
        EXPECT_FALSE(log.contains("check skipped"));
    }
}

TEST_F(SystemSequenceTest, ASecondRunOfASubSequenceDoesNothing) {
    ContentHost host;
    serve(host, sampleBundles());
    LogCapture log;
    auto app = start(host, data);
    ASSERT_TRUE(
        app->world->runUntil([&] { return app->common->IsProgress_COMPLETE_NEXT(); }, 30.0f));
    const std::vector<CsAssetBundleDL_sys_base*> subs = {app->mainte.get(), app->version.get(),
                                                         app->common.get()};
    std::vector<int> before;
    for (const std::string& name : kSystemBundles) {
        before.push_back(requestsFor(host, name));
    }
    for (CsAssetBundleDL_sys_base* sub : subs) {
        const Sub state = sub->mProgress;
        sub->Run();
        EXPECT_EQ(sub->mProgress, state);
    }
    app->world->runFrames(30);
    for (std::size_t i = 0; i < kSystemBundles.size(); ++i) {
        EXPECT_EQ(requestsFor(host, kSystemBundles[i]), before[i]) << kSystemBundles[i];
    }
    EXPECT_EQ(log.count("ダウンロード完了"), 3);
}

// Sub-sequences and the controller outside the shipped scene.
class SystemSequenceParts : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppComponents();
        PlatformSettings settings;
        settings.folders.dataDir = dir.path();
        settings.resourcesDir = PELMORAS_RESOURCES_DIR;
        ASSERT_TRUE(world.service<Platform>().configure(settings).ok());
    }
    TempDir dir;
    World world;
};

TEST_F(SystemSequenceParts, RunOnAnInactiveObjectIsRefusedAndCanBeRepeated) {
    Object* o = world.createObject("Common");
    o->setActive(false);
    auto* common = o->addComponent<CsAssetBundleDL_sys_common>();
    LogCapture log;
    common->Run();
    EXPECT_EQ(common->mProgress, Sub::NEUTRAL);
    EXPECT_TRUE(log.contains("inactive object"));

    // Active, but with no manager: the download and the load fail rather than hang.
    o->setActive(true);
    common->Run();
    EXPECT_TRUE(common->isDownloadFailed());
    world.runSeconds(1.0f);
    EXPECT_EQ(common->mProgress, Sub::LOAD_ASSETBUNDLE_FAILURE);
}

TEST_F(SystemSequenceParts, ErrorDisplayShowsItsCanvasOnce) {
    Object* canvas = world.createObject("CanvasDLError");
    canvas->setActive(false);
    auto* error = world.createObject("Error")->addComponent<CsAssetBundleDL_sys_dlerror>();
    error->objCanvas = canvas;
    error->Run();
    EXPECT_TRUE(canvas->activeSelf());
    EXPECT_EQ(error->mProgress, CsAssetBundleDL_sys_dlerror::ePROGRESS::COMPLETE);
    canvas->setActive(false);
    error->Run();
    EXPECT_FALSE(canvas->activeSelf());
}

TEST_F(SystemSequenceParts, AControllerMissingItsSceneReferencesDoesNotStart) {
    LogCapture log;
    auto* controller = world.createObject("System")->addComponent<Main>();
    EXPECT_TRUE(log.contains("the scene does not set imgFadeScreen"));
    EXPECT_TRUE(log.contains("the scene does not set error_"));
    world.runFrames(10);
    EXPECT_EQ(controller->mProgress, Main::ePROGRESS::NEUTRAL);
    EXPECT_EQ(controller->NextSceneName, "Title");
}

TEST_F(SystemSequenceParts, DecisionComponentsReadTheirFieldsFromTemplates) {
    auto maintenance = loadTemplate(
        world,
        templateText("MaintenanceInfo",
                     R"({"type": "CsSysMaintenanceInfo", "fields": {"MaintenanceFlg": true}})"));
    ASSERT_TRUE(maintenance.ok());
    EXPECT_TRUE((*maintenance)->getComponent<CsSysMaintenanceInfo>()->isMaintenance());
    auto version = loadTemplate(
        world,
        templateText("VersionCheckInfo",
                     R"({"type": "CsSysVersionCheckInfo", "fields": {"BuildNumber": 121}})"));
    ASSERT_TRUE(version.ok());
    EXPECT_EQ((*version)->getComponent<CsSysVersionCheckInfo>()->GetBuildNumber(), 121);
}

}  // namespace
}  // namespace pel::testing
