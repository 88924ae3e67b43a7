#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Warps a field's output with an animated sine wave: every cell of the
// output copy takes the colour found where the wave displaces it. It works
// on the output copy only, so the simulated field never holds the warp and
// the warp does not build up from frame to frame. A 2D field is displaced
// along the world y axis inside a linear falloff round the falloff frame;
// a 3D field along a chosen direction inside a spherical falloff.
class FieldSineDeformerNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "SineDeformerShader";
    // Values of m_displacementDirection; any other is along z.
    static constexpr int32_t kAlongZ = 0;
    static constexpr int32_t kSpherical = 1;
    static constexpr int32_t kPlanar = 2;
    // Values of m_updateTimeMode.
    static constexpr int32_t kLockedToTimecode = 0;
    static constexpr int32_t kRunning = 1;
    // The least gap between the falloff's inner range and its range.
    static constexpr float kMinFalloffSpan = 0.001f;

    FieldSineDeformerNode();
    ~FieldSineDeformerNode() override;

    // Advances the wave's phase once a frame; submits no job.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Falloff Node", then the inputs of the transform node.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease& velocity,
                  bool isLevelSet) override;
    bool AffectsOutputOnly() const override { return true; }
    // The parameters of one pass; the context's world matrix is the node's.
    void SetShaderParameters(RenderContext& ctx);

    // What the passes bind for the falloff: the node's parent transform
    // times the inverse falloff frame (the linked node's world matrix when
    // it is active at the context time, else the node's own), and the
    // range, kept at least kMinFalloffSpan above the inner range.
    Core::Matrix FalloffTransform(const RenderContext& ctx) const;
    float FalloffRange() const;

    Scenegraph::NodeInput m_falloffNodeInput{"Falloff Node", Core::kSingleLinkInput};
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    Scenegraph::Envelope m_displacementAmount{"Displacement Amount", 0.0f};
    // Bound for replacement effects; the built-in passes do not read it.
    Scenegraph::Envelope m_noiseAmount{"Noise Amount", 0.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 0.0f};
    Scenegraph::Envelope m_falloffInnerRange{"Falloff Inner Range", 0.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 0.0f};
    Scenegraph::Envelope m_maxDisplacement{"Max Displacement", 10.0f};
    Scenegraph::Envelope m_sineScaleMajorAxis{"Sine Scale Major Axis", 1.0f};
    Scenegraph::Envelope m_sineScaleMinorAxis{"Sine Scale Minor Axis", 1.0f};
    int32_t m_displacementDirection = kAlongZ;
    int32_t m_updateTimeMode = kRunning;
    // The wave's phase; starts at 0 with the node and is never reset.
    double m_animationTime = 0.0;

private:
    BaseShader* Shader();
};

} // namespace Halvenmark::Fwd
