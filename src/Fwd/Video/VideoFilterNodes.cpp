// The twelve filter nodes of a video chain. Most are one call or a loop of
// calls into the node's vision utilities; the DXT node borrows the post
// chain's block compressor and the frequency filter runs its own effect
// around the device layer's FFT.
#include "Fwd/Video/VideoFilterNodes.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/FFT.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVideoFrequencyFilterShader;
extern const size_t kVideoFrequencyFilterShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr float kVideoFilterFullBlend = 1.0f;
// Erosion and dilation of the nodes use the whole 3 x 3 block.
constexpr int32_t kVideoFilterBlockShape = 0;

D3D11::Texture* VideoFilterTextureOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Runs `step` on the input, then on each result, up to `iterations` times.
// Each result is taken over before the previous one (never the input) goes
// back to the cache; out colour receives the last. A step that answers
// nothing ends the loop, so a missing effect passes the input through.
template <typename Step>
void VideoFilterIterate(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour,
                        int32_t iterations, Step step)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* image = VideoFilterTextureOf(inColour);
    if (!cache || !image || iterations <= 0)
        return;
    D3D11::RenderTargetLease current;
    for (int32_t i = 0; i < iterations; ++i)
    {
        D3D11::RenderTarget* next = step(image);
        if (!next)
            break;
        current = HoldVisionTarget(*cache, next);
        image = VideoFilterTextureOf(current);
        if (!image)
            break;
    }
    outColour = current.Detach();
}

int32_t VideoFilterCapped(int32_t iterations)
{
    return std::min(iterations, kVideoFilterMaxIterations);
}

} // namespace

// ---- Erode, dilate, blur -----------------------------------------------------------

VideoErodeNode::VideoErodeNode() = default;
VideoErodeNode::~VideoErodeNode() = default;

void VideoErodeNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    VideoFilterIterate(ctx, outColour, inColour, VideoFilterCapped(m_iterations), [&](D3D11::Texture* image) {
        return m_visionUtils.Erode(image, ctx, nullptr, kVideoFilterFullBlend, kVideoFilterBlockShape);
    });
}

int32_t VideoErodeNode::GetEnvelopes(Core::Envelope**, int32_t)
{
    return 0;
}

VideoDilateNode::VideoDilateNode() = default;
VideoDilateNode::~VideoDilateNode() = default;

void VideoDilateNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    VideoFilterIterate(ctx, outColour, inColour, VideoFilterCapped(m_iterations), [&](D3D11::Texture* image) {
        return m_visionUtils.Dilate(image, ctx, nullptr, kVideoFilterFullBlend, kVideoFilterBlockShape);
    });
}

int32_t VideoDilateNode::GetEnvelopes(Core::Envelope**, int32_t)
{
    return 0;
}

VideoBlurNode::VideoBlurNode() = default;
VideoBlurNode::~VideoBlurNode() = default;

void VideoBlurNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    // Smooth gives its scratch target back before it returns.
    VideoFilterIterate(ctx, outColour, inColour, VideoFilterCapped(m_iterations),
                       [&](D3D11::Texture* image) { return m_visionUtils.Smooth(image, ctx); });
}

int32_t VideoBlurNode::GetEnvelopes(Core::Envelope**, int32_t)
{
    return 0;
}

// ---- Pyramid steps -------------------------------------------------------------------

VideoDownsampleNode::VideoDownsampleNode() = default;
VideoDownsampleNode::~VideoDownsampleNode() = default;

void VideoDownsampleNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                  D3D11::RenderTarget* inColour)
{
    // A side halved to 0 gets no target, which ends the loop.
    VideoFilterIterate(ctx, outColour, inColour, m_iterations,
                       [&](D3D11::Texture* image) { return m_visionUtils.PyrDownsample(image, ctx, m_mode); });
}

VideoUpsampleNode::VideoUpsampleNode() = default;
VideoUpsampleNode::~VideoUpsampleNode() = default;

void VideoUpsampleNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    VideoFilterIterate(ctx, outColour, inColour, m_iterations, [&](D3D11::Texture* image) -> D3D11::RenderTarget* {
        // Doubling without end would ask the cache for targets no device
        // makes; the pyramid stops at the largest side instead.
        if (image->m_desc.width > kVideoFilterMaxSide / 2 || image->m_desc.height > kVideoFilterMaxSide / 2)
            return nullptr;
        return m_visionUtils.PyrUpsample(image, ctx);
    });
}

