/*
 * Computes one- and two-dimensional complex FFTs in compute shaders, as a chain of passes that
 * each read one buffer and write another. Create validates the size, obtains the effect shared
 * through the render device and plans the passes. AttachBuffersAndPrecompute must then supply two
 * scratch views and builds the twiddle table; until it has succeeded, both transforms return
 * false. Transform walks the planned steps and RunPass turns each into one dispatch. Since a
 * transform sets parameters on the shared shader, each pass sets all of its own values anew.
 */
#include "D3D11/FFTTransform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Must equal the numthreads of both shaders and the 64 in Locate, or threads would skip or repeat
// butterflies.
constexpr uint32_t kThreadsPerGroup = 64;
// The limit of Direct3D 11 for the groups of a dispatch along one axis.
constexpr uint32_t kMaxGroupsPerAxis = 65535;
// Byte addresses of the raw views stay within 32 bits.
constexpr uint32_t kMaxElements = 1u << 27;
// Two are enough for any number of steps, since a step needs only the result of the one before it.
constexpr uint32_t kScratchBuffers = 2;

// One Stockham step of radix R (4, or 2 for an odd power of two). A thread
// takes the R elements j + r N/R of one line, multiplies element r by the
// r-th power of the twiddle of its position k within the runs of length Span
// already transformed, combines them in a butterfly of R points and writes
// the results Span apart in the run group that j belongs to. The output
// comes out in natural order, with no reordering pass.
constexpr char kFFTEffectText[] = R"(
RWByteAddressBuffer Source;
RWByteAddressBuffer Destination;
StructuredBuffer<float2> Twiddles;

uint PartLength;   // N / R along the axis of this step
uint Span;         // length of the runs already transformed
uint TwiddleStep;  // table entries between the twiddles of neighbouring k
uint AxisStride;   // elements between neighbours along the axis: 1 or the width
uint Butterflies;  // threads with work: elements / R
uint GroupsX;      // groups in x of the dispatch
uint Conjugate;    // 1 for the inverse transform
float Scale;

float2 LoadComplex(uint element) { return asfloat(Source.Load2(element * 8)); }
void StoreComplex(uint element, float2 value) { Destination.Store2(element * 8, asuint(value * Scale)); }
float2 Multiply(float2 a, float2 b) { return float2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }

float2 Twiddle(uint index)
{
    float2 w = Twiddles[index];
    return Conjugate != 0 ? float2(w.x, -w.y) : w;
}

// The thread's position j along its line and the line's first element;
// false for threads past the end.
bool Locate(uint3 group, uint3 thread, uint radix, out uint j, out uint lineStart)
{
    uint t = (group.y * GroupsX + group.x) * 64 + thread.x;
    j = 0;
    lineStart = 0;
    if (t >= Butterflies)
        return false;
    if (AxisStride == 1)
    {
        j = t & (PartLength - 1);
        lineStart = (t - j) * radix;
    }
    else
    {
        j = t / AxisStride;
        lineStart = t - j * AxisStride;
    }
    return true;
}

[numthreads(64, 1, 1)]
void CSStep2(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint j, lineStart;
    if (!Locate(group, thread, 2, j, lineStart))
        return;
    uint k = j & (Span - 1);
    float2 a = LoadComplex(lineStart + j * AxisStride);
    float2 b = Multiply(LoadComplex(lineStart + (j + PartLength) * AxisStride), Twiddle(k * TwiddleStep));
    uint first = (j - k) * 2 + k;
    StoreComplex(lineStart + first * AxisStride, a + b);
    StoreComplex(lineStart + (first + Span) * AxisStride, a - b);
}

[numthreads(64, 1, 1)]
void CSStep4(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint j, lineStart;
    if (!Locate(group, thread, 4, j, lineStart))
        return;
    uint k = j & (Span - 1);
    uint step = k * TwiddleStep;
    float2 v0 = LoadComplex(lineStart + j * AxisStride);
    float2 v1 = Multiply(LoadComplex(lineStart + (j + PartLength) * AxisStride), Twiddle(step));
    float2 v2 = Multiply(LoadComplex(lineStart + (j + 2 * PartLength) * AxisStride), Twiddle(2 * step));
    float2 v3 = Multiply(LoadComplex(lineStart + (j + 3 * PartLength) * AxisStride), Twiddle(3 * step));
    float2 a0 = v0 + v2;
    float2 a1 = v0 - v2;
    float2 a2 = v1 + v3;
    float2 d = v1 - v3;
    // d times -i forward, +i inverse.
    float2 a3 = Conjugate != 0 ? float2(-d.y, d.x) : float2(d.y, -d.x);
    uint first = (j - k) * 4 + k;
    StoreComplex(lineStart + first * AxisStride, a0 + a2);
    StoreComplex(lineStart + (first + Span) * AxisStride, a1 + a3);
    StoreComplex(lineStart + (first + 2 * Span) * AxisStride, a0 - a2);
    StoreComplex(lineStart + (first + 3 * Span) * AxisStride, a1 - a3);
}

