/*
 * Runs the exporter on a small hand-made mesh and checks the text it writes. The fixture fills two
 * structured buffers, hangs them on a shape node and links that node to the exporter, so a test
 * only picks a path and calls WriteObjFile or ExportGeometry. The results are read back from a
 * temporary folder and compared as text with CRLF line ends. SetUp and TearDown wrap the base
 * class's own, which go first and last.
 */
#include "Fwd/Geometry/GeometryExporterNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/TempFolder.h"

// The exporter reads a linked node's GPU geometry back and writes it: the
// counts the source states are bounded by the buffers, and a sequence
// export writes one numbered file a frame.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

// A line counts only when a line break stands before it, so a match at the very start of the text
// is missed. The search resumes just past that break, which leaves the next line's own break to be
// found. The space in a prefix such as "v " keeps out longer keywords like "vt".
size_t CountLines(const std::string& text, const std::string& prefix)
{
    size_t count = 0;
    for (size_t at = text.find("\r\n" + prefix); at != std::string::npos; at = text.find("\r\n" + prefix, at + 2))
        ++count;
    return count;
}

class GeometryExporterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // This return leaves only SetUp, so each test repeats the check before it touches the
        // buffers.
        if (IsSkipped() || NoDevice())
            return;
        std::vector<float> positions;
        // Vertex i lies at (i, i / 2, -1) with w 1, so the last one, 7, is written as 7, 3.5, -1.
        for (int i = 0; i < 8; ++i)
            positions.insert(positions.end(), {float(i), float(i) * 0.5f, -1.0f, 1.0f});
        // Two triangles that leave out vertices 3 and 4, so the vertex lines cover the whole
        // buffer and not just the indexed part.
        const std::vector<int32_t> indices = {0, 1, 2, 5, 6, 7};
        m_positions = Make(8, 16, positions.data());
        m_indices = Make(6, 4, indices.data());
        m_shape.m_endTime = kLongTime;
        m_shape.m_geometry.m_vertexBuffers[0] = m_positions.Get();
        m_shape.m_geometry.m_indexBuffer = m_indices.Get();
        // More than the buffers hold, as a count read back from the GPU
        // can be.
        m_shape.m_geometry.m_vertexCount = 1000;
        m_shape.m_geometry.m_primitiveCount = 3000;
        m_exporter.m_endTime = kLongTime;
        m_exporter.m_geometry.AddNode(&m_shape);
    }
    void TearDown() override
    {
        m_exporter.m_geometry.ClearNodes();
        m_exporter.m_positionCopy = m_exporter.m_uvCopy = m_exporter.m_indexCopy = m_exporter.m_countCopy = nullptr;
        m_shape.m_geometry = GeometryBuffers();
        m_positions = m_indices = nullptr;
        D3D11GLTest::TearDown();
    }

    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    Core::Ref<D3D11::StructuredBuffer> m_positions, m_indices;
    Primitive3DNode m_shape;
    GeometryExporterNode m_exporter;
    RenderContext m_ctx;
};

TEST_F(GeometryExporterGLTest, CountsBeyondTheBuffersWriteWhatTheBuffersHold)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    ASSERT_TRUE(m_exporter.WriteObjFile(m_ctx, folder / "mesh.obj"));
    const std::string text = TestSupport::TempFolder::Read(folder / "mesh.obj");
    EXPECT_EQ(CountLines(text, "v "), 8u);
    EXPECT_EQ(CountLines(text, "f "), 2u);
    EXPECT_NE(text.find("\r\nv 7.000000 3.500000 -1.000000\r\n"), std::string::npos);
    // OBJ indices count from 1, so the triangle 5, 6, 7 becomes 6 7 8.
    EXPECT_NE(text.find("\r\nf 6 7 8\r\n"), std::string::npos);
}

TEST_F(GeometryExporterGLTest, ASequenceWritesANumberedFileEachFrameAndOtherwiseTheFirstOnly)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    m_exporter.m_filename = folder / "m.obj";
    m_exporter.m_exportSequence = 1;
    for (int frame = 0; frame < 3; ++frame)
        m_exporter.ExportGeometry(m_ctx);
    for (const char* name : {"m0.obj", "m1.obj", "m2.obj"})
        EXPECT_FALSE(TestSupport::TempFolder::Read(folder / name).empty()) << name;
    EXPECT_EQ(m_exporter.m_frameCount, 3);

    m_exporter.m_filename = folder / "single.obj";
    m_exporter.m_exportSequence = 0;
    // Back to 0, since the three sequence frames left the counter at 3 and the single export
    // belongs to the first frame.
    m_exporter.m_frameCount = 0;
    for (int frame = 0; frame < 3; ++frame)
        m_exporter.ExportGeometry(m_ctx);
    EXPECT_FALSE(TestSupport::TempFolder::Read(folder / "single.obj").empty());
    EXPECT_TRUE(TestSupport::TempFolder::Read(folder / "single0.obj").empty());
    EXPECT_EQ(m_exporter.m_frameCount, 3);
}

TEST_F(GeometryExporterGLTest, WithoutGeometryOrAnOpenableFileNothingIsWritten)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // The subfolder was never made, so the open fails while the geometry is still linked; the next
    // call has a usable path but no geometry.
    EXPECT_FALSE(m_exporter.WriteObjFile(m_ctx, folder / "missing/mesh.obj"));
    m_exporter.m_geometry.ClearNodes();
    EXPECT_FALSE(m_exporter.WriteObjFile(m_ctx, folder / "mesh.obj"));
    EXPECT_TRUE(TestSupport::TempFolder::Read(folder / "mesh.obj").empty());
}

} // namespace
} // namespace Halvenmark::Fwd
