#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd::Test {

// An affector test on the software rasteriser: a system's buffers holding
// the test's particles, all of emitter 0 (which every unrestricted
// affector acts on), with the step's time in the buffers and the context.
class ParticleAffectorGLTest : public ParticleRenderGLTest
{
protected:
    // With `step` the per-step buffers (the affector velocities) are made
    // too.
    void MakeParticles(const std::vector<Float4>& particles, float timeStep, bool step = false)
    {
        MakeSystem(static_cast<uint32_t>(particles.size()));
        for (size_t i = 0; i < particles.size(); ++i)
        {
            m_particles[i].position = particles[i];
            m_particles[i].material = 0;
        }
        UploadParticles();
        if (step)
        {
            ASSERT_TRUE(m_buffers->BeginStep());
        }
        m_buffers->m_timeStep = timeStep;
        m_ctx.m_timeStep = timeStep;
    }

    // An effect of the test's own, compiled with the engine's headers.
    static Core::Ref<BaseShader> CompileProbe(const char* name, const std::string& text)
    {
        Core::Ref<BaseShader> probe = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        EXPECT_TRUE(probe->CreateFromMemory(name, text.c_str(), text.size(), &includes, nullptr, 0))
            << probe->GetLastError();
        return probe;
    }
};

// An affector test with an object: two triangles covering -1..1 in x and y
// at a height, facing +z, in its time window.
class QuadObjectGLTest : public ParticleAffectorGLTest
{
protected:
    void SetUp() override
    {
        ParticleAffectorGLTest::SetUp();
        m_shape.m_endTime = 100000;
    }

    void TearDown() override
    {
        m_shape.m_geometry = GeometryBuffers();
        m_positions = m_indices = nullptr;
        ParticleAffectorGLTest::TearDown();
    }

    static Core::Ref<D3D11::StructuredBuffer> MakeStructured(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    void MakeQuad(float z = 0.0f)
    {
        const float positions[] = {-1, -1, z, 1, 1, -1, z, 1, 1, 1, z, 1, -1, 1, z, 1};
        const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        m_positions = MakeStructured(4, 16, positions);
        m_indices = MakeStructured(6, 4, indices);
        m_shape.m_geometry.m_vertexBuffers[0] = m_positions.Get();
        m_shape.m_geometry.m_indexBuffer = m_indices.Get();
        m_shape.m_geometry.m_vertexCount = 4;
        m_shape.m_geometry.m_primitiveCount = 6;
    }

    Primitive3DNode m_shape;
    Core::Ref<D3D11::StructuredBuffer> m_positions;
    Core::Ref<D3D11::StructuredBuffer> m_indices;
};

// A particle system of one primitive emitter and the test's affector, all
// in their windows: the first step emits 32 particles living 5 s within 2
// of the origin, and no more after it. The affector stays the test's.
class OneEmitterSystem
{
public:
    explicit OneEmitterSystem(ParticleGPUAffectorNode& affector) : m_affector(affector)
    {
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(m_root.get()),
                                           static_cast<Scenegraph::BaseNode*>(m_emitter.get()),
                                           static_cast<Scenegraph::BaseNode*>(&affector)})
            node->SetEndTime(100000);
        m_root->AddChild(m_emitter.get());
        m_root->AddChild(&affector);
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(64);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        m_emitter->m_maxParticleCount.m_currentValue = 32.0f;
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_emitter->m_size.m_currentValue = 2.0f;
    }
    ~OneEmitterSystem()
    {
        m_root->RemoveChild(&m_affector);
        m_root->RemoveChild(m_emitter.get());
    }
    OneEmitterSystem(const OneEmitterSystem&) = delete;
    OneEmitterSystem& operator=(const OneEmitterSystem&) = delete;

    // One update of the context's time step.
    void Step(RenderContext& ctx)
    {
        m_root->m_preRenderJob->Execute(ctx, nullptr);
        m_root->m_preRenderJob->m_localTime += ctx.m_timeStep;
    }
    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    std::unique_ptr<ParticleGPUNode> m_root = std::make_unique<ParticleGPUNode>();
    std::unique_ptr<ParticleGPUPrimitiveEmitterNode> m_emitter = std::make_unique<ParticleGPUPrimitiveEmitterNode>();

private:
    ParticleGPUAffectorNode& m_affector;
};

