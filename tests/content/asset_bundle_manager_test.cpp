#include <regex>

#include "engine/render/register.h"
#include "engine/render/renderers.h"
#include "tests/content/content_fixture.h"

namespace pel::testing {

using namespace pel::app;
namespace {

using Kind = assets::AssetKind;

class BundleManagerTest : public ContentTest {};

TEST_F(BundleManagerTest, FirstRunStoresTheCrcThenAnUnchangedCrcMakesNoBundleRequest) {
    assets::Bytes common = makeBundle("_sys_common", {{"Greeting", "こんにちは"}});
    assets::Bytes font = makeBundle("_sys_font", {{"Font", "glyphs"}});
    host.putBundle(kSystem, "_sys_common", common);
    host.putBundle(kSystem, "_sys_font", font);
    initialize();
    LogCapture log;

    auto reports = download({{"_sys_common", kSystem}, {"_sys_font", kSystem}});
    ASSERT_FALSE(reports.empty());
    const Report& last = reports.back();
    EXPECT_TRUE(last.isComplete);
    EXPECT_EQ(last.fileIndex, 2);
    EXPECT_FALSE(last.error);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_FALSE(reports[i].isComplete) << "only the final report completes";
        EXPECT_LE(reports[i].fileIndex, 1);
    }
    EXPECT_EQ(platform().settings().getString("km_assetbundleversioncache__sys_common"),
              std::to_string(assets::crc32(common)));
    EXPECT_TRUE(platform().bundleCache().isCached("_sys_common", 1));
    EXPECT_EQ(host.count(kBase + kSystem + "_sys_common"), 1);

    // Every download carries its own time stamp: "?t=" and 14 digits.
    std::regex stamp("^[0-9]{14}$");
    for (const auto& r : host.received()) {
        auto t = r.params.find("t");
        ASSERT_NE(t, r.params.end()) << r.path;
        EXPECT_TRUE(std::regex_match(t->second, stamp)) << t->second;
    }

    // The app starts again: the manifest is asked for, the bundle comes from the cache.
    startWorld();
    initialize();
    download({{"_sys_common", kSystem}, {"_sys_font", kSystem}});
    EXPECT_EQ(host.count(kBase + kSystem + "_sys_common.manifest"), 2);
    EXPECT_EQ(host.count(kBase + kSystem + "_sys_common"), 1) << "no second bundle request";
    auto loaded = load({{"_sys_common", kSystem}});
    EXPECT_TRUE(loaded.first) << loaded.second.value_or("");
    auto greeting = AssetBundleManager::GetAsset(*world, "_sys_common", "Greeting", Kind::Text);
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->data.text(), "こんにちは");
    EXPECT_TRUE(log.contains("[_sys_common] load success."));
}

TEST_F(BundleManagerTest, AChangedCrcReplacesTheSettingAndTheCachedCopy) {
    host.putBundle(kSystem, "_sys_common", makeBundle("_sys_common", {{"Text", "old"}}));
    initialize();
    download({{"_sys_common", kSystem}});
    startWorld();
    assets::Bytes fresh = makeBundle("_sys_common", {{"Text", "new"}});
    host.putBundle(kSystem, "_sys_common", fresh);
    initialize();
    auto reports = download({{"_sys_common", kSystem}});
    EXPECT_TRUE(reports.back().isComplete);
    EXPECT_EQ(host.count(kBase + kSystem + "_sys_common"), 2);
    EXPECT_EQ(platform().settings().getString("km_assetbundleversioncache__sys_common"),
              std::to_string(assets::crc32(fresh)));
    ASSERT_TRUE(load({{"_sys_common", kSystem}}).first);
    EXPECT_EQ(AssetBundleManager::GetAsset(*world, "_sys_common", "Text")->data.text(), "new");
}

struct FailureCase {
    const char* what;
    std::function<void(ContentHost&, const assets::Bytes&)> serve;
};

