/*
 * Runs a GPU particle system end to end: it reads a project from text, finds the engine nodes that
 * the reading produced, gives the point cache two known points and executes one simulation step.
 * The fixture sets up the factories and the current document that reading needs, and takes them
 * down in a fixed order around the device. The test then reads the particle positions back and
 * requires every live particle to sit on one of the two points. Without a device it is skipped.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUPointCacheEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPointCacheEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"

// A project's particle system whose point cache emitter is linked to a point
// cache node, read on a render device and stepped: its particles sit on the
// cache's points.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

// A root holding a point cache and a particle system; the system's point
// cache emitter reads the cache through its "Point Cache" input.
std::string PointCacheEmitterLayer()
{
    // One time segment, reused for the layer and for each of its four effects.
    const std::string time =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // The effects are listed flat and tied together by guid. ChildLink makes P-1 and C-1 children
    // of the root and E-1 a child of P-1, while InputLink connects C-1 to the emitter's input. A
    // changed guid therefore has to change in every link that names it.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"986958A8-3EE7-45E9-B16F-E45AB2FAF0A1\" name=\"Cache\" guid=\"C-1\" "
           "rect=\"200 30 330 52\">\n" +
           time +
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" "
           "rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"2D780F15-FF5C-41B2-9E89-8E76FB209E74\" name=\"On Points\" guid=\"E-1\" "
           "rect=\"0 60 130 82\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Emission Rate\" propertyType=\"0\" numChannels=\"1\" value=\"10\" locked=\"0\" "
           "groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Max Particle Count\" propertyType=\"0\" numChannels=\"1\" value=\"40\" locked=\"0\" "
           "groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "<InputLinks><InputLink guid=\"C-1\" inputName=\"Point Cache\"/></InputLinks>\n"
           "</Effect>\n"
           "</Layer>\n";
}

// Adds fresh factories and a current document to the device fixture. When there is no device,
// SetUp returns before making either, so a test must repeat the same condition before it uses
// m_document.
class PointCacheEmitterProjectGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // The instance is reset before a new manager is made, so the classes registered below
        // don't mix with those of an earlier test.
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
        // The cache belongs to the scene that was read, the buffers to this fixture. Its pointers
        // are cleared while the document still exists, since m_cache can't be relied on
        // afterwards. It is null when the test was skipped or stopped before finding it.
        if (m_cache)
        {
            m_cache->m_pointBuffer = nullptr;
            m_cache->m_pointCountBuffer = nullptr;
        }
        // The document stops being the current one before it is destroyed, and it goes before the
        // factories. The buffers are released last, but still ahead of the base TearDown, which
        // ends the device part.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
        m_points = m_count = nullptr;
        D3D11GLTest::TearDown();
    }

    // Creates a buffer of count elements of size bytes each, so data must cover count times size
    // bytes. A failed Create is reported but doesn't stop the test, and the buffer is returned all
    // the same.
    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
    Core::Ref<D3D11::StructuredBuffer> m_points, m_count;
    // Borrowed from the scene, not owned. It stays null until the test finds the node.
    Fwd::PointCacheNode* m_cache = nullptr;
};

TEST_F(PointCacheEmitterProjectGLTest, AReadSystemEmitsOnItsLinkedCachesPoints)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), PointCacheEmitterLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    // The children are matched by type rather than by position, so the order in which the reader
    // adds them doesn't matter.
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
        if (auto* found = dynamic_cast<Fwd::PointCacheNode*>(scene.m_root.GetChild(i)))
            m_cache = found;
    }
    ASSERT_NE(system, nullptr);
    ASSERT_NE(m_cache, nullptr);
    ASSERT_NE(system->m_preRenderJob, nullptr);
    ASSERT_EQ(system->GetNumChildren(), 1);
    auto* emitter = dynamic_cast<Fwd::ParticleGPUPointCacheEmitterNode*>(system->GetChild(0));
    ASSERT_NE(emitter, nullptr);
    // The stored input link must have been resolved to this very cache object, not merely to some
    // node of the right type.
    EXPECT_EQ(emitter->ConnectedPointCache(), m_cache);

    // Two points the cache would have generated: grid (-1, -1, -1) and
    // (1, 1, 1), placed by a grid-to-world scale of 3.
    const Fwd::PBGIPoint records[2] = {{{0u, 0u}, 0u, 0u}, {{0xFFFFFFFFu, 0xFFFFu}, 0u, 0u}};
    // The leading 2 matches the two records above.
    const uint32_t count[4] = {2, 0, 0, 0};
    m_points = Make(2, 16, records);
    m_count = Make(4, 4, count);
    m_cache->m_pointBuffer = m_points.Get();
    m_cache->m_pointCountBuffer = m_count.Get();
    // The scale takes grid (-1, -1, -1) to (-3, -3, -3) and (1, 1, 1) to (3, 3, 3), the two
    // corners that the loop below expects.
    m_cache->m_gridToWorld.SetScaling(3.0f, 3.0f, 3.0f);

    Fwd::RenderContext ctx;
    ctx.m_timeStep = 0.1f;
    // The job is driven by hand here, so the transform paths, the update shader and the reset
    // request are all put in place before Execute.
    system->BuildTransformPaths(nullptr);
    system->m_preRenderJob->m_updateShader = system->GetUpdateShader();
    system->RequestReset();
    system->m_preRenderJob->Execute(ctx, nullptr);
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    const std::vector<Float4> particles =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    int live = 0;
    for (const Float4& p : particles)
    {
        // The fourth component holds the life. Slots at 0 or below aren't live, and their
        // positions aren't checked.
        if (p.w <= 0.0f)
            continue;
        ++live;
        // The sign of x picks the corner, and all three axes must then agree with it. A mixed
        // position such as (-3, 3, -3) picks -3 and fails on y.
        const float corner = p.x < 0.0f ? -3.0f : 3.0f;
        EXPECT_FLOAT_EQ(p.x, corner);
        EXPECT_FLOAT_EQ(p.y, corner);
        EXPECT_FLOAT_EQ(p.z, corner);
    }
    // Without this check, a step that emitted nothing would pass, because the loop would have
    // compared no position. The upper bound is the "Max Particle Count" of 40 in the project text.
    EXPECT_GT(live, 0);
    EXPECT_LE(live, 40);
}

} // namespace
} // namespace Halvenmark::FwdFX
