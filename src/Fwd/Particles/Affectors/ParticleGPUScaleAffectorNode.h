#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Changes the size of the particles inside a falloff region around the
// node's point, its Z axis or its XY plane, blending a scale amount into
// each particle's scale by one of five modes. Force pass, particles only.
// Render thread only.
class ParticleGPUScaleAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleScaleAffectorShader";
    static constexpr const char* kTechnique = "GenerateAffectorVelocities";

    enum BlendMode : uint32_t
    {
        kBlend = 0,
        kAdd = 1,
        kSubtract = 2,
        kMax = 3,
        kMin = 4,
    };

    ParticleGPUScaleAffectorNode();
    ~ParticleGPUScaleAffectorNode() override;

    // The falloff spheres of the clamped radii and the falloff shape's
    // marker at the node's transform without its scale.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Mask Node", "Scale Amount Modulator", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Scale Amount", "Radius", "Inner Radius",
    // "Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // The affector's matrix relative to `system` (the plain world matrix
    // without one).
    Core::Matrix GetAffectorSpace(Scenegraph::BaseNode* system) const;
    BaseShader* GetCurrentShader();
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::NodeInput m_maskNodeInput{"Mask Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_scaleAmountModulatorInput{"Scale Amount Modulator", Core::kManyLinkInput};

    Scenegraph::Envelope m_scaleAmount{"Scale Amount", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};

    uint32_t m_falloffShape = 0;
    uint32_t m_blendMode = kBlend;
    // The wrapper's "Shader" effect; not owned. Null runs the shared one.
    BaseShader* m_activeShader = nullptr;

private:
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
