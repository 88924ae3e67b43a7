/*
 * Collects the jobs attached to a pass and turns a pass id into its sort key. A job gains one
 * usage reference for each list entry, and ReleaseJobs gives these back. Reset only forgets the
 * entries, so a record that still holds jobs needs ReleaseJobs first.
 */
#include "Fwd/Render/RenderPass.h"

#include "Fwd/Render/RenderJob.h"

namespace Halvenmark::Fwd {

namespace {

void Append(Core::Array<RenderJob*>& list, RenderJob* job)
{
    // The count is read before the add, so the index equals the job's position: 0 for the first, 1
    // for the second.
    job->m_insertionIndex = list.GetCount();
    list.Add(job);
    job->AddUsageRef();
}

void Release(Core::Array<RenderJob*>& list)
{
    for (RenderJob* job : list)
    {
        if (job)
            job->ReleaseUsageRef();
    }
    list.Clear();
}

} // namespace

void RenderPass::AddPreJob(RenderJob* job)
{
    Append(m_preJobs, job);
}

void RenderPass::AddPostJob(RenderJob* job)
{
    Append(m_postJobs, job);
}

int32_t RenderPass::GetPriority(int32_t id)
{
    // Overlay 16 gets 1017 and overlay 79 gets 1080, which puts them after picking (1010) and
    // before the transparent pass (1100).
    if (id >= RenderPassId::kFirstOverlay)
        return id + 1001;
    // Ids 3 to 7 become priorities 0 to 4, ahead of the depth pre-passes.
    if (id >= RenderPassId::kShadowMaps && id <= 7)
        return id - 3;
    switch (id)
    {
    case RenderPassId::kDeepOpaqueShadowMaps: return -25;
    case RenderPassId::kDeferredDepthPrePass: return 1;
    case RenderPassId::kForwardDepthPrePass: return 10;
    case RenderPassId::kOitPixelCounts: return 30;
    case RenderPassId::kNormalDepthSamples: return 60;
    case RenderPassId::kUvRendering: return 99;
    case RenderPassId::kGBuffer: return 100;
    case RenderPassId::kOrderIndependentTransparency: return 100;
    case RenderPassId::kShadowCasters: return 101;
    case RenderPassId::kShadowCastersKind4: return 102;
    case RenderPassId::kOpacityShadowMaps: return 103;
    case RenderPassId::kForwardColour: return 1000;
    case RenderPassId::kPicking: return 1010;
    case RenderPassId::kTransparent: return 1100;
    case RenderPassId::kAfterEverything: return 10000;
    default: return kDefaultPriority;
    }
}

void RenderPass::Reset(int32_t id)
{
    m_renderLayer = nullptr;
    m_camera = nullptr;
    m_id = id;
    m_clearMode = 0;
    m_allLayers = false;
    m_preJobs.Clear();
    m_postJobs.Clear();
}

void RenderPass::ReleaseJobs()
{
    Release(m_preJobs);
    Release(m_postJobs);
}

} // namespace Halvenmark::Fwd
