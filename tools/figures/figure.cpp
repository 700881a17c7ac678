/*
 * Turns a look into a complete rigged model: skeleton, materials, a painted face image, skinned
 * meshes, blend shapes and two clips. The skeleton comes first, because the distance parts built
 * after it name the bones that skin them. Bones and surfaces are both derived from armLayout,
 * fingerJoints and hairChainPoints, so moving a joint there moves the two together. headDistance
 * plays the same role for the face: the head skin is polygonised from it, and the eyes, brows,
 * mouth and bang tips are projected onto it. In buildFigure the hair must be finished before the
 * head skin, which is trimmed against it.
 */
#include "tools/figures/figure.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "tools/figures/paint.h"
#include "tools/figures/shapes.h"

namespace pel::figures {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Mirrors a point or a direction across x = 0 when s is -1 and returns it unchanged when s is 1.
// The right side is made by mirroring finished left-side vectors. Taking a cross product of
// mirrored vectors instead would flip its sign, so the palm direction would point away from the
// body.
Vec3 side(Vec3 p, float s) {
    return {p.x * s, p.y, p.z};
}

// Turns dir about the axis perpendicular to both vectors, so a positive angle moves it towards
// `toward`. The turn is not clamped, so an angle larger than the gap between the two goes past the
// target.
Vec3 rotateToward(Vec3 dir, Vec3 toward, float degrees) {
    const Vec3 axis = glm::cross(dir, toward);
    // Parallel or opposite vectors leave no axis to turn about, and normalising a near-zero cross
    // product would spread NaNs through the joints that follow.
    if (glm::length(axis) < 1e-6f) {
        return dir;
    }
    return glm::normalize(glm::angleAxis(glm::radians(degrees), glm::normalize(axis)) * dir);
}

// Rest layout of the left arm (x > 0); the right one is its mirror.
struct ArmLayout {
    // Only the shoulder and upper points are given here. The zero members hold nothing useful
    // until armLayout fills them, so take a layout from there rather than constructing one.
    Vec3 shoulder{0.03f, 1.21f, 0};
    Vec3 upper{0.135f, 1.215f, 0};
    Vec3 elbow{0};
    Vec3 wrist{0};
    Vec3 along{0};  // down the forearm
    Vec3 width{0};  // across the knuckles, towards the thumb
    Vec3 palm{0};   // out of the palm, towards the body
};

ArmLayout armLayout() {
    ArmLayout a;
    const float spread = glm::radians(27.0f);
    a.elbow = a.upper + Vec3(std::sin(spread), -std::cos(spread), 0) * 0.25f;
    a.along = glm::normalize(Vec3(0.36f, -0.92f, 0.14f));
    a.wrist = a.elbow + a.along * 0.215f;
    // Removes from the z axis its component along the forearm, which leaves a direction square to
    // the forearm. With both of unit length, the cross product below is a unit vector too, and the
    // three form an orthonormal hand frame.
    a.width = glm::normalize(Vec3(0, 0, 1) - a.along * a.along.z);
    a.palm = glm::cross(a.along, a.width);
    return a;
}

// One finger other than the thumb, whose measures stand in fingerJoints. Positive offsets lie on
// the thumb's side, and the lengths run from the base segment to the tip.
struct FingerLayout {
    const char* name;
    float offset;  // across the knuckles
    std::array<float, 3> lengths;
    float radius;
};
// The position in this array is the finger number, 0 to 3, used by fingerJoints and the loops over
// fingers, where -1 means the thumb. The names become parts of bone names such as LeftHandIndex1,
// so changing one changes the skeleton and the hand poses together.
constexpr std::array<FingerLayout, 4> kFingers{
    {{"Index", 0.0215f, {0.028f, 0.02f, 0.017f}, 0.0084f},
     {"Middle", 0.007f, {0.031f, 0.022f, 0.018f}, 0.0087f},
     {"Ring", -0.007f, {0.029f, 0.02f, 0.017f}, 0.0082f},
     {"Little", -0.0205f, {0.023f, 0.016f, 0.014f}, 0.0074f}}};

// Joint positions of one finger, base first, tip last (four points).
std::array<Vec3, 4> fingerJoints(const ArmLayout& a, int finger, float s) {
    // The chain is laid out for the left hand and mirrored at the end, so the bends towards the
    // palm need no sign for the side.
    std::array<Vec3, 4> p{};
    if (finger < 0) {  // thumb
        p[0] = a.wrist + a.along * 0.018f + a.width * 0.02f + a.palm * 0.008f;
        Vec3 dir = glm::normalize(a.along * 0.55f + a.width * 0.65f + a.palm * 0.5f);
        const std::array<float, 3> lengths{0.027f, 0.022f, 0.018f};
        for (int k = 0; k < 3; ++k) {
            // A segment is placed before the direction is bent, so the first one keeps the
            // starting direction and the 12 degrees show from the second joint on.
            p[k + 1] = p[k] + dir * lengths[k];
            dir = rotateToward(dir, a.palm, 12);
        }
    } else {
        const FingerLayout& f = kFingers[static_cast<std::size_t>(finger)];
        p[0] = a.wrist + a.along * 0.072f + a.width * f.offset;
        // Fans the fingers slightly. The index offset of 0.0215 gives a sideways part of 0.054,
        // about 3 degrees towards the thumb, and the little finger leans about as far the other
        // way.
        Vec3 dir = glm::normalize(a.along + a.width * (f.offset * 2.5f));
        dir = rotateToward(dir, a.palm, 8);
        for (int k = 0; k < 3; ++k) {
            p[k + 1] = p[k] + dir * f.lengths[static_cast<std::size_t>(k)];
            // The resting curl grows across the hand: 14 degrees a joint for the index finger and
            // 14 + 4 * 3 = 26 for the little finger.
            dir = rotateToward(dir, a.palm, 14.0f + 4.0f * static_cast<float>(finger));
        }
    }
    for (Vec3& q : p) {
        q = side(q, s);
    }
    return p;
}

// The thumb has no entry in kFingers, so loops that start at -1 take its name from here.
const char* kThumb = "Thumb";

// Looks only at the sign, so a coordinate serves as well as a side factor; featureMesh passes a
// vertex's x. Zero counts as Right.
std::string sideName(float s) {
    return s > 0 ? "Left" : "Right";
}

// ---- the head and its features ----

constexpr float kEyeX = 0.037f, kEyeY = 1.387f, kEyeRx = 0.0195f, kEyeRy = 0.023f;
constexpr float kMouthY = 1.318f;

// Blends ellipsoids and a sphere into one head, ending with the small bump at the front and one
// ear on each side. Blend widths follow the size of what is added: 0.035 melts the chin in, while
// 0.008 keeps the small front bump distinct. Changing a shape here also moves the face features,
// the bang tips and the points from facePlaces.
float headDistance(Vec3 p) {
    float d = sdEllipsoid(p, {0, 1.425f, 0}, {0.098f, 0.108f, 0.103f});
    d = smoothUnion(d, sdEllipsoid(p, {0, 1.355f, 0.018f}, {0.08f, 0.075f, 0.082f}), 0.03f);
    d = smoothUnion(d, sdSphere(p, {0, 1.302f, 0.047f}, 0.026f), 0.035f);
    d = smoothUnion(d, sdEllipsoid(p, {0, 1.362f, 0.1f}, {0.0055f, 0.011f, 0.009f}), 0.008f);
    for (float s : {1.0f, -1.0f}) {
        d = smoothUnion(
            d, sdEllipsoid(p, side({0.094f, 1.385f, -0.005f}, s), {0.011f, 0.024f, 0.017f}), 0.01f);
    }
    return d;
}

// The point of the face in front of (x, y), `lift` off the skin.
Vec3 onFace(float x, float y, float lift) {
    // Starts well in front of the head and marches along -z. The point (x, y) must lie within the
    // head's outline seen from the front; beside it the march finds no surface and the loop simply
    // ends after 64 steps.
    Vec3 p{x, y, 0.25f};
    for (int i = 0; i < 64; ++i) {
        const float d = headDistance(p);
        if (std::abs(d) < 1e-5f) {
            break;
        }
        // The distance is also a step length that should not pass the surface. If a blend makes it
        // overshoot, d turns negative and the next step moves back out.
        p.z -= d;
    }
    // The lift follows the surface normal rather than z, so on the curved side of the face the
    // result also shifts a little in x and y.
    return p + fieldNormal(headDistance, p, 0.001f) * lift;
}

// The defaults are the rest eye. open scales the upper half and bottom the lower half, arc bows
// the whole shape, innerDown and outerDown pull the top lid down at one corner, and scale resizes
// the eye. The initialisers in faceShapes depend on this member order.
struct EyePose {
    float open = 1, bottom = 1, arc = 0, innerDown = 0, outerDown = 0, scale = 1;
};
// inner and outer raise or lower the two ends of the brow by a distance, while arch multiplies the
// height of the bow between them.
struct BrowPose {
    float inner = 0, outer = 0, arch = 1;
};
// width is half the mouth's width. top and bottom are the heights above and below its middle line,
// and smile lifts the corners when positive and drops them when negative.
struct MouthPose {
    float width = 0.011f, top = 0.0007f, bottom = 0.0011f, smile = 0.35f;
};
struct FacePose {
    EyePose left, right;
    BrowPose brows;
    MouthPose mouth;
};

// The pose as a face of `style` makes it.
FacePose styled(FacePose pose, const FaceStyle& style) {
    // Factors are multiplied and offsets added, so the style is laid over whatever the pose holds.
    // It therefore has to be applied after a face shape has replaced the pose's eyes or brows, or
    // the style would be lost. The mouth is left as it is.
    for (EyePose* eye : {&pose.left, &pose.right}) {
        eye->open *= style.eyeOpen;
        eye->scale *= style.eyeScale;
        eye->innerDown += style.innerDown;
        eye->outerDown += style.outerDown;
    }
    pose.brows.inner += style.browInner;
    pose.brows.outer += style.browOuter;
    pose.brows.arch *= style.browArch;
    return pose;
}

// 2D outline point of an eye: r in 0..1 from the centre, angle from the outer corner.
Vec2 eyePoint(const EyePose& e, float r, float angle) {
    // Works in a frame centred on the eye with x growing outwards. The caller mirrors the result,
    // so one formula serves both eyes.
    const float x = r * std::cos(angle) * kEyeRx * e.scale;
    float y = r * std::sin(angle) * kEyeRy * e.scale;
    // Runs from -1 at the inner corner to 1 at the outer one for an eye of normal scale, and
    // weights the lid terms between the two corners.
    const float outward = x / kEyeRx;
    if (y > 0) {
        y *= e.open;
        // The drop is subtracted after the opening, so it does not shrink as the eye closes. For
        // innerDown 0.7 and open 0.85, the middle of the lid sits at 0.023 * 0.85 - 0.023 * 0.35 *
        // 0.6 = 0.0147, and the inner side drops further than the outer.
        y -= r * std::sin(angle) * kEyeRy *
             (e.innerDown * (1 - outward) * 0.5f + e.outerDown * (1 + outward) * 0.5f) * 0.6f;
    } else {
        // The lower lid is flatter than the upper one even at rest: it reaches 0.0184 down against
        // 0.023 up.
        y *= 0.8f * e.bottom;
    }
    // A parabola across the eye lifts the middle and slightly lowers the corners. With arc 0.7 the
    // middle rises by 0.0056 and the corners sink by 0.0016, which bends a nearly closed eye into
    // an upward arch. The centre vertex moves with it.
    y += e.arc * kEyeRy * 0.45f * (1 - outward * outward) - e.arc * kEyeRy * 0.1f;
    return {x, y};
}

// These counts fix the vertex layout. One eye takes 1 + 4 * 20 = 81 vertices, its lash 26 and its
// brow 20, so a features mesh has 2 * 127 + 5 * 13 = 319.
constexpr int kEyeRings = 4, kEyeSegments = 20, kLashPoints = 13, kBrowPoints = 10;
constexpr int kMouthColumns = 13, kMouthRows = 5;

// The face's feature vertices for one pose, in a fixed order, with their UVs; `triangles`
// gets the indices when given (eyes, then lines and mouth).
struct FeatureMesh {
    // The three per-vertex arrays grow together and must stay the same length.
    std::vector<Vec3> positions;
    std::vector<Vec2> uvs;
    // How much each vertex follows its eye bone (the middles of the eyes), else the head.
    std::vector<float> eyeWeight;
    // Indices for the first primitive. In the outline layer they hold the mouth as well, and
    // `lines` stays empty.
    std::vector<std::uint32_t> eyes;
    std::vector<std::uint32_t> lines;
};

// Adds two triangles per cell for a block of rows * cols vertices stored row by row from base.
// Unflipped, they are counter-clockwise when columns run to +x and rows run upwards as seen from
// the front; flip reverses them for blocks that run the other way.
void grid(std::vector<std::uint32_t>& indices, std::uint32_t base, int rows, int cols, bool flip) {
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < cols; ++c) {
            const std::uint32_t a = base + static_cast<std::uint32_t>(r * cols + c);
            const std::uint32_t b = a + 1, d = a + static_cast<std::uint32_t>(cols), e = d + 1;
            if (flip) {
                indices.insert(indices.end(), {a, e, b, a, d, e});
            } else {
                indices.insert(indices.end(), {a, b, e, a, e, d});
            }
        }
    }
}