// ---- Single operations ---------------------------------------------------------------

VideoLuminanceNode::VideoLuminanceNode() = default;
VideoLuminanceNode::~VideoLuminanceNode() = default;

void VideoLuminanceNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    if (D3D11::Texture* image = VideoFilterTextureOf(inColour))
        outColour = m_visionUtils.Greyscale(1.0f, image, ctx, 0.0f);
}

VideoEdgeDetectNode::VideoEdgeDetectNode() = default;
VideoEdgeDetectNode::~VideoEdgeDetectNode() = default;

void VideoEdgeDetectNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                  D3D11::RenderTarget* inColour)
{
    D3D11::Texture* image = VideoFilterTextureOf(inColour);
    if (!image)
        return;
    const float threshold = m_threshold.m_currentValue;
    const float scale = m_scale.m_currentValue;
    switch (m_mode)
    {
    case 0:
        outColour = m_visionUtils.EdgeDetect(image, ctx, m_kernelWidth, threshold, scale, kVideoFilterFullBlend);
        break;
    case 1:
        outColour = m_visionUtils.EdgeDetectSobel(image, ctx, kVideoFilterFullBlend, threshold, scale);
        break;
    case 2: {
        D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
        if (!cache)
            return;
        const D3D11::RenderTargetLease gradient =
            HoldVisionTarget(*cache, m_visionUtils.EdgeDetectSobelXY(image, ctx, threshold, scale));
        if (!gradient)
            return;
        outColour = m_visionUtils.NonMaximalSupressEdges(image, ctx, VideoFilterTextureOf(gradient),
                                                         kVideoFilterFullBlend, threshold, scale);
        break;
    }
    default:
        break;
    }
}

int32_t VideoEdgeDetectNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_threshold);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_scale);
    return count;
}

VideoBitCrushNode::VideoBitCrushNode() = default;
VideoBitCrushNode::~VideoBitCrushNode() = default;

void VideoBitCrushNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    if (D3D11::Texture* image = VideoFilterTextureOf(inColour))
        outColour = m_visionUtils.BitCrush(image, ctx, m_crushLevelCount.m_currentValue, kVideoFilterFullBlend);
}

int32_t VideoBitCrushNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_crushLevelCount);
    return count;
}

VideoExtractDetailNode::VideoExtractDetailNode() = default;
VideoExtractDetailNode::~VideoExtractDetailNode() = default;

void VideoExtractDetailNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                     D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* input = VideoFilterTextureOf(inColour);
    if (!cache || !input || m_levels <= 0)
        return;
    const int32_t levels = VideoFilterCapped(m_levels);
    // The image blurred twice per level so far; empty while it is the input.
    D3D11::RenderTargetLease current;
    for (int32_t level = 0; level < levels; ++level)
    {
        D3D11::Texture* image = current ? VideoFilterTextureOf(current) : input;
        D3D11::RenderTargetLease blurred;
        {
            const D3D11::RenderTargetLease once = HoldVisionTarget(*cache, m_visionUtils.DirectBlur(image, ctx));
            if (!once)
                return;
            blurred = HoldVisionTarget(*cache, m_visionUtils.DirectBlur(VideoFilterTextureOf(once), ctx));
        }
        if (!blurred)
            return;
        if (level == levels - 1)
        {
            // The weighting reads its second image as a difference: the
            // detail is the absolute step between the two blur levels.
            const D3D11::RenderTargetLease difference = HoldVisionTarget(
                *cache, m_visionUtils.FrameDifference(1.0f, image, VideoFilterTextureOf(blurred), true, ctx));
            if (!difference)
                return;
            outColour = m_visionUtils.DifferenceWeightAlpha(image, VideoFilterTextureOf(difference), ctx,
                                                            m_differenceScale.m_currentValue);
        }
        current = std::move(blurred);
    }
}

int32_t VideoExtractDetailNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_differenceScale);
    return count;
}

VideoTransformNode::VideoTransformNode() = default;
VideoTransformNode::~VideoTransformNode() = default;

void VideoTransformNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    D3D11::Texture* image = VideoFilterTextureOf(inColour);
    if (!image)
        return;
    outColour = m_visionUtils.TransformVideo(m_positionX.m_currentValue, image, ctx, m_positionY.m_currentValue,
                                             m_rotation.m_currentValue, m_scaleX.m_currentValue,
                                             m_scaleY.m_currentValue, uint32_t(m_wrapModeX), uint32_t(m_wrapModeY));
}

