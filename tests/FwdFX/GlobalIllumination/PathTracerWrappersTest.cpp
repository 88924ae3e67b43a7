/*
 * Checks two wrappers that drive a path tracer: one for the viewport and one that bakes lighting
 * to files. Property edits reach the engine nodes through UpdateEngineNode; the baker also writes
 * clamped values back into its properties. For the baking actions, RecordingBaker stands in for
 * layer rendering and RecordingAnimation for the animation writer, while a scripted dialog
 * supplies paths in a folder that the fixture makes and removes. The tests then compare the
 * recorded frames, calls and files with the requested range or keyframes.
 */
#include "FwdFX/GlobalIllumination/FwdLightingBakerNode.h"
#include "FwdFX/GlobalIllumination/FwdViewportPathTracerNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/File/Stream.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/WrapperTestSupport.h"

// The document sides of the viewport path tracer and the baked lighting
// generator: declarations, queries, the values they write (clamped ones
// written back), and the baking actions with a scripted dialog, files in a
// temporary folder and the layer's frames recorded instead of rendered.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Options;

constexpr const char* kViewportClassId = "B1D46F30-E1C3-4D5F-BDDF-D0D5E10A036E";
constexpr const char* kBakerClassId = "C3612F1D-56DB-00E9-9161-96CE31843228";

TEST(ViewportPathTracerWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kViewportClassId);
    ASSERT_NE(dynamic_cast<FwdViewportPathTracerNode*>(row.Get()), nullptr);
    FwdViewportPathTracerNode& node = *static_cast<FwdViewportPathTracerNode*>(row.Get());
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Path Tracer Shader = 0", "Lighting Mode = 0",
                                        "Num Rays Per Pixel = 2", "Refinement Mode = 0",
                                        "Max Refinement Iterations = 100", "Min Visible Refinement Iterations = 0",
                                        "Direct Illumination Scale = 1", "Indirect Illumination Scale = 1",
                                        "Previous Frame Blend = 0", "Emissive Surface Intensity Scale = 1"}));
    // Option values are not list positions: there is no value 2, so the third entry, Final
    // Gathering, has the value 3. Code that used the list index would select the wrong mode.
    EXPECT_EQ(Options(node, kAttributes, "Lighting Mode"),
              "0:Bidirectional Path Trace|1:Ambient Occlusion|3:Final Gathering|4:Path Trace to Skybox");
    EXPECT_EQ(Options(node, kAttributes, "Refinement Mode"),
              "0:Infinite - Continuously Refine|1:Fixed Iteration Count|2:Fixed Iterations Then Reset");
    for (const char* name : {"Lighting Mode", "Refinement Mode"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    for (const char* name : {"Shader", "Path Tracer Shader"})
        EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << name;
    // The maximum can be edited only while refinement stops or restarts.
    for (const auto& [mode, enabled] : std::initializer_list<std::pair<float, bool>>{{0.0f, false}, {1.0f, true}, {2.0f, true}})
    {
        Edit(node, kAttributes, "Refinement Mode", mode);
        // No update runs between the edit and the query, so the answer follows the property itself
        // and not the engine node.
        EXPECT_EQ(Ask(node, FXBase::kQueryFlag12, kAttributes, "Max Refinement Iterations").m_kind12Flag, enabled)
            << mode;
    }
    EXPECT_STREQ(node.GetNodeTypeName(), "Viewport Path Tracer");
}

TEST(ViewportPathTracerWrapperTest, EditsReachTheEngineNodeAndEventsResetIt)
{
    auto held = Core::MakeRefAdopted(new FwdViewportPathTracerNode());
    FwdViewportPathTracerNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::ViewportPathTracerNode& engine = node.GetNode();
    // Values are chosen away from the defaults, for example 16 rays against 2 and 40 iterations
    // against 100.
    Edit(node, kAttributes, "Lighting Mode", 3.0f);
    Edit(node, kAttributes, "Num Rays Per Pixel", 16.0f);
    Edit(node, kAttributes, "Refinement Mode", 2.0f);
    Edit(node, kAttributes, "Max Refinement Iterations", 40.0f);
    Edit(node, kAttributes, "Min Visible Refinement Iterations", 5.0f);
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_pathTracer.m_lightingMode, 3);
    // The ray count lands in the path tracer's ambient occlusion field, even though the lighting
    // mode here is 3.
    EXPECT_EQ(engine.m_pathTracer.m_numAmbientOcclusionRaysPerPixel, 16);
    EXPECT_EQ(engine.m_refinementMode, 2u);
    EXPECT_EQ(engine.m_maxRefinementIterations, 40u);
    EXPECT_EQ(engine.m_minVisibleRefinementIterations, 5u);
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.m_pathTracer.m_shader.Get(), nullptr);
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Direct Illumination Scale", 0.5f, &engine.m_directIlluminationScale},
                                        {"Indirect Illumination Scale", 2.0f, &engine.m_indirectIlluminationScale},
                                        {"Previous Frame Blend", 0.25f, &engine.m_previousFrameBlend},
                                        {"Emissive Surface Intensity Scale", 3.0f,
                                         &engine.m_emissiveSurfaceIntensityScale}});
    // Nothing renders here, so the count is set by hand. It is set again to another non-zero value
    // before the second event, which shows that each event resets it alone.
    engine.m_iterationCount = 12;
    FXBase::ResetStateEvent reset;
    node.HandleEvent(&reset);
    EXPECT_EQ(engine.m_iterationCount, 0u);
    engine.m_iterationCount = 7;
    FXBase::OutOfRangeEvent outOfRange;
    node.HandleEvent(&outOfRange);
    EXPECT_EQ(engine.m_iterationCount, 0u);
}

