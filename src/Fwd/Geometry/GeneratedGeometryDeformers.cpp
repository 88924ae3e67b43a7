/*
 * Builds a linked pass over a node's children: the active deformers are gathered and evaluated,
 * positions and normals are copied into scratch buffers, and each deformer in its time window gets
 * the buffers the previous one left. The outcome is published in the render context's deform
 * context, which is reset first so that an early exit leaves no earlier node's buffers in it. The
 * scratch copies then pass to the cleanup job.
 */
#include "Fwd/Geometry/GeneratedGeometryDeformers.h"

#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

namespace {

// Gathers the deformers before anything is taken from the cache, so a node without one costs no
// copy. Each is evaluated here, ahead of the time-window test its caller makes.
std::vector<BaseObjectDeformerNode*> ActiveDeformers(Scenegraph::Node& owner, RenderContext& ctx)
{
    std::vector<BaseObjectDeformerNode*> deformers;
    for (int32_t i = 0; i < owner.GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = owner.GetChild(i);
        if (!child || !child->HasActiveFlag() || !child->IsAKindOf(BaseObjectDeformerNode::m_nodeTypeId))
            continue;
        if (auto* deformer = dynamic_cast<BaseObjectDeformerNode*>(child))
        {
            deformer->EvaluateSubtree(&owner, ctx);
            deformers.push_back(deformer);
        }
    }
    return deformers;
}

// A scratch copy of a float4 buffer from the render-target cache, or null.
D3D11::StructuredBuffer* CopyToScratch(D3D11::StructuredBuffer* source)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // An empty source counts as a failure, so a mesh without vertices ends with no deform pass.
    if (!source || !cache || !context || source->m_elementCount == 0)
        return nullptr;
    D3D11::StructuredBuffer* copy =
        cache->GetStructuredBuffer(source->m_elementCount, GeneratedGeometryStreams::kFloat4Size, false, false);
    // A whole-resource copy in Direct3D 11 needs equal sizes: the scratch buffer has the source's
    // element count at 16 bytes each, so the source must be float4 as well.
    if (copy)
        context->CopyResource(copy->m_buffer.Get(), source->m_buffer.Get());
    return copy;
}

} // namespace

bool RunGeneratedGeometryDeformers(Scenegraph::Node& owner, RenderContext& ctx, RenderManager* renderManager,
                                   const GeneratedGeometryStreams& streams, Core::Ref<ObjectDeformerCleanupJob>& job)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    if (!streams.m_positions || !streams.m_normals)
        return false;
    const std::vector<BaseObjectDeformerNode*> deformers = ActiveDeformers(owner, ctx);
    if (deformers.empty())
        return false;
    D3D11::StructuredBuffer* positions = CopyToScratch(streams.m_positions);
    D3D11::StructuredBuffer* normals = CopyToScratch(streams.m_normals);
    if (!positions || !normals)
    {
        // One of the two copies may have succeeded; it goes back here because no job has been
        // given it yet.
        for (D3D11::StructuredBuffer* buffer : {positions, normals})
            if (buffer)
                ObjectDeformerCleanupJob::ReturnToCache(buffer);
        return false;
    }
    D3D11::StructuredBuffer* current = positions;
    D3D11::StructuredBuffer* uvs = streams.m_uvs;
    D3D11::StructuredBuffer* colours = streams.m_colours;
    for (BaseObjectDeformerNode* deformer : deformers)
    {
        // A deformer outside its window is skipped but still counts as found: if that holds for
        // all of them, the result is true and the deformed positions are the plain copy.
        if (!Scenegraph::IsInWindowAt(*deformer, ctx.m_sceneTime))
            continue;
        DeformBufferSet set;
        set.m_positions = current;
        set.m_normals = normals;
        set.m_thirdStream = uvs;
        set.m_colours = colours;
        const DeformBufferSet result = deformer->DeformObject(ctx, set);
        // A deformer that answers no buffers leaves the last ones in place.
        if (result.m_positions)
            current = result.m_positions;
        if (result.m_thirdStream)
            uvs = result.m_thirdStream;
        if (result.m_colours)
            colours = result.m_colours;
    }
    deform.m_deformedVertices = current;
    // Previous and current positions are the same buffer, so comparing the two shows no motion
    // between frames.
    deform.m_previousDeformedVertices = current;
    deform.m_undeformedVertices = streams.m_positions;
    deform.m_normals = normals;
    deform.m_uvs[0] = uvs;
    deform.m_colours = colours;
    deform.m_gpuDeformed = 1;
    if (!job)
        job = Core::MakeRefAdopted(new ObjectDeformerCleanupJob);
    // Without a render manager no post-render job runs: the copies wait in
    // the job until the node is next drawn or destroyed.
    if (renderManager && job->m_usageRefCount <= 0)
        renderManager->AddPostRenderJob(job.Get());
    // The job receives the original scratch copy, not `current`, which may by now be a buffer that
    // a deformer answered.
    job->Unlock(positions);
    job->Unlock(normals);
    return true;
}

} // namespace Halvenmark::Fwd
