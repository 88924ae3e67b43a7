#pragma once

#include <cstdint>

#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

// A pass over only the whole groups of 64 that `count` elements fill: the
// remainder below 64 is left out. Past 65535 groups the grid folds into
// rows as the system's own passes do, and the effect learns how many
// threads take part ("NUMDISPATCHEDTHREADS") so that the folding's spare
// threads stay idle. Answers the groups run (before folding); nothing runs
// when that is 0 or the effect lacks the technique.
struct WholeGroups
{
    uint32_t groups = 0;
    ShaderStructures::ParticleDispatch grid;
};

inline WholeGroups WholeGroupsFor(uint32_t count)
{
    WholeGroups out;
    out.groups = count / ShaderStructures::kParticleGroupSize;
    out.grid = ShaderStructures::ParticleDispatchFor(out.groups * ShaderStructures::kParticleGroupSize);
    return out;
}

inline uint32_t DispatchWholeGroups(RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t count)
{
    const WholeGroups whole = WholeGroupsFor(count);
    if (whole.groups == 0 || !SelectTechnique(shader, technique))
        return 0;
    SetUint(shader, "DISPATCHGROUPCOUNT", whole.grid.x);
    SetUint(shader, "NUMDISPATCHEDTHREADS", whole.groups * ShaderStructures::kParticleGroupSize);
    shader.Dispatch(ctx, whole.grid.x, whole.grid.y, 1);
    return whole.groups;
}

} // namespace Halvenmark::Fwd
