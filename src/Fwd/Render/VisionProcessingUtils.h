#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::D3D11 {
class RenderTarget;
class RenderTargetStack;
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// Full-screen image operations that render layers and video-processing nodes
// run on their targets. Every instance shares one effect of the device's,
// "VisionProcessingUtils": the first operation with a device compiles it, an
// instance holds it from then to its destruction, and the last instance to go
// releases it so a later one compiles it again.
// Operations without a device, an effect or a technique draw nothing.
class VisionProcessingUtils
{
public:
    VisionProcessingUtils();
    ~VisionProcessingUtils();
    VisionProcessingUtils(const VisionProcessingUtils&) = delete;
    VisionProcessingUtils& operator=(const VisionProcessingUtils&) = delete;

    // Draws the texture over the current viewport of the bound targets.
    void CopyToScreen(D3D11::Texture* texture, RenderContext& ctx);
    // The same with the texture's alpha shown as opaque grey.
    void CopyAlphaToScreen(D3D11::Texture* texture, RenderContext& ctx);
    // Draws the texture over the whole target, mirrored left to right with
    // flipX and top to bottom with flipY.
    void CopyTarget(D3D11::RenderTarget* target, D3D11::Texture* texture, RenderContext& ctx, bool flipX,
                    bool flipY);
    // Replaces every alpha a of the target by 1 - a and keeps its colour;
    // reads nothing but the target itself, so twice restores it.
    void InvertAlphaInPlace(D3D11::RenderTarget* target, RenderContext& ctx);

    // Spreads the texture's filled texels (alpha above 0) outwards into the
    // empty ones, one texel per pass, for min(count, kMaxGutterPasses)
    // passes. Answers a target of the texture's size and format leased from
    // the device's render-target cache; empty when the count is 0 or nothing
    // could be drawn.
    static constexpr int32_t kMaxGutterPasses = 64;
    D3D11::RenderTargetLease SpreadGutterPixels(D3D11::Texture* texture, int32_t count, RenderContext& ctx);

    // Feature points of an image: an append buffer of float2 pixel
    // positions from the device's structured-buffer cache, whose hidden
    // counter holds the number of points; the caller gives it back to the
    // cache. Null without a device, an image or the techniques.
    // The image is cut into square cells of the minimum distance (clamped
    // to 1..30 pixels), and each cell gives at most its strongest pixel.
    // Corners: the smaller eigenvalue of the gradients' structure tensor
    // over the 3 x 3 block must exceed the threshold; regions, when given,
    // are not used yet.
    static constexpr float kMinCornerDistance = 1.0f;
    static constexpr float kMaxCornerDistance = 30.0f;
    D3D11::StructuredBuffer* FindCorners(float minimumDistance, D3D11::Texture* image, RenderContext& ctx,
                                         float threshold, D3D11::StructuredBuffer* regions);
    // Edge points: the edge strength (the edge image's red when given, else
    // the luminance gradient's length) must exceed the edge threshold and
    // the luminance the threshold.
    D3D11::StructuredBuffer* FindThresholdedPoints(D3D11::Texture* image, D3D11::Texture* edgeImage, RenderContext& ctx,
                                                   float minimumDistance, float threshold, float edgeThreshold);

    // The cell edge of a minimum distance: clamped to 1..30, truncated.
    static uint32_t CellSizeOf(float minimumDistance);

    // The shared effect, compiled on first use; null without a device or
    // when it does not compile.
    BaseShader* GetShader();

private:
    static constexpr uint32_t kPointBytes = 8;
    D3D11::StructuredBuffer* FindPoints(const char* technique, D3D11::Texture* image, D3D11::Texture* edgeImage,
                                        RenderContext& ctx, float minimumDistance, float threshold,
                                        float edgeThreshold);
    void Run(const char* technique, RenderContext& ctx);
    // The stack the target was pushed on, null when it was not.
    static D3D11::RenderTargetStack* PushTarget(D3D11::RenderTarget* target, RenderContext& ctx);

    SharedRef<BaseShader> m_shader;
    // Taken once: an effect that failed is not compiled again on every draw.
    bool m_taken = false;
};

} // namespace Halvenmark::Fwd
