/*
 * Shares one compiled effect among several compute users through a caller-supplied slot, and wraps
 * the steps of running it. A user takes the effect, selects a technique, sets parameters by
 * semantic, dispatches, and finally drops its reference. The selected technique and parameters
 * live in the shared object, so each user must set its own again before dispatching.
 */
#include "Fwd/Render/SharedComputeEffect.h"

#include <cstring>

#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

Core::Ref<BaseShader> TakeSharedComputeEffect(BaseShader*& slot, const char* name, const char* text,
                                              const D3D11::ShaderMacro* defines)
{
    // With the slot filled, name, text and defines are ignored: the first caller's compile serves
    // everyone.
    if (slot)
        return Core::Ref<BaseShader>(slot);
    Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    (void)D3D11::CreateEmbeddedEffect(*shader, name, text, &includes, defines);
    // Stored even after a failed compile, so later callers do not compile again while a user
    // remains.
    slot = shader.Get();
    return shader;
}

void DropSharedComputeEffect(Core::Ref<BaseShader>& effect, BaseShader*& slot)
{
    // Detaching empties the caller's reference, so the count falls once here and a repeated drop
    // does nothing.
    BaseShader* shader = effect.Detach();
    // After the last release only the pointer's value is compared, and a slot naming another
    // effect is left alone.
    if (shader && shader->Release() == 0 && slot == shader)
        slot = nullptr;
}

bool SelectTechnique(BaseShader& shader, const char* technique)
{
    D3D11::ShaderTechnique* found = shader.GetTechniqueByName(technique);
    return found && shader.SetTechnique(found);
}

void SetInt(BaseShader& shader, const char* semantic, int32_t value)
{
    shader.SetParam(semantic, value);
}

void SetFloat(BaseShader& shader, const char* semantic, float value)
{
    shader.SetParam(semantic, value);
}

void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    shader.SetParam(semantic, texture);
}

void SetRaw(BaseShader& shader, const char* semantic, D3D11::RawBuffer* buffer)
{
    shader.SetParam(semantic, buffer);
}

void SetUint(BaseShader& shader, const char* semantic, uint32_t value)
{
    shader.SetParam(semantic, value);
}

void SetReadable(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    shader.SetParam(semantic, buffer);
}

void SetWritable(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    shader.SetWritable(semantic, buffer);
}

void SetReadableVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume)
{
    shader.SetParam(semantic, volume);
}

void SetWritableVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume)
{
    shader.SetWritable(semantic, volume);
}

Core::Ref<D3D11::StructuredBuffer> MakeWritableBuffer(uint32_t count, uint32_t size)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // On failure the local reference frees the half-made object.
    if (!buffer->Create(count, size, false, true, nullptr))
        return nullptr;
    return buffer;
}

void DispatchOnImmediateContext(BaseShader& shader, uint32_t x, uint32_t y, uint32_t z)
{
    const uint32_t passes = shader.Begin();
    for (uint32_t i = 0; i < passes; ++i)
    {
        shader.BeginPass(i);
        // The arguments count thread groups, not items: 65 items at 64 per group need (65 + 63) /
        // 64 = 2. Without a context, passes still begin and end in pairs.
        if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
            context->Dispatch(x, y, z);
        shader.EndPass();
    }
    shader.End();
}

ComputeProfileLabel::ComputeProfileLabel(const char* label, const void* owner)
{
    if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
    {
        timer->BeginProfile(label, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner)));
        m_open = true;
    }
}

ComputeProfileLabel::~ComputeProfileLabel()
{
    // A timer that appeared after construction must not get an end without a begin.
    if (!m_open)
        return;
    if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
        timer->EndProfile();
}

} // namespace Halvenmark::Fwd
