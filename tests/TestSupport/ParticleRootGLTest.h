#pragma once

#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/TimeSegment.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Particles/Core/FwdParticleGPUNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Envelope.h"
#include "TestSupport/TempFolder.h"

// The set-up of the tests that step a particle root wrapper on the software
// device and write what it gives to files: a root of 64 particles over the
// first second and a primitive emitter of 40 particles a second that live
// 0.6 s, and a folder of the test's own.

namespace Halvenmark::FwdFX::Testing {

class ParticleRootGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_wrapper = std::make_unique<FwdParticleGPUNode>();
        // "64": 64 particles.
        Edit(*m_wrapper, "Attributes", "Num Particles", 8.0f);
        ASSERT_TRUE(m_wrapper->Initialise());
        auto* segment = new FXBase::TimeSegment();
        segment->SetRange(0, 100);
        m_wrapper->GetTime().AddSegment(segment);

        Fwd::ParticleGPUNode& root = m_wrapper->GetNode();
        root.SetEndTime(100000);
        m_emitter = std::make_unique<Fwd::ParticleGPUPrimitiveEmitterNode>();
        m_emitter->SetEndTime(100000);
        for (Scenegraph::Envelope* envelope : {&m_emitter->m_maxParticleCount, &m_emitter->m_emissionRate})
        {
            envelope->SetValue(40.0f);
            envelope->m_currentValue = 40.0f;
        }
        m_emitter->m_life.SetValue(0.6f);
        m_emitter->m_life.m_currentValue = 0.6f;
        root.AddChild(m_emitter.get());
        root.BuildTransformPaths(nullptr);
    }

    void TearDown() override
    {
        if (m_emitter)
            m_wrapper->GetNode().RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_wrapper.reset();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // The system's own step at a layer time, as the scene's traversal hands
    // the job of a node at the layer start.
    void Step(double time, double deltaSeconds)
    {
        Fwd::ParticleGPUNode& root = m_wrapper->GetNode();
        Fwd::RenderContext ctx;
        ctx.m_time = float(time * 0.01);
        ctx.m_timeStep = float(deltaSeconds);
        root.m_preRenderJob->m_localTime = ctx.m_time;
        root.m_preRenderJob->m_updateShader = root.GetUpdateShader();
        root.m_preRenderJob->Execute(ctx, nullptr);
    }

    std::unique_ptr<FwdParticleGPUNode> m_wrapper;
    std::unique_ptr<Fwd::ParticleGPUPrimitiveEmitterNode> m_emitter;
    TestSupport::TempFolder m_folder;
};

} // namespace Halvenmark::FwdFX::Testing
