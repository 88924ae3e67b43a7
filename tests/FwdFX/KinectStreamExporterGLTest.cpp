/*
 * Runs real exports to a temporary folder and parses the resulting files: header, index entries
 * and compressed planes. The fixture builds a project with one layer that holds the exporter and
 * an effect noting its render times, then fills the exporter's read-back textures by hand, so no
 * sensor is needed. A test first sets the time ranges, since they and the frame rate decide how
 * many frames come out, and then exports and compares the noted times and the file with worked
 * values.
 */
#include <gtest/gtest.h>
#include <lzf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/DepthRecording.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/Video/FwdVideoKinectSaverNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/KinectRecordingWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The Kinect stream exporter on the software device: an exporter whose
// engine node holds read-back copies of an 8 x 4 colour and a 4 x 2 depth
// image renders its layer over its range and writes what it read.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::KinectStreamExporterGLTests {
namespace {

using Platform::Gpu::Format;

// A node of the layer that records the times it was rendered at.
class RecordingEffect : public FXBase::Effect
{
public:
    void Render(const FXBase::RenderContext& context) override { m_times.push_back(context.time); }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }

    // Grows over successive exports and is not reset by them, so a test that counts the renders of
    // one export has to clear it or start from empty.
    std::vector<double> m_times;
};

// Columns 0..4 opaque, 5..7 transparent with colour bits left in.
std::vector<uint32_t> ColourImage()
{
    std::vector<uint32_t> colour;
    // The low bits number the opaque texels, so a shifted row or column shows up: x = 2, y = 1
    // gives 0xFF00000A. The top byte is the alpha.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            colour.push_back(x < 5 ? 0xFF000000u | (y * 8 + x) : 0x00445566u);
    return colour;
}

// Two rows of four. Values are held to 0..1, scaled by 32767 and cut to whole numbers: 1.5 gives
// 32767, -0.2 gives 0, 0.5 gives 16383 and 0.25 gives 8191. The last value, 0.75, is within range
// but becomes 0 through the colour mask.
const std::vector<float> kDepthImage = {1.5f, -0.2f, 0.5f, 0.5f, 0.25f, 0.5f, 0.5f, 0.75f};
// Depth column 3 sits on colour column 6, whose 3 x 3 block is transparent.
const std::vector<uint16_t> kDepthPlane = {32767, 0, 16383, 0, 8191, 16383, 16383, 0};

