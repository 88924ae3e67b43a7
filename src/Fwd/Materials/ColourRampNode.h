#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Modifiers/BaseColourModifierNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class ColourRampNode;

// Draws a ramp's gradient over the current viewport, after the main pass,
// so that it can be judged by eye.
class ColourRampPreviewInViewportJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 200000;

    explicit ColourRampPreviewInViewportJob(ColourRampNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // The ramp that owns the job; cleared when the ramp goes.
    ColourRampNode* m_node = nullptr;
};

// A palette of up to 16 animatable colours, served three ways: a 512 x 1
// RGBA8 gradient texture and a 16 x 1 float palette texture that other
// nodes sample, the colour of the colour envelopes linked to it, and a
// colour that changes with time.
class ColourRampNode : public Scenegraph::BaseColourModifierNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2027;
    static constexpr uint32_t kMaxColours = 16;
    static constexpr uint32_t kGradientTexels = 512;
    static constexpr uint32_t kPaletteTexels = 16;
    static constexpr int32_t kPreviewPass = 1;

    enum SelectionMode : int32_t
    {
        kIndividualColours = 0,
        kGradient = 1,
        // Stored by older documents; behaves as the gradient.
        kSpatialGrid = 2,
        kSingleColourIndex = 3,
    };

    ColourRampNode();
    ~ColourRampNode() override;

    uint32_t GetNodeTypeId() const override { return BaseColourModifierNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void GetColour(float out[4]) const override;

    // Makes the textures when missing and refills both from the envelopes'
    // current values. Allocates nothing once the textures exist.
    virtual void UpdateRampTextures();
    // The colour at the context's time: one entry a second, a glide from
    // each entry to the next, or the single-index entry, by mode.
    Core::Vector4 GetCurrentColour(const Scenegraph::RenderContext& ctx) const;

    // The texels the textures receive, from m_colours and m_colourCount:
    // 512 RGBA8 texels and 16 float4 texels.
    void FillGradient(uint8_t* texels) const;
    void FillPalette(float* texels) const;
    // The entry the single colour index picks.
    uint32_t SingleColourEntry() const;

    Core::Ref<D3D11::Texture> m_rampTexture;
    Core::Ref<D3D11::Texture> m_paletteTexture;
    Core::Vector4 m_colours[kMaxColours];
    // "Colour i Red", "Colour i Green", "Colour i Blue", "Colour i Alpha".
    Scenegraph::Envelope m_colourEnvelopes[kMaxColours * 4];
    uint32_t m_colourCount = 2;
    int32_t m_selectionMode = kIndividualColours;
    uint8_t m_texturesDirty = 1;
    Scenegraph::Envelope m_singleColourIndex{"Single Colour Index", 0.0f};
    uint8_t m_previewInViewport = 0;
    uint8_t m_previewAlphaInViewport = 0;
    Core::Ref<ColourRampPreviewInViewportJob> m_previewJob;
    VisionProcessingUtils m_previewDrawer;

private:
    bool CreateTextures();
    void QueuePreview(Scenegraph::BaseRenderManager* rm);
    uint32_t ClampedCount() const;
};

} // namespace Halvenmark::Fwd
