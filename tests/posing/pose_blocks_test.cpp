#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/posing/pose_file_blocks.h"
#include "tests/posing/facial_studio.h"

// The facial type, facial weight and parts-switch blocks of a pose file, written from a sample
// figure and read back into it; and what a reader does with a block it cannot read.
namespace pel::app {
namespace {

using testing::FacialStudio;

TEST(PoseFileBlocks, FloatsAreWrittenAsThePoseFilesHaveThem) {
    const std::pair<float, const char*> cases[] = {
        {100, "100"},         {0, "0"},
        {37.25f, "37.25"},    {0.5f, "0.5"},
        {1.5e-5f, "1.5E-05"}, {0.0001f, "0.0001"},
        {1234567, "1234567"}, {12345678, "1.234568E+07"},
        {-0.75f, "-0.75"},    {33.333332f, "33.33333"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FormatPoseFloat(value), text);
        const Result<float> back = ParsePoseFloat(FormatPoseFloat(value));
        ASSERT_TRUE(back);
        EXPECT_NEAR(*back, value, std::abs(value) * 1e-6f);
    }
    for (const char* bad : {"", "1,5", "abc", "nan", "inf", "1e39", " 1", "1 "}) {
        EXPECT_FALSE(ParsePoseFloat(bad)) << bad;
    }
    EXPECT_EQ(*ParsePoseFloat("+2.5"), 2.5f);
    EXPECT_EQ(*ParsePoseFloat("1.5e-05"), 1.5e-5f);
    EXPECT_FALSE(ParsePoseInt("1.0"));
    EXPECT_EQ(*ParsePoseInt("-3"), -3);
}

TEST(PoseFileBlocks, TextSplitsIntoLinesOfFieldsWhicheverLineEnds) {
    EXPECT_EQ(SplitPoseFileText("a,b\r\nc\n\nd,"),
              (PoseCsvLines{{"a", "b"}, {"c"}, {""}, {"d", ""}}));
}

// The figure's face and parts as the studio left them, for comparing.
struct FaceAndParts {
    int type = 0;
    std::vector<int> selected;
    std::vector<std::vector<float>> weights;
    std::vector<int> spots;
    bool operator==(const FaceAndParts&) const = default;
};

FaceAndParts state(const FacialStudio& s) {
    FaceAndParts out;
    out.type = s.facial()->FaicialTypeIndex();
    const auto* root = s.on<CsFacialGuideRoot>("FacialGuideRoot");
    for (int i = 0; i < root->GetFaicialGuideMarkLength(); ++i) {
        out.selected.push_back(root->Mark(i)->GetBlendShapeIndexNow());
        out.weights.push_back(root->Mark(i)->GetSMRendererMain()->blendShapeWeights());
    }
    for (int i = 0; i < s.parts()->GuideGroupCount(); ++i) {
        out.spots.push_back(s.parts()->Data(i)->GroupIndex());
    }
    return out;
}

// What the three writers give, in the order a pose file holds them.
std::string blocks(const FacialStudio& s) {
    return s.facial()->GetSaveFileString().value_or("") +
           s.on<CsFacialGuideRoot>("FacialGuideRoot")->GetSaveFileString().value_or("") +
           s.parts()->GetSaveFileString().value_or("");
}

// Reads the file into the figure: the three readers' results.
std::vector<Result<bool>> read(FacialStudio& s, const std::string& file) {
    const PoseCsvLines lines = SplitPoseFileText(file);
    std::vector<Result<bool>> out;
    out.push_back(s.facial()->SetSaveFileData(lines));
    out.push_back(s.on<CsFacialGuideRoot>("FacialGuideRoot")->SetSaveFileData(lines));
    out.push_back(s.parts()->SetSaveFileData(lines));
    return out;
}

// A changed face and changed parts: the second face smiling with a closed eye, the right hand
// in a peace sign, the flower off, the skirt in its third colour.
void change(FacialStudio& s) {
    s.facial()->GuideNextOn();
    const auto* root = s.on<CsFacialGuideRoot>("FacialGuideRoot");
    for (int i = 0; i < root->GetFaicialGuideMarkLength(); ++i) {
        CsFaicialBlendShapeControl* mark = root->Mark(i);
        if (mark->GetSMRendererMain() != s.face("FaceB")) {
            continue;
        }
        const int last = mark->GetBlendShapeIndexMax() - 1;
        ASSERT_TRUE(mark->SetBlendShapeIndexNow(last));
        render::SkinnedMeshRenderer* face = mark->GetSMRendererMain();
        face->setBlendShapeWeight(mark->GetUseBSList()[static_cast<std::size_t>(last)],
                                  42.5f + static_cast<float>(i));
        mark->CopyTargetAll();
    }
    const std::pair<int, int> spots[] = {{1, 2}, {2, 1}, {3, 2}};
    for (const auto& [spot, alternative] : spots) {
        ASSERT_TRUE(s.parts()->Data(spot)->SetGroupIndex(alternative));
        s.parts()->Data(spot)->NowGroupUpdate();
    }
    s.frames();
}

TEST(PoseFileBlocks, AChangedFaceAndChangedPartsRoundTrip) {
    FacialStudio s;
    const FaceAndParts initial = state(s);
    change(s);
    const FaceAndParts changed = state(s);
    ASSERT_NE(changed, initial);
    const std::string written = blocks(s);
    // Headers and their counts, each line ended by CR LF.
    EXPECT_EQ(written.rfind("save_faicial_type,1\r\n1\r\nsave_faicial,8\r\n", 0), 0u) << written;
    EXPECT_NE(written.find("save_parts_switch,4\r\n0\r\n2\r\n1\r\n2\r\n"), std::string::npos);
    const PoseCsvLines lines = SplitPoseFileText(written);
    ASSERT_EQ(lines.size(), 2u + 9 + 5);
    // A weight line: the selection, then every blend shape of the face.
    EXPECT_EQ(lines[3 + 4].size(), 1 + s.face("FaceB")->blendShapeWeights().size());
    EXPECT_EQ(lines[3 + 4][0], "5") << "the second face's left eye, its last shape";

    // Back to how the figure started, then the file read in, as a pose file holds the blocks
    // (between its name block and its guide block, lines ended with LF only here).
    FacialStudio fresh;
    ASSERT_EQ(state(fresh), initial);
    std::string file =
        "Item_00000102_00\nsave_posename,1\nA pose\n" + written + "save_ikguide,1\n0,0,0\n";
    for (const Result<bool>& r : read(fresh, file)) {
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_TRUE(*r);
    }
    EXPECT_EQ(state(fresh), changed);
    EXPECT_NE(fresh.active("FaceB"), nullptr);
    EXPECT_EQ(fresh.active("Face"), nullptr);
    EXPECT_NE(fresh.active("HandRPeace"), nullptr);
    EXPECT_EQ(fresh.active("HandRRelaxed"), nullptr);
    EXPECT_EQ(fresh.active("Ornament"), nullptr);
    EXPECT_EQ(fresh.weight("FaceBOutline", "blendShape1.MTH_Surprised"),
              fresh.weight("FaceB", "blendShape1.MTH_Surprised"))
        << "the targets follow the weights read";
    // The marks step on from the weights read, not from what they held before.
    const auto* mouth = fresh.on<CsFacialGuideRoot>("FacialGuideRoot")->Mark(7);
    EXPECT_EQ(mouth->GetBlendShapeValueNow(),
              mouth->GetSMRendererMain()->blendShapeWeight(mouth->GetUseBSList().back()));
}

TEST(PoseFileBlocks, AFileWithoutTheBlocksLeavesFaceAndPartsAlone) {
    FacialStudio s;
    change(s);
    const FaceAndParts before = state(s);
    for (const Result<bool>& r :
         read(s, "Item_00000102_00\nsave_posename,1\nA pose\nsave_ikguide,0\n")) {
        ASSERT_TRUE(r);
        EXPECT_FALSE(*r);
    }
    EXPECT_EQ(state(s), before);
}

// A block that cannot be read is an error naming what is wrong; what was read before the bad
// line stays, nothing after it is read.
TEST(PoseFileBlocks, ABadBlockStopsTheReadingWithAnError) {
    struct Case {
        const char* name;
        std::string file;
        int reader;  // 0 facial type, 1 weights, 2 parts
        const char* error;
    };
    FacialStudio probe;
    const int shapes = static_cast<int>(probe.face()->blendShapeWeights().size());
    const auto weights = [](int index, const std::string& first, int count) {
        std::string line = std::to_string(index);
        for (int shape = 0; shape < count; ++shape) {
            line += "," + (shape == 0 ? first : std::string("0"));
        }
        return line;
    };
    const std::vector<Case> cases = {
        {"count past the end", "save_faicial_type,3\r\n1\r\n", 0, "past the end of the file"},
        {"type outside", "save_faicial_type,1\r\n7\r\n", 0, "facial type 7 of 2"},
        {"type not a number", "save_faicial_type,1\r\none\r\n", 0, "\"one\" is not a whole number"},
        {"no type line", "save_faicial_type,0\r\n", 0, "holds no facial type"},
        {"weight not a number",
         "save_faicial,2\r\n" + weights(1, "30", shapes) + "\r\n" + weights(2, "x", shapes) +
             "\r\n",
         1, "mark 1: \"x\" is not a finite number"},
        {"too few weights", "save_faicial,1\r\n" + weights(1, "30", 3) + "\r\n", 1,
         "mark 0: 3 weights for"},
        {"selection not offered", "save_faicial,1\r\n" + weights(99, "30", shapes) + "\r\n", 1,
         "mark 0: selection 99 is not offered"},
        {"alternative outside", "save_parts_switch,4\r\n1\r\n9\r\n0\r\n0\r\n", 2,
         "spot 1: alternative 9 of 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FacialStudio s;
        const FaceAndParts before = state(s);
        const std::vector<Result<bool>> results = read(s, c.file);
        const Result<bool>& r = results[static_cast<std::size_t>(c.reader)];
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
        const FaceAndParts after = state(s);
        EXPECT_EQ(after.type, before.type);
        if (c.reader == 1 && std::string(c.name) == "weight not a number") {
            // The first mark's line was good and is in place.
            EXPECT_EQ(after.selected[0], 1);
            EXPECT_EQ(after.weights[0][0], 30);
            EXPECT_EQ(after.selected[1], before.selected[1]);
        } else if (c.reader == 2) {
            EXPECT_EQ(after.spots, (std::vector<int>{1, 0, 0, 0}));
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// Weight lines longer than the face's shapes load; a parts block shorter than the spots sets
// the missing ones to their first alternative.
TEST(PoseFileBlocks, ExtraWeightsAreIgnoredAndMissingSpotsStartOver) {
    FacialStudio s;
    change(s);
    const int shapes = static_cast<int>(s.face()->blendShapeWeights().size());
    std::string line = "2";
    for (int i = 0; i < shapes + 5; ++i) {
        line += i == 0 ? ",60" : ",0";
    }
    const auto results =
        read(s, "save_faicial,1\r\n" + line + "\r\nsave_parts_switch,2\r\n3\r\n1\r\n");
    ASSERT_TRUE(results[1]);
    ASSERT_TRUE(results[2]);
    const FaceAndParts after = state(s);
    EXPECT_EQ(after.selected[0], 2);
    EXPECT_EQ(after.weights[0][0], 60);
    EXPECT_EQ(after.spots, (std::vector<int>{3, 1, 0, 0}));
}

}  // namespace
}  // namespace pel::app
