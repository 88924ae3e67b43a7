#include "D3D11/GenerateDrawCall.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// The effect every generator shares; it lives while any generator holds it.
Shader* s_sharedShader = nullptr;

RenderTargetCache* Cache()
{
    return g_renderDevice ? g_renderDevice->m_renderTargetCache.Get() : nullptr;
}

UnorderedAccessView* WritableView(DrawIndirectArgumentBuffer* arguments)
{
    StructuredBuffer* writable = arguments ? arguments->GetWritableBuffer() : nullptr;
    return writable ? writable->m_unorderedAccessView.Get() : nullptr;
}

// Copies the hidden counter of `source` into the first word of `target`.
void CopyCounter(StructuredBuffer* source, RawBuffer* target)
{
    if (source && target && source->m_unorderedAccessView && target->m_buffer && GpuContext())
        GpuContext()->CopyStructureCount(target->m_buffer.Get(), 0, source->m_unorderedAccessView.Get());
}

} // namespace

GenerateDrawCall::GenerateDrawCall()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
    if (s_sharedShader)
    {
        m_shader = Core::Ref<Shader>(s_sharedShader);
        return;
    }
    // The shared effect is kept even when it fails to compile: its lookups
    // then find nothing, and every operation only performs its final copy.
    m_shader = Core::MakeRefAdopted(new Shader);
    const std::string_view text = GetEffectText();
    m_shader->CreateFromMemory(kEffectName, text.data(), text.size(), nullptr, nullptr, 0);
    s_sharedShader = m_shader.Get();
}

GenerateDrawCall::~GenerateDrawCall()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    // The class-wide pointer goes with the last reference.
    if (m_shader && m_shader->GetRefCount() == 1)
        s_sharedShader = nullptr;
    m_shader = nullptr;
}

void GenerateDrawCall::SetCount(const char* semantic, StructuredBuffer* buffer)
{
    if (ShaderParam* param = m_shader->GetParamBySemantic(semantic))
        param->Set(buffer);
}

void GenerateDrawCall::SetCount(const char* semantic, RawBuffer* buffer)
{
    if (ShaderParam* param = m_shader->GetParamBySemantic(semantic))
        param->Set(buffer);
}

void GenerateDrawCall::SetNumber(const char* semantic, uint32_t value)
{
    if (ShaderParam* param = m_shader->GetParamBySemantic(semantic))
        param->Set(value);
}

void GenerateDrawCall::SetTarget(UnorderedAccessView* view)
{
    if (ShaderParam* param = m_shader->GetParamBySemantic("RWDISPATCHBUFFER"))
        param->Set(view);
}

void GenerateDrawCall::RunTechnique(const char* name)
{
    ShaderTechnique* technique = m_shader->GetTechniqueByName(name);
    DeviceContext* context = GpuContext();
    if (!technique || !context)
        return;
    m_shader->SetTechnique(technique);
    const uint32_t passes = m_shader->Begin();
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        if (m_shader->BeginPass(pass))
            context->Dispatch(1, 1, 1);
        m_shader->EndPass();
    }
    m_shader->End();
}

void GenerateDrawCall::Generate(DrawIndirectArgumentBuffer* arguments, const char* technique)
{
    SetTarget(WritableView(arguments));
    RunTechnique(technique);
    // The copy runs even when the technique is missing, as it always has.
    if (arguments)
        arguments->UpdateCountBuffer(nullptr);
}

void GenerateDrawCall::GenerateDispatch(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                        uint32_t elementIndex, uint32_t elementsPerGroup, uint32_t maxElements)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", elementIndex);
    SetNumber("ELEMENTSPERGROUP", elementsPerGroup);
    SetNumber("MAXELEMENTS", maxElements);
    Generate(arguments, "GenerateDispatch");
}

void GenerateDrawCall::GenerateDispatch2(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                         StructuredBuffer* count2)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetCount("COUNTBUFFER2", count2);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", kDispatch2ElementsPerGroup);
    SetNumber("MAXELEMENTS", kDispatch2MaxElements);
    Generate(arguments, "GenerateDispatch2");
}

void GenerateDrawCall::GenerateDispatch2Literal(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                                uint32_t countValue, uint32_t elementsPerGroup, uint32_t maxElements)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetNumber("COUNTVALUE", countValue);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", elementsPerGroup);
    SetNumber("MAXELEMENTS", maxElements);
    Generate(arguments, "GenerateDispatch2Literal");
}

void GenerateDrawCall::GenerateDispatchRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count,
                                           uint32_t elementsPerGroup, uint32_t maxElements)
{
    if (!m_shader)
        return;
    SetCount("RAWCOUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", elementsPerGroup);
    SetNumber("MAXELEMENTS", maxElements);
    Generate(arguments, "GenerateDispatchRaw");
}

void GenerateDrawCall::GenerateFoldedDispatchRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count,
                                                 uint32_t elementsPerGroup, uint32_t maxElements)
{
    if (!m_shader)
        return;
    SetCount("RAWCOUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", elementsPerGroup);
    SetNumber("MAXELEMENTS", maxElements);
    Generate(arguments, "GenerateFoldedDispatchRaw");
}

