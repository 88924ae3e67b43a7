/*
 * Replaces the caller's field lease with a larger one and leaves that lease as it was whenever a
 * step fails. Both paths take a shader from ShaderWith, bind the field and velocities, draw into a
 * newly leased target, unbind the inputs and only then swap the lease. The 3D path first has
 * UpdateOffsets bring the kept offset volume up to date, and its last pass reads that volume. The
 * offsets are the only simulation state carried between calls, and a reset or a 2D call drops
 * them.
 */
#include "Fwd/Fields/FieldUpsampleNode.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldUpsampleShader;
extern const size_t kFieldUpsampleShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// A shader has to offer all four names before ShaderWith returns it, so an effect that lacks one
// leaves the field untouched.
constexpr const char* kUpsample2DTechniques[4] = {"InitPosition2D", "AdvectPosition2D", "Upsample2D",
                                                  "FixupPositions2D"};
constexpr const char* kUpsample3DTechniques[4] = {"InitPosition3D", "AdvectPosition3D", "Upsample3D",
                                                  "FixupPositions3D"};
// Signed half floats let an offset point either way along an axis. At 8 bytes a voxel, a 64-cubed
// grid takes 2 MiB.
constexpr Format kOffsetFormat = Format::R16G16B16A16_Float;

// Sizes below 1 count as 1, so an empty side cannot divide by zero. A 2D grid of 128 x 64 passes
// depth 1 and gives (0.0078125, 0.015625, 1).
Core::Vector3 UpsampleInverseSize(uint32_t width, uint32_t height, uint32_t depth)
{
    return Core::Vector3(1.0f / float(std::max(width, 1u)), 1.0f / float(std::max(height, 1u)),
                         1.0f / float(std::max(depth, 1u)));
}

} // namespace

FieldUpsampleNode::FieldUpsampleNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldUpsampleShader,
                                                           EmbeddedEffectBlob::kFieldUpsampleShaderSize))
{
}

FieldUpsampleNode::~FieldUpsampleNode()
{
    m_offsetVolume.Reset();
    // ShaderWith may have lent the default shader to this raw pointer, which would dangle once the
    // reference below is dropped. A shader assigned from elsewhere is left alone.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

void FieldUpsampleNode::ResetState()
{
    FieldAffectorNode::ResetState();
    // With no volume kept, the next UpdateOffsets takes its InitPosition3D branch instead of
    // advecting old offsets.
    m_offsetVolume.Reset();
}

int32_t FieldUpsampleNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_turbulenceAmount);
    return count;
}

void FieldUpsampleNode::BindParameters(RenderContext& ctx)
{
    if (!m_activeShader)
        return;
    SetFloat(*m_activeShader, "TURBULENCEAMOUNT", m_turbulenceAmount.m_currentValue);
    SetFloat(*m_activeShader, "TIMEDELTA", ctx.m_timeStep);
}

// Falls back to the built-in effect and keeps that choice in m_activeShader, which BindParameters
// reads afterwards. The array reference fixes the count at four when compiling. Null means there
// is no shader, no quad or a missing technique, and the callers then return without drawing.
BaseShader* FieldUpsampleNode::ShaderWith(const char* const (&techniques)[4])
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    if (!m_activeShader || !m_quadGeometry)
        return nullptr;
    for (const char* technique : techniques)
        if (!m_activeShader->GetTechniqueByName(technique))
            return nullptr;
    return m_activeShader;
}

void FieldUpsampleNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field,
                                 D3D11::RenderTargetLease& velocity, bool)
{
    // Done before any early return, so even a 2D call without a field gives the volume back, and a
    // later 3D call starts its offsets anew.
    m_offsetVolume.Reset();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!field || !field->m_texture || !cache)
        return;
    BaseShader* shader = ShaderWith(kUpsample2DTechniques);
    if (!shader)
        return;
    const auto& desc = field->m_desc;
    // The clamp comes before the cast: a factor of -1 would otherwise turn into 4294967295. Zero
    // and negative factors act as 1, and a factor of 2 makes 256 x 128 into 512 x 256.
    const uint32_t factor = uint32_t(std::max(m_upsampleFactor, 1));
    BindParameters(ctx);
    SetTexture(*shader, "COLOURTEXTURE2D", field->m_texture.Get());
    SetTexture(*shader, "VELOCITYTEXTURE2D", velocity ? velocity->m_texture.Get() : nullptr);
    // This is the source grid's texel size, unlike the last 3D pass, which gets the enlarged one.
    shader->SetParam("INVGRIDSIZE", UpsampleInverseSize(desc.width, desc.height, 1));
    D3D11::RenderTargetLease enlarged =
        cache->LeaseRenderTarget(desc.width * factor, desc.height * factor, desc.format, 1);
    bool drawn = false;
    if (enlarged && SelectTechnique(*shader, "Upsample2D") &&
        PushAffectorTarget(enlarged, enlarged->m_desc.width, enlarged->m_desc.height))
    {
        drawn = m_quadGeometry->Draw(ctx, shader);
        PopAffectorTarget();
    }
    // Unbound before the old field's lease is let go, since Direct3D 11 does not allow a texture
    // to be read while it is bound as a target.
    SetTexture(*shader, "COLOURTEXTURE2D", nullptr);
    SetTexture(*shader, "VELOCITYTEXTURE2D", nullptr);
    if (drawn)
        field = std::move(enlarged);
}