// The shared effect compiled with its one technique, the affector's type
// code kept, and the passes it runs in.
inline void ExpectAffectorEffect(const ParticleGPUAffectorNode& affector, BaseShader* effect, int32_t onlyPass)
{
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    EXPECT_NE(effect->GetTechniqueByName("GenerateAffectorVelocities"), nullptr);
    EXPECT_EQ(affector.GetNodeTypeId(), 3u * 421u);
    EXPECT_EQ(affector.GetApplyOrder(), 1000.0f);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(affector.RunsInPass(pass), pass == onlyPass) << pass;
}

// The names GetInputs reports first, in order.
inline void ExpectLeadingInputs(ParticleGPUAffectorNode& affector, const std::vector<std::string>& names)
{
    Core::NodeInput* inputs[32] = {};
    const int32_t count = affector.GetInputs(inputs, 32);
    ASSERT_GE(count, static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(std::string(inputs[i]->GetName()), names[i]) << i;
}

// The envelopes GetEnvelopes appends after the plain node's, in order.
inline void ExpectOwnEnvelopes(ParticleGPUAffectorNode& affector, const std::vector<const Core::Envelope*>& own)
{
    Core::Envelope* envelopes[64] = {};
    Scenegraph::Node plain;
    const int32_t base = plain.GetEnvelopes(envelopes, 64);
    ASSERT_EQ(affector.GetEnvelopes(envelopes, 64), base + static_cast<int32_t>(own.size()));
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(envelopes[base + i], own[i]) << i;
}

} // namespace Halvenmark::Fwd::Test

// What the velocity-type affectors' GPU tests share: buffers, trails,
// targets and volumes from the render-target cache given back after each
// test, a particle set of live particles, read-backs as floats and probe
// effects compiled from text. Points are the particle tests' Float4.
namespace Halvenmark::Fwd::AffectorTesting {

using Float4 = Test::Float4;

struct Properties
{
    uint32_t materialIndex, lineIndex, spawnCount, trailSource;
};

using Format = Platform::Gpu::Format;

// A shared effect that compiled and has every one of the techniques.
inline void ExpectEffectWith(BaseShader* shared, std::initializer_list<const char*> techniques)
{
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetLastError(), "");
    for (const char* technique : techniques)
        EXPECT_NE(shared->GetTechniqueByName(technique), nullptr) << technique;
}

constexpr std::initializer_list<const char*> kVelocityTechniques = {
    "GenerateAffectorVelocities", "GenerateTrailAffectorVelocities", "GenerateField2DVelocities",
    "GenerateField3DVelocities"};

class AffectorGLTest : public D3D11::Test::D3D11GLTest
{
protected:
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

    // A buffer for one of the set's slots: the set holds it as a lease.
    D3D11::StructuredBufferLease LeaseBuffer(uint32_t count, uint32_t stride, const void* data)
    {
        D3D11::StructuredBufferLease buffer = RenderCache()->LeaseStructuredBuffer(count, stride, false, false);
        EXPECT_NE(buffer, nullptr);
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
        return buffer;
    }

    // Live particles at the positions (life 1 of 2) of the given emitter
    // material indices (0 past the list), time step 0.5, in a system at
    // the origin.
    void MakeParticles(const std::vector<Float4>& positions, const std::vector<uint32_t>& materials = {})
    {
        const auto count = static_cast<uint32_t>(positions.size());
        std::vector<Float4> velocities(count, Float4{0, 0, 0, 2.0f}), zeros(count, Float4{0, 0, 0, 0});
        std::vector<Properties> properties(count, Properties{0, 0, 0, 0});
        for (uint32_t i = 0; i < count && i < materials.size(); ++i)
            properties[i].materialIndex = materials[i];
        m_buffers.m_capacity = count;
        m_buffers.m_timeStep = 0.5f;
        m_buffers.m_system = &m_system;
        m_buffers.m_positionLife = LeaseBuffer(count, sizeof(Float4), positions.data());
        m_buffers.m_velocityTime = LeaseBuffer(count, sizeof(Float4), velocities.data());
        m_buffers.m_property = LeaseBuffer(count, sizeof(Properties), properties.data());
        m_buffers.m_affectorVelocity = LeaseBuffer(count, sizeof(Float4), zeros.data());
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

    std::vector<Float4> ReadBuffer(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffer->m_buffer.Get());
    }