technique11 FFTStep2 { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSStep2())); } }
technique11 FFTStep4 { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSStep4())); } }
)";

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. Zero
// would pass that test and is excluded separately.
bool IsPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Counts the zeros below the single set bit, so 8 gives 3 and 1 gives 0. The argument must be a
// power of two.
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

// Returns null for an unsupported description, without a device, or when the effect cannot be had.
// The result still needs AttachBuffersAndPrecompute, with buffers of the sizes written to info.
Core::Ref<FFTTransform> FFTTransform::Create(const FFTDesc& desc, FFTBufferInfo* info)
{
    if (desc.dataType != FFTDataType::Complex || desc.dimensionCount < 1 || desc.dimensionCount > 2)
        return {};
    const uint32_t width = desc.elementLengths[0];
    const uint32_t height = desc.dimensionCount == 2 ? desc.elementLengths[1] : 1;
    // 1 for one dimension and 3 for two, so a transform over only some of the axes is refused.
    const uint32_t allAxes = (1u << desc.dimensionCount) - 1;
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || desc.dimensionMask != allAxes)
        return {};
    // The product is taken in 64 bits so that it cannot wrap before the comparison. Within the
    // limit, the 32-bit products used later fit, the largest being 2^28 floats for a scratch
    // buffer. A single element is refused because it would give no steps, and nothing would write
    // the output.
    if (uint64_t(width) * height > kMaxElements || uint64_t(width) * height < 2)
        return {};
    if (!GpuDevice() || !GpuContext())
        return {};

    Core::Ref<FFTTransform> transform(new FFTTransform, Core::AdoptRef);
    transform->m_width = width;
    transform->m_height = height;
    // Makes an inverse after an unscaled forward transform return the input, unless
    // SetInverseScale changes it.
    transform->m_inverseScale = 1.0f / float(width * height);
    // The effect every transform of the device shares while any lives; one
    // that fails to compile is not kept.
    if (g_renderDevice)
        transform->m_shader = g_renderDevice->Shared<Shader>("FFTTransform/sharedFFTShader", []() -> Shader* {
            auto shader = Core::MakeRefAdopted(new Shader);
            const std::string_view text = GetEffectText();
            if (!shader->CreateFromMemory("FFTShader", text.data(), text.size(), nullptr, nullptr, 0))
                return nullptr;
            // Gives the reference up to the caller; otherwise the shader would be destroyed when
            // this local variable goes.
            return shader.Detach();
        });
    if (!transform->m_shader)
        return {};
    transform->m_radix2 = transform->m_shader->GetTechniqueByName("FFTStep2");
    transform->m_radix4 = transform->m_shader->GetTechniqueByName("FFTStep4");
    if (!transform->m_radix2 || !transform->m_radix4)
        return {};
    transform->PlanSteps();
    if (info)
    {
        *info = FFTBufferInfo{};
        info->tempBufferCount = kScratchBuffers;
        // Two floats per complex element: 8 × 4 elements need 64 floats, or 256 bytes.
        for (uint32_t i = 0; i < kScratchBuffers; ++i)
            info->tempBufferFloats[i] = width * height * 2;
    }
    return transform;
}

FFTTransform::~FFTTransform()
{
    m_shader.Reset();
}

std::string_view FFTTransform::GetEffectText()
{
    // Leaves out the terminating zero, which sizeof counts.
    return {kFFTEffectText, sizeof kFFTEffectText - 1};
}

// Accepts only raw buffer views long enough for the whole data, because the shaders address them
// by byte. For 8 × 4 elements that means at least 64 words.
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
    // This transform asks for no precompute buffers, so a caller that passes some is refused.
    if (tempCount < kScratchBuffers || !temps || precomputeCount != 0)
        return false;
    for (uint32_t i = 0; i < kScratchBuffers; ++i)
    {
        if (!CoversData(temps[i]))
            return false;
    }
    // exp(-2πi k / L) for k below L, L the longer axis: a radix-R step of
    // span S takes every (L / RS)-th entry, up to the (R - 1)-th power.
    const uint32_t longest = std::max(m_width, m_height);
    // Pairs of cosine and sine. For L = 8, entry 0 is (1, 0) and entry 2 is (0, -1), up to
    // rounding. The angles are computed in double and rounded to float only at the end, which
    // keeps the error from growing with k. The inverse transform uses the same table and flips the
    // sign of the sine in the shader.
    std::vector<float> table(longest * 2);
    for (uint32_t k = 0; k < table.size() / 2; ++k)
    {
        const double angle = -2.0 * std::numbers::pi * double(k) / double(longest);
        table[2 * k] = float(std::cos(angle));
        table[2 * k + 1] = float(std::sin(angle));
    }
    Core::Ref<StructuredBuffer> twiddles = Core::MakeRefAdopted(new StructuredBuffer);
    if (!twiddles->Create(uint32_t(table.size() / 2), 8, false, false, table.data()))
        return false;
    // The members change only after every check and the table have succeeded, so a failed call
    // leaves an earlier attachment usable. The transform keeps its own references to the scratch
    // views.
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

