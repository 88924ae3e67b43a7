#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "D3D11/SharedObjects.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class FFT;
class RawBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class DXTCompressionPostProcess;

// The filter nodes of a video chain. Each turns its parent's image into a
// new cache target (out colour) or leaves out colour null, which passes the
// input through: with no input, with nothing to do (zero iterations or
// levels, an unknown mode) and when an effect is missing. Intermediates are
// taken from the render-target cache and handed back within the call.
// Members that are not envelopes are written by the document wrapper.

// The most iterations of the repeated full-screen passes.
inline constexpr int32_t kVideoFilterMaxIterations = 10000;
// The pyramid stops before a side would pass this (and at a side of 0).
inline constexpr uint32_t kVideoFilterMaxSide = 16384;

class VideoErodeNode : public VideoProcessingBaseNode
{
public:
    VideoErodeNode();
    ~VideoErodeNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    int32_t m_iterations = 1;
};

class VideoDilateNode : public VideoProcessingBaseNode
{
public:
    VideoDilateNode();
    ~VideoDilateNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    int32_t m_iterations = 1;
};

// Each iteration is the separable binomial blur: "SmoothX" into a scratch
// target, "SmoothY" into the iteration's target.
class VideoBlurNode : public VideoProcessingBaseNode
{
public:
    VideoBlurNode();
    ~VideoBlurNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    int32_t m_iterations = 1;
};

// Halves the image per iteration (odd sides round down). Mode 0
// "Filtered", 1 "Point Sampled", 2 "Min Of Samples", 3 "Max Of Samples",
// 4 "Bilinear Filtered"; another mode draws nothing into its targets.
class VideoDownsampleNode : public VideoProcessingBaseNode
{
public:
    VideoDownsampleNode();
    ~VideoDownsampleNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    int32_t m_iterations = 1;
    int32_t m_mode = 0;
};

// Doubles the image per iteration, in the input's format.
class VideoUpsampleNode : public VideoProcessingBaseNode
{
public:
    VideoUpsampleNode();
    ~VideoUpsampleNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    int32_t m_iterations = 1;
};

class VideoLuminanceNode : public VideoProcessingBaseNode
{
public:
    VideoLuminanceNode();
    ~VideoLuminanceNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
};

// Mode 0 "Simple" (central differences kernel width apart), 1 "Sobel",
// 2 "Canny" (the Sobel gradient thinned by non-maximum suppression).
class VideoEdgeDetectNode : public VideoProcessingBaseNode
{
public:
    VideoEdgeDetectNode();
    ~VideoEdgeDetectNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_threshold{"Threshold", 0.05f};
    Scenegraph::Envelope m_scale{"Scale", 10.0f};
    int32_t m_kernelWidth = 1;
    int32_t m_mode = 0;
};

class VideoBitCrushNode : public VideoProcessingBaseNode
{
public:
    VideoBitCrushNode();
    ~VideoBitCrushNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_crushLevelCount{"Crush Level Count", 8.0f};
};

// The detail between two blur levels: the image blurred 2 (levels - 1)
// times (nine-pixel box, both axes), its alpha weighted by the luminance
// of its difference from the image blurred 2 levels times, times
// Difference Scale.
class VideoExtractDetailNode : public VideoProcessingBaseNode
{
public:
    VideoExtractDetailNode();
    ~VideoExtractDetailNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    int32_t m_levels = 1;
    Scenegraph::Envelope m_differenceScale{"Difference Scale", 0.0f};
};

// Moves, turns and scales the image; wrap modes 0 "Clamp", 1 "Repeat",
// 2 "Clip".
class VideoTransformNode : public VideoProcessingBaseNode
{
public:
    VideoTransformNode();
    ~VideoTransformNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_positionX{"Position X", 0.0f};
    Scenegraph::Envelope m_positionY{"Position Y", 0.0f};
    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};
    Scenegraph::Envelope m_scaleX{"Scale X", 1.0f};
    Scenegraph::Envelope m_scaleY{"Scale Y", 1.0f};
    int32_t m_wrapModeX = 0;
    int32_t m_wrapModeY = 0;
};

// Shows the image as it looks after BC1 compression: the post chain's
// block compressor encodes it (blocks of ceil(side / 4) per axis, so a
// side that is no multiple of 4 still has its last pixels encoded) into a
// BC1 texture covering whole blocks, which is drawn back at the input's
// size and format, pixel for pixel.
class VideoDXTCompressNode : public VideoProcessingBaseNode
{
public:
    VideoDXTCompressNode();
    ~VideoDXTCompressNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The compressor; it holds this node's reference to the shared
    // "DXTCompressShader" effect. Made with a device, else at first use.
    std::unique_ptr<DXTCompressionPostProcess> m_compressor;
    // Set by the wrapper from its "Shader" resource (not owned): the
    // compressor encodes with it in place of the built-in effect; null
    // gives the built-in one back.
    BaseShader* m_replacementShader = nullptr;
};

// A frequency-domain filter: the image's luminance goes through a forward
// FFT of the next power-of-two sizes, is filtered, transformed back and
// put in place of the input's luminance (see the effect for the filter).
// Images narrower or lower than kMinimumSide pass through.
class VideoFrequencyFilterNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t kMinimumSide = 16;
    // Threads per group along each side of the compute passes.
    static constexpr uint32_t kGroupSide = 8;
    static constexpr std::string_view kEffectKey = "VideoFrequencyFilterNode/VideoFrequencyFilterShader";

    VideoFrequencyFilterNode();
    ~VideoFrequencyFilterNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The transform size of an image side: the next power of two at or
    // above it.
    static uint32_t FFTSide(uint32_t side);
    // The shared effect while any node holds it; null otherwise.
    static BaseShader* SharedEffect();

    SharedRef<BaseShader> m_shader;
    // Set by the wrapper from its "Shader" resource (not owned): used in
    // place of the built-in effect while set.
    BaseShader* m_replacementShader = nullptr;
    // Made at first use for its size, kept while the size maps to it.
    std::unique_ptr<D3D11::FFT> m_fft;
    SharedRef<BaseGeometry> m_fullScreenTriangle;

    // The effect the passes run: the replacement while one is set, else the
    // built-in one (null before it is taken).
    BaseShader* ActiveEffect() const { return m_replacementShader ? m_replacementShader : m_shader.Get(); }

private:
    // Takes the shared objects once a device is there; false without one.
    bool Take();
    // Keeps the FFT when it has the size, else makes one; false when none
    // can be made.
    bool PrepareFFT(uint32_t width, uint32_t height);
    // Dispatches the technique over the width x height samples of the
    // buffer, bound for writing only while it runs.
    void RunCompute(RenderContext& ctx, const char* technique, D3D11::RawBuffer* buffer, uint32_t width,
                    uint32_t height);
    // A new target of the image's size and format holding the filtered
    // samples; null without one.
    D3D11::RenderTarget* DrawResult(RenderContext& ctx, D3D11::Texture* image, D3D11::RawBuffer* samples);
};

} // namespace Halvenmark::Fwd
