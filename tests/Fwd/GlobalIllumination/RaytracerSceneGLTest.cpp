/*
 * Renders a quad through complete device frames with both nodes linked to it, then judges the
 * result from what the shaders wrote to a record buffer. The fixture compiles the effects, and its
 * frame helper clears and binds the record, builds a temporary scene around the caller's nodes and
 * renders it. The test then reads the record back on the CPU and compares the pass order. Nodes,
 * effects and record persist from the deferred frame to the forward one, while the scene is new
 * each time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GlobalIllumination/GridBuildTestEffect.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/GlobalIllumination/RaytracerNode.h"
#include "Fwd/GlobalIllumination/RaytracerTestEffect.h"
#include "Fwd/GlobalIllumination/SDFAmbientOcclusionNode.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/SceneFrameCamera.h"

// The raytracer and the SDF ambient occlusion node in a scene frame, as the
// player renders them: the traversal submits them, the frame runs their
// jobs, and the raytracer's passes reach the recording effect.

namespace Halvenmark::Fwd {
namespace {

using namespace RaytracerTesting;

class RaytracerSceneGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void TearDown() override
    {
        // The device is null when none could be made. The cache and the bound geometry are let go
        // before the base class's teardown runs.
        if (m_renderDevice)
        {
            ObjectSDFCache::Clear();
            BaseGeometry::UnbindAll();
        }
        FwdDeviceGLTest::TearDown();
    }

    Core::Ref<BaseShader> Compile(const std::string& text)
    {
        auto effect = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // one, so a failed compile is reported with the effect's error text and the effect is
        // still returned.
        EXPECT_TRUE(effect->CreateFromMemory("RaytracerSceneEffect", text.c_str(), text.size(), &includes, nullptr,
                                             0))
            << effect->GetLastError();
        return effect;
    }

    // One device frame of a scene holding the quad, the camera and the
    // nodes. The end of a device frame lets every effect go of its views,
    // so the record is bound again for each.
    void RenderFrame(Fwd::Test::QuadObjectNode& quad, std::initializer_list<Scenegraph::BaseNode*> nodes,
                     bool deferred, BaseShader& passes, D3D11::StructuredBuffer& record)
    {
        // Zeroing the record resets the event count, so this frame's events start at slot 0 and
        // its group and triangle maxima are not mixed with an earlier frame's.
        record.ClearUAVUint(0);
        ASSERT_TRUE(m_renderDevice->BeginFrame());
        passes.SetWritable("RWRECORDBUFFER", &record);
        Scene scene;
        scene.m_options.m_deferredRendering = deferred;
        scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        scene.m_root.AddChild(&quad.camera);
        scene.m_root.AddChild(&quad.object);
        for (Scenegraph::BaseNode* node : nodes)
            scene.m_root.AddChild(node);
        scene.RebuildTransformPaths();
        m_renderDevice->SetViewport(0, 0, Fwd::Test::kFrameSize, Fwd::Test::kFrameSize);
        Fwd::Test::RenderSceneFrame(*m_renderDevice, scene);
        // The children belong to the caller and join another scene in the next frame, so they are
        // detached before this local scene is destroyed.
        scene.m_root.ClearChildren();
        EXPECT_TRUE(m_renderDevice->EndFrame());
    }
};

TEST_F(RaytracerSceneGLTest, AFrameRunsTheRaytracersPassesAndReadiesTheField)
{
    if (NoDevice())
        GTEST_SKIP();
    // An empty list leaves nothing out, so the effect has all its techniques.
    Core::Ref<BaseShader> passes = Compile(RaytracerEffectWithout({}));
    Core::Ref<BaseShader> grid = Compile(kGridBuildTestEffect);
    Core::Ref<D3D11::StructuredBuffer> record = MakeWritableBuffer(kRecordWords, 4);
    ASSERT_TRUE(record);
    // The trace shader finds a pixel's accumulation element as y * width + x, so it needs the
    // frame's width.
    passes->SetUIntParam("TESTFRAMEWIDTH", Fwd::Test::kFrameSize);

    // The nodes outlive the scenes, whose frame lists hold their jobs.
    Fwd::Test::QuadObjectNode quad;
    RaytracerNode raytracer;
    raytracer.SetEndTime(Scenegraph::Testing::kLongTime);
    raytracer.m_shader = passes.Get();
    raytracer.m_gridShader = grid.Get();
    raytracer.m_numBounces = 1;
    raytracer.m_objectsInput.AddNode(&quad.object);
    SDFAmbientOcclusionNode occlusion;
    occlusion.SetEndTime(Scenegraph::Testing::kLongTime);
    occlusion.m_sdfWidth = occlusion.m_sdfHeight = occlusion.m_sdfDepth = 32;
    occlusion.m_objectsInput.AddNode(&quad.object);

    RenderFrame(quad, {&raytracer, &occlusion}, true, *passes, *record);
    const std::vector<uint32_t> words =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, record->m_buffer.Get());
    std::vector<uint32_t> passesRun;
    // The shader raises the count before it checks for room, so the count can pass 256 while no
    // event beyond that is stored; hence the second bound. An event's number is the first of its
    // four words: event 2 is read at 8 + 2 * 4 = 16.
    for (uint32_t e = 0; e < words[kEventCountWord] && e < kMaxEvents; ++e)
        passesRun.push_back(words[kFirstEventWord + e * kEventWords]);
    // Direct light and the single bounce are each followed by a copy to the texture and a
    // composite. Raising m_numBounces would therefore change this list.
    EXPECT_EQ(passesRun,
              (std::vector<uint32_t>{kPointPositions, kDirect, kCopyBufferToTexture, kCopyCompositedLighting, kBounce,
                                     kCopyBufferToTexture, kCopyCompositedLighting, kBlurX, kBlurY, kBlurX, kBlurY,
                                     kRenderTriangles, kRaytrace, kCopyToScreen, kVisualiseGrid}));
    // The shader keeps the highest group index plus one, and a group is 8 pixels wide, so this is
    // the number of groups across the frame.
    EXPECT_EQ(words[kTraceGroupsXWord], Fwd::Test::kFrameSize / 8);
    // The next line dereferences the buffer, so a null one must end the test here. It holds one
    // element per pixel.
    ASSERT_NE(raytracer.GetAccumulationBuffer(), nullptr);
    EXPECT_EQ(raytracer.GetAccumulationBuffer()->m_elementCount, Fwd::Test::kFrameSize * Fwd::Test::kFrameSize);
    auto* layer = dynamic_cast<ObjectLayer*>(quad.object.GetActiveLayer());
    EXPECT_NE(ObjectSDFCache::FindAny(layer), nullptr) << "the frame readied the quad's field";

    // A forward frame has no G-buffer pass; the raytracer still runs.
    ObjectSDFCache::Clear();
    RenderFrame(quad, {&raytracer, &occlusion}, false, *passes, *record);
    // Word 0 is the event count. It was cleared at the start of this frame, so a value above zero
    // cannot be left from the deferred one.
    EXPECT_GT(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, record->m_buffer.Get())[0], 0u);
    raytracer.m_objectsInput.ClearNodes();
    occlusion.m_objectsInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
