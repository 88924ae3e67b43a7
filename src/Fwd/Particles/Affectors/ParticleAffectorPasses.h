#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Core {
class BaseNode;
}

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUAffectorNode;

// The technique names of the velocity-type affectors' effects.
struct VelocityAffectorTechniques
{
    static constexpr const char* kParticleTechnique = "GenerateAffectorVelocities";
    static constexpr const char* kTrailTechnique = "GenerateTrailAffectorVelocities";
    static constexpr const char* kField2DTechnique = "GenerateField2DVelocities";
    static constexpr const char* kField3DTechnique = "GenerateField3DVelocities";
};

// The effect an affector runs: the one the document assigns, else the
// effect its class shares under `key`, made from the program's compiled
// text by the first affector of the class and dropped by the last (none
// without a device).
class AffectorEffect
{
public:
    AffectorEffect(const char* key, const char* name, const char* text);
    ~AffectorEffect();
    AffectorEffect(const AffectorEffect&) = delete;
    AffectorEffect& operator=(const AffectorEffect&) = delete;

    BaseShader* GetCurrentShader() const { return m_activeShader ? m_activeShader : m_defaultShader.Get(); }
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    // The wrapper's "Shader" effect; not owned. Null runs the shared one.
    BaseShader* m_activeShader = nullptr;

private:
    SharedRef<BaseShader> m_defaultShader;
};

// The passes the velocity-type affectors share outside the particle update,
// run with the affector's parameters already bound.

// `world` in the space of `system` (full inverse of its world matrix), where
// its particles live; `world` itself without a system.
Core::Matrix InSystemSpace(const Core::Matrix& world, const Scenegraph::BaseNode* system);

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
