#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Math/Colour.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class RenderTarget;
class RenderTargetStack;
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
class Region2DNode;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// How the edge repair of a colour key ("ErodeConfidenceAlphaMask") rates a
// pixel: both take 1 - (max - min) of the key's alpha over the pixel's 7 x 7
// neighbourhood and then limit it by the pixel itself.
enum class KeyEdgeConfidence : int32_t
{
    // By the pixel's own alpha: a background pixel (alpha 0) is never
    // confident and always takes colour from its confident neighbours.
    kOwnAlpha = 0,
    // By whether the pixel is decided: 1 when min(2 |a - 0.5|, 1) > 0.8,
    // else 0, so a settled background stays at alpha 0 beside confident
    // foreground.
    kDecidedCentre = 1,
};

// A rectangle of pixels: left and top inclusive, right and bottom exclusive.
// The four previous frames of a temporal filter, newest first.
struct VisionHistoryFrames
{
    D3D11::Texture* frames[4] = {};
};

struct VisionRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The GPU image toolbox of video-processing nodes, render layers, texture
// generators and the other image users: each operation runs one or a few
// full-screen passes of a technique of the shared "VisionProcessingShader"
// effect over its inputs into a render target.
//
// Sharing: every instance references ten objects that exist once per device
// (the main, segment-matching, block-match and stereo effects, the
// full-screen triangle, the quad, a geometry without streams, a dispatch
// argument buffer, a draw-call generator and the region constant buffer).
// An instance takes them when it is made with a device current, else at its
// first operation; the last instance to go releases them, so a later one
// makes them again.
//
// Calling convention of every GPU operation: without the main effect it
// draws nothing and answers no target; parameters the effect lacks are
// skipped; an operation that makes its target takes it locked from the
// render-target cache (one sample) and hands the lock to the caller, who
// returns it with RenderTargetCache::UnlockRenderTarget;
// an operation given a target never unlocks it. The target is pushed alone
// with a viewport of its full size and popped afterwards. A missing
// technique draws nothing, and a target made for it is still answered.
class VisionProcessingUtils
{
public:
    // Keys of the shared objects in the device's table.
    static constexpr std::string_view kMainEffectKey = "VisionProcessingUtils/VisionProcessingShader";
    static constexpr std::string_view kSegmentMatchEffectKey = "VisionProcessingUtils/SegmentMatchShader";
    static constexpr std::string_view kBlockMatchEffectKey = "VisionProcessingUtils/VisionBlockMatchShader";
    static constexpr std::string_view kStereoEffectKey = "VisionProcessingUtils/VideoDepthFromStereoShader";
    static constexpr std::string_view kTriangleKey = "VisionProcessingUtils/FullScreenTriangle";
    static constexpr std::string_view kQuadKey = "VisionProcessingUtils/Quad";
    static constexpr std::string_view kEmptyGeometryKey = "VisionProcessingUtils/EmptyGeometry";
    static constexpr std::string_view kArgumentsKey = "VisionProcessingUtils/DispatchArguments";
    static constexpr std::string_view kDrawCallKey = "VisionProcessingUtils/GenerateDrawCall";
    static constexpr std::string_view kRegionBufferKey = "VisionProcessingUtils/RegionBuffer";
    static constexpr uint32_t kRegionBufferBytes = 5136;
    // The background of screen copies, A8R8G8B8.
    static constexpr uint32_t kScreenBackgroundARGB = 0xff202020u;
    // Entries of the render manager's table of blend states by mode.
    static constexpr int32_t kMaxBlendStateMode = 11;
    // The node blend mode whose state the masked blend uses ("Blend").
    static constexpr int32_t kMaskBlendMode = 1;

    VisionProcessingUtils();
    ~VisionProcessingUtils();
    VisionProcessingUtils(const VisionProcessingUtils&) = delete;
    VisionProcessingUtils& operator=(const VisionProcessingUtils&) = delete;

    // Hue, saturation (the chroma max - min), value and alpha; hue runs
    // 0..1 from red through green (1/3) and blue (2/3). A grey colour has
    // no hue and gets 0.
    static Core::Colour ColourToHSV(const Core::Colour& colour);

    // Half the width and height (each shifted down, so odd sides round
    // down), the input's format. Mode 0 is a 3 x 3 binomial centred on
    // (2x, 2y), 1 point, 2 minimum and 3 maximum of the 2 x 2 block, 4
    // bilinear; another mode draws nothing.
    D3D11::RenderTarget* PyrDownsample(D3D11::Texture* input, RenderContext& ctx, int32_t mode);
    // Twice the width and height, bilinear.
    D3D11::RenderTarget* PyrUpsample(D3D11::Texture* input, RenderContext& ctx);
    // The pyramid and smoothing steps for callers without a render context
    // at hand (image post effects): they run with a default one.
    D3D11::RenderTarget* PyrDownsample(D3D11::Texture* input, int32_t mode);
    void Smooth(D3D11::Texture* input, D3D11::RenderTarget* target);
    void SmoothInPlace(D3D11::RenderTarget* target);

    void CopyComposite(D3D11::RenderTarget* target, D3D11::Texture* input, D3D11::Texture* second,
                       RenderContext& ctx, float alpha, int32_t useAlpha, const Core::Colour& colour0,
                       const Core::Colour& colour1);
    // The colour input with the alpha source's luminance as alpha.
    void CopyToAlpha(D3D11::RenderTarget* target, D3D11::Texture* colour, D3D11::Texture* alphaSource,
                     RenderContext& ctx);
    // Draws the texture over the whole target, mirrored left to right with
    // flipX and top to bottom with flipY.
    void CopyTarget(D3D11::RenderTarget* target, D3D11::Texture* texture, RenderContext& ctx, bool flipX,
                    bool flipY);
    // A new target of the input's size and format (or RGBA8) holding it.
    D3D11::RenderTarget* CopyTexture(D3D11::Texture* input, RenderContext& ctx);
    D3D11::RenderTarget* CopyTextureToRGBA8(D3D11::Texture* input, RenderContext& ctx);
    // ---- Frame copies that outlive the frame ---------------------------------------
    // The same copies held by a lease, for the effects that keep frames
    // from one frame to the next: empty without the main effect, a texture
    // or a cache.
    D3D11::RenderTargetLease CopyToNewTarget(D3D11::Texture* texture, RenderContext& ctx);
    D3D11::RenderTargetLease CopyToNewTargetRGBA8(D3D11::Texture* texture, RenderContext& ctx);
    // Crop (left, right, top, bottom) in normalised image coordinates;
    // (0, 1, 0, 1) is the whole image.
    void CopyTargetAndCrop(D3D11::RenderTarget* target, D3D11::Texture* input, RenderContext& ctx,
                           const Core::Vector4& crop);
    D3D11::RenderTarget* CropTexture(D3D11::Texture* input, RenderContext& ctx, const Core::Vector4& crop);
    void CopyTargetFromR8Greyscale(D3D11::RenderTarget* target, D3D11::Texture* input, RenderContext& ctx);
    // A HAP Q frame (scaled YCoCg) as RGB; without a target it draws into
    // whatever is bound.
    void CopyFromHAPQ(D3D11::RenderTarget* target, D3D11::Texture* input, RenderContext& ctx, bool flipX,
                      bool flipY);
    // The source rectangle of the input into the destination rectangle of
    // the target; the rest of the target keeps its texels.
    void CopyRegion(D3D11::RenderTarget* target, D3D11::Texture* input, const VisionRect& destination,
                    const VisionRect& source, RenderContext& ctx);

