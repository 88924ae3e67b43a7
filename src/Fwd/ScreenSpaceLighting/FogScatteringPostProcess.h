#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Height fog with a sun glow over a layer's composited image. The fog thins
// exponentially with height, builds up with distance to a cap, and takes its
// colour between the fog colour and the sun colour by how closely the view
// direction faces the sun. The sun direction comes from two angles or from
// a linked light. It runs before the transparent pass, so glass and
// particles draw over the fogged image, and the fogged image takes the
// place of the layer's composite target.
class FogScatteringPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FogScatterShader";
    static constexpr const char* kTechnique = "FogScattering";
    static constexpr int32_t kJobOrder = 26000;
    static constexpr float kDegreesToRadians = 0.017453292519943295f;
    // "Fog Density" is given in tenths of the effect's density.
    static constexpr float kDensityScale = 0.1f;
    // "Sun Falloff" is the tenth of the glow's exponent, which never drops
    // below the floor: a zero exponent would light the whole sphere.
    static constexpr float kFalloffScale = 10.0f;
    static constexpr float kMinFalloff = 0.001f;
    static constexpr float kLinearColourPower = 2.2f;

    FogScatteringPostProcess();
    ~FogScatteringPostProcess() override;

    // Queues the node's job at order 26000 among the pre-jobs of the
    // transparent pass, for the context's current layer, while the node is
    // active and the frame has that pass.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount", then the eight fog envelopes in declaration
    // order.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Light Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    bool IsImageProcessor() const override { return false; }
    bool IsTemporalEffect() const override { return true; }

    // The direction towards the sun: from the linked light when it is one
    // (a directional light's -Z axis, any other light's position, both
    // normalised), else from the two angles, (sin h, sin p, cos h) as it is.
    Core::Vector3 SunDirection() const;
    // The values the effect receives for the envelopes' current values.
    float DensityParameter() const;
    float SunIntensityParameter() const;
    float SunFalloffParameter() const;

    Scenegraph::NodeInput m_lightInput{"Light Node", 1};
    float m_fogScatterColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_sunlightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_fogDensity{"Fog Density", 0.0f};
    Scenegraph::Envelope m_sunIntensity{"Sun Intensity", 0.0f};
    Scenegraph::Envelope m_sunFalloff{"Sun Falloff", 0.0f};
    Scenegraph::Envelope m_fogHeightOffset{"Fog Height Offset", 0.0f};
    Scenegraph::Envelope m_maxDistance{"Max Distance", 0.0f};
    Scenegraph::Envelope m_maxFogIntensity{"Max Fog Intensity", 0.0f};
    Scenegraph::Envelope m_sunHeading{"Sun Heading", 0.0f};
    Scenegraph::Envelope m_sunPitch{"Sun Pitch", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // The process-wide built-in effect, taken at the first use that has a
    // device and let go with the node.
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
