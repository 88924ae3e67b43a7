/*
 * Blends a field's colour into a layer's composition buffer with one full-screen quad, limited by
 * a bit mask to chosen objects. Work is spread over the frame: SubmitRenderJobs clears the
 * recorded textures, notes the current layer and queues a post job, Render2D or Render3D record
 * the field, and the job's Execute draws through ApplyShading. The texture and layer pointers are
 * raw and carry the state between those steps, so recording has to fall between submit and
 * execute. A live node on the field source input replaces what was recorded, at draw time.
 */
#include "Fwd/Fields/FieldRenderAsShadingNode.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldRenderAsShadingShader;
extern const size_t kFieldRenderAsShadingShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kShadingQuadKey = "FieldRenderAsShadingNode/quadGeometry";
// The render manager's blend table whose alpha adds: the field-blend table.
constexpr int32_t kShadingBlendTable = 0;
constexpr int32_t kLastShadingBlendMode = 11;
// Ids above this set no bit. Below it ids fold modulo 32, so objects 3 and 35 are the same object
// to the mask.
constexpr int32_t kMaxMaskedObjectId = 255;
constexpr uint32_t kObjectMaskBits = 32;

// Pairs the write of the world matrix with the update that follows from it; setting m_worldMatrix
// alone would leave the matrices derived from it at their old values.
void SetNodeWorld(RenderContext& ctx, const Core::Matrix& world)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

} // namespace

void FieldRenderAsShadingRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The node's destructor clears m_node, so a job that is still listed when its node goes does
    // nothing.
    if (m_node)
        m_node->ApplyShading(ctx, renderManager);
}

FieldRenderAsShadingNode::FieldRenderAsShadingNode()
    : m_renderJob(new FieldRenderAsShadingRenderJob(this), Core::AdoptRef)
    , m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName,
                                                           EmbeddedEffectBlob::kFieldRenderAsShadingShader,
                                                           EmbeddedEffectBlob::kFieldRenderAsShadingShaderSize))
{
    m_fieldSourceInput.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    // Without a device no services are asked and the quad stays null, which ApplyShading takes as
    // a reason not to draw.
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_quadGeometry =
            services->Shared<BaseGeometry>(kShadingQuadKey, [] { return CreateQuadGeometry(false, false, false); });
}

FieldRenderAsShadingNode::~FieldRenderAsShadingNode()
{
    // A pass may still list the job for the rest of the frame.
    m_renderJob->m_node = nullptr;
    // m_activeShader does not own its shader. It is cleared before the reference below is dropped
    // so that it never points at a released default effect; a shader set from elsewhere is left
    // alone.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // Unbinding comes before the two resets, so the effect and the quad are no longer bound when
    // their references go. A node that got neither has nothing to unbind.
    if (m_defaultShader || m_quadGeometry)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
    m_quadGeometry.Reset();
}

void FieldRenderAsShadingNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // The shape follows the last field recorded, because SubmitRenderJobs clears the textures but
    // leaves m_is2D as it was.
    m_boundingBoxRenderer.Draw(ctx, m_is2D ? BoundingBoxRenderer::kGridLines : BoundingBoxRenderer::kBoxLines,
                               m_worldMatrix, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

int32_t FieldRenderAsShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjectsInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_fieldSourceInput);
    // The base class writes behind the entries above: with a capacity of 10 and two entries
    // placed, it gets out + 2 and room for 8. The order here is own inputs first, whereas
    // GetEnvelopes lets the base go first.
    return count + FieldBaseRenderNode::GetInputs(out + count, capacity - count);
}

int32_t FieldRenderAsShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldBaseRenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_brightness, &m_visible, &m_sortBias, &m_velocityAlphaScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldRenderAsShadingNode::Render2D(RenderContext&, RenderManager*, D3D11::Texture* field,
                                        D3D11::Texture* velocity, bool)
{
    // Only recorded here; the drawing waits for the queued job. The volume pointers are left
    // alone, and ApplyShading prefers a volume when both kinds are present.
    m_colourTexture2D = field;
    m_velocityTexture2D = velocity;
    m_is2D = true;
}

