#include "Fwd/Cameras/LightNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DeviceAccess.h"
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kAreaLightSurfaceSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kGamma = 2.2f;
constexpr uint32_t kObjectNodePrime = 211;
constexpr float kGizmoAlpha = 0.5f;

// The editor renderer every light draws its overlays with: made by the
// first light and ended with the last. It holds no GPU object of its own.
std::shared_ptr<Scenegraph::EditorObjectRenderer> TakeEditorRenderer()
{
    static std::weak_ptr<Scenegraph::EditorObjectRenderer> shared;
    std::shared_ptr<Scenegraph::EditorObjectRenderer> renderer = shared.lock();
    if (!renderer)
    {
        renderer = std::make_shared<EditorObjectRenderer>();
        shared = renderer;
    }
    return renderer;
}

// Keeps the sign, so that a light that takes colour away stays finite in
// linear space instead of turning into NaN.
float ToLinear(float channel)
{
    return std::copysign(std::pow(std::fabs(channel), kGamma), channel);
}

bool CountsAsPointCache(Core::BaseNode* node, float time)
{
    return node && node->m_enabled != 0 && node->IsAKindOf(PointCacheNode::m_nodeTypeId) &&
           node->IsActiveAt(time - static_cast<float>(node->m_startTime) * 0.01f);
}

float EnvelopeValue(Core::BaseNode& node, const char* name, float fallback)
{
    const Core::Envelope* envelope = node.GetEnvelope(name);
    return envelope ? envelope->GetCurrentValue() : fallback;
}

} // namespace

LightNode::LightNode()
{
    m_multiSourceController.AddAllowedNodeType(kObjectNodePrime);
    m_multiSourceController.AddAllowedNodeType(PhotonVisualiserNode::m_nodeTypeId);
    m_sharedEditorRenderer = TakeEditorRenderer();
    m_editorRenderer = m_sharedEditorRenderer.get();
}

LightNode::~LightNode()
{
    m_areaLightSurfaceShader.Reset();
    m_areaLightSurfaceGeometry.Reset();
}

int32_t LightNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_projectionImageInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_pointCacheInput);
    return count + Scenegraph::LightNode::GetInputs(out + count, capacity - count);
}

void LightNode::GetScaledColour(float out[3]) const
{
    const float brightness = std::max(m_brightness.m_currentValue, 0.0f);
    out[0] = m_colourR.m_currentValue * brightness;
    out[1] = m_colourG.m_currentValue * brightness;
    out[2] = m_colourB.m_currentValue * brightness;
}

// ---- The record ----------------------------------------------------------------

void LightNode::FillLightRecord(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm,
                                Scenegraph::LightDescription& record)
{
    // The scene-graph light's record, except the colour words, which are
    // replaced below: only the omni-ambient light keeps the base's ambient
    // colour, so only it needs the base's colour.
    FillRecordTransform(record);
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (m_lightType == OmniAmbient)
        FillRecordColour(rm, record);
    else
    {
        std::copy(opaqueBlack, opaqueBlack + 4, record.m_secondColour);
        std::copy(opaqueBlack, opaqueBlack + 4, record.m_thirdColour);
        std::copy(opaqueBlack, opaqueBlack + 4, record.m_ambientColour);
    }
    FillRecordWords(record);
    // The objects a bake lit with this light since the last record go into
    // the record's second renderer word, and the word empties: a bake marks
    // its objects again each frame it shows them, so one that stops
    // (pass-through, unlinked) stops excluding them.
    record.m_rendererFlags[1] = m_excludedObjectsMask;
    m_excludedObjectsMask = 0;

    // The record carries the unclamped brightness; lights that add no
    // record were sorted out by the caller.
    const float brightness = m_brightness.m_currentValue;
    float colour[3] = {m_colourR.m_currentValue * brightness, m_colourG.m_currentValue * brightness,
                       m_colourB.m_currentValue * brightness};
    if (rm && rm->m_linearColour)
    {
        for (float& channel : colour)
            channel = ToLinear(channel);
    }
    std::copy(colour, colour + 3, record.m_colour);
    record.m_colour[3] = brightness;

    record.m_projectionTexture = GetProjectionTexture(ctx);
    record.m_shadowMapKind = m_shadowMapKind;
    record.m_iesLookupTexture = m_iesProfileTexture;

    // A mesh area light rides on the object that drives it.
    bool moved = false;
    if (m_lightType == kMeshAreaLight)
    {
        Core::BaseNode* controller = m_multiSourceController.GetNode(0);
        if (controller && controller->IsAKindOf(kObjectNodePrime))
        {
            record.m_transform = controller->m_worldMatrix;
            record.m_controllerValues[0] = EnvelopeValue(*controller, "Fertilizer Time", 1.0f);
            record.m_controllerValues[1] = EnvelopeValue(*controller, "Fertilizer Back Time", 0.0f);
            moved = true;
        }
    }
    if (moved)
    {
        record.UpdateDirection();
        return;
    }
    // The view is already the inverse of the record's transform: the rest of
    // the direction step without inverting again.
    record.m_position = record.m_transform.GetTranslation();
    record.m_direction = record.m_transform.GetRow3(2);
    record.m_direction.Normalise();
    record.m_viewProjection = record.m_view * record.m_projection;
}

