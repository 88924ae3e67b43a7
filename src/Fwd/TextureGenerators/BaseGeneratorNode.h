#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseGeneratorNode;
class BaseShader;
class ColourRampNode;

// Shows a generator's output in the viewport after render pass 1 has drawn.
class BaseGeneratorPreviewInViewportJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 200000;

    explicit BaseGeneratorPreviewInViewportJob(BaseGeneratorNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // The generator that owns the job; cleared when it goes.
    BaseGeneratorNode* m_node = nullptr;
};

// The technique and GPU-timer label of one generator pass.
struct GeneratorPass
{
    const char* technique;
    const char* label;
};

// The base of every texture generator: a scene node that draws a procedural
// image on the GPU into an output target of its own (16-bit float RGBA from
// the render-target cache, kept locked across frames), when a consumer,
// child or preview asked for it and its active flag is on; into a 2D target
// or a volume a video-processing or field node hands it; or as a preview in
// the viewport. The base owns the output, when generation runs, the shared
// parameters (colour, colour ramp, blend state, aspect, transform), the
// generator time and the child effects run after each 2D pass. A derived
// generator adds its envelopes, its effect, SetShaderParams and its passes.
class BaseGeneratorNode : public Scenegraph::Node, public TextureSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 1823;
    static constexpr int32_t kMinSide = 4;
    static constexpr int32_t kMaxSide = 8192;
    // Numbers above this share its blend state.
    static constexpr int32_t kLastBlendState = 11;
    static constexpr int32_t kBlendModeMultiply = 4;
    static constexpr int32_t kPreviewPass = 1;
    // Passes draw nothing while "Active" is below this.
    static constexpr float kMinActive = 0.001f;
    // The blend-state table whose alpha adds the source onto the target.
    static constexpr int32_t kBlendTable = 0;
    static constexpr int32_t kColourRampPrime = 2027;
    static constexpr int32_t kMaxColourRampLinks = 1000;

    enum UpdateTimeMode : int32_t
    {
        kLockedToTimecode = 0,
        kRunning = 1,
    };

    BaseGeneratorNode();
    ~BaseGeneratorNode() override;
    BaseGeneratorNode(const BaseGeneratorNode&) = delete;
    BaseGeneratorNode& operator=(const BaseGeneratorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // Requests the output and gives the texture so far.
    D3D11::Texture* GetSourceTexture(RenderContext&, bool) override
    {
        m_requested = true;
        return GetOutputTexture();
    }

    using Scenegraph::Node::Update;
    // The per-frame entry points: evaluation, requests from children and
    // previews, generation and the preview job.
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Gives the output target back to the cache and forgets it.
    void ResetState() override;
    // "Colour Ramp", then the transform inputs and the envelopes' inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's, then "Active" and "Blend Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // A preview or a shown thumbnail wants the output.
    bool IsOutputRequested() override { return m_previewAlpha || m_previewInViewport || m_thumbnailShown; }

    // Starts the generator time again; derived generators also drop the
    // state they built up.
    virtual void Reset() { m_generationTime = 0.0; }
    // Regenerates the output when due (sizes clamped, static images kept,
    // the target locked and cleared, the node's world matrix current).
    virtual void Generate(RenderContext& ctx);
    // Draws the pattern into the target of the slot and runs the child
    // effects on it. Nothing in the base.
    virtual void Generate2D(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*target*/) {}
    // Draws the pattern into every slice of the volume. Nothing in the base.
    virtual void Generate3D(RenderContext& /*ctx*/, D3D11::VolumeTexture*& /*volume*/) {}
    // Shows the output's colour, or its alpha as grey, in the viewport.
    virtual void DrawPreview(RenderContext& ctx, RenderManager* argument);
    // Binds the generator's own parameters to m_currentShader, starting
    // with SetBaseShaderParams. The base binds only the shared ones.
    virtual void SetShaderParams(RenderContext& ctx);

    // The texture of the output target; without one, a texture handed in
    // from outside (m_outputTexture), else null.
    D3D11::Texture* GetOutputTexture() const;
    D3D11::RenderTarget* GetOutputTarget() const { return m_outputTarget.Get(); }
    // BASECOLOUR, the colour ramp, the blend state and its two flags.
    void SetBaseShaderParams(RenderContext& ctx, BaseShader* effect);
    // Settings, the active flag or a changed child ask for a new image.
    bool NeedsRegenerate() const;
    // Clears the node's settings-changed flag and those of its children.
    void ClearChangedFlags();
    // Runs the post-process children, then the video-processing children, on
    // the image in the slot.
    void ApplyChildEffects(D3D11::RenderTarget*& target, RenderContext& ctx);
    // Adds the preview job to render pass 1 when a preview flag is set and
    // the output exists.
    void QueuePreview(Scenegraph::BaseRenderManager* rm);

    // Pass building blocks a derived generator uses.
    //
    // The 2D pass: class effect, time, "Active" and technique tests, timer,
    // SetShaderParams, transform, SetTargetParams2D, one quad into the
    // target, child effects, matrices back. False when it stopped before
    // drawing.
    bool Run2DPass(RenderContext& ctx, D3D11::RenderTarget*& target, BaseShader* ownEffect, const GeneratorPass& pass);
    // The 3D pass: the same steps with SetVolumeParams3D and one quad
    // instanced once a slice; no child effects.
    bool Run3DPass(RenderContext& ctx, D3D11::VolumeTexture*& volume, BaseShader* ownEffect,
                   const GeneratorPass& pass);
    // Per-target parameters of the 2D pass; the base sets NOISEASPECT.
    virtual void SetTargetParams2D(BaseShader& effect, const D3D11::RenderTarget* target);
    // Per-volume parameters of the 3D pass; the base sets INVGRIDSIZE and
    // NOISEASPECT.
    virtual void SetVolumeParams3D(BaseShader& effect, const D3D11::VolumeTexture& volume);
    // m_currentShader, or the class effect when it is empty.
    BaseShader* TakeCurrentShader(BaseShader* ownEffect);
    // The time step of the frame added to m_generationTime.
    void AdvanceGenerationTime(const RenderContext& ctx);
    // The "Active" value allows drawing.
    bool IsDrawing() const { return m_active.m_currentValue >= kMinActive; }
    // The world matrix a pass draws with: the node's world matrix times the
    // inverse of its parent's.
    Core::Matrix GetGeneratorTransform() const;
    // The seconds that drive animation: m_generationTime when running, the
    // context's time when locked to the timecode.
    double GetGeneratorTime(const RenderContext& ctx) const;
    // The active colour-ramp node of "Colour Ramp" that comes first, or null.
    ColourRampNode* FindColourRamp(const RenderContext& ctx) const;
    // One quad with the effect's current technique into the target; false
    // when nothing was drawn.
    bool DrawQuadInto(RenderContext& ctx, BaseShader& effect, D3D11::RenderTarget* target);
    // The quad instanced once a slice into the volume's all-slices view.
    bool DrawQuadIntoVolume(RenderContext& ctx, BaseShader& effect, D3D11::VolumeTexture& volume);
    // The process-wide plane quad, taken on first use.
    BaseGeometry* GetQuadGeometry();

    // The rules the passes follow, for the passes and their checks.
    static int32_t ClampSide(int32_t side);
    static int32_t BlendStateIndex(int32_t blendMode);
    static int32_t BlendModeUsesAlpha(int32_t blendMode);
    static int32_t BlendModeMultiplies(int32_t blendMode) { return blendMode == kBlendModeMultiply ? 1 : 0; }
    static Core::Vector3 NoiseAspect2D(uint32_t width, uint32_t height);
    static Core::Vector3 NoiseAspect3D(uint32_t width, uint32_t height, uint32_t depth);
    static Core::Vector3 InvGridSize(uint32_t width, uint32_t height, uint32_t depth);
    // A generator class's effect from its embedded blob, shared by every
    // node of the class through the render services under `key`; empty
    // without services.
    static SharedRef<BaseShader> TakeClassEffect(const RenderContext* ctx, const char* key, const uint8_t* blob,
                                                 size_t size);
    // The class effect held in `slot`, taken first when the slot is empty.
    static BaseShader* EnsureClassEffect(SharedRef<BaseShader>& slot, const RenderContext* ctx, const char* key,
                                         const uint8_t* blob, size_t size);
    // "Blend Amount" clamped to 0 .. 1, as the generators bind BLENDAMOUNT.
    float GetClampedBlendAmount() const;

    Scenegraph::Envelope m_active{"Active", 1.0f};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::NodeInput m_colourRampInput{"Colour Ramp", kMaxColourRampLinks};
    // The output image, locked from the cache by the first generation.
    D3D11::RenderTargetLease m_outputTarget;
    // Not owned: a texture set from outside that readers get while the node
    // has no output target of its own.
    D3D11::Texture* m_outputTexture = nullptr;
    float m_baseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_blendMode = 1;
    int32_t m_updateTimeMode = kLockedToTimecode;
    double m_generationTime = 0.0;
    int32_t m_staticImage = 0;
    int32_t m_width = 256;
    int32_t m_height = 256;
    // Some consumer, child or preview asked for the output; never cleared.
    bool m_requested = false;
    // Set by every binding of the wrapper; cleared after each generation.
    bool m_settingsChanged = false;
    bool m_wasActive = false;
    bool m_generatedThisFrame = false;
    bool m_previewInViewport = false;
    bool m_previewAlpha = false;
    bool m_thumbnailShown = false;
    Core::Ref<BaseGeneratorPreviewInViewportJob> m_previewJob;
    // Borrowed: the "Shader" resource's effect, else the class's own, filled
    // in by the first pass that finds it empty.
    BaseShader* m_currentShader = nullptr;
    // Counts of drawn passes, for checks of when the node draws.
    int32_t m_passesDrawn = 0;
    VisionProcessingUtils m_visionUtils;

private:
    // Requests by children (video processing that needs its output, and,
    // with `exporters`, video exporters) and by the previews; false when
    // the node's active flag is off.
    bool GatherRequests(bool exporters);

    SharedRef<BaseGeometry> m_quadGeometry;
    bool m_warnedNoTarget = false;
};

} // namespace Halvenmark::Fwd