// ---- Baked Lighting Generator ----------------------------------------------------

// A recording double of the animation writer.
class RecordingAnimation : public LightmapAnimationRecorder
{
public:
    // The text holds width, height and rate, so one string comparison checks the three arguments
    // at once.
    void BeginRecording(uint32_t width, uint32_t height, int32_t framesPerSecond) override
    {
        m_calls.push_back("begin " + std::to_string(width) + "x" + std::to_string(height) + " " +
                          std::to_string(framesPerSecond));
    }
    void AddFrame(const uint8_t*, const Core::Matrix* transform) override
    {
        // Pixels are ignored; only the presence of a matrix is noted, under two distinct strings,
        // so that a missing one breaks the expected call list.
        m_calls.push_back(transform ? "frame" : "frame without matrix");
    }
    void Finalise() override { m_calls.push_back("finalise"); }
    bool Save(Core::Stream&) override
    {
        // Nothing goes into the stream, and returning true lets the bake report success.
        m_calls.push_back("save");
        return true;
    }
    std::vector<std::string> m_calls;
};

// The layer's frames, recorded with the passes the engine node held.
class RecordingBaker : public FwdLightingBakerNode
{
public:
    // One entry per requested layer frame, in call order; the pass count is read from the engine
    // node at that moment.
    struct Frame
    {
        double time;
        double step;
        int32_t index;
        uint32_t passes;
    };
    // Replaces the drawing of the layer, so baking can run without a renderer.
    void RenderLayerAtTime(double time, double deltaSeconds, int32_t frameIndex) override
    {
        // The frame's layer update writes the properties into the node.
        UpdateEngineNode(nullptr);
        // Reading after the update matters: a pass count placed only in the engine node would
        // already have been overwritten by the property's value.
        m_frames.push_back({time, deltaSeconds, frameIndex, GetNode().m_numRefinementPasses});
    }
    std::vector<Frame> m_frames;
};

// Gives each baking test a folder and an initialised recording node of its own.
class LightingBakerWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test name is part of the folder name, which keeps the tests of this fixture apart
        // within a run.
        m_folder = std::filesystem::temp_directory_path() /
                   ("lighting-baker-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
        m_node = Core::MakeRefAdopted(new RecordingBaker());
        // A failure here skips the test body, but GoogleTest still calls TearDown, so the folder
        // is removed.
        ASSERT_TRUE(m_node->Initialise());
    }
    void TearDown() override
    {
        m_node = nullptr;
        // The overload that takes an error code does not throw on a file system error, so a folder
        // that cannot be removed does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    // Reads the file as raw bytes. A file that cannot be opened gives an empty vector, so callers
    // check the size before they index.
    static std::vector<uint8_t> FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path m_folder;
    Core::Ref<RecordingBaker> m_node;
};

