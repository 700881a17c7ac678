// pelmoras-ik-sweeps: the picture of the IK sweep probe for the docs. Per solver a small plot of
// the largest joint turn per millimetre of handle travel, as an earlier bench_ik report gives it
// and as the probe measures it now, and three poses a person makes, posed through a sample
// figure's own handles and drawn with the offscreen renderer that draws the item icons.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "bench/ik_probe.h"
#include "engine/core/log.h"
#include "engine/ik/chain_solver.h"
#include "engine/ik/ik_components.h"
#include "engine/ik/limb_solver.h"
#include "engine/storage/file_io.h"
#include "tools/icons/item_icon.h"
#include "tools/plot/plot.h"

namespace {

using namespace pel;
using namespace pel::plot;

constexpr Rgba8 kBefore{196, 92, 80, 255};
constexpr Rgba8 kAfter{52, 132, 150, 255};
constexpr Rgba8 kGoal{90, 150, 70, 255};
constexpr float kHandleScale = 2;

std::string figure(float degrees) {
    char text[32];
    std::snprintf(text, sizeof text, degrees < 9.95f ? "%.1f" : "%.0f", degrees);
    return text;
}

// One solver's plot: two bars on a log scale from 0.1 to 200 degrees per millimetre, with the
// goal's line.
void drawPlot(Image& image, const Writer& writer, int x, int y, int width, int height,
              const std::string& solver, float before, float after) {
    fillRect(image, x + 6, y + 6, x + width - 6, y + height - 6, {255, 255, 255, 255});
    writer.write(image, solver, x + width * 0.5f, y + 30, 17, kInk, 0.5f);
    // The plot area inside the cell: room above for the solver's name, on the left for the tick
    // labels and below for the bar labels.
    const int top = y + 50;
    const int bottom = y + height - 40;
    const int left = x + 54;
    const int right = x + width - 20;
    const float low = std::log10(0.1f);
    const float high = std::log10(200.0f);
    // Maps a turn to a pixel row. In a cell 290 high the area spans 200 pixels, and 1 degree lies
    // 1 / 3.3 of the way up, about 61 pixels above `bottom`. The clamp keeps zero out of the
    // logarithm and larger turns inside the plot.
    auto level = [&](float degrees) {
        float t = (std::log10(std::clamp(degrees, 0.1f, 200.0f)) - low) / (high - low);
        return static_cast<int>(std::lround(bottom - t * static_cast<float>(bottom - top)));
    };
    for (float tick : {0.1f, 1.0f, 10.0f, 100.0f}) {
        fillRect(image, left, level(tick), right, level(tick) + 1, kFaint);
        writer.write(image, figure(tick), left - 6, level(tick) + 5, 12, kInk, 1);
    }
    dashedLine(image, left, right, level(ik::probe::kTurnGoal), kGoal);
    writer.write(image, "3°/mm", right, level(ik::probe::kTurnGoal) - 5, 12, kGoal, 1);
    // The width is split into five equal parts: gap, bar, gap, bar, gap. A cell 300 wide leaves
    // 226 pixels, so bars are 45 wide and start 45 and 135 from `left`; the labels at 1.5 and 3.5
    // bars are their centres.
    const int bar = (right - left) / 5;
    const std::pair<float, Rgba8> bars[] = {{before, kBefore}, {after, kAfter}};
    for (int i = 0; i < 2; ++i) {
        const auto& [degrees, colour] = bars[i];
        int bx = left + bar * (1 + 2 * i);
        // A negative value means there is no measurement. A measured 0 still gets its number, over
        // a bar of no height.
        if (degrees < 0) {
            writer.write(image, "not measured", bx + bar * 0.5f, bottom - 6, 11, kInk, 0.5f);
            continue;
        }
        fillRect(image, bx, level(degrees), bx + bar, bottom, colour);
        // The number is not clamped: a turn of 350 stops at the 200 level but reads "350".
        writer.write(image, figure(degrees), bx + bar * 0.5f, level(degrees) - 6, 14, kInk, 0.5f);
    }
    writer.write(image, "before", left + bar * 1.5f, bottom + 20, 13, kBefore, 0.5f);
    writer.write(image, "now", left + bar * 3.5f, bottom + 20, 13, kAfter, 0.5f);
}

// ---- posing the sample figure ----

// The figure's limb solver whose upper bone is `upper`, and its chain solver ending at `tip`.
ik::LimbSolver* limbOf(Object& figure, const std::string& upper) {
    // Solvers without an upper bone are passed over and the first match wins. The result is null
    // when none fits, which the poses turn into an error.
    for (ik::LimbSolver* limb : figure.getComponents<ik::LimbSolver>()) {
        if (limb->upperBone.get() != nullptr && limb->upperBone->name() == upper) {
            return limb;
        }
    }
    return nullptr;
}

ik::ChainSolver* chainOf(Object& figure, const std::string& tip) {
    for (ik::ChainSolver* chain : figure.getComponents<ik::ChainSolver>()) {
        if (chain->lastBone() != nullptr && chain->lastBone()->name() == tip) {
            return chain;
        }
    }
    return nullptr;
}

// Reads the object without a null check, so callers test the pointer first where it may be
// missing.
Vec3 at(const Object* object) {
    return object->transform().position();
}

// The first object named `name` at or below `object`.
Object* named(Object& object, const std::string& name) {
    if (object.name() == name) {
        return &object;
    }
    // Searches depth first: a match deep below an earlier child is found before a later child of
    // that name.
    for (const auto& child : object.children()) {
        if (Object* found = named(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

// One picture of the sheet. `place` gets a freshly placed figure that has already run a frame, and
// the handles it returns are the only ones left visible.
struct Pose {
    std::string caption;
    Vec3 from;  // the side the camera looks from
    // Moves the handles and returns those that take part.
    std::function<Result<std::vector<Object*>>(World&, Object&)> place;
};

// Runs frames until the solvers have settled where the handles now are.
void settle(World& world) {
    world.runFrames(3);
}

Result<std::vector<Object*>> handOnTheHip(World& world, Object& figure) {
    ik::LimbSolver* arm = limbOf(figure, "LeftUpperArm");
    if (arm == nullptr || arm->target.get() == nullptr || arm->bendGoal.get() == nullptr) {
        return Error{"the figure has no left arm solver with a hand handle and an elbow goal"};
    }
    Object* pelvis = named(figure, "Pelvis");
    // A figure without an object named "Pelvis" is posed around a fixed point instead of being
    // refused.
    Vec3 hip = pelvis != nullptr ? at(pelvis) : Vec3(0, 0.88f, 0);
    // Offsets are along the world axes, with -x to the figure's left and +z to its front. From the
    // fallback hip the hand goes to (-0.14, 0.93, 0.07) and the elbow goal to (-0.33, 1.15, -0.1):
    // further out, higher and behind, so the elbow points away from the body.
    arm->target->transform().setPosition(hip + Vec3(-0.14f, 0.05f, 0.07f));
    arm->bendGoal->transform().setPosition(hip + Vec3(-0.33f, 0.27f, -0.1f));
    settle(world);
    return std::vector<Object*>{arm->target.get(), arm->bendGoal.get()};
}

Result<std::vector<Object*>> fingerPointing(World& world, Object& figure) {
    ik::LimbSolver* arm = limbOf(figure, "RightUpperArm");
    if (arm == nullptr || arm->target.get() == nullptr || arm->upperBone.get() == nullptr) {
        return Error{"the figure has no right arm solver with a hand handle"};
    }
    // Out to the figure's right (+x), a little forwards and up.
    Vec3 shoulder = at(arm->upperBone.get());
    Vec3 pointing = glm::normalize(Vec3(1, 0.35f, 0.55f));
    arm->target->transform().setPosition(shoulder + pointing * 0.42f);
    // The elbow goal is optional here, unlike in handOnTheHip: without one the arm is posed by its
    // hand handle alone.
    if (Object* elbow = arm->bendGoal.get()) {
        elbow->transform().setPosition(shoulder + Vec3(0.2f, -0.3f, -0.2f));
    }
    // The arm must settle before the fingers are placed, because the loop below measures knuckles
    // and tips where the moved hand has carried them.
    settle(world);
    std::vector<Object*> handles = {arm->target.get()};
    // The index finger straightened along the arm's line; the others pulled in towards their
    // knuckles, which curls them further into the palm as they curl at rest.
    for (const char* finger : {"Index", "Middle", "Ring", "Little"}) {
        ik::ChainSolver* chain = chainOf(figure, std::string("RightHand") + finger + "3");
        // One missing finger fails the whole pose, although the arm has moved by then; drawPose
        // destroys the figure in that case.
        if (chain == nullptr || chain->target.get() == nullptr) {
            return Error{std::string("the figure has no chain for its right ") + finger +
                         " finger"};
        }
        Vec3 base = at(chain->firstBone());
        Vec3 tip = at(chain->lastBone());
        float length = glm::length(tip - base);
        bool index = std::string(finger) == "Index";
        // `length` is the straight distance from first to last bone as the finger stands now. At
        // 0.07, the index handle goes 0.0714 from its base along `pointing`, slightly past that
        // distance, while another finger's handle goes 0.0315 from its base towards its tip.
        Vec3 place = index ? base + pointing * (1.02f * length) : base + (tip - base) * 0.45f;
        chain->target->transform().setPosition(place);
        // The other three finger handles are moved too but not returned, so drawPose hides them.
        if (index) {
            handles.push_back(chain->target.get());
        }
    }
    settle(world);
    return handles;
}

Result<std::vector<Object*>> hairOverTheShoulder(World& world, Object& figure) {
    ik::ChainSolver* hair = chainOf(figure, "HairBack3");
    if (hair == nullptr || hair->target.get() == nullptr) {
        return Error{"the figure has no back hair chain"};
    }
    Object* shoulder = named(figure, "LeftShoulder");
    // A fixed point stands in for a missing "LeftShoulder"; the hair's handle then goes beside it,
    // slightly lower and to the front.
    Vec3 top = shoulder != nullptr ? at(shoulder) : Vec3(-0.05f, 1.21f, 0);
    hair->target->transform().setPosition(top + Vec3(-0.15f, -0.03f, 0.11f));
    settle(world);
    return std::vector<Object*>{hair->target.get()};
}

// Every handle of the figure (objects named "IKGuide").
void collectHandles(Object& object, std::vector<Object*>& out) {
    // The search goes on below a handle, so nested ones are collected as well.
    if (object.name() == "IKGuide") {
        out.push_back(&object);
    }
    for (const auto& child : object.children()) {
        collectHandles(*child, out);
    }
}

Result<Image> drawPose(render::ItemStudio& studio, const assets::Bundle& bundle,
                       const std::string& templateName, const Pose& pose, int width, int height) {
    // Each pose gets its own copy of the figure, destroyed before returning, so no pose starts
    // from the handle positions of the one before.
    World& world = studio.world();
    auto placed = render::placeItem(world, bundle, templateName);
    if (!placed) {
        return placed.error();
    }
    Object& figure = **placed;
    // One frame runs before `place` reads any bone positions, so the pose is measured on a figure
    // that has been updated.
    world.runFrames(1);
    std::vector<Object*> handles;
    collectHandles(figure, handles);
    auto shown = pose.place(world, figure);
    if (!shown) {
        world.destroy(figure);
        return shown.error();
    }
    // The handles that take part, drawn large enough to show through hair and hands.
    for (Object* handle : handles) {
        // Handles outside the pose are switched off, which also keeps them out of drawnBounds. The
        // scale replaces a handle's own local scale instead of multiplying it.
        bool part = std::find(shown->begin(), shown->end(), handle) != shown->end();
        handle->setActive(part);
        handle->transform().setLocalScale(Vec3(kHandleScale));
    }
    // The bounds are taken after this frame, so they take in the enlarged handles and the picture
    // does not cut them off.
    world.runFrames(1);
    render::Bounds bounds;
    Result<Image> image =
        Error{"bundle " + bundle.name() + ": \"" + templateName + "\" draws nothing"};
    if (render::drawnBounds(figure, bounds)) {
        // The sheet's paper colour, converted from bytes to 0..1, is the picture's background, so
        // the pasted picture blends into the sheet.
        const Color paper{kPaper.r / 255.0f, kPaper.g / 255.0f, kPaper.b / 255.0f, 1};
        render::PictureView view{pose.from, width, height, 24, paper};
        image = render::takePicture(world, bounds, view);
    }
    world.destroy(figure);
    world.runFrames(1);
    return image;
}

// The before figures: bench_ik's JSON report, "BM_Sweep/<solver>/..." entries with deg_per_mm.
Result<std::map<std::string, float>> readBefore(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) {
        return bytes.error();
    }
    // With exceptions turned off, broken JSON comes back as a discarded value, which is tested
    // before anything is looked up in it.
    auto report = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (report.is_discarded() || !report.contains("benchmarks") ||
        !report["benchmarks"].is_array()) {
        return Error{path + ": not a benchmark report (no \"benchmarks\" list)"};
    }
    std::map<std::string, float> figures;
    const std::string prefix = "BM_Sweep/";
    for (const auto& entry : report["benchmarks"]) {
        // Entries without a text name or a numeric deg_per_mm are skipped, not treated as errors,
        // so a report may hold other benchmarks too.
        if (!entry.contains("name") || !entry["name"].is_string() ||
            !entry.contains("deg_per_mm") || !entry["deg_per_mm"].is_number()) {
            continue;
        }
        std::string name = entry["name"].get<std::string>();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        // Keeps the part between the prefix and the next slash: "BM_Sweep/Limb/8" gives "Limb",
        // from position 9 with length 13 - 9. Without a second slash the length is huge and substr
        // stops at the end of the name.
        name = name.substr(prefix.size(), name.find('/', prefix.size()) - prefix.size());
        // When a solver has several entries, the last one in the report counts.
        figures[name] = entry["deg_per_mm"].get<float>();
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Draws the IK sweep probe's figures and three poses of a sample figure",
                 "pelmoras-ik-sweeps"};
    std::string beforePath, out, bundlePath, templateName = "Figure03A_Template";
    app.add_option("--before", beforePath,
                   "bench_ik's JSON report (--benchmark_out) of the build to compare with")
        ->required();
    app.add_option("--out", out, "the picture to write (PNG)")->required();
    app.add_option("--template", templateName, "the figure's template in the bundle");
    app.add_option("BUNDLE", bundlePath, "the packed item bundle of a figure with long hair")
        ->required();
    CLI11_PARSE(app, argc, argv);
    // Item templates carry app components this tool does not know; only errors matter here.
    log::setConsoleLevel(log::Level::Error);
    // The report and the font are loaded before any sweep or rendering, so a wrong path ends the
    // run early.
    auto before = readBefore(beforePath);
    if (!before) {
        log::error("pelmoras-ik-sweeps: {}", before.error().message);
        return 1;
    }
    auto writer = Writer::withSystemFont();
    if (!writer) {
        log::error("pelmoras-ik-sweeps: {}", writer.error().message);
        return 1;
    }

    constexpr int kCell = 300;
    constexpr int kPlotHeight = 290;
    constexpr int kTitle = 64;
    constexpr int kPoseWidth = 380;
    const std::vector<std::string> solvers = ik::probe::sweptSolvers();
    // Rounds up to whole rows of three: 7 solvers need (7 + 2) / 3 = 3 rows.
    const int rows = static_cast<int>((solvers.size() + 2) / 3);
    const int height = kTitle + rows * kPlotHeight + 20;
    // Leaves room for a caption below each pose. With 3 rows the sheet is 954 high and a pose 830,
    // which puts the caption's y at 64 + 830 + 40 = 934, still on the sheet.
    const int poseHeight = rows * kPlotHeight - 40;
    Image sheet = Image::filled(3 * kCell + 3 * kPoseWidth + 40, height, kPaper);
    writer->write(sheet, "Largest joint turn per mm of handle travel", 20, 42, 26, kInk);
    writer->write(sheet, "Three poses through the figure's handles", 3 * kCell + 30, 42, 26, kInk);
    for (std::size_t i = 0; i < solvers.size(); ++i) {
        auto found = before->find(solvers[i]);
        // A solver the report does not know gets -1, which drawPlot shows as "not measured".
        float was = found != before->end() ? found->second : -1;
        // This value is measured during the run, by the probe built into this tool, not read from
        // a file.
        float now = ik::probe::sweepTurns(solvers[i]).degreesPerMm;
        // Fills the grid row by row: solver 4 lands in column 1, row 1, with its cell at x 310 and
        // y 354.
        int column = static_cast<int>(i % 3);
        int row = static_cast<int>(i / 3);
        drawPlot(sheet, *writer, 10 + column * kCell, kTitle + row * kPlotHeight, kCell,
                 kPlotHeight, solvers[i], was, now);
    }

    auto studio = render::ItemStudio::start(kPoseWidth, poseHeight);
    if (!studio) {
        log::error("pelmoras-ik-sweeps: {}", studio.error().message);
        return 1;
    }
    // The studio registers only render and animation components. The IK ones must be added before
    // drawPose loads the template, since the poses look for its solvers.
    ik::registerIkComponents();
    auto bundle = (*studio)->open(bundlePath);
    if (!bundle) {
        log::error("pelmoras-ik-sweeps: {}", bundle.error().message);
        return 1;
    }
    const Pose poses[] = {
        {"hand on the hip", {-0.35f, 0.15f, 1}, handOnTheHip},
        {"finger pointing", {-0.25f, 0.1f, 1}, fingerPointing},
        {"hair over the shoulder", {-0.7f, 0.2f, 1}, hairOverTheShoulder},
    };
    // The sheet is written only after this loop, so a pose that fails ends the run without a
    // picture file.
    for (std::size_t i = 0; i < std::size(poses); ++i) {
        auto picture = drawPose(**studio, *bundle, templateName, poses[i], kPoseWidth, poseHeight);
        if (!picture) {
            log::error("pelmoras-ik-sweeps: {}", picture.error().message);
            return 1;
        }
        // Poses stand to the right of the three plot columns: they start at x 930, 1310 and 1690,
        // and the last ends at 2070 on a sheet 2080 wide.
        int x = 3 * kCell + 30 + static_cast<int>(i) * kPoseWidth;
        paste(sheet, *picture, x, kTitle + 10);
        writer->write(sheet, poses[i].caption, x + kPoseWidth * 0.5f, kTitle + poseHeight + 40, 17,
                      kInk, 0.5f);
    }
    if (auto written = render::writePng(out, sheet, render::PngFormat::Rgb); !written) {
        log::error("pelmoras-ik-sweeps: {}", written.error().message);
        return 1;
    }
    return 0;
}
