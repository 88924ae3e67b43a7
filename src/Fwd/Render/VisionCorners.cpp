// Corner and feature-point detection of VisionProcessingUtils: detector
// passes append pixel positions to a corner buffer and write each corner's
// list index into an index target; the thinning passes then keep the
// strongest corner within a minimum distance, with the corner count never
// leaving the GPU.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Scenegraph/Objects/Region2DNode.h"

namespace Halvenmark::Fwd {

namespace {

// Formats of the three scratch targets: the gradient tensor, the list index of the corner at a
// pixel, and the edge circle weight.
constexpr uint32_t kCornerTensorFormat = 10; // R16G16B16A16_FLOAT
constexpr uint32_t kCornerIndexFormat = 42;  // R32_UINT
constexpr uint32_t kCornerWeightFormat = 54; // R16_FLOAT
// Corners handled by one compute group; group counts are derived from it, so it has to match the
// thread count in the shaders.
constexpr uint32_t kCornersPerGroup = 64;
constexpr uint32_t kPointListTopology = 1;
constexpr uint32_t kCountBytes = 16;
constexpr uint32_t kStatusBytes = 4;
constexpr uint32_t kScoreBytes = 4;
// The edge image FindGoodCorners makes when given none: central
// differences one pixel apart, gradient lengths scaled by 30, drawn over the
// image entirely.
constexpr int32_t kGoodCornerEdgeKernel = 1;
constexpr float kGoodCornerEdgeScale = 30.0f;
constexpr float kGoodCornerEdgeBlend = 1.0f;
// The edge image EvaluateEdgeCircleWeight makes when given none: Sobel
// gradients, unscaled and unthresholded, thinned to their ridges.
constexpr float kJunctionEdgeThreshold = 0.0f;
constexpr float kJunctionEdgeScale = 1.0f;
constexpr float kJunctionEdgeBlend = 1.0f;

} // namespace

// The distance the detector passes use, held between kMinCornerDistance and kMaxCornerDistance.
float VisionProcessingUtils::DetectorMinimumDistance(float minimumDistance)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also yields the
    // minimum.
    if (!(minimumDistance > kMinCornerDistance))
        return kMinCornerDistance;
    return std::min(minimumDistance, kMaxCornerDistance);
}

// Unlike the detector's distance this may be zero: zero, negative and NaN input all give 0, and
// only the upper limit is shared.
float VisionProcessingUtils::ThinningMinimumDistance(float minimumDistance)
{
    return minimumDistance > 0.0f ? std::min(minimumDistance, kMaxCornerDistance) : 0.0f;
}

// Lays the points of all regions end to end and gives each region a row with its offset and count.
// Regions of 4 and 3 points give the rows (0, 4) and (4, 3), with 7 points in total and
// m_numRegions 2.
void VisionProcessingUtils::PackRegions(const RegionPoints* regions, int32_t count, RegionConstantBufferData& data)
{
    // Clears the whole block, so rows and points past the used ones read as zero.
    std::memset(&data, 0, sizeof(data));
    int32_t points = 0;
    int32_t n = 0;
    for (int32_t i = 0; regions && i < count && points < kMaxRegionPoints; ++i)
    {
        // A negative count is treated as an empty region.
        const int32_t m = std::max(regions[i].count, 0);
        // A region that does not fit is left out whole, never cut short, and the loop goes on.
        // With room for 5 more points, a region of 6 is skipped and a later one of 5 still goes
        // in.
        if (points + m > kMaxRegionPoints || n >= kMaxRegions || (m > 0 && !regions[i].points))
            continue;
        for (int32_t k = 0; k < m; ++k)
        {
            data.m_regionPoints[points + k][0] = regions[i].points[k].x;
            data.m_regionPoints[points + k][1] = regions[i].points[k].y;
        }
        // The offset is taken before `points` advances, so it names this region's first point.
        data.m_regionOffsetsCounts[n][0] = uint32_t(points);
        data.m_regionOffsetsCounts[n][1] = uint32_t(m);
        ++n;
        points += m;
    }
    // Counts the regions packed, which can be fewer than `count`.
    data.m_numRegions = uint32_t(n);
}