int32_t LightNode::GenerateLights(RenderContext&, RenderManager*, ShaderStructures::DeferredLight*, int32_t)
{
    return 0;
}

D3D11::StructuredBufferLease LightNode::GenerateLights(RenderContext&, Scenegraph::LightDescription&)
{
    return {};
}

D3D11::Texture* LightNode::GetProjectionTexture(Scenegraph::RenderContext& ctx)
{
    m_projectionImageInput.GenerateSourceMips();
    D3D11::Texture* linked = m_projectionImageInput.GetTexture(ctx, nullptr, nullptr);
    return linked ? linked : m_projectionTexture;
}

Scenegraph::BaseNode* LightNode::FindPointCacheNode(Scenegraph::RenderContext* sceneCtx)
{
    if (!sceneCtx)
        return nullptr;
    const float time = sceneCtx->m_time;
    Core::BaseNode* found = nullptr;
    for (int32_t i = 0; i < m_pointCacheInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_pointCacheInput.GetNode(i);
        if (CountsAsPointCache(node, time))
            found = node;
    }
    const auto& ctx = static_cast<RenderContext&>(*sceneCtx);
    if (!found && ctx.m_sceneNodes)
    {
        for (Scenegraph::BaseNode* node : *ctx.m_sceneNodes)
            if (CountsAsPointCache(node, time))
                found = node;
    }
    return dynamic_cast<Scenegraph::BaseNode*>(found);
}

PointCacheNode* LightNode::FindPointCache(Scenegraph::RenderContext* ctx)
{
    return dynamic_cast<PointCacheNode*>(FindPointCacheNode(ctx));
}

bool LightNode::FindShadowPoints(RenderContext& ctx, ShadowPoints& points)
{
    const PointCacheNode* cache = FindPointCache(&ctx);
    if (!cache || !cache->m_pointBuffer || !cache->m_pointCountBuffer)
        return false;
    points.m_pointBuffer = cache->m_pointBuffer;
    points.m_pointCountBuffer = cache->m_pointCountBuffer;
    points.m_cellOffsetCount = cache->m_cellOffsetCount;
    points.m_gridToWorld = cache->m_gridToWorld;
    points.m_gridResolution = cache->m_gridResolution;
    return true;
}

// ---- Submission ----------------------------------------------------------------

void LightNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    float colour[3];
    GetScaledColour(colour);
    if (std::fabs(colour[0] + colour[1] + colour[2]) > kBlackThreshold)
    {
        // Filled where it lies in the list, so that the record is copied
        // once, from the fresh defaults.
        static const Scenegraph::LightDescription kFreshRecord;
        Core::Array<Scenegraph::LightDescription>& list = sceneCtx.m_lightList;
        list.Add(kFreshRecord);
        FillLightRecord(sceneCtx, rm, list[list.GetCount() - 1]);
    }
    if (m_lightType == Area && m_visibleSurface)
        SubmitAreaLightSurface(static_cast<RenderContext&>(sceneCtx), static_cast<RenderManager*>(rm), colour);
}

bool LightNode::TakeSurfaceResources()
{
    if (D3D11::GpuDevice())
    {
        RenderServices* services = RenderServices::Current();
        if (!m_areaLightSurfaceShader)
            m_areaLightSurfaceShader = services->SharedEffect("LightNode/areaLightSurfaceShader", kAreaLightShaderName,
                                                              EmbeddedEffectText::kAreaLightSurfaceSource, nullptr);
        if (!m_areaLightSurfaceGeometry)
            m_areaLightSurfaceGeometry = services->Shared<BaseGeometry>(
                "LightNode/areaLightSurfaceGeometry", [] { return CreatePlaneGridGeometry(1, 1, 2, 1.0f, 1.0f); });
    }
    return m_areaLightSurfaceShader && m_areaLightSurfaceGeometry;
}

