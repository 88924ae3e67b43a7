/*
 * Turns four keyed envelopes into a colour table and binds that table for the shading pass.
 * BakeKeyTable finds the time span, samples the channels over it, uploads the result and records
 * the span; ShadeParticles only reads what the last bake left. An edit to the keys therefore has
 * no effect on the particles until the table is baked again.
 */
#include "Fwd/Particles/Shading/ParticleGPUKeyedColourShadingNode.h"

#include <cstring>

#include "Core/Math/Keyframe.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleKeyedColourShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Key frames are hundredths of a second.
constexpr float kSecondsPerFrame = 0.01f;

} // namespace

ParticleGPUKeyedColourShadingNode::ParticleGPUKeyedColourShadingNode()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    // The member is set only if creation succeeds, so BakeKeyTable can take a non-null texture as
    // one it may lock.
    if (texture->Create(kTableSize, 1, 1, Platform::Gpu::Format::R32G32B32A32_Float, true, nullptr, 0))
        m_keyTableTexture = texture;
    m_defaultShader = services->SharedEffect("ParticleGPUKeyedColourShadingNode/keyedColourShader", kShaderName,
                                              EmbeddedEffectText::kParticleKeyedColourShaderSource);
}

ParticleGPUKeyedColourShadingNode::~ParticleGPUKeyedColourShadingNode()
{
    m_keyTableTexture = nullptr;
    // Done before the reset, while the default can still be compared with the active effect.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPUKeyedColourShadingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_red, &m_green, &m_blue, &m_alpha})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float ParticleGPUKeyedColourShadingNode::LatestKeyTime() const
{
    // Starting from the minimum keeps the span above zero when no channel has keys or the only key
    // is at frame 0.
    float latest = kMinKeyTime;
    for (const Scenegraph::Envelope* envelope : {&m_red, &m_green, &m_blue, &m_alpha})
    {
        const Core::Keyframe* keys = envelope->GetKeyframes();
        if (!keys || keys->GetNumKeys() == 0)
            continue;
        // Last frames of 150 and 80 on two channels give 1.5 s and 0.8 s, so the table spans 1.5
        // s.
        const float last = static_cast<float>(keys->GetLastFrame()) * kSecondsPerFrame;
        if (last >= latest)
            latest = last;
    }
    return latest;
}

void ParticleGPUKeyedColourShadingNode::BakeKeyTable()
{
    const float span = LatestKeyTime();
    Scenegraph::Envelope* channels[4] = {&m_red, &m_green, &m_blue, &m_alpha};
    for (int32_t i = 0; i < kTableSize; ++i)
    {
        // Dividing by 1023 puts the first entry at 0 and the last on the span itself. Over 1.5 s,
        // entry 341 is sampled at 341 / 1023 x 1.5 = 0.5 s.
        const float t = static_cast<float>(i) / static_cast<float>(kTableSize - 1) * span;
        for (int32_t c = 0; c < 4; ++c)
        {
            // Update moves the envelope's current value, so the bake disturbs the live channels
            // and leaves them at the end of the span.
            channels[c]->Update(t);
            m_keyTable[i][c] = channels[c]->m_currentValue;
        }
    }
    D3D11::TextureMapping mapping;
    if (m_keyTableTexture && m_keyTableTexture->Lock(0, mapping))
    {
        // The texture is a single row of 1024 four-float texels, the same layout as the array, so
        // one copy fills it without stepping by row pitch.
        std::memcpy(mapping.data, m_keyTable, sizeof(m_keyTable));
        m_keyTableTexture->Unlock(0);
    }
    m_maxKeyTime = span;
    ++m_bakeCount;
}

void ParticleGPUKeyedColourShadingNode::ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    // The pass number is handed on, and a null effect covers every reason not to shade.
    BaseShader* shader = BeginPassOneShading(buffers, pass, m_defaultShader.Get());
    if (!shader)
        return;
    SetTexture(*shader, "COLOURTABLETEXTURE", m_keyTableTexture.Get());
    // The effect needs the span the table was baked over to turn an age in seconds into a table
    // position.
    SetFloat(*shader, "MAXKEYTIME", m_maxKeyTime);
    SetUint(*shader, "KEYTIMEMODE", m_keyTimeMode);
    SetUint(*shader, "COLOURBLENDMODE", m_colourBlendMode);
    (void)RunShadingPass(buffers, ctx, *shader);
}

} // namespace Halvenmark::Fwd
