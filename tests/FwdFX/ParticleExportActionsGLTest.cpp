/*
 * Runs each export of the particle system and reads the written files back with the project's own
 * loaders or at fixed byte offsets. The first fixture drives the system directly: its stepper
 * advances the simulation and copies the buffers of every second step, and those copies are what
 * the files are compared with. The second reads a small project layer and runs the same actions by
 * name, with a scripted dialog supplying the paths, so that rendering the layer does the stepping.
 * Counting the files left in the temporary folder shows that cancelled or failed exports leave
 * nothing extra.
 */
#include "FwdFX/Particles/Core/FwdParticleGPUNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/File/FileStream.h"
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
#include "Fwd/Particles/Core/ParticleExchangeFiles.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FXBase/Resource/BakedAnimationResource.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "FwdFX/Resources/BakedAnimationResources.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/BakedParticleAnimation.h"
#include "Resource/LightWave/LWLibAllocator.h"
#include "Resource/LightWave/LwoReader.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ParticleRootGLTest.h"
#include "TestSupport/ProjectGLTest.h"

// The particle root's frame exports on the software rasteriser: a run of
// one second stepped 60 times a second gives 30 Realflow or Blender files,
// a baked animation of 30 samples a track, and the current frame as a
// Lightwave point cloud.

namespace Halvenmark::FwdFX {
namespace {

using Testing::kRootCapacity;

// Both buffers are flat arrays of four floats a particle: axis a of particle p is at p * 4 + a,
// and the fourth float is the life or the time. A particle counts as live while its life is above
// 0.
struct PositionVelocitySnapshot
{
    std::vector<float> m_positionLife;
    std::vector<float> m_velocityTime;
};

// The reader calls back through a plain function without a context pointer, so the bytes it is to
// serve wait in a global. They must stay unchanged while an object is being loaded.
std::string g_lwoBytes;

// Serves the object reader from memory whatever name it asks for. A read hands out a pointer into
// g_lwoBytes without copying, so a release has nothing to free and just succeeds; other requests
// are refused.
bool ReadLwo(const char*, int32_t request, void** data, uint64_t* size)
{
    if (request == HalvenmarkResource::kLwoReleaseFile)
        return true;
    if (request != HalvenmarkResource::kLwoReadFile)
        return false;
    *data = g_lwoBytes.data();
    *size = g_lwoBytes.size();
    return true;
}

class ParticleExportActionsGLTest : public Testing::ParticleRootGLTest
{
protected:
    // The system's own step at each layer time; the even steps' buffers are
    // read back at once for reference.
    FwdParticleGPUNode::LayerStep Stepper()
    {
        // Each new stepper starts an empty list, so the indices below always count from the latest
        // run. The returned function refers to the fixture and is only good while the test lives.
        m_snapshots.clear();
        return [this](double time, double deltaSeconds, int32_t frameIndex) {
            Step(time, deltaSeconds);
            // Steps 0, 2, 4 up to 58 of a 60 step run are kept, which makes 30 snapshots: snapshot
            // f is the state after step 2f, and the file for frame f must match it.
            if (frameIndex % 2 != 0)
                return;
            Fwd::ParticleBufferSet& buffers = m_wrapper->GetNode().m_preRenderJob->m_buffers;
            m_snapshots.push_back({Read<float>(buffers.m_positionLife), Read<float>(buffers.m_velocityTime)});
        };
    }

    // Counts the regular files directly in the folder, whatever their names, so a leftover
    // temporary file shows up as well.
    size_t CountFiles() const
    {
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            files += entry.is_regular_file() ? 1 : 0;
        return files;
    }