void FieldRenderAsShadingNode::Render3D(RenderContext&, RenderManager*, D3D11::VolumeTexture* field,
                                        D3D11::VolumeTexture* velocity, bool)
{
    m_colourVolume = field;
    m_velocityVolume = velocity;
    m_is2D = false;
}

void FieldRenderAsShadingNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // The default effect only fills an empty slot, so a shader that was set before stays in use.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // A field of the previous frame must not be drawn again when nothing is handed over in this
    // one. With these null and no live source, ApplyShading ends without drawing.
    m_colourTexture2D = nullptr;
    m_velocityTexture2D = nullptr;
    m_colourVolume = nullptr;
    m_velocityVolume = nullptr;
    SetNodeWorld(ctx, m_worldMatrix);
    // The job runs later in the frame, when the context may be on another layer, so the layer is
    // remembered now. Null is allowed and makes ApplyShading fall back to the first layer.
    m_renderLayer = ctx.m_currentRenderLayer;
    auto* renderManager = static_cast<RenderManager*>(rm);
    // The threshold itself counts as invisible: the job is queued only for values strictly above
    // it.
    if (!m_activeShader || !renderManager || m_visible.m_currentValue <= kMinimumVisible)
        return;
    if (RenderPass* pass = renderManager->FindRenderPass(kShadingPass))
        pass->AddPostJob(m_renderJob.Get());
}

// Runs at draw time. A live source overwrites all four pointers, nulls included, so a source
// without a volume also removes a volume that Render3D recorded. Without a live source the
// recorded field stays.
void FieldRenderAsShadingNode::TakeSourceField(const RenderContext& ctx)
{
    auto* source = AsKind<FieldNode>(m_fieldSourceInput.GetNode(0));
    if (!source || !IsFieldNodeLive(*source, ctx))
        return;
    m_colourTexture2D = source->GetOutputTexture();
    m_colourVolume = source->GetResultVolume();
    m_velocityTexture2D = source->GetVelocityTexture2D();
    m_velocityVolume = source->GetVelocityVolume();
    // The bounding box reads this flag; ApplyShading picks its technique from the volume pointer
    // instead.
    m_is2D = source->GetOutputTexture() != nullptr;
}

uint32_t FieldRenderAsShadingNode::AffectedObjectMask(const RenderManager& renderManager,
                                                      const RenderLayer* layer) const
{
    // No links means no restriction, so every bit is set.
    if (m_affectedObjectsInput.GetNumNodes() == 0 || !layer)
        return ~0u;
    // From here on a link exists, and an object that drew nothing in this layer adds no bit. If
    // that holds for all of them the mask stays zero and the pass is skipped, which differs from
    // the unrestricted case above.
    uint32_t mask = 0;
    for (int32_t n = 0; n < m_affectedObjectsInput.GetNumNodes(); ++n)
    {
        const Core::BaseNode* object = m_affectedObjectsInput.GetNode(n);
        if (!object)
            continue;
        for (const Core::Array<RenderElement*>* pool :
             {&renderManager.m_meshElements, &renderManager.m_effectElements, &renderManager.m_particleElements})
            for (int32_t e = 0; e < pool->GetCount(); ++e)
            {
                const RenderElement* element = (*pool)[e];
                if (!element || element->m_renderLayer != layer || !element->BelongsToNode(object))
                    continue;
                const int32_t id = element->GetObjectIndex();
                // Id 37 sets bit 5, as does id 5; ids -1 and 256 set none. The range test comes
                // before the cast, so a negative id never turns into a large unsigned one.
                if (id >= 0 && id <= kMaxMaskedObjectId)
                    mask |= 1u << (uint32_t(id) % kObjectMaskBits);
            }
    }
    return mask;
}