    // The input times the colour drawn over the target with the render
    // manager's blend state of the node blend mode (min(mode, 11)).
    void BlendTarget(D3D11::RenderTarget* target, D3D11::Texture* input, RenderContext& ctx, int32_t mode,
                     const Core::Colour& colour, int32_t useAlpha);
    // Formula 0 difference, 1 exclusion, 2 dodge, 3 burn, 4 negate, 5
    // overlay, 6 multiply, 7 max, 8 min, 9 screen, 10 light of the input
    // over the target, into a new target of the target's size and format
    // that replaces it; the old one goes back to the cache. Nothing happens
    // without a target or a cache.
    void Blend(D3D11::RenderTarget*& target, D3D11::Texture* input, RenderContext& ctx, int32_t formula,
               const Core::Colour& colour, int32_t useAlpha);
    // The input over the target, kept where the mask is black and letting
    // the target show where it is white.
    void BlendTargetWithMask(D3D11::RenderTarget* target, D3D11::Texture* input, D3D11::Texture* mask,
                             RenderContext& ctx, const Core::Colour& colour);

    // Draws the texture over the current viewport of the bound targets;
    // nothing without a texture.
    void CopyToScreen(D3D11::Texture* texture, RenderContext& ctx);
    // The same with the texture's alpha shown as opaque grey.
    void CopyAlphaToScreen(D3D11::Texture* texture, RenderContext& ctx);
    // Replaces every alpha a of the target by 1 - a and keeps its colour;
    // reads nothing but the target itself, so twice restores it.
    void InvertAlphaInPlace(D3D11::RenderTarget* target, RenderContext& ctx);

    // Spreads the texture's filled texels (alpha 0.001 and above) outwards
    // into the empty ones, one texel per pass, for min(count,
    // kMaxGutterPasses) passes: an empty texel takes the mean of its eight
    // neighbours weighted by their alpha. Answers a target of the texture's
    // size and format leased from the device's render-target cache; each
    // pass's source goes back to the cache, never the texture itself. Empty
    // when the count is 0 or nothing could be drawn.
    static constexpr int32_t kMaxGutterPasses = 64;
    D3D11::RenderTargetLease SpreadGutterPixels(D3D11::Texture* texture, int32_t count, RenderContext& ctx);

    // ---- UV-animation packing -------------------------------------------------------
    // A frame of texture coordinates (u in red, v in green) packed into an
    // R8G8B8A8_UNORM target of its size, one 32-bit code per texel, and
    // unpacked into an R32G32B32A32_FLOAT one holding (u, v, 0, 1). Mode
    // kUVPackAbsolute stores 12 bits of each coordinate; any other mode
    // predicts every texel from the corners of its kUVPackBlockSide block and
    // stores the residual, as two half floats with kUVPackHalfResiduals and
    // in 12 bits otherwise. With a ray count other than 0, v becomes 1 - v
    // everywhere, block corners included; unpacking keeps that flip. A
    // threshold above 0 rounds residuals to its multiples (halves to even).
    // Both answer the target leased from the cache, undrawn when the
    // technique is missing; empty without the main effect, an input or a
    // cache.
    // A ray count of kUVPackFlipKeepsCorners flips every texel but the
    // block corners, which store their own v.
    static constexpr uint32_t kUVPackFlipKeepsCorners = 2;
    static constexpr uint32_t kUVPackHalfResiduals = 0;
    static constexpr uint32_t kUVPackAbsolute = 1;
    static constexpr int32_t kUVPackBlockSide = 8;
    D3D11::RenderTargetLease CompressUVAnimation(D3D11::Texture* input, RenderContext& ctx, float threshold,
                                                 uint32_t mode, uint32_t rayCount);
    D3D11::RenderTargetLease DecompressUVAnimation(D3D11::Texture* input, RenderContext& ctx, uint32_t mode);

    // ---- Corner and feature-point detection ---------------------------------------
    // Corner buffers hold kCornerCapacity float2 pixel positions (pixel
    // centres) behind a hidden counter, from the device's structured-buffer
    // cache; they are cleared to all ones before a pass appends, so unused
    // entries read as not-a-number. Appends past the capacity still count
    // but write nothing: readers use min(counter, kCornerCapacity). A
    // returned buffer is locked for the caller, who unlocks it in the
    // cache's structured-buffer pool.
    static constexpr uint32_t kCornerCapacity = 65536;
    static constexpr uint32_t kCornerBytes = 8;
    static constexpr int32_t kMaxRegionPoints = 256;
    static constexpr int32_t kMaxRegions = 64;
    static constexpr float kMinCornerDistance = 1.0f;
    static constexpr float kMaxCornerDistance = 30.0f;
    static constexpr int32_t kThinningPasses = 10;
    // The region constant buffer's layout.
    struct RegionConstantBufferData
    {
        float m_regionPoints[kMaxRegionPoints][4];
        uint32_t m_regionOffsetsCounts[kMaxRegions][4];
        uint32_t m_numRegions;
        uint32_t m_pad0, m_pad1, m_pad2;
    };
    // One region's polygon: points in screen coordinates (-1..1, y up).
    struct RegionPoints
    {
        const Core::Vector2* points = nullptr;
        int32_t count = 0;
    };
    // Packs regions in order; a region that no longer fits in the points or
    // region slots left is skipped, and a later smaller one may still fit.
    static void PackRegions(const RegionPoints* regions, int32_t count, RegionConstantBufferData& data);
    // The minimum distance the detector passes receive: limited to 1..30.
    static float DetectorMinimumDistance(float minimumDistance);
    // The one the thinning receives: min(value, 30) above 0, else 0.
    static float ThinningMinimumDistance(float minimumDistance);
    // Fills the region constant buffer from the nodes (their points
    // updated first) and binds it to "RegionConstantBuffer".
    void UploadRegions(Scenegraph::Region2DNode* const* regions, int32_t count);
    void UploadRegionPoints(const RegionPoints* regions, int32_t count);
    // Eigenvalue corners of the image, thinned to the strongest within the
    // minimum distance; result scale jitters positions by up to that many
    // pixels.
    D3D11::StructuredBuffer* ExtractCorners(float minimumDistance, D3D11::Texture* image, RenderContext& ctx,
                                            float threshold, Scenegraph::Region2DNode* const* regions,
                                            int32_t regionCount, float resultScale);
    // Junctions of an edge image where more than one edge branch meets the
    // circle of the circle threshold's radius, thinned as ExtractCorners
    // thins. Without an edge image the image's Sobel gradients, thinned by
    // non-maximum suppression, serve as one.
    D3D11::StructuredBuffer* EvaluateEdgeCircleWeight(D3D11::Texture* image, D3D11::Texture* edges,
                                                      RenderContext& ctx, float minimumDistance,
                                                      float junctionThreshold, float angleThreshold,
                                                      float circleThreshold, Scenegraph::Region2DNode* const* regions,
                                                      int32_t regionCount);
    // Local maxima of the edge image's red above the threshold whose colour
    // spread score is above the minimum distance; not thinned. Without an
    // edge image, EdgeDetect of the image at the edge threshold serves.
    D3D11::StructuredBuffer* FindGoodCorners(D3D11::Texture* image, D3D11::Texture* edgeImage, RenderContext& ctx,
                                             float minimumDistance, float threshold, float edgeThreshold);
    // Non-maximum suppression of a corner buffer in ten parallel passes;
    // answers a new buffer of the accepted corners.
    D3D11::StructuredBuffer* ReduceCornersIterative(D3D11::Texture* image, D3D11::Texture* cornerIndex,
                                                    D3D11::StructuredBuffer* corners, float minimumDistance,
                                                    RenderContext& ctx);
    // Draws every valid point of the corner buffer as a small quad into the
    // bound target, coloured from the point colour towards opaque red by
    // its score (none without a score buffer); the image gives the scale.
    void VisualiseFeaturePoints(RenderContext& ctx, D3D11::StructuredBuffer* corners,
                                D3D11::StructuredBuffer* scores, D3D11::Texture* image,
                                const Core::Colour& pointColour);