TEST_F(BundleManagerTest, AFailedDownloadEndsTheBatchAndCachesNothing) {
    assets::Bytes good = makeBundle("_sys_font", {{"Font", "glyphs"}});
    const FailureCase cases[] = {
        {"404",
         [](ContentHost& h, const assets::Bytes&) {
             h.put(kBase + kSystem + "_sys_font.manifest", "CRC: 12\n");
             h.putStatus(kBase + kSystem + "_sys_font", 404);
         }},
        {"truncated body",
         [](ContentHost& h, const assets::Bytes& bytes) {
             h.put(kBase + kSystem + "_sys_font.manifest",
                   assets::manifestText(assets::crc32(bytes)));
             h.putTruncated(kBase + kSystem + "_sys_font", std::string(bytes.begin(), bytes.end()));
         }},
        {"an error page with status 200",
         [](ContentHost& h, const assets::Bytes&) {
             h.put(kBase + kSystem + "_sys_font.manifest", "CRC: 12\n");
             h.put(kBase + kSystem + "_sys_font", "<html>maintenance</html>");
         }},
        {"bytes that do not match the manifest",
         [](ContentHost& h, const assets::Bytes& bytes) {
             h.put(kBase + kSystem + "_sys_font.manifest",
                   assets::manifestText(assets::crc32(bytes) ^ 1u));
             h.put(kBase + kSystem + "_sys_font", std::string(bytes.begin(), bytes.end()));
         }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        ContentHost failing;
        c.serve(failing, good);
        failing.putBundle(kSystem, "_sys_spray", makeBundle("_sys_spray", {{"Can", "x"}}));
        TempDir folder;
        World w;
        PlatformSettings settings;
        settings.folders.dataDir = folder.path();
        settings.extraCaFile = TestCertificates::primary().caFile;
        ASSERT_TRUE(w.service<Platform>().configure(settings).ok());
        AssetBundleManager::Initialize(w, failing.baseUrl(), 1);
        LogCapture log;
        std::vector<Report> reports;
        AssetBundleManager::DownloadAssetBundle(
            w, std::vector<AssetBundleInfo>{{"_sys_font", kSystem}, {"_sys_spray", kSystem}},
            [&](float p, int i, bool done, std::optional<std::string> e) {
                reports.push_back({p, i, done, e});
            });
        w.runUntil([&] { return !reports.empty() && reports.back().error; }, 20.0f);
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(reports.back().error);
        EXPECT_EQ(reports.back().fileIndex, 0);
        EXPECT_EQ(reports.back().progress, 1.0f);
        for (const Report& r : reports) {
            EXPECT_FALSE(r.isComplete);
        }
        EXPECT_TRUE(log.contains("WWW download had an error:"));
        EXPECT_FALSE(w.service<Platform>().bundleCache().isCached("_sys_font", 1));
        w.runFrames(10);
        EXPECT_EQ(failing.count(kBase + kSystem + "_sys_spray"), 0)
            << "later bundles are not fetched";
    }
}

TEST_F(BundleManagerTest, UnreadableManifestsAreReportedAndTheBundleIsStillDownloaded) {
    const char* manifests[] = {"no crc here", "CRC: 4294967296\n", "CRC: -1\n", "CRC: 12abc\n"};
    for (const char* manifest : manifests) {
        SCOPED_TRACE(manifest);
        startWorld();
        initialize();
        host.putBundle(kSystem, "_sys_icons", makeBundle("_sys_icons", {{"a", "b"}}), manifest);
        LogCapture log;
        auto reports = download({{"_sys_icons", kSystem}});
        EXPECT_TRUE(reports.back().isComplete);
        EXPECT_TRUE(log.contains("_sys_icons.manifest has not found."));
        EXPECT_FALSE(platform().settings().hasKey("km_assetbundleversioncache__sys_icons"));
        ASSERT_TRUE(platform().bundleCache().clear("_sys_icons").ok());
    }
    // A carriage return before the line feed is only line-end noise.
    startWorld();
    initialize();
    assets::Bytes bytes = makeBundle("_sys_icons", {{"a", "b"}});
    host.putBundle(
        kSystem, "_sys_icons", bytes,
        "ManifestFileVersion: 0\r\nCRC: " + std::to_string(assets::crc32(bytes)) + "\r\n");
    download({{"_sys_icons", kSystem}});
    EXPECT_EQ(platform().settings().getString("km_assetbundleversioncache__sys_icons"),
              std::to_string(assets::crc32(bytes)));
}

TEST_F(BundleManagerTest, LoadingSkipsLoadedBundlesAndReportsOnce) {
    host.putBundle(kSystem, "_sys_common", makeBundle("_sys_common", {{"A", "1"}}));
    host.putBundle(kSystem, "_sys_font", makeBundle("_sys_font", {{"B", "2"}}));
    initialize();
    ASSERT_TRUE(load({{"_sys_common", kSystem}}).first);
    int calls = 0;
    AssetBundleManager::LoadAssetBundle(
        *world, std::vector<AssetBundleInfo>{{"_sys_common", kSystem}, {"_sys_font", kSystem}},
        [&](bool ok, std::optional<std::string> error) {
            ++calls;
            EXPECT_TRUE(ok);
            EXPECT_FALSE(error);
        });
    world->runSeconds(2.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(AssetBundleManager::GetAllLoadedAssetBundlesName(*world),
              (std::vector<std::string>{"_sys_common", "_sys_font"}));

    // A bundle that is not there ends the load with the error.
    LogCapture log;
    auto missing = load({{"_sys_missing", kSystem}});
    EXPECT_FALSE(missing.first);
    EXPECT_TRUE(missing.second && !missing.second->empty());
    EXPECT_TRUE(log.contains("error : "));

    AssetBundleManager::Unload(*world, "_sys_unknown");
    EXPECT_EQ(AssetBundleManager::GetAllLoadedAssetBundlesName(*world).size(), 2u);
    AssetBundleManager::Unload(*world, false, "");
    EXPECT_TRUE(AssetBundleManager::GetAllLoadedAssetBundlesName(*world).empty());
}

TEST_F(BundleManagerTest, ACachedCopyThatFailsItsCheckIsDownloadedAgain) {
    assets::Bytes bytes = makeBundle("_sys_common", {{"A", "1"}});
    host.putBundle(kSystem, "_sys_common", bytes);
    initialize();
    download({{"_sys_common", kSystem}});
    // Damage the cached file on disk (same size, other bytes).
    auto file = platform().bundleCache().folder() / "_sys_common" / "1.bundle";
    ASSERT_TRUE(std::filesystem::exists(file));
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-1, std::ios::end);
        f.put('\x5a');
    }
    startWorld();
    initialize();
    auto loaded = load({{"_sys_common", kSystem}});
    EXPECT_TRUE(loaded.first) << loaded.second.value_or("");
    EXPECT_EQ(host.count(kBase + kSystem + "_sys_common"), 2);
}

