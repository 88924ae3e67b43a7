/*
 * Queues one effect element a frame and settles what it shows only when it is drawn.
 * SubmitRenderJobs clears the recorded field and adds the element with FieldRenderDraw as its
 * callback; Render2D or Render3D then record the textures and the world matrix in force;
 * PrepareDraw finally binds them, picks a technique and sizes the geometry. These steps share raw
 * texture pointers and m_fieldTransform, so each relies on the one before it in the same frame.
 * Field shadows are accumulated while a 3D field is recorded and only bound at the draw.
 */
#include "Fwd/Fields/FieldRenderNode.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldShadowNode.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldRenderShader;
extern const size_t kFieldRenderShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kFieldCubeKey = "FieldRenderNode/cubeGeometry";
constexpr uint32_t kFieldTriangleList = 4;
// A slice, like the 2D quad, is two triangles of three vertices.
constexpr uint32_t kSliceVertices = 6;
constexpr uint32_t kSlicePrimitives = 2;
// The surface texture slots the renderer clears before queueing.
constexpr int32_t kFieldClearedSurfaceSlots = 4;

// The cast holds because SubmitRenderJobs stores the node itself as callback data beside this
// function; the two must be changed together.
bool FieldRenderDraw(void* data, EffectRenderElement* element, RenderContext& ctx, RenderManager* renderManager,
                     int32_t, BaseShader* shader)
{
    auto* node = static_cast<FieldRenderNode*>(data);
    return node && element && node->PrepareDraw(ctx, *element, renderManager, shader);
}

void SetFieldRenderWorld(RenderContext& ctx, const Core::Matrix& world)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

} // namespace

FieldRenderNode::FieldRenderNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldRenderShader,
                                                           EmbeddedEffectBlob::kFieldRenderShaderSize))
{
    // The shadow input admits the whole affector kind, which is why ShadowNodeAt still has to sort
    // out the nodes that are really shadow nodes.
    m_fieldSourceInput.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    m_fieldShadowsInput.AddAllowedNodeType(FieldAffectorNode::m_nodeTypeId);
    m_fieldTransform.SetIdentity();
    // Each node makes its own slice geometry because PrepareDraw rewrites its counts for every
    // draw. The cube is never modified here and can be shared under one key.
    m_sliceGeometry = CreateStreamlessGeometry(kFieldTriangleList);
    if (m_sliceGeometry)
    {
        // Minimum corner, then maximum corner. The geometry has no vertex stream to take bounds
        // from, so they are written by hand.
        const float box[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
        std::copy_n(box, 6, m_sliceGeometry->m_bounds);
    }
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_cubeGeometry = services->Shared<BaseGeometry>(
            kFieldCubeKey, [] { return CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f); });
}

FieldRenderNode::~FieldRenderNode()
{
    // A plain pointer beside the owning reference: it is cleared first when both name the default
    // effect, so it cannot outlive it.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // The effect and the cube are taken off the device context before their references are
    // dropped.
    if (m_defaultShader || m_cubeGeometry)
        BaseGeometry::UnbindAll();
    m_cubeGeometry.Reset();
    m_defaultShader.Reset();
}

int32_t FieldRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The base class fills the array from the start and its count is carried on, so the two inputs
    // here follow its entries.
    int32_t count = FieldBaseRenderNode::GetInputs(out, capacity);
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_fieldSourceInput),
                                   static_cast<Core::NodeInput*>(&m_fieldShadowsInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count;
}

int32_t FieldRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldBaseRenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_alpha, &m_brightness, &m_sortBias, &m_visible, &m_velocityAlphaScale, &m_alphaHeightScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // Pointers from the last frame are dropped here, so a frame in which no field arrives draws
    // nothing instead of a stale texture.
    m_colourTexture2D = nullptr;
    m_velocityTexture2D = nullptr;
    m_colourVolume = nullptr;
    m_velocityVolume = nullptr;
    // Identity until a field is recorded. A field taken only from the source node leaves it so,
    // and PrepareDraw then places the draw by the node's world matrix alone.
    m_fieldTransform.SetIdentity();
    SetFieldRenderWorld(ctx, m_worldMatrix);
    if (!m_activeShader || !renderManager || !m_sliceGeometry || m_visible.m_currentValue <= kVisibleThreshold)
        return;

    for (int32_t slot = 0; slot < kFieldClearedSurfaceSlots; ++slot)
        ctx.m_surface.m_textures[slot] = {};
    const float brightness = m_brightness.m_currentValue;
    // Brightness goes to all three colour channels and alpha to the fourth: 0.5 and 0.25 give
    // (0.5, 0.5, 0.5, 0.25). World, surface and deform state are set before the element is added,
    // as the call is handed this context.
    ctx.m_surface.m_colour = Core::Vector4(brightness, brightness, brightness, m_alpha.m_currentValue);
    ctx.m_objectDeformContext.Reset();

    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_sliceGeometry.Get(), m_activeShader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = m_sortBias.m_currentValue;
    // The final placement is not known yet, since m_fieldTransform is still identity here and is
    // recorded later in the frame. The element therefore goes without a frustum test.
    element->m_frustumTest = 0;
    element->m_castsShadows = 0;
    element->m_callback = &FieldRenderDraw;
    // A plain pointer, so the node has to live until the element has been drawn.
    element->m_callbackData = this;
    // A ray march reads the layer's depth, so the depth target stays unbound.
    element->m_noDepth = m_raymarch ? 1 : 0;
}

