#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pel::render::testing {

using nlohmann::json;

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            v |= bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Writes a glTF file with one embedded buffer, accessor by accessor.
class GltfWriter {
public:
    template <class T>
    int accessor(const std::vector<T>& values, int componentType, const char* type,
                 std::size_t count) {
        while (mBytes.size() % 4 != 0) {
            mBytes.push_back(0);
        }
        const std::size_t offset = mBytes.size();
        const auto* raw = reinterpret_cast<const std::uint8_t*>(values.data());
        mBytes.insert(mBytes.end(), raw, raw + values.size() * sizeof(T));
        mDoc["bufferViews"].push_back(
            {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * sizeof(T)}});
        mDoc["accessors"].push_back({{"bufferView", mDoc["bufferViews"].size() - 1},
                                     {"componentType", componentType},
                                     {"count", count},
                                     {"type", type}});
        return static_cast<int>(mDoc["accessors"].size() - 1);
    }
    json& doc() { return mDoc; }
    // Binary glTF: the JSON chunk and the buffer as the BIN chunk.
    std::vector<std::uint8_t> glb() {
        mDoc["asset"] = {{"version", "2.0"}};
        while (mBytes.size() % 4 != 0) {
            mBytes.push_back(0);
        }
        mDoc["buffers"] = json::array({{{"byteLength", mBytes.size()}}});
        std::string text = mDoc.dump();
        while (text.size() % 4 != 0) {
            text += ' ';
        }
        std::vector<std::uint8_t> out;
        auto u32 = [&out](std::size_t v) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
        };
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        u32(12 + 8 + text.size() + 8 + mBytes.size());
        u32(text.size());
        out.insert(out.end(), {'J', 'S', 'O', 'N'});
        out.insert(out.end(), text.begin(), text.end());
        u32(mBytes.size());
        out.insert(out.end(), {'B', 'I', 'N', '\0'});
        out.insert(out.end(), mBytes.begin(), mBytes.end());
        return out;
    }
    std::vector<std::uint8_t> bytes() {
        mDoc["asset"] = {{"version", "2.0"}};
        mDoc["buffers"] =
            json::array({{{"byteLength", mBytes.size()},
                          {"uri", "data:application/octet-stream;base64," + base64(mBytes)}}});
        const std::string text = mDoc.dump();
        return {text.begin(), text.end()};
    }

private:
    json mDoc = json::object();
    std::vector<std::uint8_t> mBytes;
};

constexpr int kFloat = 5126;
constexpr int kUShort = 5123;
constexpr int kUInt = 5125;

// A 1 x 2 strip standing on the origin, facing +Z in glTF (towards a camera at -Z in the
// engine): the lower half follows the "Root" joint, the upper half the "Upper" joint one unit
// up. Six blend shapes: "Wide" widens the strip; "Lift0".."Lift3" move one corner up each;
// "Nothing" moves nothing.
inline GltfWriter figureWriter() {
    GltfWriter w;
    std::vector<float> positions;
    std::vector<std::uint16_t> joints;
    std::vector<float> weights;
    const int rows = 5;
    for (int r = 0; r < rows; ++r) {
        for (float x : {-0.5f, 0.5f}) {
            const float y = 0.5f * r;
            positions.insert(positions.end(), {x, y, 0});
            joints.insert(joints.end(), {static_cast<std::uint16_t>(y >= 1 ? 1 : 0), 0, 0, 0});
            weights.insert(weights.end(), {1, 0, 0, 0});
        }
    }
    const std::size_t n = positions.size() / 3;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t r = 0; r + 1 < rows; ++r) {
        const std::uint32_t a = 2 * r, b = a + 1, c = a + 3, d = a + 2;
        indices.insert(indices.end(), {a, b, c, a, c, d});  // counter-clockwise from +Z
    }
    json attributes = {{"POSITION", w.accessor(positions, kFloat, "VEC3", n)},
                       {"JOINTS_0", w.accessor(joints, kUShort, "VEC4", n)},
                       {"WEIGHTS_0", w.accessor(weights, kFloat, "VEC4", n)}};
    w.doc()["accessors"][0]["min"] = {-0.5, 0, 0};
    w.doc()["accessors"][0]["max"] = {0.5, 2, 0};
    json targets = json::array();
    std::vector<std::string> names = {"Wide", "Lift0", "Lift1", "Lift2", "Lift3", "Nothing"};
    for (const std::string& name : names) {
        std::vector<float> deltas(n * 3, 0.0f);
        if (name == "Wide") {
            for (std::size_t v = 0; v < n; ++v) {
                deltas[v * 3] = positions[v * 3] * 2;  // three times as wide
            }
        } else if (name.starts_with("Lift")) {
            deltas[static_cast<std::size_t>(name.back() - '0') * 3 + 1] = 0.4f;
        }
        targets.push_back({{"POSITION", w.accessor(deltas, kFloat, "VEC3", n)}});
    }
    const int indexAccessor = w.accessor(indices, kUInt, "SCALAR", indices.size());
    std::vector<float> inverseBind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
    const int bindAccessor = w.accessor(inverseBind, kFloat, "MAT4", 2);
    w.doc()["meshes"] = json::array({{{"name", "Body"},
                                      {"primitives", json::array({{{"attributes", attributes},
                                                                   {"indices", indexAccessor},
                                                                   {"material", 0},
                                                                   {"targets", targets}}})},
                                      {"extras", {{"targetNames", names}}}}});
    w.doc()["materials"] =
        json::array({{{"name", "Skin"},
                      {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 0.0, 0.0, 1.0}}}},
                      {"extensions", {{"KHR_materials_unlit", json::object()}}}}});
    w.doc()["skins"] = json::array({{{"joints", {0, 1}}, {"inverseBindMatrices", bindAccessor}}});
    w.doc()["nodes"] = json::array({{{"name", "Root"}, {"children", {1}}},
                                    {{"name", "Upper"}, {"translation", {0, 1, 0}}},
                                    {{"name", "Body"}, {"mesh", 0}, {"skin", 0}}});
    w.doc()["scenes"] = json::array({{{"nodes", {0, 2}}}});
    w.doc()["scene"] = 0;
    return w;
}