// Gathers the nodes' outlines and uploads them. Null nodes are skipped and do not use up a place
// in the list.
void VisionProcessingUtils::UploadRegions(Scenegraph::Region2DNode* const* regions, int32_t count)
{
    RegionPoints list[kMaxRegionPoints] = {};
    int32_t listed = 0;
    for (int32_t i = 0; regions && i < count && listed < kMaxRegionPoints; ++i)
    {
        if (!regions[i])
            continue;
        // The points are brought up to date before their address and number are read.
        regions[i]->UpdatePoints();
        // Stores only the address of the node's points; they are copied when UploadRegionPoints
        // packs them, within this call.
        list[listed++] = RegionPoints{regions[i]->GetPoints(), regions[i]->GetNumPoints()};
    }
    // Called even when nothing was listed: that uploads a region count of zero, so the regions of
    // an earlier detection do not stay in force.
    UploadRegionPoints(list, listed);
}

void VisionProcessingUtils::UploadRegionPoints(const RegionPoints* regions, int32_t count)
{
    BaseShader* shader = GetShader();
    D3D11::ConstantBuffer* buffer = m_regionBuffer.Get();
    if (!shader || !buffer)
        return;
    // The structure is written straight into the constant buffer, so its size must equal the size
    // the buffer has.
    static_assert(sizeof(RegionConstantBufferData) == kRegionBufferBytes);
    auto* data = static_cast<RegionConstantBufferData*>(buffer->Lock());
    if (!data)
        return;
    // Fills every byte of the locked buffer, so nothing depends on what the lock returned in it.
    PackRegions(regions, count, *data);
    // Unlocked before it is bound, so the shader sees the finished contents.
    buffer->Unlock();
    if (D3D11::ShaderParam* param = shader->GetParamByName("RegionConstantBuffer"))
        param->Set(buffer);
}

// Returns an empty append list that is still locked, or null. The caller must put it in a lease or
// pass it on as its own result.
D3D11::StructuredBuffer* VisionProcessingUtils::NewCornerBuffer(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::StructuredBuffer* buffer =
        cache ? cache->GetStructuredBuffer(kCornerCapacity, kCornerBytes, false, true) : nullptr;
    if (!buffer)
        return nullptr;
    buffer->ClearUAVUint(0xFFFFFFFFu);
    // Clearing the contents leaves the append counter alone, so it is reset separately; otherwise
    // appends would start after the earlier entries.
    buffer->ResetCounter();
    return buffer;
}

