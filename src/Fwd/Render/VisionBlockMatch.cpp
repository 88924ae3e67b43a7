// Feature-point tracking of VisionProcessingUtils: prediction, pyramid block
// matching from coarse to fine, the per-frame move limit and snapping to
// new features, all compute passes of the block-match effect. The point
// count stays on the GPU for detector-fed lists.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

namespace {

// Strides of the leased buffers: two 32-bit words for a point, one for its error.
constexpr uint32_t kBlockMatchPointBytes = 8;
constexpr uint32_t kBlockMatchErrorBytes = 4;
// Direct3D 11 rejects a dispatch with more than 65535 groups along one axis, so larger counts have
// to spread over y.
constexpr uint32_t kBlockMatchMaxGroupsPerAxis = 65535;
constexpr uint32_t kBlockMatchAllOnes = 0xFFFFFFFFu;
constexpr int32_t kBlockMatchPyramidMode = 0;
// Recorded as the level of passes that belong to no pyramid level, since 0 already names the
// full-size images.
constexpr int32_t kBlockMatchNoLevel = -1;

// More groups than one axis holds go into rows, as the argument generator
// folds them; the shaders find their index from the same x extent.
struct BlockMatchGroups
{
    uint32_t x = 0;
    uint32_t y = 1;
};

// Halves x and doubles y until x fits. 100000 groups become 50000 by 2, 65535 stay in one row, and
// 0 gives 0 by 1, which the caller must not dispatch.
BlockMatchGroups FoldBlockMatchGroups(uint32_t groups)
{
    BlockMatchGroups folded{groups, 1};
    while (folded.x > kBlockMatchMaxGroupsPerAxis)
    {
        // Rounding up keeps the product from falling below the request: 65537 becomes 32769 by 2,
        // which is 65538 groups, one more than needed. Rounding down would drop the last points.
        folded.x = (folded.x + 1) / 2;
        folded.y *= 2;
    }
    return folded;
}

// The steps both block-match operations share, over one call's buffers.
// Dispatches are sized on the GPU from the count buffer (indirect) or from
// the current buffer's element count (direct).
class BlockMatchRun
{
public:
    // Keeps references and plain pointers only, so a run must not outlive the call that made it.
    // Buffers are sized by `points`, while the dispatches cover at most kBlockMatchMaxPoints of
    // them.
    BlockMatchRun(VisionProcessingUtils& utils, BaseShader& shader, RenderContext& ctx,
                  D3D11::RenderTargetCache& cache, D3D11::RawBuffer* count, uint32_t points, bool indirect)
        : m_utils(utils), m_shader(shader), m_ctx(ctx), m_cache(cache), m_count(count), m_points(points),
          m_capacity(std::min(points, VisionProcessingUtils::kBlockMatchMaxPoints)), m_indirect(indirect)
    {
    }

    // A point buffer of the call's size cleared to all ones, locked.
    D3D11::StructuredBufferLease NewEstimate()
    {
        // Sized by the full point count and not by the capped one, so the result has as many
        // elements as the current list. Elements no pass writes stay all ones.
        D3D11::StructuredBufferLease buffer = m_cache.LeaseStructuredBuffer(m_points, kBlockMatchPointBytes, false, false);
        if (buffer)
            buffer->ClearUAVUint(kBlockMatchAllOnes);
        // May be empty; each user tests the lease before binding it.
        return buffer;
    }

