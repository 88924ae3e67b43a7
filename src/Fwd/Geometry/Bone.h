#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Objects/Bone.h"

namespace Halvenmark::Fwd {

// The render side of a skeleton bone. The skinning itself reads the
// scene-graph bone's settings; this class adds the editor drawing of the
// bone: a thin shaded rod and an outlined four-sided shaft from the bone to
// each enabled child bone (or along its own axes for its rest length when
// it has none), in the shared "BoundingBoxShader".
class Bone : public Scenegraph::Bone
{
public:
    Bone() = default;
    ~Bone() override = default;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;

    // The matrices of one bone shape from `from` towards `to` in world
    // space: the rod, and the oriented shaft (looking along the direction,
    // up (0, 1, 0), or (0, 0, 1) when the direction is nearly vertical).
    static Core::Matrix RodMatrix(const Core::Vector3& from, float length);
    static Core::Matrix ShaftMatrix(const Core::Vector3& from, const Core::Vector3& to);

    BoundingBoxRenderer m_boundingBoxRenderer;

private:
    void DrawShapes(Scenegraph::RenderContext& ctx, const Core::Matrix& rod, const Core::Matrix& shaft);
};

} // namespace Halvenmark::Fwd
