/*
 * Copies the envelopes' current values into a row of colours and serves that row as a gradient
 * texture, a palette texture and single colours. UpdateRampTextures is the step the rest leans on:
 * it stores the row and refills both textures, while the colour getters and fill methods read the
 * row as it last left it. Update and SubmitRenderJobs both run it before they queue the preview,
 * so the preview job draws freshly filled texels.
 */
#include "Fwd/Materials/ColourRampNode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr const char* kChannelNames[4] = {"Red", "Green", "Blue", "Alpha"};

// The envelope names outlive every ramp: envelopes keep a pointer to them.
const std::array<std::string, ColourRampNode::kMaxColours * 4>& EnvelopeNames()
{
    static const auto names = [] {
        std::array<std::string, ColourRampNode::kMaxColours * 4> made;
        // Colour i, channel c sits at i * 4 + c, the layout m_colourEnvelopes shares: index 14 is
        // "Colour 3 Blue".
        for (uint32_t i = 0; i < ColourRampNode::kMaxColours; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                made[i * 4 + c] = "Colour " + std::to_string(i) + " " + kChannelNames[c];
        return made;
    }();
    return names;
}

// Quintic ease with zero slope at 0 and 1, so neighbouring gradient sections meet without a
// crease. An input of 0.25 gives ((6 * 0.25 - 15) * 0.25 + 10) = 6.625, times 0.25 cubed, about
// 0.104.
float Smootherstep(float f)
{
    if (f < 0.0f)
        return 0.0f;
    if (f > 1.0f)
        return 1.0f;
    return ((6.0f * f - 15.0f) * f + 10.0f) * f * f * f;
}

uint8_t ToByte(float channel)
{
    // Clamped first because casting an out-of-range float to a byte is undefined. The cast
    // truncates, so 0.5 becomes 127.
    return static_cast<uint8_t>(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
}

Core::Vector4 Mix(const Core::Vector4& a, const Core::Vector4& b, float w)
{
    return {a.x * (1.0f - w) + b.x * w, a.y * (1.0f - w) + b.y * w, a.z * (1.0f - w) + b.z * w,
            a.w * (1.0f - w) + b.w * w};
}

} // namespace

// ---- The preview job ------------------------------------------------------------

void ColourRampPreviewInViewportJob::Execute(RenderContext& ctx, RenderManager*)
{
    // The node is null when the job outlives its ramp; the texture is null when it could not be
    // created.
    if (!m_node || !m_node->m_rampTexture)
        return;
    // Alpha wins when both preview flags are set.
    if (m_node->m_previewAlphaInViewport)
        m_node->m_previewDrawer.CopyAlphaToScreen(m_node->m_rampTexture.Get(), ctx);
    else
        m_node->m_previewDrawer.CopyToScreen(m_node->m_rampTexture.Get(), ctx);
}

// ---- The node -------------------------------------------------------------------

ColourRampNode::ColourRampNode()
{
    const auto& names = EnvelopeNames();
    for (uint32_t i = 0; i < kMaxColours * 4; ++i)
    {
        Scenegraph::Envelope& envelope = m_colourEnvelopes[i];
        envelope.m_name = names[i].c_str();
        // Both the set value and the current value become 1, so a refill before any evaluation
        // still gives opaque white.
        envelope.SetValue(1.0f);
        envelope.m_currentValue = 1.0f;
    }
    for (Core::Vector4& colour : m_colours)
        colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    // The node holds a reference to the job, the job only a raw pointer back, so the two form no
    // ownership cycle.
    m_previewJob = Core::MakeRefAdopted(new ColourRampPreviewInViewportJob(this));
}

ColourRampNode::~ColourRampNode()
{
    // A pass may still hold the job this frame.
    if (m_previewJob)
        m_previewJob->m_node = nullptr;
}

// The count is a public field, so readers limit it themselves. Zero would break the modulo and n -
// 1 steps, and more than 16 would index past m_colours.
uint32_t ColourRampNode::ClampedCount() const
{
    return std::clamp<uint32_t>(m_colourCount, 1u, kMaxColours);
}

int32_t ColourRampNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_singleColourIndex);
    // Envelopes of colours beyond the count are left out, so the list changes length with the
    // count.
    const uint32_t colours = ClampedCount();
    for (uint32_t i = 0; i < colours * 4; ++i)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_colourEnvelopes[i]);
    return count;
}

uint32_t ColourRampNode::SingleColourEntry() const
{
    // Rounds to the nearest entry, then wraps: with 2 colours, an index of 2.6 becomes 3 and picks
    // entry 1. Negative values give entry 0, and the cap keeps the cast within uint32_t.
    const float index = std::trunc(m_singleColourIndex.m_currentValue + 0.5f);
    const uint32_t picked = index > 0.0f ? static_cast<uint32_t>(std::min(index, 1.0e9f)) : 0u;
    return picked % ClampedCount();
}

void ColourRampNode::GetColour(float out[4]) const
{
    // This getter has no time to go by, so the time-driven modes answer with entry 0.
    const Core::Vector4& colour =
        m_colours[m_selectionMode == kSingleColourIndex ? SingleColourEntry() : 0u];
    out[0] = colour.x;
    out[1] = colour.y;
    out[2] = colour.z;
    out[3] = colour.w;
}