// Each pass reads the kept offsets and writes a volume of the field's present size. A failed pass
// leaves the kept volume in place.
bool FieldUpsampleNode::UpdateOffsets(RenderContext& ctx, BaseShader& shader, const D3D11::VolumeTexture& field)
{
    const auto& desc = field.m_desc;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // One pass into a new offset volume, which then replaces the kept one.
    const auto pass = [&](const char* technique) {
        // A separate target is needed because a pass cannot sample the volume it is writing.
        D3D11::VolumeTextureLease next = LeaseSliceVolume(cache, desc.width, desc.height, desc.depth, kOffsetFormat);
        SetReadableVolume(shader, "UVTEXTURE3D", m_offsetVolume);
        const bool drawn = next && SelectTechnique(shader, technique) &&
                           DrawVolumeSlices(ctx, m_quadGeometry.Get(), &shader, next->m_renderTarget.Get(),
                                            desc.width, desc.height, desc.depth);
        SetReadableVolume(shader, "UVTEXTURE3D", nullptr);
        if (drawn)
            m_offsetVolume = std::move(next);
        return drawn;
    };
    if (!m_offsetVolume)
        return pass("InitPosition3D");
    // The fix-up reads what the advection has just stored, so the order matters. If only the
    // fix-up fails, the advected offsets stay for the next call, but the result is false and the
    // field is not enlarged this time.
    return pass("AdvectPosition3D") && pass("FixupPositions3D");
}

void FieldUpsampleNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                 D3D11::VolumeTextureLease& velocity, bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!field || !cache)
        return;
    BaseShader* shader = ShaderWith(kUpsample3DTechniques);
    if (!shader)
        return;
    const ComputeProfileLabel label(kProfileLabel, this);
    const auto& desc = field->m_desc;
    const uint32_t factor = uint32_t(std::max(m_upsampleFactor, 1));
    BindParameters(ctx);
    // Bound before UpdateOffsets because its passes draw with this same shader.
    SetReadableVolume(*shader, "COLOURTEXTURE3D", field);
    SetReadableVolume(*shader, "VELOCITYTEXTURE3D", velocity);
    shader->SetParam("INVGRIDSIZE", UpsampleInverseSize(desc.width, desc.height, desc.depth));
    D3D11::VolumeTextureLease enlarged;
    if (UpdateOffsets(ctx, *shader, *field))
    {
        const uint32_t w = desc.width * factor, h = desc.height * factor, d = desc.depth * factor;
        // The enlarged volume holds factor^3 times the field's voxels; when
        // the cache cannot give it the field passes as it is.
        enlarged = LeaseSliceVolume(cache, w, h, d, desc.format);
        // Each offset pass unbinds this slot when it ends, so the finished offsets must be bound
        // again here.
        SetReadableVolume(*shader, "UVTEXTURE3D", m_offsetVolume);
        shader->SetParam("INVGRIDSIZE", UpsampleInverseSize(w, h, d));
        // A leased volume that was not drawn holds no usable result, so it is dropped and the
        // field keeps its own lease.
        if (enlarged && (!SelectTechnique(*shader, "Upsample3D") ||
                         !DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, enlarged->m_renderTarget.Get(), w, h,
                                           d)))
            enlarged.Reset();
    }
    SetReadableVolume(*shader, "COLOURTEXTURE3D", nullptr);
    SetReadableVolume(*shader, "VELOCITYTEXTURE3D", nullptr);
    SetReadableVolume(*shader, "UVTEXTURE3D", nullptr);
    if (enlarged)
        field = std::move(enlarged);
}

} // namespace Halvenmark::Fwd