TEST_F(LightingBakerWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    // The declared order is part of the check, as for the viewport wrapper.
    EXPECT_EQ(Declared(*m_node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Octree Shader = 0", "Path Tracer Shader = 0", "Mode = 0",
                                        "Lighting Mode = 0", "Num Ambient Occlusion Rays Per Pixel = 8",
                                        "Lightmap Width = 1024", "Lightmap Height = 1024",
                                        "Num Refinement Passes = 10", "Visualise Results = 1", "Bake Keyframes = 0",
                                        "Previous Frame Blend = 0", "Emissive Surface Intensity Scale = 1"}));
    EXPECT_EQ(Options(*m_node, kAttributes, "Mode"), "0:Camera Map|1:UV Map|2:Vertex Colours");
    EXPECT_EQ(Options(*m_node, kAttributes, "Lighting Mode"), "0:Bidirectional Path Trace|1:Ambient Occlusion Only");
    // The choices run from 32 to 4096 in powers of two, but they do not limit the property: the
    // next tests store heights of 4 and 5.
    EXPECT_EQ(Options(*m_node, kAttributes, "Lightmap Height"),
              "32:32|64:64|128:128|256:256|512:512|1024:1024|2048:2048|4096:4096");
    EXPECT_EQ(Ask(*m_node, FXBase::kQueryWidget, kAttributes, "Visualise Results").m_widget, 7);
    for (const char* name : {"Shader", "Octree Shader", "Path Tracer Shader"})
        EXPECT_EQ(Ask(*m_node, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << name;
    std::vector<std::string> actions;
    m_node->GetActions(actions);
    // These strings are also the keys that RunAction takes in the tests below.
    EXPECT_EQ(actions, (std::vector<std::string>{"Bake Sequence", "Bake Frame", "Bake Keyframes"}));
    EXPECT_STREQ(m_node->GetNodeTypeName(), "Baked Lighting Generator");
    // The fixture's node is a test subclass, so the registry row is checked with a separate node.
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kBakerClassId);
    EXPECT_NE(dynamic_cast<FwdLightingBakerNode*>(row.Get()), nullptr);
}

// Sizes outside 4..4096 and passes outside 1..500 are clamped, and the
// properties show the clamped values.
TEST_F(LightingBakerWrapperTest, ClampedSizesAndPassesAreWrittenBack)
{
    // Each row gives an out-of-range or ordinary value and what should remain: a width of 2
    // becomes 4, 5000 becomes 4096, and 600 passes become 500, while 512 and 20 pass unchanged.
    const struct
    {
        const char* property;
        float given;
        uint32_t clamped;
    } cases[] = {{"Lightmap Width", 2.0f, 4},         {"Lightmap Width", 5000.0f, 4096},
                 {"Lightmap Height", 1.0f, 4},        {"Lightmap Height", 512.0f, 512},
                 {"Num Refinement Passes", 0.0f, 1},  {"Num Refinement Passes", 600.0f, 500},
                 {"Num Refinement Passes", 20.0f, 20}};
    Fwd::LightingBakeNode& engine = m_node->GetNode();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.given));
        Edit(*m_node, kAttributes, c.property, c.given);
        m_node->UpdateEngineNode(nullptr);
        // Picks the engine field that belongs to the edited property; a name other than the two
        // sizes falls through to the pass count.
        const uint32_t written = std::string(c.property) == "Lightmap Width"    ? engine.m_lightmapWidth
                                 : std::string(c.property) == "Lightmap Height" ? engine.m_lightmapHeight
                                                                                : engine.m_numRefinementPasses;
        EXPECT_EQ(written, c.clamped);
        // The property is read after the update because that is when the clamped value is written
        // back. The text has no decimals, so 2.0 shows as "4".
        EXPECT_EQ(m_node->FindProperty(kAttributes, c.property)->GetValueString(), std::to_string(c.clamped));
    }
    Edit(*m_node, kAttributes, "Mode", 2.0f);
    Edit(*m_node, kAttributes, "Visualise Results", 0.0f);
    Edit(*m_node, kAttributes, "Lighting Mode", 1.0f);
    Edit(*m_node, kAttributes, "Num Ambient Occlusion Rays Per Pixel", 32.0f);
    m_node->UpdateEngineNode(nullptr);
    // These fields are compared without a write-back check, since the given values are stored as
    // they are.
    EXPECT_EQ(engine.m_mode, 2);
    EXPECT_FALSE(engine.m_visualiseResults);
    EXPECT_EQ(engine.m_pathTracer.m_lightingMode, 1);
    EXPECT_EQ(engine.m_pathTracer.m_numAmbientOcclusionRaysPerPixel, 32);
}

