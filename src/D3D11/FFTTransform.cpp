#include "D3D11/FFTTransform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "Core/System/LogMessage.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

constexpr uint32_t kThreadsPerGroup = 64;
constexpr uint32_t kMaxGroupsPerAxis = 65535;
// Byte addresses of the raw views stay within 32 bits.
constexpr uint32_t kMaxElements = 1u << 27;
constexpr uint32_t kScratchBuffers = 2;

// One radix-2 Stockham step. A thread takes elements j and j + N/2 of one
// line, multiplies the second by the twiddle of its position k within the
// already transformed runs of length Span, and writes the sum and the
// difference Span apart in the run pair that j belongs to.
constexpr char kEffectText[] = R"(
RWByteAddressBuffer Source;
RWByteAddressBuffer Destination;
StructuredBuffer<float2> Twiddles;

uint HalfLength;   // N / 2 along the axis of this step
uint Span;         // length of the runs already transformed
uint TwiddleStep;  // table entries between consecutive twiddles of this step
uint AxisStride;   // elements between neighbours along the axis: 1 or the width
uint Butterflies;  // threads with work: elements / 2
uint GroupsX;      // groups in x of the dispatch
uint Conjugate;    // 1 for the inverse transform
float Scale;

float2 LoadComplex(uint element) { return asfloat(Source.Load2(element * 8)); }
void StoreComplex(uint element, float2 value) { Destination.Store2(element * 8, asuint(value)); }

[numthreads(64, 1, 1)]
void CSStep(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint t = (group.y * GroupsX + group.x) * 64 + thread.x;
    if (t >= Butterflies)
        return;
    uint j;
    uint lineStart;
    if (AxisStride == 1)
    {
        j = t & (HalfLength - 1);
        lineStart = (t - j) * 2;
    }
    else
    {
        j = t / AxisStride;
        lineStart = t - j * AxisStride;
    }
    uint k = j & (Span - 1);
    float2 a = LoadComplex(lineStart + j * AxisStride);
    float2 b = LoadComplex(lineStart + (j + HalfLength) * AxisStride);
    float2 w = Twiddles[k * TwiddleStep];
    if (Conjugate != 0)
        w.y = -w.y;
    b = float2(b.x * w.x - b.y * w.y, b.x * w.y + b.y * w.x);
    uint first = (j - k) * 2 + k;
    StoreComplex(lineStart + first * AxisStride, (a + b) * Scale);
    StoreComplex(lineStart + (first + Span) * AxisStride, (a - b) * Scale);
}

technique11 FFTStep { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSStep())); } }
)";

// The effect every transform shares while any transform lives.
Shader* s_sharedShader = nullptr;

DeviceContext* GpuContext()
{
    return g_renderDevice ? g_renderDevice->m_context.Get() : nullptr;
}

bool IsPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

uint32_t Log2(uint32_t powerOfTwo)
{
    return static_cast<uint32_t>(std::countr_zero(powerOfTwo));
}

void SetNumber(Shader& shader, const char* name, uint32_t value)
{
    if (ShaderParam* param = shader.GetParamByName(name))
        param->Set(value);
}

} // namespace

Core::Ref<FFTTransform> FFTTransform::Create(const FFTDesc& desc, FFTBufferInfo* info)
{
    if (desc.dataType != FFTDataType::Complex || desc.dimensionCount < 1 || desc.dimensionCount > 2)
        return {};
    const uint32_t width = desc.elementLengths[0];
    const uint32_t height = desc.dimensionCount == 2 ? desc.elementLengths[1] : 1;
    const uint32_t allAxes = (1u << desc.dimensionCount) - 1;
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || desc.dimensionMask != allAxes)
        return {};
    if (uint64_t(width) * height > kMaxElements || uint64_t(width) * height < 2)
        return {};
    if (!g_renderDevice || !g_renderDevice->m_device || !GpuContext())
        return {};

    Core::Ref<FFTTransform> transform(new FFTTransform, Core::AdoptRef);
    transform->m_width = width;
    transform->m_height = height;
    transform->m_inverseScale = 1.0f / float(width * height);
    if (s_sharedShader)
    {
        transform->m_shader = Core::Ref<Shader>(s_sharedShader);
    }
    else
    {
        Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader);
        const std::string_view text = GetEffectText();
        if (!shader->CreateFromMemory("FFTShader", text.data(), text.size(), nullptr, nullptr, 0))
            return {};
        transform->m_shader = shader;
        s_sharedShader = shader.Get();
    }
    if (info)
    {
        *info = FFTBufferInfo{};
        info->tempBufferCount = kScratchBuffers;
        for (uint32_t i = 0; i < kScratchBuffers; ++i)
            info->tempBufferFloats[i] = width * height * 2;
    }
    return transform;
}

FFTTransform::~FFTTransform()
{
    if (m_shader && m_shader->GetRefCount() == 1)
        s_sharedShader = nullptr;
    m_shader = nullptr;
}

std::string_view FFTTransform::GetEffectText()
{
    return {kEffectText, sizeof kEffectText - 1};
}

