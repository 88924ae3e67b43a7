/*
 * Queues a pre-render job that resolves a linked object's geometry, builds a distance field of
 * that geometry on request, and submits the generated geometry as a material element when its
 * buffers exist. SubmitRenderJobs queues the job, whose Execute calls back into RunJob, and then
 * draws through a deform context that is filled for this one element and reset afterwards. The job
 * holds a plain pointer to the node, which the destructor clears. Rebuilding, resetting and
 * destroying the node each release the old field, because its volumes stay locked in a cache until
 * then.
 */
#include "Fwd/Geometry/SubdivideNode.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "Fwd/Geometry/LinkedMaterial.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kSubdivideShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// The unnamed envelope below this hides the generated geometry.
constexpr float kVisibleThreshold = 0.0001f;

} // namespace

void SubdivideRenderJob::Execute(RenderContext& ctx, RenderManager* /*renderManager*/)
{
    // The pointer is null once the node has been destroyed while something else, such as a
    // manager's queue, still holds the job; running it then does nothing.
    if (m_node)
        m_node->RunJob(ctx);
}

SubdivideNode::SubdivideNode() : m_renderJob(Core::MakeRefAdopted(new SubdivideRenderJob(this)))
{
    m_material.AddAllowedNodeType(kMaterialNodeType);
    m_boundsOverride.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    if (RenderServices* services = RenderServices::Current())
        m_sharedShader = services->SharedEffect("SubdivideNode/subdivideShader", "SubdivideShader",
                                                EmbeddedEffectText::kSubdivideShaderSource, nullptr);
}

SubdivideNode::~SubdivideNode()
{
    m_renderJob->m_node = nullptr;
    // The field's volumes are cache entries locked until handed back.
    m_distanceField.Release();
    m_sharedShader.Reset();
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
    // A shader chosen by the document wins over the shared one. The result can be null, for
    // example when no RenderServices existed at construction, so callers test it before they
    // queue, resolve or build.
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
    PlaceNodeInContext(ctx, *this);
    // Nothing generates the positions while the subdivision stays off, so
    // nothing is drawn.
    if (!m_geometry || !m_generated.m_positions)
        return;
    DrawGeneratedGeometry(ctx, static_cast<RenderManager*>(rm));
}

HalvenmarkResource::MaterialParameters& SubdivideNode::ChooseMaterial(RenderContext& ctx)
{
    return ResolveLinkedMaterial(m_material, m_materialParameters, ctx);
}

void SubdivideNode::DrawGeneratedGeometry(RenderContext& ctx, RenderManager* manager)
{
    ctx.m_objectRenderState.Reset();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.m_deformedVertices = m_generated.m_positions.Get();
    deform.m_undeformedVertices = m_generated.m_positions.Get();
    deform.m_previousDeformedVertices = m_generated.m_previousPositions.Get();
    deform.m_normals = m_generated.m_streams[0].Get();
    deform.m_vertexUvs = m_generated.m_streams[1].Get();
    deform.m_colours = m_generated.m_colours.Get();
    deform.m_hasVertexNormals = 1;
    deform.m_hasVertexUvs = 1;

    HalvenmarkResource::MaterialParameters& material = ChooseMaterial(ctx);
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    // Below the threshold the element is still submitted, but with the draw flag at zero. Later
    // draws share that flag, so the saved value goes back at the end.
    if (m_visibility.GetCurrentValue() < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    if (!m_materialShader && !material.m_shader)
        m_materialShader = std::make_unique<DefaultShaderInstance>();
    // The test above makes sure that m_materialShader exists whenever the material names no
    // shader, so the second branch can dereference it.
    Shader* shader = material.m_shader ? material.m_shader : &m_materialShader->Get();
    if (EffectRenderElement* element = manager ? manager->AddMaterialRenderElement(ctx, m_geometry.Get(), shader)
                                               : nullptr)
    {
        element->m_node = this;
        element->m_transparent = material.m_alphaMode > 1 ? 1 : 0;
        element->m_castsShadows = material.m_castsShadows != 0 ? 1 : 0;
        element->m_lit = material.m_lit != 0;
    }
    // The copy has to come before the reset, which would leave nothing of this draw to keep.
    m_savedDeformContext.CopyFrom(deform);
    deform.Reset();
    ctx.m_objectRenderState.Reset();
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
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
    if (!m_animateField && HasDistanceField())
        return;
    // The old field goes before anything can fail, so an early return or a failed generation
    // leaves no field rather than an outdated one, and the next call tries again.
    m_distanceField.Release();
    if (m_objectNode.GetNumNodes() == 0 || !GetShader())
        return;
    // The resolve receives the context by reference and may move its times; both are put back
    // below so that the caller carries on at its own time.
    const float savedTime = ctx.m_time;
    const float savedPrevTime = ctx.m_prevTime;
    ObjectGeometryDesc desc;
    if (m_objectNode.ResolveAnyGeometry(desc, ctx, true))
    {
        Core::BaseNode* bounds = m_boundsOverride.GetNumNodes() > 0 ? m_boundsOverride.GetNode(0) : nullptr;
        auto* boundsNode = dynamic_cast<Scenegraph::Node*>(bounds);
        const Core::Matrix* boundsMatrix = boundsNode ? &boundsNode->m_worldMatrix : nullptr;
        ObjectDistanceField field;
        // Negative sizes become zero before the cast, since -1 as uint32_t would ask for
        // 4294967295 cells on an axis. The result lands in a local and is moved into the member on
        // success.
        if (m_fieldGenerator.Generate(field, desc, ctx, uint32_t(std::max(m_fieldWidth, 0)),
                                      uint32_t(std::max(m_fieldHeight, 0)), uint32_t(std::max(m_fieldDepth, 0)),
                                      m_fillMode != 1, boundsMatrix, m_generateColours != 0, m_generateUvs != 0))
            m_distanceField = std::move(field);
    }
    ctx.m_time = savedTime;
    ctx.m_prevTime = savedPrevTime;
}

void SubdivideNode::ResetState()
{
    Scenegraph::Node::ResetState();
    m_distanceField.Release();
}

} // namespace Halvenmark::Fwd
