/*
 * Lights a volume in three GPU steps that must run in order: a density pyramid is built from the
 * colours, the linked lights are summed into a second volume, and the sum is blended with the
 * colours into a new volume that replaces the field. Affect3D drives the steps, and each hands its
 * result on as a lease. An empty lease means failure, so the later steps are skipped and the field
 * stays as it came. All steps share one effect, so a parameter bound by one step holds for the
 * next until it is set again.
 */
#include "Fwd/Fields/FieldLightingNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldLightingShader;
extern const size_t kFieldLightingShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// An effect must have all five, since a missing one would stop the work halfway through; Affect3D
// checks this before it leases a volume.
constexpr const char* kLightingTechniques[] = {"SpotLight3D", "OmniLight3D", "ApplyLighting3D", "GenerateDensity03D",
                                               "GenerateDensityMips3D"};
constexpr Format kDensityFormat = Format::R16_Float;
constexpr Format kLightSumFormat = Format::R16G16B16A16_Float;

// The size of one cell when the whole grid spans 0..1, for example 64 x 32 x 1 gives (1/64, 1/32,
// 1). A side of zero counts as one, which keeps the division finite.
Core::Vector3 InverseGridSize(uint32_t width, uint32_t height, uint32_t depth)
{
    return Core::Vector3(1.0f / float(std::max(width, 1u)), 1.0f / float(std::max(height, 1u)),
                         1.0f / float(std::max(depth, 1u)));
}

bool HasLightingTechniques(BaseShader& shader)
{
    for (const char* technique : kLightingTechniques)
        if (!shader.GetTechniqueByName(technique))
            return false;
    return true;
}

} // namespace

FieldLightingNode::FieldLightingNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldLightingShader,
                                                           EmbeddedEffectBlob::kFieldLightingShaderSize))
{
    m_lightsInput.AddAllowedNodeType(Scenegraph::LightNode::m_nodeTypeId);
}

FieldLightingNode::~FieldLightingNode()
{
    // m_activeShader is a plain pointer that may point at the default effect, so it is cleared
    // before the reference behind it is dropped.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

int32_t FieldLightingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightsInput);
    // The node's own input takes the first place and the base class fills the rest of the array,
    // so it gets the shifted pointer and the reduced capacity.
    return count + FieldAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t FieldLightingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base class comes first, the reverse of GetInputs, and the node's own envelopes are
    // appended after it.
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_shadowDensity})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

uint32_t FieldLightingNode::DensityLevels(uint32_t width, uint32_t height, uint32_t depth)
{
    // A level per halving of the largest side down to one voxel: a field
    // below 32 has fewer than the full pyramid, and asking a volume for
    // more levels than it can have would give no pyramid at all.
    uint32_t levels = 1;
    // Sides of 128 x 64 x 32 halve from 128 and stop at the limit of 6 levels; a largest side of
    // 16 gives 16, 8, 4, 2, 1, which is 5. A side of 0 or 1 gives a single level.
    for (uint32_t size = std::max({width, height, depth}); size > 1 && levels < kMaxDensityLevels; size >>= 1)
        ++levels;
    return levels;
}

void FieldLightingNode::BindParameters(RenderContext&)
{
    if (!m_activeShader)
        return;
    SetFloat(*m_activeShader, "SHADOWDENSITY", m_shadowDensity.m_currentValue);
    SetFloat(*m_activeShader, "BLENDAMOUNT", m_blendAmount.m_currentValue);
    SetInt(*m_activeShader, "BLENDMODE", m_blendMode);
}

void FieldLightingNode::Affect2D(RenderContext&, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease&, bool)
{
    // A 2D field is left unchanged; only the default effect is chosen if none is set.
    if (field && !m_activeShader)
        m_activeShader = m_defaultShader.Get();
}