// Makes a smoothed gradient tensor of the image, appends the corners found in it and returns the
// thinned list, whose lock goes to the caller. Scratch targets and the unthinned list go back to
// the cache on every path.
D3D11::StructuredBuffer* VisionProcessingUtils::ExtractCorners(float minimumDistance, D3D11::Texture* image,
                                                               RenderContext& ctx, float threshold,
                                                               Scenegraph::Region2DNode* const* regions,
                                                               int32_t regionCount, float resultScale)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !image || !cache)
        return nullptr;
    const uint32_t width = image->m_desc.width;
    const uint32_t height = image->m_desc.height;
    UploadRegions(regions, regionCount);
    shader->SetParam("RESULTSCALE", resultScale);
    shader->SetParam("KERNELWIDTH", 1u);
    // The shader is shared, and ConnectPointsOnContours leaves its last pass number in this
    // parameter.
    shader->SetParam("BASERANDOMVALUE", int32_t(0));
    D3D11::RenderTargetLease tensor = HoldVisionTarget(*cache, NewTarget(ctx, width, height, kCornerTensorFormat));
    if (!tensor)
        return nullptr;
    SetTexture("INPUTTEXTURE", image);
    DrawInto(tensor, "EdgeDetectEigenValues", ctx);
    // Smoothing comes before extraction, so the corner measure draws on a neighbourhood and not on
    // a single pixel's gradient.
    SmoothInPlace(tensor, ctx);

    shader->SetParam("THRESHOLD", threshold);
    const D3D11::StructuredBufferLease corners = HoldVisionBuffer(*cache, NewCornerBuffer(ctx));
    // Requested only when the corner list exists, so testing `index` covers both.
    const D3D11::RenderTargetLease index =
        HoldVisionTarget(*cache, corners ? NewTarget(ctx, width, height, kCornerIndexFormat) : nullptr);
    if (!index)
        return nullptr;
    // The detector's own limit applies to this pass only; ReduceCornersIterative sets the
    // parameter again from the unclamped distance.
    shader->SetParam("MINIMUMDISTANCE", DetectorMinimumDistance(minimumDistance));
    SetWritable(*shader, "RWCORNERBUFFER", corners);
    // The extraction reads the tensor where the first pass read the image.
    SetTexture("INPUTTEXTURE", tensor->m_texture.Get());
    DrawInto(index, "ExtractCorners", ctx);
    // The thinning reads this list as CORNERBUFFER, which is not possible while it is bound for
    // writing.
    SetWritable(*shader, "RWCORNERBUFFER", nullptr);
    // Not needed any further, so it returns to the cache before the thinning leases its own
    // buffers.
    tensor.Reset();

    // Scores the corners on the original image, not on the tensor. `corners` and `index` are held
    // until this call is done.
    return ReduceCornersIterative(image, index->m_texture.Get(), corners, minimumDistance, ctx);
}

// Weighs every pixel from the edge image, extracts junction corners from the weights and thins
// them. The caller owns the returned list; null means that an input or a scratch resource was
// missing.
D3D11::StructuredBuffer* VisionProcessingUtils::EvaluateEdgeCircleWeight(
    D3D11::Texture* image, D3D11::Texture* edges, RenderContext& ctx, float minimumDistance, float junctionThreshold,
    float angleThreshold, float circleThreshold, Scenegraph::Region2DNode* const* regions, int32_t regionCount)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !image || !cache)
        return nullptr;
    const uint32_t width = image->m_desc.width;
    const uint32_t height = image->m_desc.height;
    // Without an edge image of the caller's, the image's Sobel gradients are
    // thinned to their ridges; the gradient image goes back at once.
    D3D11::RenderTargetLease ownEdges;
    // Declared outside this block because `edges` will point into the thinned image, which has to
    // last through the weighting pass.
    if (!edges)
    {
        const D3D11::RenderTargetLease gradients =
            HoldVisionTarget(*cache, EdgeDetectSobelXY(image, ctx, kJunctionEdgeThreshold, kJunctionEdgeScale));
        if (gradients)
            ownEdges = HoldVisionTarget(*cache, NonMaximalSupressEdges(gradients->m_texture.Get(), ctx,
                                                                       gradients->m_texture.Get(), kJunctionEdgeBlend,
                                                                       kJunctionEdgeThreshold, kJunctionEdgeScale));
        if (!ownEdges)
            return nullptr;
        // From here on both cases look the same: `edges` is either the caller's texture or the one
        // `ownEdges` holds.
        edges = ownEdges->m_texture.Get();
    }
    UploadRegions(regions, regionCount);
    // THRESHOLD serves two passes in turn, the circle threshold for the weighting here and the
    // junction threshold for the extraction later, so each has to be set just before its own pass.
    shader->SetParam("THRESHOLD", circleThreshold);
    shader->SetParam("ANGLETHRESHOLD", angleThreshold);
    const D3D11::RenderTargetLease weights =
        HoldVisionTarget(*cache, NewTarget(ctx, width, height, kCornerWeightFormat));
    if (!weights)
        return nullptr;
    {
        ComputeProfileLabel label("EvaluateEdgeCircleWeight");
        SetTexture("EDGETEXTURE", edges);
        DrawInto(weights, "EvaluateEdgeCircleWeight", ctx);
    }
    shader->SetParam("THRESHOLD", junctionThreshold);
    const D3D11::StructuredBufferLease corners = HoldVisionBuffer(*cache, NewCornerBuffer(ctx));
    const D3D11::RenderTargetLease index =
        HoldVisionTarget(*cache, corners ? NewTarget(ctx, width, height, kCornerIndexFormat) : nullptr);
    D3D11::StructuredBuffer* result = nullptr;
    if (index)
    {
        shader->SetParam("MINIMUMDISTANCE", DetectorMinimumDistance(minimumDistance));
        SetWritable(*shader, "RWCORNERBUFFER", corners);
        // The slot that held the edge image now holds the weights computed from it.
        SetTexture("EDGETEXTURE", weights->m_texture.Get());
        SetTexture("INPUTTEXTURE", image);
        DrawInto(index, "ExtractEdgeJunctionCorners", ctx);
        SetWritable(*shader, "RWCORNERBUFFER", nullptr);
        result = ReduceCornersIterative(image, index->m_texture.Get(), corners, minimumDistance, ctx);
    }
    return result;
}

