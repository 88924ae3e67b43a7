#include "Fwd/Geometry/ObjectNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Base/LogMessage.h"
#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/NodeKind.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/ObjectLayerShaders.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Shader.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/InputSelectorModifierNode.h"

namespace Halvenmark::Fwd {

namespace {

// "Object Dissolve" from which the node is gone, unless everything renders.
constexpr float kDissolvedThreshold = 0.99f;
// Flag bytes of the object state's first flag word.
constexpr uint32_t kCastShadowsShift = 0;
constexpr uint32_t kLitShift = 8;

// The line values of the deform context from the object's line block, by
// the rules every line-drawing node follows.
void CopyLineSettings(const HalvenmarkResource::LineParameters& lines, ObjectDeformContext& deform)
{
    deform.m_lineThickness = lines.m_thickLineWidth.GetCurrentValue() * 0.01f;
    deform.m_lineDepthBias = lines.m_lineDepthBias.GetCurrentValue();
    const float angle = std::max(lines.m_lineNormalDifferenceAngle.GetCurrentValue(), 0.0f);
    deform.m_normalDifference = std::cos(angle * std::numbers::pi_v<float> / 180.0f);
    deform.m_normalFadeSharpness = std::max(lines.m_lineNormalFadeSharpness.GetCurrentValue(), 0.0f);
    deform.m_silhouetteFadeSharpness = std::max(lines.m_lineSilhouetteFadeSharpness.GetCurrentValue(), 0.0f);
    deform.m_lineWeights[0] = lines.m_unsharedLinesWeight.GetCurrentValue();
    deform.m_lineWeights[1] = lines.m_silhouetteLinesWeight.GetCurrentValue();
    deform.m_lineWeights[2] = lines.m_normalDifferenceLinesWeight.GetCurrentValue();
    deform.m_lineWeights[3] = lines.m_otherLinesWeight.GetCurrentValue();
    deform.m_lineMode = lines.m_lineFlags;
    deform.m_useVertexColours = lines.m_useVertexColours;
}

// The two frames of a point cache around a time and the weight of the
// second; false for a cache without frames.
bool BracketFrames(const std::vector<float>& times, int32_t frames, float time, int32_t& a, int32_t& b, float& weight)
{
    if (frames <= 0)
        return false;
    a = b = 0;
    weight = 0.0f;
    const int32_t known = std::min<int32_t>(frames, static_cast<int32_t>(times.size()));
    if (known < 2)
        return true;
    if (time <= times[0])
        return true;
    if (time >= times[known - 1])
    {
        a = b = known - 1;
        return true;
    }
    const auto upper = std::upper_bound(times.begin(), times.begin() + known, time);
    b = static_cast<int32_t>(upper - times.begin());
    a = b - 1;
    const float span = times[b] - times[a];
    weight = span > 0.0f ? (time - times[a]) / span : 0.0f;
    return true;
}

} // namespace

ObjectNode::ObjectNode()
{
    m_defaultShader.SetDefault(&m_materialShader.Get());
}

ObjectNode::~ObjectNode() = default;

ObjectLayer* ObjectNode::GetRenderLayer() const
{
    return dynamic_cast<ObjectLayer*>(GetActiveLayer());
}

void ObjectNode::CopyStateToContext(RenderContext& ctx) const
{
    Scenegraph::ObjectRenderState& state = ctx.m_objectRenderState;
    state.SetFloat(ObjectStateWord::kGrowTime, m_fertilizerTimeEnvelope.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kGrowBackTime, m_fertilizerBackTimeEnvelope.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kMaxSubdivisionDistance, m_subdivisionDistance.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kMinSubdivisionDistance, m_subdivisionNearDistance.GetCurrentValue());
    uint32_t& flags = state.m_words[ObjectStateWord::kFlags0];
    flags &= ~((0xFFu << kCastShadowsShift) | (0xFFu << kLitShift));
    flags |= (m_castsShadows && !m_renderZOnly ? 1u : 0u) << kCastShadowsShift;
    flags |= (m_lit ? 1u : 0u) << kLitShift;
    state.m_words[ObjectStateWord::kColourUvChannel] = static_cast<uint32_t>(m_colourTextureUvSet);
    state.m_words[ObjectStateWord::kDiffuseUvChannel] = static_cast<uint32_t>(m_diffuseTextureUvSet);
    ctx.m_motionBlurVelocityScale = m_motionBlurVelocityScale.GetCurrentValue();
    ctx.m_subdivisionLevelOffset = m_subdivisionLevelOffset;
    CopyLineSettings(m_lineParameters, ctx.m_objectDeformContext);
}

void ObjectNode::UpdatePointCaches(float time)
{
    MDDChunkAnimation* chunks = m_chunkAnimation.Get();
    int32_t a = 0, b = 0;
    float weight = 0.0f;
    if (chunks && BracketFrames(chunks->m_frameTimes, chunks->m_numFrames, time, a, b, weight))
        chunks->UpdateChunkMatrices(weight, a, b);
}

void ObjectNode::RunLayerPasses(ObjectLayer& layer, RenderContext& ctx)
{
    const int32_t levels = std::clamp(m_subdivisionLevels, 0, LayerTopology::kMaxSubdivisionLevels);
    const bool smooth = m_smoothingAmount > 0.0f;
    if (levels == 0 && !smooth)
        return;
    if (!m_layerShaders)
        m_layerShaders = std::make_unique<ObjectLayerShaders>();
    BaseShader* subdivision = m_layerShaders->GetSubdivisionShader();
    BaseShader* deform = m_layerShaders->GetDeformShader();
    if (smooth)
        layer.SmoothVertices(ctx, deform, m_smoothingAmount);
    if (levels > 0)
    {
        layer.EnsureSubdivisionLevels(levels);
        for (int32_t level = 0; level < levels; ++level)
            layer.Subdivide(ctx, subdivision);
    }
    // Moved points need normals and tangents that follow them.
    if (ctx.m_objectDeformContext.m_subdivisionLevel > 0)
        layer.GenerateNormals(ctx, deform);
    else
    {
        layer.GenerateIndexedNormals(ctx, m_smoothingAngle, deform);
        layer.GenerateIndexedTangents(ctx, deform);
    }
}

void ObjectNode::PrepareForRender(RenderContext& ctx)
{
    ObjectLayer* layer = GetRenderLayer();
    if (!layer)
        return;
    CopyStateToContext(ctx);
    UpdateBones(ctx, m_boneBindings.GetCount() > 0);
    ApplyMaterialOverlays(ctx);
    // Once per layer: the meshes' source index buffers and the layer's
    // buffers and topology.
    layer->CreateGPUData();
    UpdatePointCaches(ctx.m_time);
    layer->BindToRenderContext(&ctx);
    RunLayerPasses(*layer, ctx);
}

void ObjectNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled)
        return;
    const bool renderAll = manager && manager->m_renderAll;
    ObjectLayer* layer = GetRenderLayer();
    if (!layer || (m_objectDissolve.GetCurrentValue() >= kDissolvedThreshold && !renderAll))
        return;
    if (ctx.m_objectDeformContext.m_deformedVertices)
        HM_REPORT(Core::Assert, "pContext->m_objectDeformContext.m_objectPositionBuffer == 0")
            << "ObjectNode: the deform context holds another draw's buffers.";

    const Scenegraph::ObjectRenderState savedState = ctx.m_objectRenderState;
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    const float savedOffset = ctx.m_subdivisionLevelOffset;
    PrepareForRender(ctx);
    if (m_visible.GetCurrentValue() < kVisibleThreshold)
        ctx.m_drawFlag = 0;

    layer->BindToRenderContext(ctx, m_worldMatrix, manager);
    layer->RegisterMaterials(ctx);
    if (m_lineParameters.m_linesVisible.GetCurrentValue() > kLinesVisibleThreshold)
    {
        Shader* lineShader = m_defaultShader.m_currentShader ? m_defaultShader.m_currentShader
                                                             : m_defaultShader.m_defaultShader;
        layer->RenderLines(ctx, m_worldMatrix, lineShader, m_lineParameters.m_thickLines != 0);
    }

    ctx.m_drawFlag = savedDrawFlag;
    ctx.m_subdivisionLevelOffset = savedOffset;
    ctx.m_objectRenderState = savedState;
    ctx.m_objectDeformContext.Reset();
}