    // Runs the technique over the points, `perGroup` of them a group; the
    // pass is recorded only when the effect has the technique.
    void Run(const char* technique, uint32_t perGroup, int32_t level)
    {
        // A missing technique leaves the bound buffers as they are, so the steps after it work on
        // the previous contents.
        if (!SelectTechnique(m_shader, technique))
            return;
        D3D11::GenerateDrawCall* generator = m_utils.GetDrawCallGenerator();
        D3D11::DrawIndirectArgumentBuffer* arguments = m_utils.GetArgumentBuffer();
        if (m_indirect)
        {
            if (!generator || !arguments)
                return;
            // Turns the GPU's point count into folded group counts, bounded by the capacity. It
            // has to run before the dispatch that reads the arguments, and the technique is
            // selected again in between.
            generator->GenerateFoldedDispatchRaw(arguments, m_count, perGroup, m_capacity);
            // The x extent of an indirect dispatch is known only on the GPU, so the parameter gets
            // 0 here and the real extent on the direct path.
            SetUint(m_shader, "FOLDEDGROUPSX", 0u);
            (void)SelectTechnique(m_shader, technique);
            m_shader.DispatchIndirect(m_ctx, *arguments);
            // The group count is recorded as 0 because the CPU never learns it; the flag tells
            // this apart from a direct pass of no groups.
            m_utils.m_blockMatchPasses.push_back({technique, 0u, true, level});
            return;
        }
        // With one point a group, as in matching, the group count equals the capacity, which is
        // where folding matters most.
        const BlockMatchGroups groups = FoldBlockMatchGroups(ComputeGroups(m_capacity, perGroup));
        SetUint(m_shader, "FOLDEDGROUPSX", groups.x);
        if (groups.x > 0)
            m_shader.Dispatch(m_ctx, groups.x, groups.y, 1);
        // Records the groups after folding, so the number can be slightly above what the points
        // need.
        m_utils.m_blockMatchPasses.push_back({technique, groups.x * groups.y, false, level});
    }

    // Step 2: the constant-velocity prediction into a new estimate.
    D3D11::StructuredBufferLease Predict()
    {
        // An empty lease tells RunBlockMatch to skip all later steps.
        D3D11::StructuredBufferLease estimate = NewEstimate();
        if (!estimate)
            return estimate;
        SetWritable(m_shader, "RWFEATUREPOINTBUFFER", estimate);
        Run("EstimatePointPositions", VisionProcessingUtils::kBlockMatchThreads, kBlockMatchNoLevel);
        // Direct3D 11 does not let a resource be bound for writing and reading at once. The write
        // slot is emptied here so that the first matching pass can read this buffer.
        SetWritable(m_shader, "RWFEATUREPOINTBUFFER", nullptr);
        return estimate;
    }

    // Steps 3 and 4: pyramids of both images, then one matching pass per
    // level from coarse to fine, each refining the last estimate into a new
    // one. The per-frame error buffer collects every level's best cost.
    void Match(D3D11::Texture* currentImage, D3D11::Texture* previousImage, D3D11::StructuredBuffer* frameError,
               D3D11::StructuredBufferLease& estimate)
    {
        // Without the technique the pyramids would be wasted work; the estimate stays the plain
        // prediction.
        if (!m_shader.GetTechniqueByName("BlockMatchFeaturePoints"))
            return;
        // Level 0 is the caller's own image, so each pyramid leases one target fewer than it has
        // levels. The leases last until the method returns, which keeps the texture pointers below
        // valid.
        D3D11::RenderTargetLease levels[2][VisionProcessingUtils::kBlockMatchLevels - 1];
        D3D11::Texture* images[2][VisionProcessingUtils::kBlockMatchLevels] = {{currentImage}, {previousImage}};
        for (int32_t image = 0; image < 2; ++image)
            for (int32_t level = 1; level < VisionProcessingUtils::kBlockMatchLevels; ++level)
            {
                // Every level is made from the one before it, so the levels have to be built in
                // rising order.
                levels[image][level - 1] = HoldVisionTarget(
                    m_cache, m_utils.PyrDownsample(images[image][level - 1], m_ctx, kBlockMatchPyramidMode));
                // A gap in either pyramid ends the step before any matching pass, leaving the
                // prediction as the estimate.
                if (!levels[image][level - 1])
                    return;
                images[image][level] = levels[image][level - 1]->m_texture.Get();
            }

        ComputeProfileLabel label("BlockMatchFeaturePoints");
        // Stays bound across all levels so that their costs gather in one buffer; RunBlockMatch
        // clears it to zero beforehand.
        SetWritable(m_shader, "RWACCUMULATEDERRORBUFFER", frameError);
        // Starts at the smallest images, where a large move spans few pixels, and ends at level 0,
        // the full-size images.
        for (int32_t level = VisionProcessingUtils::kBlockMatchLevels - 1; level >= 0; --level)
        {
            // A new buffer for each level, because the pass reads the last estimate while it
            // writes the refined one.
            D3D11::StructuredBufferLease next = NewEstimate();
            // Stops refining but keeps the last finished estimate, and still reaches the unbinding
            // below.
            if (!next)
                break;
            SetTexture(m_shader, "CURRENTTEXTURE", images[0][level]);
            SetTexture(m_shader, "PREVIOUSTEXTURE", images[1][level]);
            SetWritable(m_shader, "RWFEATUREPOINTBUFFER", next);
            SetReadable(m_shader, "ESTIMATEDFEATUREPOINTBUFFER", estimate);
            SetInt(m_shader, "DOWNSAMPLEAMOUNT", level);
            Run("BlockMatchFeaturePoints", 1, level);
            SetWritable(m_shader, "RWFEATUREPOINTBUFFER", nullptr);
            SetReadable(m_shader, "ESTIMATEDFEATUREPOINTBUFFER", nullptr);
            // Drops the lease on the coarser estimate, which neither slot refers to any more, and
            // makes the refined one the input of the next level.
            estimate = std::move(next);
        }
        SetWritable(m_shader, "RWACCUMULATEDERRORBUFFER", nullptr);
        // After a full loop the slots hold these images already. After an early break they may
        // still hold a coarser level, whose lease ends with this method.
        SetTexture(m_shader, "CURRENTTEXTURE", currentImage);
        SetTexture(m_shader, "PREVIOUSTEXTURE", previousImage);
    }

