#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// Binds one target (all slices of a volume's) over its whole extent as the
// only render target; false when there is no device or target. A true
// answer is undone by PopAffectorTarget.
bool PushAffectorTarget(D3D11::RenderTarget* target, uint32_t width, uint32_t height);
// The same for several targets drawn at once; false, with nothing bound,
// when one of them is missing.
bool PushAffectorTargets(D3D11::RenderTarget* const* targets, uint32_t count, uint32_t width, uint32_t height);
void PopAffectorTarget();

// "LIFEEFFECTCOEFFS" from the four coefficients of an affector's life curve.
void BindLifeEffectCoeffs(BaseShader& shader, const float (&coeffs)[4]);

// Puts the affector's local matrix into the render context's world matrix
// (with its derived matrices) for the life of the object, then writes back
// the world matrix, time and time step it found, and the derived matrices
// of that world matrix, so the nodes after the affector see the context as
// it was.
class ParticleAffectorLocalSpace
{
public:
    ParticleAffectorLocalSpace(RenderContext& ctx, const Core::Matrix& local);
    ~ParticleAffectorLocalSpace();
    ParticleAffectorLocalSpace(const ParticleAffectorLocalSpace&) = delete;
    ParticleAffectorLocalSpace& operator=(const ParticleAffectorLocalSpace&) = delete;

    // The world matrix the context had, which comes back at the end.
    const Core::Matrix& GetSavedWorld() const { return m_savedWorld; }

private:
    RenderContext& m_ctx;
    Core::Matrix m_savedWorld;
    float m_savedTime;
    float m_savedTimeStep;
};

} // namespace Halvenmark::Fwd
