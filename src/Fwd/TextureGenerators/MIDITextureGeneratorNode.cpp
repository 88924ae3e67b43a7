#include "Fwd/TextureGenerators/MIDITextureGeneratorNode.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Core/System/MIDIHandler.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/FFTTextureGeneratorNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFFTTextureGeneratorShader;
extern const size_t kFFTTextureGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

MIDITextureGeneratorNode::MIDITextureGeneratorNode()
{
    (void)GetClassEffect(nullptr);
}

MIDITextureGeneratorNode::~MIDITextureGeneratorNode()
{
    m_historyTexture.Reset();
    m_bandTexture = nullptr;
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
}

BaseShader* MIDITextureGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    // Its own instance of the FFT texture's effect.
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kFFTTextureGeneratorShader,
                             EmbeddedEffectBlob::kFFTTextureGeneratorShaderSize);
}

int32_t MIDITextureGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_scale, &m_offset, &m_attack, &m_decay, &m_smoothness, &m_minValue,
                                           &m_maxValue, &m_maxClamp, &m_spikiness, &m_falloffRange})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MIDITextureGeneratorNode::Reset()
{
    BaseGeneratorNode::Reset();
    m_notes.Reset();
    m_historyTime = 0.0;
    m_historyTexture.Reset();
}

LevelFollowerSettings MIDITextureGeneratorNode::FollowerSettings() const
{
    LevelFollowerSettings s;
    s.scale = m_scale.m_currentValue;
    s.offset = m_offset.m_currentValue;
    s.attack = m_attack.m_currentValue;
    s.decay = m_decay.m_currentValue;
    s.smoothness = m_smoothness.m_currentValue;
    s.minValue = m_minValue.m_currentValue;
    s.maxValue = m_maxValue.m_currentValue;
    s.maxClamp = m_maxClamp.m_currentValue;
    // Notes have no change threshold: a note at 0 counts as 0.
    s.changeThreshold = 0.0f;
    s.spikiness = m_spikiness.m_currentValue;
    return s;
}

void MIDITextureGeneratorNode::ReadNoteLevels(float* levels)
{
    std::fill(levels, levels + kNotes, 0.0f);
    const Core::MIDIHandler* handler = Core::g_midiHandler;
    if (!handler)
        return;
    if (m_device > kMaxDevice)
        m_device = 0;
    for (int32_t i = 0; i < kNotes; ++i)
        levels[i] = handler->GetNoteLevel(m_device, m_channel, i);
}

void MIDITextureGeneratorNode::UpdateNotes(RenderContext& ctx)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    const bool gpu = ctx.m_renderCoreContext;
    if (gpu && !m_bandTexture)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        if (texture->Create(uint32_t(kNotes), 1, 1, Platform::Gpu::Format::R32_Float, true, nullptr, 0))
            m_bandTexture = std::move(texture);
    }
    float levels[kNotes];
    ReadNoteLevels(levels);
    const float dt = ctx.m_timeStep;
    if (dt > 0.0f)
    {
        const LevelFollowerSettings settings = FollowerSettings();
        float c = 0.0f;
        do
        {
            m_notes.Step(FFTTextureGeneratorNode::kEnvelopeStep, settings, levels);
            ++m_envelopeSteps;
            c += FFTTextureGeneratorNode::kEnvelopeStep;
        } while (dt - c >= FFTTextureGeneratorNode::kEnvelopeStep);
    }
    if (!gpu)
        return;
    D3D11::TextureMapping mapping;
    if (m_bandTexture && m_bandTexture->Lock(0, mapping))
    {
        std::memcpy(mapping.data, m_notes.final, sizeof(m_notes.final));
        (void)m_bandTexture->Unlock(0);
    }
    if (!(dt > 0.0f) || !effect)
        return;
    SetShaderParams(ctx);
    const float decay = std::max(m_decay.m_currentValue, Notes::kMinRate) * Notes::kRateScale;
    (void)AdvanceLevelHistory(ctx, *effect, m_historyTexture, m_historyTime, dt, decay, kHistoryGroupsX,
                              kHistoryGroupsY);
    ++m_historyPasses;
}

void MIDITextureGeneratorNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    UpdateNotes(static_cast<RenderContext&>(ctx));
    m_steppedThisFrame = true;
    m_steppedAt = ctx.m_sceneTime;
    BaseGeneratorNode::Update(ctx, rm);
}

void MIDITextureGeneratorNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // As the FFT texture: one step a frame.
    if (!(m_steppedThisFrame && m_steppedAt == ctx.m_sceneTime))
        UpdateNotes(static_cast<RenderContext&>(ctx));
    m_steppedThisFrame = false;
    BaseGeneratorNode::SubmitRenderJobs(ctx, rm);
}

void MIDITextureGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    effect.SetParam("CLEARCOLOUR", Core::Vector4(m_baseColour[0], m_baseColour[1], m_baseColour[2], m_baseColour[3]));
    effect.SetFloatParam("BLENDAMOUNT", GetClampedBlendAmount());
    D3D11::Texture* notes = m_bandTexture.Get();
    effect.SetTextureParam("BANDTEXTURE", &notes);
    D3D11::Texture* history = m_historyTexture.Get();
    effect.SetTextureParam("HISTORYTEXTURE", &history);
    effect.SetFloatParam("GENERATIONTIME", float(GetGeneratorTime(ctx)));
    effect.SetFloatParam("FALLOFFRANGE", std::clamp(m_falloffRange.m_currentValue, 0.0f, 1.0f));
}

void MIDITextureGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    (void)Run2DPass(ctx, target, GetClassEffect(&ctx), kPass2D);
    UnbindHistory();
}

void MIDITextureGeneratorNode::Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume)
{
    (void)Run3DPass(ctx, volume, GetClassEffect(&ctx), kPass3D);
    UnbindHistory();
}

void MIDITextureGeneratorNode::UnbindHistory()
{
    // The history goes back to the cache at a reset or the next step; the
    // effect keeps no view of it meanwhile.
    D3D11::Texture* none = nullptr;
    if (m_currentShader)
        m_currentShader->SetTextureParam("HISTORYTEXTURE", &none);
}

} // namespace Halvenmark::Fwd
