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
    auto greeting = AssetBundleManager::of(*world).GetAsset("_sys_common", "Greeting", Kind::Text);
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
    EXPECT_EQ(AssetBundleManager::of(*world).GetAsset("_sys_common", "Text")->data.text(), "new");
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
        AssetBundleManager::of(w).Initialize(failing.baseUrl(), 1);
        LogCapture log;
        std::vector<Report> reports;
        AssetBundleManager::of(w).DownloadAssetBundle(
            std::vector<AssetBundleInfo>{{"_sys_font", kSystem}, {"_sys_spray", kSystem}},
            [&](const DownloadProgressReport& got) {
                const auto& p = got.progress;
                const auto& i = got.fileIndex;
                const auto& done = got.isComplete;
                const auto& e = got.error;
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
        // One error line says why: the text is not repeated in a line of its own.
        const std::string why = *reports.back().error;
        int errorLines = 0;
        for (const auto& line : log.lines()) {
            errorLines +=
                line.level == log::Level::Error && line.text.find(why) != std::string::npos;
        }
        EXPECT_EQ(errorLines, 1) << why;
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
    AssetBundleManager::of(*world).LoadAssetBundle(
        std::vector<AssetBundleInfo>{{"_sys_common", kSystem}, {"_sys_font", kSystem}},
        [&](const LoadCompleteReport& got) {
            const auto& ok = got.isSuccess;
            const auto& error = got.error;
            ++calls;
            EXPECT_TRUE(ok);
            EXPECT_FALSE(error);
        });
    world->runSeconds(2.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(AssetBundleManager::of(*world).GetAllLoadedAssetBundlesName(),
              (std::vector<std::string>{"_sys_common", "_sys_font"}));

    // A bundle that is not there ends the load with the error.
    LogCapture log;
    auto missing = load({{"_sys_missing", kSystem}});
    EXPECT_FALSE(missing.first);
    EXPECT_TRUE(missing.second && !missing.second->empty());
    EXPECT_TRUE(log.contains("error : "));

    AssetBundleManager::of(*world).Unload("_sys_unknown");
    EXPECT_EQ(AssetBundleManager::of(*world).GetAllLoadedAssetBundlesName().size(), 2u);
    AssetBundleManager::of(*world).Unload(false, "");
    EXPECT_TRUE(AssetBundleManager::of(*world).GetAllLoadedAssetBundlesName().empty());
}

TEST_F(BundleManagerTest, TwoLoadsOfOneUncachedBundleShareOneRequestAndBothEndAlike) {
    host.putBundle(kSystem, "_sys_spray", makeBundle("_sys_spray", {{"Can", "red"}}));
    initialize();
    std::vector<LoadCompleteReport> ends[2];
    auto loadInto = [this](std::vector<LoadCompleteReport>& into, AssetBundleInfo info) {
        AssetBundleManager::of(*world).LoadAssetBundle(
            std::move(info), [&into](const LoadCompleteReport& got) { into.push_back(got); });
    };
    // Both start before either request is answered.
    loadInto(ends[0], {"_sys_spray", kSystem});
    loadInto(ends[1], {"_sys_spray", kSystem});
    world->runUntil([&] { return !ends[0].empty() && !ends[1].empty(); }, 20.0f);
    for (const auto& reports : ends) {
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].isSuccess) << reports[0].error.value_or("");
        EXPECT_FALSE(reports[0].error);
    }
    EXPECT_EQ(host.count(kBase + kSystem + "_sys_spray"), 1) << "the second joined the first";
    EXPECT_EQ(AssetBundleManager::of(*world).GetAsset("_sys_spray", "Can")->data.text(), "red");

    // A failing load fails both with its error, and leaves nothing behind: a later load asks
    // the server again.
    ends[0].clear();
    ends[1].clear();
    LogCapture log;
    loadInto(ends[0], {"_sys_absent", kSystem});
    loadInto(ends[1], {"_sys_absent", kSystem});
    world->runUntil([&] { return !ends[0].empty() && !ends[1].empty(); }, 20.0f);
    ASSERT_EQ(ends[0].size(), 1u);
    ASSERT_EQ(ends[1].size(), 1u);
    EXPECT_FALSE(ends[0][0].isSuccess);
    EXPECT_FALSE(ends[1][0].isSuccess);
    ASSERT_TRUE(ends[0][0].error);
    EXPECT_EQ(ends[0][0].error, ends[1][0].error);
    EXPECT_EQ(host.count(kBase + kSystem + "_sys_absent"), 1);
    host.putBundle(kSystem, "_sys_absent", makeBundle("_sys_absent", {{"A", "1"}}));
    EXPECT_TRUE(load({{"_sys_absent", kSystem}}).first);
    EXPECT_EQ(host.count(kBase + kSystem + "_sys_absent"), 2);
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
        AssetBundleManager::of(*world).GetAssetAsync(
            "item_00101", "Model", [&into](const AsyncLoadAssetReport& got) {
                const auto& asset = got.asset;
                const auto& size = got.fileSizeMax;
                const auto& loading = got.isLoading;
                const auto& progress = got.progress;
                const auto& ok = got.isSuccess;
                into.reports.emplace_back(asset.has_value(), size, loading, progress, ok);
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
    EXPECT_EQ(AssetBundleManager::of(*world).GetAsset("item_00101", "Icon")->data.text(), "png");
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
    AssetBundleManager::of(*world).GetAssetAsync(
        "item_00201", "Model", [&](const AsyncLoadAssetReport& got) {
            const auto& a = got.asset;
            const auto& ok = got.isSuccess;
            asyncDone = ok && a && a->data.text() == "wing";
        });
    // While the worker runs, a synchronous fetch waits for it rather than starting again.
    auto sync = AssetBundleManager::of(*world).GetAsset("item_00201", "Model");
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
    EXPECT_FALSE(AssetBundleManager::of(*world).GetAsset("_sys_nothing", "A"));
    EXPECT_TRUE(log.contains("Could not load A. because _sys_nothing has not loaded."));
    EXPECT_FALSE(AssetBundleManager::of(*world).GetAsset("_sys_common", "Missing"));
    EXPECT_FALSE(AssetBundleManager::of(*world).GetAsset("_sys_common", "A", Kind::Image));
    EXPECT_FALSE(AssetBundleManager::of(*world).Contains("_sys_nothing", "A"));
    EXPECT_TRUE(AssetBundleManager::of(*world).Contains("_sys_common", "A"));

    std::vector<bool> outcomes;
    auto record = [&](const AsyncLoadAssetReport& got) {
        const auto& asset = got.asset;
        const auto& loading = got.isLoading;
        const auto& ok = got.isSuccess;
        EXPECT_FALSE(ok && !asset) << "success always carries the asset";
        if (!loading) {
            outcomes.push_back(ok);
        }
    };
    AssetBundleManager::of(*world).GetAssetAsync("_sys_common", "Missing", record);
    AssetBundleManager::of(*world).GetAssetAsync("_sys_nothing", "A", record);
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

    std::shared_ptr<Object> good =
        AssetBundleManager::of(*world).GetTemplate("item_00101", "Model");
    ASSERT_NE(good, nullptr);
    auto* renderer = good->getComponent<render::MeshRenderer>();
    ASSERT_NE(renderer->sharedMaterial(), nullptr);
    EXPECT_EQ(renderer->sharedMaterial()->shaderName(), "Toon/Figure");

    EXPECT_EQ(AssetBundleManager::of(*world).GetTemplate("item_00201", "Model"), nullptr);
    EXPECT_TRUE(log.contains("[item_00201] template Model cannot be read"));
    EXPECT_TRUE(log.contains("bundle item_00201 has no material asset \"Lacquer\""));

    std::shared_ptr<Object> other =
        AssetBundleManager::of(*world).GetTemplate("item_00301", "Model");
    ASSERT_NE(other, nullptr);
    // Same name, another bundle: its own material.
    EXPECT_NE(other->getComponent<render::MeshRenderer>()->sharedMaterial(),
              renderer->sharedMaterial());
}

TEST_F(BundleManagerTest, BeforeInitializeEveryRequestAnswersWithAFailure) {
    LogCapture log;
    EXPECT_FALSE(AssetBundleManager::of(*world).Initialized());
    EXPECT_TRUE(log.contains("AssetBundleManager has not been Initialized."));
    std::optional<std::string> downloadError;
    AssetBundleManager::of(*world).DownloadAssetBundle("_sys_common",
                                                       [&](const DownloadProgressReport& got) {
                                                           const auto& e = got.error;
                                                           downloadError = e;
                                                       });
    std::optional<bool> loaded;
    AssetBundleManager::of(*world).LoadAssetBundle("_sys_common",
                                                   [&](const LoadCompleteReport& got) {
                                                       const auto& ok = got.isSuccess;
                                                       loaded = ok;
                                                   });
    std::optional<bool> fetched;
    AssetBundleManager::of(*world).GetAssetAsync("_sys_common", "A",
                                                 [&](const AsyncLoadAssetReport& got) {
                                                     const auto& ok = got.isSuccess;
                                                     fetched = ok;
                                                 });
    EXPECT_TRUE(downloadError.has_value());
    EXPECT_EQ(loaded, false);
    EXPECT_EQ(fetched, false);
    EXPECT_FALSE(AssetBundleManager::of(*world).GetAsset("_sys_common", "A"));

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
    EXPECT_TRUE(std::regex_match(AssetBundleManager::of(world).TimeStamped("https://h/a"), plain));
    EXPECT_TRUE(
        std::regex_match(AssetBundleManager::of(world).TimeStamped("https://h/a?x=1"), query));
}

}  // namespace
}  // namespace pel::testing