// The features themselves, or their outline: a rim round each eye and the mouth, drawn just
// under them in the line colour.
enum class FeatureLayer { Features, Outline };

// The number and order of vertices depend on the layer alone and not on the pose. featureMesh
// relies on that when it subtracts two results index by index, so nothing here may be skipped or
// added for a particular pose.
FeatureMesh faceFeatures(const FacePose& pose, FeatureLayer layer = FeatureLayer::Features) {
    FeatureMesh out;
    // Callers give flat face coordinates, and this puts the point on the head, so features follow
    // the curve of the skin however the pose moves them.
    const auto add = [&](float x, float y, float lift, Vec2 uv, float eyeWeight = 0) {
        out.positions.push_back(onFace(x, y, lift));
        out.uvs.push_back(uv);
        out.eyeWeight.push_back(eyeWeight);
    };
    const bool outline = layer == FeatureLayer::Outline;
    // The outline's eye lies 2 mm below the eye itself, so it shows only where it reaches past the
    // edge.
    const float eyeLift = outline ? 0.002f : 0.004f;
    // The outline is the eye's outermost band only, reaching past its edge: its middle would
    // show through where the eye's middle turns with the eye bone.
    const auto reach = [outline](int ring) {
        // For the outline, the last ring goes to 1.13 and the other rings to 0.93, leaving a band
        // from just inside the eye's edge to just outside it.
        return !outline ? static_cast<float>(ring) / kEyeRings : ring == kEyeRings ? 1.13f : 0.93f;
    };
    // The middles of the bottom two quarters of the face image. Vertices of a line or of the mouth
    // share one UV, so each takes a single flat colour and cannot pick up a neighbouring quarter.
    const Vec2 lineUv{0.25f, 0.75f}, mouthUv{0.75f, 0.75f};
    for (float s : {1.0f, -1.0f}) {
        const EyePose& e = s > 0 ? pose.left : pose.right;
        // The disc: centre, then rings; UVs from the rest outline, so the texture squashes
        // with the lids and a scroll of the eye material moves the iris.
        const auto base = static_cast<std::uint32_t>(out.positions.size());
        const Vec2 centre = eyePoint(e, 0, 0);
        add(s * (kEyeX + centre.x), kEyeY + centre.y, eyeLift, outline ? lineUv : Vec2{0.25f},
            outline ? 0.0f : 1.0f);
        for (int ring = 1; ring <= kEyeRings; ++ring) {
            // The nominal radius feeds the UVs and weights, while reach and the pose decide the
            // position. That keeps the texture coordinates identical in every pose.
            const float r = static_cast<float>(ring) / kEyeRings;
            for (int j = 0; j < kEyeSegments; ++j) {
                const float angle = 2 * kPi * static_cast<float>(j) / kEyeSegments;
                const Vec2 p = eyePoint(e, reach(ring), angle);
                // The weight 1 - r * r goes 0.94, 0.75, 0.44, 0 over the four rings, so the eye
                // bone turns the middle while the edge stays on the head. The v term is subtracted
                // because v grows downwards in the image.
                add(s * (kEyeX + p.x), kEyeY + p.y, eyeLift,
                    outline ? lineUv
                            : Vec2{0.25f + 0.125f * r * std::cos(angle),
                                   0.25f - 0.125f * r * std::sin(angle)},
                    outline ? 0.0f : 1 - r * r);
            }
        }
        // Mirroring x reverses the winding, so the eye at negative x needs its triangles turned
        // round to face outwards.
        const bool flip = s < 0;
        // The outline has vertices for the inner rings too, which keeps the index arithmetic the
        // same, but only its last band gets triangles.
        for (int ring = outline ? kEyeRings - 1 : 0; ring < kEyeRings; ++ring) {
            for (int j = 0; j < kEyeSegments; ++j) {
                // The last segment joins back to the first, closing the ring without duplicate
                // vertices.
                const int k = (j + 1) % kEyeSegments;
                // Ring 0 is the single centre vertex whatever the segment, and ring rr starts at 1
                // + (rr - 1) * 20. Ring 2, segment 3 is therefore base + 24.
                const auto at = [&](int rr, int jj) {
                    return rr == 0 ? base
                                   : base + 1 +
                                         static_cast<std::uint32_t>((rr - 1) * kEyeSegments + jj);
                };
                std::array<std::uint32_t, 4> q{at(ring, j), at(ring + 1, j), at(ring + 1, k),
                                               at(ring, k)};
                // Around the centre, two corners of the quad are the same vertex, so one triangle
                // is enough and a second would have no area.
                if (ring == 0) {
                    if (flip) {
                        out.eyes.insert(out.eyes.end(), {q[0], q[2], q[1]});
                    } else {
                        out.eyes.insert(out.eyes.end(), {q[0], q[1], q[2]});
                    }
                } else if (flip) {
                    out.eyes.insert(out.eyes.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
                } else {
                    out.eyes.insert(out.eyes.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
                }
            }
        }
        // Lashes and brows get no rim. Leaving here is also what keeps `lines` empty for the
        // outline.
        if (outline) {
            continue;
        }
        // Upper lash: a band along the top lid, heavier and winged at the outer corner.
        const auto lashBase = static_cast<std::uint32_t>(out.positions.size());
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < kLashPoints; ++i) {
                const float t = static_cast<float>(i) / (kLashPoints - 1);
                // Runs from just past the outer corner to just short of the inner one, 0.01 to
                // about 3.09 radians. The sine stays positive, so each point follows the upper
                // lid.
                const float angle = t * kPi * 0.98f + 0.01f;
                const Vec2 p = eyePoint(e, 1.04f, angle);
                // Falls from 1 at the outer corner to 0 at the top and stays 0 on the inner half,
                // so thickness goes from 0.0054 down to 0.0022.
                const float outward = std::max(0.0f, std::cos(angle));
                const float thick = 0.0022f + 0.0032f * outward;
                // The cube confines the wing to the corner: 6 mm at the end, but only 0.75 mm
                // where outward is 0.5.
                const float wing = outward * outward * outward * 0.006f;
                // The lower row sits 1.2 mm below the lid line so that the lash overlaps the eye
                // and leaves no gap. Only the upper row rises with the wing.
                add(s * (kEyeX + p.x + wing),
                    kEyeY + p.y + (row == 0 ? -0.0012f : thick) +
                        wing * 0.3f * static_cast<float>(row),
                    0.0048f, lineUv);
            }
        }
        // Lash columns run from the outer corner inwards, opposite to the brow's, so the flip is
        // opposite too.
        grid(out.lines, lashBase, 2, kLashPoints, !flip);
        // Brow: a tapering band above the eye.
        const auto browBase = static_cast<std::uint32_t>(out.positions.size());
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < kBrowPoints; ++i) {
                const float t = static_cast<float>(i) / (kBrowPoints - 1);
                const float x = 0.02f + t * 0.04f;
                // The brow has its own place on the face and does not follow the eye pose. inner
                // counts fully at t = 0 and outer at t = 1, with the arch greatest between them.
                const float y = 1.428f + pose.brows.arch * 0.005f * std::sin(kPi * t) +
                                pose.brows.inner * (1 - t) + pose.brows.outer * t - 0.004f * t;
                // Half the thickness, tapering from 2.2 mm at the inner end to 0.88 mm at the
                // outer.
                const float half = 0.0022f * (1.0f - 0.6f * t);
                add(s * x, y + (row == 0 ? -half : half), 0.0015f, lineUv);
            }
        }
        grid(out.lines, browBase, 2, kBrowPoints, flip);
    }
    // Mouth: a filled shape between the lips, a line when closed.
    const auto mouthBase = static_cast<std::uint32_t>(out.positions.size());
    const MouthPose& m = pose.mouth;
    // The outline's mouth reaches a little further round the lips.
    const float rim = outline ? 0.0007f : 0.0f;
    for (int row = 0; row < kMouthRows; ++row) {
        // Five rows from -1 at the lower edge through 0 to 1 at the upper edge.
        const float u = -1.0f + 2.0f * static_cast<float>(row) / (kMouthRows - 1);
        for (int c = 0; c < kMouthColumns; ++c) {
            const float t = -1.0f + 2.0f * static_cast<float>(c) / (kMouthColumns - 1);
            const float body = std::sqrt(std::max(0.0f, 1 - t * t));
            // The extra 0.6 mm on each side keeps a closed mouth visible as a line: at rest the
            // middle reaches 1.3 mm up and 1.7 mm down.
            const float open = u > 0 ? u * (m.top + 0.0006f + rim) : u * (m.bottom + 0.0006f + rim);
            // smile grows with the square of the distance from the middle, so it moves the corners
            // and leaves the centre still. The corners keep a quarter of the opening, so the shape
            // does not pinch to a point.
            const float y = kMouthY + m.smile * 0.005f * t * t + open * (0.25f + 0.75f * body);
            add((m.width + rim) * t, y, outline ? 0.0006f : 0.001f, outline ? lineUv : mouthUv);
        }
    }
    // The outline's mouth joins the eye rims in one primitive, since they share the line colour.
    // The mouth is not mirrored, so it needs no flip.
    grid(outline ? out.eyes : out.lines, mouthBase, kMouthRows, kMouthColumns, false);
    return out;
}

