#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Adds velocities to a field's velocity grid, in place, inside a point
// falloff around the node, their strength shaped by animated fractal value
// noise: along the node's z axis, away from its centre, towards it, or, in
// the "Turbulent" mode, turned by noise. The falloff sits in the node's
// local matrix (relative to its parent, normally the root), so it stays
// put on the field when the parent moves. In 3D the turbulent mode affects
// the whole volume, its directions read from a 64-cubed volume of noise
// angles made anew each call.
class FieldTurbulenceAffectorNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldTurbulenceShader";
    static constexpr const char* kProfileLabel = "FieldTurbulence";
    // The direction volume: 64 cells a side, made by 4 x 4 x 4 thread groups.
    static constexpr uint32_t kDirectionSize = 64;
    static constexpr uint32_t kDirectionGroupSize = 4;

    // Values of m_velocityMode.
    static constexpr int32_t kDirectional = 0;
    static constexpr int32_t kRepel = 1;
    static constexpr int32_t kAttract = 2;
    static constexpr int32_t kTurbulent = 3;

    FieldTurbulenceAffectorNode();
    ~FieldTurbulenceAffectorNode() override;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;
    void SetShaderParameters(RenderContext& ctx);
    // The matrix the falloff sits in: the node's local matrix, or the
    // linked node's world matrix taken into the node's parent space.
    Core::Matrix AffectorMatrix() const;

    Scenegraph::NodeInput m_velocityNodeInput{"Velocity Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 0.0f};
    Scenegraph::Envelope m_noiseThreshold{"Noise Threshold", 0.0f};
    int32_t m_velocityMode = kDirectional;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    BaseShader* FillShader();
};

} // namespace Halvenmark::Fwd
