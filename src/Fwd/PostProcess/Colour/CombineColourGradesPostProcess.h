#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Bakes the colour-grading post effects under it into one lookup table and
// looks the layer up in it in a single pass. Each frame the children grade
// an identity colour image (a 32 x 32 x 32 table tiled into 256 x 128, or
// 1024 grey levels in 32 x 32 with "Greyscale Input Only"), which a compute
// pass copies into the table; the children themselves never join the post
// chain.
class CombineColourGradesPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "CombineColourGradesShader";
    // Entries per axis of the volume table and of the grey-level table.
    static constexpr uint32_t kVolumeEntries = 32;
    static constexpr uint32_t kGreyEntries = 1024;

    CombineColourGradesPostProcess();
    ~CombineColourGradesPostProcess() override;

    // Post-process children are only evaluated, so that their envelopes
    // follow time; other children render as usual.
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    // While the node is active: the base's submission, then the tables go
    // back to the cache, so the next Render builds them from the children's
    // current settings.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Builds the table the frame lacks, then looks every pixel up in it;
    // the image stays when the node is off or a table or technique is
    // missing.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    bool IsImageProcessor() const override { return false; }
    // "Active", "Blend Amount", "Max Range".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The colour range the table covers; below 1 counts as 1.
    Scenegraph::Envelope m_maxRange{"Max Range", 1.0f};
    // The tables of the current frame, empty until built.
    D3D11::VolumeTextureLease m_lut3D;
    D3D11::TextureLease m_lut1D;
    // Table format: R16G16B16A16_FLOAT when set, else R8G8B8A8_UNORM.
    int32_t m_hdr = 0;
    // Build and apply the grey-level table.
    int32_t m_greyscaleInputOnly = 0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // The identity colour image graded by the post-process children, in a
    // locked cache target; empty without a target.
    D3D11::RenderTargetLease GradeIdentity(BaseShader& shader, RenderContext& ctx, uint32_t width, uint32_t height,
                                           const char* technique);
    void BuildVolumeTable(BaseShader& shader, RenderContext& ctx);
    void BuildGreyTable(BaseShader& shader, RenderContext& ctx);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
