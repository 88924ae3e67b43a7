/*
 * Builds mip chains by running a box-filter compute shader once per level and copying each result
 * into the destination texture. Generate creates a matching texture and passes it to GenerateInto,
 * which copies level 0 and then works with two leased scratch textures: one is read as the level
 * above while the other is written, and they swap after each level. The effect comes from the
 * render device's shared objects when a device exists, and the generator is then also registered
 * as its listener until destroyed.
 */
#include "D3D11/GenerateMipMaps.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Shader.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

Shader* MakeMipShader()
{
    auto shader = Core::MakeRefAdopted(new Shader);
    // Whether it compiled shows later: without the technique every
    // generation fails quietly.
    (void)CreateEmbeddedEffect(*shader, "GenerateMipsShader", kGenerateMipsShaderSource);
    // The reference is handed over without being released, so the receiver has to adopt it, as the
    // constructor's path without a device does with AdoptRef.
    return shader.Detach();
}

} // namespace

GenerateMipMaps::GenerateMipMaps()
{
    // All generators of the device share the effect; without a device
    // there is nothing to compile it for, and each keeps its own.
    if (g_renderDevice)
    {
        g_renderDevice->AddListener(this);
        m_shader = g_renderDevice->Shared<Shader>("GenerateMipMaps/sharedShader", MakeMipShader);
    }
    else
        m_shader = SharedRef<Shader>(nullptr, {}, Core::Ref<Shader>(MakeMipShader(), Core::AdoptRef));
}

GenerateMipMaps::~GenerateMipMaps()
{
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
}

// 256 x 64 takes six halvings to reach 4 x 1, which gives 7 levels. The shorter side may shift
// down to 0 on the way, which does no harm because only the count leaves the function. A maxLevels
// of 0 gives 0, which Generate turns down.
uint32_t GenerateMipMaps::CountLevels(uint32_t width, uint32_t height, uint32_t maxLevels)
{
    uint32_t levels = 1;
    while (width > 4 || height > 4)
    {
        width >>= 1;
        height >>= 1;
        ++levels;
    }
    return std::min(levels, maxLevels);
}

bool GenerateMipMaps::IsRefusedFormat(uint32_t format)
{
    return format >= 70 && format <= 99;
}

Core::Ref<Texture> GenerateMipMaps::Generate(Texture* source, uint32_t maxLevels, bool renderTargetable)
{
    if (!m_shader || !source || source->m_desc.width < 4 || source->m_desc.height < 4)
        return nullptr;
    Texture2DDesc desc = source->m_desc;
    desc.mipLevels = CountLevels(desc.width, desc.height, maxLevels);
    // A chain of no levels would be a full chain to the GPU layer.
    if (desc.mipLevels == 0)
        return nullptr;
    // These fields must not follow the source, which may be immutable or CPU-readable, while this
    // texture has to accept GPU copies. It needs no unordered access, since the shader writes to
    // scratch textures and the levels arrive by copy.
    desc.usage = Usage::Default;
    desc.bindFlags = BindFlag::ShaderResource | (renderTargetable ? BindFlag::RenderTarget : 0u);
    desc.cpuAccessFlags = 0;
    desc.miscFlags = 0;
    // The result of the creation is dropped because GenerateInto tests m_texture and fails for a
    // texture that was not created.
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    (void)texture->CreateFromDesc(desc, nullptr, 0, Format::Unknown);
    if (!GenerateInto(texture.Get(), source))
        return nullptr;
    return texture;
}