// Owns the project, the layer's two nodes and the temporary folder. Without a device SetUp stops
// early and the members stay null, which is why each test repeats the check before using them.
class KinectStreamExporterGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        Testing::OpenProject(m_factories, m_document);
        m_scene = Core::MakeRefAdopted(new FXBase::Scene());
        m_document->AddScene(m_scene.Get());
        // Kept as a plain pointer for convenience. It is handed to the scene and not released by
        // the fixture, so it must not be used once the scene is gone.
        m_layer = new FXBase::Layer();
        m_layer->SetName("Depth");
        m_layer->GenerateGuid();
        m_scene->AddLayer(m_layer);
        m_recorder = Core::MakeRefAdopted(new RecordingEffect());
        m_recorder->GenerateNewGuid();
        m_layer->AddNode(m_recorder.Get());
        m_exporter = Core::MakeRefAdopted(new FwdVideoKinectSaverNode());
        m_exporter->GenerateNewGuid();
        m_layer->AddNode(m_exporter.Get());
        // Done after both nodes are in the layer, so that the maps take in the two of them.
        m_layer->RebuildNodeMaps();
        ASSERT_TRUE(m_exporter->Initialise());
        Fwd::VideoKinectSaverNode& engine = m_exporter->GetNode();
        const std::vector<uint32_t> colour = ColourImage();
        // Stand in for images read back from the graphics device. Their sizes are the ones the
        // file header must report.
        engine.m_colourReadBack = Staging(8, 4, Format::R8G8B8A8_Unorm, colour.data());
        engine.m_depthReadBack = Staging(4, 2, Format::R32_Float, kDepthImage.data());
        // Staging returns an empty reference when creating or locking fails, so a bad setup stops
        // here and not in the middle of an export.
        ASSERT_TRUE(engine.m_colourReadBack && engine.m_depthReadBack);
    }
    void TearDown() override
    {
        // Null when SetUp stopped early; then there is no project to close.
        if (m_document)
        {
            // The references are dropped before the project closes, and the base class takes down
            // the device last, after the exporter and its textures have been let go.
            m_exporter = nullptr;
            m_recorder = nullptr;
            m_scene = nullptr;
            Testing::CloseProject(m_factories, m_document);
        }
        DrawingGLTest::TearDown();
    }
    // A CPU-readable texture holding 32-bit texels, rows packed.
    static Core::Ref<D3D11::Texture> Staging(uint32_t width, uint32_t height, Format format, const void* texels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        if (!texture->CreateStaging(width, height, format))
            return {};
        D3D11::TextureMapping mapping;
        if (!texture->Lock(0, mapping))
            return {};
        // The copy goes row by row because the mapped texture may pad its rows: a row of width 4
        // has 16 bytes of texels, but the next one starts rowPitch bytes further on.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(mapping.data) + size_t(y) * mapping.rowPitch,
                        static_cast<const uint8_t*>(texels) + size_t(y) * width * 4, width * 4);
        texture->Unlock(0);
        return texture;
    }
    static void SetRange(FXBase::Time& time, int32_t start, int32_t end)
    {
        // Removes whatever range was there, since the cases reuse the same nodes and an earlier
        // segment would otherwise still count.
        time.RemoveAllSegments();
        auto* segment = new FXBase::TimeSegment();
        segment->SetRange(start, end);
        time.AddSegment(segment);
    }
    void SetTimes(int32_t nodeStart, int32_t nodeEnd, int32_t layerEnd)
    {
        SetRange(m_exporter->GetTime(), nodeStart, nodeEnd);
        // Far longer than any exported range, so the recorder is active at every step and its
        // count depends only on the exporter and the layer.
        SetRange(m_recorder->GetTime(), 0, 100000);
        SetRange(m_layer->GetTime(), 0, layerEnd);
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
    Core::Ref<FXBase::Scene> m_scene;
    FXBase::Layer* m_layer = nullptr;
    Core::Ref<RecordingEffect> m_recorder;
    Core::Ref<FwdVideoKinectSaverNode> m_exporter;
    TestSupport::TempFolder m_temp;
};

