#pragma once

#include <cstdint>

#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/ShaderModule.h"

// The immediate context: binds state, draws, dispatches, clears, copies and
// maps. Everything runs on the render thread in the order it is called.
namespace Halvenmark::Platform::Gpu {

class DeviceContext : public DeviceChild
{
public:
    // ---- Output merger and rasteriser -------------------------------------
    // Up to kSimultaneousRenderTargets targets; unused slots are unbound.
    virtual void OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depthStencil) = 0;
    // Targets with unordered-access views for the pixel stage. The views take
    // slots from `uavStartSlot`; a null `initialCounts` or an entry of
    // kKeepUavCount keeps an append/counter view's count.
    virtual void OMSetRenderTargetsAndUnorderedAccessViews(uint32_t count, RenderTargetView* const* views,
                                                           DepthStencilView* depthStencil, uint32_t uavStartSlot,
                                                           uint32_t uavCount, UnorderedAccessView* const* uavs,
                                                           const uint32_t* initialCounts) = 0;
    // New references for each non-null out entry.
    virtual void OMGetRenderTargets(uint32_t count, RenderTargetView** views, DepthStencilView** depthStencil) = 0;
    virtual void OMSetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) = 0;
    virtual void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) = 0;

    // Viewports and scissors are in target pixels, top-left origin.
    virtual void RSSetViewports(uint32_t count, const Viewport* viewports) = 0;
    // In: the capacity of `viewports` (or null to ask); out: how many are set.
    virtual void RSGetViewports(uint32_t* count, Viewport* viewports) = 0;
    virtual void RSSetScissorRects(uint32_t count, const ScissorRect* rects) = 0;
    virtual void RSGetScissorRects(uint32_t* count, ScissorRect* rects) = 0;
    virtual void RSSetState(RasterizerState* state) = 0;

    // ---- Input assembly ----------------------------------------------------
    virtual void IASetInputLayout(InputLayout* layout) = 0;
    virtual void IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                    const uint32_t* strides, const uint32_t* offsets) = 0;
    // Format R16_Uint or R32_Uint.
    virtual void IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) = 0;
    virtual void IASetPrimitiveTopology(PrimitiveTopology topology) = 0;

    // ---- Shader stages -----------------------------------------------------
    // The stage-indexed forms; the per-stage names below call them.
    virtual void SetShaderResources(ShaderStage stage, uint32_t startSlot, uint32_t count,
                                    ShaderResourceView* const* views) = 0;
    virtual void SetSamplers(ShaderStage stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers) = 0;
    virtual void SetConstantBuffers(ShaderStage stage, uint32_t startSlot, uint32_t count,
                                    Buffer* const* buffers) = 0;

    virtual void VSSetShader(VertexShader* shader) = 0;
    virtual void HSSetShader(HullShader* shader) = 0;
    virtual void DSSetShader(DomainShader* shader) = 0;
    virtual void GSSetShader(GeometryShader* shader) = 0;
    virtual void PSSetShader(PixelShader* shader) = 0;
    virtual void CSSetShader(ComputeShader* shader) = 0;
    // `initialCounts` as for OMSetRenderTargetsAndUnorderedAccessViews.
    virtual void CSSetUnorderedAccessViews(uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                                           const uint32_t* initialCounts) = 0;

    void VSSetShaderResources(uint32_t s, uint32_t n, ShaderResourceView* const* v) { SetShaderResources(ShaderStage::Vertex, s, n, v); }
    void HSSetShaderResources(uint32_t s, uint32_t n, ShaderResourceView* const* v) { SetShaderResources(ShaderStage::Hull, s, n, v); }
    void DSSetShaderResources(uint32_t s, uint32_t n, ShaderResourceView* const* v) { SetShaderResources(ShaderStage::Domain, s, n, v); }
    void GSSetShaderResources(uint32_t s, uint32_t n, ShaderResourceView* const* v) { SetShaderResources(ShaderStage::Geometry, s, n, v); }
    void PSSetShaderResources(uint32_t s, uint32_t n, ShaderResourceView* const* v) { SetShaderResources(ShaderStage::Pixel, s, n, v); }
    void CSSetShaderResources(uint32_t s, uint32_t n, ShaderResourceView* const* v) { SetShaderResources(ShaderStage::Compute, s, n, v); }
    void VSSetSamplers(uint32_t s, uint32_t n, SamplerState* const* v) { SetSamplers(ShaderStage::Vertex, s, n, v); }
    void HSSetSamplers(uint32_t s, uint32_t n, SamplerState* const* v) { SetSamplers(ShaderStage::Hull, s, n, v); }
    void DSSetSamplers(uint32_t s, uint32_t n, SamplerState* const* v) { SetSamplers(ShaderStage::Domain, s, n, v); }
    void GSSetSamplers(uint32_t s, uint32_t n, SamplerState* const* v) { SetSamplers(ShaderStage::Geometry, s, n, v); }
    void PSSetSamplers(uint32_t s, uint32_t n, SamplerState* const* v) { SetSamplers(ShaderStage::Pixel, s, n, v); }
    void CSSetSamplers(uint32_t s, uint32_t n, SamplerState* const* v) { SetSamplers(ShaderStage::Compute, s, n, v); }
    void VSSetConstantBuffers(uint32_t s, uint32_t n, Buffer* const* v) { SetConstantBuffers(ShaderStage::Vertex, s, n, v); }
    void HSSetConstantBuffers(uint32_t s, uint32_t n, Buffer* const* v) { SetConstantBuffers(ShaderStage::Hull, s, n, v); }
    void DSSetConstantBuffers(uint32_t s, uint32_t n, Buffer* const* v) { SetConstantBuffers(ShaderStage::Domain, s, n, v); }
    void GSSetConstantBuffers(uint32_t s, uint32_t n, Buffer* const* v) { SetConstantBuffers(ShaderStage::Geometry, s, n, v); }
    void PSSetConstantBuffers(uint32_t s, uint32_t n, Buffer* const* v) { SetConstantBuffers(ShaderStage::Pixel, s, n, v); }
    void CSSetConstantBuffers(uint32_t s, uint32_t n, Buffer* const* v) { SetConstantBuffers(ShaderStage::Compute, s, n, v); }

    // ---- Drawing and dispatching ------------------------------------------
    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance) = 0;
    virtual void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                      int32_t baseVertex, uint32_t startInstance) = 0;
    // Arguments read from a buffer made with ResourceMisc::DrawIndirectArgs.
    virtual void DrawInstancedIndirect(Buffer* arguments, uint32_t byteOffset) = 0;
    virtual void DrawIndexedInstancedIndirect(Buffer* arguments, uint32_t byteOffset) = 0;
    virtual void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) = 0;
    virtual void DispatchIndirect(Buffer* arguments, uint32_t byteOffset) = 0;
    // Writes the hidden counter of an append/counter view as 4 bytes.
    virtual void CopyStructureCount(Buffer* destination, uint32_t byteOffset, UnorderedAccessView* source) = 0;

    // ---- Clears --------------------------------------------------------------
    // Clears ignore the scissor, the viewport and write masks, and cover the
    // whole view.
    virtual void ClearRenderTargetView(RenderTargetView* view, const float colour[4]) = 0;
    // `flags`: ClearFlag bits.
    virtual void ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) = 0;
    // A clear that may never be carried out: a later clear of the whole
    // resource that covers as much replaces it when nothing has drawn into,
    // sampled, copied or mapped the resource in between. For the targets a
    // frame starts cleared whose first user may be a clear of its own, or
    // nobody. Without that support (or for views of part of a resource) the
    // clear is carried out at once.
    virtual void ClearRenderTargetViewReplaceable(RenderTargetView* view, const float colour[4])
    {
        ClearRenderTargetView(view, colour);
    }
    virtual void ClearDepthStencilViewReplaceable(DepthStencilView* view, uint32_t flags, float depth,
                                                  uint8_t stencil)
    {
        ClearDepthStencilView(view, flags, depth, stencil);
    }
    // Each component is converted to the view's format (raw bits for integer
    // and typeless buffer views).
    virtual void ClearUnorderedAccessViewUint(UnorderedAccessView* view, const uint32_t values[4]) = 0;
    virtual void ClearUnorderedAccessViewFloat(UnorderedAccessView* view, const float values[4]) = 0;

    // ---- Copies and CPU access ---------------------------------------------
    // Same kind, size and format family.
    virtual void CopyResource(Resource* destination, Resource* source) = 0;
    // A null box copies the whole subresource; boxes outside the source
    // or destination are ignored as a whole.
    virtual void CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x,
                                       uint32_t y, uint32_t z, Resource* source, uint32_t sourceSubresource,
                                       const Box* sourceBox) = 0;
    // Writes CPU data into a default-usage subresource; a null box writes all of it.
    virtual void UpdateSubresource(Resource* destination, uint32_t subresource, const Box* box, const void* data,
                                   uint32_t rowPitch, uint32_t depthPitch) = 0;
    virtual void ResolveSubresource(Resource* destination, uint32_t destinationSubresource, Resource* source,
                                    uint32_t sourceSubresource, Format format) = 0;
    // The view's resource must have been made with ResourceMisc::GenerateMips.
    virtual void GenerateMips(ShaderResourceView* view) = 0;
    // WriteDiscard and WriteNoOverwrite on dynamic resources; Read, Write and
    // ReadWrite on staging resources with the matching CPU access; anything
    // else fails with kErrorInvalidArg. With MapFlag::DoNotWait a read of a
    // resource the GPU is still writing answers kErrorWasStillDrawing.
    virtual HResult Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                        MappedSubresource* mapped) = 0;
    virtual void Unmap(Resource* resource, uint32_t subresource) = 0;

    // ---- Queries -----------------------------------------------------------
    virtual void Begin(Query* query) = 0;
    virtual void End(Query* query) = 0;
    // kOk with the result, kFalse while it is not ready yet, a failure on
    // bad arguments or a lost device.
    virtual HResult GetData(Query* query, void* data, uint32_t dataSize, uint32_t flags) = 0;

    // ---- Whole context -------------------------------------------------------
    // Unbinds everything and restores every state to its default.
    virtual void ClearState() = 0;
    virtual void Flush() = 0;

    // What the CPU has read back from staging resources since the context
    // was made: every read map, the bytes those maps expose, and the reads
    // of a resource whose latest GPU write was recorded since the last
    // Flush. Each of the last kind makes the CPU wait on work of the frame
    // still being recorded.
    struct ReadbackCounts
    {
        uint64_t readMaps = 0;
        uint64_t bytesMapped = 0;
        uint64_t readsOfUnflushedWrites = 0;
    };
    virtual ReadbackCounts GetReadbackCounts() const = 0;
};

} // namespace Halvenmark::Platform::Gpu