int32_t VideoTransformNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_imageWidth);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_imageHeight);
    Core::Envelope* const placement[] = {&m_positionX, &m_positionY, &m_rotation, &m_scaleX, &m_scaleY};
    for (Core::Envelope* envelope : placement)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// ---- DXT1 cycle ----------------------------------------------------------------------

VideoDXTCompressNode::VideoDXTCompressNode()
{
    if (D3D11::GpuDevice() && RenderServices::Current())
        m_compressor = std::make_unique<DXTCompressionPostProcess>();
}

VideoDXTCompressNode::~VideoDXTCompressNode() = default;

void VideoDXTCompressNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                   D3D11::RenderTarget* inColour)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::Texture* image = VideoFilterTextureOf(inColour);
    // The copy back needs the utilities' effect as much as the encoder
    // needs its own.
    if (!cache || !image || !D3D11::GpuDevice() || !m_visionUtils.GetShader())
        return;
    if (!m_compressor)
        m_compressor = std::make_unique<DXTCompressionPostProcess>();
    // Null lets the compressor take its built-in effect again.
    m_compressor->m_shader = m_replacementShader;
    const Platform::Gpu::Texture2DDesc& desc = image->m_desc;
    // The BC1 texture covers whole blocks: a side of 101 pixels becomes 104
    // (26 blocks), and the encoder's grid of groups covers every block.
    D3D11::TextureLease blocks = cache->LeaseTexture(
        DXTCompressionPostProcess::RoundUpToBlock(desc.width), DXTCompressionPostProcess::RoundUpToBlock(desc.height),
        Platform::Gpu::Format::BC1_Unorm, Platform::Gpu::Format::Unknown, 1, false, Platform::Gpu::Format::Unknown);
    if (!blocks || !m_compressor->CompressDXT1(blocks, image, ctx, false))
        return;
    D3D11::RenderTarget* target = cache->GetRenderTarget(desc.width, desc.height, desc.format, 1);
    if (!target)
        return;
    // Pixel for pixel: the block texture may be larger than the image, so
    // a stretched copy would shift every pixel.
    const VisionRect whole{0, 0, int32_t(desc.width), int32_t(desc.height)};
    m_visionUtils.CopyRegion(target, blocks, whole, whole, ctx);
    outColour = target;
}

// ---- Frequency filter ----------------------------------------------------------------

namespace {

// A GPU profile section around the transforms.
class VideoFilterProfileSection
{
public:
    explicit VideoFilterProfileSection(const char* name) : m_timer(D3D11::GPUTimer::GetInstance())
    {
        if (m_timer)
            m_timer->BeginProfile(name, 0);
    }
    ~VideoFilterProfileSection()
    {
        if (m_timer)
            m_timer->EndProfile();
    }
    VideoFilterProfileSection(const VideoFilterProfileSection&) = delete;
    VideoFilterProfileSection& operator=(const VideoFilterProfileSection&) = delete;

private:
    D3D11::GPUTimer* m_timer;
};

bool VideoFilterSelect(BaseShader& shader, const char* name)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    return technique && shader.SetTechnique(technique);
}

} // namespace

VideoFrequencyFilterNode::VideoFrequencyFilterNode()
{
    (void)Take();
}

VideoFrequencyFilterNode::~VideoFrequencyFilterNode()
{
    // The context keeps the last draw's input layout (the effect's) and the
    // triangle's streams; this node may hold the last reference to either.
    if (m_shader || m_fullScreenTriangle)
        BaseGeometry::UnbindAll();
    m_fft.reset();
    m_fullScreenTriangle.Reset();
    m_shader.Reset();
}

bool VideoFrequencyFilterNode::Take()
{
    if (m_shader && m_fullScreenTriangle)
        return true;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return false;
    if (!m_shader)
        m_shader = services->SharedBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kVideoFrequencyFilterShader,
                                                 EmbeddedEffectBlob::kVideoFrequencyFilterShaderSize);
    // The same triangle the vision utilities share.
    if (!m_fullScreenTriangle)
        m_fullScreenTriangle = services->Shared<BaseGeometry>(VisionProcessingUtils::kTriangleKey,
                                                              [] { return CreateFullScreenTriangleGeometry(); });
    return m_shader && m_fullScreenTriangle;
}

