#pragma once

#include <string>
#include <vector>

#include "tools/figures/field.h"
#include "tools/figures/model.h"

namespace pel::figures {

// A local frame: a point and three axes, for shapes that are not axis-aligned.
struct Frame {
    Vec3 origin{0};
    Vec3 x{1, 0, 0};
    Vec3 y{0, 1, 0};
    Vec3 z{0, 0, 1};
    Vec3 local(Vec3 p) const;
};

// One primitive of a part: its field, how softly it joins the others and the bones that the
// skin near it may follow.
struct Shape {
    Field field;
    float blend = 0;
    std::vector<int> bones;
};

// Shapes that polygonise into one surface.
struct Part {
    std::vector<Shape> shapes;
    // Cut from the union (hard), e.g. the flat sole of a shoe.
    Field cut;

    void add(Field field, float blend, std::vector<int> bones);
    float distance(Vec3 p) const;
    Field field() const;
    // Bones of the shapes within `reach` of the nearest one at p.
    std::vector<int> bonesNear(Vec3 p, float reach) const;
};

// The part's surface inside [lo, hi] as a mesh primitive of `material` (positions, normals,
// indices; no UVs).
MeshData surfaceMesh(const Part& part, Vec3 lo, Vec3 hi, float spacing, int material);

// Smooth skin weights: each vertex follows up to four of the bones near it, weighted by the
// inverse fourth power of its distance to each bone's segment.
void skinMesh(MeshData& mesh, const Skeleton& skeleton, const Part& part);
// Every vertex follows one bone.
void bindRigid(MeshData& mesh, int bone);

// Cylindrical UVs around the y axis (u by angle, v by height over [y0, y1]).
void cylinderUvs(MeshData& mesh, float y0, float y1);

}  // namespace pel::figures
