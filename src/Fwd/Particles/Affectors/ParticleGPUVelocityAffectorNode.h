#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/VelocityPassAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Adds a velocity to what lies inside a falloff region around the node's
// point, its Z axis or its XY plane: along the node's axis within a random
// cone, or away from or towards the region's centre. Works on particles
// (force pass), trails and 2D and 3D fields. Render thread only.
class ParticleGPUVelocityAffectorNode : public VelocityPassAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleVelocityAffectorShader";
    // The radius is kept at least this far beyond the inner radius.
    static constexpr float kMinRadiusGap = 0.001f;
    static constexpr double kDegreesToRadians = 0.017453292519943295;

    enum VelocityMode : uint32_t
    {
        kDirectional = 0,
        kRepel = 1,
        kAttract = 2,
    };
    enum FalloffShape : uint32_t
    {
        kPoint = 0,
        kLine = 1,
        kPlane = 2,
    };

    // The radii the kernels get: a non-positive (or invalid) inner radius
    // is 0, and the radius stays above the inner one.
    struct Radii
    {
        float m_inner;
        float m_outer;
    };
    static Radii ClampRadii(float inner, float outer);

    ParticleGPUVelocityAffectorNode();
    ~ParticleGPUVelocityAffectorNode() override;

    // The falloff spheres and, by shape, the sphere circles of a point or
    // the grid of a plane, at the node's transform without its scale.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Velocity Node", "Mask Node", "Velocity Amount Modulator", then the
    // base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Velocity Amount", "Spread Angle", "Radius",
    // "Inner Radius", "Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Puts the context in the affector's space (relative to `system` when
    // one is given) and binds the kernel parameters to `shader`.
    void BindVelocityParams(RenderContext& ctx, Scenegraph::BaseNode* system, BaseShader& shader);
    // The affector's matrix (or the linked "Velocity Node"'s), relative to
    // `system` when one is given.
    Core::Matrix GetVelocitySpace(Scenegraph::BaseNode* system) const;

    Scenegraph::NodeInput m_velocityNodeInput{"Velocity Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_maskNodeInput{"Mask Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_velocityAmountModulatorInput{"Velocity Amount Modulator", Core::kManyLinkInput};

    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_spreadAngle{"Spread Angle", 1.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};

    uint32_t m_velocityMode = kDirectional;
    uint32_t m_falloffShape = kPoint;

protected:
    Core::Matrix GetPassSpace(Scenegraph::BaseNode* system) override;
    bool BindPassParams(RenderContext& ctx, Scenegraph::BaseNode* system, BaseShader& shader) override;
};

} // namespace Halvenmark::Fwd