    // Step 5: the move limit and the accumulated error.
    void Finalise(D3D11::StructuredBuffer* estimate, D3D11::StructuredBuffer* frameError,
                  D3D11::StructuredBuffer* accumulatedError)
    {
        // The estimate is adjusted in place, so no further point buffer is leased.
        SetWritable(m_shader, "RWFEATUREPOINTBUFFER", estimate);
        // The frame's error moves from the write slot it had in Match to the read slot, and the
        // caller's running total takes the write slot.
        SetReadable(m_shader, "ACCUMULATEDERRORBUFFER", frameError);
        SetWritable(m_shader, "RWACCUMULATEDERRORBUFFER", accumulatedError);
        Run("FinalisePointPositions", VisionProcessingUtils::kBlockMatchThreads, kBlockMatchNoLevel);
        SetWritable(m_shader, "RWACCUMULATEDERRORBUFFER", nullptr);
        SetReadable(m_shader, "ACCUMULATEDERRORBUFFER", nullptr);
        SetWritable(m_shader, "RWFEATUREPOINTBUFFER", nullptr);
    }

    // Step 6: every target writes its index at its pixel; each tracked point
    // then takes the nearest target found within 15 pixels.
    void Snap(D3D11::StructuredBuffer* estimate, D3D11::StructuredBuffer* target, D3D11::Texture* image)
    {
        using Platform::Gpu::Format;
        // One unsigned integer for each image pixel, holding the index of the target that lies
        // there.
        D3D11::TextureLease lookup = m_cache.LeaseTexture(image->m_desc.width, image->m_desc.height,
                                                          Format::R32_Uint, Format::R32_Uint, 1, true,
                                                          Format::R32_Uint);
        // Snapping is optional: without the lookup the estimate goes back as Finalise left it.
        if (!lookup)
            return;
        // Index 0 is a valid target, so an empty pixel is marked with all ones instead.
        lookup->ClearUAVUint(kBlockMatchAllOnes);
        // Every target is written, the last partial group's too.
        const uint32_t targets = target->m_elementCount;
        SetUint(m_shader, "TARGETPOINTCOUNT", targets);
        // This slot carries the target list during snapping, not the estimate, which is bound for
        // writing further down.
        SetReadable(m_shader, "ESTIMATEDFEATUREPOINTBUFFER", target);
        m_shader.SetWritable("RWPOINTLOOKUPTEXTURE", lookup.Get());
        if (SelectTechnique(m_shader, "GeneratePointLookup"))
        {
            // This dispatch is sized from the target list and not from the tracked points. It is
            // held to a single row and does not go through the folding in Run.
            const uint32_t groups = std::min(ComputeGroups(targets, VisionProcessingUtils::kBlockMatchThreads),
                                             kBlockMatchMaxGroupsPerAxis);
            m_shader.Dispatch(m_ctx, groups, 1, 1);
            m_utils.m_blockMatchPasses.push_back({"GeneratePointLookup", groups, false, kBlockMatchNoLevel});
        }
        // The cast picks the texture form of the call, which a bare nullptr would not name. The
        // slot must be empty before the lookup is bound for reading on the next line.
        m_shader.SetWritable("RWPOINTLOOKUPTEXTURE", static_cast<D3D11::Texture*>(nullptr));
        SetTexture(m_shader, "POINTLOOKUPTEXTURE", lookup.Get());
        SetWritable(m_shader, "RWFEATUREPOINTBUFFER", estimate);
        // Sized by the tracked points again, and writes the snapped positions into the estimate
        // itself.
        Run("FindNearestTargetPoints", VisionProcessingUtils::kBlockMatchThreads, kBlockMatchNoLevel);
        SetWritable(m_shader, "RWFEATUREPOINTBUFFER", nullptr);
        SetTexture(m_shader, "POINTLOOKUPTEXTURE", nullptr);
        SetReadable(m_shader, "ESTIMATEDFEATUREPOINTBUFFER", nullptr);
    }

private:
    VisionProcessingUtils& m_utils;
    BaseShader& m_shader;
    RenderContext& m_ctx;
    D3D11::RenderTargetCache& m_cache;
    // Sizes the indirect dispatches; the direct path never reads it here.
    D3D11::RawBuffer* m_count;
    // Element count of the current list, and so the size of each estimate.
    uint32_t m_points;
    // `m_points` capped at kBlockMatchMaxPoints; bounds both kinds of dispatch.
    uint32_t m_capacity;
    bool m_indirect;
};

// Inputs of one call, as borrowed pointers: nothing here takes or releases a lock.
struct BlockMatchArguments
{
    // Null or empty skips snapping.
    D3D11::StructuredBuffer* target;
    D3D11::StructuredBuffer* current;
    // May be null, in which case the points are predicted to stand still.
    D3D11::StructuredBuffer* previous;
    // Required; Finalise writes it, so it carries state from one frame to the next for the caller.
    D3D11::StructuredBuffer* accumulatedError;
    D3D11::Texture* currentImage;
    D3D11::Texture* previousImage;
    D3D11::RawBuffer* count;
    float distanceBias;
    float maxErrorThreshold;
    float maxMoveDistancePerFrame;
};

// Runs the steps in their fixed order and returns the estimate still locked, for the caller to
// give back. Null means that a required input was missing or that a buffer could not be leased.
// Failures inside Match or Snap only leave the result less refined.
D3D11::StructuredBuffer* RunBlockMatch(VisionProcessingUtils& utils, RenderContext& ctx,
                                       const BlockMatchArguments& a, bool indirect)
{
    // Cleared before the checks, so a refused call leaves an empty record and not that of the call
    // before.
    utils.m_blockMatchPasses.clear();
    BaseShader* shader = utils.GetBlockMatchShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !shader->GetEffect() || !cache || !a.current || a.current->m_elementCount == 0 ||
        !a.currentImage || !a.previousImage || !a.count || !a.accumulatedError)
        return nullptr;
    BlockMatchRun run(utils, *shader, ctx, *cache, a.count, a.current->m_elementCount, indirect);

