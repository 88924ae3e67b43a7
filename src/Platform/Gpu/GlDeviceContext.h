#pragma once

#include <array>

#include "Base/Ref.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/GlObjects.h"
#include "Platform/Gpu/GlPipeline.h"

namespace Halvenmark::Platform::Gpu {

class GlDeviceContext final : public GlChild<DeviceContext>
{
public:
    explicit GlDeviceContext(GlDevice& device);

    // ---- Output: GlDeviceContext.cpp ----------------------------------------
    void OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depthStencil) override;
    void OMSetRenderTargetsAndUnorderedAccessViews(uint32_t count, RenderTargetView* const* views,
                                                   DepthStencilView* depthStencil, uint32_t uavStartSlot,
                                                   uint32_t uavCount, UnorderedAccessView* const* uavs,
                                                   const uint32_t* initialCounts) override;
    void OMGetRenderTargets(uint32_t count, RenderTargetView** views, DepthStencilView** depthStencil) override;
    void RSSetViewports(uint32_t count, const Viewport* viewports) override;
    void RSGetViewports(uint32_t* count, Viewport* viewports) override;
    void RSSetScissorRects(uint32_t count, const ScissorRect* rects) override;
    void RSGetScissorRects(uint32_t* count, ScissorRect* rects) override;

    // ---- Pipeline: GlDeviceContextPipeline.cpp ------------------------------
    void OMSetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) override;
    void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) override;
    void RSSetState(RasterizerState* state) override;
    void IASetInputLayout(InputLayout* layout) override;
    void IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets) override;
    void IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) override;
    void IASetPrimitiveTopology(PrimitiveTopology topology) override;
    void SetShaderResources(ShaderStage stage, uint32_t startSlot, uint32_t count,
                            ShaderResourceView* const* views) override;
    void SetSamplers(ShaderStage stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers) override;
    void SetConstantBuffers(ShaderStage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers) override;
    void VSSetShader(VertexShader* shader) override;
    void HSSetShader(HullShader* shader) override;
    void DSSetShader(DomainShader* shader) override;
    void GSSetShader(GeometryShader* shader) override;
    void PSSetShader(PixelShader* shader) override;
    void CSSetShader(ComputeShader* shader) override;
    void CSSetUnorderedAccessViews(uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                                   const uint32_t* initialCounts) override;
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) override;
    void DrawInstancedIndirect(Buffer* arguments, uint32_t byteOffset) override;
    void DrawIndexedInstancedIndirect(Buffer* arguments, uint32_t byteOffset) override;
    void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) override;
    void DispatchIndirect(Buffer* arguments, uint32_t byteOffset) override;
    void CopyStructureCount(Buffer* destination, uint32_t byteOffset, UnorderedAccessView* source) override;

    // ---- Clears, copies, maps, queries: GlDeviceContext.cpp -----------------
    void ClearRenderTargetView(RenderTargetView* view, const float colour[4]) override;
    void ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
    void ClearRenderTargetViewReplaceable(RenderTargetView* view, const float colour[4]) override;
    void ClearDepthStencilViewReplaceable(DepthStencilView* view, uint32_t flags, float depth,
                                          uint8_t stencil) override;
    // Carries out the replaceable clears still kept for `resource` (all of
    // them for null) before anything uses its texels.
    void IssuePendingClears(const Resource* resource)
    {
        if (m_pendingClearCount != 0)
            IssuePendingClearsNow(resource);
    }
    uint32_t GetPendingClearCount() const { return m_pendingClearCount; }
    // Forgets the kept clears and their views, for a device being released.
    void DropPendingClears()
    {
        for (uint32_t i = 0; i < m_pendingClearCount; ++i)
            m_pendingClears[i] = PendingClear{};
        m_pendingClearCount = 0;
    }
    void ClearUnorderedAccessViewUint(UnorderedAccessView* view, const uint32_t values[4]) override;
    void ClearUnorderedAccessViewFloat(UnorderedAccessView* view, const float values[4]) override;
    void CopyResource(Resource* destination, Resource* source) override;
    void CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                               uint32_t z, Resource* source, uint32_t sourceSubresource,
                               const Box* sourceBox) override;
    void UpdateSubresource(Resource* destination, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch) override;
    void ResolveSubresource(Resource* destination, uint32_t destinationSubresource, Resource* source,
                            uint32_t sourceSubresource, Format format) override;
    void GenerateMips(ShaderResourceView* view) override;
    HResult Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                MappedSubresource* mapped) override;
    void Unmap(Resource* resource, uint32_t subresource) override;
    void Begin(Query* query) override;
    void End(Query* query) override;
    HResult GetData(Query* query, void* data, uint32_t dataSize, uint32_t flags) override;
    void ClearState() override;
    void Flush() override;
    ReadbackCounts GetReadbackCounts() const override { return m_readbackCounts; }

    // ---- For the pipeline and swap chains ----------------------------------
    // Binds the current targets, viewports and scissor rectangles to GL if
    // they changed; every draw calls it first.
    void PrepareOutput()
    {
        if (m_pendingClearCount != 0)
            IssuePendingClearsSeenByDraw();
        if (m_outputDirty)
            ApplyOutput();
    }
    // Marks the GL framebuffer, viewport and scissor bindings as unknown
    // (after a blit to a window, for instance).
    void InvalidateOutput() { m_outputDirty = true; }
    // Fences every resource written by the GPU since the last call, so that
    // maps with DoNotWait can tell when they are done; draws and dispatches
    // that write UAVs call it with those resources.
    void NoteGpuWrite(Resource* resource);
    // Shader stores and atomics reach later GL commands only through a
    // memory barrier. A draw or dispatch that writes UAVs notes its writes
    // and orders them at once; every other command that needs them ordered
    // (clears, copies, uploads) asks for a barrier, which is issued only
    // while writes are still unordered, so a run of clears and copies after
    // a dispatch costs no further barriers.
    void NoteUnorderedShaderWrites() { m_unorderedShaderWrites = true; }
    void OrderShaderWrites(GLbitfield barriers);
    // The memory barriers issued so far.
    uint64_t GetBarrierCount() const { return m_barrierCount; }
    GlPipeline& Pipeline() { return m_pipeline; }
    // The bound depth-stencil view (read-only views turn depth or stencil
    // writes off) and render targets.
    GlDepthStencilView* GetBoundDepthStencil() const
    {
        return static_cast<GlDepthStencilView*>(m_depthStencil.Get());
    }
    GlRenderTargetView* GetBoundRenderTarget(uint32_t slot) const
    {
        return static_cast<GlRenderTargetView*>(m_renderTargets[slot].Get());
    }
    // Attaches a view's texture to a framebuffer attachment point (0 detaches).
    static void Attach(GLuint framebuffer, GLenum attachment, const GlAttachment* view);
    GLuint GetScratchFramebuffer(int index) const { return m_scratchFramebuffers[index]; }