BaseShader* VideoFrequencyFilterNode::SharedEffect()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kEffectKey) : nullptr;
}

uint32_t VideoFrequencyFilterNode::FFTSide(uint32_t side)
{
    return std::bit_ceil(std::max(side, 1u));
}

bool VideoFrequencyFilterNode::PrepareFFT(uint32_t width, uint32_t height)
{
    if (m_fft && (m_fft->GetWidth() != width || m_fft->GetHeight() != height))
        m_fft.reset();
    if (m_fft)
        return true;
    auto fft = std::make_unique<D3D11::FFT>();
    if (!fft->Create(width, height))
    {
        HM_REPORT(Core::Warning, "") << "VideoFrequencyFilterNode: no FFT of " << width << " x " << height;
        return false;
    }
    m_fft = std::move(fft);
    return true;
}

void VideoFrequencyFilterNode::RunCompute(RenderContext& ctx, const char* technique, D3D11::RawBuffer* buffer,
                                          uint32_t width, uint32_t height)
{
    BaseShader& shader = *ActiveEffect();
    shader.SetWritable("RWIMAGEFFTBUFFER", buffer);
    if (VideoFilterSelect(shader, technique))
        shader.Dispatch(ctx, width / kGroupSide, height / kGroupSide, 1);
    shader.SetWritable("RWIMAGEFFTBUFFER", static_cast<const D3D11::RawBuffer*>(nullptr));
}

D3D11::RenderTarget* VideoFrequencyFilterNode::DrawResult(RenderContext& ctx, D3D11::Texture* image,
                                                          D3D11::RawBuffer* samples)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    BaseShader& shader = *ActiveEffect();
    D3D11::RenderTarget* target =
        cache->GetRenderTarget(image->m_desc.width, image->m_desc.height, image->m_desc.format, 1);
    if (!target)
        return nullptr;
    shader.SetParam("IMAGEFFTBUFFER", samples);
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (VideoFilterSelect(shader, "CopyToScreen") && stack.Push(targets, 1, nullptr, false))
    {
        (void)m_fullScreenTriangle->Draw(ctx, &shader);
        if (stack.Pop())
            (void)stack.Apply();
    }
    // The buffer goes back to the cache once the call ends.
    shader.SetParam("IMAGEFFTBUFFER", static_cast<D3D11::RawBuffer*>(nullptr));
    return target;
}

void VideoFrequencyFilterNode::Process(RenderContext& ctx, D3D11::RenderTarget*& outColour,
                                       D3D11::RenderTarget* inColour)
{
    D3D11::Texture* image = VideoFilterTextureOf(inColour);
    if (!image || image->m_desc.width < kMinimumSide || image->m_desc.height < kMinimumSide)
        return;
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache || !ctx.Services() || !Take() || !ActiveEffect()->GetEffect())
        return;
    const uint32_t width = FFTSide(image->m_desc.width);
    const uint32_t height = FFTSide(image->m_desc.height);
    if (!PrepareFFT(width, height))
        return;
    // One (real, imaginary) float pair per sample.
    const uint32_t bytes = width * height * 8;
    D3D11::RawBufferLease samples = cache->LeaseRawBuffer(bytes);
    D3D11::RawBufferLease spectrum = cache->LeaseRawBuffer(bytes);
    if (!samples || !spectrum)
        return;

    BaseShader& shader = *ActiveEffect();
    shader.SetParam("FFTWIDTH", width);
    shader.SetParam("FFTHEIGHT", height);
    shader.SetTextureParam("IMAGESOURCETEXTURE", &image);
    samples->ClearUAV();
    RunCompute(ctx, "GenerateFFTSourceData", samples, width, height);
    {
        const VideoFilterProfileSection section("ForwardFFT");
        (void)m_fft->ForwardTransform(spectrum, samples);
    }
    // The filter reads and writes each sample in place through the one
    // writable view: a read view of the same buffer bound beside it would
    // alias what is being written.
    RunCompute(ctx, "FilterImage", spectrum, width, height);
    {
        const VideoFilterProfileSection section("InverseFFT");
        (void)m_fft->InverseTransform(samples, spectrum);
    }
    outColour = DrawResult(ctx, image, samples);
    // The input may be drawn into next.
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("IMAGESOURCETEXTURE", &none);
}

} // namespace Halvenmark::Fwd
