/*
 * Turns vertex streams, indices and counts into Direct3D draws. Four draw entry points turn away
 * empty input, fill a request and hand it to one shared pass loop. That loop describes the input
 * elements, binds the buffers, gives the context's values to the shader and, for each pass that
 * has an input layout, issues the call the request names. Stream order ties these steps together:
 * the slot in an element description must be the slot its buffer is bound to. Bindings outlast the
 * draw, until UnbindAll or later binding replaces them.
 */
#include "Fwd/Render/BaseGeometry.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::InputClassification;
using Platform::Gpu::InputElementDesc;

// The draws' reports carry the places operators and logs know them by.
constexpr const char* kReportFile = "BaseGeometry";
// These numbers are fixed labels passed to the log, not positions that follow the code, so moving
// code must not change them.
constexpr int kDrawLayoutLine = 221;
constexpr int kDrawIndirectLayoutLine = 297;
constexpr int kDrawIndexedIndirectLayoutLine = 359;
constexpr int kIndexedOnlyLine = 373;
constexpr int kDrawInstancedLayoutLine = 424;

// A null geometry counts as empty, which lets draws without an instance geometry share the same
// arithmetic.
uint32_t PrimitiveCountOf(const BaseGeometry* geometry) { return geometry ? geometry->m_primitiveCount : 0; }
uint32_t StreamCountOf(const BaseGeometry* geometry)
{
    return geometry ? static_cast<uint32_t>(geometry->m_streams.GetCount()) : 0;
}

} // namespace

BaseGeometry::BaseGeometry() = default;

// Does nothing when there is no device context, so it can be called after the device is gone.
void BaseGeometry::UnbindAll()
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    context->IASetInputLayout(nullptr);
    // The null and zero arrays span all kMaxStreams slots because a draw may have filled any of
    // them; clearing fewer would leave the context holding a buffer.
    Platform::Gpu::Buffer* const none[kMaxStreams] = {};
    const uint32_t zero[kMaxStreams] = {};
    context->IASetVertexBuffers(0, kMaxStreams, none, zero, zero);
    context->IASetIndexBuffer(nullptr, Platform::Gpu::Format::Unknown, 0);
}

BaseGeometry::~BaseGeometry()
{
    m_streams.Free();
    ReleaseIndexBuffer();
}

// Clearing the pointer makes a second call harmless. An unowned buffer is only forgotten, never
// released.
void BaseGeometry::ReleaseIndexBuffer()
{
    if (m_indexBuffer && m_ownsIndexBuffer)
        m_indexBuffer->Release();
    m_indexBuffer = nullptr;
}

void BaseGeometry::AddVertexStream(D3D11::VertexBuffer* vertexBuffer, const StreamDescription& description)
{
    VertexStream stream;
    stream.m_vertexBuffer.Reset(vertexBuffer);
    stream.m_element = description.element;
    // The count before the append is the new stream's index: the third stream added gets slot 2.
    // BindStreams relies on this numbering, so streams must not be reordered or removed without
    // renumbering the elements.
    stream.m_element.inputSlot = static_cast<uint32_t>(m_streams.GetCount());
    stream.m_stride = description.stride;
    stream.m_offset = description.offset;
    m_streams.Add(stream);
}

void BaseGeometry::SetIndexBuffer(D3D11::IndexBuffer* indexBuffer, bool owns)
{
    // The old buffer has to go before the flag changes, because ReleaseIndexBuffer reads
    // m_ownsIndexBuffer to decide whether the old reference is its own to drop.
    ReleaseIndexBuffer();
    m_indexBuffer = indexBuffer;
    m_ownsIndexBuffer = owns;
}

uint32_t BaseGeometry::IndicesPerPrimitive(uint32_t topology)
{
    switch (topology)
    {
    case 1: // point list
        return 1;
    case 2:  // line list
    case 3:  // line strip
    case 10: // line list with adjacency
    case 11: // line strip with adjacency
        return 2;
    case 4:  // triangle list
    case 5:  // triangle strip
    case 12: // triangle list with adjacency
    case 13: // triangle strip with adjacency
    case 35: // patches of three control points
        return 3;
    default:
        return 0;
    }
}

// Both DescribeElements and BindStreams ask this before writing to their arrays of kMaxStreams
// entries, so it is also what keeps their loops inside those arrays. Exactly 32 streams pass; 33
// are refused.
bool BaseGeometry::RefuseTooManyStreams(uint32_t needed) const
{
    if (needed <= kMaxStreams)
        return false;
    HM_REPORT(Core::Assert, "streamCount <= 32")
        << "Error: a geometry draw needs " << needed << " vertex streams; at most " << kMaxStreams
        << " can be bound. Nothing was drawn.";
    return true;
}

