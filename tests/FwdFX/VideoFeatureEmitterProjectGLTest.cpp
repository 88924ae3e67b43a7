/*
 * Reads a layer of project text into a document on a D3D11 test device and checks where the GPU
 * puts the particles. The fixture sets up the factories and the current document before anything
 * is read, and the test then finds the particle system and its emitter among the engine nodes by
 * type. It fills in by hand what a video and a feature finder would supply, runs the system's
 * pre-render job once and copies the position buffer back for the checks.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUVideoFeatureEmitterNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "FwdFX/VideoFeatureEmitterProjectText.h"
#include "Platform/Gpu/DeviceContext.h"

// A project's particle system whose video feature emitter is handed an
// image and a feature finder's points, read on a render device and
// stepped: its particles sit on the points.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

class VideoFeatureEmitterProjectGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device nothing below is made. TearDown still runs then and only clears
        // pointers that are already null.
        if (IsSkipped() || NoDevice())
            return;
        // The manager is reached through static state, so it is reset before this one is made and
        // again in TearDown, which keeps the tests apart.
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // The current document is a raw pointer in static state, so it is cleared before the
        // document it points to is deleted.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
        m_image = nullptr;
        m_points = nullptr;
        m_count = nullptr;
        D3D11GLTest::TearDown();
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
    Core::Ref<D3D11::Texture> m_image;
    Core::Ref<D3D11::StructuredBuffer> m_points;
    Core::Ref<D3D11::RawBuffer> m_count;
};

TEST_F(VideoFeatureEmitterProjectGLTest, AReadSystemEmitsOnTheFeaturePoints)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), Testing::VideoFeatureEmitterProjectLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
    }
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->m_preRenderJob, nullptr);
    Fwd::ParticleGPUVideoFeatureEmitterNode* emitter = nullptr;
    for (int32_t i = 0; i < system->GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUVideoFeatureEmitterNode*>(system->GetChild(i)))
            emitter = found;
    }
    ASSERT_NE(emitter, nullptr);

    // A 4 x 4 white image and two points a loaded video and a feature
    // finder would give.
    const std::vector<float> white(4 * 4 * 4, 1.0f);
    m_image = Core::MakeRefAdopted(new D3D11::Texture);
    // 64 is the size of a row in bytes: 4 texels of four 4-byte floats.
    ASSERT_TRUE(m_image->Create(4, 4, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, white.data(), 64));
    emitter->SetImageTexture(m_image.Get(), true);
    const float points[4] = {0.0f, 0.0f, 4.0f, 2.0f};
    m_points = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // Two elements of 8 bytes, an x and y pair of floats each: (0, 0) and (4, 2).
    ASSERT_TRUE(m_points->Create(2, 8, false, false, points));
    m_count = Core::MakeRefAdopted(new D3D11::RawBuffer);
    ASSERT_TRUE(m_count->Create(16, false, true));
    // The first word is the number of points, and the four words fill the 16 bytes of the buffer.
    const uint32_t words[4] = {2, 0, 0, 0};
    std::memcpy(m_count->Lock(), words, sizeof words);
    m_count->Unlock();
    Fwd::VideoFindFeaturesNode features;
    features.m_featurePointBuffer = m_points.Get();
    features.m_featureCountBuffer = m_count.Get();
    // The emitter lives in the document until TearDown but features is a local, so it has to be
    // unlinked before the test returns. Only EXPECT checks stand between here and RemoveNode,
    // because a failing ASSERT would return without reaching it.
    emitter->m_videoFeatureNode.AddNode(&features);

    Fwd::RenderContext ctx;
    ctx.m_timeStep = 0.1f;
    system->BuildTransformPaths(nullptr);
    system->m_preRenderJob->m_updateShader = system->GetUpdateShader();
    system->RequestReset();
    system->m_preRenderJob->Execute(ctx, nullptr);
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    const std::vector<Float4> particles =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    // Counted so that a buffer without live particles fails at the end, although the loop would
    // then check nothing.
    int live = 0;
    for (size_t s = 0; s < particles.size(); ++s)
    {
        if (particles[s].w <= 0.0f)
            continue;
        ++live;
        SCOPED_TRACE(s);
        // (0, 0) is the top left corner, (4, 2) the middle of the right edge.
        const bool first = s % 2 == 0;
        // Pixels of the 4 x 4 image become -1 to 1 with y pointing up: x = 4 gives 4 / 4 * 2 - 1 =
        // 1, and y = 2 gives 1 - 2 / 4 * 2 = 0. Even slots take the first point, odd slots the
        // second.
        EXPECT_FLOAT_EQ(particles[s].x, first ? -1.0f : 1.0f);
        EXPECT_FLOAT_EQ(particles[s].y, first ? 1.0f : 0.0f);
        EXPECT_EQ(particles[s].z, 0.0f);
        // The project text stores no life but sets its randomness to 0, so the live particles
        // share one value.
        EXPECT_FLOAT_EQ(particles[s].w, 5.0f);
    }
    // "Max Particle Count" 32 at rate 10 in a step of 0.1 s.
    EXPECT_EQ(live, 32);
    emitter->m_videoFeatureNode.RemoveNode(&features);
}

} // namespace
} // namespace Halvenmark::FwdFX
