#include "Fwd/PostProcess/Generators/LightScatteringBeamNode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Generators/LightScatteringBeamRules.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kLightScatteringBeamShader;
extern const size_t kLightScatteringBeamShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace LightScatteringBeamNodeDetail {

constexpr const char* kQuadKey = "LightScatteringBeamNode/quadGeometry";
constexpr const char* kSphereKey = "LightScatteringBeamNode/sphereGeometry";
constexpr const char* kConeKey = "LightScatteringBeamNode/coneGeometry";
constexpr float kPi = 3.14159265358979323846f;
// The shapes' tessellation: a sphere of 30 × 30 and a cone of 200 sides.
constexpr uint32_t kSphereSegments = 30;
constexpr uint32_t kConeSegments = 200;
// Raised to this power, a linear colour is shown on a frame not lit in
// linear space.
constexpr float kGammaEncode = 0.45454544f;
// The cone's mesh is half as deep as it is scaled.
constexpr float kConeDepthScale = 0.5f;

bool SetDrawParametersCallback(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager* renderManager,
                               int32_t, BaseShader* shader)
{
    auto* node = static_cast<LightScatteringBeamNode*>(data);
    if (node)
        node->SetDrawParameters(shader, ctx, renderManager);
    return true;
}

BaseGeometry* MakeCone()
{
    // Apex at z = -1 (radius 0), base at z = +1 (radius 1), capped.
    return CreateCylinderGeometry(kConeSegments, true, true, 0.0f, 1.0f, 2, 1.0f);
}

// The layer whose depth the beam's depth forms read: the context's current
// one, else the manager's first; none while the manager has no layers.
RenderLayer* DepthLayer(const RenderContext& ctx, const RenderManager& renderManager)
{
    if (renderManager.m_renderLayers.GetCount() == 0)
        return nullptr;
    return ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager.m_renderLayers[0];
}

// A multisampled depth is read through its per-sample view from its own
// variable (sample 0 of the pixel); the sample count tells the effect
// which one holds it.
void BindDepth(BaseShader& shader, D3D11::Texture* depth)
{
    const uint32_t samples = depth ? std::max(1u, depth->m_desc.sampleDesc.count) : 1u;
    const bool multisampled = samples > 1 && depth->m_multisampleView;
    shader.SetParam("DEPTHBUFFER", multisampled ? nullptr : depth);
    shader.SetParam("DEPTHBUFFERMS", multisampled ? depth->m_multisampleView.Get()
                                                  : static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    shader.SetParam("DEPTHBUFFERSAMPLES", static_cast<int32_t>(multisampled ? samples : 1u));
}

} // namespace LightScatteringBeamNodeDetail

LightScatteringBeamNode::LightScatteringBeamNode()
{
    m_colourRampInput.AddAllowedNodeType(kColourRampPrime);
    TakeSharedResources();
}

LightScatteringBeamNode::~LightScatteringBeamNode()
{
    if (m_shader == m_builtinShader.Get())
        m_shader = nullptr;
    if (m_builtinShader || m_quadGeometry)
        BaseGeometry::UnbindAll();
    m_coneGeometry.Reset();
    m_sphereGeometry.Reset();
    m_quadGeometry.Reset();
    m_builtinShader.Reset();
}

void LightScatteringBeamNode::TakeSharedResources()
{
    using namespace LightScatteringBeamNodeDetail;
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    if (!m_builtinShader)
        m_builtinShader = services->SharedBuiltInEffect(kShaderName, EmbeddedEffectBlob::kLightScatteringBeamShader,
                                                        EmbeddedEffectBlob::kLightScatteringBeamShaderSize);
    if (!m_quadGeometry)
        m_quadGeometry =
            services->Shared<BaseGeometry>(kQuadKey, [] { return CreateQuadGeometry(false, false, false); });
    if (!m_sphereGeometry)
        m_sphereGeometry = services->Shared<BaseGeometry>(
            kSphereKey, [] { return CreateSphereGeometry(kSphereSegments, kSphereSegments, 1.0f); });
    if (!m_coneGeometry)
        m_coneGeometry = services->Shared<BaseGeometry>(kConeKey, MakeCone);
}

int32_t LightScatteringBeamNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetInputs(out, capacity);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRampInput);
    return count;
}

int32_t LightScatteringBeamNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_coneAngle, &m_brightness, &m_maxBrightness, &m_sortBias})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

BaseShader* LightScatteringBeamNode::ResolveShader()
{
    if (!m_shader)
    {
        TakeSharedResources();
        m_shader = m_builtinShader.Get();
    }
    return m_shader;
}

float LightScatteringBeamNode::GetConeSlope() const
{
    return LightScatteringBeamRules::ConeSlope(m_coneAngle.m_currentValue);
}

Core::Matrix LightScatteringBeamNode::GetGeometryTransform() const
{
    using namespace LightScatteringBeamNodeDetail;
    Core::Matrix scale;
    if (m_mode != kCone)
    {
        scale.SetScaling(kBoundsScale, kBoundsScale, kBoundsScale);
        return scale;
    }
    // The cone mesh stands along z with its apex at -1; halved in depth,
    // widened by the slope and turned about y, it opens along -z.
    const float k = GetConeSlope();
    Core::Matrix depth;
    depth.SetScaling(1.0f, 1.0f, kConeDepthScale);
    scale.SetScaling(kBoundsScale * k, kBoundsScale * k, kBoundsScale);
    Core::Matrix turn;
    turn.SetRotationY(kPi);
    return depth * scale * turn;
}

const char* LightScatteringBeamNode::GetTechniqueName() const
{
    return LightScatteringBeamRules::TechniqueName(m_useGeometricBounds != 0, m_mode, m_depthTest != 0);
}

