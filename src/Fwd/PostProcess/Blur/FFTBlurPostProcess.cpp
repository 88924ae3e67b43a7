/*
 * Convolves the image with a blur shape by multiplying their Fourier transforms, at a reduced size
 * when the plan has a shift. Render plans the sizes, rebuilds the kernel's spectrum if it is
 * stale, halves the image down, transforms it, multiplies the spectra, transforms back and
 * enlarges by the same steps, the last of which also reads the full-size input. The kernel's
 * spectrum and sum are kept between calls, while the image's textures are leased for one call.
 * Whatever makes the kernel stale sets m_kernelDirty, and only BuildKernel clears it.
 */
#include "Fwd/PostProcess/Blur/FFTBlurPostProcess.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GPUFFT.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFFTBlurShader;
extern const size_t kFFTBlurShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kFFTBlurShaderKey = "FFTBlurPostProcess/builtInShader";
constexpr const char* kDefaultShapeKey = "FFTBlurPostProcess/defaultShape";
constexpr const char* kFFTKey = "FFTBlurPostProcess/fft";
constexpr Format kSpectrumFormat = Format::R32G32B32A32_Float;
// DispatchOver divides the transform's size by this. The sizes are powers of two from 32 up, so
// nothing is left over: 256 points make 32 groups.
constexpr uint32_t kFFTGroupSize = 8;

uint32_t PowerOfTwoAtLeast(uint32_t value)
{
    // A power of two stays as it is and other values round up: 200 gives 256, 256 gives 256, and 0
    // gives 1.
    return std::bit_ceil(std::max(value, 1u));
}

// A spectrum texture of the transform's size, cleared, lent by the cache.
D3D11::CacheLease<D3D11::Texture> LeaseSpectrum(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height)
{
    D3D11::CacheLease<D3D11::Texture> texture =
        cache.LeaseTexture(width, height, kSpectrumFormat, kSpectrumFormat, 1, true, kSpectrumFormat);
    if (texture)
    {
        // The passes that generate source data write only the real texture, so this clear is what
        // makes the imaginary one zero when it reaches Transform2D.
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        (void)texture->ClearUAVFloat(zero);
    }
    return texture;
}

// Draws the selected technique with the quad into the target; a missing
// technique draws nothing.
void DrawFFTPass(BaseShader& shader, RenderContext& ctx, BaseGeometry* quad, const char* technique,
              D3D11::RenderTarget* target)
{
    RenderServices* services = ctx.Services();
    if (!services || !quad || !target || !SelectTechnique(shader, technique))
        return;
    D3D11::RenderTarget* const targets[1] = {target};
    // A failed push returns before the pop, and the result of the draw is ignored so that the pop
    // still follows. Both keep the target stack balanced.
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    (void)quad->Draw(ctx, &shader);
    (void)services->TargetStack().Pop();
}

void DispatchOver(BaseShader& shader, RenderContext& ctx, const char* technique, uint32_t width, uint32_t height)
{
    if (SelectTechnique(shader, technique))
        shader.Dispatch(ctx, width / kFFTGroupSize, height / kFFTGroupSize, 1);
}

void SetWritableTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetWritable(semantic, static_cast<const D3D11::Texture*>(texture));
}

} // namespace

