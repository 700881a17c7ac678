#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_assets.h"
#include "engine/core/content_limits.h"
#include "engine/core/world.h"
#include "engine/render/asset_types.h"
#include "engine/render/gltf.h"
#include "engine/render/image.h"
#include "engine/render/texture.h"
#include "tests/render/gltf_builder.h"

namespace pel::render::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A buffer view holding `bytes` (an accessor's view, its accessor dropped).
int rawView(GltfWriter& w, const Bytes& bytes) {
    const int accessor = w.accessor(bytes, 5121, "SCALAR", bytes.size());
    const int view = w.doc()["accessors"][accessor]["bufferView"];
    w.doc()["accessors"].erase(static_cast<std::size_t>(accessor));
    return view;
}

// A PNG whose header claims `side` x `side` pixels: a few hundred bytes, 1 GiB decoded at 16384.
Bytes pngClaiming(std::uint32_t side) {
    auto png = encodePng(Image::filled(1, 1, {1, 2, 3, 255}));
    Bytes bytes = png ? *png : Bytes{};
    const auto bigEndian = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    bigEndian(16, side);
    bigEndian(20, side);
    // The header chunk's CRC covers its type and its data.
    bigEndian(29, static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17)));
    bytes.resize(bytes.size() + 256, 0);
    return bytes;
}

Bytes jpeg(int side) {
    const Image image = Image::filled(side, side, {40, 120, 200, 255});
    Bytes out;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<Bytes*>(context);
            bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data),
                          static_cast<std::uint8_t*>(data) + size);
        },
        &out, side, side, 4, image.pixels.data(), 90);
    return out;
}

// The .glb with its JSON changed after the writer packed it.
Bytes repacked(GltfWriter w, const std::function<void(json&)>& edit) {
    const Bytes glb = w.glb();
    std::uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, glb.data() + 12, 4);
    json doc = json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
    edit(doc);
    std::string text = doc.dump();
    while (text.size() % 4 != 0) {
        text += ' ';
    }
    const Bytes bin(glb.begin() + 20 + jsonLength, glb.end());
    Bytes out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
    const auto total = static_cast<std::uint32_t>(12 + 8 + text.size() + bin.size());
    std::memcpy(out.data() + 8, &total, 4);
    const auto length = static_cast<std::uint32_t>(text.size());
    out.insert(out.end(), {0, 0, 0, 0, 'J', 'S', 'O', 'N'});
    std::memcpy(out.data() + 12, &length, 4);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

// A sparse accessor of `count` vectors with `entries` sparse entries behind views of one entry.
json sparseAccessor(GltfWriter& w, std::size_t count, std::size_t entries) {
    const int indices = rawView(w, Bytes(4, 0));
    const int values = rawView(w, Bytes(12, 0));
    return {{"componentType", kFloat},
            {"count", count},
            {"type", "VEC3"},
            {"sparse",
             {{"count", entries},
              {"indices", {{"bufferView", indices}, {"componentType", kUInt}}},
              {"values", {{"bufferView", values}}}}}};
}

// Small files that would make the reader allocate far more than a phone has, each with the
// reason it is refused for.
struct HostileModel {
    const char* what;
    std::function<Bytes()> bytes;
    std::string reason;
};