    std::vector<PositionVelocitySnapshot> m_snapshots;
};

TEST_F(ParticleExportActionsGLTest, RealflowWritesOneNumberedFileAFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string path = m_folder / "run.bin";
    // The result is the number of files written: 60 steps with every second one captured.
    ASSERT_EQ(m_wrapper->ExportRealflow(path, Stepper()), 30);
    ASSERT_EQ(m_snapshots.size(), 30u);
    EXPECT_EQ(CountFiles(), 30u);
    // The chosen path is only a pattern. The frame number goes in before the extension, and no
    // file of the plain name appears.
    EXPECT_FALSE(std::filesystem::exists(path));
    uint32_t live = 0;
    // The step of 29 visits just the first and the last frame.
    for (int32_t f = 0; f < 30; f += 29)
    {
        SCOPED_TRACE(f);
        char name[32];
        // The number is padded to six digits, so frame 29 is "run000029.bin".
        std::snprintf(name, sizeof name, "run%06d.bin", f);
        Fwd::RealflowBinFile file;
        ASSERT_TRUE(file.Load(m_folder / name));
        ASSERT_EQ(file.m_numParticles, int32_t(kRootCapacity));
        for (uint32_t p = 0; p < kRootCapacity; ++p)
        {
            // The id is the particle's slot in the buffer. Dead slots are written too, which is
            // why the file holds all 64 particles whatever their life.
            EXPECT_EQ(file.m_particles[p].m_id, int32_t(p));
            for (int axis = 0; axis < 3; ++axis)
            {
                // Compared exactly: positions and velocities go into the file without scaling,
                // swapped axes or rounding.
                EXPECT_EQ(file.m_particles[p].m_position[axis], m_snapshots[f].m_positionLife[p * 4 + axis]);
                EXPECT_EQ(file.m_particles[p].m_velocity[axis], m_snapshots[f].m_velocityTime[p * 4 + axis]);
            }
            live += m_snapshots[f].m_positionLife[p * 4 + 3] > 0.0f ? 1 : 0;
        }
        // Frame f's header carries f / 30 s.
        const std::string bytes = TestSupport::TempFolder::Read(m_folder / name);
        // Copied out byte by byte, since a float at an offset into a string need not be aligned.
        // For frame 29 the value is 29 / 30, about 0.967.
        float elapsed = 0.0f;
        std::memcpy(&elapsed, bytes.data() + 264, sizeof elapsed);
        EXPECT_FLOAT_EQ(elapsed, float(f) / 30.0f);
    }
    // Without a live particle the comparisons above could pass on buffers that never changed.
    EXPECT_GT(live, 0u);
}

TEST_F(ParticleExportActionsGLTest, BlenderWritesOneNumberedFileAFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string path = m_folder / "run.bphys";
    ASSERT_EQ(m_wrapper->ExportBlenderCache(path, Stepper()), 30);
    EXPECT_EQ(CountFiles(), 30u);
    const std::string last = TestSupport::TempFolder::Read(m_folder / "run000029.bphys");
    // Nine bytes of header and 72 for each particle: 9 + 72 * 64 = 4617.
    ASSERT_EQ(last.size(), 9u + 72u * kRootCapacity);
    for (uint32_t p = 0; p < kRootCapacity; ++p)
    {
        float location[3];
        // The location starts four bytes into a particle's record, so that of particle 1 is at 9 +
        // 72 + 4 = 85.
        std::memcpy(location, last.data() + 9 + p * 72 + 4, sizeof location);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(location[axis], m_snapshots[29].m_positionLife[p * 4 + axis]) << p;
    }
}

TEST_F(ParticleExportActionsGLTest, TheBakeSamplesEveryParticleTrackThirtyTimesASecond)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string path = m_folder / "run.pba";
    ASSERT_TRUE(m_wrapper->BakeSequence(path, Stepper()));
    ASSERT_EQ(m_snapshots.size(), 30u);
    Core::FileStream stream;
    ASSERT_TRUE(stream.Open(path));
    HalvenmarkResource::BakedParticleAnimation animation;
    ASSERT_TRUE(animation.Load(stream));
    // 64 particles, all below index 64 of their 256.
    ASSERT_EQ(animation.m_numTracks, int32_t(kRootCapacity));
    EXPECT_EQ(animation.m_framesPerSecond, 30);
    for (uint32_t t = 0; t < kRootCapacity; ++t)
    {
        SCOPED_TRACE(t);
        // The tracks share the arrays m_keys and m_keyFrames; each one names its first key there
        // and how many follow.
        const auto track = animation.m_tracks[t];
        ASSERT_GE(track.m_numKeys, 1);
        // Thinning may drop samples but adds none, so a track has at most the 30 keys it was
        // sampled with and at least one.
        ASSERT_LE(track.m_numKeys, 30);
        // Thinning keeps the first sample where it was.
        const auto& first = animation.m_keys[size_t(track.m_firstKey)];
        EXPECT_EQ(animation.m_keyFrames[size_t(track.m_firstKey)], 0);
        EXPECT_NEAR(first.m_position[0], m_snapshots[0].m_positionLife[t * 4 + 0], 1e-5f);
        EXPECT_NEAR(first.m_position[2], m_snapshots[0].m_positionLife[t * 4 + 2], 1e-5f);
    }
}

TEST_F(ParticleExportActionsGLTest, ExportFrameWritesTheLiveParticlesAsAnObject)
{
    if (NoDevice())
        GTEST_SKIP();
    // Layer time runs at 100 units a second, so the last of these steps is at 19 * 100 / 60, about
    // 31.7. ExportFrame takes no stepper: it writes whatever state the buffers are in when it is
    // called.
    for (int i = 0; i < 20; ++i)
        Step(double(i) * 100.0 / 60.0, 1.0 / 60.0);
    const std::vector<float> positions = Read<float>(m_wrapper->GetNode().m_preRenderJob->m_buffers.m_positionLife);
    // Unlike the Realflow files, the object leaves dead particles out, so its point count is
    // compared with this number and not with the capacity.
    int32_t live = 0;
    for (uint32_t p = 0; p < kRootCapacity; ++p)
        live += positions[p * 4 + 3] > 0.0f ? 1 : 0;
    ASSERT_GT(live, 0);

    const std::string path = m_folder / "X.LWO";
    // The extension is in capitals here and in small letters in the dialog's filter; both have to
    // select the Lightwave export.
    ASSERT_TRUE(m_wrapper->ExportFrame(path));
    g_lwoBytes = TestSupport::TempFolder::Read(path);
    // Stays in scope over both the load and the release of the object.
    HalvenmarkResource::LWLibAllocator scope;
    HalvenmarkResource::LWFileCallback = ReadLwo;
    HalvenmarkResource::LwoObject* object = nullptr;
    const bool read = HalvenmarkResource::LoadLWO2Object("X.LWO", &object);
    // Cleared before the assertion, which leaves the test on failure and would otherwise keep the
    // global callback set for later tests.
    HalvenmarkResource::LWFileCallback = nullptr;
    ASSERT_TRUE(read);
    ASSERT_NE(object->layers, nullptr);
    EXPECT_EQ(object->layers->points.count, live);
    // Each point has a polygon of its own.
    EXPECT_EQ(object->layers->polygons.count, live);
    HalvenmarkResource::FreeLwoObject(object);

    // No single-frame export of Realflow files; other names do nothing.
    EXPECT_FALSE(m_wrapper->ExportFrame(m_folder / "x.bin"));
    // True means that nothing went wrong, not that a file was made: the unknown extension is
    // passed over, and the count below still finds only the object.
    EXPECT_TRUE(m_wrapper->ExportFrame(m_folder / "x.txt"));
    EXPECT_EQ(CountFiles(), 1u);
}

TEST_F(ParticleExportActionsGLTest, EachActionAsksForItsFileAndACancelWritesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* action;
        const char* title;
        const char* filter;
        const char* pattern;
        const char* extension;
    };
    // In the order GetActions lists them, since the loop below pairs the two by index.
    const Case cases[] = {
        {"Export to Lightwave (.LWO)", "Lightwave Object Files", "Lightwave Object Files (*.lwo)", "*.lwo", ".lwo"},
        {"Write Particle Cache", "Particle Cache Files", "Particle Cache Files (*.pcache)", "*.pcache", ".pcache"},
        {"Export Data to Realflow", "Realflow Files", "Realflow Files (*.bin)", "*.bin", ".bin"},
        {"Bake Sequence for Android", "Bake Particle Animation", "Particle Baked Animation Files (*.pba)", "*.pba",
         ".pba"},
        {"Export Data to Blender Cache", "Blender Cache Files", "Blender Cache Files (*.bphys)", "*.bphys",
         ".bphys"},
    };
    std::vector<std::string> actions;
    m_wrapper->GetActions(actions);
    ASSERT_EQ(actions.size(), std::size(cases));
    for (size_t i = 0; i < actions.size(); ++i)
    {
        SCOPED_TRACE(cases[i].action);
        EXPECT_EQ(actions[i], cases[i].action);
        // A new dialog for each action, so the single request found in it belongs to that action.
        // The empty answer is a cancel.
        FXBase::ScriptedFileDialog dialog;
        dialog.AddAnswer(std::nullopt);
        m_wrapper->SetFileDialog(&dialog);
        m_wrapper->RunAction(cases[i].action, nullptr);
        ASSERT_EQ(dialog.GetRequests().size(), 1u);
        const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
        EXPECT_EQ(request.title, cases[i].title);
        ASSERT_EQ(request.filters.size(), 1u);
        EXPECT_EQ(request.filters[0].description, cases[i].filter);
        EXPECT_EQ(request.filters[0].patterns, cases[i].pattern);
        EXPECT_EQ(request.defaultExtension, cases[i].extension);
        EXPECT_TRUE(request.overwritePrompt);
    }
    // Another spelling is no action: no dialog.
    FXBase::ScriptedFileDialog dialog;
    // This dialog has no answer prepared; it is here only to show whether it was asked.
    m_wrapper->SetFileDialog(&dialog);
    m_wrapper->RunAction("export data to realflow", nullptr);
    EXPECT_TRUE(dialog.GetRequests().empty());
    // Without a dialog every action is cancelled, whatever window the host
    // hands in.
    m_wrapper->SetFileDialog(nullptr);
    // Gives the actions a window pointer that is not null, which must not make them open a dialog
    // of their own.
    int ownerWindow = 0;
    for (const Case& c : cases)
        m_wrapper->RunAction(c.action, &ownerWindow);
    // Covers the whole test: no cancelled action has left a file.
    EXPECT_EQ(CountFiles(), 0u);
}

