/*
 * Builds indirect draw and dispatch arguments on the GPU by binding count buffers and limits to a
 * shared effect and running one of its techniques as a single-group dispatch. The public methods
 * differ in the technique they name and the values they bind. Most pass through GenerateCounted,
 * then Generate, which binds the output, calls RunTechnique and copies the result to where the
 * indirect call reads it. Values are bound by semantic just before each run, because other
 * generators use the same effect. Counts kept in a hidden counter are first copied into a leased
 * raw buffer.
 */
#include "D3D11/GenerateDrawCall.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Null without a device, so callers test the result before leasing.
RenderTargetCache* Cache()
{
    return g_renderDevice ? g_renderDevice->m_renderTargetCache.Get() : nullptr;
}

// Each step may be missing, and the result is then null, which SetTarget passes on as the view to
// bind.
UnorderedAccessView* WritableView(DrawIndirectArgumentBuffer* arguments)
{
    StructuredBuffer* writable = arguments ? arguments->GetWritableBuffer() : nullptr;
    return writable ? writable->m_unorderedAccessView.Get() : nullptr;
}

// A count buffer lent by the cache, holding the hidden counter of `source`
// in its first word.
RawBufferLease LeaseCounterOf(StructuredBuffer* source)
{
    // The lease is returned to the caller instead of a plain pointer, so the caller decides how
    // long the buffer stays borrowed. The copy is skipped unless the source, its write view, the
    // leased buffer and the context all exist.
    RenderTargetCache* cache = Cache();
    RawBufferLease counter =
        cache ? cache->LeaseRawBuffer(DrawIndirectArgumentBuffer::kCountBufferBytes) : RawBufferLease();
    // The hidden counter belongs to the view, not to the buffer's elements, so it has to be copied
    // out before a shader can read it as a count. Offset 0 matches the element index 0 that the
    // raw generations bind.
    if (source && counter && source->m_unorderedAccessView && counter->m_buffer && GpuContext())
        GpuContext()->CopyStructureCount(counter->m_buffer.Get(), 0, source->m_unorderedAccessView.Get());
    return counter;
}

// The shared effect is kept even when it fails to compile: its lookups
// then find nothing, and every operation only performs its final copy.
Shader* MakeDrawCallShader()
{
    auto shader = Core::MakeRefAdopted(new Shader);
    // The text is zero-terminated; as a program effect it compiles once a
    // process, or not at all when the program's effect store holds it.
    (void)CreateEmbeddedEffect(*shader, GenerateDrawCall::kEffectName, GenerateDrawCall::GetEffectText().data());
    // Detach gives up the local reference without releasing it, so the caller receives one to own.
    // The constructor's branch without a device takes it over with AdoptRef.
    return shader.Detach();
}

} // namespace

GenerateDrawCall::GenerateDrawCall()
{
    // Every generator of the device shares the effect; without a device
    // each keeps its own.
    if (g_renderDevice)
    {
        // The device is given a pointer to this object, so the destructor has to remove it before
        // the object goes away.
        g_renderDevice->AddListener(this);
        // The key names the shared object, and the function is passed along to make it. A
        // different key would give this generator an effect of its own.
        m_shader = g_renderDevice->Shared<Shader>("GenerateDrawCall/sharedShader", MakeDrawCallShader);
    }
    else
        m_shader = SharedRef<Shader>(nullptr, {}, Core::Ref<Shader>(MakeDrawCallShader(), Core::AdoptRef));
}

GenerateDrawCall::~GenerateDrawCall()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_shader.Reset();
}

// The setters use m_shader without testing it, so each public method tests it before its first
// setter. A semantic that the effect lacks is skipped without a report.
void GenerateDrawCall::SetCount(const char* semantic, StructuredBuffer* buffer)
{
    if (ShaderParam* param = m_shader->GetParamBySemantic(semantic))
        param->Set(buffer);
}

// The overloads let GenerateCounted bind either kind of buffer with the same call. The semantic
// still has to match the kind: COUNTBUFFER goes with structured buffers and RAWCOUNTBUFFER with
// raw ones.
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

// Every technique run here writes through this one semantic, whether the output is an argument
// buffer, a product or a scratch buffer. A target left from an earlier operation must therefore be
// replaced before each run.
void GenerateDrawCall::SetTarget(UnorderedAccessView* view)
{
    if (ShaderParam* param = m_shader->GetParamBySemantic("RWDISPATCHBUFFER"))
        param->Set(view);
}

// Parameters have to be bound before this call. A missing technique or context ends it before the
// effect is begun, so Begin and End stay paired.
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
        // A pass that fails to begin is not dispatched, but EndPass is still called for it. One
        // group is enough because each technique runs a single thread.
        if (m_shader->BeginPass(pass))
            context->Dispatch(1, 1, 1);
        m_shader->EndPass();
    }
    m_shader->End();
}