FFTBlurPostProcess::Plan FFTBlurPostProcess::PlanFor(uint32_t width, uint32_t height, int32_t minimumShift,
                                                    float blurSize, float shapeAspect)
{
    Plan plan;
    // The blur size is a percentage: 25 gives about 0.25, while zero and negative values are
    // raised to 0.0001.
    const float f = std::clamp(blurSize * 0.01f, 0.0001f, 1.0f);
    // A negative count would shift by a negative amount.
    uint32_t s = uint32_t(std::max(minimumShift, 0));
    // Shifting past the width's bits leaves 0 either way; keep it defined.
    s = std::min(s, 31u);
    // The requested shift is a minimum. It grows until both sides fit, and one shift serves both
    // so that the image keeps its proportions.
    while ((width >> s) > kMaxWorkingSize || (height >> s) > kMaxWorkingSize)
        ++s;
    plan.shift = s;
    // A side that shifts away entirely counts as one texel: 64 >> 7 is 0 and becomes 1.
    plan.width = std::min(std::max(width >> s, 1u), kMaxWorkingSize);
    plan.height = std::min(std::max(height >> s, 1u), kMaxWorkingSize);
    // The transform runs on 32 points and more; the padding reads as 0, so
    // a smaller image convolves exactly as in a transform of its own size.
    plan.fftWidth = std::max(PowerOfTwoAtLeast(plan.width), kMinFFTSize);
    // Each axis rounds on its own, so a working image of 200 by 20 is transformed at 256 by 32.
    plan.fftHeight = std::max(PowerOfTwoAtLeast(plan.height), kMinFFTSize);
    // Taken from the full-size image, because the working sides have lost their remainders in the
    // shift.
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    const float kw = float(plan.width) * f * shapeAspect;
    // Scaling the height by the image's aspect makes the kernel's shape independent of it: a 256
    // by 128 working image of aspect 2 with f = 0.25 and a square shape gives 64 for both sides. A
    // shape twice as wide as high gives 128 by 64.
    const float kh = float(plan.height) * f * aspect;
    // The test comes before the cast because a negative float has no defined conversion to
    // unsigned. Small products are truncated and then raised to 2.
    plan.kernelWidth = std::clamp(kw > 0.0f ? uint32_t(kw) : 0u, 2u, kMaxWorkingSize);
    plan.kernelHeight = std::clamp(kh > 0.0f ? uint32_t(kh) : 0u, 2u, kMaxWorkingSize);
    return plan;
}

FFTBlurPostProcess::FFTBlurPostProcess() = default;

FFTBlurPostProcess::~FFTBlurPostProcess()
{
    ReleaseKernelSpectrum();
    // m_shader may be a plain pointer to the effect that m_builtInShader holds, so it is cleared
    // before that reference goes and cannot dangle in the base's destructor. An effect set from
    // elsewhere is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_defaultShape.Reset();
    m_fft.Reset();
}

BaseShader* FFTBlurPostProcess::GetBuiltInShader()
{
    // When the lookup yields nothing the member stays empty, so the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kFFTBlurShaderKey, EmbeddedEffectBlob::kFFTBlurShader,
                                                               EmbeddedEffectBlob::kFFTBlurShaderSize);
    return m_builtInShader.Get();
}

void FFTBlurPostProcess::SetBlurShape(D3D11::Texture* shape)
{
    // Pointers are compared, not contents: setting the same texture again keeps the kernel that
    // was built from it. Null selects the default shape.
    if (shape != m_blurShape)
        m_kernelDirty = true;
    m_blurShape = shape;
}

void FFTBlurPostProcess::ReleaseKernelSpectrum()
{
    m_kernelReal.Reset();
    m_kernelImaginary.Reset();
}

// Drops the kernel's textures and marks it stale, so the next Render builds it anew; the effect,
// the transform and the default shape are kept.
void FFTBlurPostProcess::ResetState()
{
    BasePostProcessNode::ResetState();
    ReleaseKernelSpectrum();
    m_kernelDirty = true;
}

int32_t FFTBlurPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_blurSize);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_threshold);
    return count;
}

Core::BaseNode* FFTBlurPostProcess::CreateClone()
{
    return new FFTBlurPostProcess();
}

void FFTBlurPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