// Slots run on from one geometry to the other: with 3 own streams and 2 instance streams, slots 0
// to 2 are this geometry's and 3 and 4 the instance geometry's. DescribeElements must keep the
// same order.
bool BaseGeometry::BindStreams(const BaseGeometry* instanceGeometry)
{
    const uint32_t own = StreamCountOf(this);
    const uint32_t total = own + StreamCountOf(instanceGeometry);
    if (RefuseTooManyStreams(total))
        return false;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return false;
    // Without indices the previous index buffer stays bound, which is harmless because the
    // non-indexed calls do not read it.
    if (m_indexBuffer)
        m_indexBuffer->Bind();
    context->IASetPrimitiveTopology(static_cast<Platform::Gpu::PrimitiveTopology>(m_topology));
    Platform::Gpu::Buffer* buffers[kMaxStreams] = {};
    uint32_t strides[kMaxStreams] = {};
    uint32_t offsets[kMaxStreams] = {};
    for (uint32_t slot = 0; slot < total; ++slot)
    {
        const VertexStream& stream =
            slot < own ? m_streams[int32_t(slot)] : instanceGeometry->m_streams[int32_t(slot - own)];
        // A stream without a buffer still takes its slot, as null, so the streams after it keep
        // their numbers.
        buffers[slot] = stream.m_vertexBuffer ? stream.m_vertexBuffer->m_vertexBuffer.Get() : nullptr;
        strides[slot] = stream.m_stride;
        offsets[slot] = stream.m_offset;
    }
    if (total > 0)
        context->IASetVertexBuffers(0, total, buffers, strides, offsets);
    return true;
}

uint32_t BaseGeometry::DescribeElements(const BaseGeometry* instanceGeometry,
                                        InputElementDesc (&elements)[kMaxStreams]) const
{
    const uint32_t own = StreamCountOf(this);
    const uint32_t total = own + StreamCountOf(instanceGeometry);
    if (RefuseTooManyStreams(total))
        return 0;
    for (uint32_t i = 0; i < own; ++i)
        elements[i] = m_streams[int32_t(i)].m_element;
    for (uint32_t i = own; i < total; ++i)
    {
        // A copy is changed, not the stored element, because the same geometry may be drawn
        // elsewhere with its streams in other slots.
        InputElementDesc element = instanceGeometry->m_streams[int32_t(i - own)].m_element;
        element.inputSlot = i;
        element.inputSlotClass = InputClassification::PerInstanceData;
        // A step rate of 1 moves on to the next element after each instance.
        element.instanceDataStepRate = 1;
        elements[i] = element;
    }
    return total;
}

bool BaseGeometry::Draw(RenderContext& ctx, BaseShader* shader)
{
    if (m_primitiveCount == 0)
        return false;
    DrawRequest request;
    request.call = DrawCall::Plain;
    request.reportLine = kDrawLayoutLine;
    return RunPasses(ctx, shader, request);
}

bool BaseGeometry::DrawInstanced(RenderContext& ctx, BaseShader* shader, BaseGeometry* instanceGeometry,
                                 uint32_t instanceCount)
{
    // An explicit count wins. With 0 and no instance geometry the result is 0, and the draw is
    // refused.
    const uint32_t instances = instanceCount != 0 ? instanceCount : PrimitiveCountOf(instanceGeometry);
    if (instances == 0 || m_primitiveCount == 0)
        return false;
    DrawRequest request;
    request.call = DrawCall::Instanced;
    request.instanceGeometry = instanceGeometry;
    request.instanceCount = instances;
    request.reportLine = kDrawInstancedLayoutLine;
    return RunPasses(ctx, shader, request);
}

bool BaseGeometry::DrawIndirect(RenderContext& ctx, BaseShader* shader, BaseGeometry* instanceGeometry,
                                D3D11::DrawIndirectArgumentBuffer* arguments)
{
    // The instance geometry is optional here, but one that is given must not be empty.
    // DrawIndexedIndirect is stricter and requires one.
    if (m_primitiveCount == 0 || (instanceGeometry && instanceGeometry->m_primitiveCount == 0))
        return false;
    HM_ASSERT(arguments != 0) << "Error: an indirect draw without its argument buffer.";
    if (!arguments)
        return false;
    DrawRequest request;
    request.call = DrawCall::Indirect;
    request.instanceGeometry = instanceGeometry;
    request.arguments = arguments;
    request.reportLine = kDrawIndirectLayoutLine;
    return RunPasses(ctx, shader, request);
}

