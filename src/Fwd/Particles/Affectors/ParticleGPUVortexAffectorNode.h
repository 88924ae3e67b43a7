#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/VelocityPassAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Swirls what lies within its radius of the node's Z axis around that axis,
// with an outward share and a random cone. Works on particles (force pass),
// trails and 2D and 3D fields. Render thread only.
class ParticleGPUVortexAffectorNode : public VelocityPassAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleVortexAffectorShader";
    static constexpr double kDegreesToRadians = 0.017453292519943295;

    ParticleGPUVortexAffectorNode();
    ~ParticleGPUVortexAffectorNode() override;

    // The radius sphere and a circle around the axis.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Vortex Position Node", "Mask Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Velocity Amount", "Spread Angle", "Vortex Angle
    // Scale", "Radius", "Randomness", "Outward Velocity Blend".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Puts the context in the vortex's space (relative to `system` when one
    // is given) and binds the kernel parameters to `shader`.
    void BindVortexParams(RenderContext& ctx, Scenegraph::BaseNode* system, BaseShader& shader);
    // The affector's matrix (or the linked "Vortex Position Node"'s),
    // relative to `system` when one is given.
    Core::Matrix GetVortexSpace(Scenegraph::BaseNode* system) const;

    Scenegraph::NodeInput m_vortexPositionNodeInput{"Vortex Position Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_maskNodeInput{"Mask Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_spreadAngle{"Spread Angle", 1.0f};
    Scenegraph::Envelope m_vortexAngleScale{"Vortex Angle Scale", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_outwardVelocityBlend{"Outward Velocity Blend", 0.0f};

protected:
    Core::Matrix GetPassSpace(Scenegraph::BaseNode* system) override;
    bool BindPassParams(RenderContext& ctx, Scenegraph::BaseNode* system, BaseShader& shader) override;
};

} // namespace Halvenmark::Fwd
