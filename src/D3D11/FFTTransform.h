#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "D3D11/SharedObjects.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

class Shader;
class ShaderTechnique;
class StructuredBuffer;

// The most buffers of each kind a transform asks for.
constexpr uint32_t kFFTMaxBuffers = 4;

enum class FFTDataType : uint32_t
{
    Real = 0,
    Complex = 1,
};

// What to transform: lengths in elements, the first the fastest-varying;
// the mask names the axes transformed (bit 0 the first).
struct FFTDesc
{
    uint32_t dimensionCount = 0;
    uint32_t elementLengths[3] = {0, 0, 0};
    uint32_t dimensionMask = 0;
    FFTDataType dataType = FFTDataType::Complex;
};

// The scratch a transform needs from its caller, sizes in floats.
struct FFTBufferInfo
{
    uint32_t tempBufferCount = 0;
    uint32_t precomputeBufferCount = 0;
    uint32_t tempBufferFloats[kFFTMaxBuffers] = {};
    uint32_t precomputeBufferFloats[kFFTMaxBuffers] = {};
};

// A complex single-precision FFT of one or two power-of-two axes, run as
// compute passes on the render device. Data are (real, imaginary) float
// pairs in raw buffers, the first axis fastest. Each pass is one radix-4
// Stockham step (radix 2 once for an odd power of two) along one axis,
// reading one buffer and writing another, so the result comes out in
// natural order without a reordering pass; the
// caller's two scratch buffers carry the steps between input and output, and
// the input is never written (input and output may be the same buffer).
// Twiddle factors are computed once in double precision and kept in a table.
// Nothing is normalised unless a scale says so: forward scale 1, inverse
// scale 1 / elements by default, so that a round trip returns the input.
class FFTTransform : public Core::RefCounter
{
public:
    // Answers the scratch the caller must attach; null with a refused
    // description (real data, more than two axes, lengths that are not
    // powers of two, more than 2^27 elements, a mask naming other axes).
    static Core::Ref<FFTTransform> Create(const FFTDesc& desc, FFTBufferInfo* info);

    void SetForwardScale(float scale) { m_forwardScale = scale; }
    void SetInverseScale(float scale) { m_inverseScale = scale; }
    float GetForwardScale() const { return m_forwardScale; }
    float GetInverseScale() const { return m_inverseScale; }

    // The scratch buffers' write views (raw, at least the sizes asked for)
    // and precompute buffers (none are asked for); builds the twiddle table.
    bool AttachBuffersAndPrecompute(uint32_t tempCount, Platform::Gpu::UnorderedAccessView* const* temps,
                                    uint32_t precomputeCount, Platform::Gpu::UnorderedAccessView* const* precompute);
    // Both read `input`'s view and write `output`'s; views must be raw and
    // hold every element.
    bool ForwardTransform(Platform::Gpu::UnorderedAccessView* input, Platform::Gpu::UnorderedAccessView* output);
    bool InverseTransform(Platform::Gpu::UnorderedAccessView* input, Platform::Gpu::UnorderedAccessView* output);

    uint32_t GetElementCount() const { return m_width * m_height; }
    static std::string_view GetEffectText();

    ~FFTTransform() override;

private:
    FFTTransform() = default;
    bool Transform(Platform::Gpu::UnorderedAccessView* input, Platform::Gpu::UnorderedAccessView* output,
                   bool inverse);
    bool CoversData(Platform::Gpu::UnorderedAccessView* view) const;
    // One Stockham step over every line of one axis.
    struct Step
    {
        bool alongRows;
        uint32_t length; // of the axis
        uint32_t span;   // of the runs already transformed
        uint32_t radix;  // 4, or 2 once for an odd power of two
    };
    void PlanSteps();
    void RunPass(Platform::Gpu::UnorderedAccessView* source, Platform::Gpu::UnorderedAccessView* destination,
                 const Step& step, float scale, bool inverse);

    uint32_t m_width = 1;
    uint32_t m_height = 1;
    float m_forwardScale = 1.0f;
    float m_inverseScale = 1.0f;
    SharedRef<Shader> m_shader;
    ShaderTechnique* m_radix2 = nullptr;
    ShaderTechnique* m_radix4 = nullptr;
    std::vector<Step> m_steps;
    Core::Ref<StructuredBuffer> m_twiddles;
    Core::Ref<Platform::Gpu::UnorderedAccessView> m_temps[2];
};

} // namespace Halvenmark::D3D11
