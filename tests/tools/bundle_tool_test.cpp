// The content tool run as a program, the way the build and content authors use it.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/assets/bundle.h"
#include "engine/assets/manifest.h"
#include "engine/crypto/scrambler.h"
#include "engine/storage/file_io.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace pel::assets {
namespace {

namespace fs = std::filesystem;

using testing::ProgramRun;
using testing::runProgram;
using testing::slurp;

void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class BundleToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(mScratch);
        writeText(src() / "bundle.json", R"({
  "name": "_sys_common",
  "assets": [
    {"name": "Pelmoras - AssetBundleItem", "kind": "text", "file": "catalogue.csv"},
    {"name": "CanvasMaintenance", "kind": "template", "file": "canvases/maintenance.json"},
    {"name": "icon_01", "kind": "image", "file": "icon.bin"}
  ]
})");
        writeText(src() / "catalogue.csv", "no,name\n001,Aoi\n");
        writeText(src() / "canvases" / "maintenance.json",
                  R"({"format": "pelmoras-objects", "version": 1, "objects": [{"name": "C"}]})");
        writeText(src() / "icon.bin", std::string("\x89PNG\0\x01\xff", 7));
    }

    ProgramRun tool(const std::vector<std::string>& args) {
        return runProgram(PELMORAS_BUNDLE_TOOL, args, mScratch);
    }
    fs::path src() const { return mDir / "src"; }
    fs::path out(const std::string& name) const { return mDir / "out" / name; }

    testing::TempDir mDir;
    fs::path mScratch = mDir / "scratch";
};