void FieldRenderNode::Render2D(RenderContext& ctx, RenderManager*, D3D11::Texture* field, D3D11::Texture* velocity,
                               bool isLevelSet)
{
    m_colourTexture2D = field;
    m_velocityTexture2D = velocity;
    m_isLevelSet = isLevelSet ? 1 : 0;
    // The context's world matrix at this moment belongs to the caller's field, not to this node;
    // PrepareDraw multiplies the two.
    m_fieldTransform = ctx.m_worldMatrix;
}

void FieldRenderNode::Render3D(RenderContext& ctx, RenderManager*, D3D11::VolumeTexture* field,
                               D3D11::VolumeTexture* velocity, bool isLevelSet)
{
    m_colourVolume = field;
    m_velocityVolume = velocity;
    m_isLevelSet = isLevelSet ? 1 : 0;
    m_fieldTransform = ctx.m_worldMatrix;
    // The shadow volumes are ready before the element is drawn.
    for (int32_t i = 0; i < m_fieldShadowsInput.GetNumNodes(); ++i)
        if (FieldShadowNode* shadow = ShadowNodeAt(i, ctx))
            shadow->AccumulateShadows(ctx, field, true);
}

FieldShadowNode* FieldRenderNode::ShadowNodeAt(int32_t index, const RenderContext& ctx) const
{
    // The dynamic cast yields null for an affector of another kind, and for an empty link, so
    // callers need only one null test.
    auto* shadow = dynamic_cast<FieldShadowNode*>(m_fieldShadowsInput.GetNode(index));
    return shadow && IsFieldNodeLive(*shadow, ctx) ? shadow : nullptr;
}

// The first match wins, in the order velocities, level set, shadow, density, plain colour. A
// shadowed level set with ray marching on thus still gets RenderLevelSet3D and slices, and ray
// marching matters only from the shadow case on.
FieldRenderNode::DrawChoice FieldRenderNode::Choose3D(bool showVelocities, bool isLevelSet, bool shadowed,
                                                      bool densityField, bool raymarch)
{
    if (showVelocities)
        return {"RenderFieldVelocities3D", false};
    if (isLevelSet)
        return {"RenderLevelSet3D", false};
    if (shadowed)
        return raymarch ? DrawChoice{"RaymarchDensityField3DShadows", true}
                        : DrawChoice{"RenderFieldDensityTemperatureShadow3D", false};
    if (densityField)
        return raymarch ? DrawChoice{"RaymarchDensityField3D", true} : DrawChoice{"RenderDensityField3D", false};
    return raymarch ? DrawChoice{"RaymarchField3D", true} : DrawChoice{"RenderField3D", false};
}

const char* FieldRenderNode::Choose2D(bool volumetric, int32_t numSlices, bool showVelocities, bool isLevelSet)
{
    // The stack comes before the other views: with 16 slices, volumetric wins even when velocities
    // are asked for. With one slice it falls through and the field is drawn as a single quad.
    if (volumetric && numSlices > 1)
        return "RenderFieldVolumetric";
    if (showVelocities)
        return "RenderFieldVelocities2D";
    if (isLevelSet)
        return "RenderFieldLevelSet2D";
    return "RenderField2D";
}

// Replaces only the four texture pointers, nulls included. The level-set flag and the transform
// stay as recorded, and if several live sources were linked the last one would win.
void FieldRenderNode::TakeFieldSource(const RenderContext& ctx)
{
    for (int32_t i = 0; i < m_fieldSourceInput.GetNumNodes(); ++i)
    {
        auto* source = AsKind<FieldNode>(m_fieldSourceInput.GetNode(i));
        if (!source || !IsFieldNodeLive(*source, ctx))
            continue;
        m_colourTexture2D = source->GetOutputTexture();
        m_colourVolume = source->m_outputVolume.Get();
        m_velocityTexture2D = source->GetVelocityTexture2D();
        m_velocityVolume = source->GetVelocityVolume();
    }
}

