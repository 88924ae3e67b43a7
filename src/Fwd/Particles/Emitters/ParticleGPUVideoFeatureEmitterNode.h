#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class Video;
}

namespace Halvenmark::Fwd {

class VisionProcessingUtils;

// The emitter that puts new particles on the feature points of a video
// image: corners or edge points it finds itself, or those of a linked
// feature finder. Each particle sits on one point, pushed back by an
// optional depth video, coloured by the pixel under it; an optional
// optical-flow video then carries the emitter's particles along the image
// motion in the affector pass. The image spans -1..1 in local y, row 0 at
// the top, and keeps its aspect in x.
class ParticleGPUVideoFeatureEmitterNode : public ParticleGPUEmitterNode
{
public:
    // Local z of a depth of 1.
    static constexpr float kDepthScale = 4.095875f;
    // Depths at or beyond this are the background and spawn nothing.
    static constexpr float kDepthLimit = 0.5f;
    static constexpr float kDefaultFrameInterval = 0.04f;

    ParticleGPUVideoFeatureEmitterNode();
    ~ParticleGPUVideoFeatureEmitterNode() override;

    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool AddMaterials(ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool IsReadyToEmit(RenderContext& ctx) override;
    float GetLife() const override { return m_life.m_currentValue; }

    // The image the points are found on; neither is owned. Setting one
    // clears the other.
    void SetImageTexture(D3D11::Texture* texture, bool useThickness);
    void SetVideoSource(Core::Video* video, bool useThickness);
    D3D11::Texture* GetImageTexture() const { return m_imageTexture; }
    Core::Video* GetVideoSource() const { return m_videoSource; }

    // This frame's points, computed or borrowed from the feature finder;
    // answers the count buffer, null when there are none.
    D3D11::RawBuffer* FindFeaturePoints(RenderContext& ctx);
    D3D11::StructuredBuffer* GetFeaturePointBuffer() const { return m_featurePoints; }
    D3D11::RawBuffer* GetFeatureCountBuffer() const { return m_featureCount; }
    bool OwnsFeatureBuffers() const { return m_ownsFeatureBuffers; }

    // The depth image of the live depth video links (the last one wins):
    // its depth output, else its main output; null without one.
    D3D11::Texture* FindDepthTexture() const;
    // The flow texture of the first optical-flow link that has one, and its
    // frame interval in `interval`.
    D3D11::Texture* FindFlowTexture(float& interval) const;
    // The frame of a video at a time: truncated, never negative.
    static float VideoFrameAt(float timeOffset, float time, float fps);
    // "MAXSPAWNCOUNT" of a "Max Particle Count" value.
    static int32_t MaxSpawnCountOf(float maxParticleCount);

    // The effect all dispatches use: the user's, else the shared one.
    BaseShader* GetEffect() const;
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }
    VisionProcessingUtils* GetVisionUtils() const { return m_visionUtils.get(); }

    Scenegraph::NodeInput m_videoNode{"Video Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_opticalFlowNode{"Optical Flow Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_videoFeatureNode{"Video Feature Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_depthVideoNode{"Depth Video Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_motionVectorEffect{"Motion Vector Effect", 1.0f};
    Scenegraph::Envelope m_aviFps{"Avi Fps", 25.0f};
    Scenegraph::Envelope m_motionVectorFps{"Motion Vector Fps", 12.5f};
    Scenegraph::Envelope m_timeOffset{"Time Offset", 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.001f};
    Scenegraph::Envelope m_minimumDistance{"Minimum Distance", 5.0f};
    Scenegraph::Envelope m_edgeThreshold{"Edge Threshold", 0.1f};

    bool m_useThickness = true;
    bool m_trackEdgeFeaturesOnly = false;
    bool m_limitEmissionsPerPoint = true;
    // Stored for the document; emission does not use them.
    Core::Vector2 m_emissionAreaMin{0.0f, 0.0f};
    Core::Vector2 m_emissionAreaMax{1.0f, 1.0f};

private:
    void SetEmissionParameters(ParticleBufferSet& buffers, BaseShader& shader);
    void BindDepth(BaseShader& shader);
    void ReleaseFeatureBuffers();
    void UnbindAll(BaseShader& shader);

    D3D11::Texture* m_imageTexture = nullptr;
    Core::Video* m_videoSource = nullptr;
    std::unique_ptr<VisionProcessingUtils> m_visionUtils;
    // The points and count this emission reads: a feature node's, or the
    // emitter's own leases below.
    D3D11::StructuredBuffer* m_featurePoints = nullptr;
    D3D11::RawBuffer* m_featureCount = nullptr;
    D3D11::StructuredBufferLease m_ownPoints;
    D3D11::RawBufferLease m_ownCount;
    bool m_ownsFeatureBuffers = false;
    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
    // What an absent depth video reads as: one texel of depth 0.
    Core::Ref<D3D11::Texture> m_noDepthTexture;
};

} // namespace Halvenmark::Fwd
