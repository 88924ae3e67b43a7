#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Makes a field's velocities bounce off a linked object, as the primitive
// collision affector does off its shapes: the object's signed distance
// volume over the node's box (-1..1) is built every call, velocities inside
// its surface within one diagonal cell step that point in are reflected and
// scaled by "Collision Velocity", deeper ones stop.
class FieldMeshCollisionAffectorNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldMeshCollisionShader";

    FieldMeshCollisionAffectorNode();
    ~FieldMeshCollisionAffectorNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;

    // The first linked object's signed distance volume at rx x ry x rz over
    // the node's box, bound to the effect; empty without one.
    D3D11::VolumeTextureLease GenerateDistanceVolume(RenderContext& ctx, uint32_t rx, uint32_t ry, uint32_t rz);
    // "COLLISIONVELOCITY" and "INVERTSHAPE".
    void SetShaderParameters(RenderContext& ctx);

    ObjectNodeInput m_objectInput{"Object", Core::kManyLinkInput};
    Scenegraph::Envelope m_collisionVelocity{"Collision Velocity", 0.0f};
    int32_t m_invertShape = 0;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    ObjectDistanceFieldGenerator m_distanceFieldGenerator;

private:
    BaseShader* BeginPass(RenderContext& ctx, const char* technique);
};

} // namespace Halvenmark::Fwd