BaseGeometry* LightScatteringBeamNode::GetDrawnGeometry()
{
    TakeSharedResources();
    if (!m_useGeometricBounds)
        return m_quadGeometry.Get();
    return m_mode == kCone ? m_coneGeometry.Get() : m_sphereGeometry.Get();
}

void LightScatteringBeamNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag() || !ResolveShader())
        return;
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!renderManager || !(std::fabs(m_brightness.m_currentValue) > kMinBrightness))
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    BaseGeometry* geometry = GetDrawnGeometry();
    if (!geometry)
        return;

    const Core::Matrix geometryTransform = GetGeometryTransform();
    const Core::Matrix world = m_worldMatrix;
    Core::Matrix inverseWorld;
    inverseWorld.Invert(world, false);
    // The context keeps the element's world for the nodes after this one.
    ctx.m_worldMatrix = m_useGeometricBounds ? geometryTransform * world : world;
    ctx.UpdateWorldMatrices();

    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, geometry, m_shader);
    if (!element)
        return;
    element->m_callback = &LightScatteringBeamNodeDetail::SetDrawParametersCallback;
    element->m_callbackData = this;
    element->m_node = this;
    element->m_sortLayer = m_sortBias.m_currentValue;
    // The quad's box says nothing of where the glow shows: a light behind
    // the camera still lights the view. The meshes are the beam's bounds.
    element->m_frustumTest = m_useGeometricBounds ? 1 : 0;
    // The element's depth flag keeps the layer's depth target bound; the
    // target is dropped when the beam is not limited by the scene's depth.
    element->m_noDepth = m_depthTest ? 0 : 1;
    element->AddMatrixParameter("GEOMETRYTRANSFORM", geometryTransform);
    element->AddMatrixParameter("WORLDTRANSFORM", world);
    element->AddMatrixParameter("INVWORLDTRANSFORM", inverseWorld);
    element->AddIntParameter("USECLONES", ctx.m_cloneInstance.m_transformBuffer ? 1 : 0);
    element->AddIntParameter("DITHERENABLED", m_dither);
    element->m_techniqueName = GetTechniqueName();
}

D3D11::Texture* LightScatteringBeamNode::FindColourRampTexture(const RenderContext& ctx) const
{
    for (int32_t i = 0; i < m_colourRampInput.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_colourRampInput.GetNode(i));
        if (!node || !node->IsActiveAt(ctx.m_time - Scenegraph::StartTimeSeconds(*node)) ||
            !node->IsAKindOf(kColourRampPrime))
            continue;
        if (auto* ramp = dynamic_cast<ColourRampNode*>(node))
            return ramp->m_rampTexture.Get();
    }
    return nullptr;
}

// The element draws with the effect it was given at submission, which is
// the node's effect in use: the values go to that one.
void LightScatteringBeamNode::SetDrawParameters(BaseShader*, RenderContext& ctx, RenderManager* renderManager)
{
    using namespace LightScatteringBeamNodeDetail;
    BaseShader* shader = ResolveShader();
    if (!shader)
        return;
    const bool linear = renderManager && renderManager->m_linearSpaceLighting;
    shader->SetParam("SCATTERTANCONEANGLE", GetConeSlope());
    shader->SetParam("SCATTERCOLOUR", m_colour);
    Core::Vector4 encoded = m_colour;
    if (!linear)
        encoded = Core::Vector4(std::pow(m_colour.x, kGammaEncode), std::pow(m_colour.y, kGammaEncode),
                                std::pow(m_colour.z, kGammaEncode), m_colour.w);
    shader->SetParam("SCATTERCOLOUR2", encoded);
    shader->SetParam("SCATTERBRIGHTNESS", m_brightness.m_currentValue);
    shader->SetParam("SCATTERMAXBRIGHTNESS", m_maxBrightness.m_currentValue);

    RenderLayer* layer = renderManager ? DepthLayer(ctx, *renderManager) : nullptr;
    BindDepth(*shader, layer ? layer->GetDepthTexture(ctx) : nullptr);
    shader->SetParam("LINEARSPACELIGHTING", linear ? 1 : 0);

    CameraViewSet& views = ctx.m_viewSet;
    const bool multiView = views.m_viewCount > 1;
    if (!multiView)
    {
        views.m_inverseViews[0].SetIdentity();
        views.m_eyePositions[0] =
            Core::Vector4(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z, 1.0f);
    }
    uint32_t width = layer ? layer->GetWidth(ctx) : ctx.m_outputWidth;
    uint32_t height = layer ? layer->GetHeight(ctx) : ctx.m_outputHeight;
    const int32_t view = ctx.m_currentView;
    if (multiView && view >= 0 && view < views.m_viewCount)
    {
        width = static_cast<uint32_t>(views.m_viewports[view].m_width);
        height = static_cast<uint32_t>(views.m_viewports[view].m_height);
    }
    shader->SetParam("RENDERLAYERMULTIVIEWWIDTH", width);
    shader->SetParam("RENDERLAYERMULTIVIEWHEIGHT", height);
    shader->SetParam("RENDERLAYERINVSIZE", Core::Vector2(width ? 1.0f / float(width) : 0.0f,
                                                         height ? 1.0f / float(height) : 0.0f));

    D3D11::Texture* ramp = FindColourRampTexture(ctx);
    shader->SetParam("COLOURRAMPTEXTURE", ramp);
    shader->SetParam("COLOURRAMPNEXTTEXTURE", static_cast<D3D11::Texture*>(nullptr));
    shader->SetParam("RAMPTEXTUREAMOUNT", ramp ? 1.0f : 0.0f);
}

} // namespace Halvenmark::Fwd