// The face shapes: name and pose.
struct FaceShape {
    std::string name;
    // Replaces whole members of a pose, so it should be given a fresh rest pose rather than one
    // already changed by another shape.
    std::function<void(FacePose&)> change;
};

// Built once on first use and shared afterwards. Its order is the order of the blend shapes in a
// features mesh and of faceShapeNames, so inserting an entry in the middle shifts the indices
// after it.
const std::vector<FaceShape>& faceShapes() {
    static const std::vector<FaceShape> shapes = [] {
        // This helper and those after it return closures that capture by value, because the
        // functions in the table outlive the lambda that builds it.
        const auto mouth = [](float w, float top, float bottom, float smile) {
            return [=](FacePose& f) { f.mouth = {w, top, bottom, smile}; };
        };
        const auto eyes = [](EyePose e) { return [=](FacePose& f) { f.left = f.right = e; }; };
        const auto left = [](EyePose e) { return [=](FacePose& f) { f.left = e; }; };
        const auto right = [](EyePose e) { return [=](FacePose& f) { f.right = e; }; };
        const auto brows = [](BrowPose b) { return [=](FacePose& f) { f.brows = b; }; };
        // Eye values read open, bottom, arc, innerDown, outerDown, scale. A closed eye keeps a
        // small opening of 0.03, so the disc flattens to a sliver instead of collapsing.
        return std::vector<FaceShape>{
            {"blendShape1.MTH_A", mouth(0.0125f, 0.006f, 0.013f, 0.2f)},
            {"blendShape1.MTH_I", mouth(0.017f, 0.0018f, 0.0035f, 0.5f)},
            {"blendShape1.MTH_U", mouth(0.0065f, 0.004f, 0.0055f, 0.0f)},
            {"blendShape1.MTH_E", mouth(0.015f, 0.0035f, 0.0075f, 0.3f)},
            {"blendShape1.MTH_O", mouth(0.0095f, 0.0065f, 0.0105f, 0.0f)},
            {"blendShape1.MTH_Smile", mouth(0.016f, 0.0015f, 0.0045f, 1.3f)},
            {"blendShape1.MTH_Angry", mouth(0.01f, 0.0008f, 0.0016f, -0.9f)},
            {"blendShape1.MTH_Sorrow", mouth(0.009f, 0.0008f, 0.0012f, -0.6f)},
            {"blendShape1.MTH_Surprised", mouth(0.008f, 0.006f, 0.008f, 0.0f)},
            {"blendShape1.EYE_Close", eyes({0.03f, 0.15f, -0.25f, 0, 0, 1})},
            {"blendShape1.EYE_Close_L", left({0.03f, 0.15f, -0.25f, 0, 0, 1})},
            {"blendShape1.EYE_Close_R", right({0.03f, 0.15f, -0.25f, 0, 0, 1})},
            {"blendShape1.EYE_Joy", eyes({0.04f, 0.1f, 0.7f, 0, 0, 1})},
            {"blendShape1.EYE_Angry", eyes({0.85f, 1, 0, 0.7f, 0, 1})},
            {"blendShape1.EYE_Sorrow", eyes({0.8f, 1, 0, 0, 0.6f, 1})},
            {"blendShape1.EYE_Surprised", eyes({1.1f, 1.05f, 0, 0, 0, 1.12f})},
            {"blendShape1.BRW_Angry", brows({-0.005f, 0.003f, 0.3f})},
            {"blendShape1.BRW_Sorrow", brows({0.005f, -0.003f, 0.6f})},
            {"blendShape1.BRW_Surprised", brows({0.006f, 0.005f, 1.6f})},
            {"blendShape1.BRW_Joy", brows({0.002f, 0.001f, 1.4f})},
            // One eye each, for the marks of each eye.
            {"blendShape1.EYE_Joy_L", left({0.04f, 0.1f, 0.7f, 0, 0, 1})},
            {"blendShape1.EYE_Joy_R", right({0.04f, 0.1f, 0.7f, 0, 0, 1})},
            {"blendShape1.EYE_Angry_L", left({0.85f, 1, 0, 0.7f, 0, 1})},
            {"blendShape1.EYE_Angry_R", right({0.85f, 1, 0, 0.7f, 0, 1})},
            {"blendShape1.EYE_Sorrow_L", left({0.8f, 1, 0, 0, 0.6f, 1})},
            {"blendShape1.EYE_Sorrow_R", right({0.8f, 1, 0, 0, 0.6f, 1})},
            {"blendShape1.EYE_Surprised_L", left({1.1f, 1.05f, 0, 0, 0, 1.12f})},
            {"blendShape1.EYE_Surprised_R", right({1.1f, 1.05f, 0, 0, 0, 1.12f})},
        };
    }();
    return shapes;
}

// ---- the face image ----

render::Image faceImage(const FigureLook& look) {
    // The four quarters hold the eye, the skin, the lines and the mouth. Their placing is tied to
    // the UVs in faceFeatures and headUvs, so moving one means changing both ends.
    render::Image image = render::Image::filled(256, 256, {255, 255, 255, 255});
    // Scales the colour by its own alpha and the coverage, giving premultiplied pixels.
    const auto premul = [](Vec4 c, float a) { return Vec4(Vec3(c) * a * c.a, a * c.a); };
    // Eye (top left): white, iris with a darker rim and top, pupil, two highlights.
    const Vec4 lid = glm::mix(look.eyeColor, Vec4(0.1f, 0.08f, 0.1f, 1), 0.6f);
    paint(image, {0, 0}, {0.5f, 0.5f}, [&](Vec2 uv) {
        // Callback UVs span the whole image rather than the quarter being painted. The iris sits
        // slightly below the disc's centre at v = 0.25.
        const Vec2 c{0.25f, 0.262f};
        // Rescales so that the iris edge is at length 1. The eye disc reaches 0.125 in UV, which
        // leaves white beside an iris 0.085 wide.
        const Vec2 q = (uv - c) / Vec2(0.085f, 0.105f);
        const float r = glm::length(q);
        Vec4 colour{0.98f, 0.98f, 1.0f, 1};
        // Shades the white under the upper lid, from nothing at v = 0.2 to the full 0.6 at v =
        // 0.12.
        colour = glm::mix(colour, Vec4(0.8f, 0.82f, 0.9f, 1),
                          std::clamp((0.2f - uv.y) / 0.08f, 0.0f, 1.0f) * 0.6f);
        if (r < 1.0f) {
            // v grows downwards, so the top of the iris gets the full dark tone, the centre half
            // of it and the bottom none.
            const float shade = std::clamp(0.5f - q.y * 0.6f, 0.0f, 1.0f);
            Vec4 iris = glm::mix(look.eyeColor * 1.25f, lid, shade);
            iris = glm::mix(iris, lid, std::clamp((r - 0.82f) / 0.18f, 0.0f, 1.0f));
            const float pupil = ellipseCover(uv, c + Vec2(0, 0.008f), {0.032f, 0.045f}, 0.15f);
            iris = glm::mix(iris, Vec4(0.05f, 0.04f, 0.06f, 1), pupil);
            // Fades the iris into the white over its outer 6 per cent, which avoids a hard, jagged
            // edge.
            colour = glm::mix(colour, iris, std::clamp((1 - r) / 0.06f, 0.0f, 1.0f));
        }
        // The look's eye colour brings its own alpha into the mixes above; the eye has to come out
        // opaque.
        colour.a = 1;
        // The larger of the two covers is used rather than their sum, so the mix factor cannot
        // build up where they meet. u grows outwards on both eyes, so the highlights are mirrored
        // between them.
        const float high =
            std::max(ellipseCover(uv, c + Vec2(-0.03f, -0.045f), {0.02f, 0.024f}, 0.2f),
                     ellipseCover(uv, c + Vec2(0.035f, 0.05f), {0.01f, 0.01f}, 0.3f));
        colour = glm::mix(colour, Vec4(1), high);
        return colour;
    });
    // Skin (top right) with blush on the cheeks, at the UVs the head is projected with.
    paint(image, {0.5f, 0}, {1, 0.5f}, [&](Vec2 uv) {
        Vec4 c = look.skin;
        for (float s : {1.0f, -1.0f}) {
            // This is the headUvs mapping worked for the point x = 0.055, y = 1.352: u = 0.848 and
            // v = 0.306. The constants must match those in headUvs, or the blush slides off the
            // cheeks.
            const Vec2 cheek{0.75f + 0.25f * s * 0.055f / 0.14f, (1.56f - 1.352f) / 0.34f * 0.5f};
            const float blush = ellipseCover(uv, cheek, {0.03f, 0.014f}, 0.9f);
            c = glm::mix(c, Vec4(1.0f, 0.6f, 0.62f, 1), blush * 0.45f);
        }
        return premul(c, 1);
    });
    // Lines (bottom left): brows, lashes; mouth (bottom right): inside of the mouth.
    const Vec4 line = glm::mix(look.hairColor, Vec4(0.12f, 0.06f, 0.06f, 1), 0.7f);
    paint(image, {0, 0.5f}, {0.5f, 1}, [&](Vec2) { return premul(line, 1); });
    paint(image, {0.5f, 0.5f}, {1, 1}, [&](Vec2 uv) {
        const float tongue = ellipseCover(uv, {0.75f, 0.95f}, {0.2f, 0.15f}, 0.5f);
        return premul(glm::mix(Vec4(0.45f, 0.12f, 0.15f, 1), Vec4(0.9f, 0.45f, 0.45f, 1), tongue),
                      1);
    });
    return image;
}