void GenerateDrawCall::GenerateDispatchFromCounter(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* source,
                                                   uint32_t elementsPerGroup, uint32_t maxElements)
{
    RenderTargetCache* cache = Cache();
    RawBuffer* counter = cache ? cache->GetRawBuffer(DrawIndirectArgumentBuffer::kCountBufferBytes) : nullptr;
    CopyCounter(source, counter);
    GenerateDispatchRaw(arguments, counter, elementsPerGroup, maxElements);
    if (counter)
        cache->UnlockEntry(cache->m_rawBuffers, counter);
}

void GenerateDrawCall::MultiplyCount(StructuredBuffer* output, StructuredBuffer* count, StructuredBuffer* count2)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetCount("COUNTBUFFER2", count2);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("MAXELEMENTS", kMultiplyMaxElements);
    SetTarget(output ? output->m_unorderedAccessView.Get() : nullptr);
    RunTechnique("MultiplyCount");
}

void GenerateDrawCall::GenerateDraw(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                    uint32_t elementsPerGroup)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", elementsPerGroup);
    SetNumber("MAXELEMENTS", kDrawMaxElements);
    Generate(arguments, "GenerateDraw");
}

void GenerateDrawCall::GenerateDrawRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count,
                                       uint32_t elementsPerGroup)
{
    if (!m_shader)
        return;
    SetCount("RAWCOUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", elementsPerGroup);
    SetNumber("MAXELEMENTS", kDrawMaxElements);
    Generate(arguments, "GenerateDrawRaw");
}

void GenerateDrawCall::GenerateDrawFromCounter(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* source)
{
    RenderTargetCache* cache = Cache();
    RawBuffer* counter = cache ? cache->GetRawBuffer(DrawIndirectArgumentBuffer::kCountBufferBytes) : nullptr;
    CopyCounter(source, counter);
    GenerateDrawRaw(arguments, counter, kVerticesPerCountedElement);
    if (counter)
        cache->UnlockEntry(cache->m_rawBuffers, counter);
}

void GenerateDrawCall::GenerateDrawIndexed(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                           uint32_t elementIndex, uint32_t elementsPerGroup, uint32_t maxElements)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", elementIndex);
    SetNumber("ELEMENTSPERGROUP", elementsPerGroup);
    SetNumber("MAXELEMENTS", maxElements);
    Generate(arguments, "GenerateDrawIndexed");
}

void GenerateDrawCall::GenerateDrawIndexedRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count)
{
    if (!m_shader)
        return;
    SetCount("RAWCOUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", kVerticesPerCountedElement);
    SetNumber("MAXELEMENTS", kDrawMaxElements);
    Generate(arguments, "GenerateDrawIndexedRaw");
}

void GenerateDrawCall::GenerateDrawInstanced(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                             uint32_t verticesPerInstance)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", 1);
    SetNumber("MAXELEMENTS", kDrawMaxElements);
    SetNumber("NUMINDICES", verticesPerInstance);
    Generate(arguments, "GenerateDrawInstanced");
}

void GenerateDrawCall::GenerateDrawIndexedInstanced(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                                    uint32_t indicesPerInstance)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", 1);
    SetNumber("MAXELEMENTS", kDrawMaxElements);
    SetNumber("NUMINDICES", indicesPerInstance);
    Generate(arguments, "GenerateDrawIndexedInstanced");
}

void GenerateDrawCall::GenerateDrawInstancedIndexCountBuffer(DrawIndirectArgumentBuffer* arguments,
                                                             StructuredBuffer* count, StructuredBuffer* indexCount)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", 1);
    SetNumber("MAXELEMENTS", kDrawMaxElements);
    SetCount("INDEXCOUNTBUFFER", indexCount);
    Generate(arguments, "GenerateDrawInstancedIndexCountBuffer");
}

void GenerateDrawCall::GenerateDrawIndexedInstancedIndexCountBuffer(DrawIndirectArgumentBuffer* arguments,
                                                                    StructuredBuffer* count,
                                                                    StructuredBuffer* indexCount)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("ELEMENTSPERGROUP", 1);
    SetNumber("MAXELEMENTS", kDrawMaxElements);
    SetCount("INDEXCOUNTBUFFER", indexCount);
    Generate(arguments, "GenerateDrawIndexedInstancedIndexCountBuffer");
}

void GenerateDrawCall::DummyDispatch()
{
    RenderTargetCache* cache = Cache();
    if (!m_shader || !cache)
        return;
    StructuredBuffer* scratch = cache->GetStructuredBuffer(4, 4, false, false);
    if (scratch && scratch->m_unorderedAccessView)
        scratch->ClearUAVUint(0);
    SetTarget(scratch ? scratch->m_unorderedAccessView.Get() : nullptr);
    RunTechnique("DummyDispatch");
    if (scratch)
        cache->UnlockEntry(cache->m_structuredBuffers, scratch);
}

} // namespace Halvenmark::D3D11