// The dispatch has to come before the copy, or the indirect call would read the arguments of an
// earlier generation.
void GenerateDrawCall::Generate(DrawIndirectArgumentBuffer* arguments, const char* technique)
{
    SetTarget(WritableView(arguments));
    RunTechnique(technique);
    // The copy runs even when the technique is missing, as it always has.
    if (arguments)
        arguments->UpdateCountBuffer(nullptr);
}

// Count is deduced as StructuredBuffer or RawBuffer and selects the matching SetCount. The
// template can stay in this source file because it is private and its callers are all here.
template <typename Count>
void GenerateDrawCall::GenerateCounted(DrawIndirectArgumentBuffer* arguments, const char* countSemantic, Count* count,
                                       uint32_t elementIndex, uint32_t elementsPerGroup, uint32_t maxElements,
                                       const char* technique)
{
    // Without an effect object nothing happens at all, not even the final copy. This differs from
    // an effect that exists but lacks the technique, where Generate still copies.
    if (!m_shader)
        return;
    SetCount(countSemantic, count);
    SetNumber("COUNTBUFFERELEMINDEX", elementIndex);
    SetNumber("ELEMENTSPERGROUP", elementsPerGroup);
    SetNumber("MAXELEMENTS", maxElements);
    Generate(arguments, technique);
}

// elementIndex selects which element of the count buffer is read, so one buffer can hold several
// counts.
void GenerateDrawCall::GenerateDispatch(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                        uint32_t elementIndex, uint32_t elementsPerGroup, uint32_t maxElements)
{
    GenerateCounted(arguments, "COUNTBUFFER", count, elementIndex, elementsPerGroup, maxElements, "GenerateDispatch");
}

// Both counts come from buffers and the limits are the fixed ones of the class, so the caller has
// no bounds to pass. GenerateFoldedDispatch2 is the variant that takes them.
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

// The second count is a number known to the CPU, bound as COUNTVALUE in place of a second buffer.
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
    GenerateCounted(arguments, "RAWCOUNTBUFFER", count, 0, elementsPerGroup, maxElements, "GenerateDispatchRaw");
}

// By the folding rule in the header and Direct3D 11's limit of 65535 groups per axis, 150001
// groups become 75001 by 2, then 37501 by 4. That makes 150004 groups, three more than counted,
// which the dispatched program has to skip.
void GenerateDrawCall::GenerateFoldedDispatchRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count,
                                                 uint32_t elementsPerGroup, uint32_t maxElements)
{
    GenerateCounted(arguments, "RAWCOUNTBUFFER", count, 0, elementsPerGroup, maxElements, "GenerateFoldedDispatchRaw");
}

void GenerateDrawCall::GenerateFoldedDispatch(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                              uint32_t elementIndex, uint32_t elementsPerGroup, uint32_t maxElements)
{
    GenerateCounted(arguments, "COUNTBUFFER", count, elementIndex, elementsPerGroup, maxElements,
                    "GenerateFoldedDispatch");
}

void GenerateDrawCall::GenerateFoldedDispatch2(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                               StructuredBuffer* count2, uint32_t elementsPerGroup,
                                               uint32_t maxElements)
{
    // The test is needed here although GenerateCounted repeats it, because SetCount uses the
    // effect first. The other methods that bind an extra value before GenerateCounted follow the
    // same order.
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER2", count2);
    GenerateCounted(arguments, "COUNTBUFFER", count, 0, elementsPerGroup, maxElements, "GenerateFoldedDispatch2");
}

void GenerateDrawCall::GenerateFoldedDispatch2Literal(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                                      uint32_t countValue, uint32_t elementsPerGroup,
                                                      uint32_t maxElements)
{
    if (!m_shader)
        return;
    // The literal is bound first because GenerateCounted runs the technique before it returns.
    SetNumber("COUNTVALUE", countValue);
    GenerateCounted(arguments, "COUNTBUFFER", count, 0, elementsPerGroup, maxElements,
                    "GenerateFoldedDispatch2Literal");
}

void GenerateDrawCall::GenerateDispatchFromCounter(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* source,
                                                   uint32_t elementsPerGroup, uint32_t maxElements)
{
    // The lease is a local, so the buffer stays borrowed until the dispatch that reads it has been
    // issued. Passing it on as a temporary pointer would let the cache lend it out too early.
    RawBufferLease counter = LeaseCounterOf(source);
    GenerateDispatchRaw(arguments, counter, elementsPerGroup, maxElements);
}

// The result is a plain count, not indirect arguments, so this calls RunTechnique directly and no
// copy follows. The product can then serve as the count of a later generation, read at element 0.
void GenerateDrawCall::MultiplyCount(StructuredBuffer* output, StructuredBuffer* count, StructuredBuffer* count2)
{
    if (!m_shader)
        return;
    SetCount("COUNTBUFFER", count);
    SetCount("COUNTBUFFER2", count2);
    SetNumber("COUNTBUFFERELEMINDEX", 0);
    SetNumber("MAXELEMENTS", kMultiplyMaxElements);
    // The output needs a write view of its own, since there is no separate writable copy as with
    // argument buffers.
    SetTarget(output ? output->m_unorderedAccessView.Get() : nullptr);
    RunTechnique("MultiplyCount");
}

