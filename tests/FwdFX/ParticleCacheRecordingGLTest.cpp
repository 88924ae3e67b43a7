#include "FwdFX/Particles/Core/FwdParticleGPUNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleCapture.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "Fwd/Particles/Emitters/ParticleGPUCacheEmitterNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ParticleRootGLTest.h"
#include "TestSupport/ProjectGLTest.h"

// The particle root's "Write Particle Cache" on the software rasteriser: a
// run stepped 60 times a second becomes a file of every second step, which
// the cache emitter plays back; a run that fails leaves no file behind.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;
using Testing::kRootCapacity;

struct Snapshot
{
    std::vector<float> m_positionLife;
    std::vector<uint32_t> m_colours;
};

class ParticleCacheRecordingGLTest : public Testing::ParticleRootGLTest
{
protected:
    // The layer's frame as far as the system is concerned: its pre-render
    // step at the layer time. Every step is recorded, and the buffers of the
    // even ones read back at once for reference.
    FwdParticleGPUNode::LayerStep Stepper()
    {
        return [this](double time, double deltaSeconds, int32_t frameIndex) {
            m_times.push_back(time);
            m_indices.push_back(frameIndex);
            m_deltas.push_back(deltaSeconds);
            Step(time, deltaSeconds);
            if (frameIndex % 2 != 0)
                return;
            Fwd::ParticleBufferSet& buffers = m_wrapper->GetNode().m_preRenderJob->m_buffers;
            m_snapshots.push_back({Read<float>(buffers.m_positionLife), Read<uint32_t>(buffers.m_shadedColour)});
        };
    }

    std::vector<double> m_times;
    std::vector<int32_t> m_indices;
    std::vector<double> m_deltas;
    std::vector<Snapshot> m_snapshots;
};

TEST_F(ParticleCacheRecordingGLTest, ANodeOfOneSecondRecordsThirtyFramesThatPlayBack)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string path = m_folder / "run.pcache";
    ASSERT_TRUE(m_wrapper->WriteParticleCache(path, Stepper()));

    // 60 steps of 1/60 s from the node's start; every even one captured.
    ASSERT_EQ(m_times.size(), 60u);
    for (size_t i = 0; i < m_times.size(); ++i)
    {
        EXPECT_NEAR(m_times[i], double(i) * 100.0 / 60.0, 1e-9) << i;
        EXPECT_EQ(m_indices[i], int32_t(i));
        EXPECT_EQ(m_deltas[i], 1.0 / 60.0);
    }
    ASSERT_EQ(m_snapshots.size(), 30u);

    Fwd::ParticleGPUCache cache;
    ASSERT_TRUE(cache.Open(path));
    ASSERT_EQ(cache.GetParticleCount(), kRootCapacity);
    ASSERT_EQ(cache.GetFrameCount(), 30u);
    uint32_t liveInLastFrame = 0;
    for (uint32_t f = 0; f < 30; ++f)
    {
        SCOPED_TRACE(f);
        std::vector<float> positions(kRootCapacity * 4, -7.0f);
        std::vector<uint32_t> colours(kRootCapacity * 2, 7u);
        ASSERT_TRUE(cache.ReadFrame(f, positions.data(), positions.size() * 4, colours.data(), colours.size() * 4));
        // Frame f is the system after step 2f, in capture order.
        EXPECT_EQ(positions, m_snapshots[f].m_positionLife);
        EXPECT_EQ(colours, m_snapshots[f].m_colours);
        uint32_t live = 0;
        for (uint32_t p = 0; p < kRootCapacity; ++p)
            live += positions[p * 4 + 3] > 0.0f ? 1 : 0;
        if (f == 29)
            liveInLastFrame = live;
    }
    EXPECT_GT(liveInLastFrame, 0u);
    // The run moves: its frames are not copies of one.
    EXPECT_NE(m_snapshots[0].m_positionLife, m_snapshots[29].m_positionLife);

    // The cache emitter reads frame 20 at 20/60 s (weight 0): the recorded
    // particles are reborn where the file has them.
    Fwd::ParticleGPUCacheEmitterNode player;
    player.m_playbackRate.m_currentValue = 1.0f;
    player.SetCache(&cache);
    Fwd::ParticleBufferSet buffers;
    ASSERT_TRUE(buffers.Create(kRootCapacity));
    Fwd::RenderContext ctx;
    ctx.m_timeStep = 1.0f / 60.0f;
    ctx.m_time = 20.0f / 60.0f;
    player.EmitParticles(ctx, buffers);
    const std::vector<Float4> played = Read<Float4>(buffers.m_positionLife);
    const std::vector<float>& recorded = m_snapshots[20].m_positionLife;
    uint32_t compared = 0;
    for (uint32_t p = 0; p < kRootCapacity; ++p)
    {
        if (recorded[p * 4 + 3] <= 0.0f)
            continue;
        SCOPED_TRACE(p);
        ++compared;
        EXPECT_NEAR(played[p].x, recorded[p * 4 + 0], 1e-5f);
        EXPECT_NEAR(played[p].y, recorded[p * 4 + 1], 1e-5f);
        EXPECT_NEAR(played[p].z, recorded[p * 4 + 2], 1e-5f);
        EXPECT_GT(played[p].w, 0.0f);
    }
    EXPECT_GT(compared, 0u);
    buffers.Release();
}

