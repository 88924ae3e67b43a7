/*
 * Bakes a sphere through the marching-cubes node and compares the packed result with a reference
 * computed on the CPU. A layer is read from project text, the bake calls back once per time step,
 * and the callback logs the step before rendering the layer. The logged steps show the timing,
 * while the record shows the captured cells. Further tests cover bakes that yield no frames, the
 * action that writes a file and reads it back, and grids too wide for the packed format. The layer
 * must be read before a bake starts, because the callback renders whichever layer was read last.
 */
#include "FwdFX/Meshing/FwdMarchingCubesMeshingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/File/FileStream.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "Fwd/Meshing/MarchingCubesReference.h"
#include "FwdFX/ExportLayerRendering.h"
#include "Resource/BakedSurfaceNet.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The bake of a read project's marching-cubes node on the software
// rasteriser: a 32-cell sphere graph over the node's second, stepped at 60
// layer renders a second through the export render, captured every fourth
// step and packed into a 15-frame-a-second animation.
namespace Halvenmark::FwdFX::MarchingCubesBakeTests {
namespace {

constexpr uint32_t kBakeGrid = 32;
// Has to agree with the "Sphere Radius" text in BakeLayer, or the reference describes another
// sphere.
constexpr float kBakeRadius = 0.5f;

// Root links to Mesh and Mesh to Sphere through the child guids R-1, M-1 and S-1. The method text
// goes unchanged into "Mesh Generation Method": "1" selects surface nets and "2" the sparse
// octree.
std::string BakeLayer(const char* method)
{
    // Times count in hundredths of a second: the node's 0 to 100 is the one second baked, and the
    // layer's 0 to 1000 outlasts it, so the node's range sets the length of the bake.
    const std::string layerTime =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    const std::string nodeTime =
        "<Time><Segment start=\"0\" end=\"100\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    auto number = [](const char* name, const std::string& value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    const std::string side = std::to_string(kBakeGrid);
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + layerTime +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           layerTime +
           "<CLS><ChildLink guid=\"M-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"57D5D9EE-1E0B-4b5b-8D78-23F50FB62947\" name=\"Mesh\" guid=\"M-1\" rect=\"0 30 130 52\">\n" +
           nodeTime + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + number("Grid Width", side) +
           number("Grid Height", side) + number("Grid Depth", side) + number("Mesh Generation Method", method) +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"S-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"A09C00B7-A12F-46a4-8DD6-E14C74197E7B\" name=\"Sphere\" guid=\"S-1\" rect=\"0 60 130 82\">\n" +
           nodeTime + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + number("Primitive Type", "2") +
           number("Sphere Radius", "0.5") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

struct Step
{
    // In hundredths of a second, unlike the delta next to it, which is in seconds.
    double time;
    double deltaSeconds;
    int32_t frameIndex;
};

// The reference masks of the sphere as the node samples it: texel i of a
// side of N lies at grid coordinate (i + 0.5) / N, which the grid transform
// places at ((i + 0.5) / N (1 + 2 / N) - 1 / N) 2 - 1.
std::vector<uint32_t> ReferenceWords()
{
    const int32_t n = int32_t(kBakeGrid);
    Fwd::MeshReference::ReferenceVolume v(n, n, n);
    auto place = [n](int32_t i) {
        // With N = 32, texel 0 gives 0.5 / 32 * 1.0625 - 0.03125 = -0.01465 and so -1.0293; texel
        // 31 gives +1.0293. The samples are symmetric about zero and 0.0664 apart, and the
        // outermost ones lie just beyond the -1 to 1 cube.
        const double g = (double(i) + 0.5) / n * (1.0 + 2.0 / n) - 1.0 / n;
        return g * 2.0 - 1.0;
    };
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
            {
                const double px = place(x), py = place(y), pz = place(z);
                // Signed distance to the sphere, negative inside and zero on the surface, which is
                // the level passed to the mask below.
                v.Cell(x, y, z) = float(std::sqrt(px * px + py * py + pz * pz) - kBakeRadius);
            }
    // A second pass, because a cell's mask depends on corner samples that must all have been
    // filled in. Running x innermost and z outermost also leaves the words in rising order of
    // their low 24 bits, which the comparison in the test relies on.
    std::vector<uint32_t> words;
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
            {
                const uint32_t mask = Fwd::MeshReference::SurfaceNetMask(v, x, y, z, 0.0f);
                // Masks 0 and 255 have all eight corners on one side, so no surface crosses the
                // cell. The others are packed with x in the lowest byte, then y, z and the mask: x
                // 3, y 5, z 16 and mask 15 give 0x0F100503.
                if (mask != 0 && mask != 255)
                    words.push_back(uint32_t(x) | uint32_t(y) << 8 | uint32_t(z) << 16 | mask << 24);
            }
    return words;
}

class MarchingCubesBakeGLTest : public Testing::ProjectGLTest
{
protected:
    // Reads a new layer into the test's document and returns the first marching-cubes node in it,
    // or null with a failure recorded. A second call moves m_layer to the newer layer, so a bake
    // started afterwards renders that one.
    FwdMarchingCubesMeshingNode* ReadBakeNode(const char* method)
    {
        FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), BakeLayer(method));
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return nullptr;
        m_layer = layer;
        std::vector<FXBase::Node*> nodes;
        layer->CollectNodes(nodes);
        for (FXBase::Node* node : nodes)
            if (auto* found = dynamic_cast<FwdMarchingCubesMeshingNode*>(node))
                return found;
        ADD_FAILURE() << "no marching-cubes node read";
        return nullptr;
    }