TEST_F(BundleManagerTest, ScrambledBundleIsDeScrambledOnceWhoeverAsksFirst) {
    assets::Bytes inner = makeBundle("item_00101", {{"Model", "figure"}, {"Icon", "png"}});
    assets::Bytes outer = scrambledBundle("item_00101", inner);
    host.putBundle("assetbundles_ver1.2.0/android/item/", "item_00101", outer);
    initialize();
    ASSERT_TRUE(load({{"item_00101", "assetbundles_ver1.2.0/android/item/"}}).first);
    LogCapture log;

    struct Fetch {
        std::vector<std::tuple<bool, int, bool, float, bool>> reports;
        std::string text;
    };
    Fetch first;
    Fetch second;
    auto fetch = [&](Fetch& into) {
        AssetBundleManager::GetAssetAsync(*world, "item_00101", "Model",
                                          [&into](std::optional<LoadedAsset> asset, int size,
                                                  bool loading, float progress, bool ok) {
                                              into.reports.emplace_back(asset.has_value(), size,
                                                                        loading, progress, ok);
                                              if (asset) {
                                                  into.text = std::string(asset->data.text());
                                              }
                                          });
    };
    // Two fetches in one frame: the second joins the first's work.
    fetch(first);
    fetch(second);
    world->runUntil([&] { return first.text == "figure" && second.text == "figure"; }, 5.0f);
    ASSERT_FALSE(first.reports.empty());
    EXPECT_EQ(first.reports.front(),
              std::make_tuple(false, static_cast<int>(inner.size()), true, 0.0f, false))
        << "the worker path first reports the size it is working on";
    EXPECT_TRUE(std::get<4>(first.reports.back()));
    EXPECT_TRUE(std::get<4>(second.reports.back()));
    EXPECT_EQ(log.count("[item_00101] is decryped."), 1);

    // Later fetches find the plain bundle: synchronous and step by step.
    EXPECT_EQ(AssetBundleManager::GetAsset(*world, "item_00101", "Icon")->data.text(), "png");
    Fetch third;
    fetch(third);
    world->runFrames(3);
    EXPECT_EQ(third.text, "figure");
    EXPECT_EQ(std::get<1>(third.reports.back()), 0) << "a plain bundle reports size 0";
    EXPECT_EQ(log.count("[item_00101] is decryped."), 1);
}

