#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Fwd/Deformers/ClosestPointsFinder.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Affectors/VelocityPassAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Pulls (or, with a negative amount, pushes) what lies within its radius of
// a cloud of points towards the nearest of them: the live particles of
// another system or the vertices of a mesh, gathered every run into a
// nearest-point grid. Works on particles (force pass), trails and 2D and
// 3D fields. Render thread only.
class ParticleGPUPointAffectorNode : public VelocityPassAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticlePointAffectorShader";
    static constexpr uint32_t kGridDimension = 64;
    // The smallest falloff distance and power the kernels get.
    static constexpr float kMinFalloff = 0.001f;

    ParticleGPUPointAffectorNode();
    ~ParticleGPUPointAffectorNode() override;

    // The radius sphere.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Point Source Node", "Mask Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Velocity Amount", "Point Falloff Distance",
    // "Point Falloff Power", "Radius", "Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Puts the context in the affector's local space, binds the kernel
    // parameters and gathers the source's points into the grid. False (no
    // pass may run) without a source, while a source system has no
    // buffers yet, or when a mesh source gives no geometry.
    bool BindPointParams(RenderContext& ctx, BaseShader& shader);
    // 1 / max(distance, 0.001) and the power held to at least 0.001 (a
    // NaN takes the limit too).
    static float InverseFalloffDistance(float distance);
    static float FalloffPower(float power);
    // The affector's transform relative to its parent.
    Core::Matrix GetLocalSpace();
    const ClosestPointsFinder& GetPointFinder() const { return *m_pointFinder; }

    ObjectNodeInput m_pointSourceInput{"Point Source Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_maskNodeInput{"Mask Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_pointFalloffDistance{"Point Falloff Distance", 1.0f};
    Scenegraph::Envelope m_pointFalloffPower{"Point Falloff Power", 1.0f};

protected:
    Core::Matrix GetPassSpace(Scenegraph::BaseNode* system) override;
    bool BindPassParams(RenderContext& ctx, Scenegraph::BaseNode* system, BaseShader& shader) override;

private:
    Core::Ref<BaseShader> m_finderEffect;
    // Holds a reference to the same effect; it goes first, so that the
    // shared slot is cleared by the last reference.
    std::unique_ptr<ClosestPointsFinder> m_pointFinder;
};

} // namespace Halvenmark::Fwd