    // A 2D float target of the size, cleared to the value.
    D3D11::RenderTarget* MakeTarget(uint32_t width, uint32_t height, float fill)
    {
        D3D11::RenderTarget* target = RenderCache()->GetRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        EXPECT_NE(target, nullptr);
        if (target)
        {
            m_targets.push_back(target);
            target->Clear(fill, 0.0f, 0.0f, 0.0f);
        }
        return target;
    }

    // A float volume of the size, cleared to the value.
    D3D11::VolumeTexture* MakeVolume(uint32_t width, uint32_t height, uint32_t depth, float fill)
    {
        D3D11::VolumeTexture* volume = RenderCache()->GetVolumeTexture(
            width, height, depth, Format::R32G32B32A32_Float, Format::R32G32B32A32_Float, 1, false);
        EXPECT_NE(volume, nullptr);
        if (volume && volume->m_renderTarget)
        {
            m_volumes.push_back(volume);
            volume->m_renderTarget->Clear(fill, 0.0f, 0.0f, 0.0f);
        }
        return volume;
    }

    static std::vector<float> ReadFloats(const std::vector<uint8_t>& bytes)
    {
        std::vector<float> values(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    }

    static uint32_t CountAdded(const std::vector<float>& alone, const std::vector<float>& added, uint32_t cells)
    {
        EXPECT_EQ(alone.size(), size_t(cells) * 4);
        EXPECT_EQ(added.size(), alone.size());
        uint32_t moved = 0, wrong = 0;
        for (size_t i = 0; i < alone.size() && i < added.size(); ++i)
        {
            wrong += std::abs(added[i] - (alone[i] + (i % 4 == 0 ? 1.0f : 0.0f))) > 1e-5f ? 1u : 0u;
            moved += i % 4 != 3 && alone[i] != 0.0f ? 1u : 0u;
        }
        EXPECT_EQ(wrong, 0u);
        return moved;
    }

    std::vector<float> ReadTarget(D3D11::RenderTarget* target) { return ReadFloats(Read(*target->m_texture)); }

    std::vector<float> ReadVolume(D3D11::VolumeTexture* volume)
    {
        return ReadFloats(Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0));
    }

    // An effect compiled from the text; the test fails when it does not
    // compile.
    BaseShader* Probe(const char* name, const char* text)
    {
        Core::Ref<BaseShader> probe = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        const bool made = probe->CreateFromMemory(name, text, std::strlen(text), &includes, nullptr, 0);
        EXPECT_TRUE(made) << probe->GetLastError();
        m_probes.push_back(probe);
        return probe.Get();
    }

    // Runs a field pass into an empty target and into one holding
    // (1, 0, 0, 0), then a 3D pass likewise into two volumes: each filled
    // one must hold 1 plus what the empty one got, cell by cell. Answers how
    // many velocity channels of the empty target and volume moved.
    std::pair<uint32_t, uint32_t> ExpectFieldPassesAdd(const std::function<void(D3D11::RenderTarget*)>& pass2D,
                                                      const std::function<void(D3D11::VolumeTexture*)>& pass3D)
    {
        D3D11::RenderTarget* empty = MakeTarget(16, 16, 0.0f);
        D3D11::RenderTarget* filled = MakeTarget(16, 16, 1.0f);
        D3D11::VolumeTexture* emptyVolume = MakeVolume(8, 8, 4, 0.0f);
        D3D11::VolumeTexture* filledVolume = MakeVolume(8, 8, 4, 1.0f);
        if (!empty || !filled || !emptyVolume || !filledVolume)
            return {0, 0};
        pass2D(empty);
        pass2D(filled);
        pass3D(emptyVolume);
        pass3D(filledVolume);
        return {CountAdded(ReadTarget(empty), ReadTarget(filled), 16u * 16),
                CountAdded(ReadVolume(emptyVolume), ReadVolume(filledVolume), 8u * 8 * 4)};
    }

    std::vector<Core::Ref<BaseShader>> m_probes;
    ParticleBufferSet m_buffers;
    Scenegraph::Node m_system;
    std::vector<D3D11::StructuredBuffer*> m_own;
    std::vector<D3D11::RenderTarget*> m_targets;
    std::vector<D3D11::VolumeTexture*> m_volumes;
    RenderContext m_ctx;
};

} // namespace Halvenmark::Fwd::AffectorTesting