TEST_F(KinectStreamExporterGLTest, TheLayerIsRenderedAtEachStepOfTheRangeAndEveryFrameStored)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* what;
        const char* framerate;
        bool halfRate;
        int32_t nodeStart, nodeEnd, layerEnd;
        uint32_t frames;
        double step;
    };
    // Times are in hundredths of a second, so a step is 100 / rate. Frames are the steps that
    // start before the earlier of the node's and the layer's end: at 60 fps a range of 9 gives t =
    // 0, 1.67, 3.33, 5, 6.67 and 8.33, six frames. The end itself is excluded, so 300 at 1 fps
    // gives 3, not 4.
    const Case cases[] = {
        {"0 fps is 1", "0", false, 0, 300, 300, 3, 100.0},
        {"120 fps is 60", "120", false, 0, 9, 300, 6, 100.0 / 60.0},
        {"half of 30", "30", true, 0, 100, 300, 15, 100.0 / 15.0},
        // The limit is the node's end or the layer's end, not the layer's
        // length less the node's start.
        {"late start", "25", false, 300, 500, 500, 50, 4.0},
        {"past the layer", "10", false, 0, 1000, 200, 20, 10.0},
        {"after the layer", "10", false, 600, 700, 500, 0, 10.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Testing::Load(*m_exporter, "Framerate", c.framerate);
        SetTimes(c.nodeStart, c.nodeEnd, c.layerEnd);
        m_recorder->m_times.clear();
        // Every case writes to the same path, so each export also has to replace the file of the
        // case before it.
        const std::string path = m_temp / "take.kinect";
        ASSERT_TRUE(m_exporter->OptimiseKinectSequence(path, c.halfRate));
        // Has to stop the test on a mismatch, because the loop below indexes the times up to
        // c.frames.
        ASSERT_EQ(m_recorder->m_times.size(), c.frames);
        for (uint32_t i = 0; i < c.frames; ++i)
            EXPECT_NEAR(m_recorder->m_times[i], c.nodeStart + i * c.step, 1e-9) << i;

        const std::string bytes = TestSupport::TempFolder::Read(path);
        ASSERT_GE(bytes.size(), kDepthRecordingDataOffset);
        EXPECT_EQ(TestSupport::DescribeKinectHeader(TestSupport::KinectHeaderOf(bytes)),
                  "version 1, colour 8 x 4, depth 4 x 2, " + std::to_string(c.frames) + " frames");
        if (c.frames > 0)
        {
            // Written as a number to pin the file layout. The next test expects the first frame at
            // kDepthRecordingDataOffset, so a change to that constant alone would fail here.
            EXPECT_EQ(TestSupport::KinectEntryOf(bytes, 0).m_offset, 4800024u);
            EXPECT_EQ(TestSupport::KinectEntryOf(bytes, c.frames - 1).m_kind, 3u);
        }
        else
        {
            // An export with no frames still succeeds and leaves a file, made up of just the part
            // before the frame data.
            EXPECT_EQ(bytes.size(), kDepthRecordingDataOffset);
        }
    }
}

// Decompresses one plane. The 16 spare bytes let a plane that is too long show as a wrong size,
// and since lzf_decompress returns 0 on failure, broken data gives an empty vector that the
// callers' size checks catch.
std::vector<uint8_t> Unpack(const std::string& bytes, uint64_t offset, uint32_t size, size_t expected)
{
    std::vector<uint8_t> out(expected + 16);
    out.resize(lzf_decompress(bytes.data() + offset, size, out.data(), unsigned(out.size())));
    return out;
}

TEST_F(KinectStreamExporterGLTest, FramesHoldTheMaskedColourAndTheQuantisedDepth)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SetTimes(0, 8, 300);
    std::vector<uint32_t> colourPlane = ColourImage();
    // The expected plane keeps opaque texels as they are and clears those with zero alpha
    // completely, so the leftover 0x445566 must not reach the file.
    for (uint32_t& texel : colourPlane)
        texel = (texel >> 24) != 0 ? texel : 0;
    for (bool withColour : {false, true})
    {
        SCOPED_TRACE(withColour);
        Testing::Load(*m_exporter, "Export Colour Stream", withColour ? "1" : "0");
        const std::string path = m_temp / "take.kinect";
        ASSERT_TRUE(m_exporter->OptimiseKinectSequence(path));
        // 30 fps over 8 hundredths: t = 0, 3.33, 6.67.
        const std::string bytes = TestSupport::TempFolder::Read(path);
        ASSERT_EQ(TestSupport::KinectHeaderOf(bytes).m_frameCount, 3u);
        // Follows the end of the previous frame. Frames lie back to back with no gap, each holding
        // its colour plane, if any, and then its depth plane.
        uint64_t next = kDepthRecordingDataOffset;
        for (uint32_t i = 0; i < 3; ++i)
        {
            const DepthRecordingIndexEntry entry = TestSupport::KinectEntryOf(bytes, i);
            EXPECT_EQ(entry.m_offset, next);
            EXPECT_EQ(entry.m_colourSize != 0, withColour);
            std::vector<uint8_t> colour = Unpack(bytes, entry.m_offset, entry.m_colourSize, 8 * 4 * 4);
            if (withColour)
            {
                ASSERT_EQ(colour.size(), 8u * 4 * 4);
                EXPECT_EQ(std::memcmp(colour.data(), colourPlane.data(), colour.size()), 0);
            }
            // With no colour exported its size is 0, so the depth begins at the entry's own
            // offset. Eight 16-bit values make the 16 bytes.
            const std::vector<uint8_t> depth = Unpack(bytes, entry.m_offset + entry.m_colourSize, entry.m_depthSize, 16);
            ASSERT_EQ(depth.size(), 16u);
            std::vector<uint16_t> values(8);
            std::memcpy(values.data(), depth.data(), 16);
            EXPECT_EQ(values, kDepthPlane);
            next = entry.m_offset + entry.m_colourSize + entry.m_depthSize;
        }
        // A second export replaced the file: exactly its frames end it.
        EXPECT_EQ(bytes.size(), next);
    }
}

