#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// The system's own video codec, both halves on the GPU: the encoder turns
// an RGB texture into a self-describing `vkrt` frame (32-bit words in a
// structured buffer: luma in 4x4 blocks with 12-bit ends and 1-4 bits per
// pixel per block row, chroma as two-endpoint palettes on 16x16, 8x8 or
// 4x4 blocks), the decoder turns such a frame into an RGBA8 target. As a
// post effect it shows the layer through the codec; the frame readback
// encodes exported frames and the video loader decodes movie frames.
class VideoCompressionPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "VideoCodecCompressShader";
    // The encoded frame's total byte length is the uint32 at this offset
    // (word 7 of the header).
    static constexpr uint32_t kFrameLengthOffset = 28;
    // Frames wider or taller than this are not decoded.
    static constexpr uint32_t kMaxFrameSide = 16384;

    VideoCompressionPostProcess();
    ~VideoCompressionPostProcess() override;

    // The words a frame buffer needs for a width x height image: the worst
    // coded size (header, row table, chroma tables and groups, 64 luma bits
    // a block) or W4 x H4, whichever is larger. Tiny and thin images need
    // more than W4 x H4.
    static uint32_t GetMaxFrameWords(uint32_t width, uint32_t height);

    // "Active", "Blend Amount", "Luma Error Threshold", "Chroma Error
    // Threshold".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Codes the texture (mip 0, alpha ignored, colours clamped to 0..1)
    // into a frame buffer of GetMaxFrameWords elements of 4 bytes locked in
    // the render-target cache, the frame at its start and the rest zero;
    // the caller unlocks it. Null without an effect or cache.
    virtual D3D11::StructuredBuffer* EncodeFrame(RenderContext& ctx, D3D11::Texture* source);
    // The picture of a frame held in `frame` (width and height are its
    // words 0 and 1) in a width x height R8G8B8A8_UNORM target locked in
    // the cache, which the caller unlocks. Null, with a report, when the
    // frame does not fit its buffer or its tables point past it; null
    // without an effect.
    virtual D3D11::RenderTarget* DecodeFrame(RenderContext& ctx, D3D11::StructuredBuffer* frame, uint32_t width,
                                             uint32_t height);

    // Encodes the input and shows the decoded frame in its place; nothing
    // changes when the encoder cannot run.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    Core::BaseNode* CreateClone() override;

    // The effect the passes run: m_shader, else the built-in one.
    BaseShader* GetEffect();

    Scenegraph::Envelope m_lumaErrorThreshold{"Luma Error Threshold", 0.15f};
    Scenegraph::Envelope m_chromaErrorThreshold{"Chroma Error Threshold", 0.4f};
    // 0 "4:4:4", 1 "4:2:2", 2 "4:2:0": kept for the document; frames are
    // coded the same whatever it says.
    int32_t m_chromaCompression = 1;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // The table words of a frame (header, row and chroma offsets) copied to
    // the CPU, so that a frame whose tables point past its buffer is refused
    // before it is decoded. Kept while frames keep their size.
    bool CheckFrameTables(D3D11::StructuredBuffer& frame, uint32_t width, uint32_t height);

    D3D11::SharedRef<BaseShader> m_builtInShader;
    Core::Ref<D3D11::StructuredBuffer> m_tableStaging;
};

} // namespace Halvenmark::Fwd
