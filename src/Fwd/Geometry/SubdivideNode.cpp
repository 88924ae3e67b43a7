#include "Fwd/Geometry/SubdivideNode.h"

#include "Base/LogMessage.h"
#include "Fwd/ObjectGeometryDesc.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kSubdivideShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

BaseShader* g_subdivideShader = nullptr;

} // namespace

void SubdivideRenderJob::Execute(RenderContext& ctx, RenderManager* /*renderManager*/)
{
    if (m_node)
        m_node->RunJob(ctx);
}

SubdivideNode::SubdivideNode() : m_renderJob(Core::MakeRefAdopted(new SubdivideRenderJob(this)))
{
    m_material.AddAllowedNodeType(kMaterialNodeType);
    m_boundsOverride.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_sharedShader = TakeSharedComputeEffect(g_subdivideShader, "SubdivideShader",
                                             EmbeddedEffectText::kSubdivideShaderSource, nullptr);
}

SubdivideNode::~SubdivideNode()
{
    m_renderJob->m_node = nullptr;
    DropSharedComputeEffect(m_sharedShader, g_subdivideShader);
}

int32_t SubdivideNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundsOverride);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t SubdivideNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_distanceOffset);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_shellThickness);
    return count;
}

BaseShader* SubdivideNode::GetShader() const
{
    return m_shader ? m_shader : m_sharedShader.Get();
}

void SubdivideNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!m_enabled)
        return;
    if (!m_renderJob)
    {
        HM_REPORT(Core::Assert, "m_renderJob") << "SubdivideNode";
        return;
    }
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // Queued once a frame, whatever the number of passes that submit.
    if (rm && GetShader() && m_renderJob->m_usageRefCount <= 0)
        static_cast<RenderManager*>(rm)->AddPreRenderJob(m_renderJob.Get());
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.m_prevWorldMatrix = m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
    // No geometry is ever generated, so nothing is drawn.
}

void SubdivideNode::RunJob(RenderContext& ctx)
{
    if (m_objectNode.GetNumNodes() == 0 || !GetShader())
        return;
    ObjectGeometryDesc desc;
    if (m_objectNode.ResolveAnyGeometry(desc, ctx, true))
        ++m_resolvedCount;
    if (!m_runSubdivision)
        return;
}

void SubdivideNode::RebuildDistanceField(RenderContext& ctx)
{
    if (!m_animateField && m_hasDistanceField)
        return;
    m_hasDistanceField = false;
    if (m_objectNode.GetNumNodes() == 0 || !GetShader())
        return;
    ObjectGeometryDesc desc;
    m_objectNode.ResolveAnyGeometry(desc, ctx, true);
}

void SubdivideNode::ResetState()
{
    Scenegraph::Node::ResetState();
    m_hasDistanceField = false;
}

} // namespace Halvenmark::Fwd