void ObjectNode::RenderInstance(Scenegraph::RenderContext& sceneCtx, int32_t passKind)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!m_enabled)
        return;
    const bool renderAll = ctx.m_renderManager && ctx.m_renderManager->m_renderAll;
    ObjectLayer* layer = GetRenderLayer();
    if (!layer || (m_objectDissolve.GetCurrentValue() >= kDissolvedThreshold && !renderAll))
        return;
    const Scenegraph::ObjectRenderState savedState = ctx.m_objectRenderState;
    const float savedOffset = ctx.m_subdivisionLevelOffset;
    PrepareForRender(ctx);
    if (m_visible.GetCurrentValue() >= kVisibleThreshold)
        layer->Draw(ctx, m_worldMatrix, passKind);
    ctx.m_subdivisionLevelOffset = savedOffset;
    ctx.m_objectRenderState = savedState;
    ctx.m_objectDeformContext.Reset();
}

void ObjectNode::ResolveMaterialTextures(HalvenmarkResource::MaterialParameters& parameters)
{
    Fwd::ResolveMaterialTextures(this, parameters);
}

bool ObjectNode::ApplyLinkedMaterial(Core::BaseNode* node, HalvenmarkResource::SubMaterial* target,
                                     Scenegraph::RenderContext& ctx)
{
    if (HalvenmarkResource::ObjectNode::ApplyLinkedMaterial(node, target, ctx))
        return true;
    if (node && node->m_enabled && node->IsAKindOf(Scenegraph::InputSelectorModifierNode::m_nodeTypeId))
    {
        auto* selector = dynamic_cast<Scenegraph::InputSelectorModifierNode*>(node);
        node = selector ? selector->GetSelectedNode() : nullptr;
    }
    auto* select = AsKind<MultiMaterialSelectNode>(node);
    if (!select || !target || !select->m_enabled || !Scenegraph::IsInWindowAt(*select, ctx.m_time))
        return false;
    auto& renderCtx = static_cast<RenderContext&>(ctx);
    if (select->ApplyToSurfacePair(*target, renderCtx))
        return true;
    // With one active material there is no second surface to blend with:
    // the sub-material shows that material alone.
    target->ResetBlend();
    HalvenmarkResource::MaterialParameters* single = select->GetActiveMaterial(&ctx);
    if (!single)
        return false;
    ResolveMaterialTextures(*single);
    single->FillSurfaceProperties(target->m_surface, ctx, true);
    return true;
}

D3D11::Texture* ObjectNode::GetTextureFromNode(Core::BaseNode* node)
{
    D3D11::Texture* texture = nullptr;
    TextureFromNode(node, texture);
    return texture;
}

} // namespace Halvenmark::Fwd