    // ---- Colour keys, depth keys, region masks and colour bounds -----------------
    // Each answers a new locked target of the image's size and format unless
    // stated. Depth limits are THRESHOLD (near) and EDGETHRESHOLD (far) as
    // (x 32000 + 3200) / 32768 of an R32_FLOAT depth image.
    D3D11::RenderTarget* ColourKey(D3D11::Texture* image, const Core::Colour& colour0, const Core::Colour& colour1,
                                   float edgeThreshold, float threshold, int32_t mode, RenderContext& ctx,
                                   float blendAmount);
    D3D11::RenderTarget* ColourKeyHSV(D3D11::Texture* image, const Core::Colour& keyColour,
                                      const Core::Colour& colour1, float absorbX, float absorbY, float absorbZ,
                                      float threshold, int32_t mode, RenderContext& ctx, float blendAmount);
    // R8G8B8A8: the depth's place between the limits raised to the result
    // scale.
    D3D11::RenderTarget* DepthToLuminance(float threshold, D3D11::Texture* image, D3D11::Texture* depth,
                                          float edgeThreshold, float resultScale, int32_t mode, RenderContext& ctx);
    // An R32_FLOAT image gives its grown depth key and leaves depthKey
    // alone; any other gives the key and hands the depth target to depthKey
    // (the caller unlocks it).
    D3D11::RenderTarget* KinectColourKey(D3D11::RenderTarget*& depthKey, D3D11::Texture* image,
                                         D3D11::Texture* depth, D3D11::Texture* edges, float threshold,
                                         float edgeThreshold, int32_t mode, int32_t useAlpha, RenderContext& ctx);
    // Draws the keyed image centred into the destination; a destination
    // smaller than the source draws nothing and is reported.
    void DepthColourKey(D3D11::RenderTarget* destination, D3D11::Texture* image, D3D11::Texture* depth,
                        float threshold, float edgeThreshold, float resultScale, float sampleOffsetX,
                        float sampleOffsetY, RenderContext& ctx);
    // Alpha combined with the region mask m by blend mode: 0 a m, 1 a + m,
    // 2 a - m, 3 max, 4 min, other a; use alpha 1 writes m everywhere.
    D3D11::RenderTarget* ApplyRegionMask(D3D11::Texture* image, Scenegraph::Region2DNode* const* regions,
                                         int32_t regionCount, uint32_t useAlpha, bool invert,
                                         uint32_t maskBlendMode, RenderContext& ctx);
    D3D11::RenderTarget* ApplyRegionMaskErode(D3D11::Texture* image, Scenegraph::Region2DNode* const* regions,
                                              int32_t regionCount, uint32_t useAlpha, float minimumDistance,
                                              float threshold, const Core::Colour& colour1,
                                              const Core::Colour& colour0, bool invert, uint32_t maskBlendMode,
                                              float resultScale, RenderContext& ctx);
    // Extended runs the first pass with mode 1 and no alpha output, then
    // cleans the key up by its confidence, rated by `confidence`.
    D3D11::RenderTarget* ApplyColourKeyMask(float threshold, D3D11::Texture* image, const Core::Colour& keyColour,
                                            float resultScale, int32_t useAlpha, bool mode, bool extended,
                                            RenderContext& ctx,
                                            KeyEdgeConfidence confidence = KeyEdgeConfidence::kOwnAlpha);
    D3D11::RenderTarget* ApplyColourKeyMaskHSV(float absorbX, D3D11::Texture* image, const Core::Colour& keyColour,
                                               float absorbY, float absorbZ, float resultScale, int32_t useAlpha,
                                               bool mode, bool extended, RenderContext& ctx,
                                               KeyEdgeConfidence confidence = KeyEdgeConfidence::kOwnAlpha);
    // A 1 x 1 R32G32B32A32_FLOAT target holding (min x, min y, max x, max y)
    // of the pixels near the key colour in texture coordinates, empty
    // (2, 2, -1, -1) when none; null without either technique.
    D3D11::RenderTarget* GenerateColourBounds(float threshold, D3D11::Texture* image, const Core::Colour& keyColour,
                                              RenderContext& ctx);
    // The sizes of the reduction's targets for an image, first to last.
    static std::vector<std::pair<uint32_t, uint32_t>> ColourBoundsSizes(uint32_t width, uint32_t height);
    D3D11::RenderTarget* FitToBounds(D3D11::Texture* image, D3D11::Texture* bounds, RenderContext& ctx);
    D3D11::RenderTarget* ConvertRGBToHSV(D3D11::Texture* image, RenderContext& ctx);

    // ---- Depth-camera image operations ----------------------------------------------
    // Raw depth images are 16-bit (R16_UNORM here); near and far planes are
    // fractions 0..1 of the camera's range, mapped onto its raw scale over
    // 32767: the first generation (near x 32000 + 3200) / 32767, the second
    // near x 8000 / 32767. Each draws into the caller's target; without the
    // main effect, a target or a depth image it draws nothing.
    static constexpr float kKinectClipSoftness = 500.0f;
    // The THRESHOLD (near) and EDGETHRESHOLD (far) values of a plane.
    static float KinectClipLimit(float plane, bool secondGeneration);
    // Binds a raw depth image to the depth-camera passes, read normalised
    // (R16_UNORM) or as integers (R16_UINT, the devices' images) by its
    // format; null unbinds both.
    void SetDepthImage(D3D11::Texture* depth);
    // A target of the depth image's size in R16_UNORM: holes (0 or 65535)
    // take the mean of their measured neighbours.
    void FillHolesKinect(D3D11::RenderTarget* target, D3D11::Texture* depth, RenderContext& ctx);
    // The colour image (or, without one, white) clipped by the depth between
    // the planes, centred in the target; the motion-vector image remaps
    // colour pixels to depth pixels on the second generation. A target
    // smaller than the source draws nothing and is reported.
    void CopyKinect(D3D11::RenderTarget* target, D3D11::Texture* colour, D3D11::Texture* depth, float nearPlane,
                    float farPlane, bool secondGeneration, float clipHardness, float depthScale,
                    const Core::Vector2& colourSampleOffset, D3D11::Texture* motionVectors, RenderContext& ctx);
    // The depth image on the first generation's scale over 32767 times the
    // depth scale, into a target of its size (R32_FLOAT or RGBA8).
    void CopyKinectDepth(D3D11::RenderTarget* target, D3D11::Texture* depth, bool secondGeneration,
                         float depthScale, RenderContext& ctx);
    // The colour image with alpha kept where the depth surface lies inside
    // the bounds box and faces the surface direction.
    void KinectSurfaceMask(D3D11::RenderTarget* target, D3D11::Texture* colour, D3D11::Texture* depthFloat,
                           const Core::Matrix& bounds, const Core::Vector3& surfaceDirection, float resultScale,
                           RenderContext& ctx);

