#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}

namespace Halvenmark::Fwd {

// One 8x8 block of residuals in the block plane: the 4-bit red (low nibble)
// and green (high nibble) indices of pixel p = ly * 8 + lx in byte p mod 4
// (least significant first) of word p / 4.
struct QRT2Block
{
    uint32_t m_entries[16];
};
static_assert(sizeof(QRT2Block) == 64, "a block is 64 bytes on the GPU as on the CPU");

// The two-channel block compressor of the movie files: the red and green of
// an image become a plane of corner samples, one per 8x8 block, and a block
// plane of 4-bit residuals. As a post effect it shows the layer after a
// round trip (red and green decoded, blue 0, alpha 1). Tools that convert
// movies construct it directly and call the compress operations with their
// own textures.
class QRTCompressionPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "QRTCompressShader";
    static constexpr uint32_t kBlockSize = 8;
    // Sources are padded to multiples of this before they are cut into
    // blocks.
    static constexpr uint32_t kPadding = 16;

    // The planes of a source of width x height.
    struct PlaneSize
    {
        uint32_t blocksAcross = 0;
        uint32_t blocksDown = 0;
        uint32_t BlockCount() const { return blocksAcross * blocksDown; }
    };
    static PlaneSize PlanesOf(uint32_t width, uint32_t height);

    QRTCompressionPostProcess();
    ~QRTCompressionPostProcess() override;

    // Compresses the source's red and green into a corner plane (a
    // blocks-across x blocks-down R16G16_FLOAT target) and a block plane (a
    // structured buffer of QRT2Block), both locked in the render target
    // cache for the caller to give back. False, with both left null, when
    // no effect, source or cache is there.
    bool CompressQRTBlocks(D3D11::RenderTarget*& corners, D3D11::StructuredBuffer*& blocks, D3D11::Texture* source,
                           RenderContext& ctx);
    // Compresses and copies both planes into CPU-readable staging objects.
    // The slots are kept when they have the shape of this source's planes;
    // empty ones are made, and ones of another size or format are let go
    // and made again (reported once per node). False when compression fails;
    // the slots are then as they came.
    bool CompressQRTBlocksToStaging(Core::Ref<D3D11::Texture>& stagingTexture,
                                    Core::Ref<D3D11::StructuredBuffer>& stagingBuffer, D3D11::Texture* source,
                                    RenderContext& ctx);

    // The round trip on the layer's image: the decoded planes replace it in
    // the slot, or it stays when compression cannot run.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Submitted while the node is active and "Active" is at least 0.1.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    Core::BaseNode* CreateClone() override;
    bool IsImageProcessor() const override { return false; }

    // The effect the operations run: m_shader, else the built-in one.
    BaseShader* GetEffect();

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void ReportReshapedStaging();

    // The process-wide built-in effect, taken at the first use that has a
    // device and let go with the node.
    D3D11::SharedRef<BaseShader> m_builtInShader;
    bool m_reshapeReported = false;
};

} // namespace Halvenmark::Fwd