TEST_F(BundleToolTest, PackListAndLoadGiveTheSameAssets) {
    const fs::path bundlePath = out("_sys_common");
    const ProgramRun packed = tool({"pack", src().string(), bundlePath.string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;

    const ProgramRun listed = tool({"list", bundlePath.string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const auto sizeOf = [&](const char* file) {
        return std::to_string(fs::file_size(src() / file));
    };
    EXPECT_EQ(listed.out, "Pelmoras - AssetBundleItem\ttext\t" + sizeOf("catalogue.csv") +
                              "\nCanvasMaintenance\ttemplate\t" +
                              sizeOf("canvases/maintenance.json") + "\nicon_01\timage\t" +
                              sizeOf("icon.bin") + "\n");

    auto bytes = readFile(bundlePath);
    ASSERT_TRUE(bytes);
    for (const auto& bundle : {Bundle::fromFile(bundlePath), Bundle::fromMemory(*bytes)}) {
        ASSERT_TRUE(bundle) << bundle.error().message;
        EXPECT_EQ(bundle->name(), "_sys_common");
        ASSERT_EQ(bundle->assets().size(), 3u);
        EXPECT_EQ(bundle->asset("Pelmoras - AssetBundleItem", AssetKind::Text)->text(),
                  slurp(src() / "catalogue.csv"));
        EXPECT_EQ(bundle->asset("CanvasMaintenance", AssetKind::Template)->text(),
                  slurp(src() / "canvases" / "maintenance.json"));
        EXPECT_EQ(bundle->asset("icon_01", AssetKind::Image)->text(), slurp(src() / "icon.bin"));
    }
}

TEST_F(BundleToolTest, NameOptionOverridesTheManifest) {
    const ProgramRun packed =
        tool({"pack", "--name", "_sys_other", src().string(), out("other").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(Bundle::fromFile(out("other"))->name(), "_sys_other");
}

TEST_F(BundleToolTest, ScrambleThenDescrambleGivesTheOriginalBundle) {
    const fs::path plain = out("_sys_common");
    const fs::path scrambledPath = out("scrambled");
    ASSERT_EQ(tool({"pack", src().string(), plain.string()}).exitCode, 0);
    const ProgramRun scrambled = tool({"scramble", plain.string(), scrambledPath.string()});
    ASSERT_EQ(scrambled.exitCode, 0) << scrambled.err;

    const auto outer = Bundle::fromFile(scrambledPath);
    ASSERT_TRUE(outer) << outer.error().message;
    EXPECT_EQ(outer->name(), "_sys_common");
    ASSERT_EQ(outer->assets().size(), 2u);
    EXPECT_TRUE(outer->asset("____cryptosign_____sys_common", AssetKind::Text));
    const auto data = outer->asset("_sys_common", AssetKind::Text);
    ASSERT_TRUE(data);

    const auto original = readFile(plain);
    ASSERT_TRUE(original);
    ASSERT_EQ(data->size(), original->size());
    EXPECT_NE(std::vector<std::uint8_t>(data->bytes().begin(), data->bytes().end()), *original);
    EXPECT_EQ(crypto::scramble(data->bytes(), crypto::kContentKey), *original);
    const auto inner = Bundle::fromBytes(crypto::scramble(data->bytes(), crypto::kContentKey));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->name(), "_sys_common");
    EXPECT_EQ(inner->assets().size(), 3u);

    // A scrambled bundle is not scrambled twice.
    const ProgramRun again = tool({"scramble", scrambledPath.string(), out("twice").string()});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_NE(again.err.find("scrambled already"), std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(out("twice")));
}

TEST_F(BundleToolTest, ExtractWritesOneAssetOfAPlainOrScrambledBundle) {
    const fs::path plain = out("_sys_common");
    const fs::path scrambledPath = out("scrambled");
    ASSERT_EQ(tool({"pack", src().string(), plain.string()}).exitCode, 0);
    ASSERT_EQ(tool({"scramble", plain.string(), scrambledPath.string()}).exitCode, 0);
    for (const fs::path& bundle : {plain, scrambledPath}) {
        const fs::path icon = out("extracted") / bundle.filename() / "icon.png";
        const ProgramRun run = tool({"extract", bundle.string(), "icon_01", icon.string()});
        ASSERT_EQ(run.exitCode, 0) << bundle << run.err;
        EXPECT_EQ(slurp(icon), slurp(src() / "icon.bin")) << bundle;
        const fs::path canvas = out("extracted") / bundle.filename() / "canvas.json";
        ASSERT_EQ(tool({"extract", bundle.string(), "CanvasMaintenance", canvas.string()}).exitCode,
                  0);
        EXPECT_EQ(slurp(canvas), slurp(src() / "canvases" / "maintenance.json"));
    }

    // A missing asset names the bundle and the asset, and writes nothing.
    const ProgramRun missing =
        tool({"extract", scrambledPath.string(), "Figure01A", out("m").string()});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("bundle _sys_common has no asset \"Figure01A\""), std::string::npos)
        << missing.err;
    EXPECT_FALSE(fs::exists(out("m")));

    // A bundle marked scrambled whose inner bytes are no bundle is refused, not written out.
    BundleWriter broken("_sys_common");
    ASSERT_TRUE(broken.add("____cryptosign_____sys_common", AssetKind::Text, "scrambled"));
    ASSERT_TRUE(broken.add("_sys_common", AssetKind::Text, std::string_view("not a bundle")));
    ASSERT_TRUE(writeFileAtomic(out("broken"), *broken.toBytes()));
    const ProgramRun bad = tool({"extract", out("broken").string(), "icon_01", out("b").string()});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_NE(bad.err.find("scrambled bundle inside is broken"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(out("b")));
}

TEST_F(BundleToolTest, ManifestCarriesTheZlibCrcOfTheFile) {
    const fs::path bundlePath = out("_sys_common");
    ASSERT_EQ(tool({"pack", src().string(), bundlePath.string()}).exitCode, 0);
    const ProgramRun made = tool({"manifest", bundlePath.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const std::string manifest = slurp(bundlePath.string() + ".manifest");
    const ProgramRun python =
        runProgram("python3",
                   {"-c", "import zlib,sys; print(zlib.crc32(open(sys.argv[1],'rb').read()))",
                    bundlePath.string()},
                   mScratch);
    ASSERT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(manifest, "CRC: " + python.out);
    EXPECT_EQ(manifestCrc(manifest), *crc32OfFile(bundlePath));
}

TEST_F(BundleToolTest, EncryptThenDecryptRestoresTheFile) {
    writeText(mDir / "AESConfig.json", R"({"password": "pässwörd", "salt": "salt-of-the-earth"})");
    writeText(mDir / "other.json", R"({"password": "other", "salt": "salt-of-the-earth"})");
    const fs::path plain = mDir / "plain.bin";
    writeText(plain, std::string(64, 'x'));
    const std::string config = (mDir / "AESConfig.json").string();

    ASSERT_EQ(tool({"encrypt", "--config", config, plain.string(), out("enc").string()}).exitCode,
              0);
    const std::string encrypted = slurp(out("enc"));
    EXPECT_EQ(encrypted.size(), 96u);
    EXPECT_EQ(encrypted.find("xxxxxxxx"), std::string::npos);
    ASSERT_EQ(
        tool({"decrypt", "--config", config, out("enc").string(), out("dec").string()}).exitCode,
        0);
    EXPECT_EQ(slurp(out("dec")), slurp(plain));

    const ProgramRun wrongKey = tool({"decrypt", "--config", (mDir / "other.json").string(),
                                      out("enc").string(), out("wrong").string()});
    EXPECT_NE(wrongKey.exitCode, 0);
    EXPECT_FALSE(fs::exists(out("wrong")));
    EXPECT_EQ(wrongKey.err.find("pässwörd"), std::string::npos);
    EXPECT_EQ(wrongKey.err.find("other\""), std::string::npos);
}

TEST_F(BundleToolTest, BadInputFailsWithAMessageAndWritesNothing) {
    struct Case {
        const char* what;
        std::string manifest;           // bundle.json to use; empty keeps the fixture's
        std::vector<std::string> args;  // with SRC and OUT for the source folder and output
        std::string message;            // part of the error text
    };
    const std::string goodAsset = R"({"name": "a", "kind": "text", "file": "catalogue.csv"})";
    auto withAssets = [](const std::string& assets) {
        return R"({"name": "b", "assets": [)" + assets + "]}";
    };
    const std::vector<Case> cases = {
        {"no subcommand", "", {}, ""},
        {"unknown subcommand", "", {"unpack", "SRC", "OUT"}, ""},
        {"pack without output", "", {"pack", "SRC"}, "OUT_FILE"},
        {"missing folder", "", {"pack", "SRC/none", "OUT"}, "not a folder"},
        {"manifest not JSON", "{nope", {"pack", "SRC", "OUT"}, "not a JSON object"},
        {"no assets", R"({"name": "b"})", {"pack", "SRC", "OUT"}, "\"assets\""},
        {"unknown key",
         R"({"name": "b", "assets": [], "asets": []})",
         {"pack", "SRC", "OUT"},
         "asets"},
        {"bad bundle name",
         R"({"name": "../b", "assets": []})",
         {"pack", "SRC", "OUT"},
         "invalid bundle name"},
        {"bad name option", "", {"pack", "--name", "a b", "SRC", "OUT"}, "invalid bundle name"},
        {"unknown kind",
         withAssets(R"({"name": "a", "kind": "texture", "file": "icon.bin"})"),
         {"pack", "SRC", "OUT"},
         "unknown kind \"texture\""},
        {"absolute file",
         withAssets(R"({"name": "a", "kind": "text", "file": "/etc/hostname"})"),
         {"pack", "SRC", "OUT"},
         "relative"},
        {"parent file",
         withAssets(R"({"name": "a", "kind": "text", "file": "../outside.txt"})"),
         {"pack", "SRC", "OUT"},
         "\"..\""},
        {"inner parent",
         withAssets(R"({"name": "a", "kind": "text", "file": "canvases/../../outside.txt"})"),
         {"pack", "SRC", "OUT"},
         "\"..\""},
        {"link out",
         withAssets(R"({"name": "a", "kind": "text", "file": "link.txt"})"),
         {"pack", "SRC", "OUT"},
         "outside the source folder"},
        {"missing file",
         withAssets(R"({"name": "a", "kind": "text", "file": "none.txt"})"),
         {"pack", "SRC", "OUT"},
         "none.txt"},
        {"folder as file",
         withAssets(R"({"name": "a", "kind": "text", "file": "canvases"})"),
         {"pack", "SRC", "OUT"},
         "not a regular file"},
        {"duplicate asset",
         withAssets(goodAsset + "," + goodAsset),
         {"pack", "SRC", "OUT"},
         "duplicate"},
        {"empty asset name",
         withAssets(R"({"name": "", "kind": "text", "file": "icon.bin"})"),
         {"pack", "SRC", "OUT"},
         "invalid asset name"},
        {"template not JSON",
         withAssets(R"({"name": "a", "kind": "template", "file": "catalogue.csv"})"),
         {"pack", "SRC", "OUT"},
         "not valid JSON"},
        {"list of a non-bundle", "", {"list", "SRC/catalogue.csv"}, "bad magic"},
        {"list of nothing", "", {"list", "SRC/none"}, "none"},
        {"manifest of a non-bundle", "", {"manifest", "SRC/catalogue.csv"}, "bad magic"},
        {"scramble of a non-bundle", "", {"scramble", "SRC/catalogue.csv", "OUT"}, "bad magic"},
        {"extract of a non-bundle", "", {"extract", "SRC/catalogue.csv", "a", "OUT"}, "bad magic"},
        {"extract without output", "", {"extract", "SRC/catalogue.csv", "a"}, "OUT"},
        {"encrypt without config", "", {"encrypt", "SRC/icon.bin", "OUT"}, "--config"},
        {"encrypt with a bad config",
         "",
         {"encrypt", "--config", "SRC/icon.bin", "SRC/icon.bin", "OUT"},
         "cipher settings"},
    };
    writeText(mDir / "outside.txt", "secret");
    fs::create_symlink(mDir / "outside.txt", src() / "link.txt");
    const std::string fixtureManifest = slurp(src() / "bundle.json");
    for (const auto& c : cases) {
        writeText(src() / "bundle.json", c.manifest.empty() ? fixtureManifest : c.manifest);
        std::vector<std::string> args;
        for (const auto& arg : c.args) {
            if (arg == "OUT") {
                args.push_back(out("result").string());
            } else if (arg.starts_with("SRC")) {
                args.push_back(src().string() + arg.substr(3));
            } else {
                args.push_back(arg);
            }
        }
        const ProgramRun run = tool(args);
        EXPECT_NE(run.exitCode, 0) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_FALSE(fs::exists(out("result"))) << c.what;
        EXPECT_FALSE(fs::exists(src() / "catalogue.csv.manifest")) << c.what;
    }
}

TEST_F(BundleToolTest, FailedPackKeepsThePreviousOutput) {
    const fs::path bundlePath = out("_sys_common");
    ASSERT_EQ(tool({"pack", src().string(), bundlePath.string()}).exitCode, 0);
    const std::string before = slurp(bundlePath);
    fs::remove(src() / "icon.bin");
    EXPECT_NE(tool({"pack", src().string(), bundlePath.string()}).exitCode, 0);
    EXPECT_EQ(slurp(bundlePath), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(out("")), fs::directory_iterator()), 1);
}

// A figure whose facial mark offers a flag too few is not packed; the message names the
// template, the mark and the field. The same folder unbroken packs.
TEST_F(BundleToolTest, AFigureWithBrokenFaceDataIsNotPacked) {
    const fs::path figure = mDir / "item_00102";
    fs::copy(fs::path(PELMORAS_STAGE_DIR) / "item_00102", figure, fs::copy_options::recursive);
    ASSERT_EQ(tool({"pack", figure.string(), out("good").string()}).exitCode, 0);
    const fs::path templateFile = figure / "Figure02B_Template.json";
    std::string text = slurp(templateFile);
    // The first mark's flags, one taken off.
    const std::size_t flags = text.find("\"UseShape\": [");
    ASSERT_NE(flags, std::string::npos);
    const std::size_t first = text.find_first_of("tf", flags + 12);
    const std::size_t comma = text.find(',', first);
    text.erase(first, comma + 1 - first);
    writeText(templateFile, text);
    const ProgramRun run = tool({"pack", figure.string(), out("broken").string()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("Figure02B_Template: object \"Figure02B/FacialGuideManager/"
                           "FacialGuideRoot/FacialMarkEyeL/MarkEyeL\" "
                           "CsFaicialBlendShapeControl.UseShape: 27 flags for the 28 blend shapes "
                           "of \"Face\""),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out("broken")));
}

}  // namespace
}  // namespace pel::assets