    // ---- Morphology and neighbourhood filters -------------------------------------
    // Shapes of erosion and dilation: 0 the 3 x 3 block, 1 horizontal, 2
    // vertical (three pixels), 3 the pixel and its diagonal neighbours, 4 the
    // pixel and its edge neighbours; another shape draws nothing. The blend
    // amount mixes the filtered pixel over the input (1 the filter alone).
    // Given a target they draw into it and answer it; without one they answer
    // a new locked target of the input's size and format.
    static constexpr int32_t kMorphologyShapes = 5;
    D3D11::RenderTarget* Erode(D3D11::Texture* input, RenderContext& ctx, D3D11::RenderTarget* target,
                               float blendAmount, int32_t shape);
    D3D11::RenderTarget* Dilate(D3D11::Texture* input, RenderContext& ctx, D3D11::RenderTarget* target,
                                float blendAmount, int32_t shape);
    // Closing (dilation, then erosion) and opening (erosion, then dilation)
    // of the target in place, through one scratch target of the cache.
    void Close(D3D11::RenderTarget* target, RenderContext& ctx);
    void Open(D3D11::RenderTarget* target, RenderContext& ctx);
    // Each pixel takes the longest velocity of its 3 x 3 block.
    D3D11::RenderTarget* DilateVelocities(D3D11::Texture* velocities, RenderContext& ctx);
    // Separable 5-tap binomial (1 4 6 4 1 / 16): "SmoothX" into a scratch
    // target of the input's size and format, "SmoothY" into the caller's
    // target, else into a new one of the input's size, which is answered.
    D3D11::RenderTarget* Smooth(D3D11::Texture* input, RenderContext& ctx, D3D11::RenderTarget* target = nullptr);
    // The same with the target as its own input.
    void SmoothInPlace(D3D11::RenderTarget* target, RenderContext& ctx);
    // Separable nine-pixel box, into a new target of the input's size.
    D3D11::RenderTarget* DirectBlur(D3D11::Texture* input, RenderContext& ctx);
    // Red, green and blue rounded to multiples of 1 / levels (levels at least
    // 1), mixed over the input by the blend amount.
    D3D11::RenderTarget* BitCrush(D3D11::Texture* input, RenderContext& ctx, float levels, float blendAmount);
    // The level count the crush binds: the count when above 1, else 1.
    static float BitCrushLevels(float levels);
    // The input with its alpha weighted by the difference image's luminance
    // times alpha.
    D3D11::RenderTarget* DifferenceWeightAlpha(D3D11::Texture* input, D3D11::Texture* difference,
                                               RenderContext& ctx, float alpha);

    // ---- Single-pass image filters ---------------------------------------------
    // Each binds its values, draws one full-screen pass of its technique and
    // answers a new locked target of the input's size and format (unless
    // stated), or draws into the caller's target for the "Into" forms.
    // Without the main effect they answer null and draw nothing; a missing
    // technique answers the target undrawn.

    // Offsets, rotation (radians) and scales place the image about the
    // centre of its texture coordinates; the source offsets are per-axis
    // edge modes: 1 repeats, 2 gives transparent black outside the image,
    // anything else clamps.
    D3D11::RenderTarget* TransformVideo(float offsetX, D3D11::Texture* input, RenderContext& ctx, float offsetY,
                                        float rotation, float scaleX, float scaleY, uint32_t sourceOffsetX,
                                        uint32_t sourceOffsetY);
    // The matrix that maps an output texture coordinate back to its source.
    static Core::Matrix VideoTransformMatrix(float offsetX, float offsetY, float rotation, float scaleX,
                                             float scaleY);
    D3D11::RenderTarget* TransformVideoWithMatrix(D3D11::Texture* input, RenderContext& ctx,
                                                  const Core::Matrix& matrix);
    // Mirrors about the line through (threshold, edgeThreshold) at the
    // angle resultScale.
    D3D11::RenderTarget* MirrorVideo(float threshold, D3D11::Texture* input, RenderContext& ctx,
                                     float edgeThreshold, float resultScale);
    D3D11::RenderTarget* Greyscale(float resultScale, D3D11::Texture* input, RenderContext& ctx, float threshold);
    void GreyscaleInto(D3D11::RenderTarget* destination, D3D11::Texture* input, RenderContext& ctx,
                       float resultScale, float threshold);
    // mode 0 keeps what lies above the threshold, 1 below, any other both
    // sides; mask blend mode 1 writes the falloff as a grey mask.
    D3D11::RenderTarget* ThresholdProcess(float threshold, D3D11::Texture* input, RenderContext& ctx,
                                          float minimumDistance, float resultScale, int32_t mode,
                                          int32_t maskBlendMode, float blendAmount);
    // The mean brightness picks a texel of the palette's width.
    D3D11::RenderTarget* Recolour(float resultScale, D3D11::Texture* input, D3D11::Texture* palette,
                                  float minimumDistance, float blendAmount, RenderContext& ctx);
    // With absolute set, |input - other|; else the positive part.
    D3D11::RenderTarget* FrameDifference(float resultScale, D3D11::Texture* input, D3D11::Texture* other,
                                         bool absolute, RenderContext& ctx);
    D3D11::RenderTarget* MedianFilter3x3(float blendAmount, D3D11::Texture* input, RenderContext& ctx);
    // Type 0 minimum, 1 maximum, 2 mean, 3 per-channel median over the
    // input and the previous frames (two to five of them by the kernel
    // width); another type answers the target undrawn.
    D3D11::RenderTarget* TemporalFilter(D3D11::Texture* input, const VisionHistoryFrames& history,
                                        uint32_t kernelWidth, int32_t filterType, RenderContext& ctx);
    // An R8G8B8A8 normal map of the input's luminance.
    D3D11::RenderTarget* GenerateNormalMap(float resultScale, D3D11::Texture* input,
                                           const Core::Vector3& normalScale, RenderContext& ctx);
    // Codes per output channel: 0 red, 1 green, 2 blue, 3 alpha, 4 the mean
    // of red, green and blue, 5 one, any other zero.
    D3D11::RenderTarget* Swizzle(D3D11::Texture* input, RenderContext& ctx, int32_t red, int32_t green,
                                 int32_t blue, int32_t alpha);
    void SwizzleInto(D3D11::RenderTarget* destination, D3D11::Texture* input, RenderContext& ctx, int32_t red,
                     int32_t green, int32_t blue, int32_t alpha);
    // The matrix and offset a set of codes binds.
    static void SwizzleMatrix(const int32_t codes[4], Core::Matrix& matrix, Core::Vector4& offset);
    // Maps inMin..inMax onto outMin..outMax; clamp limits the position to
    // the range first.
    D3D11::RenderTarget* RangeRemap(float inMin, D3D11::Texture* input, RenderContext& ctx, float inMax,
                                    float outMin, float outMax, bool clamp, float blendAmount);
    // Resamples the edge texture up to the input's size, guided by the
    // input's colours, for passCount passes; null for none.
    D3D11::RenderTarget* EvaluateColourSegmentation(float edgeThreshold, D3D11::Texture* input,
                                                    D3D11::Texture* edges, int32_t passCount, RenderContext& ctx);
    // The first pass's step between the input's pixels: the smallest t >= 1
    // with |t e - c| no greater than |2 t e - c|.
    static int32_t SegmentationKernelWidth(uint32_t inputWidth, uint32_t edgeWidth);

