#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Makes a field's velocities bounce off a shape (circle, sphere, ring,
// torus, box or plane at the node's world matrix): a velocity inside the
// shape within one cell of its surface that points in is reflected and
// scaled by "Collision Velocity", deeper ones stop. "Invert Shape" makes the
// outside the obstacle. It works on the velocity field below either kind of
// root.
class FieldPrimitiveCollisionAffectorNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldPrimitiveCollisionAffectorShader";

    FieldPrimitiveCollisionAffectorNode();
    ~FieldPrimitiveCollisionAffectorNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;
    void SetShaderParameters(RenderContext& ctx);

    Scenegraph::Envelope m_collisionVelocity{"Collision Velocity", 0.0f};
    Scenegraph::Envelope m_radiusOuter{"Radius Outer", 0.0f};
    Scenegraph::Envelope m_radiusInner{"Radius Inner", 0.0f};
    int32_t m_shapeType = 0;
    int32_t m_invertShape = 0;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    BaseShader* BeginPass(RenderContext& ctx, const char* technique);
};

} // namespace Halvenmark::Fwd