bool FFTTransform::CoversData(UnorderedAccessView* view) const
{
    if (!view)
        return false;
    UnorderedAccessViewDesc desc;
    view->GetDesc(&desc);
    // Raw views count 32-bit words; a complex element is two.
    return desc.viewDimension == UavDimension::Buffer && (desc.buffer.flags & BufferUavFlag::Raw) != 0 &&
           uint64_t(desc.buffer.numElements) >= uint64_t(m_width) * m_height * 2;
}

bool FFTTransform::AttachBuffersAndPrecompute(uint32_t tempCount, UnorderedAccessView* const* temps,
                                              uint32_t precomputeCount, UnorderedAccessView* const* precompute)
{
    (void)precompute;
    if (tempCount < kScratchBuffers || !temps || precomputeCount != 0)
        return false;
    for (uint32_t i = 0; i < kScratchBuffers; ++i)
    {
        if (!CoversData(temps[i]))
            return false;
    }
    // exp(-2πi k / L) for k below L / 2, L the longer axis; a step of span S
    // along a shorter axis takes every (L / 2S)-th entry.
    const uint32_t longest = std::max(m_width, m_height);
    std::vector<float> table(std::max(longest / 2, 1u) * 2);
    for (uint32_t k = 0; k < table.size() / 2; ++k)
    {
        const double angle = -2.0 * std::numbers::pi * double(k) / double(longest);
        table[2 * k] = float(std::cos(angle));
        table[2 * k + 1] = float(std::sin(angle));
    }
    Core::Ref<StructuredBuffer> twiddles = Core::MakeRefAdopted(new StructuredBuffer);
    if (!twiddles->Create(uint32_t(table.size() / 2), 8, false, false, table.data()))
        return false;
    m_twiddles = twiddles;
    for (uint32_t i = 0; i < kScratchBuffers; ++i)
        m_temps[i] = Core::Ref<UnorderedAccessView>(temps[i]);
    return true;
}

bool FFTTransform::ForwardTransform(UnorderedAccessView* input, UnorderedAccessView* output)
{
    return Transform(input, output, false);
}

bool FFTTransform::InverseTransform(UnorderedAccessView* input, UnorderedAccessView* output)
{
    return Transform(input, output, true);
}

void FFTTransform::RunPass(UnorderedAccessView* source, UnorderedAccessView* destination, bool alongRows,
                           uint32_t length, uint32_t span, float scale, bool inverse)
{
    Shader& shader = *m_shader;
    const uint32_t butterflies = m_width * m_height / 2;
    const uint32_t groups = (butterflies + kThreadsPerGroup - 1) / kThreadsPerGroup;
    const uint32_t groupsX = std::min(groups, kMaxGroupsPerAxis);
    const uint32_t groupsY = (groups + groupsX - 1) / groupsX;
    const uint32_t longest = std::max(m_width, m_height);
    SetNumber(shader, "HalfLength", length / 2);
    SetNumber(shader, "Span", span);
    SetNumber(shader, "TwiddleStep", longest / (2 * span));
    SetNumber(shader, "AxisStride", alongRows ? 1u : m_width);
    SetNumber(shader, "Butterflies", butterflies);
    SetNumber(shader, "GroupsX", groupsX);
    SetNumber(shader, "Conjugate", inverse ? 1u : 0u);
    if (ShaderParam* param = shader.GetParamByName("Scale"))
        param->Set(scale);
    if (ShaderParam* param = shader.GetParamByName("Source"))
        param->Set(source);
    if (ShaderParam* param = shader.GetParamByName("Destination"))
        param->Set(destination);
    if (shader.BeginPass(0))
        GpuContext()->Dispatch(groupsX, groupsY, 1);
    shader.EndPass();
}

bool FFTTransform::Transform(UnorderedAccessView* input, UnorderedAccessView* output, bool inverse)
{
    if (!m_twiddles || !m_temps[0] || !m_temps[1] || !GpuContext())
        return false;
    if (!CoversData(input) || !CoversData(output))
        return false;
    ShaderTechnique* technique = m_shader->GetTechniqueByName("FFTStep");
    if (!technique || !m_shader->SetTechnique(technique))
        return false;
    if (ShaderParam* param = m_shader->GetParamByName("Twiddles"))
        param->Set(m_twiddles.Get());

    // The steps of every axis in order: rows first, then columns. Each step
    // but the last writes a scratch buffer, alternating, so no step reads
    // the buffer it writes and the input survives.
    const uint32_t rowSteps = Log2(m_width);
    const uint32_t steps = rowSteps + Log2(m_height);
    const float scale = inverse ? m_inverseScale : m_forwardScale;
    UnorderedAccessView* source = input;
    for (uint32_t step = 0; step < steps; ++step)
    {
        const bool alongRows = step < rowSteps;
        const uint32_t length = alongRows ? m_width : m_height;
        const uint32_t span = 1u << (alongRows ? step : step - rowSteps);
        const bool last = step + 1 == steps;
        UnorderedAccessView* destination = last ? output : m_temps[step % kScratchBuffers].Get();
        RunPass(source, destination, alongRows, length, span, last ? scale : 1.0f, inverse);
        source = destination;
    }
    m_shader->End();
    return true;
}

} // namespace Halvenmark::D3D11