// Takes thresholded edge points as candidates, scores them on the image and keeps the good ones in
// a single selection pass, without the repeated thinning the other detectors use. The caller owns
// the returned list.
D3D11::StructuredBuffer* VisionProcessingUtils::FindGoodCorners(D3D11::Texture* image, D3D11::Texture* edgeImage,
                                                                RenderContext& ctx, float minimumDistance,
                                                                float threshold, float edgeThreshold)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::GenerateDrawCall* generator = m_drawCall.Get();
    D3D11::DrawIndirectArgumentBuffer* arguments = m_arguments.Get();
    if (!shader || !image || !cache || !generator || !arguments)
        return nullptr;
    const uint32_t width = image->m_desc.width;
    const uint32_t height = image->m_desc.height;
    // Stays empty when the caller gave an edge image, so the lease never takes over a texture that
    // is not its own.
    const D3D11::RenderTargetLease ownEdges = HoldVisionTarget(
        *cache, edgeImage ? nullptr
                          : EdgeDetect(image, ctx, kGoodCornerEdgeKernel, edgeThreshold, kGoodCornerEdgeScale,
                                       kGoodCornerEdgeBlend));
    D3D11::Texture* edges = edgeImage ? edgeImage : ownEdges ? ownEdges->m_texture.Get() : nullptr;
    // A chain of requests: each depends on the one before, and a failure anywhere leaves `result`
    // null with the rest released.
    const D3D11::StructuredBufferLease points = HoldVisionBuffer(*cache, edges ? NewCornerBuffer(ctx) : nullptr);
    const D3D11::RenderTargetLease index =
        HoldVisionTarget(*cache, points ? NewTarget(ctx, width, height, kCornerIndexFormat) : nullptr);
    D3D11::RawBufferLease count;
    if (index)
        count = cache->LeaseRawBuffer(kCountBytes);
    D3D11::StructuredBufferLease scores;
    if (count)
        scores = cache->LeaseStructuredBuffer(kCornerCapacity, kScoreBytes, false, false);
    // Held as a plain pointer because it is handed to the caller. It is requested last, so no
    // later failure could leave it locked.
    D3D11::StructuredBuffer* result = scores ? NewCornerBuffer(ctx) : nullptr;
    if (result)
    {
        shader->SetParam("KERNELWIDTH", 1u);
        shader->SetParam("THRESHOLD", threshold);
        shader->SetParam("MINIMUMDISTANCE", DetectorMinimumDistance(minimumDistance));
        SetWritable(*shader, "RWCORNERBUFFER", points);
        SetTexture("INPUTTEXTURE", edges);
        DrawInto(index, "ExtractThresholdedPoints", ctx);
        // `points` is read through CORNERBUFFER below, so it leaves the write slot first.
        SetWritable(*shader, "RWCORNERBUFFER", nullptr);

        // The points are scored as the thinning scores its corners, over the
        // found points only; the selection compares against those scores.
        points->CopyCountTo(count);
        generator->GenerateDispatchRaw(arguments, count, kCornersPerGroup, kCornerCapacity);
        // The candidates came from the edge image, but their scores are computed on the original
        // one.
        SetTexture("INPUTTEXTURE", image);
        SetReadable(*shader, "CORNERBUFFER", points);
        SetWritable(*shader, "RWFEATURESCOREBUFFER", scores);
        if (SelectTechnique(*shader, "EvaluateCornerWeightingScore"))
            shader->DispatchIndirect(ctx, *arguments);
        // The scores pass from the write slot to the read slot between the two compute passes.
        SetWritable(*shader, "RWFEATURESCOREBUFFER", nullptr);

        SetReadable(*shader, "FEATURESCOREBUFFER", scores);
        // The slot that collected the candidates now collects the selection, while the candidates
        // are read as CORNERBUFFER.
        SetWritable(*shader, "RWCORNERBUFFER", result);
        SetTexture("SEGMENTATIONINDEXTEXTURE", index->m_texture.Get());
        // Covers the whole capacity and not just the found points; entries past them are still all
        // ones. The division drops a remainder, so the capacity must be a multiple of 64: 1000
        // would give 15 groups and reach only 960 entries.
        if (SelectTechnique(*shader, "FindGoodCorners"))
            shader->Dispatch(ctx, kCornerCapacity / kCornersPerGroup, 1, 1);
        SetWritable(*shader, "RWCORNERBUFFER", nullptr);
        SetReadable(*shader, "CORNERBUFFER", nullptr);
        SetReadable(*shader, "FEATURESCOREBUFFER", nullptr);
        SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
        UnbindInputs();
    }
    return result;
}

