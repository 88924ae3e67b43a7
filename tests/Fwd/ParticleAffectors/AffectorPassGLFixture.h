#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Node.h"

// What the affector GL tests share: small particle buffer sets, trail
// buffers, field targets and volumes from the render cache (given back at
// the end of each test), read-back helpers and a user effect compiled from
// text that stands in for an affector's shared one. Points are the particle
// tests' Float4.

namespace Halvenmark::Fwd::Test {

class AffectorPassGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    using Format = Platform::Gpu::Format;

    void TearDown() override
    {
        if (D3D11::RenderTargetCache* cache = RenderCache())
        {
            for (D3D11::StructuredBuffer* buffer : m_own)
                cache->UnlockEntry(cache->m_structuredBuffers, buffer);
            for (D3D11::RenderTarget* target : m_targets)
                cache->UnlockRenderTarget(target);
            for (D3D11::VolumeTexture* volume : m_volumes)
                cache->UnlockEntry(cache->m_volumeTextures, volume);
        }
        m_own.clear();
        m_targets.clear();
        m_volumes.clear();
        m_probes.clear();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    D3D11::StructuredBuffer* MakeBuffer(uint32_t count, uint32_t stride, const void* data)
    {
        D3D11::StructuredBuffer* buffer = RenderCache()->GetStructuredBuffer(count, stride, false, false);
        EXPECT_NE(buffer, nullptr);
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
        m_own.push_back(buffer);
        return buffer;
    }

    // Live particles at the positions (life 1 of 2), of the given emitter
    // material indices, at rest, in `buffers` of `system`.
    void MakeParticles(ParticleBufferSet& buffers, Scenegraph::BaseNode& system, const std::vector<Float4>& positions,
                       const std::vector<uint32_t>& materials = {})
    {
        const auto count = static_cast<uint32_t>(positions.size());
        std::vector<Float4> velocities(count, Float4{0, 0, 0, 2.0f}), zeros(count, Float4{0, 0, 0, 0});
        std::vector<ShaderStructures::ParticlePropertiesElement> properties(count, {0, 0, 0, 0});
        for (uint32_t i = 0; i < count && i < materials.size(); ++i)
            properties[i].m_materialIndex = materials[i];
        buffers.m_capacity = count;
        buffers.m_timeStep = 0.5f;
        buffers.m_system = &system;
        buffers.m_positionLife = MakeBuffer(count, sizeof(Float4), positions.data());
        buffers.m_velocityTime = MakeBuffer(count, sizeof(Float4), velocities.data());
        buffers.m_property = MakeBuffer(count, sizeof(ShaderStructures::ParticlePropertiesElement), properties.data());
        buffers.m_affectorVelocity = MakeBuffer(count, sizeof(Float4), zeros.data());
    }
    void MakeParticles(const std::vector<Float4>& positions, const std::vector<uint32_t>& materials = {})
    {
        MakeParticles(m_buffers, m_system, positions, materials);
    }

    std::vector<Float4> ReadFloat4s(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffer->m_buffer.Get());
    }

    // Trail points at `points` with a trail buffer of as many 8-byte
    // vertices; answers the position buffer, the trail buffer in `trail`.
    D3D11::StructuredBuffer* MakeTrail(const std::vector<Float4>& points, D3D11::StructuredBuffer*& trail)
    {
        const auto count = static_cast<uint32_t>(points.size());
        std::vector<uint32_t> vertices(size_t(count) * 2, 0);
        trail = MakeBuffer(count, 8, vertices.data());
        return MakeBuffer(count, sizeof(Float4), points.data());
    }

    // A float target of the size, every texel `fill`.
    D3D11::RenderTarget* MakeTarget(uint32_t width, uint32_t height, const Float4& fill)
    {
        D3D11::RenderTarget* target = RenderCache()->GetRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        EXPECT_NE(target, nullptr);
        if (target)
        {
            m_targets.push_back(target);
            target->Clear(fill.x, fill.y, fill.z, fill.w);
        }
        return target;
    }

    D3D11::VolumeTexture* MakeVolume(uint32_t width, uint32_t height, uint32_t depth, const Float4& fill)
    {
        D3D11::VolumeTexture* volume = RenderCache()->GetVolumeTexture(
            width, height, depth, Format::R32G32B32A32_Float, Format::R32G32B32A32_Float, 1, false);
        EXPECT_NE(volume, nullptr);
        if (volume)
        {
            m_volumes.push_back(volume);
            volume->m_renderTarget->Clear(fill.x, fill.y, fill.z, fill.w);
        }
        return volume;
    }

    static std::vector<float> ReadFloats(const std::vector<uint8_t>& bytes)
    {
        std::vector<float> values(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    }
    std::vector<float> ReadTarget(D3D11::RenderTarget& target) { return ReadFloats(Read(*target.m_texture)); }
    std::vector<float> ReadVolume(D3D11::VolumeTexture& volume)
    {
        return ReadFloats(Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0));
    }

    // The shared effect compiled cleanly and has every technique named.
    static void ExpectTechniques(BaseShader* shared, std::initializer_list<const char*> techniques)
    {
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->GetLastError(), "");
        for (const char* technique : techniques)
            EXPECT_NE(shared->GetTechniqueByName(technique), nullptr) << technique;
    }
    static void ExpectTheFourTechniques(BaseShader* shared)
    {
        ExpectTechniques(shared, {"GenerateAffectorVelocities", "GenerateTrailAffectorVelocities",
                                  "GenerateField2DVelocities", "GenerateField3DVelocities"});
    }

    // An effect compiled from `text` (a string literal), kept to the end of
    // the test; the test fails when it does not compile.
    template <size_t N>
    BaseShader* CompileProbe(const char (&text)[N])
    {
        Core::Ref<BaseShader> probe = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        const bool made = probe->CreateFromMemory("AffectorProbe.fx", text, N - 1, &includes, nullptr, 0);
        EXPECT_TRUE(made) << probe->GetLastError();
        m_probes.push_back(probe);
        return probe.Get();
    }

    ParticleBufferSet m_buffers;
    Scenegraph::Node m_system;
    std::vector<D3D11::StructuredBuffer*> m_own;
    std::vector<D3D11::RenderTarget*> m_targets;
    std::vector<D3D11::VolumeTexture*> m_volumes;
    std::vector<Core::Ref<BaseShader>> m_probes;
    RenderContext m_ctx;
};

} // namespace Halvenmark::Fwd::Test