// Projects the head flat from the front into the top right quarter: x from -0.14 to 0.14 spans u
// 0.5 to 1, and y from 1.56 down to 1.22 spans v 0 to 0.5. Clamping stops outlying vertices from
// sampling the eye or mouth quarters. Depth is ignored, so front and back share texels.
void headUvs(MeshData& mesh) {
    mesh.uvs.resize(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3 p = mesh.positions[i];
        mesh.uvs[i] = {0.75f + 0.25f * std::clamp(p.x / 0.14f, -1.0f, 1.0f),
                       std::clamp((1.56f - p.y) / 0.34f, 0.0f, 1.0f) * 0.5f};
    }
}

// A mesh of the face's features as a face of `style` has them (or their outline), with every
// face shape as a blend shape. It sits on the head; the eyes' middles follow the eye bones, so
// turning an eye bone moves the iris inside the eye, like a scroll of the eye material.
MeshData featureMesh(const std::string& name, const FaceStyle& style, FeatureLayer layer,
                     int eyeMaterial, int lineMaterial, const Skeleton& sk) {
    // The rest geometry already carries the style, so with no blend shape active the mesh shows
    // the styled face.
    const FeatureMesh rest = faceFeatures(styled(FacePose{}, style), layer);
    MeshData mesh;
    mesh.name = name;
    mesh.positions = rest.positions;
    mesh.uvs = rest.uvs;
    for (const Vec3& p : rest.positions) {
        // Normals come from the head's field, so the thin feature sheets take the direction of the
        // skin beneath instead of their own edges.
        mesh.normals.push_back(fieldNormal(headDistance, p, 0.001f));
    }
    mesh.primitives.push_back({rest.eyes, eyeMaterial});
    // The outline layer has no lines, and this avoids giving it an empty primitive.
    if (!rest.lines.empty()) {
        mesh.primitives.push_back({rest.lines, lineMaterial});
    }
    for (const FaceShape& shape : faceShapes()) {
        // Each shape starts from the rest pose, so its deltas do not depend on the shapes before
        // it.
        FacePose pose;
        shape.change(pose);
        const FeatureMesh moved = faceFeatures(styled(pose, style), layer);
        MorphTarget morph{shape.name, {}};
        for (std::size_t i = 0; i < moved.positions.size(); ++i) {
            // A delta is the offset from the styled rest face. The style is in both terms, so it
            // is not added again when the shape is applied.
            morph.deltas.push_back(moved.positions[i] - rest.positions[i]);
        }
        mesh.morphs.push_back(std::move(morph));
    }
    // Runs first because it fills the joints and weights that the loop below overwrites by index
    // for the eye vertices.
    bindRigid(mesh, sk.find("Head"));
    const auto headBone = static_cast<std::uint16_t>(sk.find("Head"));
    for (std::size_t i = 0; i < rest.eyeWeight.size(); ++i) {
        const float w = rest.eyeWeight[i];
        if (w > 0) {
            const auto eye =
                static_cast<std::uint16_t>(sk.find(sideName(rest.positions[i].x) + "Eye"));
            // The remainder goes to the head, so the two weights add up to 1 and the eye moves
            // fully with the head when its own bone is still.
            mesh.joints[i] = {eye, headBone, 0, 0};
            mesh.weights[i] = {w, 1 - w, 0, 0};
        }
    }
    return mesh;
}

// Leaves out the triangles that lie `depth` deep inside `cover` (skin under the hair), and the
// vertices only they used.
void dropCovered(MeshData& mesh, const Part& cover, float depth) {
    std::vector<bool> hidden(mesh.positions.size());
    for (std::size_t i = 0; i < hidden.size(); ++i) {
        // The test is made at vertices only. A larger depth keeps more of the skin beneath the
        // edge of the cover.
        hidden[i] = cover.distance(mesh.positions[i]) < -depth;
    }
    // -1 marks a vertex not yet copied; the signed 64-bit type can hold that as well as any 32-bit
    // index.
    std::vector<std::int64_t> remap(mesh.positions.size(), -1);
    // Only the name, offset, positions, normals, UVs and primitives are carried over. Joints,
    // weights and morphs are not, so trimming has to come before binding.
    MeshData kept;
    kept.name = mesh.name;
    kept.offset = mesh.offset;
    const auto keep = [&](std::uint32_t v) {
        // A vertex is copied when a kept triangle first uses it, and later uses get the same new
        // index, so shared vertices remain shared.
        if (remap[v] < 0) {
            remap[v] = static_cast<std::int64_t>(kept.positions.size());
            kept.positions.push_back(mesh.positions[v]);
            if (!mesh.normals.empty()) {
                kept.normals.push_back(mesh.normals[v]);
            }
            if (!mesh.uvs.empty()) {
                kept.uvs.push_back(mesh.uvs[v]);
            }
        }
        return static_cast<std::uint32_t>(remap[v]);
    };
    for (const Primitive& p : mesh.primitives) {
        Primitive out{{}, p.material};
        for (std::size_t t = 0; t + 2 < p.indices.size(); t += 3) {
            const std::uint32_t a = p.indices[t], b = p.indices[t + 1], c = p.indices[t + 2];
            // A triangle goes only when its three corners are hidden. Those crossing the border
            // stay, so no gap opens along the edge of the hair.
            if (hidden[a] && hidden[b] && hidden[c]) {
                continue;
            }
            out.indices.insert(out.indices.end(), {keep(a), keep(b), keep(c)});
        }
        kept.primitives.push_back(std::move(out));
    }
    mesh = std::move(kept);
}

// The hair ornament: a five-petalled flower over the figure's left temple, on the head.
MeshData ornamentMesh(const Skeleton& sk, int petalMaterial, int heartMaterial) {
    const FacePlaces places = facePlaces();
    const Vec3 normal = places.ornamentNormal;
    const Vec3 centre = places.ornament;
    // Builds two directions in the plane of the flower. This needs a normal that is not vertical,
    // which holds for the one from facePlaces.
    const Vec3 across = glm::normalize(glm::cross(normal, Vec3(0, 1, 0)));
    const Vec3 up = glm::cross(across, normal);
    Part petals;
    for (int k = 0; k < 5; ++k) {
        const float a = 2 * kPi * static_cast<float>(k) / 5 + 0.3f;
        const Vec3 radial = across * std::cos(a) + up * std::sin(a);
        // The petal's own axes are outwards, sideways and along the normal, so the radii below
        // mean length, width and thickness. Centred 12 mm out with a half-length of 11 mm, a petal
        // spans 1 to 23 mm from the middle.
        const Frame frame{centre + radial * 0.012f, radial, glm::cross(normal, radial), normal};
        petals.add(
            [=](Vec3 p) {
                return sdEllipsoid(frame.local(p), Vec3{0}, {0.011f, 0.0075f, 0.0035f});
            },
            0.002f, {});
    }
    Part heart;
    // Raised by 2 mm with a radius of 5.5 mm, the heart stands 7.5 mm proud while the petals reach
    // 3.5 mm. It is a separate part because it has its own material.
    heart.add([=](Vec3 p) { return sdSphere(p, centre + normal * 0.002f, 0.0055f); }, 0, {});
    // The box has to enclose the petals, which reach 23 mm, so 7 mm are left as margin. Larger
    // petals need a larger box.
    const Vec3 lo = centre - Vec3(0.03f), hi = centre + Vec3(0.03f);
    MeshData mesh = surfaceMesh(petals, lo, hi, 0.003f, petalMaterial);
    mesh.append(surfaceMesh(heart, lo, hi, 0.0025f, heartMaterial), heartMaterial);
    cylinderUvs(mesh, 1.4f, 1.6f);
    // Binding after the append covers petals and heart alike, which is why the parts above list no
    // bones.
    bindRigid(mesh, sk.find("Head"));
    mesh.name = "Ornament";
    return mesh;
}

// ---- costume fields ----

float skirtDistance(Vec3 p, float top, float hem, float r0, float r1) {
    Vec3 q = p;
    // Stretching z before measuring makes the skirt's cross-section an ellipse, 0.82 times as deep
    // as it is wide.
    q.z = q.z / 0.82f;
    // 0 at the waist and 1 at the hem. top must be above hem, or the division breaks down.
    const float t = std::clamp((top - q.y) / (top - hem), 0.0f, 1.0f);
    const float angle = std::atan2(q.z, q.x);
    float r = r0 + (r1 - r0) * std::pow(t, 0.85f);
    // Sixteen folds round the skirt, flat at the waist and growing to 6 mm at the hem.
    r += 0.006f * t * std::cos(16 * angle);
    const float rho = std::sqrt(q.x * q.x + q.z * q.z);
    // rho - r overstates the distance, since z was stretched by about 1.22 and the side slopes.
    // The factor brings it back down for the polygoniser.
    const float side = (rho - r) * 0.8f;
    const float ends = std::max(q.y - top, hem - q.y);
    // A rounded rim, so that the hem does not come out saw-toothed.
    constexpr float kRim = 0.01f;
    // A rounded-corner distance: both limits are moved in by the rim, and the rim is taken off
    // again at the end. On the side wall far from the ends, w.x is 0.01 and w.y negative, which
    // gives 0.01 - 0.01 = 0 as it should.
    const Vec2 w{side + kRim, ends + kRim};
    return std::min(std::max(w.x, w.y), 0.0f) + glm::length(glm::max(w, Vec2(0))) - kRim;
}