    // ---- Edges, fills, ray casts and histograms ---------------------------------
    // Each answers a new locked target of the input's size, or null without
    // the main effect, an input or a cache; the targets and buffers of the
    // intermediate passes are back in the cache on return.

    // Luminance gradient by central differences kernelWidth pixels apart
    // (at least 1); the length times the result scale, zero below the
    // threshold, mixed over the input by the blend amount. Input's format.
    D3D11::RenderTarget* EdgeDetect(D3D11::Texture* input, RenderContext& ctx, int32_t kernelWidth, float threshold,
                                    float resultScale, float blendAmount);
    // The same measure with the 3 x 3 Sobel kernels.
    D3D11::RenderTarget* EdgeDetectSobel(D3D11::Texture* input, RenderContext& ctx, float blendAmount,
                                         float threshold, float resultScale);
    // The signed Sobel gradient (x, y) times the result scale, zero where
    // its length is below the threshold; always R16G16_FLOAT.
    static constexpr uint32_t kEdgeGradientFormat = 34; // R16G16_FLOAT
    D3D11::RenderTarget* EdgeDetectSobelXY(D3D11::Texture* input, RenderContext& ctx, float threshold,
                                           float resultScale);
    // Thin edges from a gradient image (EdgeDetectSobelXY's): a pixel keeps
    // its scaled strength when it is no weaker than both neighbours along
    // its gradient and passes the threshold; mixed over the input by the
    // blend amount, R8G8B8A8.
    D3D11::RenderTarget* NonMaximalSupressEdges(D3D11::Texture* input, RenderContext& ctx,
                                                D3D11::Texture* edgeTexture, float blendAmount, float threshold,
                                                float resultScale);
    // Of an edge image: the share of edge pixels (red times the result
    // scale above the threshold) about each pixel, counted over 4 x 4
    // blocks of a quarter-size image smoothed twice; shares below the
    // minimum distance give zero.
    D3D11::RenderTarget* CalculateEdgeDensity(D3D11::Texture* input, RenderContext& ctx, float threshold,
                                              float resultScale, float minimumDistance);
    // Seeds are the input's pixels with alpha above one half that lie off
    // the edges (edge red no greater than the edge threshold); each pass
    // hands a filled pixel's colour to its four neighbours off the edges,
    // so after n passes the fill reaches n steps. R8G8B8A8; the empty part
    // is transparent black. With no passes the seeds are answered.
    D3D11::RenderTarget* FloodFill(D3D11::Texture* input, D3D11::Texture* edgeTexture, uint32_t passCount,
                                   RenderContext& ctx, float edgeThreshold);
    // Eight rays from each pixel, one pixel per step times the minimum
    // distance (at least 1), up to kRaySteps steps, look for an edge (edge
    // red above the threshold); the input is scaled by the share of rays
    // that found one times the result scale, so enclosed areas stay.
    static constexpr int32_t kRaySteps = 64;
    D3D11::RenderTarget* RaycastFill(D3D11::Texture* input, D3D11::Texture* edgeTexture, float threshold,
                                     float resultScale, RenderContext& ctx, float minimumDistance);
    // A light at the position's x, y (normalised image coordinates) shines
    // across the image: the ray from each pixel to it loses
    // exp(-absorption x step) per step through pixels whose luminance is
    // above the threshold; the light's colour times what is left times the
    // result scale is added to the input.
    D3D11::RenderTarget* RaycastLighting(D3D11::Texture* input, float resultScale, const Core::Vector3& lightPosition,
                                         const Core::Colour& colour, const Core::Vector3& colourAbsorption,
                                         RenderContext& ctx, float minimumDistance, float threshold);
    // Equalises the luminance between the bins of the two levels (0..1):
    // a 256-bin luminance histogram and its running sum are built on the
    // GPU, and each pixel's colour is scaled so that its luminance becomes
    // minimum + (maximum - minimum) x the share of pixels of that range at
    // or below it, mixed over the input by the blend amount. R8G8B8A8.
    static constexpr uint32_t kHistogramBins = 256;
    D3D11::RenderTarget* NormaliseLuminanceHistogram(D3D11::Texture* input, RenderContext& ctx, float blendAmount,
                                                     float minimumLevel, float maximumLevel);
    // The bin range the levels give: maximum truncated to 1..255, minimum
    // to 0..maximum - 1.
    static void HistogramBinRange(float minimumLevel, float maximumLevel, int32_t& minimumBin, int32_t& maximumBin);

    // ---- Feature-point tracking by pyramid block matching -------------------------
    // Moves the current points (float2 pixel positions, one per element of
    // the current buffer, the first `word 0 of the count buffer` of them
    // valid) from the previous image to the current one: each is predicted
    // from its last two positions, refined on three pyramid levels by 14 x 14
    // block matching over an 11 x 11 window, kept at its estimate where the
    // best cost passes the maximum error, and moved at most the maximum
    // distance. The accumulated error buffer (a float per point, the
    // caller's, cleared once) becomes max(0.95 x itself, this frame's error).
    // Answers a new buffer of the tracked positions, as many elements as the
    // current buffer, locked in the cache's structured-buffer pool for the
    // caller (entries past the count are all ones); null without the
    // block-match effect, a current buffer, both images, the count buffer or
    // a cache. Without a previous buffer every point is predicted where it
    // is.
    //
    // BlockMatchFeaturePoints keeps the count on the GPU (indirect
    // dispatches) and, given a target list, snaps every tracked point to the
    // nearest target within 15 pixels. BlockMatchPoints sizes its dispatches
    // from the current buffer's element count and takes no target.
    static constexpr uint32_t kBlockMatchMaxPoints = 4194304;
    static constexpr int32_t kBlockMatchLevels = 3;
    static constexpr uint32_t kBlockMatchThreads = 64;
    D3D11::StructuredBuffer* BlockMatchFeaturePoints(RenderContext& ctx, D3D11::StructuredBuffer* target,
                                                     D3D11::StructuredBuffer* current,
                                                     D3D11::StructuredBuffer* previous,
                                                     D3D11::StructuredBuffer* accumulatedError,
                                                     D3D11::Texture* currentImage, D3D11::Texture* previousImage,
                                                     D3D11::RawBuffer* count, float distanceBias,
                                                     float maxErrorThreshold, float maxMoveDistancePerFrame);
    D3D11::StructuredBuffer* BlockMatchPoints(RenderContext& ctx, D3D11::StructuredBuffer* target,
                                              D3D11::StructuredBuffer* current, D3D11::StructuredBuffer* previous,
                                              D3D11::StructuredBuffer* accumulatedError,
                                              D3D11::Texture* currentImage, D3D11::Texture* previousImage,
                                              D3D11::RawBuffer* count, float distanceBias, float maxErrorThreshold,
                                              float maxMoveDistancePerFrame);
    // One compute pass of the last block-match call: its technique, its
    // groups (x times y as dispatched; 0 when the count on the GPU sized
    // it) and the pyramid level it matched on (-1 for the other passes).
    struct BlockMatchPass
    {
        const char* technique = nullptr;
        uint32_t groups = 0;
        bool indirect = false;
        int32_t level = -1;
    };
    // The passes of the last block-match call in order, for callers that
    // check what ran; its storage is reused from call to call.
    std::vector<BlockMatchPass> m_blockMatchPasses;

