/*
 * Binding calls, draws and counter copies pass their arguments unchanged to the pipeline, so the
 * bound state lives there and not in the context. The two halves meet over kept clears, which must
 * be carried out before a shader can read the cleared texels. Dispatches check for them here,
 * while draws leave that to PrepareOutput.
 */
#include "Platform/Gpu/GlDeviceContext.h"

#include "Platform/Gpu/GlPipelineObjects.h"

// The context's pipeline half: each call goes to the pipeline member.
namespace Halvenmark::Platform::Gpu {

// The header declares blendFactor as an array of 4, which in a parameter is the same type as this
// pointer, so the compiler checks no length and a null goes through as it is.
void GlDeviceContext::OMSetBlendState(BlendState* state, const float* blendFactor, uint32_t sampleMask)
{
    m_pipeline.SetBlendState(state, blendFactor, sampleMask);
}

void GlDeviceContext::OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef)
{
    m_pipeline.SetDepthStencilState(state, stencilRef);
}

void GlDeviceContext::RSSetState(RasterizerState* state) { m_pipeline.SetRasterizerState(state); }

void GlDeviceContext::IASetInputLayout(InputLayout* layout) { m_pipeline.SetInputLayout(layout); }

// The three arrays run in parallel: entry i belongs to slot startSlot + i, so startSlot 2 with
// count 3 covers slots 2 to 4.
void GlDeviceContext::IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                         const uint32_t* strides, const uint32_t* offsets)
{
    m_pipeline.SetVertexBuffers(startSlot, count, buffers, strides, offsets);
}

void GlDeviceContext::IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset)
{
    m_pipeline.SetIndexBuffer(buffer, format, offset);
}

void GlDeviceContext::IASetPrimitiveTopology(PrimitiveTopology topology) { m_pipeline.SetPrimitiveTopology(topology); }

// No kept clear is carried out here when a view of its texture is bound; that waits for the draw
// or dispatch.
void GlDeviceContext::SetShaderResources(ShaderStage stage, uint32_t startSlot, uint32_t count,
                                         ShaderResourceView* const* views)
{
    m_pipeline.SetShaderResources(stage, startSlot, count, views);
}

void GlDeviceContext::SetSamplers(ShaderStage stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers)
{
    m_pipeline.SetSamplers(stage, startSlot, count, samplers);
}

void GlDeviceContext::SetConstantBuffers(ShaderStage stage, uint32_t startSlot, uint32_t count,
                                         Buffer* const* buffers)
{
    m_pipeline.SetConstantBuffers(stage, startSlot, count, buffers);
}

// ProgramOf is called in each of these setters, where the shader's own type is still known, so
// that one SetShader can serve all six stages.
void GlDeviceContext::VSSetShader(VertexShader* shader) { m_pipeline.SetShader(ShaderStage::Vertex, shader, ProgramOf(shader)); }
void GlDeviceContext::HSSetShader(HullShader* shader) { m_pipeline.SetShader(ShaderStage::Hull, shader, ProgramOf(shader)); }
void GlDeviceContext::DSSetShader(DomainShader* shader) { m_pipeline.SetShader(ShaderStage::Domain, shader, ProgramOf(shader)); }
void GlDeviceContext::GSSetShader(GeometryShader* shader) { m_pipeline.SetShader(ShaderStage::Geometry, shader, ProgramOf(shader)); }
void GlDeviceContext::PSSetShader(PixelShader* shader) { m_pipeline.SetShader(ShaderStage::Pixel, shader, ProgramOf(shader)); }
void GlDeviceContext::CSSetShader(ComputeShader* shader) { m_pipeline.SetShader(ShaderStage::Compute, shader, ProgramOf(shader)); }

// These are the views of the compute stage; those for draws are set together with the render
// targets.
void GlDeviceContext::CSSetUnorderedAccessViews(uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                                                const uint32_t* initialCounts)
{
    m_pipeline.SetComputeUnorderedAccessViews(startSlot, count, views, initialCounts);
}

// Needs no test for kept clears, since every draw first calls PrepareOutput, which carries them
// out and then rebinds changed targets.
void GlDeviceContext::Draw(uint32_t vertexCount, uint32_t startVertex) { m_pipeline.Draw(vertexCount, startVertex); }

void GlDeviceContext::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    m_pipeline.DrawIndexed(indexCount, startIndex, baseVertex);
}

void GlDeviceContext::DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                                    uint32_t startInstance)
{
    m_pipeline.DrawInstanced(vertexCountPerInstance, instanceCount, startVertex, startInstance);
}

// baseVertex is signed and is added to each index read: index 10 with baseVertex -4 fetches vertex
// 6.
void GlDeviceContext::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                           int32_t baseVertex, uint32_t startInstance)
{
    m_pipeline.DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance);
}

void GlDeviceContext::DrawInstancedIndirect(Buffer* arguments, uint32_t byteOffset)
{
    m_pipeline.DrawInstancedIndirect(arguments, byteOffset);
}

void GlDeviceContext::DrawIndexedInstancedIndirect(Buffer* arguments, uint32_t byteOffset)
{
    m_pipeline.DrawIndexedInstancedIndirect(arguments, byteOffset);
}

void GlDeviceContext::Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    // A dispatch draws to no targets and so has its own check, which must come before the shader
    // runs. Passing true asks for the dispatch case, and the count test spares the call when
    // nothing is kept.
    if (m_pendingClearCount != 0)
        IssuePendingClearsSeenByShaders(true);
    m_pipeline.Dispatch(groupsX, groupsY, groupsZ);
}

void GlDeviceContext::DispatchIndirect(Buffer* arguments, uint32_t byteOffset)
{
    // The group counts are still in the buffer, so the clears are carried out even if those turn
    // out to be zero.
    if (m_pendingClearCount != 0)
        IssuePendingClearsSeenByShaders(true);
    m_pipeline.DispatchIndirect(arguments, byteOffset);
}

void GlDeviceContext::CopyStructureCount(Buffer* destination, uint32_t byteOffset, UnorderedAccessView* source)
{
    m_pipeline.CopyStructureCount(destination, byteOffset, source);
}

} // namespace Halvenmark::Platform::Gpu