    // The export render of the layer, each step kept.
    FwdMarchingCubesMeshingNode::LayerStep Recording()
    {
        // The callback holds the fixture, not the layer: m_layer is looked up at each step, and
        // the callback must not outlive the test.
        return [this](double time, double deltaSeconds, int32_t frameIndex) {
            m_steps.push_back({time, deltaSeconds, frameIndex});
            RenderLayerForExport(m_layer, time, deltaSeconds, frameIndex);
        };
    }

    FXBase::Layer* m_layer = nullptr;
    // Grows across bakes; a test that records twice has to clear it in between.
    std::vector<Step> m_steps;
    TestSupport::TempFolder m_folder;
};

TEST_F(MarchingCubesBakeGLTest, ASecondOfSphereBakesFifteenFramesOfItsSurfaceCells)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdMarchingCubesMeshingNode* node = ReadBakeNode("1");
    ASSERT_NE(node, nullptr);
    HalvenmarkResource::BakedSurfaceNet record;
    ASSERT_TRUE(node->RecordBake(record, Recording()));

    // Asserted, not just expected, because the loop indexes sixty entries.
    ASSERT_EQ(m_steps.size(), 60u);
    for (int32_t i = 0; i < 60; ++i)
    {
        EXPECT_EQ(m_steps[i].frameIndex, i);
        // Step 30 falls at 50.0 and the last, step 59, at 98.33, so the end of the range itself is
        // not rendered.
        EXPECT_NEAR(m_steps[i].time, i * 100.0 / 60.0, 1e-9);
        EXPECT_DOUBLE_EQ(m_steps[i].deltaSeconds, 1.0 / 60.0);
    }
    // Sixty steps with every fourth captured make 15 frames.
    EXPECT_EQ(record.m_numFrames, 15);
    EXPECT_EQ(record.m_framesPerSecond, 15);
    EXPECT_EQ(uint32_t(record.m_sizeX), kBakeGrid);
    EXPECT_EQ(uint32_t(record.m_sizeY), kBakeGrid);
    EXPECT_EQ(uint32_t(record.m_sizeZ), kBakeGrid);
    ASSERT_EQ(record.m_frames.size(), 15u);

    // A still sphere: every frame holds the reference's surface cells, up to
    // the few whose corner lies on the surface within the field's half
    // precision.
    const std::vector<uint32_t> expected = ReferenceWords();
    // Guards the percentage limits below, which would mean little against an empty or tiny
    // reference.
    ASSERT_GT(expected.size(), 500u);
    // Running total of cells: frames must follow one another in m_cells without gaps, and the
    // total must match its size at the end.
    int32_t first = 0;
    for (int32_t f = 0; f < 15; ++f)
    {
        SCOPED_TRACE(f);
        const HalvenmarkResource::BakedSurfaceNet::Frame& frame = record.m_frames[f];
        EXPECT_EQ(frame.m_first, first);
        // Checked before the frame's range is used to form iterators into m_cells.
        ASSERT_TRUE(record.IsFrameValid(f));
        first += frame.m_count;
        std::vector<uint32_t> words(record.m_cells.begin() + frame.m_first,
                                    record.m_cells.begin() + frame.m_first + frame.m_count);
        // x fastest: the cell keys rise strictly.
        for (size_t i = 1; i < words.size(); ++i)
            ASSERT_LT(words[i - 1] & 0xFFFFFFu, words[i] & 0xFFFFFFu) << i;
        // Merges the two rising lists and counts words equal in position and mask. If the position
        // agrees but the mask differs, the reference moves on first and the baked word is passed
        // over next, so the cell counts as a miss.
        size_t same = 0;
        for (size_t i = 0, j = 0; i < words.size() && j < expected.size();)
        {
            if (words[i] == expected[j])
                ++same, ++i, ++j;
            else if ((words[i] & 0xFFFFFFu) < (expected[j] & 0xFFFFFFu))
                ++i;
            else
                ++j;
        }
        // For 1000 reference cells, at least 980 must match exactly and at most 1020 may be baked;
        // the second limit catches surplus cells that the first would let through.
        EXPECT_GE(double(same), 0.98 * double(expected.size()));
        EXPECT_LE(words.size(), expected.size() + expected.size() / 50);
    }
    EXPECT_EQ(record.m_cells.size(), size_t(first));
    EXPECT_EQ(record.m_cellShades, std::vector<uint8_t>(size_t(first), 255));

