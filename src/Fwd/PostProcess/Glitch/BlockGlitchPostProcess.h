#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// The base of the two block glitches. Glitches are records of a run of
// square blocks; at a rate, a generation ages the surviving records by the
// time since the last one, appends new ones drawn from integer hashes of
// the time and holds a copy of the input. Every frame the records mark the
// blocks they cover and a screen pass draws the marked blocks from the held
// frame. No random state lives between frames.
class BlockGlitchPostProcess : public BaseImagePostProcessNode
{
public:
    static constexpr uint32_t kRecordCount = 1024;
    static constexpr uint32_t kRecordBytes = 20;
    static constexpr uint32_t kAgeGroupThreads = 64;
    static constexpr float kMinBlockSize = 1.0f;
    static constexpr float kMaxBlockSize = 128.0f;

    // One glitch as the effect stores it.
    struct GlitchRecord
    {
        uint32_t x;      // first block column
        uint32_t y;      // block row
        uint32_t length; // blocks, carrying on along the next rows
        uint32_t value;  // the block glitch's flags, the chroma glitch's float shift
        float time;      // seconds of life left
    };
    static_assert(sizeof(GlitchRecord) == kRecordBytes, "the effect's record stride");

    struct BlockGrid
    {
        uint32_t blockSize = 1;
        uint32_t width = 1;
        uint32_t height = 1;
    };
    // The block side ("Block Size" truncated inside 1..128) and the blocks
    // across and down an image, each at least 1.
    static BlockGrid GridFor(float blockSize, uint32_t width, uint32_t height);
    // New records of a generation: none unless the frame draw beats the
    // "Breakup Frame Amount", else "Breakup Amount"^2 x a draw x 1024.
    static uint32_t NewRecordCount(float breakupAmount, float breakupFrameAmount, uint32_t seedOffset);
    static uint32_t SeedOffsetAt(float time);

    BlockGlitchPostProcess(const char* effectKey, const uint8_t* blob, size_t size);
    ~BlockGlitchPostProcess() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    // The records and the held frame go: the next render generates.
    void ResetState() override;
    // "Active", "Blend Amount", then the block and timing envelopes.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Block Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // Steps 6 to 8 on the records of `records`: the blocks they mark, then
    // the screen pass into a new image. With `groups` the marking runs that
    // many records directly; without, as many as the buffer's counter holds.
    void DrawBlocks(RenderContext& ctx, D3D11::RenderTarget*& inOut, D3D11::StructuredBuffer& records,
                    const uint32_t* groups);

    D3D11::StructuredBuffer* GetGlitchBuffer() const { return m_glitchBuffer.Get(); }
    D3D11::RenderTarget* GetHoldTarget() const { return m_holdTarget.Get(); }

    ImageNodeInput m_blockImage{"Block Image", 1};
    Scenegraph::Envelope m_blockSize{"Block Size", 16.0f};
    Scenegraph::Envelope m_breakupAmount{"Breakup Amount", 1.0f};
    Scenegraph::Envelope m_breakupFrameAmount{"Breakup Frame Amount", 1.0f};
    Scenegraph::Envelope m_breakupSize{"Breakup Size", 1.0f};
    Scenegraph::Envelope m_displaceAmount{"Displace Amount", 1.0f};
    Scenegraph::Envelope m_glitchRate{"Glitch Rate", 15.0f};
    Scenegraph::Envelope m_glitchDuration{"Glitch Duration", 1.0f};
    float m_timeToNextGeneration = 0.0f;
    float m_timeSinceGeneration = 0.0f;

protected:
    // The effect's own envelopes after the shared ones.
    virtual void AppendOwnEnvelopes(Core::Envelope** out, int32_t capacity, int32_t& count) { (void)out, (void)capacity, (void)count; }
    // The block textures of the grid, cleared, bound for writing.
    virtual bool BeginBlockMarks(D3D11::RenderTargetCache& cache, const BlockGrid& grid) = 0;
    // Written textures bound for reading, then the screen pass's
    // technique; false without it.
    virtual const char* EndBlockMarks() = 0;
    // The block textures back to the cache.
    virtual void ReleaseBlockMarks() = 0;
    // Whether the screen pass reads the held frame rather than the input.
    virtual bool ShowsHeldFrame() const { return true; }
    virtual void SetOwnParameters(BaseShader& shader) { (void)shader; }

private:
    void Generate(RenderContext& ctx, D3D11::RenderTarget& input, uint32_t seedOffset);

    D3D11::StructuredBufferLease m_glitchBuffer;
    D3D11::RenderTargetLease m_holdTarget;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
};

} // namespace Halvenmark::Fwd