private:
    friend class GlDevice;
    // Counts the flushes; 0 is the epoch of resources never written.
    uint64_t m_flushEpoch = 1;
    bool m_unorderedShaderWrites = false;
    uint64_t m_barrierCount = 0;
    ReadbackCounts m_readbackCounts;
    ~GlDeviceContext() override;
    // The device owns the context: no references left only tells it so.
    void OnFinalRelease() override { GetGlDevice().OnContextUnreferenced(); }
    void ApplyOutput();
    void CopyTextureRegion(GlTextureStorage& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                           uint32_t z, GlTextureStorage& source, uint32_t sourceSubresource, const Box& box);
    // Whether integer texels copied into blocks reach past the level's texels
    // (the cut blocks at the edge of a level whose side is no multiple of 4).
    static bool BlocksCrossLevelEdge(const GlTextureStorage& to, const SubresourceLayout& toLayout, uint32_t x,
                                     uint32_t y, const GlTextureStorage& from, uint32_t width, uint32_t height);
    void CopyBlocksThroughMemory(GlTextureStorage& to, uint32_t toSub, uint32_t x, uint32_t y, uint32_t z,
                                 GlTextureStorage& from, const SubresourceLayout& fromLayout, const Box& box);
    void ReadTextureToStaging(GlTextureStorage& destination, const SubresourceLayout& to, uint32_t x, uint32_t y,
                              uint32_t z, GlTextureStorage& source, const SubresourceLayout& from, const Box& box);
    // Reads a box of one layer of a single-sampled colour texture into the
    // bound pixel-pack buffer at `offset` through a framebuffer, where the
    // rasteriser copies rows as they are instead of texel by texel. False,
    // having done nothing, for what a framebuffer cannot read as it is
    // stored (depth, blocks, integers, sRGB, volumes, several samples).
    bool ReadColourLayerToPackBuffer(const GlTextureStorage& source, const SubresourceLayout& from, const Box& box,
                                     const FormatInfo& info, void* offset);
    void ClearTargetsWithoutState(); // scissor off and write masks on for a clear or blit
    void ClearColourNow(GlRenderTargetView& target, const float colour[4]);
    void ClearDepthStencilNow(GlDepthStencilView& target, uint32_t flags, float depth, uint8_t stencil);
    void IssuePendingClearsNow(const Resource* resource);
    void AttachAloneForDraw(GlRenderTargetView& target);
    void IssuePendingClearsSeenByDraw(); // attached, or seen by the draw's shaders
    void IssuePendingClearsSeenByShaders(bool dispatch);
    // Before a clear of `resource` (a colour clear, or a depth-stencil clear
    // of the ClearFlag parts `flags`): forgets the kept clear it replaces and
    // carries out any other kept clear of the resource.
    void ReplacePendingClears(const Resource* resource, bool wholeResource, bool colour, uint32_t flags);
    static bool CoversWholeResource(const GlAttachment& attachment, Resource* resource);

    // A replaceable clear not yet carried out: the view, and what it clears to.
    struct PendingClear
    {
        Core::Ref<RenderTargetView> colourView;
        Core::Ref<DepthStencilView> depthView;
        Resource* resource = nullptr;
        std::array<float, 4> colour{};
        uint32_t flags = 0; // ClearFlag bits of a depth-stencil clear
        float depth = 1.0f;
        uint8_t stencil = 0;
    };
    static constexpr uint32_t kMaxPendingClears = 4;
    // A fresh entry for a clear of `resource` to keep.
    PendingClear& KeepClear(Resource* resource);
    std::array<PendingClear, kMaxPendingClears> m_pendingClears;
    uint32_t m_pendingClearCount = 0;

    GlPipeline m_pipeline;
    std::array<Core::Ref<RenderTargetView>, kSimultaneousRenderTargets> m_renderTargets;
    Core::Ref<DepthStencilView> m_depthStencil;
    uint32_t m_renderTargetCount = 0;
    std::array<Viewport, kViewportSlots> m_viewports{};
    uint32_t m_viewportCount = 0;
    std::array<ScissorRect, kViewportSlots> m_scissors{};
    uint32_t m_scissorCount = 0;
    bool m_outputDirty = true;
    bool m_attachmentsDirty = true;
    // A framebuffer without attachments takes its size from the viewports of
    // each draw; the size last given to it, 0 when it has attachments.
    int32_t m_attachmentlessWidth = 0, m_attachmentlessHeight = 0;
    bool m_attachmentless = false;
    GLuint m_drawFramebuffer = 0;
    GLuint m_scratchFramebuffers[2] = {0, 0}; // read and draw sides of blits and clears
};

} // namespace Halvenmark::Platform::Gpu
