#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/BaseShader.h"
#include "Platform/Effects/EffectRuntime.h"

namespace Halvenmark::Fwd::Test {

using Colour4 = std::array<float, 4>;

// The value an effect holds for a numeric parameter.
template <typename T>
T ReadParam(BaseShader& shader, const char* semantic)
{
    T value{};
    D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
    EXPECT_NE(param, nullptr) << semantic;
    if (param)
    {
        EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(T))) << semantic;
    }
    return value;
}

// Constant and current value, as a frame's envelope update leaves them.
inline void SetEnvelope(Core::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.Update(0.0f);
}

inline float HalfToFloat(uint32_t half)
{
    const uint32_t sign = (half >> 15) & 1u;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    float value = 0.0f;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

// The packing of the particle programs: red | blue << 16, green | alpha << 16.
inline Colour4 UnpackHalf4(uint32_t first, uint32_t second)
{
    return {HalfToFloat(first & 0xFFFFu), HalfToFloat(second & 0xFFFFu), HalfToFloat(first >> 16),
            HalfToFloat(second >> 16)};
}

// A shading test on the software rasteriser: 64 slots, the first 32 of
// emitter material 1 (the one the node under test is linked to), the
// other 32 of material 2, which the node must leave white; every slot
// alive at an age of its own.
class ParticleShadingGLTest : public ParticleRenderGLTest
{
protected:
    static constexpr uint32_t kSlots = 64;
    static constexpr uint32_t kAffectedMaterial = 1;
    static constexpr uint32_t kMaskedMaterial = 2;

    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        MakeSystem(kSlots);
        for (uint32_t i = 0; i < kSlots; ++i)
        {
            const uint32_t k = i % 32;
            // Ages k / 31 of a two-second life, spread through x.
            m_particles[i].totalLife = 2.0f;
            Place(i, -0.9f + 0.05f * float(k), 0.1f * float(i / 32), 0.0f, 2.0f * (1.0f - float(k) / 31.0f));
            m_particles[i].material = i < 32 ? kAffectedMaterial : kMaskedMaterial;
        }
        m_affected.m_materialIndex = kAffectedMaterial;
        m_affected.m_flags = 1u;
        m_masked.m_materialIndex = kMaskedMaterial;
        m_masked.m_flags = 1u;
    }

    // The particle's normalised age, as the effects measure it.
    float AgeOf(uint32_t slot) const
    {
        const TestParticle& p = m_particles[slot];
        return 1.0f - std::clamp(p.position.w / p.totalLife, 0.0f, 1.0f);
    }

    void Link(ParticleGPUShadingNode& node) { node.m_affectedEmitters.AddNode(&m_affected); }

    std::vector<Colour4> ReadShaded()
    {
        const std::vector<uint32_t> words = ReadBuffer<uint32_t>(m_buffers->m_shadedColour);
        std::vector<Colour4> out;
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            out.push_back(UnpackHalf4(words[i], words[i + 1]));
        return out;
    }

    // Every buffer but the shading colours, word for word.
    std::vector<std::vector<uint32_t>> Snapshot()
    {
        std::vector<std::vector<uint32_t>> all;
        for (D3D11::StructuredBuffer* buffer :
             {m_buffers->m_positionLife.Get(), m_buffers->m_previousPositionLife.Get(), m_buffers->m_velocityTime.Get(),
              m_buffers->m_colour.Get(), m_buffers->m_property.Get(), m_buffers->m_motion.Get(),
              m_buffers->m_displacement.Get()})
            all.push_back(buffer ? ReadBuffer<uint32_t>(buffer) : std::vector<uint32_t>{});
        return all;
    }

    static void ExpectColour(const Colour4& actual, const Colour4& expected, float tolerance)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[c], expected[c], tolerance * std::max(1.0f, std::fabs(expected[c]))) << "channel " << c;
    }

    // The masked half stays white and no other buffer changed.
    void ExpectOnlyAffectedChanged(const std::vector<Colour4>& shaded,
                                   const std::vector<std::vector<uint32_t>>& before)
    {
        for (uint32_t i = 32; i < kSlots; ++i)
        {
            SCOPED_TRACE(i);
            ExpectColour(shaded[i], {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f);
        }
        EXPECT_EQ(Snapshot(), before);
    }

    // The cache's volumes still taken: 0 once a node gave its volumes back.
    static int32_t LockedVolumes()
    {
        D3D11::RenderTargetCache* cache = RenderCache();
        int32_t locked = 0;
        for (int32_t i = 0; i < cache->m_volumeTextures.GetCount(); ++i)
            locked += cache->m_volumeTextures[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    ParticleGPUEmitterNode m_affected;
    ParticleGPUEmitterNode m_masked;
};

} // namespace Halvenmark::Fwd::Test
