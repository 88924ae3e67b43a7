/*
 * Puts live particles at their emission position plus a fixed offset, using a small compute
 * effect. The constructor takes the effect through a slot shared by the affectors, and the
 * destructor drops it. At emission the affector binds the buffers, dispatches, unbinds and counts
 * the run, so a test can check both positions and calls.
 */
#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

// What the particle deformer tests share: an affector that puts every live
// particle a known offset away from where it was emitted.

namespace Halvenmark::Fwd::Test {

struct DeformerFloat4
{
    float x, y, z, w;
};

inline constexpr const char* kOffsetEffect = R"(
float3 Offset : TESTOFFSET;
uint NumParticles : NUMPARTICLES;
StructuredBuffer<float4> EmissionPositionBuffer : EMISSIONPOSITIONBUFFER;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
[numthreads(64, 1, 1)]
void CSMove(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumParticles || RWPositionLifeBuffer[id.x].w <= 0.0)
        return;
    RWPositionLifeBuffer[id.x] = float4(EmissionPositionBuffer[id.x].xyz + Offset, RWPositionLifeBuffer[id.x].w);
}
technique11 Move
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSMove())); }
}
)";

inline BaseShader* g_offsetEffectSlot = nullptr;

// Runs in the emission pass, after the emitter: particles born this step
// are moved too.
class OffsetAffector : public ParticleGPUAffectorNode
{
public:
    explicit OffsetAffector(Core::Vector3 offset, int32_t endTime) : m_offset(offset)
    {
        SetEndTime(endTime);
        m_effect = TakeSharedComputeEffect(g_offsetEffectSlot, "DeformerTestOffset", kOffsetEffect, nullptr);
    }
    ~OffsetAffector() override { DropSharedComputeEffect(m_effect, g_offsetEffectSlot); }
    // A copy would drop a share of the effect that it had not taken.
    OffsetAffector(const OffsetAffector&) = delete;
    OffsetAffector& operator=(const OffsetAffector&) = delete;

    bool RunsInPass(int32_t pass) const override { return pass == 0; }
    void ApplyAtEmission(RenderContext& ctx, ParticleBufferSet& buffers) override
    {
        if (!m_effect || !SelectTechnique(*m_effect, "Move"))
            return;
        if (D3D11::ShaderParam* param = m_effect->GetParamBySemantic("TESTOFFSET"))
            param->Set(m_offset);
        SetUint(*m_effect, "NUMPARTICLES", buffers.m_capacity);
        SetReadable(*m_effect, "EMISSIONPOSITIONBUFFER", buffers.m_emissionPosition);
        SetWritable(*m_effect, "RWPOSITIONLIFEBUFFER", buffers.m_positionLife);
        // Rounds up to whole groups of 64, the shader's thread count: a capacity of 100 gives 163
        // / 64 = 2 groups, and the NumParticles test turns away ids 100 to 127.
        m_effect->Dispatch(ctx, (buffers.m_capacity + 63) / 64, 1, 1);
        // The effect outlives this call, and D3D11 does not allow one resource to be bound for
        // reading and writing at once, so neither buffer stays attached.
        SetWritable(*m_effect, "RWPOSITIONLIFEBUFFER", nullptr);
        SetReadable(*m_effect, "EMISSIONPOSITIONBUFFER", nullptr);
        ++m_calls;
    }

    Core::Vector3 m_offset;
    Core::Ref<BaseShader> m_effect;
    // Counts dispatches; an early return leaves it unchanged.
    int m_calls = 0;
};

} // namespace Halvenmark::Fwd::Test