bool BaseGeometry::DrawIndexedIndirect(RenderContext& ctx, BaseShader* shader, BaseGeometry* instanceGeometry,
                                       D3D11::DrawIndirectArgumentBuffer* arguments)
{
    if (!instanceGeometry || instanceGeometry->m_primitiveCount == 0 || m_primitiveCount == 0)
        return false;
    HM_ASSERT(arguments != 0) << "Error: an indirect draw without its argument buffer.";
    if (!arguments)
        return false;
    DrawRequest request;
    request.call = DrawCall::IndexedIndirect;
    request.instanceGeometry = instanceGeometry;
    request.arguments = arguments;
    request.reportLine = kDrawIndexedIndirectLayoutLine;
    return RunPasses(ctx, shader, request);
}

// Returns true once the passes have been walked, even if each was skipped for want of a layout, so
// true does not prove that anything was drawn.
bool BaseGeometry::RunPasses(RenderContext& ctx, BaseShader* shader, const DrawRequest& request)
{
    HM_ASSERT(shader != 0) << "Error: a geometry draw without a shader.";
    if (!shader)
        return false;
    InputElementDesc elements[kMaxStreams];
    const uint32_t elementCount = DescribeElements(request.instanceGeometry, elements);
    // DescribeElements gives 0 both for a refusal and for no streams at all. Comparing with the
    // real count tells them apart: 33 streams give 0 against 33 and stop here, while a geometry
    // without streams gives 0 against 0 and goes on.
    const uint32_t streamCount = StreamCountOf(this) + StreamCountOf(request.instanceGeometry);
    if (elementCount != streamCount || !BindStreams(request.instanceGeometry))
        return false;

    shader->BindContextParameters(ctx, shader->GetSemanticBindings());
    const uint32_t passes = shader->Begin();
    const D3D11::ShaderTechnique* technique = shader->GetSelectedTechnique();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        // A missing technique or pass record leaves this null, which leads to the missing-layout
        // report below instead of an access out of range.
        const D3D11::ShaderTechnique::PassRecord* record =
            technique && pass < technique->GetPasses().size() ? &technique->GetPasses()[pass] : nullptr;
        D3D11::InputLayout* layout =
            record ? shader->GetInputLayoutFromElements(elements, elementCount, record->signature,
                                                         record->signatureSize)
                   : nullptr;
        if (!layout)
        {
            Core::LogMessage(Core::Warning, kReportFile, request.reportLine, "").Stream()
                << "Error: shader pass has NULL input layout.";
            // Skipping before BeginPass also skips EndPass, so the two stay paired.
            continue;
        }
        if (context)
            context->IASetInputLayout(layout->GetLayout());
        if (shader->BeginPass(pass))
            IssueDrawCall(request);
        shader->EndPass();
    }
    shader->End();
    return true;
}

void BaseGeometry::IssueDrawCall(const DrawRequest& request)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    // Used by the plain and instanced indexed calls only: 12 primitives of a triangle list make 36
    // indices. A topology unknown to IndicesPerPrimitive makes 0, and the indexed call then draws
    // nothing. The indirect calls take their counts from the argument buffer.
    const uint32_t indexCount = IndicesPerPrimitive(m_topology) * m_primitiveCount;
    switch (request.call)
    {
    case DrawCall::Plain:
        if (m_indexBuffer)
            context->DrawIndexed(indexCount, 0, 0);
        else
            context->Draw(m_vertexCount, m_startVertex);
        break;
    case DrawCall::Instanced:
        // Instanced draws start at vertex 0: the start vertex belongs to
        // plain draws alone.
        if (m_indexBuffer)
            context->DrawIndexedInstanced(indexCount, request.instanceCount, 0, 0, 0);
        else
            context->DrawInstanced(m_vertexCount, request.instanceCount, 0, 0);
        break;
    case DrawCall::Indirect:
        if (m_indexBuffer)
            request.arguments->DrawIndexedInstances();
        else
            request.arguments->DrawInstances();
        break;
    case DrawCall::IndexedIndirect:
        // This call has no non-indexed form, so a geometry without indices is reported and draws
        // nothing.
        if (m_indexBuffer)
            request.arguments->DrawIndexedInstancesUnchecked();
        else
            Core::LogMessage(Core::Warning, kReportFile, kIndexedOnlyLine, "").Stream() << "Indexed meshes only";
        break;
    }
}

} // namespace Halvenmark::Fwd
