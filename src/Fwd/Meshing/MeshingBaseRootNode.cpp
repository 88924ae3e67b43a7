/*
 * Carries a root through its frame: the graph's shader is rebuilt when the template or graph calls
 * for it, a GraphEvaluation puts the context in the grid's space and prepares the graph's
 * children, and their GPU data is released at the end. The compiled shader in m_generatedShader
 * links the steps: the rebuild leaves it there and BindGraph fetches it. The roots also share one
 * quad through a file-level pointer and a holder count that have to change together.
 */
#include "Fwd/Meshing/MeshingBaseRootNode.h"

#include "D3D11/DeviceAccess.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

// The quad every root shares, with positions and texture coordinates only.
// The roots count themselves so that the last one to go clears the pointer
// and the next root makes a new quad; render jobs that still hold a
// reference keep the old one alive on their own.
BaseGeometry* g_sharedQuad = nullptr;
int32_t g_sharedQuadHolders = 0;

// The raw pointer holds no reference; the roots' own references keep the quad alive. Two roots
// give a count of 2 and one quad; once both are gone the count is 0, and a third root builds a new
// quad.
Core::Ref<BaseGeometry> AcquireSharedQuad()
{
    ++g_sharedQuadHolders;
    if (g_sharedQuad)
        return Core::Ref<BaseGeometry>(g_sharedQuad);
    Core::Ref<BaseGeometry> created(CreateQuadGeometry(false, false, false), Core::AdoptRef);
    g_sharedQuad = created.Get();
    return created;
}

void ReleaseSharedQuad(Core::Ref<BaseGeometry>& quad)
{
    quad.Reset();
    if (--g_sharedQuadHolders == 0)
        g_sharedQuad = nullptr;
}

} // namespace

MeshingBaseRootNode::MeshingBaseRootNode()
    : m_quadGeometry(AcquireSharedQuad()), m_geometry(Core::MakeRefAdopted(new BaseGeometry))
{
}

// The quad has to leave through ReleaseSharedQuad: destroying the member alone would leave the
// holder count too high, and g_sharedQuad would never be cleared for the next root.
MeshingBaseRootNode::~MeshingBaseRootNode()
{
    ReleaseSharedQuad(m_quadGeometry);
    m_geometry.Reset();
}

BaseGeometry* MeshingBaseRootNode::GetSharedQuad()
{
    return g_sharedQuad;
}

// One direct meshing child is enough to make this root its own graph root, even below another
// root. Only parent 0 is considered after that. The result is never null, which
// ReleaseChildrenGPUData relies on.
Scenegraph::BaseNode* MeshingBaseRootNode::GetGraphRoot() const
{
    auto* self = const_cast<MeshingBaseRootNode*>(this);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (child && child->IsAKindOf(MeshingBaseNode::m_nodeTypeId))
            return self;
    }
    Scenegraph::BaseNode* parent = GetParent(0);
    if (parent && parent->IsAKindOf(m_nodeTypeId))
        return parent;
    return self;
}

Scenegraph::BaseNode* MeshingBaseRootNode::RebuildGraphShader(const RenderContext& ctx, bool octree,
                                                              bool worldSpaceInput)
{
    if (!HasActiveFlag() || !IsActiveNow(ctx))
        return nullptr;
    Scenegraph::BaseNode* graphRoot = GetGraphRoot();
    return RebuildGraphShaderFor(graphRoot, octree, worldSpaceInput) ? graphRoot : nullptr;
}

bool MeshingBaseRootNode::RebuildGraphShaderFor(Scenegraph::BaseNode* graphRoot, bool octree,
                                                bool worldSpaceInput)
{
    // The fallback is stored in m_shader, so later frames find the built-in template there as if
    // it had been assigned; setting m_shader back to null selects it again.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_shader || !graphRoot)
        return false;
    if (m_generatedShader.NeedsRebuild(m_shader, graphRoot))
        m_generatedShader.CompileForInput(m_shader, graphRoot, octree, worldSpaceInput);
    // Success is judged by the shader that exists now, whether it was compiled in this call or was
    // already there.
    return m_generatedShader.GetCompiledShader() != nullptr;
}