    // Step 1. A missing previous list predicts every point where it is: the
    // current list read as its own previous gives 2c - c.
    SetTexture(*shader, "CURRENTTEXTURE", a.currentImage);
    SetTexture(*shader, "PREVIOUSTEXTURE", a.previousImage);
    SetTexture(*shader, "OPTICALFLOWTEXTURE", nullptr);
    SetFloat(*shader, "DISTANCEBIAS", a.distanceBias);
    SetFloat(*shader, "MAXERRORTHRESHOLD", a.maxErrorThreshold);
    SetFloat(*shader, "MAXMOVEDISTANCEPERFRAME", a.maxMoveDistancePerFrame);
    // The same cap as the run's capacity, so the shaders and the dispatch sizes agree on the last
    // point.
    SetUint(*shader, "POINTCAPACITY", std::min(a.current->m_elementCount, VisionProcessingUtils::kBlockMatchMaxPoints));
    SetRaw(*shader, "FEATUREPOINTCOUNTBUFFER", a.count);
    SetReadable(*shader, "FEATUREPOINTBUFFER", a.current);
    SetReadable(*shader, "PREVIOUSFEATUREPOINTBUFFER", a.previous ? a.previous : a.current);

    D3D11::StructuredBufferLease estimate = run.Predict();
    // Leased only once there is a prediction, so testing this one lease below covers both.
    D3D11::StructuredBufferLease frameError =
        estimate ? cache->LeaseStructuredBuffer(a.current->m_elementCount, kBlockMatchErrorBytes, false, false)
                 : D3D11::StructuredBufferLease();
    if (frameError)
    {
        // The matching passes add to this buffer, so it must start from zero.
        frameError->ClearUAVUint(0);
        run.Match(a.currentImage, a.previousImage, frameError, estimate);
        run.Finalise(estimate, frameError, a.accumulatedError);
        if (a.target && a.target->m_elementCount > 0)
            run.Snap(estimate, a.target, a.currentImage);
    }
    // Reached on failure too, so that the shared effect keeps no reference to the caller's buffers
    // and images.
    SetReadable(*shader, "FEATUREPOINTBUFFER", nullptr);
    SetReadable(*shader, "PREVIOUSFEATUREPOINTBUFFER", nullptr);
    SetRaw(*shader, "FEATUREPOINTCOUNTBUFFER", nullptr);
    SetTexture(*shader, "CURRENTTEXTURE", nullptr);
    SetTexture(*shader, "PREVIOUSTEXTURE", nullptr);
    // Detach passes the lock on to the caller. When the error buffer failed, the estimate's lease
    // returns it to the cache instead.
    return frameError ? estimate.Detach() : nullptr;
}

} // namespace