// Scores the corners, lets several passes settle which of them survive, and appends the survivors
// to a new list that the caller owns. `corners` must no longer be bound for writing, and it stays
// the caller's.
D3D11::StructuredBuffer* VisionProcessingUtils::ReduceCornersIterative(D3D11::Texture* image,
                                                                       D3D11::Texture* cornerIndex,
                                                                       D3D11::StructuredBuffer* corners,
                                                                       float minimumDistance, RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    D3D11::GenerateDrawCall* generator = m_drawCall.Get();
    D3D11::DrawIndirectArgumentBuffer* arguments = m_arguments.Get();
    // Everything is checked before the first slot is bound, so this exit leaves no state behind.
    if (!shader || !image || !cornerIndex || !corners || !cache || !generator || !arguments)
        return nullptr;
    SetTexture("INPUTTEXTURE", image);
    SetTexture("SEGMENTATIONINDEXTEXTURE", cornerIndex);
    SetReadable(*shader, "CORNERBUFFER", corners);
    // Replaces the detector's distance, which has a lower limit above the zero allowed here.
    shader->SetParam("MINIMUMDISTANCE", ThinningMinimumDistance(minimumDistance));

    // Each buffer is requested only if the one before it was granted, so testing `status` covers
    // all three.
    const D3D11::RawBufferLease count = cache->LeaseRawBuffer(kCountBytes);
    D3D11::StructuredBufferLease scores;
    if (count)
        scores = cache->LeaseStructuredBuffer(kCornerCapacity, kScoreBytes, false, false);
    D3D11::StructuredBufferLease status;
    if (scores)
        status = cache->LeaseStructuredBuffer(kCornerCapacity, kStatusBytes, false, false);
    D3D11::StructuredBuffer* result = nullptr;
    if (status)
    {
        // The passes run over min(count, capacity) corners: the count stays
        // on the GPU as indirect dispatch arguments.
        corners->CopyCountTo(count);
        // These arguments serve the scoring, every thinning pass and the output, because the input
        // list keeps its length throughout.
        generator->GenerateDispatchRaw(arguments, count, kCornersPerGroup, kCornerCapacity);
        SetWritable(*shader, "RWFEATURESCOREBUFFER", scores);
        if (SelectTechnique(*shader, "EvaluateCornerWeightingScore"))
            shader->DispatchIndirect(ctx, *arguments);
        SetWritable(*shader, "RWFEATURESCOREBUFFER", nullptr);

        SetReadable(*shader, "FEATURESCOREBUFFER", scores);
        // All corners start with the same status, 0, and the passes tell them apart by score and
        // distance.
        status->ClearUAVUint(0);
        {
            ComputeProfileLabel label("ReduceCornersIterative");
            for (int32_t pass = 0; pass < kThinningPasses; ++pass)
            {
                // Each pass reads the old status of the corners and writes to a separate buffer,
                // so the outcome does not depend on the order in which the groups run.
                D3D11::StructuredBufferLease next =
                    cache->LeaseStructuredBuffer(kCornerCapacity, kStatusBytes, false, false);
                // Fewer passes only thin less; the last complete status is still used for the
                // output.
                if (!next)
                    break;
                SetReadable(*shader, "FEATURESTATUSBUFFER", status);
                SetWritable(*shader, "RWFEATURESTATUSBUFFER", next);
                if (SelectTechnique(*shader, "ReduceCornersIterative"))
                    shader->DispatchIndirect(ctx, *arguments);
                SetWritable(*shader, "RWFEATURESTATUSBUFFER", nullptr);
                SetReadable(*shader, "FEATURESTATUSBUFFER", nullptr);
                // The new status becomes the input of the next pass and the old buffer's lease is
                // dropped, after both slots were emptied.
                status = std::move(next);
            }
        }
        // Requested after the passes; if it fails, only the output is skipped and the slots are
        // still emptied below.
        result = NewCornerBuffer(ctx);
        if (result)
        {
            SetReadable(*shader, "FEATURESTATUSBUFFER", status);
            SetWritable(*shader, "RWCORNERBUFFER", result);
            // Appends to `result`, so its length is again known only to its GPU counter.
            if (SelectTechnique(*shader, "OutputReducedCorners"))
                shader->DispatchIndirect(ctx, *arguments);
            SetWritable(*shader, "RWCORNERBUFFER", nullptr);
            SetReadable(*shader, "FEATURESTATUSBUFFER", nullptr);
        }
        SetReadable(*shader, "FEATURESCOREBUFFER", nullptr);
    }
    // Also reached when a buffer was missing, since the inputs were bound before the requests.
    SetReadable(*shader, "CORNERBUFFER", nullptr);
    SetTexture("SEGMENTATIONINDEXTEXTURE", nullptr);
    UnbindInputs();
    return result;
}

