/*
 * Brackets an affector's drawing: render targets are pushed and popped as a pair, and a scoped
 * object swaps the context's world matrix and restores it with the clock. Changes an affector
 * makes to the context's time inside that scope end with it.
 */
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

bool PushAffectorTarget(D3D11::RenderTarget* target, uint32_t width, uint32_t height)
{
    D3D11::RenderTarget* const targets[1] = {target};
    return PushAffectorTargets(targets, 1, width, height);
}

bool PushAffectorTargets(D3D11::RenderTarget* const* targets, uint32_t count, uint32_t width, uint32_t height)
{
    if (!RenderServices::Current() || count == 0)
        return false;
    // Checked before the push, so a missing target leaves the stack as it was and there is nothing
    // to pop.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!targets[i])
            return false;
    }
    D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
    if (!stack.Push(targets, count, nullptr, false))
        return false;
    Platform::Gpu::Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    (void)stack.SetViewport(viewport);
    (void)stack.Apply();
    // True once the push has succeeded, whatever the viewport and apply calls return, because the
    // caller then owes a PopAffectorTarget.
    return true;
}

// Call only after a push that returned true: the render services are used here without a null
// check.
void PopAffectorTarget()
{
    D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
    // After the last entry is popped there is nothing beneath to apply.
    if (stack.Pop() && stack.GetDepth() > 0)
        (void)stack.Apply();
}

// The context is held by reference and must outlive this object. The old values are copied in the
// initializer list, before the body overwrites the matrix.
ParticleAffectorLocalSpace::ParticleAffectorLocalSpace(RenderContext& ctx, const Core::Matrix& local)
    : m_ctx(ctx), m_savedWorld(ctx.m_worldMatrix), m_savedTime(ctx.m_time), m_savedTimeStep(ctx.m_timeStep)
{
    m_ctx.m_worldMatrix = local;
    m_ctx.UpdateWorldMatrices();
}

ParticleAffectorLocalSpace::~ParticleAffectorLocalSpace()
{
    m_ctx.m_worldMatrix = m_savedWorld;
    m_ctx.m_time = m_savedTime;
    m_ctx.m_timeStep = m_savedTimeStep;
    // Derived matrices of the affector's space would otherwise outlive it.
    m_ctx.UpdateWorldMatrices();
}

void BindLifeEffectCoeffs(BaseShader& shader, const float (&coeffs)[4])
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("LIFEEFFECTCOEFFS"))
        param->Set(Core::Vector4(coeffs[0], coeffs[1], coeffs[2], coeffs[3]));
}

} // namespace Halvenmark::Fwd