TEST_F(ParticleExportActionsGLTest, WithoutThePreRenderJobNothingIsCaptured)
{
    if (NoDevice())
        GTEST_SKIP();
    // Never initialised and given no render jobs, so there are no buffers to capture from.
    FwdParticleGPUNode fresh;
    ASSERT_EQ(fresh.GetNode().m_preRenderJob, nullptr);
    int32_t steps = 0;
    const auto counting = [&steps](double, double, int32_t) { ++steps; };
    auto* segment = new FXBase::TimeSegment();
    // One second in layer units, which gives each run its 60 steps.
    segment->SetRange(0, 100);
    fresh.GetTime().AddSegment(segment);
    EXPECT_EQ(fresh.ExportRealflow(m_folder / "none.bin", counting), 0);
    EXPECT_EQ(fresh.ExportBlenderCache(m_folder / "none.bphys", counting), 0);
    // Two exports of 60 steps each: the run is stepped to its end even though no frame can be
    // captured.
    EXPECT_EQ(steps, 120);
    EXPECT_TRUE(fresh.ExportFrame(m_folder / "none.lwo"));
    // With render jobs a single Realflow frame is refused, as the test above shows. Without them
    // there is nothing to export, and the call succeeds whatever the extension.
    EXPECT_TRUE(fresh.ExportFrame(m_folder / "none.bin"));
    EXPECT_EQ(CountFiles(), 0u);
    // The bake has no frames but is still a file of its tracks.
    ASSERT_TRUE(fresh.BakeSequence(m_folder / "none.pba", counting));
    EXPECT_EQ(CountFiles(), 1u);
}