// Level 0 is drawn from the field's colours, which the caller must already have bound as
// COLOURTEXTURE3D, and each further level from the one before it. If a level fails the whole
// pyramid is dropped, so a caller never gets one that is partly filled.
D3D11::VolumeTextureLease FieldLightingNode::BuildDensityPyramid(RenderContext& ctx, BaseShader& shader,
                                                                 const D3D11::VolumeTexture& field)
{
    const auto& desc = field.m_desc;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return {};
    const uint32_t levels = DensityLevels(desc.width, desc.height, desc.depth);
    D3D11::VolumeTextureLease pyramid = cache->LeaseVolumeTexture(desc.width, desc.height, desc.depth, kDensityFormat,
                                                                  kDensityFormat, levels, false);
    if (!pyramid)
        return {};
    // The loop and DENSITYLEVELCOUNT follow the levels the leased volume really has, not the
    // number asked for.
    const uint32_t made = pyramid->m_desc.mipLevels;
    for (uint32_t level = 0; level < made; ++level)
    {
        const uint32_t w = pyramid->GetMipWidth(level), h = pyramid->GetMipHeight(level),
                       d = pyramid->GetMipDepth(level);
        // The view covers just the previous level, because Direct3D 11 does not let a level be
        // read while it is the render target.
        if (level > 0)
            shader.SetParam("DENSITYTEXTURE3D", pyramid->GetMipShaderView(level - 1));
        // This is the cell size of the level being written, not of the one being read: for a 64 x
        // 64 x 16 field, level 2 is 16 x 16 x 4 and gets (1/16, 1/16, 1/4).
        shader.SetParam("INVGRIDSIZE", InverseGridSize(w, h, d));
        if (!SelectTechnique(shader, level == 0 ? "GenerateDensity03D" : "GenerateDensityMips3D") ||
            !DrawVolumeSlices(ctx, m_quadGeometry.Get(), &shader, pyramid->GetMipRenderTarget(level), w, h, d))
            return {};
    }
    SetInt(shader, "DENSITYLEVELCOUNT", int32_t(made));
    return pyramid;
}

void FieldLightingNode::BindLightRecord(RenderContext& ctx, BaseShader& shader,
                                        const Scenegraph::LightDescription& record)
{
    // Into the field's local box of -1..1: the inverse of the field
    // transform the root set as the world matrix.
    Core::Vector3 position;
    Core::Vector3TransformPoint(position, record.m_position, ctx.m_inverseWorld);
    // Dividing by the root of three makes the vector (r, r, r) exactly as long as the attenuation,
    // so its length after the transform is the range in the box. With a uniform world scale of 2,
    // an attenuation of 3 becomes 1.5. Under uneven scale the three axes are merged into one
    // range.
    const float r = record.m_attenuation / std::sqrt(3.0f);
    Core::Vector3 range;
    Core::Vector3TransformNormal(range, Core::Vector3(r, r, r), ctx.m_inverseWorld);
    shader.SetParam("FIELDLIGHTPOSITION", position);
    SetFloat(shader, "FIELDLIGHTATTENUATION", range.Length());
    shader.SetParam("FIELDLIGHTCOLOUR",
                    Core::Vector4(record.m_colour[0], record.m_colour[1], record.m_colour[2], record.m_colour[3]));
}

