#pragma once

#include <cstddef>

// What one piece of downloaded content may make the app hold. The app is made for phones of
// 3 to 4 GB, where the system kills an app that holds much more than 1 GB, and a scene shows
// the content of a few bundles at once; the limits keep one hostile or broken bundle from
// taking that memory, and each is far above what real content needs.
namespace pel {

// Everything made from one bundle's assets and held at once: decoded images, meshes with their
// blend shapes, animation keys, audio samples. A quarter of what the app may hold: a figure
// bundle with six 2048 x 2048 textures and a detailed body needs about 130 MiB.
inline constexpr std::size_t kBundleMemoryBytes = std::size_t{256} << 20;

// Pixels on either side of an image. 4096 is the largest texture that every phone GPU the app
// runs on can sample; one such image takes 64 MiB decoded. A figure's textures are 2048 at most.
inline constexpr int kMaxImageSide = 4096;

// Vertices of one mesh (2^18). A detailed phone figure has 20,000 to 70,000; each vertex costs
// about 60 bytes plus 12 per blend shape, so a full mesh with a face rig stays near 100 MiB.
inline constexpr std::size_t kMaxMeshVertices = std::size_t{1} << 18;

// Blend shapes of one mesh. A face rig has about 50 (ARKit's set is 52); lip sync and
// expressions together stay under 100.
inline constexpr std::size_t kMaxBlendShapes = 256;

// Nodes of one model file; each becomes a scene object. A humanoid rig with fingers, hair and
// cloth bones has a few hundred.
inline constexpr std::size_t kMaxModelNodes = 4096;

// The JSON part of one model file. Parsed, JSON takes up to 30 times its size for a while
// (kJsonTreeFactor); a figure's JSON is a few hundred KiB, its data lies in the binary chunk.
inline constexpr std::size_t kMaxModelJsonBytes = std::size_t{4} << 20;
inline constexpr std::size_t kJsonTreeFactor = 32;

// Coordinates in metres: positions, blend-shape offsets, scales. Ten kilometres is far beyond
// any room, and a float still resolves a millimetre there.
inline constexpr double kMaxCoordinate = 1e4;

// Length of one animation in seconds.
inline constexpr double kMaxAnimationSeconds = 3600;

}  // namespace pel