    // ---- Stereo disparity, depth masks and signed distance fields ----------------
    // The disparity operations run the stereo effect's passes over a
    // side-by-side image (left eye in the left half). An error array is a
    // four-slice RGBA8 texture array with unordered access from the cache's
    // texture-array pool holding, per pixel of one eye's half, the matching
    // errors of sixteen candidate disparities (error k in slice k >> 2,
    // channel k & 3). Every returned array or target is locked for the
    // caller, who unlocks it in its pool; without the stereo effect, an
    // input or a cache they answer null.
    static constexpr uint32_t kDisparityCount = 16;
    static constexpr uint32_t kDisparitySlices = 4;
    static constexpr uint32_t kDisparityGroupSide = 8;
    static constexpr uint32_t kDisparityFormat = 28; // R8G8B8A8_UNORM
    static constexpr uint32_t kSignedDistanceFormat = 54; // R16_FLOAT
    // Kernel sizes below this smooth over 5 x 5 pixels, others 21 x 21.
    static constexpr int32_t kLargeDisparityKernel = 9;
    // A level's error array: half the colour image's width (rounded down) by
    // its height.
    static std::pair<uint32_t, uint32_t> DisparityArraySize(uint32_t imageWidth, uint32_t imageHeight);
    // The 8 x 8 groups that cover an array of that size: a remainder takes
    // one group more, so the last rows and columns are written too.
    static std::pair<uint32_t, uint32_t> DisparityGroups(uint32_t width, uint32_t height);
    // Where the eye's half starts in a colour image of that width: 0 for the
    // left eye, half the width for the right.
    static uint32_t DisparityOffset(uint32_t colourWidth, bool leftEye);
    // The level-0 errors of one eye. The interocular distance scales the
    // candidate shifts (1 spreads them over the whole width); the back-plane
    // bias is taken off error 0.
    D3D11::TextureArray* GenerateDisparityArray(float interocularDistance, D3D11::Texture* stereoImage,
                                                float backPlaneBias, bool leftEye, RenderContext& ctx);
    // The errors averaged edge-aware over 5 x 5 (kernel below 9) or 21 x 21
    // pixels, weighed by exp(-edge threshold x colour difference) in the
    // eye's half of the colour image of the level (twice the array's width).
    D3D11::TextureArray* SmoothDisparityArray(D3D11::Texture* colour, D3D11::TextureArray* errors, float edgeThreshold,
                                              int32_t kernelSize, bool leftEye, RenderContext& ctx);
    // Half the width and height, each pixel taking source pixel (2x, 2y).
    D3D11::TextureArray* DownsampleDisparities(D3D11::TextureArray* errors, RenderContext& ctx);
    // The coarse errors carried up to the fine array's size, guided by both
    // levels' colours; the fine errors keep the previous-level weight of
    // their own difference.
    D3D11::TextureArray* UpsampleDisparities(D3D11::Texture* fineColour, D3D11::Texture* coarseColour,
                                             D3D11::TextureArray* fine, D3D11::TextureArray* coarse, bool leftEye,
                                             float previousWeight, RenderContext& ctx);
    // Three levels down and back up; every intermediate goes back to the
    // cache, the smoothed level-0 array is answered.
    D3D11::TextureArray* SmoothDisparityPyramid(D3D11::Texture* stereoImage, D3D11::TextureArray* errors,
                                                float edgeThreshold, bool leftEye, RenderContext& ctx);
    // An RGBA8 target of the array's size: (k + f) / 16 in red, green and
    // blue for the lowest error k and its sub-step f, alpha 1.
    D3D11::RenderTarget* GetBestDisparityWeight(D3D11::TextureArray* errors, RenderContext& ctx);
    // White where both eyes' disparities lie strictly between the clips,
    // black elsewhere, of the left texture's size. It reads the interocular
    // distance GenerateDisparityArray bound last.
    D3D11::RenderTarget* GenerateMaskFromDisparity(D3D11::Texture* left, D3D11::Texture* right,
                                                   D3D11::Texture* stereoImage, float nearClip, float farClip,
                                                   RenderContext& ctx);
    // Draws error plane index (0..15) as grey into tile (index & 3,
    // index >> 2) of a 4 x 4 grid over whatever is bound.
    void CopyDisparityToScreen(D3D11::TextureArray* errors, int32_t index, RenderContext& ctx);
    // Where the tile of a plane lies, in viewport fractions (y down).
    static Core::Vector2 DisparityTilePosition(int32_t index);
    static constexpr float kDisparityTileSize = 0.25f;
    // R16_FLOAT of the mask's size: the distance to the nearest pixel of the
    // other state within 7 pixels, in texture-coordinate units, negative
    // inside (red above one half).
    D3D11::RenderTarget* GenerateSignedDistanceField(D3D11::Texture* mask, RenderContext& ctx);
    D3D11::RenderTarget* CombineSignedDistanceFieldLevels(D3D11::Texture* mask, RenderContext& ctx);
    // White inside threshold x 0.02 of the field, black beyond (threshold +
    // edge threshold) x 0.02, the luminance mask in between; RGBA8 of the
    // image's size.
    D3D11::RenderTarget* CombineDepthAndLumaMasks(D3D11::Texture* image, D3D11::Texture* edges,
                                                  D3D11::Texture* delta, float threshold, float edgeThreshold,
                                                  RenderContext& ctx);
    static constexpr float kMaskCombineScale = 0.02f;