// "Bake Frame" writes an uncompressed 24-bit TGA: the fixed header, the
// size as little-endian words, 24 bits and descriptor 0, then grey pixels
// (black before any map).
TEST_F(LightingBakerWrapperTest, BakeFrameWritesAGreyTga)
{
    // A width above 255 needs both bytes of the header word, and a height of 5 shows that sizes
    // need not be powers of two.
    Edit(*m_node, kAttributes, "Lightmap Width", 300.0f);
    Edit(*m_node, kAttributes, "Lightmap Height", 5.0f);
    m_node->UpdateEngineNode(nullptr);
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(PathOf("frame.tga"));
    m_node->RunAction("Bake Frame", &dialog);
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    EXPECT_EQ(dialog.GetRequests()[0].title, "Bake Image");
    EXPECT_EQ(dialog.GetRequests()[0].defaultExtension, ".tga");
    // The dialog is asked to confirm before it replaces an existing file.
    EXPECT_TRUE(dialog.GetRequests()[0].overwritePrompt);
    const std::vector<uint8_t> bytes = FileBytes(PathOf("frame.tga"));
    // An 18-byte header and 300 * 5 pixels of 3 bytes make 4518 bytes. The assertion also guards
    // the indexing below.
    ASSERT_EQ(bytes.size(), 18u + 300u * 5u * 3u);
    // The width 300 is split into 44 and 1, since 1 * 256 + 44 = 300; the height 5 gives 5 and 0.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 300 & 0xFF, 300 >> 8, 5, 0, 24, 0};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(bytes[i], header[i]) << i;

    const uint8_t map[6] = {0, 10, 20, 30, 40, 255};
    // Calling the writer directly allows known pixel values, as no map has been traced in this
    // test.
    ASSERT_TRUE(FwdLightingBakerNode::WriteLightmapTga(PathOf("grey.tga"), map, 3, 2));
    const std::vector<uint8_t> grey = FileBytes(PathOf("grey.tga"));
    ASSERT_EQ(grey.size(), 18u + 18u);
    // Each map byte is repeated for the three channels, in the order of the map: index 4 holds 40
    // and fills bytes 30 to 32 of the file.
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(grey[18 + 3 * i + c], map[i]) << i;

    // A cancelled dialog writes nothing.
    FXBase::ScriptedFileDialog cancelling;
    // No answer was added, which stands for the user cancelling.
    m_node->RunAction("Bake Frame", &cancelling);
    // Running without a dialog must also leave the folder as it was.
    m_node->RunAction("Bake Frame", nullptr);
    // The two entries are frame.tga and grey.tga from the steps above.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), std::filesystem::directory_iterator()), 2);
}

// "Bake Keyframes" renders the layer at each keyframe with 500 passes and
// writes <name>_<time><ext>; the property's passes come back afterwards.
TEST_F(LightingBakerWrapperTest, BakeKeyframesNamesEachFileAfterItsTime)
{
    // The time goes between the name and the extension, and the folder part is kept.
    EXPECT_EQ(FwdLightingBakerNode::KeyframeFileName("c:\\maps\\light.tga", 250), "c:\\maps\\light_250.tga");
    Edit(*m_node, kAttributes, "Lightmap Width", 4.0f);
    Edit(*m_node, kAttributes, "Lightmap Height", 4.0f);
    // 20 differs from both the default of 10 and the baking count of 500, so the later checks can
    // tell which value is in force.
    Edit(*m_node, kAttributes, "Num Refinement Passes", 20.0f);
    m_node->UpdateEngineNode(nullptr);
    FXBase::Property* keyed = m_node->FindProperty(kAttributes, "Bake Keyframes");
    // The property has to hold a keyframe list before keys can be added through GetKeyframes.
    ASSERT_TRUE(keyed->CreateKeyframes(false));
    for (int32_t frame : {0, 150, 400})
    {
        auto* key = new Core::KeyframeKey(1);
        key->SetFrame(frame);
        keyed->GetKeyframes()->AddKey(key);
    }
    auto* segment = new FXBase::TimeSegment();
    // The segment starts at 100 rather than 0, which gives the conversion from local key time to
    // timeline time something to do.
    segment->SetRange(100, 1000);
    m_node->GetTime().AddSegment(segment);
    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    m_node->SetLayer(layer.Get(), false);

    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(PathOf("light.tga"));
    m_node->RunAction("Bake Keyframes", &dialog);
    // The layer is a local while the node lives on in the fixture, so the node is detached first.
    // Doing this before the assertions means that a failed one cannot skip it.
    m_node->SetLayer(nullptr, false);
    ASSERT_EQ(m_node->m_frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        // The key holds a local frame, while rendering and file names use timeline time. The
        // expected time comes from the same conversion call, so this checks that baking uses it,
        // not what it computes.
        const int32_t time = m_node->GetTime().LocalToTimeline(keyed->GetKeyframes()->GetKey(uint32_t(i))->GetFrame(),
                                                               nullptr);
        EXPECT_EQ(m_node->m_frames[i].time, double(time));
        EXPECT_EQ(m_node->m_frames[i].index, int32_t(i));
        // The double updates the engine node before it records, so 500 has to survive an update
        // from the properties.
        EXPECT_EQ(m_node->m_frames[i].passes, 500u);
        EXPECT_TRUE(std::filesystem::exists(FwdLightingBakerNode::KeyframeFileName(PathOf("light.tga"), time)))
            << time;
    }
    // The engine node holds 20 again straight after the action. The further update then shows that
    // the property holds 20 too, as a leftover 500 there would return.
    EXPECT_EQ(m_node->GetNode().m_numRefinementPasses, 20u);
    m_node->UpdateEngineNode(nullptr);
    EXPECT_EQ(m_node->GetNode().m_numRefinementPasses, 20u);
}