void LightNode::SubmitAreaLightSurface(RenderContext& ctx, RenderManager* renderManager, const float colour[3])
{
    if (!renderManager || !TakeSurfaceResources())
        return;
    D3D11::Texture* texture = GetProjectionTexture(ctx);
    const char* techniqueName = texture ? kTexturedTechnique : kNonTexturedTechnique;
    D3D11::ShaderTechnique* technique = m_areaLightSurfaceShader->GetTechniqueByName(techniqueName);
    // An effect that did not compile has no techniques: the surface is
    // skipped, the light itself still lights.
    if (!technique)
        return;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_areaLightSurfaceGeometry.Get(),
                                                                         m_areaLightSurfaceShader.Get());
    if (!element)
        return;
    element->m_node = this;
    // The surface is the light itself: it must not shadow its own light.
    element->m_castsShadows = 0;
    // The element stays transparent, as every effect element is: its one
    // colour output is a finished colour, so it draws in the pass after the
    // lit surfaces (over the deferred composite, or after the forward
    // opaque pass), never into the G-buffer, whose targets it cannot fill.
    // The effect's blend state keeps it opaque over that pass's inverted
    // alpha.
    element->AddFloat4Parameter("AREALIGHTCOLOUR", Core::Vector4(colour[0], colour[1], colour[2], 1.0f));
    element->AddIntParameter("SINGLESIDED", m_singleSided ? 1 : 0);
    if (texture)
        element->AddTextureParameter("AREALIGHTTEXTURE", texture);
    element->m_techniqueName = techniqueName;
    element->m_technique = technique;
}

// ---- Gizmo ---------------------------------------------------------------------

void LightNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    m_gizmoRenderer.ClearDraws();
    if (!m_showLightCone)
        return;
    const Core::Vector4 colour(m_colourR.m_currentValue, m_colourG.m_currentValue, m_colourB.m_currentValue,
                               kGizmoAlpha);
    Scenegraph::EditorObjectRenderer* editor = m_editorRenderer;
    switch (m_lightType)
    {
    case Directional:
        if (editor)
            editor->DrawIcon(ctx, kDirectionalIcon, m_worldMatrix, 0, 1.0f);
        return;
    case Omni:
        if (editor)
            editor->DrawIcon(ctx, kOmniIcon, m_worldMatrix, 0, 1.0f);
        break;
    case Spot:
    {
        const float t = std::tan(m_coneAngle.m_currentValue * kDegreesToRadians * 0.5f);
        Core::Matrix scale;
        scale.SetScaling(t, t, 1.0f);
        m_gizmoRenderer.Draw(ctx, editor, BoundingBoxRenderer::kConeLines, scale * m_worldMatrix, colour);
        if (editor)
            editor->DrawIcon(ctx, kSpotIcon, m_worldMatrix, 0, 1.0f);
        break;
    }
    case Area:
        m_gizmoRenderer.Draw(ctx, editor, BoundingBoxRenderer::kGridLines, m_worldMatrix, colour);
        if (editor)
            editor->DrawIcon(ctx, kAreaIcon, m_worldMatrix, 0, 1.0f);
        break;
    default:
        return;
    }
    DrawAttenuationSphere(ctx, colour);
}

void LightNode::DrawAttenuationSphere(Scenegraph::RenderContext& ctx, const Core::Vector4& colour)
{
    const float radius = std::max(m_attenuation.m_currentValue, std::max(m_innerAttenuation.m_currentValue, 0.0f) +
                                                                    0.001f);
    // Scaled, turned to face the camera (the rotation of the camera's world
    // matrix), then moved to the light.
    Core::Matrix scale;
    scale.SetScaling(radius, radius, radius);
    Core::Matrix facing = ctx.m_inverseView;
    facing.m[3][0] = facing.m[3][1] = facing.m[3][2] = 0.0f;
    Core::Matrix place;
    const Core::Vector3 position = m_worldMatrix.GetTranslation();
    place.SetTranslation(position.x, position.y, position.z);
    const Core::Matrix frame = scale * facing * place;

    Core::Matrix turns[3];
    turns[1].SetRotationX(kHalfPi);
    turns[2].SetRotationY(kHalfPi);
    for (const Core::Matrix& turn : turns)
        m_gizmoRenderer.Draw(ctx, m_editorRenderer, BoundingBoxRenderer::kSphereCircle, turn * frame, colour);
}

} // namespace Halvenmark::Fwd
