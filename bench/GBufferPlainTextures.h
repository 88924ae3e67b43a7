#pragma once

// What the deferred benchmarks' two halves share: the plain GL half's
// textures of a test G-buffer and its scratch images, and the engine half's
// material table, filled layer and read-back of its lighting samples.

#include <cstdint>
#include <cstring>
#include <vector>

#include "DirectGl.h"

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"

namespace Halvenmark::Bench {

// One channel set of the G-buffer's first samples as a texture: `first` is
// the float of the sample record the texture starts at, `channels` how many
// it takes.
inline GLuint GBufferTexture(const Fwd::Test::GBuffer& g, int first, int channels, GLenum internalFormat)
{
    std::vector<float> texels(size_t(g.width) * g.height * 4, 0.0f);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            for (int c = 0; c < channels; ++c)
                texels[(size_t(y) * g.width + x) * 4 + c] = g.At(x, y, 0)[first + c];
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, internalFormat, GLsizei(g.width), GLsizei(g.height));
    glTextureSubImage2D(texture, 0, 0, 0, GLsizei(g.width), GLsizei(g.height), GL_RGBA, GL_FLOAT, texels.data());
    return texture;
}

// An uninitialised one-level texture.
inline GLuint PlainTexture2D(GLenum format, GLsizei width, GLsizei height)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, format, width, height);
    return texture;
}

// Filters and edge clamping of a texture the passes sample.
inline void ClampedSampling(GLuint texture, GLenum filter, GLenum minFilter)
{
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

// The groups of 8 along one side of `n` pixels.
inline GLuint GroupsOf8(uint32_t n)
{
    return GLuint((n + 7) / 8);
}

// A material table of one record with these flags and values and a white
// specular colour; null when it cannot be made.
inline Core::Ref<D3D11::StructuredBuffer> OneMaterialTable(uint32_t flags, float specularity, float roughness,
                                                          float metallicness, float luminosity)
{
    Fwd::ShaderStructures::MaterialProperties material = {};
    material.m_flag = flags;
    material.m_specularity = specularity;
    material.m_roughness = roughness;
    material.m_metallicness = metallicness;
    material.m_luminosity = luminosity;
    material.m_specularColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    auto table = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    if (!table->Create(1, sizeof(material), false, false, &material))
        return nullptr;
    return table;
}

// The test camera of the G-buffers (at the origin, looking down +z) set on
// a context that renders through `manager`.
inline void AimTestCamera(Fwd::RenderContext& ctx, Fwd::RenderManager& manager)
{
    ctx.m_renderManager = &manager;
    ctx.m_view = Core::Matrix();
    ctx.m_projection = Fwd::Test::Projection();
    ctx.m_nearClip = Fwd::Test::kNear;
    ctx.m_farClip = Fwd::Test::kFar;
    ctx.UpdateViewProjection();
}

// The engine half's layer over a test G-buffer: the deferred renderer's
// effects made, the fill effect compiled into `fill`, the layer added to the
// manager, filled from `g`, and its tile lists built (the tiles' flags come
// from the manager's material table, set before). Null when ready, else
// what failed.
inline const char* FillDeferredLayer(Fwd::RenderManager& manager, Fwd::RenderContext& ctx, Fwd::RenderLayer& layer,
                                     Core::Ref<Fwd::BaseShader>& fill, D3D11::RenderDevice& device,
                                     const Fwd::Test::GBuffer& g)
{
    manager.GetDeferredRenderer()->EnsureResources();
    fill = Core::MakeRefAdopted(new Fwd::BaseShader());
    if (!fill->CreateFromMemory("BenchGBufferFill.fx", Fwd::Test::kGBufferFillEffect,
                                std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
        return "the G-buffer fill did not compile";
    layer.m_deferred = true;
    manager.m_renderLayers.Add(&layer);
    if (!Fwd::Test::FillGBuffer(g, layer, *fill, device))
        return "no G-buffer";
    manager.GetDeferredRenderer()->GenerateTileMSAAList(ctx, &layer);
    if (!layer.m_lightingMsaaBuffer || !layer.m_tileCountBuffer)
        return "no tile lists";
    return nullptr;
}

// The mean red, green and blue of a layer's lighting samples, read through
// a staging copy: a sign that the passes wrote light (-1 when it cannot be
// read).
inline double EngineLightingMean(Platform::Gpu::Device& device, Platform::Gpu::DeviceContext& context,
                                 Fwd::RenderLayer& layer)
{
    D3D11::StructuredBuffer* lighting = layer.m_lightingMsaaBuffer;
    if (!lighting || !lighting->m_buffer || lighting->m_elementCount == 0)
        return -1.0;
    Platform::Gpu::BufferDesc desc;
    desc.byteWidth = lighting->m_elementCount * 8;
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
    Core::Ref<Platform::Gpu::Buffer> staging;
    if (Platform::Gpu::Failed(device.CreateBuffer(desc, nullptr, &staging)))
        return -1.0;
    context.CopyResource(staging.Get(), lighting->m_buffer.Get());
    Platform::Gpu::MappedSubresource mapped;
    if (Platform::Gpu::Failed(context.Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped)))
        return -1.0;
    double sum = 0.0;
    const auto* halves = static_cast<const uint16_t*>(mapped.data);
    for (uint32_t i = 0; i < lighting->m_elementCount; ++i)
        for (int c = 0; c < 3; ++c)
            sum += HalvenmarkResource::HalfToFloat(halves[size_t(i) * 4 + size_t(c)]);
    context.Unmap(staging.Get(), 0);
    return sum / (3.0 * double(lighting->m_elementCount));
}

// The mean red, green and blue of an image of four half floats a texel,
// rows `rowPitch` bytes apart.
inline double HalfImageMean(const uint8_t* data, uint32_t rowPitch, uint32_t width, uint32_t height)
{
    double sum = 0.0;
    for (uint32_t y = 0; y < height; ++y)
    {
        const auto* row = reinterpret_cast<const uint16_t*>(data + size_t(y) * rowPitch);
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                sum += HalvenmarkResource::HalfToFloat(row[size_t(x) * 4 + size_t(c)]);
    }
    return sum / (3.0 * double(width) * height);
}

// The mean red, green and blue of an engine target of four half floats a
// texel (a layer's composite image), read through a staging copy; -1 when
// it cannot be read.
inline double EngineTargetMean(Platform::Gpu::Device& device, Platform::Gpu::DeviceContext& context,
                               const D3D11::RenderTarget* image)
{
    if (!image || !image->m_texture)
        return -1.0;
    Platform::Gpu::Texture2DDesc desc = image->m_desc;
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
    desc.miscFlags = 0;
    Core::Ref<Platform::Gpu::Texture2D> staging;
    if (Platform::Gpu::Failed(device.CreateTexture2D(desc, nullptr, &staging)))
        return -1.0;
    context.CopyResource(staging.Get(), image->m_texture->m_texture.Get());
    Platform::Gpu::MappedSubresource mapped;
    if (Platform::Gpu::Failed(context.Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped)))
        return -1.0;
    const double mean =
        HalfImageMean(static_cast<const uint8_t*>(mapped.data), mapped.rowPitch, desc.width, desc.height);
    context.Unmap(staging.Get(), 0);
    return mean;
}

} // namespace Halvenmark::Bench
