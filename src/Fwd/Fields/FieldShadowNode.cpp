/*
 * Accumulates a field's shadow along one grid axis with a compute pass and applies it to the field
 * or to a layer's lighting. The 3D result is held in m_shadowVolume, the state that the apply
 * steps, FieldRenderNode and the lighting job share. SubmitRenderJobs drops it at the start of a
 * frame, so an accumulation has to run before the volume is used, and both ApplyShadow3D's caller
 * and ApplyToLayer stop when it is empty. The 2D path works with a local texture and leaves no
 * volume behind.
 */
#include "Fwd/Fields/FieldShadowNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Vector.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldShadowShader;
extern const size_t kFieldShadowShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using ShadowFormat = Platform::Gpu::Format;

// Techniques of the accumulation by source and axis.
constexpr const char* kShadowColourTechniques[3] = {"GenerateShadow3DX", "GenerateShadow3DY", "GenerateShadow3DZ"};
// Indexed by the light axis, 0 for X, 1 for Y and 2 for Z, the same number that LineGroups takes.
constexpr const char* kShadowDensityTechniques[3] = {"GenerateShadow3DDensityX", "GenerateShadow3DDensityY",
                                                     "GenerateShadow3DDensityZ"};
// Used when a renderer asks for the shadow of a density field. These write to the three-channel
// target that AccumulateShadows picks for that case.
constexpr const char* kShadowRenderTechniques[3] = {"GenerateShadow3DDensityXRender", "GenerateShadow3DDensityYRender",
                                                    "GenerateShadow3DDensityZRender"};

// The size of one cell in 0..1 coordinates: 128 x 64 x 1 gives 1/128, 1/64 and 1. A zero size is
// treated as 1, which avoids a division by zero.
Core::Vector3 ShadowInvGridSize(uint32_t width, uint32_t height, uint32_t depth)
{
    return Core::Vector3(1.0f / float(std::max(width, 1u)), 1.0f / float(std::max(height, 1u)),
                         1.0f / float(std::max(depth, 1u)));
}

void SetShadowWorld(RenderContext& ctx, const Core::Matrix& world)
{
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
}

} // namespace

FieldShadowApplyJob::FieldShadowApplyJob(FieldShadowNode* node) : LightingRenderJob(node) {}

void FieldShadowApplyJob::ApplyLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer)
{
    // The static cast relies on the constructor, which accepts nothing but a FieldShadowNode. The
    // pointer is null once the node has been destroyed.
    if (m_node)
        static_cast<FieldShadowNode*>(m_node)->ApplyToLayer(ctx, renderManager, layer);
}

FieldShadowNode::FieldShadowNode()
    : m_applyJob(new FieldShadowApplyJob(this), Core::AdoptRef)
    , m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldShadowShader,
                                                           EmbeddedEffectBlob::kFieldShadowShaderSize))
{
}

FieldShadowNode::~FieldShadowNode()
{
    // The render manager may still list the job, so it is cut off from the node before any member
    // is released.
    m_applyJob->m_node = nullptr;
    m_shadowVolume.Reset();
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // The effect is unbound from the device context before the last line drops this node's
    // reference to it.
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

int32_t FieldShadowNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_projectionImageInput);
    // The base class gets the rest of the array, beginning after the entry written above.
    return count + FieldAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t FieldShadowNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_shadowDensity, &m_scatterAmount,
                                           &m_temperatureFadePower, &m_temperatureIntensity})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldShadowNode::ResetState()
{
    FieldAffectorNode::ResetState();
    // A volume built before the reset no longer matches the field, so it goes too.
    m_shadowVolume.Reset();
}

// Falls back to the default effect on first use. Each entry point calls this itself, so none
// depends on SubmitRenderJobs having run; the result can still be null when no default effect was
// made.
BaseShader* FieldShadowNode::ActiveShader()
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    return m_activeShader;
}

float FieldShadowNode::ScatterFactor(float scatterAmount)
{
    // An amount of 0 gives 1, an amount of 3 gives 0.7, and 10 or more gives 0. Negative amounts
    // count as 0.
    return std::clamp(1.0f - 0.1f * std::max(scatterAmount, 0.0f), 0.0f, 1.0f);
}

void FieldShadowNode::LineGroups(uint32_t width, uint32_t height, uint32_t depth, int32_t axis,
                                 uint32_t (&groups)[3])
{
    // One thread a line along the axis, covering the other two.
    const uint32_t a = axis == 0 ? height : width;
    // Axis 0 leaves height and depth, axis 1 width and depth, axis 2 width and height. A 64 x 128
    // x 32 volume lit along axis 1 therefore has 64 by 32 lines.
    const uint32_t b = axis == 2 ? height : depth;
    groups[0] = ComputeGroups(a, kLineGroupSize);
    groups[1] = ComputeGroups(b, kLineGroupSize);
    groups[2] = 1;
}