TEST_F(BundleManagerTest, SynchronousFetchDeScramblesAndJoinsARunningStepByStepFetch) {
    assets::Bytes inner = makeBundle("item_00201", {{"Model", "wing"}});
    host.putBundle("item/", "item_00201", scrambledBundle("item_00201", inner));
    initialize();
    ASSERT_TRUE(load({{"item_00201", "item/"}}).first);
    LogCapture log;
    bool asyncDone = false;
    AssetBundleManager::GetAssetAsync(*world, "item_00201", "Model",
                                      [&](std::optional<LoadedAsset> a, int, bool, float, bool ok) {
                                          asyncDone = ok && a && a->data.text() == "wing";
                                      });
    // While the worker runs, a synchronous fetch waits for it rather than starting again.
    auto sync = AssetBundleManager::GetAsset(*world, "item_00201", "Model");
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->data.text(), "wing");
    world->runUntil([&] { return asyncDone; }, 5.0f);
    EXPECT_TRUE(asyncDone);
    EXPECT_EQ(log.count("[item_00201] is decryped."), 1);
}

TEST_F(BundleManagerTest, FetchesOfMissingThingsFailAndNeverReportSuccessWithoutAnAsset) {
    host.putBundle(kSystem, "_sys_common", makeBundle("_sys_common", {{"A", "1"}}));
    initialize();
    ASSERT_TRUE(load({{"_sys_common", kSystem}}).first);
    LogCapture log;
    EXPECT_FALSE(AssetBundleManager::GetAsset(*world, "_sys_nothing", "A"));
    EXPECT_TRUE(log.contains("Could not load A. because _sys_nothing has not loaded."));
    EXPECT_FALSE(AssetBundleManager::GetAsset(*world, "_sys_common", "Missing"));
    EXPECT_FALSE(AssetBundleManager::GetAsset(*world, "_sys_common", "A", Kind::Image));
    EXPECT_FALSE(AssetBundleManager::Contains(*world, "_sys_nothing", "A"));
    EXPECT_TRUE(AssetBundleManager::Contains(*world, "_sys_common", "A"));

    std::vector<bool> outcomes;
    auto record = [&](std::optional<LoadedAsset> asset, int, bool loading, float, bool ok) {
        EXPECT_FALSE(ok && !asset) << "success always carries the asset";
        if (!loading) {
            outcomes.push_back(ok);
        }
    };
    AssetBundleManager::GetAssetAsync(*world, "_sys_common", "Missing", record);
    AssetBundleManager::GetAssetAsync(*world, "_sys_nothing", "A", record);
    world->runFrames(5);
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
}

// Item templates name assets of their own bundle (after de-scrambling it); a template naming
// an asset its bundle lacks is refused with both named, and the other items still load.
TEST_F(BundleManagerTest, ItemTemplatesTakeTheirAssetsFromTheirOwnBundle) {
    render::registerRenderComponents();
    auto itemBundle = [](const std::string& name, const std::string& material) {
        assets::BundleWriter writer(name);
        const std::string model = R"({ "format": "pelmoras-objects", "version": 1,
          "objects": [ { "name": "Model", "components": [ { "type": "MeshRenderer",
            "fields": { "materials": [ { "asset": ")" +
                                  material + R"(" } ] } } ] } ] })";
        EXPECT_TRUE(writer.add("Model", Kind::Template, std::string_view(model)));
        EXPECT_TRUE(writer.add("Paint", Kind::Material,
                               std::string_view(R"({ "shader": "Toon/Figure" })")));
        return *writer.toBytes();
    };
    const std::string kItem = "assetbundles_ver1.2.0/android/item/";
    host.putBundle(kItem, "item_00101",
                   scrambledBundle("item_00101", itemBundle("item_00101", "Paint")));
    host.putBundle(kItem, "item_00201", itemBundle("item_00201", "Lacquer"));
    host.putBundle(kItem, "item_00301", itemBundle("item_00301", "Paint"));
    initialize();
    ASSERT_TRUE(load({{"item_00101", kItem}, {"item_00201", kItem}, {"item_00301", kItem}}).first);
    LogCapture log;

    std::shared_ptr<Object> good = AssetBundleManager::GetTemplate(*world, "item_00101", "Model");
    ASSERT_NE(good, nullptr);
    auto* renderer = good->getComponent<render::MeshRenderer>();
    ASSERT_NE(renderer->sharedMaterial(), nullptr);
    EXPECT_EQ(renderer->sharedMaterial()->shaderName(), "Toon/Figure");

    EXPECT_EQ(AssetBundleManager::GetTemplate(*world, "item_00201", "Model"), nullptr);
    EXPECT_TRUE(log.contains("[item_00201] template Model cannot be read"));
    EXPECT_TRUE(log.contains("bundle item_00201 has no material asset \"Lacquer\""));

    std::shared_ptr<Object> other = AssetBundleManager::GetTemplate(*world, "item_00301", "Model");
    ASSERT_NE(other, nullptr);
    // Same name, another bundle: its own material.
    EXPECT_NE(other->getComponent<render::MeshRenderer>()->sharedMaterial(),
              renderer->sharedMaterial());
}

