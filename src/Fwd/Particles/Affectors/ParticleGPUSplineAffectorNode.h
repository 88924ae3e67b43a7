#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class SplineNode;

// Draws particles to a linked spline and moves them along it: each
// particle finds its nearest point on the spline's knot records within a
// window of the curve parameter, is pulled into a tube of the radius round
// the curve and follows the curve's direction at the spline rate. Force
// pass, particles only. Render thread only.
class ParticleGPUSplineAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleSplineAffectorShader";
    static constexpr const char* kTechnique = "GenerateAffectorVelocities";

    ParticleGPUSplineAffectorNode();
    ~ParticleGPUSplineAffectorNode() override;

    // "Spline Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Velocity Amount", "Radius", "Randomness",
    // "Spline Rate", "Spline Time Min", "Spline Time Max".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // Whether a linked spline has its active flag set, whatever its time
    // window.
    bool HasActiveSpline() const;
    // The first linked spline that is switched on and in its time window
    // at the context's scene time; null when none is.
    SplineNode* SelectSpline(const RenderContext& ctx) const;
    // Binds the chosen spline and the kernel values; false (nothing bound)
    // when no spline qualifies or it has no knot records.
    bool BindSpline(const RenderContext& ctx, BaseShader& shader) const;
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::NodeInput m_splineNodeInput{"Spline Node", Core::kManyLinkInput};

    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_splineRate{"Spline Rate", 0.0f};
    Scenegraph::Envelope m_splineTimeMin{"Spline Time Min", 0.0f};
    Scenegraph::Envelope m_splineTimeMax{"Spline Time Max", 1.0f};

    // The wrapper's "Shader" effect; not owned. Null runs the shared one.
    BaseShader* m_activeShader = nullptr;

private:
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