// Serves this node's own effect and also that of FieldRenderNode, which calls it with its shader
// before a shadowed draw. The values are read at each call, so they follow the envelopes.
void FieldShadowNode::BindShadowParameters(RenderContext& ctx, BaseShader* effect)
{
    if (!effect)
        return;
    SetFloat(*effect, "SHADOWDENSITY", m_shadowDensity.m_currentValue);
    SetFloat(*effect, "SCATTERAMOUNT", ScatterFactor(m_scatterAmount.m_currentValue));
    SetFloat(*effect, "BLENDAMOUNT", m_blendAmount.m_currentValue);
    // The same value under a second name, so that an effect can keep its own blend amount apart
    // from the shadow's.
    SetFloat(*effect, "SHADOWBLENDAMOUNT", m_blendAmount.m_currentValue);
    SetInt(*effect, "BLENDMODE", m_blendMode);
    // The tint is the colour the shadow keeps; the effect takes what it
    // absorbs. The fourth channel follows blue.
    effect->SetParam("TINTCOLOUR", Core::Vector4(1.0f - m_tintColour[0], 1.0f - m_tintColour[1],
                                                 1.0f - m_tintColour[2], 1.0f - m_tintColour[2]));
    SetFloat(*effect, "TEMPERATUREPOWER", m_temperatureFadePower.m_currentValue);
    SetFloat(*effect, "TEMPERATUREINTENSITY", m_temperatureIntensity.m_currentValue);
    effect->SetParam("TEMPERATURECOLOUR", Core::Vector4(m_temperatureColour[0], m_temperatureColour[1],
                                                        m_temperatureColour[2], m_temperatureColour[3]));
    SetTexture(*effect, "PROJECTIONIMAGE", m_projectionImageInput.GetTexture(ctx, nullptr, nullptr));
    // Binds null while no volume exists. AccumulateShadows depends on that: it empties
    // m_shadowVolume before calling this, so the effect does not read an old volume while the new
    // one is written.
    SetReadableVolume(*effect, "SHADOWACCUMTEXTURE", m_shadowVolume.Get());
}

void FieldShadowNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // Every frame starts without a shadow volume; the field step builds the
    // new one.
    m_shadowVolume.Reset();
    if (!HasActiveFlag())
        return;
    // Called for its side effect of filling m_activeShader; the result is not needed here.
    ActiveShader();
    auto* renderManager = static_cast<RenderManager*>(rm);
    // Only the effect on solid objects needs a lighting job. Shadows within the field work without
    // one.
    if (!m_applyToSolidObjects || !renderManager)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    Core::Array<RenderLayer*>& layers = m_applyJob->m_layers;
    if (RenderLayer* layer = ctx.m_currentRenderLayer)
    {
        // The list belongs to the job and is not emptied here, so a layer met in an earlier frame
        // is recognised and not added twice.
        bool listed = false;
        for (RenderLayer* known : layers)
            listed = listed || known == layer;
        // The list grows to sixteen, then doubles.
        if (!listed)
            layers.Add(layer);
    }
    renderManager->AddLightingJob(m_applyJob.Get());
}

// ---- 2D ----------------------------------------------------------------------------

void FieldShadowNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease&, bool)
{
    // A 2D field has no shadow volume. Emptying it also keeps ApplyToLayer from using one left by
    // a 3D field.
    m_shadowVolume.Reset();
    BaseShader* shader = ActiveShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // Both techniques are looked up before anything is leased or dispatched, so the method does
    // not generate a shadow that it could not apply.
    if (!field || !field->m_texture || !shader || !cache || !m_quadGeometry ||
        !shader->GetTechniqueByName("GenerateShadow2D") || !shader->GetTechniqueByName("ApplyShadow2D"))
        return;
    // A reference into the field's own texture. It must not be read once the field is replaced at
    // the end.
    const auto& desc = field->m_desc;
    D3D11::TextureLease shadow = cache->LeaseTexture(desc.width, desc.height, ShadowFormat::R16_Float,
                                                     ShadowFormat::R16_Float, 1, true, ShadowFormat::R16_Float);
    if (!shadow)
        return;
    BindShadowParameters(ctx, shader);
    SetTexture(*shader, "COLOURTEXTURE2D", field->m_texture.Get());
    shader->SetWritable("RWSHADOWACCUM2DTEXTURE", shadow.Get());
    shader->SetParam("INVGRIDSIZE", ShadowInvGridSize(desc.width, desc.height, 1));
    SelectTechnique(*shader, "GenerateShadow2D");
    // Groups are spread over the width only, so each thread covers a whole column of the grid
    // instead of a single cell.
    shader->Dispatch(ctx, ComputeGroups(desc.width, kColumnGroupSize), 1, 1);
    // The write binding is removed before the same texture is bound for reading. Direct3D 11 does
    // not keep a resource bound as input and output together and would leave the draw without its
    // shadow.
    shader->SetWritable("RWSHADOWACCUM2DTEXTURE", static_cast<D3D11::Texture*>(nullptr));

    SetTexture(*shader, "SHADOWACCUM2DTEXTURE", shadow.Get());
    SelectTechnique(*shader, "ApplyShadow2D");
    // The draw reads the field while it writes, so the result needs a target of its own, in the
    // same size and format.
    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    const bool drawn = result && DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, result, desc.width, desc.height);
    SetTexture(*shader, "SHADOWACCUM2DTEXTURE", nullptr);
    SetTexture(*shader, "COLOURTEXTURE2D", nullptr);
    // The caller's lease is replaced only after a successful draw; on failure the field passes on
    // unshadowed.
    if (drawn)
        field = std::move(result);
}

// ---- 3D ----------------------------------------------------------------------------

void FieldShadowNode::AccumulateShadows(RenderContext& ctx, D3D11::VolumeTexture* volume, bool forRenderer)
{
    const ComputeProfileLabel label(kProfileLabel, this);
    // Emptied first, so each early return leaves no volume rather than one from another field.
    m_shadowVolume.Reset();
    BaseShader* shader = ActiveShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!volume || !shader || !cache)
        return;
    const auto& desc = volume->m_desc;
    // Directions come in pairs for each axis: 0 and 1 are X, 2 and 3 are Y, 4 and 5 are Z. Values
    // outside are clamped, so 7 is also Z.
    const int32_t axis = std::clamp(m_lightDirection / 2, 0, 2);
    const bool colour = desc.format == ShadowFormat::R16G16B16A16_Float;
    // The format decides first. A colour field takes the same technique whether or not a renderer
    // asked, and forRenderer matters only for density.
    const char* technique = colour        ? kShadowColourTechniques[axis]
                            : forRenderer ? kShadowRenderTechniques[axis]
                                          : kShadowDensityTechniques[axis];
    // Selected here as a test, before a volume is leased for a technique the effect may lack.
    if (!SelectTechnique(*shader, technique))
        return;
    // The renderer's form keeps density and temperature beside the shadow.
    const bool keepsCells = forRenderer && !colour;
    const ShadowFormat format = keepsCells ? ShadowFormat::R11G11B10_Float : ShadowFormat::R16_Float;
    D3D11::VolumeTextureLease shadow =
        cache->LeaseVolumeTexture(desc.width, desc.height, desc.depth, format, format, 1, true);
    // The compute pass writes through this view, so a volume without one is of no use.
    if (!shadow || !shadow->m_unorderedAccessView)
        return;
    BindShadowParameters(ctx, shader);
    // The low bit gives the sense along the axis: direction 4 runs Z forwards and 5 runs it
    // reversed.
    SetInt(*shader, "REVERSEDIRECTION", m_lightDirection & 1);
    for (const char* semantic : {"COLOURTEXTURE3D", "DENSITYTEXTURE3D", "DENSITYTEMPERATURETEXTURE3D"})
        SetReadableVolume(*shader, semantic, volume);
    // The two result formats have separate write parameters; the same name is used again below to
    // unbind.
    const char* target = keepsCells ? "RWSHADOWCOLOURACCUMTEXTURE" : "RWSHADOWACCUMTEXTURE";
    SetWritableVolume(*shader, target, shadow.Get());
    shader->SetParam("INVGRIDSIZE", ShadowInvGridSize(desc.width, desc.height, desc.depth));
    uint32_t groups[3];
    LineGroups(desc.width, desc.height, desc.depth, axis, groups);
    SelectTechnique(*shader, technique);
    shader->Dispatch(ctx, groups[0], groups[1], groups[2]);
    // Released before the volume is published, since its users bind it for reading.
    SetWritableVolume(*shader, target, nullptr);
    for (const char* semantic : {"COLOURTEXTURE3D", "DENSITYTEXTURE3D", "DENSITYTEMPERATURETEXTURE3D"})
        SetReadableVolume(*shader, semantic, nullptr);
    // Published only after the dispatch, so a volume found in this member has been through an
    // accumulation.
    m_shadowVolume = std::move(shadow);
}

void FieldShadowNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease&, bool)
{
    if (!field)
        return;
    // Passing false selects the plain shadow form, a single channel, which is what the techniques
    // below read.
    AccumulateShadows(ctx, field.Get(), false);
    BaseShader* shader = ActiveShader();
    if (!shader || !m_shadowVolume)
        return;
    // The technique must fit the channels of the field. A format not listed leaves the field as it
    // is, though the shadow volume stays available to the lighting job.
    switch (field->m_desc.format)
    {
    case ShadowFormat::R16G16B16A16_Float: ApplyShadow3D(ctx, *shader, field, "ApplyShadow3D"); break;
    case ShadowFormat::R16G16_Float: ApplyShadow3D(ctx, *shader, field, "ApplyShadowDensityTemperature3D"); break;
    case ShadowFormat::R16_Float: ApplyShadow3D(ctx, *shader, field, "ApplyShadowDensity3D"); break;
    default: break;
    }
}

void FieldShadowNode::ApplyShadow3D(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTextureLease& field,
                                    const char* technique)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || !m_quadGeometry || !SelectTechnique(shader, technique))
        return;
    const auto& desc = field->m_desc;
    // Bound again because the accumulation did so while m_shadowVolume was still empty; only now
    // does the effect receive the finished volume.
    BindShadowParameters(ctx, &shader);
    for (const char* semantic : {"COLOURTEXTURE3D", "DENSITYTEXTURE3D", "DENSITYTEMPERATURETEXTURE3D"})
        SetReadableVolume(shader, semantic, field.Get());
    shader.SetParam("INVGRIDSIZE", ShadowInvGridSize(desc.width, desc.height, desc.depth));
    // Density fields leave as colour fields: the shading is their colour.
    const ShadowFormat format = ShadowFormat::R16G16B16A16_Float;
    // Drawn slice by slice as a render target, so it is leased without the compute access that the
    // accumulation asks for.
    D3D11::VolumeTextureLease result =
        cache->LeaseVolumeTexture(desc.width, desc.height, desc.depth, format, format, 1, false);
    const bool drawn = result && DrawVolumeSlices(ctx, m_quadGeometry.Get(), &shader, result->m_renderTarget.Get(),
                                                  desc.width, desc.height, desc.depth);
    for (const char* semantic : {"COLOURTEXTURE3D", "DENSITYTEXTURE3D", "DENSITYTEMPERATURETEXTURE3D"})
        SetReadableVolume(shader, semantic, nullptr);
    // A later accumulation may write to this volume, so the effect does not keep it bound for
    // reading.
    SetReadableVolume(shader, "SHADOWACCUMTEXTURE", nullptr);
    // The field changes format here: a one-channel density field leaves with four channels, and
    // steps after this one see it as colour.
    if (drawn)
        field = std::move(result);
}

// ---- the layer -----------------------------------------------------------------------

void FieldShadowNode::ApplyToLayer(RenderContext& ctx, RenderManager*, RenderLayer* layer)
{
    BaseShader* shader = ActiveShader();
    // Selecting the technique is the last condition, so the effect is touched only when a layer,
    // its buffers and a shadow volume are all present.
    if (!shader || !layer || !layer->m_lightingMsaaBuffer || !m_shadowVolume || !layer->m_tileCountBuffer ||
        !SelectTechnique(*shader, "ApplyToLayer"))
        return;
    // Both helpers are made on first use and kept for later frames, so a node that never lights a
    // layer does not create them.
    if (!m_dispatchArguments)
        m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    if (!m_generateDrawCall)
        m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_dispatchArguments)
        return;
    BindShadowParameters(ctx, shader);
    // Binds the layer's own buffers to the effect, next to the shadow parameters. The number of
    // tiles is known only on the GPU, hence the indirect dispatch.
    layer->BindBuffers(ctx, shader);
    // One group a listed tile.
    m_generateDrawCall->GenerateDispatchRaw(m_dispatchArguments.Get(), layer->m_tileCountBuffer, 1,
                                            RenderLayer::kMaxDispatchTiles);
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    // The effect needs the node's placement to relate the layer's samples to the shadow volume.
    // The previous world is put back right after the dispatch for the jobs that follow.
    SetShadowWorld(ctx, m_worldMatrix);
    SelectTechnique(*shader, "ApplyToLayer");
    shader->DispatchIndirect(ctx, *m_dispatchArguments);
    SetShadowWorld(ctx, savedWorld);
    // The lighting buffer is released from writing so that a later pass can read it.
    shader->SetParam("RWLIGHTINGMSAABUFFER", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    SetReadableVolume(*shader, "SHADOWACCUMTEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