std::vector<HostileModel> hostileModels() {
    return {
        {"a blend shape of two billion sparse zeros",
         [] {
             GltfWriter w = figureWriter();
             w.doc()["accessors"].push_back(sparseAccessor(w, 2'000'000'000, 2'000'000'000));
             w.doc()["meshes"][0]["primitives"][0]["targets"][0]["POSITION"] =
                 w.doc()["accessors"].size() - 1;
             return w.glb();
         },
         "has 2000000000 elements with no data behind them, more than the 262144 a mesh may "
         "have"},
        {"two billion sparse entries for ten vertices",
         [] {
             GltfWriter w = figureWriter();
             w.doc()["accessors"].push_back(sparseAccessor(w, 10, 2'000'000'000));
             w.doc()["meshes"][0]["primitives"][0]["targets"][0]["POSITION"] =
                 w.doc()["accessors"].size() - 1;
             return w.glb();
         },
         "has 2000000000 sparse entries for 10 elements"},
        {"ten sparse entries behind one",
         [] {
             GltfWriter w = figureWriter();
             w.doc()["accessors"].push_back(sparseAccessor(w, 10, 10));
             w.doc()["meshes"][0]["primitives"][0]["targets"][0]["POSITION"] =
                 w.doc()["accessors"].size() - 1;
             return w.glb();
         },
         "its sparse entries reach beyond their buffer"},
        {"100000 blend shapes aliasing one accessor",
         [] {
             GltfWriter w = figureWriter();
             const json alias = w.doc()["meshes"][0]["primitives"][0]["targets"][0];
             w.doc()["meshes"][0]["primitives"][0]["targets"] = json::array();
             for (int i = 0; i < 100000; ++i) {
                 w.doc()["meshes"][0]["primitives"][0]["targets"].push_back(alias);
             }
             return w.glb();
         },
         "mesh Body: 100000 blend shapes, more than the 256 a mesh may have"},
        {"more vertices than a mesh may have, one accessor drawn twice",
         [] {
             GltfWriter w = figureWriter();
             const std::size_t n = kMaxMeshVertices / 2 + 1;
             const int positions = w.accessor(std::vector<float>(n * 3, 0.0f), kFloat, "VEC3", n);
             w.doc()["accessors"][positions]["min"] = {0, 0, 0};
             w.doc()["accessors"][positions]["max"] = {0, 0, 0};
             const json primitive = {{"attributes", {{"POSITION", positions}}}};
             w.doc()["meshes"][0]["primitives"] = {primitive, primitive};
             return w.glb();
         },
         "mesh Body: more than the 262144 vertices a mesh may have"},
        {"an image of 16384 x 16384 pixels in 300 bytes",
         [] {
             GltfWriter w = figureWriter();
             const int view = rawView(w, pngClaiming(16384));
             w.doc()["images"] = json::array({{{"bufferView", view}, {"mimeType", "image/png"}}});
             return w.glb();
         },
         "an image of 16384x16384 pixels is refused: images are at most 4096 pixels on a side"},
        {"an image whose view reaches beyond its buffer",
         [] {
             GltfWriter w = figureWriter();
             const int view = rawView(w, pngClaiming(2));
             w.doc()["bufferViews"][view]["byteLength"] = 1 << 30;
             w.doc()["images"] = json::array({{{"bufferView", view}, {"mimeType", "image/png"}}});
             return w.glb();
         },
         "reaches beyond its buffer"},
        {"100000 buffers each copying the binary chunk",
         [] {
             return repacked(figureWriter(), [](json& doc) {
                 const json buffer = doc["buffers"][0];
                 for (int i = 0; i < 100000; ++i) {
                     doc["buffers"].push_back(buffer);
                 }
             });
         },
         "buffer 1 has no address; only the first may stand for the binary chunk"},
        {"4097 nodes",
         [] {
             GltfWriter w = figureWriter();
             for (int i = 0; i < 4094; ++i) {
                 w.doc()["nodes"].push_back({{"name", "Extra"}});
             }
             return w.glb();
         },
         "4097 nodes, more than the 4096 a model may have"},
        {"20000 animation channels aliasing one accessor of 1000 keys",
         [] {
             GltfWriter w = figureWriter();
             std::vector<float> times;
             for (int k = 0; k < 1000; ++k) {
                 times.push_back(0.01f * static_cast<float>(k));
             }
             const int t = w.accessor(times, kFloat, "SCALAR", times.size());
             const int v = w.accessor(std::vector<float>(3000, 1.0f), kFloat, "VEC3", times.size());
             const json channel = {{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}};
             json channels = json::array();
             for (int i = 0; i < 20000; ++i) {
                 channels.push_back(channel);
             }
             w.doc()["animations"] = json::array({{{"name", "Many"},
                                                   {"channels", channels},
                                                   {"samplers", {{{"input", t}, {"output", v}}}}}});
             return w.glb();
         },
         "animation Many: its key"},
        {"a JSON part of 5 MiB",
         [] {
             GltfWriter w = figureWriter();
             w.doc()["extras"] = {{"padding", std::string(std::size_t{5} << 20, ' ')}};
             return w.glb();
         },
         "its JSON of 5.0 MiB is more than the 4.0 MiB a model file may have"},
    };
}

TEST(ContentLimitsTest, CountsAreCheckedAgainstTheBytesBehindThemAndTheLimits) {
    for (const HostileModel& hostile : hostileModels()) {
        MemoryBudget budget(kBundleMemoryBytes);
        auto model = loadGltf(hostile.bytes(), budget);
        ASSERT_FALSE(model) << hostile.what;
        EXPECT_NE(model.error().message.find(hostile.reason), std::string::npos)
            << hostile.what << ": " << model.error().message;
    }
}

TEST(ContentLimitsTest, WhatAModelKeepsStaysChargedAndWhatItReadWithIsHandedBack) {
    MemoryBudget budget(kBundleMemoryBytes);
    auto model = loadGltf(figureWriter().glb(), budget);
    ASSERT_TRUE(model) << model.error().message;
    // Ten vertices with a position, four bones and weights and six blend shapes; 24 indices;
    // two bind poses. The JSON's tree and the buffers' copy are handed back.
    const std::size_t vertex =
        sizeof(Vec3) + sizeof(glm::u16vec4) + sizeof(Vec4) + 6 * sizeof(Vec3);
    EXPECT_EQ(budget.used(), 10 * vertex + 24 * sizeof(std::uint32_t) + 2 * sizeof(Mat4));

    MemoryBudget tight(budget.used() + 1000);
    auto refused = loadGltf(animatedFigureGlb(), tight);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("reading its JSON would take"), std::string::npos)
        << refused.error().message;
}

TEST(ContentLimitsTest, ImagesAreChargedBeforeTheyAreDecoded) {
    constexpr std::size_t kPixels = 64 * 64 * 4;
    auto png = encodePng(Image::filled(64, 64, {9, 9, 9, 255}));
    ASSERT_TRUE(png);
    // A PNG is read row by row into the pixels it keeps; a JPEG decoder holds two copies more
    // while it works.
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t needs;
        std::string refusal;
    };
    const Case cases[] = {
        {"PNG", *png, kPixels,
         "an image of 64x64 pixels would take 16.0 KiB, more than the 16.0 KiB left"},
        {"JPEG", jpeg(64), 3 * kPixels,
         "decoding an image of 64x64 pixels would take 32.0 KiB, more than the 32.0 KiB left"},
    };
    for (const Case& c : cases) {
        MemoryBudget exact(c.needs);
        auto decoded = decodeImage(c.bytes, &exact);
        ASSERT_TRUE(decoded) << c.what << ": " << decoded.error().message;
        EXPECT_EQ(decoded->pixel(10, 10).a, 255) << c.what;
        EXPECT_EQ(exact.used(), kPixels) << c.what << ": the pixels kept stay charged";
        MemoryBudget tooSmall(c.needs - 1);
        auto refused = decodeImage(c.bytes, &tooSmall);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_NE(refused.error().message.find(c.refusal), std::string::npos)
            << c.what << ": " << refused.error().message;
        EXPECT_EQ(tooSmall.used(), 0u) << c.what << ": a refused image keeps nothing charged";
    }
    for (std::uint32_t side : {16384u, 4097u}) {
        auto huge = decodeImage(pngClaiming(side));
        ASSERT_FALSE(huge);
        EXPECT_NE(huge.error().message.find("images are at most 4096 pixels on a side"),
                  std::string::npos)
            << huge.error().message;
    }
    const Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    EXPECT_FALSE(decodeImage(bmp)) << "only PNG and JPEG are read";
}