// "Bake Sequence" records a frame every tenth of a second of the node's
// range into the writer, and none without a range.
TEST_F(LightingBakerWrapperTest, BakeSequenceRecordsAFrameEveryTenthOfASecond)
{
    // Width and height differ so that swapped arguments would show in the "begin" call.
    Edit(*m_node, kAttributes, "Lightmap Width", 32.0f);
    Edit(*m_node, kAttributes, "Lightmap Height", 16.0f);
    m_node->UpdateEngineNode(nullptr);
    {
        RecordingAnimation animation;
        FXBase::ScriptedFileDialog dialog;
        dialog.AddAnswer(PathOf("empty.bla"));
        EXPECT_TRUE(m_node->BakeSequence(&dialog, &animation));
        // Without a segment the bake still opens, finalises and saves the animation, and it
        // reports success with no frames in it.
        EXPECT_EQ(animation.m_calls, (std::vector<std::string>{"begin 32x16 10", "finalise", "save"}));
        EXPECT_TRUE(m_node->m_frames.empty());
        ASSERT_EQ(dialog.GetRequests().size(), 1u);
        EXPECT_EQ(dialog.GetRequests()[0].title, "Bake Lightmap Animation");
        EXPECT_EQ(dialog.GetRequests()[0].defaultExtension, ".bla");
    }
    auto* segment = new FXBase::TimeSegment();
    // With steps of 10 from 100, the frames fall at 100, 110, 120 and 130; the next, 140, lies
    // beyond 135.
    segment->SetRange(100, 135);
    m_node->GetTime().AddSegment(segment);
    RecordingAnimation animation;
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(PathOf("sequence.bla"));
    EXPECT_TRUE(m_node->BakeSequence(&dialog, &animation));
    // "frame" rather than "frame without matrix" shows that each of the four came with a
    // transform, and saving follows finalising.
    EXPECT_EQ(animation.m_calls,
              (std::vector<std::string>{"begin 32x16 10", "frame", "frame", "frame", "frame", "finalise", "save"}));
    ASSERT_EQ(m_node->m_frames.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        // A step of 10 timeline units goes with a delta of 0.1 seconds, matching the 10 frames per
        // second given to "begin".
        EXPECT_EQ(m_node->m_frames[i].time, 100.0 + 10.0 * double(i));
        EXPECT_EQ(m_node->m_frames[i].step, 0.1);
        EXPECT_EQ(m_node->m_frames[i].index, int32_t(i));
    }

    // The action's own writer makes a file the animation reads back.
    m_node->m_frames.clear();
    // The same dialog serves a second run, so it needs another answer; the frames were cleared so
    // that the count below covers this run alone.
    dialog.AddAnswer(PathOf("real.bla"));
    m_node->RunAction("Bake Sequence", &dialog);
    EXPECT_EQ(m_node->m_frames.size(), 4u);
    // This overload of file_size throws when the file does not exist, so a missing file fails the
    // test as well as an empty one.
    EXPECT_GT(std::filesystem::file_size(PathOf("real.bla")), 0u);
}

} // namespace
} // namespace Halvenmark::FwdFX