D3D11::VolumeTextureLease FieldLightingNode::AccumulateLights(RenderContext& ctx, BaseShader& shader,
                                                              const D3D11::VolumeTexture& field)
{
    const auto& desc = field.m_desc;
    D3D11::VolumeTextureLease sum = LeaseSliceVolume(RenderCache(ctx), desc.width, desc.height, desc.depth,
                                                     kLightSumFormat);
    if (!sum)
        return {};
    // Zero bits are also 0.0 in a half float, so the integer clear suits this format. With no
    // matching light the sum stays zero and is still returned, so the blend runs all the same.
    sum->ClearUAVUint(0);
    if (!PushAffectorTarget(sum->m_renderTarget.Get(), desc.width, desc.height))
        return {};
    for (int32_t i = 0; i < m_lightsInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* light = m_lightsInput.GetNode(i);
        if (!light || !light->IsAKindOf(Scenegraph::LightNode::m_nodeTypeId))
            continue;
        // The link names a node, while the position and colour come from this frame's records. A
        // node with several records gets a pass for each, and one without a record adds nothing.
        for (int32_t r = 0; r < ctx.m_lightList.GetCount(); ++r)
        {
            const Scenegraph::LightDescription& record = ctx.m_lightList[r];
            if (record.m_lightNode != light)
                continue;
            // Spot lights are lit as point lights: no cone applies.
            const char* technique = record.m_lightType == Scenegraph::LightNode::Omni   ? "OmniLight3D"
                                    : record.m_lightType == Scenegraph::LightNode::Spot ? "SpotLight3D"
                                                                                        : nullptr;
            // Light types other than omni and spot have no technique here and are skipped.
            if (!technique || !SelectTechnique(shader, technique))
                continue;
            BindLightRecord(ctx, shader, record);
            // One instance is drawn per depth slice, so a depth of 32 draws 32 quads in one call.
            // Only draws that succeed are counted.
            if (m_quadGeometry->DrawInstanced(ctx, &shader, nullptr, desc.depth))
                ++m_lightPassCount;
        }
    }
    // Matches the push above; the loop has no early return, so the previous target is always
    // restored.
    PopAffectorTarget();
    return sum;
}

void FieldLightingNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease&,
                                 bool)
{
    // Reset before the early returns, so the count reads 0 when nothing was lit.
    m_lightPassCount = 0;
    if (!field)
        return;
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    if (!m_activeShader || !m_quadGeometry || !HasLightingTechniques(*m_activeShader))
        return;
    BaseShader& shader = *m_activeShader;
    const auto& desc = field->m_desc;
    BindParameters(ctx);
    SetReadableVolume(shader, "COLOURTEXTURE3D", field);
    shader.SetParam("INVGRIDSIZE", InverseGridSize(desc.width, desc.height, desc.depth));

    D3D11::VolumeTextureLease pyramid = BuildDensityPyramid(ctx, shader, *field);
    // The pyramid loop leaves the view of a single level bound; the light passes need all levels.
    SetReadableVolume(shader, "DENSITYTEXTURE3D", pyramid);
    // Building the pyramid left the cell size of its smallest level here, so the full grid's is
    // set again for the lights and the blend.
    shader.SetParam("INVGRIDSIZE", InverseGridSize(desc.width, desc.height, desc.depth));
    D3D11::VolumeTextureLease sum = pyramid ? AccumulateLights(ctx, shader, *field) : D3D11::VolumeTextureLease();

    D3D11::VolumeTextureLease lit;
    if (sum)
    {
        SetReadableVolume(shader, "ACCUMTEXTURE", sum);
        // The blend reads the field as COLOURTEXTURE3D, so it needs a separate target; the same
        // size and format let that target take the field's place.
        lit = LeaseSliceVolume(RenderCache(ctx), desc.width, desc.height, desc.depth, desc.format);
        if (lit && (!SelectTechnique(shader, "ApplyLighting3D") ||
                    !DrawVolumeSlices(ctx, m_quadGeometry.Get(), &shader, lit->m_renderTarget.Get(), desc.width,
                                      desc.height, desc.depth)))
            lit.Reset();
    }
    // The inputs are unbound before the leases end, since the cache can hand these volumes to a
    // pass that writes them.
    SetReadableVolume(shader, "COLOURTEXTURE3D", nullptr);
    SetReadableVolume(shader, "DENSITYTEXTURE3D", nullptr);
    SetReadableVolume(shader, "ACCUMTEXTURE", nullptr);
    // Without every step the field passes unlit.
    if (lit)
        field = std::move(lit);
}

} // namespace Halvenmark::Fwd