// One chain of hair: a round cone through each point with its radius.
void hairChain(Part& part, const std::vector<Vec3>& points, const std::vector<float>& radii,
               const std::vector<int>& bones, float blend) {
    // n points give n - 1 cones, and neighbours share an end point and radius, so the chain has no
    // steps. radii needs at least as many entries as points; an empty or single-point chain adds
    // nothing.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec3 a = points[i], b = points[i + 1];
        const float ra = radii[i], rb = radii[i + 1];
        part.add([=](Vec3 p) { return sdRoundCone(p, a, b, ra, rb); }, blend, bones);
    }
}

// Idle keys: a loop of `seconds` with one track per listed bone.
Track swingTrack(int bone, Vec3 axis, float degrees, float phase, float seconds, int keys) {
    Track t;
    t.bone = bone;
    // The count is inclusive, so 16 keys give 17 entries. The last lies a full turn after the
    // first and has the same angle, which makes the loop seamless.
    for (int k = 0; k <= keys; ++k) {
        const float time = seconds * static_cast<float>(k) / keys;
        t.times.push_back(time);
        const float angle = degrees * std::sin(2 * kPi * static_cast<float>(k) / keys + phase);
        t.rotations.push_back(glm::angleAxis(glm::radians(angle), glm::normalize(axis)));
    }
    return t;
}

// Names the skeleton does not have are left out rather than passed on as negative indices. A
// misspelt name therefore shows up only as wrong skinning.
std::vector<int> bonesOf(const Skeleton& sk, std::initializer_list<std::string> names) {
    std::vector<int> out;
    for (const std::string& name : names) {
        if (int b = sk.find(name); b >= 0) {
            out.push_back(b);
        }
    }
    return out;
}

// Three names per chain, from root to tip, in the order of the chains from hairChainPoints.
// Callers reach bone k of chain c at c * 3 + k, so the two functions must be changed together.
std::vector<std::string> hairChainBones(HairStyle hair) {
    switch (hair) {
        case HairStyle::TwinTails:
            return {"HairTailL1", "HairTailL2", "HairTailL3",
                    "HairTailR1", "HairTailR2", "HairTailR3"};
        case HairStyle::Ponytail:
        case HairStyle::Long:
            break;
    }
    return {"HairBack1", "HairBack2", "HairBack3"};
}

// Points of the hair chains of a style, one list per chain of three bones.
std::vector<std::vector<Vec3>> hairChainPoints(HairStyle hair) {
    // Four points bound three bones. For twin tails the chain at positive x comes first, matching
    // the L names.
    switch (hair) {
        case HairStyle::Ponytail:
            return {{{0, 1.49f, -0.115f},
                     {0, 1.41f, -0.175f},
                     {0, 1.25f, -0.185f},
                     {0, 1.06f, -0.14f}}};
        case HairStyle::TwinTails:
            return {{{0.085f, 1.5f, -0.065f},
                     {0.16f, 1.4f, -0.09f},
                     {0.19f, 1.2f, -0.08f},
                     {0.175f, 0.98f, -0.05f}},
                    {{-0.085f, 1.5f, -0.065f},
                     {-0.16f, 1.4f, -0.09f},
                     {-0.19f, 1.2f, -0.08f},
                     {-0.175f, 0.98f, -0.05f}}};
        case HairStyle::Long:
            break;
    }
    return {{{0, 1.42f, -0.1f}, {0, 1.27f, -0.12f}, {0, 1.1f, -0.115f}, {0, 0.94f, -0.1f}}};
}

}  // namespace

// Built from the same table as the blend shapes, so a name's position here is its morph index in a
// features mesh.
const std::vector<std::string>& faceShapeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const FaceShape& s : faceShapes()) {
            out.push_back(s.name);
        }
        return out;
    }();
    return names;
}

// The two eyes, the point above them and the mouth are taken 12 mm off the skin, clear of the
// feature sheets, which lie at most 4.8 mm off it.
FacePlaces facePlaces() {
    constexpr float kOff = 0.012f;
    // The ornament rests on the hair, so it cannot use onFace. Its fixed point lies on the cap's
    // upper ellipsoid in buildFigure: (0.086 / 0.111)^2 + (0.061 / 0.118)^2 + (0.042 / 0.116)^2 is
    // about 1. If that ellipsoid changes, this point and normal have to follow.
    const Vec3 normal = glm::normalize(Vec3(0.776f, 0.517f, 0.362f));
    return {onFace(kEyeX, kEyeY, kOff),
            onFace(-kEyeX, kEyeY, kOff),
            onFace(0, 1.432f, kOff),
            onFace(0, kMouthY, kOff),
            Vec3(0.086f, 1.499f, 0.032f) + normal * 0.007f,
            normal};
}

// Returns fifteen pairs of bone name and rotation, thumb first and each finger from base to tip.
// The angles are relative to the rest pose, so Relaxed gives identity rotations instead of an
// empty list.
std::vector<std::pair<std::string, Quat>> handPoseRotations(HandPose pose, bool left) {
    // Per finger (thumb first): the curl of each joint towards the palm and the spread of the
    // finger towards the thumb, in degrees.
    struct FingerBend {
        std::array<float, 3> curl;
        float spread;
    };
    constexpr FingerBend kRest{{0, 0, 0}, 0};
    constexpr FingerBend kCurled{{75, 95, 65}, 0};
    std::array<FingerBend, 5> bends{kRest, kRest, kRest, kRest, kRest};
    switch (pose) {
        case HandPose::Relaxed:
            break;
        case HandPose::Fist:
            bends = {FingerBend{{35, 30, 25}, 0}, kCurled, kCurled, kCurled, kCurled};
            break;
        case HandPose::Peace:
            // Negative curls undo the slight bend the fingers have at rest and so straighten them.
            // Spreads of 9 and -7 open the two raised fingers by 16 degrees beyond their rest fan.
            bends = {FingerBend{{35, 30, 25}, 0}, FingerBend{{-8, -10, -8}, 9},
                     FingerBend{{-8, -10, -8}, -7}, kCurled, kCurled};
            break;
        case HandPose::Open:
            bends = {FingerBend{{-25, -10, -5}, 0}, FingerBend{{-10, -14, -12}, 14},
                     FingerBend{{-10, -14, -12}, 4}, FingerBend{{-10, -14, -12}, -6},
                     FingerBend{{-10, -14, -12}, -16}};
            break;
    }
    const float s = left ? 1.0f : -1.0f;
    const ArmLayout a = armLayout();
    // The left-hand directions are mirrored, not derived again, so that palm still points towards
    // the body on the right.
    const Vec3 palm = side(a.palm, s), width = side(a.width, s);
    // A rotation made in glTF space, as the engine (x mirrored) holds it.
    const auto engine = [](Quat q) { return Quat(q.w, q.x, -q.y, -q.z); };
    std::vector<std::pair<std::string, Quat>> out;
    // Finger -1 is the thumb, so entry f + 1 of bends belongs to finger f.
    for (int f = -1; f < 4; ++f) {
        const FingerBend& bend = bends[static_cast<std::size_t>(f + 1)];
        const auto j = fingerJoints(a, f, s);
        const Vec3 along = glm::normalize(j[1] - j[0]);
        // Fingers curl into the palm; the thumb folds down over the curled fingers.
        const Vec3 toward =
            f < 0 ? glm::normalize(side(a.along, s) + palm * 0.6f - width * 0.3f) : palm;
        // The axis comes from the mirrored directions, so a positive curl closes the finger on
        // either hand without a sign for the side.
        const Vec3 curlAxis = glm::normalize(glm::cross(along, toward));
        const Vec3 spreadAxis = glm::normalize(glm::cross(along, width));
        const std::string finger =
            sideName(s) + "Hand" + (f < 0 ? kThumb : kFingers[static_cast<std::size_t>(f)].name);
        for (int k = 0; k < 3; ++k) {
            // The later joints curl about the same axis in their parent's frame, so the
            // finger bends in the plane it was spread into.
            Quat q = glm::angleAxis(glm::radians(bend.curl[static_cast<std::size_t>(k)]), curlAxis);
            // Only the base joint spreads. The product applies the curl first and the spread
            // second, so the whole curled finger swings sideways.
            if (k == 0) {
                q = glm::angleAxis(glm::radians(bend.spread), spreadAxis) * q;
            }
            out.emplace_back(finger + std::to_string(k + 1), engine(q));
        }
    }
    return out;
}