// Runs one step over all lines of the data at once, with one thread for each butterfly.
void FFTTransform::RunPass(UnorderedAccessView* source, UnorderedAccessView* destination, const Step& step,
                           float scale, bool inverse)
{
    Shader& shader = *m_shader;
    const uint32_t butterflies = m_width * m_height / step.radix;
    // Rounded up, so the last group may hold idle threads, which Locate turns away by the
    // butterfly count. For 8 × 4 elements and radix 4 there are 8 butterflies in one group of 64
    // threads.
    const uint32_t groups = (butterflies + kThreadsPerGroup - 1) / kThreadsPerGroup;
    const uint32_t groupsX = std::min(groups, kMaxGroupsPerAxis);
    // Groups beyond the limit in x spill into y. The largest size with radix 2 has 2^26
    // butterflies and 1048576 groups, which become 65535 × 17; GroupsX lets the shader rebuild the
    // running thread number from the two.
    const uint32_t groupsY = (groups + groupsX - 1) / groupsX;
    const uint32_t longest = std::max(m_width, m_height);
    shader.SetTechnique(step.radix == 4 ? m_radix4 : m_radix2);
    SetNumber(shader, "PartLength", step.length / step.radix);
    SetNumber(shader, "Span", step.span);
    // The table is made for the longer axis, so the shorter one takes wider strides through it.
    // With 8 × 4 elements, the column step of radix 4 and span 1 gives 8 / 4 = 2.
    SetNumber(shader, "TwiddleStep", longest / (step.radix * step.span));
    // Neighbours in a row are adjacent, while neighbours in a column lie a full row apart.
    SetNumber(shader, "AxisStride", step.alongRows ? 1u : m_width);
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

// Splits each axis into radix-4 steps, with one radix-2 step at the end when the power of two is
// odd. For 8 × 4 the rows get radix 4 at span 1 and radix 2 at span 4, and the columns get radix 4
// at span 1. An axis of length 1 adds no step.
void FFTTransform::PlanSteps()
{
    m_steps.clear();
    for (const bool alongRows : {true, false})
    {
        const uint32_t length = alongRows ? m_width : m_height;
        uint32_t span = 1;
        for (uint32_t left = Log2(length); left > 0;)
        {
            // A radix-4 step takes two powers of two off the length, so it replaces two passes of
            // radix 2.
            const uint32_t radix = left >= 2 ? 4 : 2;
            m_steps.push_back({alongRows, length, span, radix});
            // The runs finished by this step are the input runs of the next; after the last step
            // the span equals the length of the axis.
            span *= radix;
            left -= radix == 4 ? 2 : 1;
        }
    }
}

// Returns false before any dispatch when something is missing or a view is too small. When the
// plan has a single step, that pass reads the input and writes the output directly, so the two
// must then be different buffers.
bool FFTTransform::Transform(UnorderedAccessView* input, UnorderedAccessView* output, bool inverse)
{
    if (!m_twiddles || !m_temps[0] || !m_temps[1] || !m_radix2 || !m_radix4 || !GpuContext())
        return false;
    if (!CoversData(input) || !CoversData(output))
        return false;
    // Set once, as the table is the same for every step and both directions.
    if (ShaderParam* param = m_shader->GetParamByName("Twiddles"))
        param->Set(m_twiddles.Get());

    // Rows first, then columns. Each step but the last writes a scratch
    // buffer, alternating, so no step reads the buffer it writes and the
    // input survives.
    const float scale = inverse ? m_inverseScale : m_forwardScale;
    UnorderedAccessView* source = input;
    for (size_t i = 0; i < m_steps.size(); ++i)
    {
        const bool last = i + 1 == m_steps.size();
        // With three steps the data goes from the input to scratch 0, to scratch 1 and then to the
        // output.
        UnorderedAccessView* destination = last ? output : m_temps[i % kScratchBuffers].Get();
        // The transform is linear, so scaling once in the last step is enough; a scale in every
        // step would multiply up.
        RunPass(source, destination, m_steps[i], last ? scale : 1.0f, inverse);
        source = destination;
    }
    m_shader->End();
    return true;
}

} // namespace Halvenmark::D3D11