Core::Vector4 ColourRampNode::GetCurrentColour(const Scenegraph::RenderContext& ctx) const
{
    const float time = std::max(ctx.m_time, 0.0f);
    const uint32_t n = ClampedCount();
    switch (m_selectionMode)
    {
    case kIndividualColours:
        return m_colours[static_cast<uint32_t>(std::fmod(time, float(n))) % n];
    case kGradient:
    case kSpatialGrid:
    {
        // The last colour glides back into the first. With 3 colours at time 5.25, d is 2.25, so
        // the result is three quarters of entry 2 and one quarter of entry 0.
        const float d = std::fmod(time, float(n));
        const uint32_t k = static_cast<uint32_t>(d) % n;
        const float u = std::fmod(d, 1.0f);
        return Mix(m_colours[k], m_colours[(k + 1) % n], u);
    }
    case kSingleColourIndex:
        return m_colours[SingleColourEntry()];
    default:
        return m_colours[0];
    }
}

void ColourRampNode::FillGradient(uint8_t* texels) const
{
    const uint32_t n = ClampedCount();
    for (uint32_t j = 0; j < kGradientTexels; ++j)
    {
        // Spreads the texels over n - 1 sections. With 3 colours, texel 128 has t of about 0.501,
        // midway between entries 0 and 1; a single colour gives t = 0 throughout.
        const float t = float(j) / float(kGradientTexels - 1) * float(n - 1);
        const float whole = std::floor(t);
        const uint32_t k = std::min(static_cast<uint32_t>(whole), n - 1);
        // Held at the last entry rather than wrapped: texel 511 lands exactly on n - 1, which has
        // no successor. The texture thus does not loop, unlike the timed glide.
        const uint32_t next = std::min(k + 1, n - 1);
        const Core::Vector4 colour = Mix(m_colours[k], m_colours[next], Smootherstep(t - whole));
        uint8_t* texel = texels + j * 4;
        texel[0] = ToByte(colour.x);
        texel[1] = ToByte(colour.y);
        texel[2] = ToByte(colour.z);
        texel[3] = ToByte(colour.w);
    }
}

void ColourRampNode::FillPalette(float* texels) const
{
    const uint32_t n = ClampedCount();
    for (uint32_t j = 0; j < kPaletteTexels; ++j)
    {
        // Repeats the colours to fill all 16 texels: with 3 colours, texel 4 holds entry 1. Values
        // stay unclamped floats, so channels above 1 survive here but not in the gradient.
        const Core::Vector4& colour = m_colours[j % n];
        texels[j * 4 + 0] = colour.x;
        texels[j * 4 + 1] = colour.y;
        texels[j * 4 + 2] = colour.z;
        texels[j * 4 + 3] = colour.w;
    }
}

bool ColourRampNode::CreateTextures()
{
    if (!D3D11::GpuDevice())
        return false;
    if (!m_rampTexture)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        // The member is set only on success, so a failed creation is tried again at the next
        // refill.
        if (texture->Create(kGradientTexels, 1, 1, Format::R8G8B8A8_Unorm, true, nullptr, 0))
            m_rampTexture = texture;
    }
    if (!m_paletteTexture)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        if (texture->Create(kPaletteTexels, 1, 1, Format::R32G32B32A32_Float, true, nullptr, 0))
            m_paletteTexture = texture;
    }
    return m_rampTexture && m_paletteTexture;
}

void ColourRampNode::UpdateRampTextures()
{
    // The result is ignored on purpose of the flow below: colours are stored even without
    // textures, and each texture is tested on its own.
    CreateTextures();
    // Limited before the envelopes are read, so that a count set past the
    // palette reads no envelope beyond the last.
    m_colourCount = ClampedCount();
    for (uint32_t i = 0; i < m_colourCount; ++i)
    {
        const Scenegraph::Envelope* channels = &m_colourEnvelopes[i * 4];
        m_colours[i] = Core::Vector4(channels[0].m_currentValue, channels[1].m_currentValue,
                                     channels[2].m_currentValue, channels[3].m_currentValue);
    }
    D3D11::TextureMapping mapping;
    if (m_rampTexture && m_rampTexture->Lock(0, mapping))
    {
        // The texture is one row high, so the texels are written back to back and no row pitch is
        // needed.
        FillGradient(static_cast<uint8_t*>(mapping.data));
        m_rampTexture->Unlock(0);
    }
    if (m_paletteTexture && m_paletteTexture->Lock(0, mapping))
    {
        FillPalette(static_cast<float*>(mapping.data));
        m_paletteTexture->Unlock(0);
    }
    m_texturesDirty = 0;
}

void ColourRampNode::QueuePreview(Scenegraph::BaseRenderManager* rm)
{
    if (!(m_previewInViewport || m_previewAlphaInViewport) || !m_rampTexture || !m_previewJob || !rm)
        return;
    if (RenderPass* pass = static_cast<RenderManager*>(rm)->FindRenderPass(kPreviewPass))
        pass->AddPostJob(m_previewJob.Get());
}

void ColourRampNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    const bool enabled = HasActiveFlag();
    const bool active = Scenegraph::IsInWindowAt(*this, ctx.m_sceneTime);
    // A disabled node stops after the reset. An enabled node outside its time window is reset too,
    // yet still refills its textures and only skips the preview.
    if (!active || !enabled)
    {
        ResetState();
        if (!enabled)
            return;
    }
    UpdateRampTextures();
    if (active)
        QueuePreview(rm);
}

// Unlike Update, this path tests the active flag but not the time window.
void ColourRampNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    UpdateRampTextures();
    QueuePreview(rm);
}

} // namespace Halvenmark::Fwd