// Parents are named, and each is added before its children. The rest positions are shared with the
// meshes, so a change to a number typed here, as for the legs, needs the same change in
// buildFigure.
Skeleton figureSkeleton(HairStyle hair) {
    Skeleton sk;
    sk.add("BoneRoot", "", {0, 0, 0}, {0, 0.1f, 0});
    sk.add("Pelvis", "BoneRoot", {0, 0.88f, 0}, {0, 0.96f, 0});
    sk.add("Spine1", "Pelvis", {0, 0.96f, 0}, {0, 1.05f, 0});
    sk.add("Spine2", "Spine1", {0, 1.05f, 0}, {0, 1.14f, 0});
    sk.add("Spine3", "Spine2", {0, 1.14f, 0}, {0, 1.23f, 0});
    sk.add("Neck", "Spine3", {0, 1.23f, -0.005f}, {0, 1.3f, 0});
    sk.add("Head", "Neck", {0, 1.3f, 0}, {0, 1.5f, 0});
    for (float s : {1.0f, -1.0f}) {
        // The eye bones lie inside the head and point forwards, so turning one swings the middle
        // of the eye disc across the face.
        sk.add(sideName(s) + "Eye", "Head", side({kEyeX, kEyeY, 0.07f}, s),
               side({kEyeX, kEyeY, 0.09f}, s));
    }
    const ArmLayout a = armLayout();
    for (float s : {1.0f, -1.0f}) {
        const std::string n = sideName(s);
        sk.add(n + "Shoulder", "Spine3", side(a.shoulder, s), side(a.upper, s));
        sk.add(n + "UpperArm", n + "Shoulder", side(a.upper, s), side(a.elbow, s));
        sk.add(n + "Forearm", n + "UpperArm", side(a.elbow, s), side(a.wrist, s));
        sk.add(n + "Hand", n + "Forearm", side(a.wrist, s), side(a.wrist + a.along * 0.07f, s));
        for (int f = -1; f < 4; ++f) {
            const auto joints = fingerJoints(a, f, s);
            const std::string finger =
                n + "Hand" + (f < 0 ? kThumb : kFingers[static_cast<std::size_t>(f)].name);
            // Each joint hangs on the one before it, starting from the hand, and ends where the
            // next begins.
            std::string parent = n + "Hand";
            for (int k = 0; k < 3; ++k) {
                const std::string name = finger + std::to_string(k + 1);
                sk.add(name, parent, joints[static_cast<std::size_t>(k)],
                       joints[static_cast<std::size_t>(k) + 1]);
                parent = name;
            }
        }
    }
    for (float s : {1.0f, -1.0f}) {
        const std::string n = sideName(s);
        sk.add(n + "Thigh", "Pelvis", side({0.085f, 0.86f, 0}, s), side({0.09f, 0.47f, 0.005f}, s));
        sk.add(n + "Calf", n + "Thigh", side({0.09f, 0.47f, 0.005f}, s),
               side({0.095f, 0.085f, -0.012f}, s));
        sk.add(n + "Foot", n + "Calf", side({0.095f, 0.085f, -0.012f}, s),
               side({0.1f, 0.022f, 0.085f}, s));
        sk.add(n + "Toe", n + "Foot", side({0.1f, 0.022f, 0.085f}, s),
               side({0.1f, 0.018f, 0.135f}, s));
    }
    const auto chains = hairChainPoints(hair);
    const auto chainBones = hairChainBones(hair);
    // Each chain starts again from the head, so twin tails become two separate branches.
    for (std::size_t c = 0; c < chains.size(); ++c) {
        std::string parent = "Head";
        for (int k = 0; k < 3; ++k) {
            const std::string& name = chainBones[c * 3 + static_cast<std::size_t>(k)];
            sk.add(name, parent, chains[c][static_cast<std::size_t>(k)],
                   chains[c][static_cast<std::size_t>(k) + 1]);
            parent = name;
        }
    }
    for (float s : {1.0f, -1.0f}) {
        sk.add(s > 0 ? "HairSideL" : "HairSideR", "Head", side({0.088f, 1.41f, 0.055f}, s),
               side({0.094f, 1.27f, 0.06f}, s));
    }
    for (const char* dir : {"Front", "Back", "Left", "Right"}) {
        const std::string d = dir;
        // Left is +x, as for the limbs. The bones end at y = 0.6 whatever hem the look asks for.
        const Vec3 out = d == "Front"  ? Vec3(0, 0, 1)
                         : d == "Back" ? Vec3(0, 0, -1)
                         : d == "Left" ? Vec3(1, 0, 0)
                                       : Vec3(-1, 0, 0);
        const Vec3 top = Vec3(0, 0.96f, 0) + out * 0.085f;
        const Vec3 mid = Vec3(0, 0.78f, 0) + out * 0.16f;
        const Vec3 hem = Vec3(0, 0.6f, 0) + out * 0.22f;
        sk.add("Skirt" + d + "1", "Pelvis", top, mid);
        sk.add("Skirt" + d + "2", "Skirt" + d + "1", mid, hem);
    }
    return sk;
}