// Draws the list into the currently bound target. `scores` may be null, unlike the other inputs.
void VisionProcessingUtils::VisualiseFeaturePoints(RenderContext& ctx, D3D11::StructuredBuffer* corners,
                                                   D3D11::StructuredBuffer* scores, D3D11::Texture* image,
                                                   const Core::Colour& pointColour)
{
    BaseShader* shader = GetShader();
    BaseGeometry* points = m_emptyGeometry.Get();
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName("VisualiseFeaturePoints") : nullptr;
    if (!technique || !corners || !image || !points)
        return;
    shader->SetTechnique(technique);
    SetReadable(*shader, "CORNERBUFFER", corners);
    SetReadable(*shader, "FEATURESCOREBUFFER", scores);
    // Tells the shader whether the score buffer is there, so that it need not read an empty slot.
    shader->SetParam("USEFEATURESCORES", scores ? 1u : 0u);
    SetTexture("INPUTTEXTURE", image);
    shader->SetParam("POINTCOLOUR", pointColour);
    // Every element is drawn, including those past the last corner, because the CPU never learns
    // the real count.
    points->m_vertexCount = corners->m_elementCount;
    points->m_primitiveCount = corners->m_elementCount;
    points->m_topology = kPointListTopology;
    (void)points->Draw(ctx, shader);
    SetReadable(*shader, "CORNERBUFFER", nullptr);
    SetReadable(*shader, "FEATURESCOREBUFFER", nullptr);
    UnbindInputs();
}

} // namespace Halvenmark::Fwd