void MeshingBaseRootNode::PrepareChildren(RenderContext& ctx, Scenegraph::BaseNode* graphRoot,
                                          const GridDescription& grid)
{
    if (!graphRoot)
        return;
    const float frameTime = ctx.m_time;
    for (int32_t i = 0; i < graphRoot->GetNumChildren(); ++i)
    {
        auto* child = AsKind<MeshingBaseNode>(graphRoot->GetChild(i));
        if (!child || (grid.m_activeChildrenOnly && !(child->HasActiveFlag() && child->IsActiveNow(ctx))))
            continue;
        // The shift comes after the activity test, which needs the frame's time, and is undone
        // before the next child. With this root starting at 10 s, a context time of 5 s and a
        // child starting at 12 s, the child prepares at 10 + 5 - 12 = 3 s.
        if (grid.m_childLocalTime)
            ctx.m_time = Scenegraph::StartTimeSeconds(*this) + frameTime - Scenegraph::StartTimeSeconds(*child);
        child->PrepareGPUData(ctx, grid.m_gridToWorld, grid.m_width, grid.m_height, grid.m_depth, 0,
                              grid.m_centredGrid);
        ctx.m_time = frameTime;
    }
}

void MeshingBaseRootNode::ReleaseChildrenGPUData()
{
    // The graph root, not only this root: a root evaluating its parent's
    // graph prepared the parent's children, and they must not keep their
    // per-frame data locked.
    Scenegraph::BaseNode* graphRoot = GetGraphRoot();
    // There is no activity test here, unlike in PrepareChildren, so a child skipped while
    // preparing is still called. An override of ReleaseGPUData must accept having nothing to give
    // back.
    for (int32_t i = 0; i < graphRoot->GetNumChildren(); ++i)
    {
        if (auto* child = AsKind<MeshingBaseNode>(graphRoot->GetChild(i)))
            child->ReleaseGPUData();
    }
}

MeshingBaseRootNode::GraphEvaluation::GraphEvaluation(MeshingBaseRootNode& root, RenderContext& ctx,
                                                      Scenegraph::BaseNode* graphRoot,
                                                      const GridDescription& grid)
    : m_root(root), m_ctx(ctx), m_savedWorld(ctx.m_worldMatrix)
{
    // The world matrix is replaced before the children prepare, so they see the grid's transform
    // in the context as well as in their argument.
    ctx.m_worldMatrix = grid.m_gridToWorld;
    ctx.UpdateWorldMatrices();
    root.PrepareChildren(ctx, graphRoot, grid);
}

// Restoring in the destructor covers every way out of the caller's scope, including an early
// return when BindGraph gives null.
MeshingBaseRootNode::GraphEvaluation::~GraphEvaluation()
{
    m_ctx.m_worldMatrix = m_savedWorld;
    m_ctx.UpdateWorldMatrices();
}

BaseShader* MeshingBaseRootNode::GraphEvaluation::BindGraph(bool sealBoundaries)
{
    BaseShader* compiled = m_root.m_generatedShader.GetCompiledShader();
    if (compiled)
        m_root.m_generatedShader.BindParams(m_ctx, nullptr, sealBoundaries);
    return compiled;
}

D3D11::SharedRef<BaseShader> TakeSharedTemplateEffect(std::string_view key, const char* name, const char* text)
{
    // The render services are asked for only when a GPU device exists; a missing device and
    // missing services both end in the empty reference.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return {};
    return services->SharedEffect(key, name, text);
}

void SetContextWorld(RenderContext& ctx, const Core::Matrix& world)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

void QueueRootJobsByPass(RenderManager& manager, int32_t gbufferPass, int32_t mainPass, RenderJob* pre,
                         std::initializer_list<RenderJob*> gbufferPost, RenderJob* draw, RenderJob* post)
{
    // Either pass may be absent. Without the main pass, `draw` and `post` are not queued at all,
    // while `pre` still is, so `pre` must not count on `post` to follow it.
    RenderPass* main = manager.FindRenderPass(mainPass);
    if (RenderPass* gbuffer = manager.FindRenderPass(gbufferPass))
    {
        gbuffer->AddPreJob(pre);
        for (RenderJob* job : gbufferPost)
            gbuffer->AddPostJob(job);
        if (main && draw)
            main->AddPostJob(draw);
    }
    else
    {
        manager.AddPreRenderJob(pre);
        if (main && draw)
            main->AddPreJob(draw);
    }
    if (main)
        main->AddPostJob(post);
}

} // namespace Halvenmark::Fwd
