/*
 * Supplies the small steps the deferred output passes are built from: scoped saving of view state,
 * GPU timing labels, shader parameter setters, and drawing into a pushed target. The helpers
 * tolerate null shaders and targets and a missing timer or services object, so the passes can
 * chain them with few checks. Pushes and pops act on the target stack of the current
 * RenderServices and have to be paired by the caller.
 */
#include "Fwd/Render/DeferredOutputSteps.h"

#include "D3D11/GPUTimer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd::DeferredOutputSteps {

// Keeps a reference to the context, which must therefore outlive this object.
SavedViewState::SavedViewState(RenderContext& ctx) : m_ctx(ctx)
{
    ctx.SaveCameraState(m_camera);
    m_viewSet.CopyFrom(ctx.m_viewSet);
}

SavedViewState::~SavedViewState()
{
    m_ctx.RestoreCameraState(m_camera);
    m_ctx.m_viewSet.CopyFrom(m_viewSet);
}

GpuLabel::GpuLabel(const char* name)
{
    if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
    {
        timer->BeginProfile(name, 0);
        // Set only when a profile was really begun, so Close never ends one that this label did
        // not open.
        m_open = true;
    }
}

GpuLabel::~GpuLabel()
{
    Close();
}

void GpuLabel::Close()
{
    if (!m_open)
        return;
    // Cleared first, so a later Close or the destructor does not end the profile twice.
    m_open = false;
    if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
        timer->EndProfile();
}

void SetInt(BaseShader* shader, const char* semantic, int32_t value)
{
    if (shader)
        shader->SetParam(semantic, value);
}

void SetFloat(BaseShader* shader, const char* semantic, float value)
{
    if (shader)
        shader->SetParam(semantic, value);
}

void SetTexture(BaseShader* shader, const char* semantic, D3D11::Texture* texture)
{
    if (shader)
        shader->SetParam(semantic, texture);
}

void SetView(BaseShader* shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    if (shader)
        shader->SetParam(semantic, view);
}

uint32_t SampleCount(const D3D11::RenderTarget* target)
{
    // Null gives 0, which is neither 1 nor above 1, so callers comparing against those values do
    // not go on to dereference a null target.
    return target ? target->m_desc.sampleDesc.count : 0;
}

Platform::Gpu::ShaderResourceView* MultisampleView(const D3D11::RenderTarget* target)
{
    if (SampleCount(target) <= 1 || !target->m_texture)
        return nullptr;
    const D3D11::Texture& texture = *target->m_texture;
    // Prefers the dedicated multisample view and falls back to the ordinary texture view when
    // there is none.
    return texture.m_multisampleView ? texture.m_multisampleView.Get() : texture.m_textureView.Get();
}

bool DrawWithTechnique(RenderContext& ctx, BaseShader* shader, BaseGeometry* geometry, const char* technique)
{
    D3D11::ShaderTechnique* found = shader ? shader->GetTechniqueByName(technique) : nullptr;
    if (!found || !geometry)
        return false;
    // The technique has to be selected before the geometry draws with the shader.
    shader->SetTechnique(found);
    return geometry->Draw(ctx, shader);
}

bool PushTarget(D3D11::RenderTarget* target)
{
    RenderServices* services = RenderServices::Current();
    if (!target || !services)
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    // The result tells the caller whether a PopTarget is due; popping after a failed push would
    // remove someone else's entry.
    return services->TargetStack().Push(targets, 1, nullptr, false);
}

void PopTarget()
{
    if (RenderServices* services = RenderServices::Current())
        (void)services->TargetStack().Pop();
}

} // namespace Halvenmark::Fwd::DeferredOutputSteps