bool GenerateMipMaps::GenerateInto(Texture* destination, Texture* source)
{
    if (!m_shader || !source || !destination || source->m_desc.width < 4 || source->m_desc.height < 4)
        return false;
    if (IsRefusedFormat(uint32_t(source->m_desc.format)))
        return false;
    ShaderTechnique* technique = m_shader->GetEffect() ? m_shader->GetTechniqueByName("GenerateMipBoxFilter")
                                                       : nullptr;
    if (!technique)
        return false;
    // Nothing to copy into or out of: a texture whose creation failed.
    if (!destination->m_texture || !source->m_texture || !GpuContext() ||
        !g_renderDevice->m_renderTargetCache)
        return false;
    ShaderParam* sourceParam = m_shader->GetParamBySemantic("SRCTEXTURE");
    ShaderParam* destinationParam = m_shader->GetParamBySemantic("RWDSTTEXTURE");
    ShaderParam* destinationSize = m_shader->GetParamBySemantic("DSTSIZE");
    ShaderParam* sourceSize = m_shader->GetParamBySemantic("SRCSIZE");
    m_shader->SetTechnique(technique);

    const Format format = source->m_desc.format;
    if (sourceSize)
        sourceSize->Set(Core::Vector2(float(source->m_desc.width), float(source->m_desc.height)));
    uint32_t width = std::max(1u, source->m_desc.width >> 1);
    uint32_t height = std::max(1u, source->m_desc.height >> 1);

    GPUTimer* timer = GPUTimer::GetInstance();
    // There is no return between here and EndProfile, which keeps the two calls paired.
    if (timer)
        timer->BeginProfile("GenerateMips", 0);

    RenderTargetCache& cache = *g_renderDevice->m_renderTargetCache;
    DeviceContext* context = GpuContext();
    // Both stay locked until the end, so they are two different textures.
    TextureLease a = cache.LeaseTexture(width, height, format, format, 1, true, Format::Unknown);
    TextureLease b = cache.LeaseTexture(width, height, format, format, 1, true, Format::Unknown);
    const bool scratchReady = a && b && a->m_texture && b->m_texture && b->m_unorderedAccessView;

    // Level 0 is copied even when the scratch textures are not ready; the loop is then skipped and
    // the function returns false with only that level filled.
    context->CopySubresourceRegion(destination->m_texture.Get(), 0, 0, 0, 0, source->m_texture.Get(), 0, nullptr);
    for (uint32_t level = 1; scratchReady && level < destination->m_desc.mipLevels; ++level)
    {
        // Level 1 reads the source itself. From level 2 on, the swap at the end of the loop has
        // put the level just written into a.
        if (sourceParam)
            sourceParam->Set(level == 1 ? source : a.Get());
        if (destinationParam)
            destinationParam->Set(b->m_unorderedAccessView.Get());
        if (destinationSize)
            destinationSize->Set(std::pair<uint32_t, uint32_t>(width, height));
        m_shader->SetTechnique(technique);
        const uint32_t passes = m_shader->Begin();
        for (uint32_t pass = 0; pass < passes; ++pass)
        {
            if (m_shader->BeginPass(pass))
            {
                // The shader runs 8 x 8 threads per group, so the group count is rounded up: a
                // width of 20 gives 3 groups or 24 threads, and the 4 beyond the edge return
                // without writing.
                context->Dispatch((width + 7) / 8, (height + 7) / 8, 1);
                m_shader->EndPass();
            }
        }
        m_shader->End();
        // This level is the next one's input, so its size is stored before width and height are
        // halved. The shader can't use the texture's own size, as the scratch textures stay as
        // large as level 1.
        if (sourceSize)
            sourceSize->Set(Core::Vector2(float(width), float(height)));
        Box box;
        box.right = width;
        box.bottom = height;
        box.back = 1;
        // The box limits the copy to the part of b that this level filled.
        context->CopySubresourceRegion(destination->m_texture.Get(), level, 0, 0, 0, b->m_texture.Get(), 0, &box);
        width = std::max(1u, width >> 1);
        height = std::max(1u, height >> 1);
        std::swap(a, b);
    }
    // The last level read stays bound otherwise, and the scratch texture
    // goes back to the cache while still a shader input.
    if (sourceParam)
        sourceParam->Set(static_cast<Texture*>(nullptr));
    if (destinationParam)
        destinationParam->Set(static_cast<UnorderedAccessView*>(nullptr));
    a.Reset();
    b.Reset();

    if (timer)
        timer->EndProfile();
    return scratchReady;
}

} // namespace Halvenmark::D3D11
