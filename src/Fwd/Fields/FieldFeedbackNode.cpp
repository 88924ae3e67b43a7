/*
 * Blends a field with one kept from the frame before and keeps a new one for the next frame. Both
 * Affect methods follow the same path: drop the kept field of the other dimension, drop one that
 * no longer fits, bind the parameters, draw into a fresh target and put it in the caller's slot.
 * They differ in what is kept: 2D keeps its own input by moving the lease, 3D copies its result.
 * When a pass cannot be drawn, the slot is left as it came.
 */
#include "Fwd/Fields/FieldFeedbackNode.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldFeedbackShader;
extern const size_t kFieldFeedbackShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// Size of one cell in texture coordinates: 64 x 32 x 1 gives (0.015625, 0.03125, 1). A zero
// dimension counts as 1, so nothing divides by zero.
Core::Vector3 FeedbackInverseSize(uint32_t width, uint32_t height, uint32_t depth)
{
    return Core::Vector3(1.0f / float(std::max(width, 1u)), 1.0f / float(std::max(height, 1u)),
                         1.0f / float(std::max(depth, 1u)));
}

} // namespace

FieldFeedbackNode::FieldFeedbackNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldFeedbackShader,
                                                           EmbeddedEffectBlob::kFieldFeedbackShaderSize))
{
}

FieldFeedbackNode::~FieldFeedbackNode()
{
    m_previousTarget2D.Reset();
    m_previousVolume.Reset();
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

// The next blend then runs without a previous field, so nothing from before the reset shows
// through.
void FieldFeedbackNode::ResetState()
{
    FieldAffectorNode::ResetState();
    m_previousTarget2D.Reset();
    m_previousVolume.Reset();
}

int32_t FieldFeedbackNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_feedbackAmount);
    return count;
}

// Colour fields get the envelope value as it is, unclamped. For a distance field it is turned into
// a growth per frame: a time step of 0.02 and an amount of 0.75 give 0.02 x 0.25 = 0.005, and
// amounts of 1 or more give 0, so shapes do not recede.
float FieldFeedbackNode::FeedbackAmountFor(const RenderContext& ctx, bool isLevelSet) const
{
    if (!isLevelSet)
        return m_feedbackAmount.m_currentValue;
    // Tested after the caller has dropped a kept field of the wrong kind or size, so a change of
    // grid size also counts as having nothing kept.
    if (!m_previousTarget2D && !m_previousVolume)
        return kNoPreviousDistance;
    return ctx.m_timeStep * std::clamp(1.0f - m_feedbackAmount.m_currentValue, 0.0f, 1.0f);
}

// Works on the active shader, so Shader() must have run first; a mismatched kept field must also
// be gone by then, because whatever is still kept gets bound here.
void FieldFeedbackNode::BindParameters(RenderContext& ctx, bool isLevelSet)
{
    if (!m_activeShader)
        return;
    BaseShader& shader = *m_activeShader;
    SetFloat(shader, "FEEDBACKAMOUNT", FeedbackAmountFor(ctx, isLevelSet));
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    D3D11::Texture* previous2D = m_previousTarget2D ? m_previousTarget2D->m_texture.Get() : nullptr;
    SetTexture(shader, "FEEDBACKTEXTURE2D", previous2D);
    SetReadableVolume(shader, "FEEDBACKTEXTURE3D", m_previousVolume);
    // The device reads an unbound texture as opaque black; the passes read
    // a missing previous field as 0, as the blend expects.
    SetInt(shader, "HASFEEDBACKTEXTURE", previous2D || m_previousVolume ? 1 : 0);
}

BaseShader* FieldFeedbackNode::Shader()
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    return m_activeShader && m_quadGeometry ? m_activeShader : nullptr;
}

void FieldFeedbackNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field,
                                 D3D11::RenderTargetLease& velocity, bool isLevelSet)
{
    // Done ahead of the early returns, so at most one kept field exists whichever method ran last.
    m_previousVolume.Reset();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!field || !field->m_texture || !cache)
        return;
    // A 2D distance field passes as it is: the colour blend would clamp
    // its inside (negative) distances to 0, and there is no 2D distance
    // blend.
    if (isLevelSet)
    {
        m_previousTarget2D.Reset();
        return;
    }
    BaseShader* shader = Shader();
    if (!shader)
        return;
    const auto& desc = field->m_desc;
    if (m_previousTarget2D && (m_previousTarget2D->m_desc.width != desc.width ||
                               m_previousTarget2D->m_desc.height != desc.height ||
                               m_previousTarget2D->m_desc.format != desc.format))
        m_previousTarget2D.Reset();
    BindParameters(ctx, isLevelSet);
    if (!SelectTechnique(*shader, "Feedback2D"))
        return;
    SetTexture(*shader, "COLOURTEXTURE2D", field->m_texture.Get());
    SetTexture(*shader, "VELOCITYTEXTURE2D", velocity ? velocity->m_texture.Get() : nullptr);
    shader->SetParam("INVGRIDSIZE", FeedbackInverseSize(desc.width, desc.height, 1));
    // The kept field and the input are both still leased, so the cache cannot hand either out as
    // the target of this pass.
    D3D11::RenderTargetLease blended = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    const bool drawn = blended && DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, blended, desc.width, desc.height);
    // Unbound so these textures can serve as render targets later; Direct3D 11 does not allow a
    // texture to be read and drawn into at once.
    SetTexture(*shader, "COLOURTEXTURE2D", nullptr);
    SetTexture(*shader, "VELOCITYTEXTURE2D", nullptr);
    SetTexture(*shader, "FEEDBACKTEXTURE2D", nullptr);
    if (!drawn)
        return;
    // The input of this frame is what the next one blends with.
    m_previousTarget2D = std::move(field);
    // This must follow the move above; in the other order the input would go back to the cache and
    // the slot would end up empty.
    field = std::move(blended);
}

void FieldFeedbackNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                 D3D11::VolumeTextureLease& velocity, bool isLevelSet)
{
    m_previousTarget2D.Reset();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!field || !cache || !context)
        return;
    BaseShader* shader = Shader();
    if (!shader)
        return;
    const auto& desc = field->m_desc;
    if (m_previousVolume && (m_previousVolume->m_desc.width != desc.width ||
                             m_previousVolume->m_desc.height != desc.height ||
                             m_previousVolume->m_desc.depth != desc.depth ||
                             m_previousVolume->m_desc.format != desc.format))
        m_previousVolume.Reset();
    BindParameters(ctx, isLevelSet);
    if (!SelectTechnique(*shader, isLevelSet ? "Feedback3DDistance" : "Feedback3D"))
        return;
    const ComputeProfileLabel label(kProfileLabel, this);
    SetReadableVolume(*shader, "COLOURTEXTURE3D", field);
    SetReadableVolume(*shader, "VELOCITYTEXTURE3D", velocity);
    shader->SetParam("INVGRIDSIZE", FeedbackInverseSize(desc.width, desc.height, desc.depth));
    D3D11::VolumeTextureLease blended = LeaseSliceVolume(cache, desc.width, desc.height, desc.depth, desc.format);
    const bool drawn = blended && DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, blended->m_renderTarget.Get(),
                                                   desc.width, desc.height, desc.depth);
    SetReadableVolume(*shader, "COLOURTEXTURE3D", nullptr);
    SetReadableVolume(*shader, "VELOCITYTEXTURE3D", nullptr);
    SetReadableVolume(*shader, "FEEDBACKTEXTURE3D", nullptr);
    if (!drawn)
        return;
    // The next frame blends with a copy of this frame's output; the old
    // copy and the old field go back first, so the copy can reuse either.
    m_previousVolume.Reset();
    field = std::move(blended);
    // Sizes come from the new field: `desc` refers to the one just given back.
    m_previousVolume =
        LeaseSliceVolume(cache, field->m_desc.width, field->m_desc.height, field->m_desc.depth, field->m_desc.format);
    // Without a volume to copy into, nothing is kept and the next frame starts over with no
    // previous field.
    if (m_previousVolume)
        context->CopyResource(m_previousVolume->m_texture.Get(), field->m_texture.Get());
}

} // namespace Halvenmark::Fwd
