#include <algorithm>
#include <optional>
#include <span>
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

std::vector<CsPoseFileBlockData*> parts(const FacialStudio& s) {
    return {s.facial(), s.on<CsFacialGuideRoot>("FacialGuideRoot"), s.parts()};
}

// What the three writers give, in the order a pose file holds them.
std::string blocks(const FacialStudio& s, PoseFloatForm form = PoseFloatForm::File) {
    std::string out;
    for (const CsPoseFileBlockData* part : parts(s)) {
        if (part->HasPoseFileBlock()) {
            out += part->GetSaveFileString(form);
        }
    }
    return out;
}

// The lines after the first header of `keyword`, as the pose file's reader hands a block to
// its part; none without such a header.
std::optional<PoseFileBlock> blockOf(const PoseCsvLines& lines, std::string_view keyword) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > 1 && lines[i][0] == keyword) {
            const auto count = static_cast<std::size_t>(*ParsePoseInt(lines[i][1]));
            return PoseFileBlock{
                std::span(lines).subspan(i + 1, std::min(count, lines.size() - i - 1)),
                static_cast<int>(i) + 2};
        }
    }
    return std::nullopt;
}

// What one part made of a file: an error from its check, or whether it had a block.
struct PartRead {
    std::string error;
    bool block = false;
};

// Reads the file into the figure as the reader does, every block checked before any is
// applied.
std::vector<PartRead> read(FacialStudio& s, const std::string& file) {
    const PoseCsvLines lines = SplitPoseFileText(file);
    std::vector<PartRead> out;
    std::vector<std::pair<CsPoseFileBlockData*, PoseFileBlock>> checked;
    for (CsPoseFileBlockData* part : parts(s)) {
        PartRead& made = out.emplace_back();
        const std::optional<PoseFileBlock> block = blockOf(lines, part->PoseFileBlockKeyword());
        if (!block) {
            continue;
        }
        made.block = true;
        if (Result<void> ok = part->CheckSaveFileData(*block); !ok) {
            made.error = ok.error().message;
            continue;
        }
        checked.emplace_back(part, *block);
    }
    if (std::all_of(out.begin(), out.end(), [](const PartRead& r) { return r.error.empty(); })) {
        for (auto& [part, block] : checked) {
            part->SetSaveFileData(block);
        }
    }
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
    for (const PartRead& r : read(fresh, file)) {
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(r.block);
    }
    EXPECT_EQ(state(fresh), changed);
    // The backup's exact form brings back weights no file form writes exactly.
    s.face()->setBlendShapeWeight(0, 100.0f / 3);
    FacialStudio again;
    for (const PartRead& r : read(again, blocks(s, PoseFloatForm::Exact))) {
        ASSERT_EQ(r.error, "");
    }
    EXPECT_EQ(again.face()->blendShapeWeight(0), 100.0f / 3);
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
    for (const PartRead& r :
         read(s, "Item_00000102_00\nsave_posename,1\nA pose\nsave_ikguide,0\n")) {
        EXPECT_EQ(r.error, "");
        EXPECT_FALSE(r.block);
    }
    EXPECT_EQ(state(s), before);
}

// A block that cannot be read is an error naming its line and what is wrong; nothing of the
// file is applied.
TEST(PoseFileBlocks, ABadBlockIsRefusedBeforeAnythingIsApplied) {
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
    const std::string goodType = "save_faicial_type,1\r\n1\r\n";
    const std::vector<Case> cases = {
        {"type outside", "save_faicial_type,1\r\n7\r\n", 0, "line 2: facial type 7 of 2"},
        {"type not a number", "save_faicial_type,1\r\none\r\n", 0,
         "line 2: \"one\" is not a whole number"},
        {"no type line", "save_faicial_type,0\r\n", 0, "holds no type"},
        {"weight not a number",
         goodType + "save_faicial,2\r\n" + weights(1, "30", shapes) + "\r\n" +
             weights(2, "x", shapes) + "\r\n",
         1, "line 5: \"x\" is not a finite number"},
        {"too few weights", "save_faicial,1\r\n" + weights(1, "30", 3) + "\r\n", 1,
         "line 2: 3 weights for the"},
        {"selection not offered", "save_faicial,1\r\n" + weights(99, "30", shapes) + "\r\n", 1,
         "line 2: selection 99 is not among the 6 of MarkEyeL"},
        {"alternative outside", goodType + "save_parts_switch,4\r\n1\r\n9\r\n0\r\n0\r\n", 2,
         "line 5: alternative 9 of the 4 of PartsSwitchGuideHandR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FacialStudio s;
        const FaceAndParts before = state(s);
        const std::vector<PartRead> results = read(s, c.file);
        const std::string& error = results[static_cast<std::size_t>(c.reader)].error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(state(s), before) << "nothing applied, not even the good blocks";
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
    ASSERT_EQ(results[1].error, "");
    ASSERT_EQ(results[2].error, "");
    const FaceAndParts after = state(s);
    EXPECT_EQ(after.selected[0], 2);
    EXPECT_EQ(after.weights[0][0], 60);
    EXPECT_EQ(after.spots, (std::vector<int>{3, 1, 0, 0}));
}

}  // namespace
}  // namespace pel::app