class BundleBudgetTest : public ::testing::Test {
protected:
    BundleBudgetTest() { registerRenderAssetTypes(); }

    static assets::Bundle imageBundle(const std::string& name, int images) {
        assets::BundleWriter writer(name);
        auto png = encodePng(Image::filled(64, 64, {200, 100, 50, 255}));
        for (int i = 0; i < images; ++i) {
            EXPECT_TRUE(writer.add("Image" + std::to_string(i), assets::AssetKind::Image, *png));
        }
        auto bundle = assets::Bundle::fromBytes(*writer.toBytes());
        EXPECT_TRUE(bundle);
        return *bundle;
    }

    World world;
    assets::BundleAssets& assets = world.service<assets::BundleAssets>();
};

TEST_F(BundleBudgetTest, WhatABundleHoldsAtOnceStaysWithinItsBudget) {
    constexpr std::size_t kImage = 64 * 64 * 4;
    // Room for two and a half images.
    assets.setBundleBudget(5 * kImage / 2);
    const assets::Bundle stickers = imageBundle("stickers", 3);
    const assets::Bundle other = imageBundle("other", 1);
    auto first = assets.find<Texture>(&stickers, "Image0");
    auto second = assets.find<Texture>(&stickers, "Image1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(assets.bytesHeld("stickers"), 2 * kImage);
    auto third = assets.find<Texture>(&stickers, "Image2");
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message,
              "bundle stickers, asset \"Image2\": an image of 64x64 pixels would take 16.0 KiB, "
              "more than the 8.0 KiB left of a memory budget of 40.0 KiB");
    EXPECT_TRUE(assets.find<Texture>(&other, "Image0")) << "each bundle has its own budget";
    EXPECT_EQ(assets.find<Texture>(&stickers, "Image0")->get(), first->get())
        << "what is held is shared, not charged again";

    // What nobody holds any more is no longer charged.
    first = Error{"dropped"};
    EXPECT_EQ(assets.bytesHeld("stickers"), kImage);
}