// The exports tell failure from an empty run: -1 when a frame could not be written, 0 when there
// were no frames.
TEST_F(ParticleExportActionsGLTest, AFailedExportLeavesNoHalfFile)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::ReportCapture reports;
    // The folder does not exist: the first frame cannot be written and the
    // export stops there.
    EXPECT_EQ(m_wrapper->ExportRealflow(m_folder / "missing/run.bin", Stepper()), -1);
    EXPECT_TRUE(reports.Contains("was not written"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));

    // A system resized half way: its frames no longer fit the bake, and the
    // older file stays.
    const std::string path = m_folder.Write("run.pba", "older");
    // Kept in a variable because the lambda below holds it by reference; it has to live until the
    // bake returns.
    const FwdParticleGPUNode::LayerStep step = Stepper();
    const auto resizing = [this, &step](double time, double delta, int32_t index) {
        // The resize comes before the step, so the capture of step 20 is the first to see 128
        // particles. Frames 0 to 9 were taken with 64, and the bake cannot mix the two.
        if (index == 20)
            m_wrapper->GetNode().CreateRenderJobs(128);
        step(time, delta, index);
    };
    EXPECT_FALSE(m_wrapper->BakeSequence(path, resizing));
    EXPECT_EQ(TestSupport::TempFolder::Read(path), "older");
    // Only the older file is left, so the bake that failed has also removed any partial file.
    EXPECT_EQ(CountFiles(), 1u);
}

