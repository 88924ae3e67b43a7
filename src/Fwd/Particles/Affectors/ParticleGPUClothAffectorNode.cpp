/*
 * Adjusts particle velocities to the system's distance constraints by running compute dispatches
 * in a chain. ApplyForces binds the inputs that stay fixed and repeats the constraint technique,
 * then runs the dynamic-inverse technique once. Both go through DispatchIntoFreshVelocities, which
 * reads the set's velocity buffer, writes a newly leased one and puts that in its place. The chain
 * therefore lives in the buffer set, and each dispatch builds on the one before.
 */
#include "Fwd/Particles/Affectors/ParticleGPUClothAffectorNode.h"

#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleClothAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// The three buffers are bound together for one technique, so a set that lacks one of them counts
// as having no constraints.
bool HasConstraints(const ParticleBufferSet& buffers)
{
    return buffers.m_constraintOffsetCounts && buffers.m_constraints && buffers.m_constraintLengths;
}

// Below 2 is one iteration (0 and negative values too), above the cap the
// cap, compared as unsigned so that no count runs away.
int32_t ClampedIterations(int32_t iterations)
{
    // The cast decides where negative counts go: -1 becomes 4294967295, passes the first test and
    // comes back as the cap of 1000.
    const auto count = static_cast<uint32_t>(iterations);
    if (count < 2)
        return 1;
    if (count > ParticleGPUClothAffectorNode::kMaxSolverIterations)
        return static_cast<int32_t>(ParticleGPUClothAffectorNode::kMaxSolverIterations);
    return iterations;
}

} // namespace

ParticleGPUClothAffectorNode::ParticleGPUClothAffectorNode()
{
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUClothAffectorNode/clothAffectorEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleClothAffectorShaderSource);
}

// The borrowed pointer may refer to the default shader, so it is cleared before the reference that
// keeps that shader alive is given up.
ParticleGPUClothAffectorNode::~ParticleGPUClothAffectorNode()
{
    m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPUClothAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_stiffness);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_dampening);
    return count;
}

bool ParticleGPUClothAffectorNode::DispatchIntoFreshVelocities(RenderContext& ctx, ParticleBufferSet& buffers,
                                                               BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::StructuredBufferLease fresh =
        cache ? cache->LeaseStructuredBuffer(buffers.m_capacity, kVelocityBytes, false, false)
              : D3D11::StructuredBufferLease();
    // Nothing has been bound or replaced yet, so on failure the set keeps its last complete
    // velocities.
    if (!fresh)
        return false;
    // The same folded grid as every per-particle pass, so a system of more
    // than 65,535 groups still reaches its last slot.
    const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
    // This is the width of one row, not the total: 5,000,000 slots make 78,125 groups, folded into
    // 39,063 groups by 2 rows.
    SetUint(shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    SetReadable(shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetWritable(shader, "RWVELOCITYTIMEBUFFER", fresh);
    shader.Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
    // The swap waits until after the dispatch, which still reads the old buffer. The next call
    // then picks up this result as its input.
    buffers.m_velocityTime = std::move(fresh);
    return true;
}

void ParticleGPUClothAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    ParticleAffectorLocalSpace local(ctx, m_localTransform);
    // An effect set from outside wins. Without one, and with no render services at construction,
    // the pointer stays null and the pass does nothing.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    if (!shader || !HasConstraints(buffers) || buffers.m_capacity == 0)
        return;
    BindLifeEffectCoeffs(*shader, m_lifeEffectCoeffs);
    SetReadable(*shader, "PARTICLECONSTRAINTOFFSETCOUNTBUFFER", buffers.m_constraintOffsetCounts);
    SetReadable(*shader, "PARTICLECONSTRAINTBUFFER", buffers.m_constraints);
    SetReadable(*shader, "PARTICLECONSTRAINTLENGTHBUFFER", buffers.m_constraintLengths);
    SetFloat(*shader, "STIFFNESS", m_stiffness.m_currentValue);
    SetFloat(*shader, "DAMPENING", m_dampening.m_currentValue);
    if (!SelectTechnique(*shader, kConstraintTechnique))
        return;
    BindParticleBuffers(buffers, *shader);
    // Positions are bound once because the iterations replace only the velocities; every iteration
    // solves against the same positions.
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    {
        ComputeProfileLabel label(kConstraintTechnique);
        m_solverIterations = ClampedIterations(m_solverIterations);
        for (int32_t i = 0; i < m_solverIterations; ++i)
            if (!DispatchIntoFreshVelocities(ctx, buffers, *shader))
                break;
    }
    // This also runs when the loop stopped early, on whatever velocities the last successful
    // iteration left.
    if (SelectTechnique(*shader, kDynamicInverseTechnique))
        (void)DispatchIntoFreshVelocities(ctx, buffers, *shader);
    // The system's velocity buffer stays bound nowhere but in its own slot.
    SetReadable(*shader, "VELOCITYTIMEBUFFER", nullptr);
    // The buffer written last is now the system's own, and D3D11 cannot have it bound for reading
    // and writing at once, so the write slot is freed for later passes.
    SetWritable(*shader, "RWVELOCITYTIMEBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