// The caller gives no upper limit, so kDrawMaxElements is bound. elementsPerGroup carries the
// vertices for each counted element here, not the size of a thread group.
void GenerateDrawCall::GenerateDraw(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                    uint32_t elementsPerGroup)
{
    GenerateCounted(arguments, "COUNTBUFFER", count, 0, elementsPerGroup, kDrawMaxElements, "GenerateDraw");
}

void GenerateDrawCall::GenerateDrawRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count,
                                       uint32_t elementsPerGroup)
{
    GenerateCounted(arguments, "RAWCOUNTBUFFER", count, 0, elementsPerGroup, kDrawMaxElements, "GenerateDrawRaw");
}

// Each counted element draws six vertices, so a hidden counter of 10 stands for a draw of 60.
void GenerateDrawCall::GenerateDrawFromCounter(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* source)
{
    RawBufferLease counter = LeaseCounterOf(source);
    GenerateDrawRaw(arguments, counter, kVerticesPerCountedElement);
}

void GenerateDrawCall::GenerateDrawIndexed(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                           uint32_t elementIndex, uint32_t elementsPerGroup, uint32_t maxElements)
{
    GenerateCounted(arguments, "COUNTBUFFER", count, elementIndex, elementsPerGroup, maxElements,
                    "GenerateDrawIndexed");
}

// Takes no element index or size: the count is the first word of the buffer, and each element uses
// six indices.
void GenerateDrawCall::GenerateDrawIndexedRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count)
{
    GenerateCounted(arguments, "RAWCOUNTBUFFER", count, 0, kVerticesPerCountedElement, kDrawMaxElements,
                    "GenerateDrawIndexedRaw");
}

// The size of an instance travels in NUMINDICES, which holds vertices here and indices in the
// indexed variant. The elements per group are therefore 1, and the count buffer supplies the
// instances.
void GenerateDrawCall::GenerateDrawInstanced(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                             uint32_t verticesPerInstance)
{
    if (!m_shader)
        return;
    SetNumber("NUMINDICES", verticesPerInstance);
    GenerateCounted(arguments, "COUNTBUFFER", count, 0, 1, kDrawMaxElements, "GenerateDrawInstanced");
}

void GenerateDrawCall::GenerateDrawIndexedInstanced(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                                    uint32_t indicesPerInstance)
{
    if (!m_shader)
        return;
    SetNumber("NUMINDICES", indicesPerInstance);
    GenerateCounted(arguments, "COUNTBUFFER", count, 0, 1, kDrawMaxElements, "GenerateDrawIndexedInstanced");
}

// The size of an instance comes from a second GPU buffer instead of a CPU number, so
// INDEXCOUNTBUFFER is bound where GenerateDrawInstanced sets NUMINDICES.
void GenerateDrawCall::GenerateDrawInstancedIndexCountBuffer(DrawIndirectArgumentBuffer* arguments,
                                                             StructuredBuffer* count, StructuredBuffer* indexCount)
{
    if (!m_shader)
        return;
    SetCount("INDEXCOUNTBUFFER", indexCount);
    GenerateCounted(arguments, "COUNTBUFFER", count, 0, 1, kDrawMaxElements, "GenerateDrawInstancedIndexCountBuffer");
}

void GenerateDrawCall::GenerateDrawIndexedInstancedIndexCountBuffer(DrawIndirectArgumentBuffer* arguments,
                                                                    StructuredBuffer* count,
                                                                    StructuredBuffer* indexCount)
{
    if (!m_shader)
        return;
    SetCount("INDEXCOUNTBUFFER", indexCount);
    GenerateCounted(arguments, "COUNTBUFFER", count, 0, 1, kDrawMaxElements,
                    "GenerateDrawIndexedInstancedIndexCountBuffer");
}

// Needs the cache as well as the effect, because its only output is a leased buffer. There are no
// arguments to copy, so it calls RunTechnique directly.
void GenerateDrawCall::DummyDispatch()
{
    RenderTargetCache* cache = Cache();
    if (!m_shader || !cache)
        return;
    // The lease lasts to the end of the method, which keeps the scratch buffer from being lent out
    // again before the dispatch is issued.
    StructuredBufferLease scratch = cache->LeaseStructuredBuffer(4, 4, false, false);
    if (scratch && scratch->m_unorderedAccessView)
        scratch->ClearUAVUint(0);
    SetTarget(scratch ? scratch->m_unorderedAccessView.Get() : nullptr);
    RunTechnique("DummyDispatch");
}

} // namespace Halvenmark::D3D11
