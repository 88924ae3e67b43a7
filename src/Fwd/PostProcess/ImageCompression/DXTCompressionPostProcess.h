#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

// The GPU block compressor, and the post effect that shows a layer as it
// looks after BC1 compression. Compression copies the source into an 8-bit
// RGBA target whose sides are multiples of 4, encodes one 4 x 4 block per
// compute thread into a texture of 64- or 128-bit integer texels, and copies
// those texels into the caller's block-compressed texture (which may be a
// staging one). The render device, the frame read-back handler and the
// frame-delay effect construct their own and call the compress operations.
class DXTCompressionPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "DXTCompressShader";
    // Pixels whose alpha is below it make their block three-colour when
    // DXT1 is asked to keep alpha; without alpha no pixel is below it.
    static constexpr float kAlphaThreshold = 0.3f;
    static constexpr float kNoAlphaThreshold = -1.0f;
    // Threads per group along each side: one thread per block.
    static constexpr uint32_t kGroupSide = 8;

    DXTCompressionPostProcess();
    ~DXTCompressionPostProcess() override;

    // Each compresses `source` into `output`, whose format must be the
    // operation's block format and whose size must be the source's rounded
    // up to multiples of 4; false, with the output untouched, otherwise or
    // without an effect. The blocks are in the output as far as the GPU
    // queue goes: a staging output is mapped after the copy has run.
    bool CompressDXT1(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx, bool alpha);
    bool CompressDXT5(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);
    // BC3 of the scaled YCoCg form: chroma in the colour block, luma in the
    // alpha block.
    bool CompressHapQ(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);
    bool CompressBC4(D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx);

    // The post effect: the layer image replaced by its decoded BC1 form.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    Core::BaseNode* CreateClone() override;
    bool IsImageProcessor() const override { return false; }

    // An effect to compress with: the node's own or the shared built-in one.
    bool HasEffect() const { return m_shader != nullptr || m_builtInShader; }

    // A side rounded up to whole blocks.
    static constexpr uint32_t RoundUpToBlock(uint32_t side) { return (side + 3) / 4 * 4; }
    // Thread groups along a side of `side` pixels: one thread per block.
    static constexpr uint32_t GroupCount(uint32_t side)
    {
        return (RoundUpToBlock(side) / 4 + kGroupSide - 1) / kGroupSide;
    }
    // The built-in effect every instance shares while any holds it; null
    // when none is alive.
    static BaseShader* SharedEffect();

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // What differs between the four operations.
    struct Operation
    {
        Platform::Gpu::Format outputFormat;
        Platform::Gpu::Format blockFormat;
        const char* copyTechnique;
        const char* computeTechnique;
        const char* outputVariable;
        const char* timerLabel;
    };

    bool Compress(const Operation& operation, D3D11::Texture* output, D3D11::Texture* source, RenderContext& ctx,
                  const float* alphaThreshold);
    // Step by step: the source into the 8-bit copy target, the blocks into
    // the block texture.
    void CopySource(const Operation& operation, D3D11::RenderTarget& copy, D3D11::Texture& source,
                    RenderContext& ctx);
    void EncodeBlocks(const Operation& operation, D3D11::Texture& blocks, D3D11::RenderTarget& copy,
                      RenderContext& ctx, const float* alphaThreshold);

    // This instance's reference to the shared built-in effect.
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