// The worst of the files above, each in a bundle of its own, read under an address-space
// limit in a process of their own: a reader that allocated by a declared count would be
// killed there, where each is refused with the bundle, the asset and the reason named.
TEST(ContentLimitsDeathTest, TheWorstBundlesAreRefusedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve terabytes of shadow memory and cannot run under an "
                    "address-space limit; the fuzz target checks the reader there";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto readAll = [] {
        registerRenderAssetTypes();
        World world;
        auto& assets = world.service<assets::BundleAssets>();
        std::vector<std::pair<assets::Bundle, std::string>> bundles;
        int index = 0;
        for (const HostileModel& hostile : hostileModels()) {
            assets::BundleWriter writer("hostile_" + std::to_string(index++));
            EXPECT_TRUE(writer.add("Model", assets::AssetKind::Mesh, hostile.bytes()));
            auto bundle = assets::Bundle::fromBytes(*writer.toBytes());
            bundles.emplace_back(*bundle, hostile.reason);
        }
        assets::BundleWriter images("hostile_image");
        EXPECT_TRUE(images.add("Huge", assets::AssetKind::Image, pngClaiming(16384)));
        const assets::Bundle image = *assets::Bundle::fromBytes(*images.toBytes());

        // Room for one bundle's budget and the test's own needs, nothing like the gigabytes a
        // declared count would ask for.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{now + (rlim_t{768} << 20), now + (rlim_t{768} << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            std::exit(2);
        }
        int refused = 0;
        for (const auto& [bundle, reason] : bundles) {
            auto model = assets.find<const GltfModel>(&bundle, "Model");
            const std::string expected = "bundle " + bundle.name() + ", asset \"Model\": ";
            if (!model && model.error().message.starts_with(expected) &&
                model.error().message.find(reason) != std::string::npos) {
                ++refused;
            } else {
                std::fprintf(stderr, "not refused as expected: %s\n",
                             model ? "loaded" : model.error().message.c_str());
            }
        }
        auto texture = assets.find<Texture>(&image, "Huge");
        if (!texture &&
            texture.error().message.find("bundle hostile_image, asset \"Huge\": ") == 0) {
            ++refused;
        }
        std::fprintf(stderr, "%d of %zu refused\n", refused, bundles.size() + 1);
        std::exit(refused == static_cast<int>(bundles.size()) + 1 ? 0 : 1);
    };
    const std::string all = std::to_string(hostileModels().size() + 1);
    EXPECT_EXIT(readAll(), ::testing::ExitedWithCode(0), all + " of " + all + " refused");
}

// Inputs the fuzzer found once: each is still refused with a reason, and the seeds it starts
// from still load.
TEST(ContentLimitsTest, FuzzerFindsStayRefusedAndItsSeedsLoad) {
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    const std::filesystem::path fuzz = std::filesystem::path(PELMORAS_SOURCE_DIR) / "tests/fuzz";
    int regressions = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz / "regressions/gltf")) {
        MemoryBudget budget(kBundleMemoryBytes);
        auto model = loadGltf(read(entry.path()), budget);
        EXPECT_FALSE(model) << entry.path();
        EXPECT_FALSE(!model && model.error().message.empty()) << entry.path();
        ++regressions;
    }
    EXPECT_GT(regressions, 0);
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz / "gltf_corpus")) {
        auto model = loadGltf(read(entry.path()));
        EXPECT_TRUE(model) << entry.path() << ": " << (model ? "" : model.error().message);
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}

}  // namespace
}  // namespace pel::render::testing