    // The node keeps the last frame's field; leaving its range drops it.
    ASSERT_NE(node->GetNode().GetPreviousDistanceTexture(), nullptr);
    FXBase::OutOfRangeEvent event;
    node->HandleEvent(&event);
    EXPECT_EQ(node->GetNode().GetPreviousDistanceTexture(), nullptr);
}

TEST_F(MarchingCubesBakeGLTest, OctreeNodesAndEmptyRangesBakeNoFrames)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdMarchingCubesMeshingNode* octree = ReadBakeNode("2");
    ASSERT_NE(octree, nullptr);
    HalvenmarkResource::BakedSurfaceNet sparse;
    ASSERT_TRUE(octree->RecordBake(sparse, Recording()));
    // An octree bake runs through all the steps and reports success, but captures nothing.
    EXPECT_EQ(m_steps.size(), 60u) << "the layer still steps";
    EXPECT_EQ(sparse.m_numFrames, 0);
    EXPECT_TRUE(sparse.m_cells.empty());

    // Clears the octree's sixty steps, so that the empty list checked below speaks for the second
    // bake.
    m_steps.clear();
    FwdMarchingCubesMeshingNode* dense = ReadBakeNode("1");
    ASSERT_NE(dense, nullptr);
    // Without segments the start no longer lies before the end. The bake counts this as success
    // with no steps, and still fills in the frame rate.
    dense->GetTime().RemoveAllSegments();
    ASSERT_FALSE(dense->GetTime().GetStartFrame() < dense->GetTime().GetEndFrame());
    HalvenmarkResource::BakedSurfaceNet empty;
    ASSERT_TRUE(dense->RecordBake(empty, Recording()));
    EXPECT_TRUE(m_steps.empty());
    EXPECT_EQ(empty.m_numFrames, 0);
    EXPECT_EQ(empty.m_framesPerSecond, 15);
}

// The action as the host runs it: the dialog's path, a full bake, and no
// file while no writer of the format exists; a grid wider than the words
// hold is refused before anything renders.
TEST_F(MarchingCubesBakeGLTest, TheActionWritesAFileThatLoadsBackAndRefusesWideGrids)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdMarchingCubesMeshingNode* node = ReadBakeNode("1");
    ASSERT_NE(node, nullptr);
    const std::string path = m_folder / "sphere.mba";
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(path);
    // The node keeps a pointer to this local dialog, hence the reset to null at the end of the
    // test.
    node->SetFileDialog(&dialog);
    TestSupport::ReportCapture reports;
    int ownerWindow = 0;
    // The action renders through the node's own callback, not through Recording, so m_steps stays
    // empty here and the checks further down can demand that.
    static_cast<FXBase::Node*>(node)->RunAction("Bake Sequence", &ownerWindow);
    EXPECT_EQ(dialog.GetRequests().size(), 1u);
    EXPECT_FALSE(reports.Contains(path + " was not written"));
    ASSERT_TRUE(std::filesystem::exists(path));
    {
        // The file holds the bake's frames at 15 a second over the grid.
        Core::FileStream file;
        ASSERT_TRUE(file.Open(path));
        HalvenmarkResource::BakedSurfaceNet read;
        ASSERT_TRUE(read.Load(file));
        file.Close();
        EXPECT_EQ(read.m_framesPerSecond, 15);
        EXPECT_EQ(uint32_t(read.m_sizeX), kBakeGrid);
        EXPECT_GT(read.m_numFrames, 0);
        EXPECT_GT(read.m_maxCellsPerFrame, 500);
        EXPECT_EQ(read.m_cellShades, std::vector<uint8_t>(read.m_cells.size(), 255));
    }

    // A packed word has eight bits for each coordinate, 0 to 255, so a side of 300 does not fit.
    Testing::Load(*node, "Grid Width", "300");
    // Drops the reports gathered so far, so the message looked for below stems from the refusal.
    reports.Take();
    // An answer is ready, so the false result cannot be put down to a cancelled dialog.
    dialog.AddAnswer(path);
    EXPECT_FALSE(node->BakeSequence(&dialog, Recording()));
    EXPECT_TRUE(m_steps.empty());
    EXPECT_TRUE(reports.Contains("at most 256 cells per side"));
    HalvenmarkResource::BakedSurfaceNet record;
    // The recording step refuses the grid by itself too, without going through BakeSequence.
    EXPECT_FALSE(node->RecordBake(record, Recording()));
    EXPECT_TRUE(m_steps.empty());
    node->SetFileDialog(nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::MarchingCubesBakeTests