void FieldRenderNode::BindField(RenderContext& ctx, RenderManager* renderManager, BaseShader& shader)
{
    // The context's manager stands in when the caller passes none. With neither, the blend state
    // parameter is left as it is.
    RenderManager* manager = renderManager ? renderManager : ctx.m_renderManager;
    if (manager)
        shader.SetParamByName("CurrentBlendState",
                              manager->GetBlendState(1, std::clamp(m_blendMode, 0, kLastBlendEntry)));
    SetInt(shader, "VELOCITYTOALPHA", m_velocityToAlpha);
    SetFloat(shader, "VELOCITYALPHASCALE", m_velocityAlphaScale.m_currentValue);
    SetFloat(shader, "ALPHAHEIGHTSCALE", m_alphaHeightScale.m_currentValue);
    SetTexture(shader, "COLOUR2DTEXTURE", m_colourTexture2D);
    SetTexture(shader, "VELOCITY2DTEXTURE", m_velocityTexture2D);
    // One volume under three names: the techniques for colour, density and density with
    // temperature each find it under their own.
    for (const char* semantic : {"COLOUR3DTEXTURE", "DENSITY3DTEXTURE", "DENSITYTEMPERATURE3DTEXTURE"})
        SetReadableVolume(shader, semantic, m_colourVolume);
    SetReadableVolume(shader, "VELOCITY3DTEXTURE", m_velocityVolume);
}

bool FieldRenderNode::PrepareDraw(RenderContext& ctx, EffectRenderElement& element, RenderManager* renderManager,
                                  BaseShader* shader)
{
    if (!shader || !m_sliceGeometry)
        return false;
    // Comes before the bindings and before the choice between 2D and 3D, as both look at the
    // pointers it may replace.
    TakeFieldSource(ctx);
    SetFieldRenderWorld(ctx, m_worldMatrix * m_fieldTransform);
    BindField(ctx, renderManager, *shader);

    DrawChoice choice;
    uint32_t slices = 1;
    if (m_colourVolume)
    {
        // A shadow node without a volume is passed over, for instance when its accumulation could
        // not run. If several have one, the last in link order is used.
        FieldShadowNode* shadow = nullptr;
        for (int32_t i = 0; i < m_fieldShadowsInput.GetNumNodes(); ++i)
            if (FieldShadowNode* candidate = ShadowNodeAt(i, ctx); candidate && candidate->GetShadowVolume())
                shadow = candidate;
        if (shadow)
            shadow->BindShadowParameters(ctx, shader);
        const auto& desc = m_colourVolume->m_desc;
        // One slice for each cell of the longest side: 64 x 128 x 32 gives 128 slices, hence 256
        // primitives and 768 vertices below. The count replaces m_numSlices and is also what the
        // effect receives.
        m_numSlices = int32_t(std::max({desc.width, desc.height, desc.depth}));
        slices = uint32_t(m_numSlices);
        // Any format other than the four-channel half float counts as a density field.
        choice = Choose3D(m_showVelocities != 0, m_isLevelSet != 0, shadow != nullptr,
                          desc.format != Platform::Gpu::Format::R16G16B16A16_Float, m_raymarch != 0);
    }
    else
    {
        choice.technique = Choose2D(m_volumetric != 0, m_numSlices, m_showVelocities != 0, m_isLevelSet != 0);
        // The volumetric view is a stack of its slices; the others one quad.
        if (m_volumetric && m_numSlices > 1)
            slices = uint32_t(m_numSlices);
    }
    // Written even when the cube is drawn; only the slice geometry is resized.
    m_sliceGeometry->m_primitiveCount = kSlicePrimitives * slices;
    m_sliceGeometry->m_vertexCount = kSliceVertices * slices;
    // Marching needs the cube. Without one, the element keeps the slice geometry.
    element.m_geometry = choice.raymarched && m_cubeGeometry ? m_cubeGeometry.Get() : m_sliceGeometry.Get();
    // SubmitRenderJobs set this from m_raymarch alone. Velocity and level-set views draw slices
    // even with ray marching on, so the flag is corrected to what was really chosen.
    element.m_noDepth = choice.raymarched ? 1 : 0;
    SetInt(*shader, "NUMSLICES", m_numSlices);
    // A technique the effect lacks draws nothing rather than the previous
    // draw's technique.
    if (!SelectTechnique(*shader, choice.technique))
        return false;
    // A velocity texture alone is not enough; without a colour field the element is skipped.
    return m_colourTexture2D || m_colourVolume;
}

} // namespace Halvenmark::Fwd