// The GPU count sizes the point passes, so `current` may hold fewer valid points than elements.
D3D11::StructuredBuffer* VisionProcessingUtils::BlockMatchFeaturePoints(
    RenderContext& ctx, D3D11::StructuredBuffer* target, D3D11::StructuredBuffer* current,
    D3D11::StructuredBuffer* previous, D3D11::StructuredBuffer* accumulatedError, D3D11::Texture* currentImage,
    D3D11::Texture* previousImage, D3D11::RawBuffer* count, float distanceBias, float maxErrorThreshold,
    float maxMoveDistancePerFrame)
{
    const BlockMatchArguments arguments{target,       current,       previous,     accumulatedError,
                                        currentImage, previousImage, count,        distanceBias,
                                        maxErrorThreshold, maxMoveDistancePerFrame};
    return RunBlockMatch(*this, ctx, arguments, true);
}

// Covers every element of `current` up to the cap and never snaps, so the target is ignored. The
// count buffer is still required, because the shaders have it bound on this path too.
D3D11::StructuredBuffer* VisionProcessingUtils::BlockMatchPoints(
    RenderContext& ctx, D3D11::StructuredBuffer* /*target*/, D3D11::StructuredBuffer* current,
    D3D11::StructuredBuffer* previous, D3D11::StructuredBuffer* accumulatedError, D3D11::Texture* currentImage,
    D3D11::Texture* previousImage, D3D11::RawBuffer* count, float distanceBias, float maxErrorThreshold,
    float maxMoveDistancePerFrame)
{
    const BlockMatchArguments arguments{nullptr,      current,       previous,     accumulatedError,
                                        currentImage, previousImage, count,        distanceBias,
                                        maxErrorThreshold, maxMoveDistancePerFrame};
    return RunBlockMatch(*this, ctx, arguments, false);
}

} // namespace Halvenmark::Fwd