// A 3D layer as a project stores it: a root holding a particle system of
// one second with 64 particles and a primitive emitter.
std::string ExportedLayer()
{
    // The layer lasts 1000 units and the system 100. An export follows the system's own segment:
    // 30 frames, where the whole layer would give 300.
    const std::string layerTime =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    const std::string systemTime =
        "<Time><Segment start=\"0\" end=\"100\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    auto number = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // The three effects lie side by side in the layer; the hierarchy comes from the child links,
    // from R-1 to P-1 and from P-1 to E-1. A guid changed in one place only would cut the emitter
    // off from its system.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + layerTime +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           layerTime +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" "
           "rect=\"0 30 130 52\">\n" +
           systemTime + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + number("Num Particles", "8") +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Emitter\" guid=\"E-1\" "
           "rect=\"0 60 130 82\">\n" +
           systemTime + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           number("Max Particle Count", "40") + number("Emission Rate", "40") + number("Life", "0.6") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

class ParticleExportActionsProjectGLTest : public Testing::ProjectGLTest
{
protected:

    TestSupport::TempFolder m_folder;
};

// The actions' own path: the layer is rendered as an export renders it, and
// the system's jobs run inside each frame.
TEST_F(ParticleExportActionsProjectGLTest, TheActionsExportTheRenderedLayer)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), ExportedLayer());
    ASSERT_NE(layer, nullptr);
    std::vector<FXBase::Node*> nodes;
    layer->CollectNodes(nodes);
    // The layer holds a single particle system, so it does not matter that the loop keeps the last
    // match.
    FwdParticleGPUNode* root = nullptr;
    for (FXBase::Node* node : nodes)
        if (auto* found = dynamic_cast<FwdParticleGPUNode*>(node))
            root = found;
    ASSERT_NE(root, nullptr);

    // The actions run as the host's action buttons run them: through the
    // document node, with the host's own window; the file comes from the
    // dialog the host set.
    FXBase::ScriptedFileDialog dialog;
    // The node keeps a pointer to this local dialog, which is why it is set back to null after the
    // last action. Each answer is queued just before the action that takes it.
    root->SetFileDialog(&dialog);
    FXBase::Node& host = *root;
    int ownerWindow = 0;
    dialog.AddAnswer(m_folder / "sparks.bin");
    host.RunAction("Export Data to Realflow", &ownerWindow);
    Fwd::RealflowBinFile last;
    ASSERT_TRUE(last.Load(m_folder / "sparks000029.bin"));
    // The numbering starts at 0, so 30 frames end at 29.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "sparks000030.bin"));
    ASSERT_EQ(last.m_numParticles, int32_t(kRootCapacity));
    // A single particle away from the origin in x or y is enough: it shows that the system's jobs
    // really ran while the layer was rendered.
    bool moved = false;
    for (const auto& particle : last.m_particles)
        moved = moved || particle.m_position[0] != 0.0f || particle.m_position[1] != 0.0f;
    EXPECT_TRUE(moved);

    // The Realflow resource of a later project reads the exported sequence.
    auto realflow = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    // Naming the first file is enough: the resource finds the rest of the numbered sequence by
    // itself.
    ASSERT_TRUE(realflow->Load(m_folder / "sparks000000.bin", false));
    EXPECT_EQ(realflow->m_frameFiles.size(), 30u);
    EXPECT_EQ(realflow->GetParticles()->GetParticleCount(), kRootCapacity);

    // The current frame as the player left it, through the frame export.
    dialog.AddAnswer(m_folder / "sparks.lwo");
    host.RunAction("Export to Lightwave (.LWO)", &ownerWindow);
    const std::string object = TestSupport::TempFolder::Read(m_folder / "sparks.lwo");
    // Checked first because substr throws when it starts past the end. An IFF file opens with a
    // four byte tag and a four byte size, so its type is at offset 8.
    ASSERT_GE(object.size(), 12u);
    EXPECT_EQ(object.substr(8, 4), "LWO2");

    dialog.AddAnswer(m_folder / "sparks.pba");
    host.RunAction("Bake Sequence for Android", &ownerWindow);
    root->SetFileDialog(nullptr);
    Core::FileStream stream;
    ASSERT_TRUE(stream.Open(m_folder / "sparks.pba"));
    HalvenmarkResource::BakedParticleAnimation animation;
    ASSERT_TRUE(animation.Load(stream));
    EXPECT_EQ(animation.m_numTracks, int32_t(kRootCapacity));

    // A later project imports the bake as its resource.
    auto importer = Core::MakeRefAdopted(new LoadBakedParticleAnimation());
    // Import takes no path; it reads the one stored in this property, which therefore has to be
    // set first.
    importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)
        ->SetValueString(m_folder / "sparks.pba");
    Core::Ref<FXBase::Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    auto* baked = FXBase::ResourceCast<FXBase::BakedParticleAnimation>(resource.Get());
    ASSERT_NE(baked, nullptr);
    ASSERT_NE(baked->GetData(), nullptr);
    EXPECT_EQ(baked->GetData()->m_numTracks, int32_t(kRootCapacity));
}

} // namespace
} // namespace Halvenmark::FwdFX