    // ---- Optical flow, motion vectors and motion resampling --------------------
    // Flow fields are R32G32_FLOAT targets holding each pixel's motion in
    // pixels of its level (x right, y down). The estimators compare
    // greyscale pyramids of the two frames: level 0 the frame's greyscale,
    // each further level the smoothed level above halved. Every result is
    // a new locked target (the motion vectors a locked texture of the
    // cache's texture pool) that the caller gives back; null without the
    // main effect or a frame.
    static constexpr uint32_t kFlowFormat = 16;         // R32G32_FLOAT
    static constexpr uint32_t kVelocityAngleFormat = 34; // R16G16_FLOAT
    static constexpr uint32_t kMotionVectorFormat = 34;  // R16G16_FLOAT
    static constexpr int32_t kMaxFlowLevels = 16;
    static constexpr int32_t kSimpleFlowLevels = 5;
    static constexpr uint32_t kMotionVectorBlock = 8;
    // The blend factor stops short of 1 so that some of the new flow
    // always comes through.
    static constexpr float kMaxFlowBlend = 0.9999f;
    // The pyramid levels a requested count gives: 0 below 1, at most 16.
    static int32_t OpticalFlowLevels(int32_t levels);
    // The factor of the new flow against the previous one: 1 - blend
    // amount, held to 0..0.9999.
    static float OpticalFlowBlendFactor(float blendAmount);
    // One vector per 8 x 8 block: ceil(side / 8) each way, which is also
    // the group count of the estimate.
    static void MotionVectorSize(uint32_t width, uint32_t height, uint32_t& blocksX, uint32_t& blocksY);
    // Lucas-Kanade flow, coarse to fine over min(levels, 16) levels: each
    // level refines twice the flow of the coarser one; null below 1 level.
    D3D11::RenderTarget* OpticalFlowTrack(D3D11::Texture* current, D3D11::Texture* previous, int32_t levels,
                                          RenderContext& ctx);
    // A cheap gradient flow over five levels: the brightness change along
    // the local gradient, added onto the coarser level's flow.
    D3D11::RenderTarget* OpticalFlowSimple(D3D11::Texture* current, D3D11::Texture* previous, RenderContext& ctx);
    // The motion from `previous` to `current` measured over `levels`
    // pyramid levels (the coarse-to-fine tracker); null without either
    // frame or below 1 level.
    D3D11::RenderTarget* ComputeOpticalFlow(D3D11::Texture* previous, D3D11::Texture* current, int32_t levels,
                                            RenderContext& ctx);
    // The new flow pulled towards the previous one by the blend amount;
    // above 0 the threshold lets the pull fade where the two disagree in
    // direction. Size and format of the new flow.
    D3D11::RenderTarget* BlendOpticalFlow(float blendAmount, D3D11::Texture* newFlow, D3D11::Texture* previousFlow,
                                          float threshold, RenderContext& ctx);
    // Red the flow's direction (atan2(y, x) x 0.160849, 0 for no motion),
    // green its length times the result scale; R16G16_FLOAT.
    D3D11::RenderTarget* GetVelocityAngleMagnitude(float resultScale, D3D11::Texture* flow, RenderContext& ctx);
    // The flow's length times the result scale in red, green and blue,
    // alpha 1, in the format given.
    D3D11::RenderTarget* GetVelocityMagnitudes(float resultScale, D3D11::Texture* flow, uint32_t format,
                                               RenderContext& ctx);
    // Block matching of 8 x 8 pixel blocks over offsets -15..15 in steps
    // of 2: each block's texel of a ceil(w / 8) x ceil(h / 8) R16G16_FLOAT
    // texture holds the motion from the previous frame to the current one.
    // The texture is locked in the cache's texture pool.
    D3D11::Texture* MotionVectorEstimate(D3D11::Texture* current, D3D11::Texture* previous, RenderContext& ctx);
    // The previous frame traced back along the flow by alpha of a frame,
    // averaged over 30 steps; the frame's size and format.
    D3D11::RenderTarget* Retime(D3D11::Texture* frame, D3D11::Texture* previous, D3D11::Texture* flow, float alpha,
                                RenderContext& ctx);
    // The frame smeared back along its flow (at most 8 pixels long, jittered
    // per pixel) over 30 weighted taps; the frame's size and format.
    D3D11::RenderTarget* MotionBlur(D3D11::Texture* frame, D3D11::Texture* previous, D3D11::Texture* flow,
                                    float alpha, RenderContext& ctx);

    // ---- Contour points and contour edges ---------------------------------------
    // The pixels of an image whose red lies above the threshold become a
    // point list (float2 pixel centres behind the buffer's hidden counter,
    // kContourPointCapacity entries, unused ones all ones), and each point is
    // linked to the first point found above, right, lower right or upper
    // right of it; straight runs are then shortened by sixteen passes that
    // drop a point whose neighbours lie in nearly the same direction. The
    // edge buffer holds kContourEdgeSlots point indices per point (all ones
    // where unused), the edge count buffer the links of each point (0 for
    // none or a dropped point). Answers the point buffer and hands out the
    // two edge buffers, all three locked in the cache's structured-buffer
    // pool for the caller; null (outs untouched) without the main effect,
    // an image or a cache. The dispatch arguments of the edge passes are
    // left in the argument buffer: (ceil(count / 64), 1, 1).
    static constexpr uint32_t kContourPointCapacity = 524288;
    static constexpr uint32_t kContourEdgeSlots = 8;
    static constexpr uint32_t kContourSimplifyPasses = 16;
    D3D11::StructuredBuffer* ConnectPointsOnContours(D3D11::StructuredBuffer*& edges,
                                                     D3D11::StructuredBuffer*& edgeCounts, D3D11::Texture* image,
                                                     float threshold, RenderContext& ctx);
    // Draws every link as a line into what is bound, shaded from the point
    // colour at the image's left edge to opaque red at its right edge; the
    // image gives the size the positions are measured in. Uses the effect
    // ConnectPointsOnContours selected.
    void VisualiseContourEdges(RenderContext& ctx, D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* edges,
                               D3D11::StructuredBuffer* edgeCounts, D3D11::Texture* image,
                               const Core::Colour& pointColour);
    // The BASERANDOMVALUE of each simplification pass of the last
    // ConnectPointsOnContours, in order; its storage is reused.
    std::vector<int32_t> m_contourSimplifyPasses;

    // ---- Segment labelling, matching and static bodies ---------------------------
    // A mask (red 0.5 or more, read unfiltered) becomes numbered connected
    // segments: ten labelling passes join neighbouring labels through a
    // union-find table of kSegmentLabelCapacity entries, the used roots are
    // numbered, and segments whose box is kMinSegmentExtent pixels wide or
    // high or less are dropped. Labels are 32-bit, kNoSegment for none. A
    // pixel that finds the label table full takes no label, and the
    // matching and static-body passes cover at most kMaxMatchedSegments
    // segments, so nothing is written past a buffer however large the mask.
    static constexpr uint32_t kSegmentLabelCapacity = 131072;
    static constexpr uint32_t kMaxMatchedSegments = 1024;
    static constexpr uint32_t kSegmentLabellingPasses = 10;
    static constexpr uint32_t kMinSegmentExtent = 8;
    static constexpr uint32_t kNoSegment = 0xFFFFFFFFu;
    static constexpr uint32_t kSegmentBoundsBytes = 16;
    static constexpr uint32_t kSegmentCountWords = 4;
    static constexpr uint32_t kStaticBodyBytes = 48;
    // One frame's segments, each member leased from the render-target cache:
    // the R32_UINT segment number of every pixel, one bounds record per
    // segment (NOT minX, NOT minY, maxX, maxY in pixels, so that all four
    // grow by atomic maximum), the count (word 0 the segments kept), the
    // segment-to-previous map (kNoSegment for none) and the static bodies.
    struct SegmentationResult
    {
        D3D11::RenderTargetLease m_indexTarget;
        D3D11::StructuredBufferLease m_boundsBuffer;
        D3D11::StructuredBufferLease m_countBuffer;
        D3D11::StructuredBufferLease m_mapBuffer;
        D3D11::StructuredBufferLease m_staticBodyBuffer;