// The stages depend on each other: materials are numbered before meshes refer to them, each part
// is skinned before it is appended, and the hair part is complete before the head skin is trimmed.
// Each box handed to surfaceMesh limits what gets polygonised, so a shape that is enlarged may
// need a larger box.
ModelData buildFigure(const FigureLook& look) {
    ModelData model;
    model.name = look.name;
    model.skeleton = figureSkeleton(look.hair);
    const Skeleton& sk = model.skeleton;
    const ArmLayout arm = armLayout();
    const std::string faceImageName = look.name + "_face";
    model.images.push_back({faceImageName, pngBytes(faceImage(look))});
    // Returns the material's position in the model, which the meshes store. The shade colour is a
    // darker tint of the base, with white giving (0.78, 0.72, 0.8), and is opaque whatever the
    // base alpha.
    const auto material = [&](std::string name, Vec4 colour, std::string texture, bool unlit) {
        MaterialDef m;
        m.name = look.name + "_" + name;
        m.color = colour;
        m.shade = Vec4(Vec3(colour) * Vec3(0.78f, 0.72f, 0.8f), 1);
        m.texture = std::move(texture);
        m.unlit = unlit;
        model.materials.push_back(m);
        return static_cast<int>(model.materials.size()) - 1;
    };
    const int mSkin = material("Skin", look.skin, "", false);
    const int mFace = material("Face", Vec4(1), faceImageName, false);
    // Eyes and lines use the same image but separate materials, so scrolling the eye's texture
    // leaves the lashes, brows and mouth in place.
    const int mEye = material("Eye", Vec4(1), faceImageName, true);
    const int mLine = material("FaceLine", Vec4(1), faceImageName, true);
    const int mHair = material("Hair", look.hairColor, "", false);
    const int mTop = material("Top", look.top, "", false);
    const int mSkirt = material("Skirt", look.skirt, "", false);
    const int mAccent = material("Accent", look.accent, "", false);
    const int mLegwear = material("Legwear", look.legwear, "", false);
    const int mShoes = material("Shoes", look.shoes, "", false);
    const int mOrnament = material("Ornament", look.ornament, "", false);
    // The skirt's other colours, which the costume's switchable spot puts on.
    for (std::size_t i = 0; i < look.skirtAlternatives.size(); ++i) {
        // Numbering starts at Skirt2, the plain Skirt being the first. They come after the fixed
        // materials, so their number does not disturb the indices above.
        material("Skirt" + std::to_string(i + 2), look.skirtAlternatives[i], "", false);
    }

    // Body: skin of the neck, shoulders, arms and legs (the costume hides the rest).
    Part body;
    body.add(
        [](Vec3 p) {
            return sdRoundCone(p, {0, 1.2f, -0.008f}, {0, 1.34f, -0.01f}, 0.031f, 0.028f);
        },
        0.02f, bonesOf(sk, {"Spine3", "Neck", "Head"}));
    body.add(
        [](Vec3 p) {
            return sdEllipsoid(p, {0, 1.15f, 0.0f}, {0.118f, 0.092f, 0.072f});
        },
        0.03f, bonesOf(sk, {"Spine2", "Spine3", "LeftShoulder", "RightShoulder", "Neck"}));
    body.add(
        [](Vec3 p) {
            return sdEllipsoid(p, {0, 0.87f, 0}, {0.13f, 0.1f, 0.09f});
        },
        0.03f, bonesOf(sk, {"Pelvis", "Spine1", "LeftThigh", "RightThigh"}));
    for (float s : {1.0f, -1.0f}) {
        const std::string n = sideName(s);
        const Vec3 sh = side(arm.shoulder + Vec3(0, -0.01f, 0), s), up = side(arm.upper, s);
        const Vec3 el = side(arm.elbow, s), wr = side(arm.wrist, s);
        // Each limb cone lists the bones next to it as well as its own, so the skin can bend
        // smoothly across a joint.
        body.add([=](Vec3 p) { return sdRoundCone(p, sh, up, 0.042f, 0.04f); }, 0.03f,
                 bonesOf(sk, {"Spine3", n + "Shoulder", n + "UpperArm"}));
        body.add([=](Vec3 p) { return sdRoundCone(p, up, el, 0.038f, 0.029f); }, 0.015f,
                 bonesOf(sk, {n + "Shoulder", n + "UpperArm", n + "Forearm"}));
        body.add([=](Vec3 p) { return sdRoundCone(p, el, wr, 0.028f, 0.021f); }, 0.015f,
                 bonesOf(sk, {n + "UpperArm", n + "Forearm", n + "Hand"}));
        const Vec3 hip = side({0.085f, 0.86f, 0}, s), knee = side({0.09f, 0.47f, 0.005f}, s);
        const Vec3 calf = side({0.092f, 0.34f, -0.006f}, s),
                   ankle = side({0.095f, 0.085f, -0.012f}, s);
        body.add([=](Vec3 p) { return sdRoundCone(p, hip, knee, 0.07f, 0.044f); }, 0.03f,
                 bonesOf(sk, {"Pelvis", n + "Thigh", n + "Calf"}));
        body.add([=](Vec3 p) { return sdRoundCone(p, knee, calf, 0.043f, 0.046f); }, 0.02f,
                 bonesOf(sk, {n + "Thigh", n + "Calf"}));
        body.add([=](Vec3 p) { return sdRoundCone(p, calf, ankle, 0.046f, 0.026f); }, 0.02f,
                 bonesOf(sk, {n + "Calf", n + "Foot"}));
    }
    // The 20 mm grid suits trunk and limbs but is too coarse for fingers, which are under 20 mm
    // thick and are made separately.
    MeshData bodyMesh =
        surfaceMesh(body, {-0.44f, 0.04f, -0.16f}, {0.44f, 1.36f, 0.16f}, 0.02f, mSkin);
    skinMesh(bodyMesh, sk, body);
    // Hands on a finer grid, overlapping the wrists.
    for (float s : {1.0f, -1.0f}) {
        const std::string n = sideName(s);
        Part hand;
        const Vec3 wr = side(arm.wrist, s);
        const Frame palmFrame{side(arm.wrist + arm.along * 0.038f + arm.palm * 0.001f, s),
                              side(arm.along, s), side(arm.width, s), side(arm.palm, s)};
        // A stub of forearm starting 35 mm above the wrist. The hand is a separate surface, so
        // this overlap is what hides the joint with the arm.
        hand.add(
            [=](Vec3 p) {
                return sdRoundCone(p, wr - side(arm.along, s) * 0.035f, wr, 0.022f, 0.02f);
            },
            0, bonesOf(sk, {n + "Forearm", n + "Hand"}));
        hand.add(
            [=](Vec3 p) {
                return sdEllipsoid(palmFrame.local(p), {0, 0, 0}, {0.042f, 0.033f, 0.013f});
            },
            0.012f, bonesOf(sk, {n + "Forearm", n + "Hand"}));
        Vec3 lo = wr, hi = wr;
        for (int f = -1; f < 4; ++f) {
            const auto j = fingerJoints(arm, f, s);
            const std::string finger =
                n + "Hand" + (f < 0 ? kThumb : kFingers[static_cast<std::size_t>(f)].name);
            // The thumb has no entry in kFingers, so its radius is given here.
            const float r = f < 0 ? 0.0097f : kFingers[static_cast<std::size_t>(f)].radius;
            for (int k = 0; k < 3; ++k) {
                const Vec3 a = j[static_cast<std::size_t>(k)],
                           b = j[static_cast<std::size_t>(k) + 1];
                // Each segment begins with the radius the last one ended on. The index finger goes
                // 8.4, 7.7, 7.1, 6.4 mm, without a step at the joints.
                const float ra = r * (1 - 0.08f * k), rb = r * (0.92f - 0.08f * k);
                std::vector<int> bones = bonesOf(sk, {finger + std::to_string(k + 1)});
                // A segment is shared with the bone before it, so the knuckle bends smoothly. The
                // first one's predecessor is the hand, as there is no joint numbered 0.
                if (k == 0) {
                    bones.push_back(sk.find(n + "Hand"));
                } else {
                    bones.push_back(sk.find(finger + std::to_string(k)));
                }
                hand.add([=](Vec3 p) { return sdRoundCone(p, a, b, ra, rb); }, 0.004f, bones);
                lo = glm::min(lo, b);
                hi = glm::max(hi, b);
            }
        }
        // The corners grew only by the centres of the joints. The 60 mm up the forearm take in the
        // stub, and the 30 mm margin leaves room for the flesh.
        lo = glm::min(lo, wr - side(arm.along, s) * 0.06f) - Vec3(0.03f);
        hi = glm::max(hi, wr) + Vec3(0.03f);
        MeshData handMesh = surfaceMesh(hand, lo, hi, 0.006f, mSkin);
        skinMesh(handMesh, sk, hand);
        bodyMesh.append(handMesh, mSkin);
    }
    // Covers trunk, limbs and hands. The head skin is appended later with its own UVs, so running
    // this after that would destroy the mapping to the face image.
    cylinderUvs(bodyMesh, 0, 1.4f);
    bodyMesh.name = "Body";

    // The face's features carry the blend shapes; the head's skin is part of the body (below).
    std::vector<MeshData> faces;
    faces.push_back(featureMesh("Face", FaceStyle{}, FeatureLayer::Features, mEye, mLine, sk));
    // The line material is passed for both primitives, since the outline keeps its eye rims and
    // mouth in the one meant for eyes.
    faces.push_back(
        featureMesh("FaceOutline", FaceStyle{}, FeatureLayer::Outline, mLine, mLine, sk));
    // The second face is a further pair of meshes on the same head and with the same shape names,
    // added beside the first and not in its place.
    if (look.secondFace) {
        faces.push_back(
            featureMesh("FaceB", *look.secondFace, FeatureLayer::Features, mEye, mLine, sk));
        faces.push_back(
            featureMesh("FaceBOutline", *look.secondFace, FeatureLayer::Outline, mLine, mLine, sk));
    }

    // Hair: a cap open over the face, bangs, side locks and the style's chains.
    Part hair;
    const std::vector<int> headBone = bonesOf(sk, {"Head"});
    hair.add(
        [](Vec3 p) {
            const float cap =
                smoothUnion(sdEllipsoid(p, {0, 1.438f, -0.01f}, {0.111f, 0.118f, 0.116f}),
                            sdEllipsoid(p, {0, 1.35f, -0.025f}, {0.104f, 0.1f, 0.098f}), 0.03f);
            // This box is cut out of the front of the cap to open it over the face. Its depth runs
            // from z = 0.02 to 0.2, so the back of the cap is untouched.
            const float face = sdRoundBox(p, {0, 1.355f, 0.11f}, {0.088f, 0.1f, 0.09f}, 0.03f);
            // Open below the nape, so the hair frames the face and covers the back.
            const float below = sdRoundBox(p, {0, 1.18f, -0.02f}, {0.2f, 0.08f, 0.2f}, 0.01f);
            return smoothSubtract(smoothSubtract(cap, face, 0.012f), below, 0.02f);
        },
        0, headBone);
    // Bangs: pointed strands of uneven length, joined to the cap at their roots only.
    for (int i = 0; i < 9; ++i) {
        // Spreads nine strands from -1 at one temple to 1 at the other.
        const float t = static_cast<float>(i) / 8.0f * 2 - 1;
        const Vec3 root{t * 0.055f, 1.535f, 0.05f};
        // The middle strand is 0.12 long and the outermost about 0.1, with the cosine making the
        // ones between uneven.
        const float length = 0.1f + 0.02f * std::cos(t * 7.0f) - 0.015f * t * t;
        const float tipY = 1.525f - length;
        // The tip is set on the face with about 10 mm of clearance, so the hair passes in front of
        // the brows and lashes, which lie closer to the skin.
        const Vec3 tip = onFace(t * 0.088f, tipY, 0.007f) + Vec3(0, 0, 0.003f);
        const Vec3 mid = (root + tip) * 0.5f + Vec3(0, 0, 0.03f);
        hair.add([=](Vec3 p) { return sdRoundCone(p, root, mid, 0.02f, 0.013f); }, 0.01f, headBone);
        // A narrow blend keeps neighbouring tips apart. The wider one above is used only where the
        // strands leave the cap.
        hair.add([=](Vec3 p) { return sdRoundCone(p, mid, tip, 0.013f, 0.0015f); }, 0.003f,
                 headBone);
    }
    for (float s : {1.0f, -1.0f}) {
        const int lock = sk.find(s > 0 ? "HairSideL" : "HairSideR");
        const Vec3 a = side({0.09f, 1.45f, 0.04f}, s), b = side({0.094f, 1.36f, 0.06f}, s);
        const Vec3 c = side({0.092f, 1.25f, 0.055f}, s);
        hair.add([=](Vec3 p) { return sdRoundCone(p, a, b, 0.02f, 0.016f); }, 0.012f,
                 {sk.find("Head")});
        // Only the lower half of a lock can follow its own bone. The upper half belongs to the
        // head alone, so the root does not tear away from the cap.
        hair.add([=](Vec3 p) { return sdRoundCone(p, b, c, 0.016f, 0.004f); }, 0.01f,
                 {sk.find("Head"), lock});
    }
    const auto chains = hairChainPoints(look.hair);
    const auto chainBones = hairChainBones(look.hair);
    for (std::size_t c = 0; c < chains.size(); ++c) {
        // Starting from the head bone lets the top of a chain stay attached while the lower parts
        // swing.
        std::vector<int> bones = headBone;
        for (int k = 0; k < 3; ++k) {
            bones.push_back(sk.find(chainBones[c * 3 + static_cast<std::size_t>(k)]));
        }
        if (look.hair == HairStyle::Long) {
            // A wide sheet down the back: the chain squashed front to back.
            const auto& pts = chains[c];
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                const Vec3 a = pts[i], b = pts[i + 1];
                // The radii go 0.1, 0.08, 0.06 at the start of the three segments, narrowing the
                // sheet downwards.
                const float ra = 0.1f - 0.02f * static_cast<float>(i), rb = ra - 0.02f;
                hair.add(
                    [=](Vec3 p) {
                        // Halving x doubles the width and stretching z thins the depth: with a
                        // radius of 0.1 the sheet is 0.1 to each side but only 0.05 / 1.6 = 0.031
                        // deep. The factor 0.62, about 1 / 1.6, then corrects the distance for the
                        // stretched z.
                        const Vec3 q{p.x * 0.5f, p.y, (p.z - a.z) * 1.6f + a.z};
                        return sdRoundCone(q, a * Vec3(0.5f, 1, 1), b * Vec3(0.5f, 1, 1), ra * 0.5f,
                                           rb * 0.45f) *
                               0.62f;
                    },
                    0.03f, bones);
            }
        } else {
            hairChain(hair, chains[c], {0.03f, 0.04f, 0.032f, 0.006f}, bones, 0.02f);
        }
    }
    {
        // The head's skin, without what the hair covers all round.
        Part head;
        head.add(headDistance, 0, bonesOf(sk, {"Head"}));
        MeshData headMesh =
            surfaceMesh(head, {-0.13f, 1.24f, -0.13f}, {0.13f, 1.56f, 0.14f}, 0.0093f, mFace);
        // Needs the finished hair part. Skin more than 3 mm inside the hair is dropped, which
        // leaves an overlap at the hairline.
        dropCovered(headMesh, hair, 0.003f);
        headUvs(headMesh);
        // Has to follow dropCovered, which does not carry joints and weights over.
        bindRigid(headMesh, sk.find("Head"));
        bodyMesh.append(headMesh, mFace);
    }
    MeshData hairMesh = surfaceMesh(hair, {-0.3f, 0.88f, -0.3f}, {0.3f, 1.6f, 0.2f}, 0.011f, mHair);
    skinMesh(hairMesh, sk, hair);
    cylinderUvs(hairMesh, 0.9f, 1.6f);
    hairMesh.name = "Hair";

    // Costume: bodice with collar and ribbon, skirt, socks, shoes, hair ties.
    MeshData costume;
    costume.name = "Costume";
    // Turns one part into a skinned piece and adds it to the single costume mesh. A part's cut and
    // bones must be set before it is passed in.
    const auto addCostume = [&](const Part& part, Vec3 lo, Vec3 hi, float spacing, int mat) {
        MeshData piece = surfaceMesh(part, lo, hi, spacing, mat);
        skinMesh(piece, sk, part);
        cylinderUvs(piece, 0, 1.4f);
        costume.append(piece, mat);
    };
    Part top;
    const bool puff = look.puffSleeves;
    top.add(
        [](Vec3 p) {
            float d = sdEllipsoid(p, {0, 1.13f, 0.004f}, {0.128f, 0.11f, 0.083f});
            d = smoothUnion(d, sdEllipsoid(p, {0, 1.0f, 0}, {0.1f, 0.08f, 0.073f}), 0.04f);
            for (float s : {1.0f, -1.0f}) {
                d = smoothUnion(d, sdSphere(p, {s * 0.048f, 1.115f, 0.055f}, 0.045f), 0.03f);
            }
            // Scoops out the neckline, so the skin of the neck and upper chest shows through.
            return smoothSubtract(d, sdEllipsoid(p, {0, 1.255f, 0.035f}, {0.085f, 0.06f, 0.07f}),
                                  0.025f);
        },
        0, bonesOf(sk, {"Spine1", "Spine2", "Spine3", "LeftShoulder", "RightShoulder"}));
    for (float s : {1.0f, -1.0f}) {
        const std::string n = sideName(s);
        const Vec3 c = side(arm.upper + Vec3(0.005f, -0.01f, 0), s);
        // The puffed sleeve ends 35 per cent of the way to the elbow, about 0.088 below its start.
        const Vec3 low = side(arm.upper + (arm.elbow - arm.upper) * 0.35f, s);
        if (puff) {
            top.add([=](Vec3 p) { return sdRoundCone(p, c, low, 0.052f, 0.045f); }, 0.02f,
                    bonesOf(sk, {n + "Shoulder", n + "UpperArm"}));
        } else {
            top.add(
                [=](Vec3 p) {
                    return sdRoundCone(p, side({0.06f, 1.2f, 0}, s), c, 0.03f, 0.045f);
                },
                0.03f, bonesOf(sk, {"Spine3", n + "Shoulder", n + "UpperArm"}));
        }
    }
    addCostume(top, {-0.3f, 0.88f, -0.14f}, {0.3f, 1.3f, 0.16f}, 0.019f, mTop);
    Part skirt;
    const float hem = look.skirtHem, flare = look.skirtFlare;
    skirt.add([=](Vec3 p) { return skirtDistance(p, 1.02f, hem, 0.1f, flare); }, 0,
              bonesOf(sk, {"Pelvis", "SkirtFront1", "SkirtFront2", "SkirtBack1", "SkirtBack2",
                           "SkirtLeft1", "SkirtLeft2", "SkirtRight1", "SkirtRight2"}));
    // The box follows the hem, but its sides stay at 0.32. A flare plus its 6 mm folds has to
    // remain below that, or the skirt is cut off at the box.
    addCostume(skirt, {-0.32f, hem - 0.04f, -0.3f}, {0.32f, 1.06f, 0.3f}, 0.021f, mSkirt);
    Part accent;
    accent.add(
        [](Vec3 p) {
            return sdTorus(p - Vec3(0, 1.225f, -0.005f), {0, 0, 0}, 0.04f, 0.009f);
        },
        0, bonesOf(sk, {"Spine3", "Neck"}));
    accent.add(
        [](Vec3 p) {
            return sdTorus(p - Vec3(0, 1.0f, 0), {0, 0, 0}, 0.098f, 0.012f);
        },
        0, bonesOf(sk, {"Spine1", "Pelvis"}));
    for (float s : {1.0f, -1.0f}) {
        accent.add(
            [=](Vec3 p) {
                // The loops run from 0.002 to 0.054 on each side, so they almost meet and the knot
                // added below covers the gap.
                return sdEllipsoid(p, {s * 0.028f, 1.2f, 0.085f}, {0.026f, 0.015f, 0.01f});
            },
            0.008f, bonesOf(sk, {"Spine3"}));
        accent.add(
            [=](Vec3 p) {
                return sdRoundCone(p, {s * 0.006f, 1.19f, 0.085f}, {s * 0.022f, 1.15f, 0.08f},
                                   0.007f, 0.004f);
            },
            0.005f, bonesOf(sk, {"Spine3"}));
    }
    accent.add(
        [](Vec3 p) {
            return sdSphere(p, {0, 1.2f, 0.088f}, 0.009f);
        },
        0.004f, bonesOf(sk, {"Spine3"}));
    for (std::size_t c = 0; c < chains.size(); ++c) {
        // Loose long hair has no tie.
        if (look.hair == HairStyle::Long) {
            break;
        }
        // A quarter of the way down the first segment, near the root of the tail.
        const Vec3 tie = chains[c][0] + (chains[c][1] - chains[c][0]) * 0.25f;
        const Vec3 axis = glm::normalize(chains[c][1] - chains[c][0]);
        const int bone = sk.find(chainBones[c * 3]);
        accent.add(
            [=](Vec3 p) {
                const Vec3 q = p - tie;
                // Splits the offset into a part along the hair and the rest across it, which gives
                // a ring about any axis where sdTorus handles only y. At 0.036 the ring straddles
                // the hair's surface, about 0.033 from the axis there, and stands out of it.
                const float along = glm::dot(q, axis);
                const float ring = glm::length(q - axis * along) - 0.036f;
                return std::sqrt(ring * ring + along * along) - 0.01f;
            },
            0, {sk.find("Head"), bone});
    }
    addCostume(accent, {-0.3f, 0.9f, -0.25f}, {0.3f, 1.56f, 0.14f}, 0.0095f, mAccent);
    Part legwear;
    Part shoes;
    for (float s : {1.0f, -1.0f}) {
        const std::string n = sideName(s);
        // The socks follow the leg's cones with radii about 4.5 mm larger, so the skin stays
        // beneath them. Changing a leg radius in the body calls for the same change here.
        const Vec3 knee = side({0.09f, 0.42f, 0.005f}, s), calf = side({0.092f, 0.34f, -0.006f}, s);
        const Vec3 ankle = side({0.095f, 0.085f, -0.012f}, s);
        legwear.add([=](Vec3 p) { return sdRoundCone(p, knee, calf, 0.047f, 0.0505f); }, 0.02f,
                    bonesOf(sk, {n + "Thigh", n + "Calf"}));
        legwear.add([=](Vec3 p) { return sdRoundCone(p, calf, ankle, 0.0505f, 0.0305f); }, 0.02f,
                    bonesOf(sk, {n + "Calf", n + "Foot"}));
        const Vec3 heel = side({0.095f, 0.045f, -0.02f}, s), ball = side({0.1f, 0.03f, 0.085f}, s);
        const Vec3 toe = side({0.1f, 0.028f, 0.125f}, s);
        shoes.add([=](Vec3 p) { return sdRoundCone(p, heel, ball, 0.04f, 0.036f); }, 0.02f,
                  bonesOf(sk, {n + "Calf", n + "Foot", n + "Toe"}));
        shoes.add([=](Vec3 p) { return sdRoundCone(p, ball, toe, 0.036f, 0.028f); }, 0.02f,
                  bonesOf(sk, {n + "Foot", n + "Toe"}));
        shoes.add(
            [=](Vec3 p) { return sdRoundCone(p, ankle + Vec3(0, 0.01f, 0), heel, 0.033f, 0.04f); },
            0.02f, bonesOf(sk, {n + "Calf", n + "Foot"}));
    }
    // Positive below y = 0.43, which gives the sock a level top instead of the round end of its
    // cone, which would reach 0.42 + 0.047 = 0.467.
    legwear.cut = [](Vec3 p) { return 0.43f - p.y; };
    // Positive above the ground. The ball of the shoe would otherwise reach 0.03 - 0.036 = -0.006,
    // so this makes a flat sole at y = 0.
    shoes.cut = [](Vec3 p) { return p.y; };
    addCostume(legwear, {-0.2f, 0.03f, -0.1f}, {0.2f, 0.46f, 0.1f}, 0.019f, mLegwear);
    addCostume(shoes, {-0.2f, -0.02f, -0.1f}, {0.2f, 0.14f, 0.2f}, 0.0117f, mShoes);

    // From here on the local meshes are moved from and must not be read again.
    model.meshes = {std::move(bodyMesh)};
    for (MeshData& face : faces) {
        model.meshes.push_back(std::move(face));
    }
    model.meshes.push_back(std::move(hairMesh));
    model.meshes.push_back(std::move(costume));
    model.meshes.push_back(ornamentMesh(sk, mOrnament, mAccent));

    // Clips: "Stand", the arms let down a little from the rest pose and the fingers relaxed;
    // "Idle", a four-second loop of breathing, a head tilt and the hair and skirt swinging.
    Clip stand{"Stand", {}};
    for (float s : {1.0f, -1.0f}) {
        Track t;
        t.bone = sk.find(sideName(s) + "UpperArm");
        // Two equal keys hold the pose still for the length of the clip.
        t.times = {0, 1};
        // The sign follows the side so that both arms move towards the body: the 27 degrees of
        // spread at rest become 18.
        const Quat down = glm::angleAxis(glm::radians(-9.0f * s), Vec3(0, 0, 1));
        t.rotations = {down, down};
        stand.tracks.push_back(t);
    }
    Track standHead;
    standHead.bone = sk.find("Head");
    standHead.times = {0, 1};
    standHead.rotations = {glm::angleAxis(glm::radians(4.0f), Vec3(0, 0, 1)),
                           glm::angleAxis(glm::radians(4.0f), Vec3(0, 0, 1))};
    stand.tracks.push_back(standHead);
    model.clips.push_back(stand);
    Clip idle{"Idle", {}};
    const float seconds = 4;
    idle.tracks.push_back(swingTrack(sk.find("Spine2"), {1, 0, 0}, 1.5f, 0, seconds, 16));
    idle.tracks.push_back(swingTrack(sk.find("Head"), {0, 0, 1}, 3.5f, 0.5f, seconds, 16));
    for (float s : {1.0f, -1.0f}) {
        // The mirrored sign makes the arms open and close together instead of swaying to the same
        // side.
        idle.tracks.push_back(
            swingTrack(sk.find(sideName(s) + "UpperArm"), {0, 0, 1}, 2.5f * s, 1, seconds, 16));
    }
    for (std::size_t i = 0; i < chainBones.size(); ++i) {
        // i % 3 is the joint's place in its chain. Each joint lags the one above by 0.6 radians,
        // about 0.38 of the 4 seconds, so the swing travels down the hair. Twin tails share their
        // phases and swing together.
        idle.tracks.push_back(swingTrack(sk.find(chainBones[i]), {0, 0, 1}, 5.0f,
                                         -0.6f * static_cast<float>(i % 3), seconds, 16));
    }
    for (const char* skirtBone : {"SkirtLeft2", "SkirtRight2", "SkirtFront2", "SkirtBack2"}) {
        // Only the lower skirt bones swing, so the cloth near the waist keeps still.
        idle.tracks.push_back(swingTrack(sk.find(skirtBone), {0, 0, 1}, 2.0f, 1.5f, seconds, 16));
    }
    model.clips.push_back(idle);
    return model;
}

}  // namespace pel::figures