TEST_F(ParticleCacheRecordingGLTest, TheActionAsksForAFileAndACancelWritesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::string> actions;
    m_wrapper->GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{"Export to Lightwave (.LWO)", "Write Particle Cache",
                                                 "Export Data to Realflow", "Bake Sequence for Android",
                                                 "Export Data to Blender Cache"}));

    const std::string path = m_folder / "chosen.pcache";
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(std::nullopt);
    m_wrapper->SetFileDialog(&dialog);
    m_wrapper->RunAction("Write Particle Cache", nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    m_wrapper->RunAction("Write particle cache", nullptr);
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
    EXPECT_EQ(request.title, "Particle Cache Files");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "Particle Cache Files (*.pcache)");
    EXPECT_EQ(request.filters[0].patterns, "*.pcache");
    EXPECT_EQ(request.defaultExtension, ".pcache");
    EXPECT_TRUE(request.overwritePrompt);

    // Outside a layer nothing renders and the system has no buffers to
    // capture: the file is written all the same, with no frames.
    dialog.AddAnswer(path);
    m_wrapper->RunAction("Write Particle Cache", nullptr);
    m_wrapper->SetFileDialog(nullptr);
    const std::string bytes = TestSupport::TempFolder::Read(path);
    ASSERT_EQ(bytes.size(), 960024u);
    uint32_t header[3] = {};
    std::memcpy(header, bytes.data(), sizeof header);
    EXPECT_EQ(header[0], 1u);
    EXPECT_EQ(header[1], kRootCapacity);
    EXPECT_EQ(header[2], 0u);
}

TEST_F(ParticleCacheRecordingGLTest, ARunThatFailsLeavesTheOlderFileAndNoPartOfItself)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string path = m_folder.Write("run.pcache", "older");
    // Half way the system is given room for 128 particles: its frames no
    // longer fit the file's.
    const FwdParticleGPUNode::LayerStep step = Stepper();
    const auto resizing = [this, &step](double time, double delta, int32_t index) {
        if (index == 20)
            m_wrapper->GetNode().CreateRenderJobs(128);
        step(time, delta, index);
    };
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(m_wrapper->WriteParticleCache(path, resizing));
    EXPECT_TRUE(capture.Contains("was not written"));
    EXPECT_EQ(TestSupport::TempFolder::Read(path), "older");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);

    // A folder that does not exist: nothing is made.
    EXPECT_FALSE(m_wrapper->WriteParticleCache(m_folder / "missing/run.pcache", Stepper()));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