TEST_F(BundleManagerTest, BeforeInitializeEveryRequestAnswersWithAFailure) {
    LogCapture log;
    EXPECT_FALSE(AssetBundleManager::Initialized(*world));
    EXPECT_TRUE(log.contains("AssetBundleManager has not been Initialized."));
    std::optional<std::string> downloadError;
    AssetBundleManager::DownloadAssetBundle(
        *world, "_sys_common",
        [&](float, int, bool, std::optional<std::string> e) { downloadError = e; });
    std::optional<bool> loaded;
    AssetBundleManager::LoadAssetBundle(*world, "_sys_common",
                                        [&](bool ok, std::optional<std::string>) { loaded = ok; });
    std::optional<bool> fetched;
    AssetBundleManager::GetAssetAsync(
        *world, "_sys_common", "A",
        [&](std::optional<LoadedAsset>, int, bool, float, bool ok) { fetched = ok; });
    EXPECT_TRUE(downloadError.has_value());
    EXPECT_EQ(loaded, false);
    EXPECT_EQ(fetched, false);
    EXPECT_FALSE(AssetBundleManager::GetAsset(*world, "_sys_common", "A"));

    initialize();
    log.clear();
    initialize();
    EXPECT_TRUE(log.contains("Has initialized."));
    ASSERT_NE(world->findObject("AssetBundleManager"), nullptr);
    EXPECT_TRUE(world->findObject("AssetBundleManager")->keptAcrossScenes());
}

TEST(BundleAddresses, JoinWithOneSlashAndRefuseEscapes) {
    struct Case {
        const char* base;
        const char* sub;
        const char* name;
        std::optional<std::string> joined;
    };
    const Case cases[] = {
        {"https://h/apps/pelmoras/", "assetbundles_ver1.2.0/android/system/", "_sys_common",
         "https://h/apps/pelmoras/assetbundles_ver1.2.0/android/system/_sys_common"},
        {"https://h/apps/pelmoras", "item", "item_1", "https://h/apps/pelmoras/item/item_1"},
        {"https://h/apps/pelmoras//", "", "a", "https://h/apps/pelmoras/a"},
        {"https://h/", "../secret/", "a", std::nullopt},
        {"https://h/", "/etc/", "a", std::nullopt},
        {"https://h/", "", "..", std::nullopt},
        {"https://h/", "", "a/b", std::nullopt},
        {"https://h/", "", "", std::nullopt},
        {"https://h/", "a//b/", "c", std::nullopt},
        {"https://h/", "", "a?x=1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " | " + c.name);
        EXPECT_EQ(AssetBundleManager::JoinAddress(c.base, c.sub, c.name), c.joined);
    }
}

TEST(BundleAddresses, TimeStampJoinsWithQuestionMarkOrAmpersand) {
    World world;
    world.setWallClock([] { return std::chrono::system_clock::from_time_t(1700000000); });
    std::regex plain(R"(^https://h/a\?t=[0-9]{14}$)");
    std::regex query(R"(^https://h/a\?x=1&t=[0-9]{14}$)");
    EXPECT_TRUE(std::regex_match(AssetBundleManager::TimeStamped(world, "https://h/a"), plain));
    EXPECT_TRUE(std::regex_match(AssetBundleManager::TimeStamped(world, "https://h/a?x=1"), query));
}

}  // namespace
}  // namespace pel::testing
