#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd::Test {

struct Float4
{
    float x, y, z, w;
};

// A particle as a test writes it: position, remaining and total life,
// material (emitter) index, colour, spawn count and displacement.
struct TestParticle
{
    Float4 position{0, 0, 0, 0};
    float totalLife = 1.0f;
    uint32_t material = 1;
    float colour[4] = {1, 1, 1, 1};
    uint32_t spawnCount = 0;
    float displacement[3] = {0, 0, 0};
};

// A particle renderer test on the software rasteriser: a system's buffers
// made by the test and filled with its particles, a render manager for the
// blend states, and a small cleared target seen through an orthographic
// camera spanning -1..1 in x and y and -10..10 in depth.
class ParticleRenderGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetOrthographic(2.0f, 2.0f, -10.0f, 10.0f);
        m_ctx.UpdateViewProjection();
        m_ctx.m_worldMatrix.SetIdentity();
        m_ctx.UpdateWorldMatrices();
    }

    void TearDown() override
    {
        m_buffers.reset();
        m_manager.reset();
        DrawingGLTest::TearDown();
    }

    // Makes the system's buffers for `capacity` particles, all dead.
    void MakeSystem(uint32_t capacity)
    {
        m_buffers = std::make_unique<ParticleBufferSet>();
        ASSERT_TRUE(m_buffers->Create(capacity));
        m_particles.assign(capacity, TestParticle{});
        for (uint32_t m = 1; m < ParticleBufferSet::kMaxMaterials; ++m)
            m_buffers->m_materials[m] = ParticleMaterialRecord{};
        m_buffers->m_materialCount = ParticleBufferSet::kMaxMaterials;
    }

    template <typename T>
    void Upload(D3D11::StructuredBuffer* buffer, const std::vector<T>& data)
    {
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
    }
    template <typename T>
    std::vector<T> ReadBuffer(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // Writes every particle and the material table to the GPU.
    void UploadParticles()
    {
        const size_t n = m_particles.size();
        std::vector<Float4> positions(n), velocities(n, Float4{0, 0, 0, 0});
        std::vector<ShaderStructures::ParticlePropertiesElement> properties(n, {0, 0, 0, 0});
        std::vector<uint32_t> colours(n * 2), displacements(n * 2), shaded(n * 2);
        const float one[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < n; ++i)
        {
            const TestParticle& p = m_particles[i];
            positions[i] = p.position;
            velocities[i].w = p.totalLife;
            properties[i].m_materialIndex = p.material;
            properties[i].m_spawnCount = p.spawnCount;
            ShaderStructures::PackHalf4(p.colour, &colours[i * 2]);
            const float d[4] = {p.displacement[0], p.displacement[1], p.displacement[2], 0.0f};
            ShaderStructures::PackHalf4(d, &displacements[i * 2]);
            ShaderStructures::PackHalf4(one, &shaded[i * 2]);
        }
        Upload(m_buffers->m_positionLife, positions);
        Upload(m_buffers->m_previousPositionLife, positions);
        Upload(m_buffers->m_velocityTime, velocities);
        Upload(m_buffers->m_property, properties);
        Upload(m_buffers->m_colour, colours);
        Upload(m_buffers->m_displacement, displacements);
        Upload(m_buffers->m_shadedColour, shaded);
        ASSERT_TRUE(m_buffers->UploadMaterials());
    }

    // A live particle at (x, y, z) with `life` of its total life left.
    void Place(uint32_t slot, float x, float y, float z, float life = 0.5f)
    {
        m_particles[slot].position = {x, y, z, life};
    }

    // The target's pixel centre in clip x and y.
    float PixelX(uint32_t x) const { return (float(x) + 0.5f) / float(m_width) * 2.0f - 1.0f; }
    float PixelY(uint32_t y) const { return 1.0f - (float(y) + 0.5f) / float(m_height) * 2.0f; }

    uint32_t LitInColumn(uint32_t x) const
    {
        uint32_t lit = 0;
        for (uint32_t y = 0; y < m_height; ++y)
            lit += Channel(x, y, 0) > 0 ? 1 : 0;
        return lit;
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<ParticleBufferSet> m_buffers;
    std::vector<TestParticle> m_particles;
    RenderContext m_ctx;
};

} // namespace Halvenmark::Fwd::Test