inline std::vector<std::uint8_t> figureGltf() {
    return figureWriter().bytes();
}

// The figure as a .glb with three animations at 10 keys a second:
// "Wave" turns "Upper" from 0 to 90 degrees about glTF's z over 1 s (LINEAR) and steps "Root"
// up by 0.5 at 0.5 s (STEP); "Bob" moves "Upper" along a cubic spline from y 1 to y 2 over
// 0.2 s with flat tangents; "Grow" scales "Root" from 1 to 3 over 2 s.
inline std::vector<std::uint8_t> animatedFigureGlb() {
    GltfWriter w = figureWriter();
    std::vector<float> times;
    std::vector<float> turns;
    for (int k = 0; k <= 10; ++k) {
        times.push_back(0.1f * static_cast<float>(k));
        const float half = 0.5f * 1.5707963f * 0.1f * static_cast<float>(k);
        turns.insert(turns.end(), {0, 0, std::sin(half), std::cos(half)});
    }
    const int wave = w.accessor(times, kFloat, "SCALAR", times.size());
    w.doc()["accessors"][wave]["min"] = {0.0};
    w.doc()["accessors"][wave]["max"] = {1.0};
    const int turn = w.accessor(turns, kFloat, "VEC4", times.size());
    const int stepTimes = w.accessor(std::vector<float>{0, 0.5f}, kFloat, "SCALAR", 2);
    const int steps = w.accessor(std::vector<float>{0, 0, 0, 0, 0.5f, 0}, kFloat, "VEC3", 2);
    const int bobTimes = w.accessor(std::vector<float>{0, 0.2f}, kFloat, "SCALAR", 2);
    const int bob =
        w.accessor(std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, kFloat,
                   "VEC3", 6);
    const int growTimes = w.accessor(std::vector<float>{0, 2}, kFloat, "SCALAR", 2);
    const int grow = w.accessor(std::vector<float>{1, 1, 1, 3, 3, 3}, kFloat, "VEC3", 2);
    auto animation = [](const char* name, json channels, json samplers) {
        return json{{"name", name}, {"channels", channels}, {"samplers", samplers}};
    };
    w.doc()["animations"] = json::array(
        {animation("Wave",
                   {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}},
                    {{"sampler", 1}, {"target", {{"node", 0}, {"path", "translation"}}}}},
                   {{{"input", wave}, {"output", turn}},
                    {{"input", stepTimes}, {"output", steps}, {"interpolation", "STEP"}}}),
         animation("Bob", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}},
                   {{{"input", bobTimes}, {"output", bob}, {"interpolation", "CUBICSPLINE"}}}),
         animation("Grow", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}}},
                   {{{"input", growTimes}, {"output", grow}}})});
    return w.glb();
}

}  // namespace pel::render::testing
