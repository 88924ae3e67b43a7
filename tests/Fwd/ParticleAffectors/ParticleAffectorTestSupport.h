#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Particles/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/ParticleGPUNode.h"
#include "Fwd/Particles/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderInclude.h"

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
            ASSERT_TRUE(m_buffers->BeginStep());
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
