#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/math/math.h"
#include "engine/render/texture.h"

namespace pel::render {

// The built-in shader programs.
enum class ShaderProgram {
    Toon,         // lit cel shading from the main light, opaque
    Unlit,        // texture times colour, opaque
    Transparent,  // texture times colour, blended
};

// The program a shader name stands for: names with "Transparent", "Particle" or "Fade" blend,
// names with "Unlit", "UI/" or "Sprite" are unlit, everything else is toon shaded.
ShaderProgram programForShader(std::string_view shaderName);

// Named properties a shader program reads. Each property maps to one program input; "_MainTex"
// and "_BaseMap" are the main texture (its offset and scale apply), "_Color" and "_BaseColor"
// its colour, "_TintColor" multiplies, "_Cutoff" discards pixels with a lower alpha. Toon also
// reads "_ShadeColor" (or "_1st_ShadeColor"), "_BaseColor_Step", "_BaseShade_Feather" and
// "_FaceLightVec" (a world direction towards the light, used instead of the main light when its
// w is above 0), and the world colour: "_Is_LightColor_Base", "_Is_LightColor_1st_Shade" and
// "_Is_LightColor_2nd_Shade" (1, the default, lights the lit part, the shade and the ambient fill
// with the scene's light; 0 with "_WorldColor" instead, white by default).
std::vector<std::string_view> programProperties(ShaderProgram program);

// A material: a shader name and property values. Values are kept whether or not the shader
// reads them, so writing a property the shader lacks is harmless and reads back.
// Colours and vectors share one store, as do the two names of one texture slot's offset.
class Material {
public:
    explicit Material(std::string shaderName, std::string name = {});
    static std::shared_ptr<Material> create(std::string shaderName, std::string name = {});
    // A copy with the same values, named NAME + " (Instance)".
    std::shared_ptr<Material> clone() const;

    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }
    const std::string& shaderName() const { return mShaderName; }
    ShaderProgram program() const { return mProgram; }
    void setProgram(ShaderProgram program);
    // The shader reads this property.
    bool hasProperty(std::string_view property) const;

    // Unset values read as 0, black, zero, none; offsets 0 and scales 1.
    void setFloat(std::string_view property, float value);
    float getFloat(std::string_view property) const;
    void setColor(std::string_view property, Color value);
    Color getColor(std::string_view property) const;
    void setVector(std::string_view property, Vec4 value);
    Vec4 getVector(std::string_view property) const;
    void setTexture(std::string_view property, std::shared_ptr<Texture> texture);
    std::shared_ptr<Texture> getTexture(std::string_view property) const;
    void setTextureOffset(std::string_view property, Vec2 offset);
    Vec2 getTextureOffset(std::string_view property) const;
    void setTextureScale(std::string_view property, Vec2 scale);
    Vec2 getTextureScale(std::string_view property) const;
    // Set at all (of any kind).
    bool isSet(std::string_view property) const;

    // Goes up on every change, so the renderer knows to apply the values again.
    std::uint64_t version() const { return mVersion; }

private:
    struct TextureSlot {
        std::shared_ptr<Texture> texture;
        Vec2 offset{0};
        Vec2 scale{1};
    };
    template <class Map>
    static auto* find(Map& map, std::string_view property);

    std::string mShaderName;
    std::string mName;
    ShaderProgram mProgram;
    std::map<std::string, float, std::less<>> mFloats;
    std::map<std::string, Vec4, std::less<>> mVectors;
    std::map<std::string, TextureSlot, std::less<>> mTextures;
    std::uint64_t mVersion = 1;
};

// Finds a texture by asset name while a material asset is read.
using TextureResolver = std::function<std::shared_ptr<Texture>(std::string_view name)>;

// A material asset, as JSON:
//   { "shader": NAME, "program": "toon" | "unlit" | "transparent" (optional),
//     "floats": { "_Cutoff": 0.5 }, "colors": { "_Color": [r, g, b, a] },
//     "vectors": { "_FaceLightVec": [x, y, z, w] },
//     "textures": { "_MainTex": IMAGE or { "asset": IMAGE, "offset": [u, v], "scale": [u, v] } } }
// A texture the resolver cannot find is left unset (logged).
Result<std::shared_ptr<Material>> parseMaterial(std::string_view json, std::string name,
                                                const TextureResolver& textures);

}  // namespace pel::render