TEST_F(KinectStreamExporterGLTest, TheActionExportsToTheChosenPathAtHalfRate)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SetTimes(0, 100, 300);
    FXBase::ScriptedFileDialog dialog;
    const std::string path = m_temp / "chosen.kinect";
    // One answer for each action. Both name the same file, so the second count also shows that the
    // first export was replaced. One second at the default 30 fps gives 30 frames, and 15 at half
    // rate.
    dialog.AddAnswer(path);
    dialog.AddAnswer(path);
    m_exporter->RunAction("Optimise Kinect Sequence (Half FPS)", &dialog);
    EXPECT_EQ(TestSupport::KinectHeaderOf(TestSupport::TempFolder::Read(path)).m_frameCount, 15u);
    m_exporter->RunAction("Optimise Kinect Sequence", &dialog);
    EXPECT_EQ(TestSupport::KinectHeaderOf(TestSupport::TempFolder::Read(path)).m_frameCount, 30u);
}

// The failures that render nothing come first: m_times is never cleared here, so the final count
// of 30 also relies on the earlier attempts having added none.
TEST_F(KinectStreamExporterGLTest, WhatCannotBeExportedLeavesNoFileOrTheOldOne)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SetTimes(0, 100, 300);
    Fwd::VideoKinectSaverNode& engine = m_exporter->GetNode();
    const std::string path = m_temp / "take.kinect";

    // A path that cannot be written: reported, and nothing rendered.
    {
        TestSupport::ReportCapture capture;
        EXPECT_FALSE(m_exporter->OptimiseKinectSequence(m_temp / "missing/take.kinect"));
        EXPECT_FALSE(capture.Take().empty());
        EXPECT_TRUE(m_recorder->m_times.empty());
    }
    // A missing copy: no file.
    Core::Ref<D3D11::Texture> depth = engine.m_depthReadBack;
    // The good texture is kept in a local reference so that it can be put back at the end.
    engine.m_depthReadBack = nullptr;
    {
        TestSupport::ReportCapture capture;
        EXPECT_FALSE(m_exporter->OptimiseKinectSequence(path));
        EXPECT_FALSE(capture.Take().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(m_recorder->m_times.empty());

    // A depth image that cannot be read back: every frame skipped, once said.
    auto unreadable = Core::MakeRefAdopted(new D3D11::Texture());
    // Has the size and format of the good depth image but is created as an ordinary texture, not a
    // staging one, so the processor cannot map it for reading.
    ASSERT_TRUE(unreadable->Create(4, 2, 1, Format::R32_Float, false, kDepthImage.data(), 4 * 4));
    engine.m_depthReadBack = unreadable;
    {
        TestSupport::ReportCapture capture;
        // Counts as a success even though no frame can be stored: the layer is still rendered at
        // all 30 steps, and the file's header says 0 frames.
        EXPECT_TRUE(m_exporter->OptimiseKinectSequence(path));
        EXPECT_FALSE(capture.Take().empty());
    }
    EXPECT_EQ(TestSupport::KinectHeaderOf(TestSupport::TempFolder::Read(path)).m_frameCount, 0u);
    EXPECT_EQ(m_recorder->m_times.size(), 30u);
    engine.m_depthReadBack = depth;
}

} // namespace
} // namespace Halvenmark::FwdFX::KinectStreamExporterGLTests
