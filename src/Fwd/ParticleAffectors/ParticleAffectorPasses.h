#pragma once

#include <cstdint>

namespace Halvenmark::Core {
class BaseNode;
}

namespace Halvenmark::D3D11 {
class RenderTarget;
class StructuredBuffer;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class ParticleBufferSet;
class ParticleGPUAffectorNode;
class RenderContext;

// The passes the velocity-type affectors share outside the particle update,
// run with the affector's parameters already bound.

// Puts the context on an affector's own clock: the time step times the
// speed, and the time since the node's start times the speed.
void SetAffectorClock(RenderContext& ctx, const Core::BaseNode& node, float speed);

// The affector's dispatch over the particles with "TIMEDELTA" the given
// step in place of the buffer set's own, for affectors that run on a clock
// of their own: the standard bindings would otherwise set it back.
void DispatchOverParticlesAtStep(ParticleGPUAffectorNode& affector, ParticleBufferSet& buffers, RenderContext& ctx,
                                 BaseShader& shader, float timeStep);

// One thread per trail point: "MAXNUMPARTICLES" is the trail buffer's
// element count and the two trail buffers are bound writable for the
// dispatch only. Capacity times trail length passes the 65,535 groups of
// one axis early (131,072 particles of 32 points), so the grid folds like
// the particles' ("DISPATCHGROUPCOUNT"). A missing technique or buffer runs
// nothing.
void DispatchTrailPass(RenderContext& ctx, BaseShader& shader, const char* technique,
                       D3D11::StructuredBuffer* trailPositions, D3D11::StructuredBuffer* trailBuffer);

// The full-screen triangle drawn into the whole of a 2D field's velocity
// target, "INVGRIDSIZE" (1 / width, 1 / height, 1) placing the cells. False
// when nothing was drawn (no technique, geometry or target).
bool DrawField2DPass(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry* triangle,
                     D3D11::RenderTarget* target);

// The full-screen triangle once per depth slice of a 3D field's velocity
// volume, the instance choosing the slice, "INVGRIDSIZE" (1 / width,
// 1 / height, 1 / depth) placing the cells. False when nothing was drawn.
bool DrawField3DPass(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry* triangle,
                     D3D11::VolumeTexture* volume);

} // namespace Halvenmark::Fwd