        // Gives every member back to the cache; nothing for an empty record.
        void Release();
    };
    // Fills the index target, bounds and count of the record (the old
    // members given back first); everything empty without the main effect,
    // a mask or a cache.
    void GenerateSegments(SegmentationResult& result, D3D11::Texture* mask, RenderContext& ctx);
    // Sets the record's map (a map it held goes back to the cache): each
    // segment's most voted label of the previous frame under its box
    // widened by 8 pixels, on a quarter-size copy of the previous labels.
    // All kNoSegment without a previous index target; no change without
    // both effects.
    void MatchSegments(SegmentationResult& result, const SegmentationResult* previous, RenderContext& ctx);
    // R32_FLOAT of the texture's size: the view depth of the ground point
    // under each segment's foot (the middle of its bottom edge), or under
    // the pixel itself outside segments. Empty without the main effect.
    D3D11::RenderTargetLease GenerateSegmentDepthBuffer(const SegmentationResult& result, D3D11::Texture* texture,
                                                        RenderContext& ctx);
    // kMaxMatchedSegments static bodies: a box standing on the ground
    // between the rays through the segment's bottom corners, its size eased
    // towards the new one from the matched previous body. The caller keeps
    // it in the record. Empty without the main effect.
    D3D11::StructuredBufferLease GenerateGPUStaticBodiesFromSegments(const SegmentationResult& result,
                                                                     const SegmentationResult* previous,
                                                                     RenderContext& ctx);

private:
    // Writes the dispatch arguments of one thread per segment (at most
    // kMaxMatchedSegments) from the count buffer into the argument buffer.
    void GenerateSegmentDispatch(BaseShader& shader, D3D11::StructuredBuffer* count, RenderContext& ctx);
    // The ten labelling passes; the last pass's target, locked.
    D3D11::RenderTargetLease LabelSegments(D3D11::Texture* mask, D3D11::StructuredBuffer* index,
                                           RenderContext& ctx);
    // The full-screen pass of the technique into a new R32_UINT target.
    D3D11::RenderTargetLease DrawSegmentPass(const char* technique, uint32_t width, uint32_t height,
                                             uint32_t format, RenderContext& ctx);

public:

private:
    // The greyscale pyramid of a frame, level 0 first, each level locked in
    // the cache; stops early when a side would reach 0 or the cache has none.
    int32_t BuildFlowPyramid(D3D11::Texture* frame, int32_t levels, RenderContext& ctx,
                             D3D11::RenderTargetLease* pyramid);
    // The coarse-to-fine passes of both estimators over two pyramids.
    D3D11::RenderTarget* RunFlowLevels(D3D11::RenderTargetLease* current, D3D11::RenderTargetLease* previous,
                                       int32_t levels, const char* coarsest, const char* finer, bool bindScaling,
                                       RenderContext& ctx);
    // The flow passes' textures back off the effect.
    void UnbindFlowInputs();

public:

    // The main effect, selected by the first operation; null without a
    // device or when its blob did not load.
    BaseShader* GetShader();
    // A shader of the project's own in place of the main effect; null goes
    // back to the main effect at the next operation. Not owned.
    void SetReplacementShader(BaseShader* shader) { m_selectedEffect = shader; }
    // The effect chosen so far: the replacement, the main effect once an
    // operation took it, or null.
    BaseShader* GetSelectedShader() const { return m_selectedEffect; }
    BaseShader* GetSegmentMatchShader() { return Take() ? m_segmentMatchEffect.Get() : nullptr; }
    BaseShader* GetBlockMatchShader() { return Take() ? m_blockMatchEffect.Get() : nullptr; }
    // The stereo effect is selected from the start: both point at the one
    // reference this instance holds.
    BaseShader* GetStereoShader() { return Take() ? m_selectedStereoEffect : nullptr; }
    BaseGeometry* GetFullScreenTriangle() { return Take() ? m_fullScreenTriangle.Get() : nullptr; }
    BaseGeometry* GetQuad() { return Take() ? m_quad.Get() : nullptr; }
    BaseGeometry* GetEmptyGeometry() { return Take() ? m_emptyGeometry.Get() : nullptr; }
    D3D11::DrawIndirectArgumentBuffer* GetArgumentBuffer() { return Take() ? m_arguments.Get() : nullptr; }
    D3D11::GenerateDrawCall* GetDrawCallGenerator() { return Take() ? m_drawCall.Get() : nullptr; }
    D3D11::ConstantBuffer* GetRegionBuffer() { return Take() ? m_regionBuffer.Get() : nullptr; }

private:
    static constexpr uint32_t kPointBytes = 8;
    // Takes the shared objects once a device is there; false without one.
    bool Take();
    // A cleared corner buffer with its counter reset, locked; null without
    // a cache.
    static D3D11::StructuredBuffer* NewCornerBuffer(RenderContext& ctx);
    // The mask passes' common steps: a cleared target of the image, drawn.
    D3D11::RenderTarget* DrawClearedKey(D3D11::Texture* image, RenderContext& ctx, const char* technique);
    D3D11::RenderTarget* ColourKeyMask(D3D11::Texture* image, RenderContext& ctx, const char* technique,
                                       int32_t useAlpha, bool mode, bool extended, KeyEdgeConfidence confidence);
    // Draws every pass of the technique with the full-screen triangle into
    // what is bound, with the context's parameters bound first unless told
    // not to; false when the technique is missing.
    bool Run(const char* technique, RenderContext& ctx, bool bindContext = true);
    // Pushes the target, runs the technique, pops; the input textures set
    // before are unbound afterwards so the target may be read next.
    void DrawInto(D3D11::RenderTarget* target, const char* technique, RenderContext& ctx);
    // A new target of the input's size in the format, the input bound and
    // the technique drawn; the filters' further inputs are unbound after.
    D3D11::RenderTarget* DrawFilter(D3D11::Texture* input, RenderContext& ctx, const char* technique,
                                    uint32_t format);
    // Erosion or dilation with the technique of the shape.
    D3D11::RenderTarget* Morphology(const char* const techniques[], D3D11::Texture* input, RenderContext& ctx,
                                    D3D11::RenderTarget* target, float blendAmount, int32_t shape);
    // A new locked target of the size and format from the context's cache.
    static D3D11::RenderTarget* NewTarget(RenderContext& ctx, uint32_t width, uint32_t height, uint32_t format);
    void SetTexture(const char* semantic, D3D11::Texture* texture);
    void UnbindInputs();
    void SetCopySize(D3D11::Texture* input);
    void SetBlendMode(RenderContext& ctx, int32_t mode);
    // The screen copies: sizes and background, then the technique into
    // whatever is bound.
    void DrawToScreen(D3D11::Texture* texture, RenderContext& ctx, const char* technique);
    // The stack the target was pushed on, null when it was not.
    static D3D11::RenderTargetStack* PushTarget(D3D11::RenderTarget* target, RenderContext& ctx);

    SharedRef<D3D11::DrawIndirectArgumentBuffer> m_arguments;
    SharedRef<BaseGeometry> m_fullScreenTriangle;
    SharedRef<BaseGeometry> m_quad;
    SharedRef<BaseGeometry> m_emptyGeometry;
    BaseShader* m_selectedEffect = nullptr;
    SharedRef<BaseShader> m_mainEffect;
    BaseShader* m_selectedSegmentMatchEffect = nullptr;
    SharedRef<BaseShader> m_segmentMatchEffect;
    BaseShader* m_selectedBlockMatchEffect = nullptr;
    SharedRef<BaseShader> m_blockMatchEffect;
    BaseShader* m_selectedStereoEffect = nullptr;
    SharedRef<BaseShader> m_stereoEffect;
    SharedRef<D3D11::GenerateDrawCall> m_drawCall;
    SharedRef<D3D11::ConstantBuffer> m_regionBuffer;
    // Taken once: objects that failed are not made again on every draw.
    bool m_taken = false;
};

} // namespace Halvenmark::Fwd