bool FieldRenderAsShadingNode::PrepareParameters(RenderContext& ctx, RenderManager& renderManager,
                                                 RenderLayer* layer, BaseShader& shader)
{
    // Has to come first, since the slice count and the texture bindings below read the pointers it
    // may replace.
    TakeSourceField(ctx);
    shader.SetParamByName("CurrentBlendState",
                          renderManager.GetBlendState(kShadingBlendTable,
                                                      std::clamp(m_blendMode, 0, kLastShadingBlendMode)));
    SetInt(shader, "VELOCITYTOALPHA", m_velocityToAlpha);
    SetFloat(shader, "VELOCITYALPHASCALE", m_velocityAlphaScale.m_currentValue);
    // The depth of the volume, or 1 for a 2D field.
    SetInt(shader, "NUMSLICES", m_colourVolume ? int32_t(m_colourVolume->m_desc.depth) : 1);
    SetTexture(shader, "COLOUR2DTEXTURE", m_colourTexture2D);
    SetTexture(shader, "VELOCITY2DTEXTURE", m_velocityTexture2D);
    SetReadableVolume(shader, "COLOUR3DTEXTURE", m_colourVolume);
    SetReadableVolume(shader, "VELOCITY3DTEXTURE", m_velocityVolume);
    SetInt(shader, "USEFIELDALPHAS", m_useFieldAlphas);
    SetFloat(shader, "BLENDAMOUNT", m_blendAmount.m_currentValue);
    SetFloat(shader, "BRIGHTNESS", m_brightness.m_currentValue);
    const uint32_t mask = AffectedObjectMask(renderManager, layer);
    SetUint(shader, "AFFECTINGOBJECTMASK", mask);
    return mask != 0;
}

void FieldRenderAsShadingNode::ApplyShading(RenderContext& ctx, RenderManager* renderManager)
{
    // Every early return below leaves the context untouched, because camera and world are changed
    // only after the last of them.
    BaseShader* shader = m_activeShader;
    if (!shader || !m_quadGeometry || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* layer = m_renderLayer ? m_renderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTarget* composition = layer ? layer->GetCompositionBuffer() : nullptr;
    if (!composition)
        return;
    // The order of the test matters: PrepareParameters may take the field from the source node, so
    // the pointers on the right are final only after it has run.
    if (!PrepareParameters(ctx, *renderManager, layer, *shader) || (!m_colourVolume && !m_colourTexture2D))
        return;
    // The layer binds its camera into the context; the jobs after this one
    // find the context as it was.
    Scenegraph::CameraState camera;
    ctx.SaveCameraState(camera);
    // Kept apart from the camera state and put back by SetNodeWorld, so that the derived matrices
    // are updated as well.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    SetNodeWorld(ctx, m_worldMatrix);
    layer->BindBuffers(ctx, shader);
    // The target is pushed only once the technique is selected, and popped only if the push
    // succeeded, which keeps push and pop in balance.
    if (SelectTechnique(*shader, m_colourVolume ? "ApplyShading3D" : "ApplyShading2D") &&
        PushAffectorTarget(composition, composition->m_desc.width, composition->m_desc.height))
    {
        (void)m_quadGeometry->Draw(ctx, shader);
        PopAffectorTarget();
    }
    // The effect lets go of the field after the draw. Direct3D 11 does not let a resource be read
    // and written at once, and a later field step may write to these textures.
    for (const char* semantic : {"COLOUR2DTEXTURE", "VELOCITY2DTEXTURE"})
        SetTexture(*shader, semantic, nullptr);
    for (const char* semantic : {"COLOUR3DTEXTURE", "VELOCITY3DTEXTURE"})
        SetReadableVolume(*shader, semantic, nullptr);
    SetNodeWorld(ctx, savedWorld);
    ctx.RestoreCameraState(camera);
}

} // namespace Halvenmark::Fwd