// The cache, the baked sequence and the object store no velocities, so their
// captures skip that buffer; the Realflow and Blender writers keep it.
TEST_F(ParticleCacheRecordingGLTest, ACaptureWithoutVelocitiesReadsTheSameBlocks)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::ParticleBufferSet buffers;
    ASSERT_TRUE(buffers.Create(kRootCapacity));
    std::vector<float> positions(kRootCapacity * 4), velocities(kRootCapacity * 4);
    std::vector<uint32_t> colours(kRootCapacity * 2);
    for (uint32_t i = 0; i < kRootCapacity * 4; ++i)
    {
        positions[i] = float(i) * 0.5f;
        velocities[i] = -float(i);
    }
    for (uint32_t i = 0; i < kRootCapacity * 2; ++i)
        colours[i] = 0x3C000000u + i;
    m_context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    m_context->UpdateSubresource(buffers.m_velocityTime->m_buffer.Get(), 0, nullptr, velocities.data(), 0, 0);
    m_context->UpdateSubresource(buffers.m_shadedColour->m_buffer.Get(), 0, nullptr, colours.data(), 0, 0);

    using Velocities = Fwd::ParticleCapture::Velocities;
    for (const Velocities kind : {Velocities::Captured, Velocities::Skipped})
    {
        const bool kept = kind == Velocities::Captured;
        SCOPED_TRACE(kept);
        Fwd::ParticleCapture capture(kind);
        // Three captures: the third reads the first set back and refills it.
        for (int32_t n = 0; n < 3; ++n)
            ASSERT_EQ(capture.CaptureFrame(buffers), n);
        capture.ReadPending();
        const std::vector<Fwd::ParticleCapture::Frame> frames = capture.TakeFrames();
        ASSERT_EQ(frames.size(), 3u);
        for (const Fwd::ParticleCapture::Frame& frame : frames)
        {
            EXPECT_EQ(frame.m_positionLife, positions);
            EXPECT_EQ(frame.m_shadedColours, colours);
            if (kept)
                EXPECT_EQ(frame.m_velocityTime, velocities);
            else
                EXPECT_TRUE(frame.m_velocityTime.empty());
        }
    }
    buffers.Release();
}

// A 3D layer as a project stores it: a root holding a particle system of
// one second with 64 particles and a primitive emitter.
std::string RecordedLayer()
{
    const std::string layerTime =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    const std::string systemTime =
        "<Time><Segment start=\"0\" end=\"100\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    auto number = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + layerTime +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           layerTime +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           systemTime + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + number("Num Particles", "8") +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Emitter\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           systemTime + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           number("Max Particle Count", "40") + number("Emission Rate", "40") + number("Life", "0.6") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

class ParticleCacheRecordingProjectGLTest : public Testing::ProjectGLTest
{
protected:

    TestSupport::TempFolder m_folder;
};

// The action's own path: the layer is rendered as an export renders it,
// and the system's jobs run inside that frame.
TEST_F(ParticleCacheRecordingProjectGLTest, TheActionRecordsTheRenderedLayer)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), RecordedLayer());
    ASSERT_NE(layer, nullptr);
    std::vector<FXBase::Node*> nodes;
    layer->CollectNodes(nodes);
    FwdParticleGPUNode* root = nullptr;
    for (FXBase::Node* node : nodes)
        if (auto* found = dynamic_cast<FwdParticleGPUNode*>(node))
            root = found;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetRecordingEnd(), 100.0);

    const std::string path = m_folder / "sparks.pcache";
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(path);
    root->SetFileDialog(&dialog);
    // As the host's action button runs it: through the document node, with
    // the host's own window.
    int ownerWindow = 0;
    static_cast<FXBase::Node*>(root)->RunAction("Write Particle Cache", &ownerWindow);
    root->SetFileDialog(nullptr);

    Fwd::ParticleGPUCache cache;
    ASSERT_TRUE(cache.Open(path));
    EXPECT_EQ(cache.GetParticleCount(), kRootCapacity);
    ASSERT_EQ(cache.GetFrameCount(), 30u);
    std::vector<float> first(kRootCapacity * 4), last(kRootCapacity * 4);
    std::vector<uint32_t> colours(kRootCapacity * 2);
    ASSERT_TRUE(cache.ReadFrame(0, first.data(), first.size() * 4, colours.data(), colours.size() * 4));
    ASSERT_TRUE(cache.ReadFrame(29, last.data(), last.size() * 4, colours.data(), colours.size() * 4));
    uint32_t live = 0;
    for (uint32_t p = 0; p < kRootCapacity; ++p)
        live += last[p * 4 + 3] > 0.0f ? 1 : 0;
    EXPECT_GT(live, 0u);
    EXPECT_NE(first, last);
}

} // namespace
} // namespace Halvenmark::FwdFX