// Fills the real texture from the blur shape, with the kernel's sum written to a buffer beside it,
// then transforms the pair in place. Render must have checked the services and the cache and
// created m_fft and m_kernelSum, as none of them is tested here.
bool FFTBlurPostProcess::BuildKernel(BaseShader& shader, RenderContext& ctx, const Plan& plan)
{
    D3D11::RenderTargetCache* cache = ctx.Services()->Cache();
    m_kernelReal = LeaseSpectrum(*cache, plan.fftWidth, plan.fftHeight);
    m_kernelImaginary = LeaseSpectrum(*cache, plan.fftWidth, plan.fftHeight);
    if (!m_kernelReal || !m_kernelImaginary)
    {
        // One texture may have been obtained without the other. Render looks only at m_kernelReal
        // to decide whether a kernel exists, so both are given up together.
        ReleaseKernelSpectrum();
        return false;
    }
    // The buffer outlives a build, so the previous kernel's value is cleared before the technique
    // writes to it.
    m_kernelSum->ClearUAVUint(0);
    SetWritableTexture(shader, "RWIMAGEFFTBUFFER", m_kernelReal);
    SetWritable(shader, "RWKERNELSUMBUFFER", m_kernelSum.Get());
    D3D11::Texture* shape = m_blurShape ? m_blurShape : m_defaultShape.Get();
    SetTexture(shader, "IMAGESOURCETEXTURE", shape);
    DispatchOver(shader, ctx, "GenerateFFTKernelData", plan.fftWidth, plan.fftHeight);
    // Unbound before Transform2D takes the same texture, since Direct3D 11 does not keep a
    // resource bound for writing and reading at once. The sum buffer is likewise read by later
    // passes.
    SetWritableTexture(shader, "RWIMAGEFFTBUFFER", nullptr);
    SetWritable(shader, "RWKERNELSUMBUFFER", nullptr);
    SetTexture(shader, "IMAGESOURCETEXTURE", nullptr);
    (void)m_fft->Transform2D(ctx, false, m_kernelReal, m_kernelImaginary);
    m_kernelDirty = false;
    ++m_kernelBuilds;
    return true;
}

void FFTBlurPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* shader = m_shader;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* input = inOut;
    if (!shader || !cache || !input || !input->m_texture)
        return;
    const uint32_t W = input->m_desc.width;
    const uint32_t H = input->m_desc.height;
    // An image below the minimum on either side stays in the slot unblurred.
    if (W < kMinInputSize || H < kMinInputSize)
        return;

    if (!m_fft)
        m_fft = services->Shared<GPUFFT>(kFFTKey, [] { return new GPUFFT; });
    if (!m_defaultShape)
        m_defaultShape = services->Shared<D3D11::Texture>(kDefaultShapeKey, [] {
            auto* white = new D3D11::Texture;
            // One opaque white texel serves as the shape when none is set; its equal sides give a
            // shape aspect of 1. The 4 passed below is the size of its row in bytes.
            const uint32_t texel = 0xFFFFFFFFu;
            (void)white->Create(1, 1, 1, Format::R8G8B8A8_Unorm, false, &texel, 4);
            return white;
        });
    if (!m_fft)
        return;

    ComputeProfileLabel section("FFTBlur", this);
    // The same choice as in BuildKernel, and it has to stay so: the aspect measured here sizes the
    // kernel that is generated there.
    D3D11::Texture* shape = m_blurShape ? m_blurShape : m_defaultShape.Get();
    const float shapeAspect = shape && shape->m_desc.height > 0
                                  ? float(shape->m_desc.width) / float(shape->m_desc.height)
                                  : 1.0f;
    const Plan plan = PlanFor(W, H, m_minimumShift, m_blurSize.m_currentValue, shapeAspect);
    const float threshold = m_threshold.m_currentValue;

    SetBlendParameters(shader);
    SetFloat(*shader, "THRESHOLD", threshold);
    SetUint(*shader, "FFTWIDTH", plan.fftWidth);
    SetUint(*shader, "FFTHEIGHT", plan.fftHeight);
    SetUint(*shader, "KERNELWIDTH", plan.kernelWidth);
    SetUint(*shader, "KERNELHEIGHT", plan.kernelHeight);

    // The kernel spectrum is built for one kernel and one transform size;
    // either changing makes it stale.
    if (!m_kernelSum)
    {
        m_kernelSum = MakeWritableBuffer(1, sizeof(uint32_t));
        if (!m_kernelSum)
            return;
    }
    // The kernel can change while the transform does not: with f = 0.25 and both aspects 1, a
    // working width going from 400 to 440 stays at 512 points, but the kernel goes from 100 to
    // 110. The threshold is not compared, as it does not enter the kernel.
    if (plan.kernelWidth != m_lastKernelWidth || plan.kernelHeight != m_lastKernelHeight ||
        plan.fftWidth != m_lastFFTWidth || plan.fftHeight != m_lastFFTHeight)
        m_kernelDirty = true;
    if (m_kernelDirty)
        ReleaseKernelSpectrum();
    // Stored before the build is attempted. A failed build is still repeated on the next call,
    // because m_kernelReal stays empty.
    m_lastKernelWidth = plan.kernelWidth;
    m_lastKernelHeight = plan.kernelHeight;
    m_lastFFTWidth = plan.fftWidth;
    m_lastFFTHeight = plan.fftHeight;
    if (!m_kernelReal && !BuildKernel(*shader, ctx, plan))
        return;
    SetReadable(*shader, "KERNELSUMBUFFER", m_kernelSum.Get());

    // Shrink, thresholding on the first halving only. Every scratch target
    // and spectrum is a lease that goes back to the cache when it ends,
    // whichever way the passes end; only the result handed on stays locked.
    const Format levelFormat = input->m_texture->m_desc.format;
    D3D11::RenderTargetLease level;
    // The last level has the plan's working size: a width of 1000 with shift 2 goes through 500 to
    // 250. With shift 0 the loop does not run, `level` stays empty and the transform reads the
    // input directly.
    for (uint32_t i = 1; i <= plan.shift; ++i)
    {
        D3D11::RenderTargetLease next =
            cache->LeaseRenderTarget(std::max(W >> i, 1u), std::max(H >> i, 1u), levelFormat, 1);
        if (!next)
            return;
        SetTexture(*shader, "IMAGESOURCETEXTURE", level ? level->m_texture.Get() : input->m_texture.Get());
        SetFloat(*shader, "BRIGHTNESSTHRESHOLD", i == 1 ? threshold : 0.0f);
        DrawFFTPass(*shader, ctx, m_quad.Get(), "DownsampleImage", next);
        // The move ends the lease on the previous level, which the draw has just finished reading.
        level = std::move(next);
    }
    SetTexture(*shader, "IMAGESOURCETEXTURE", nullptr);

    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(W, H, input->m_desc.format, 1);
    D3D11::RenderTargetLease small = cache->LeaseRenderTarget(plan.width, plan.height, levelFormat, 1);
    D3D11::CacheLease<D3D11::Texture> imageReal = LeaseSpectrum(*cache, plan.fftWidth, plan.fftHeight);
    D3D11::CacheLease<D3D11::Texture> imageImaginary = LeaseSpectrum(*cache, plan.fftWidth, plan.fftHeight);
    D3D11::CacheLease<D3D11::Texture> productReal = LeaseSpectrum(*cache, plan.fftWidth, plan.fftHeight);
    D3D11::CacheLease<D3D11::Texture> productImaginary = LeaseSpectrum(*cache, plan.fftWidth, plan.fftHeight);
    // Checked together before the image is transformed, so a shortage returns with the slot
    // unchanged and the leases already obtained go back.
    if (!result || !small || !imageReal || !imageImaginary || !productReal || !productImaginary)
        return;
    result->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    small->Clear(0.0f, 0.0f, 0.0f, 0.0f);

    {
        ComputeProfileLabel transformSection("ProcessImageFFT", this);
        // The image's spectrum.
        SetWritableTexture(*shader, "RWIMAGEFFTBUFFER", imageReal);
        SetTexture(*shader, "IMAGESOURCETEXTURE", level ? level->m_texture.Get() : input->m_texture.Get());
        DispatchOver(*shader, ctx, "GenerateFFTSourceData", plan.fftWidth, plan.fftHeight);
        SetWritableTexture(*shader, "RWIMAGEFFTBUFFER", nullptr);
        SetTexture(*shader, "IMAGESOURCETEXTURE", nullptr);
        (void)m_fft->Transform2D(ctx, false, imageReal, imageImaginary);

        // Product with the kernel's, then back.
        SetWritableTexture(*shader, "RWIMAGEFFTBUFFER", productReal);
        SetWritableTexture(*shader, "RWIMAGEFFTIMAGBUFFER", productImaginary);
        // The kernel goes in the first pair of slots and the image in the second. The product has
        // textures of its own because the kernel's spectrum must survive for later frames.
        SetTexture(*shader, "IMAGEFFTBUFFER", m_kernelReal);
        SetTexture(*shader, "IMAGEFFTIMAGBUFFER", m_kernelImaginary);
        SetTexture(*shader, "IMAGEFFTBUFFER2", imageReal);
        SetTexture(*shader, "IMAGEFFTIMAGBUFFER2", imageImaginary);
        DispatchOver(*shader, ctx, "MultiplyConvolveBuffers", plan.fftWidth, plan.fftHeight);
        SetWritableTexture(*shader, "RWIMAGEFFTBUFFER", nullptr);
        SetWritableTexture(*shader, "RWIMAGEFFTIMAGBUFFER", nullptr);
        // Only the second pair is cleared here; the first is pointed at the product after the
        // inverse transform.
        SetTexture(*shader, "IMAGEFFTBUFFER2", nullptr);
        SetTexture(*shader, "IMAGEFFTIMAGBUFFER2", nullptr);
        // Ended before the inverse transform, as the product no longer needs the image's spectrum
        // and the cache can lend the textures again.
        imageReal.Reset();
        imageImaginary.Reset();
        (void)m_fft->Transform2D(ctx, true, productReal, productImaginary);
        SetTexture(*shader, "IMAGEFFTBUFFER", productReal);
        SetTexture(*shader, "IMAGEFFTIMAGBUFFER", productImaginary);

        // With shift 0 the working size is the full size, so this draw already makes the final
        // image and the enlarging loop below does not run.
        DrawFFTPass(*shader, ctx, m_quad.Get(), "GenerateImage", plan.shift > 0 ? small.Get() : result.Get());
        SetTexture(*shader, "IMAGEFFTBUFFER", nullptr);
        SetTexture(*shader, "IMAGEFFTIMAGBUFFER", nullptr);
        productReal.Reset();
        productImaginary.Reset();
        level.Reset();
    }

    // Enlarge, and blend over the input at full size.
    D3D11::RenderTargetLease current = std::move(small);
    // Step k draws at the size of level k - 1: a shift of 3 draws at W >> 2, then W >> 1, then
    // into the full-size result. The counter is unsigned, and testing k >= 1 stops it at 0 before
    // it could wrap.
    for (uint32_t k = plan.shift; k >= 1; --k)
    {
        SetTexture(*shader, "IMAGESOURCETEXTURE", current->m_texture.Get());
        if (k > 1)
        {
            D3D11::RenderTargetLease larger =
                cache->LeaseRenderTarget(std::max(W >> (k - 1), 1u), std::max(H >> (k - 1), 1u), levelFormat, 1);
            if (!larger)
                break;
            DrawFFTPass(*shader, ctx, m_quad.Get(), "UpsampleImage", larger);
            current = std::move(larger);
        }
        else
        {
            // Only the last step binds the original image as well, since CopyToScreen combines it
            // with the enlarged blur.
            SetTexture(*shader, "SOURCETEXTURE", input->m_texture.Get());
            DrawFFTPass(*shader, ctx, m_quad.Get(), "CopyToScreen", result);
            SetTexture(*shader, "SOURCETEXTURE", nullptr);
        }
    }
    SetTexture(*shader, "IMAGESOURCETEXTURE", nullptr);
    SetReadable(*shader, "KERNELSUMBUFFER", nullptr);
    current.Reset();

    // The slot changes only here, so each return above leaves the caller with its original image.
    ReplaceChainImage(*cache, inOut, result);
}

} // namespace Halvenmark::Fwd
