#include "Resource/BakedSurfaceNet.h"
#include "Resource/SurfaceNet.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "Core/File/MemStream.h"
#include "TestSupport/ReportCapture.h"

// Baked meshing animations: the ".mba" bytes, the files refused before
// anything reaches the mesher, and the surface-net mesher's cells, edges,
// windings and closed surfaces.

namespace Halvenmark::HalvenmarkResource {
namespace {

std::vector<uint8_t> SavedMeshing(const BakedSurfaceNet& record)
{
    Core::MemStream stream;
    EXPECT_TRUE(record.Save(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

bool LoadMeshing(BakedSurfaceNet& record, const std::vector<uint8_t>& bytes)
{
    Core::MemStream stream;
    auto* block = new uint8_t[bytes.size() + 1];
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    EXPECT_TRUE(stream.Open(block, bytes.size(), 1));
    return record.Load(stream);
}

int32_t MeshingWord(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Two frames of a 4^3 grid: three cells, then two; shades when asked.
void FillTwoFrames(BakedSurfaceNet& record, bool shaded)
{
    record.m_sizeX = record.m_sizeY = record.m_sizeZ = 4;
    record.m_framesPerSecond = 15;
    record.m_cells = {SurfaceNet::PackCell(1, 1, 1, 0x01), SurfaceNet::PackCell(2, 1, 1, 0x03),
                      SurfaceNet::PackCell(3, 3, 3, 0x7F), SurfaceNet::PackCell(0, 2, 1, 0x80),
                      SurfaceNet::PackCell(1, 2, 3, 0x10)};
    record.m_frames = {{0, 3}, {3, 2}};
    record.m_numFrames = 2;
    record.m_maxCellsPerFrame = 3;
    if (shaded)
        record.m_cellShades = {10, 20, 30, 40, 50};
}

TEST(BakedMeshingFileTest, SavedRecordsReadBackEqual)
{
    BakedSurfaceNet record;
    FillTwoFrames(record, true);
    const std::vector<uint8_t> bytes = SavedMeshing(record);
    ASSERT_EQ(bytes.size(), 36u + 2 * 8 + 5 * 4 + 5);
    const int32_t header[9] = {2, 2, 15, 4, 4, 4, 3, 5, 5};
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(MeshingWord(bytes, 4 * i), header[i]) << "header word " << i;

    BakedSurfaceNet read;
    ASSERT_TRUE(LoadMeshing(read, bytes));
    EXPECT_EQ(read.m_numFrames, 2);
    EXPECT_EQ(read.m_framesPerSecond, 15);
    EXPECT_EQ(read.m_maxCellsPerFrame, 3);
    EXPECT_EQ(read.m_sizeZ, 4);
    EXPECT_EQ(read.m_cells, record.m_cells);
    EXPECT_EQ(read.m_cellShades, record.m_cellShades);
    ASSERT_EQ(read.m_frames.size(), 2u);
    EXPECT_EQ(read.m_frames[1].m_first, 3);
    EXPECT_EQ(read.m_frames[1].m_count, 2);
    EXPECT_EQ(SavedMeshing(read), bytes);
}

// Without shade bytes every cell loads as 255; the loaded record then has
// them and writes them back with a shade count of T.
TEST(BakedMeshingFileTest, AFileWithoutShadesLoadsWhiteAndSavesItsShades)
{
    BakedSurfaceNet record;
    FillTwoFrames(record, false);
    const std::vector<uint8_t> bare = SavedMeshing(record);
    ASSERT_EQ(bare.size(), 36u + 2 * 8 + 5 * 4);
    EXPECT_EQ(MeshingWord(bare, 32), 0);

    BakedSurfaceNet read;
    ASSERT_TRUE(LoadMeshing(read, bare));
    EXPECT_EQ(read.m_cellShades, std::vector<uint8_t>(5, 255));
    const std::vector<uint8_t> again = SavedMeshing(read);
    ASSERT_EQ(again.size(), bare.size() + 5);
    EXPECT_EQ(MeshingWord(again, 32), 5);
    EXPECT_EQ(std::vector<uint8_t>(again.end() - 5, again.end()), std::vector<uint8_t>(5, 255));
}

// The header's total and largest counts come from the frame table: cells
// past the last frame are not written, and a stale largest count is put
// right.
TEST(BakedMeshingFileTest, SavingRecomputesTheTotalAndLargestCounts)
{
    BakedSurfaceNet record;
    FillTwoFrames(record, true);
    record.m_frames = {{0, 1}, {1, 2}};
    record.m_maxCellsPerFrame = 1;
    const std::vector<uint8_t> bytes = SavedMeshing(record);
    EXPECT_EQ(MeshingWord(bytes, 24), 2) << "largest";
    EXPECT_EQ(MeshingWord(bytes, 28), 3) << "total";
    EXPECT_EQ(MeshingWord(bytes, 32), 3) << "shades";
    EXPECT_EQ(bytes.size(), 36u + 2 * 8 + 3 * 4 + 3);
    BakedSurfaceNet read;
    ASSERT_TRUE(LoadMeshing(read, bytes));
    EXPECT_EQ(read.m_maxCellsPerFrame, 2);

    record.m_frames.push_back({4, 2});
    TestSupport::ReportCapture reports;
    Core::MemStream stream;
    EXPECT_FALSE(record.Save(stream)) << "a frame past the cells";
}

// Every refusal leaves the record empty: the counts are held against the
// file's bytes, the grid and the largest count before anything is
// allocated, and the cells against the grid before the mesher sees them.
TEST(BakedMeshingFileTest, FilesThatAreNotWhatTheyClaimAreRefused)
{
    BakedSurfaceNet record;
    FillTwoFrames(record, true);
    const std::vector<uint8_t> good = SavedMeshing(record);
    const size_t cells = 36 + 2 * 8;
    struct Edit
    {
        size_t offset;
        int32_t value;
    };
    struct Case
    {
        const char* what;
        std::vector<Edit> edits;
        size_t cut;
        const char* report;
    };
    const Case cases[] = {
        {"version 1", {{0, 1}}, 0, "bad baked meshing animation version"},
        {"version 3", {{0, 3}}, 0, "bad baked meshing animation version"},
        {"more frames than bytes", {{4, 1000000}}, 0, "need more bytes"},
        {"more cells than bytes", {{28, 50000000}, {32, 50000000}}, 0, "need more bytes"},
        {"a negative frame count", {{4, -1}}, 0, "do not make a file"},
        {"a shade count other than 0 or T", {{32, 4}}, 0, "do not make a file"},
        {"a grid side of 257", {{16, 257}}, 0, "grid side"},
        {"a largest count beyond the grid", {{12, 1}, {16, 1}, {20, 2}}, 0, "largest frame"},
        {"a frame past the cells", {{36 + 8, 4}}, 0, "leaves the"},
        {"a frame starting before the cells", {{36, -1}}, 0, "leaves the"},
        {"a frame above the largest count", {{24, 2}}, 0, "exceeds the largest"},
        {"a cell outside the grid", {{cells + 4, int32_t(SurfaceNet::PackCell(4, 0, 0, 1))}}, 0, "outside"},
        {"a cell outside a smaller grid", {{20, 3}}, 0, "outside"},
        {"a file cut short", {}, 1, "need more bytes"},
        {"a header cut short", {}, 50, "shorter than its header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        for (const Edit& edit : c.edits)
            std::memcpy(bytes.data() + edit.offset, &edit.value, sizeof edit.value);
        bytes.resize(bytes.size() - c.cut);
        TestSupport::ReportCapture reports;
        BakedSurfaceNet read;
        EXPECT_FALSE(LoadMeshing(read, bytes));
        EXPECT_TRUE(read.m_frames.empty());
        EXPECT_TRUE(read.m_cells.empty());
        EXPECT_TRUE(read.m_cellShades.empty());
        EXPECT_EQ(read.m_numFrames, 0);
        EXPECT_EQ(read.m_maxCellsPerFrame, 0);
        EXPECT_TRUE(reports.Contains(c.report)) << c.report;
    }
}

TEST(BakedMeshingFileTest, FramesPlayAtTheirRateAndStopAtTheLast)
{
    BakedSurfaceNet record;
    EXPECT_EQ(record.FrameAt(1.0f), -1) << "no frames";
    FillTwoFrames(record, true);
    const std::pair<float, int32_t> cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.066f, 0}, {0.067f, 1}, {100.0f, 1}};
    for (const auto& [time, frame] : cases)
        EXPECT_EQ(record.FrameAt(time), frame) << time;
}

// ---- the mesher ----

// A mesher of a cubic grid with room for `capacity` cells.
struct CubicMesher
{
    CubicMesher(int32_t side, int32_t capacity)
    {
        grid.m_sizeX = grid.m_sizeY = grid.m_sizeZ = side;
        grid.m_maxCellsPerFrame = capacity;
        EXPECT_TRUE(net.Allocate(grid));
    }
    BakedSurfaceNet grid;
    SurfaceNet net;
};

const float* VertexOf(const SurfaceNet& net, int32_t v)
{
    return net.GetPositions() + 3 * v;
}

std::vector<std::array<uint32_t, 3>> TrianglesOf(const SurfaceNet& net)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    for (int32_t t = 0; t < net.GetTriangleCount(); ++t)
        triangles.push_back({net.GetIndices()[3 * t], net.GetIndices()[3 * t + 1], net.GetIndices()[3 * t + 2]});
    return triangles;
}

TEST(SurfaceNetTest, TheEdgeTableCountsCrossedEdges)
{
    const auto& edges = SurfaceNet::EdgeCorners();
    const std::array<std::array<uint8_t, 2>, 12> expected = {
        {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3}, {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}};
    EXPECT_EQ(edges, expected);
    const auto& crossed = SurfaceNet::CrossedEdges();
    const std::pair<uint32_t, uint16_t> cases[] = {
        {0x00, 0}, {0xFF, 0}, {0x69, 0x0FFF}, {0x01, 0x0007}, {0x03, 0x001E}, {0x80, 0x0C80}};
    for (const auto& [mask, bits] : cases)
        EXPECT_EQ(crossed[mask], bits) << std::hex << mask;
    // Complementary masks cross the same edges.
    for (uint32_t mask = 0; mask < 256; ++mask)
        ASSERT_EQ(crossed[mask], crossed[255 - mask]) << mask;
}

TEST(SurfaceNetTest, OneCellGivesOneVertexAtItsOriginAndNoTriangle)
{
    CubicMesher mesher(4, 1);
    const uint32_t cell = SurfaceNet::PackCell(2, 1, 3, 0x01);
    ASSERT_TRUE(mesher.net.Generate(&cell, 1));
    ASSERT_EQ(mesher.net.GetVertexCount(), 1);
    EXPECT_EQ(mesher.net.GetTriangleCount(), 0);
    EXPECT_EQ(VertexOf(mesher.net, 0)[0], 0.5f);
    EXPECT_EQ(VertexOf(mesher.net, 0)[1], 0.25f);
    EXPECT_EQ(VertexOf(mesher.net, 0)[2], 0.75f);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(mesher.net.GetNormals()[axis], 0.0f);
    EXPECT_EQ(mesher.net.GetGrid(), std::vector<int32_t>(64, -1));
}

// A cell whose x-edge is crossed, with the three cells before it across y
// and z: one quad. On the first row, column or layer of the grid the same
// cells make a vertex each but no quad, and the first cell is not relaxed
// although it has a neighbour.
TEST(SurfaceNetTest, CellsOnTheFirstRowColumnOrLayerMakeNoQuads)
{
    struct Case
    {
        const char* what;
        int32_t origin[3];
        int32_t triangles;
    };
    const Case cases[] = {
        {"inside", {1, 2, 2}, 2}, {"x 0", {0, 2, 2}, 0}, {"y 0", {2, 0, 2}, 0}, {"z 0", {2, 2, 0}, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int32_t x = c.origin[0], y = c.origin[1], z = c.origin[2];
        // The quad's cells sit before the first on y and z; with y or z 0
        // they sit before it on x and y or x and z instead.
        const int32_t dy = y == 0 ? 0 : 1, dz = z == 0 ? 0 : 1, dx = (y == 0 || z == 0) ? 1 : 0;
        const auto at = [&](int32_t ax, int32_t ay, int32_t az) {
            return SurfaceNet::PackCell(uint32_t(ax), uint32_t(ay), uint32_t(az), 0x01);
        };
        const std::vector<uint32_t> cells = {at(x, y, z), at(x + dx, y + dy, z), at(x, y + dy, z + dz),
                                             at(x + dx, y + 2 * dy, z + dz), at(x + 1 - dx, y, z)};
        CubicMesher mesher(5, 5);
        ASSERT_TRUE(mesher.net.Generate(cells.data(), int32_t(cells.size())));
        EXPECT_EQ(mesher.net.GetVertexCount(), 5);
        if (c.triangles == 0)
        {
            EXPECT_EQ(mesher.net.GetTriangleCount(), 0);
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_EQ(VertexOf(mesher.net, 0)[axis], float(c.origin[axis]) / 5.0f) << "not relaxed";
        }
    }
    // The inside case with exactly the quad's four cells.
    CubicMesher mesher(4, 4);
    const uint32_t quad[] = {SurfaceNet::PackCell(1, 2, 2, 0x01), SurfaceNet::PackCell(1, 1, 2, 0x01),
                             SurfaceNet::PackCell(1, 2, 1, 0x01), SurfaceNet::PackCell(1, 1, 1, 0x01)};
    ASSERT_TRUE(mesher.net.Generate(quad, 4));
    EXPECT_EQ(mesher.net.GetTriangleCount(), 2);
}

// Inverting corners 0 and 1 keeps the x-edge crossed and winds its two
// triangles the other way round.
TEST(SurfaceNetTest, InvertingTheEdgesCornersFlipsItsWinding)
{
    const auto build = [](uint32_t mask) {
        CubicMesher mesher(4, 4);
        const uint32_t cells[] = {SurfaceNet::PackCell(1, 2, 2, mask), SurfaceNet::PackCell(1, 1, 2, 0x01),
                                  SurfaceNet::PackCell(1, 2, 1, 0x01), SurfaceNet::PackCell(1, 1, 1, 0x01)};
        EXPECT_TRUE(mesher.net.Generate(cells, 4));
        return TrianglesOf(mesher.net);
    };
    const auto inside = build(0x01);
    const auto outside = build(0x02);
    ASSERT_EQ(inside.size(), 2u);
    ASSERT_EQ(outside.size(), 2u);
    // Cells 0..3 are c0, a, b, d.
    using Triangle = std::array<uint32_t, 3>;
    EXPECT_EQ(inside[0], (Triangle{3, 2, 0}));
    EXPECT_EQ(inside[1], (Triangle{1, 3, 0}));
    EXPECT_EQ(outside[0], (Triangle{3, 1, 0}));
    EXPECT_EQ(outside[1], (Triangle{2, 3, 0}));
    const auto reversed = [](const Triangle& t) { return Triangle{t[2], t[1], t[0]}; };
    const auto sameCycle = [](const Triangle& a, const Triangle& b) {
        for (int r = 0; r < 3; ++r)
            if (a[0] == b[r] && a[1] == b[(r + 1) % 3] && a[2] == b[(r + 2) % 3])
                return true;
        return false;
    };
    for (const Triangle& t : outside)
        EXPECT_TRUE(sameCycle(reversed(t), inside[0]) || sameCycle(reversed(t), inside[1]));
}

TEST(SurfaceNetTest, ListCellsVisitsZSlowest)
{
    CubicMesher mesher(4, 0);
    std::vector<uint8_t> volume(64, 0x11);
    volume[5] = 0;
    volume[6] = 255;
    EXPECT_EQ(mesher.net.CountCells(volume.data()), 62);
    std::vector<uint32_t> cells(62);
    ASSERT_EQ(mesher.net.ListCells(cells.data(), volume.data()), 62);
    size_t k = 0;
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                if (x + 4 * y + 16 * z == 5 || x + 4 * y + 16 * z == 6)
                    continue;
                ASSERT_EQ(cells[k++], SurfaceNet::PackCell(x, y, z, 0x11)) << x << " " << y << " " << z;
            }
}

// A ball of grid points inside a 12^3 grid: every edge of the mesh joins
// two triangles (once each way round), and each vertex's normal points
// away from the ball's centre, which the vertices, sitting at their cells'
// first corners, see half a cell back.
TEST(SurfaceNetTest, AClosedBlobMeshesWatertightAndFacesOutwards)
{
    const int32_t side = 12;
    const float c = 5.5f, r = 3.2f;
    std::vector<uint8_t> volume(size_t(side * side * side), 0);
    const auto inside = [&](int32_t x, int32_t y, int32_t z) {
        return (float(x) - c) * (float(x) - c) + (float(y) - c) * (float(y) - c) + (float(z) - c) * (float(z) - c) <
               r * r;
    };
    for (int32_t z = 0; z < side; ++z)
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x)
                for (int32_t k = 0; k < 8; ++k)
                    if (inside(x + (k & 1), y + ((k >> 1) & 1), z + ((k >> 2) & 1)))
                        volume[size_t(x + side * (y + side * z))] |= uint8_t(1 << k);
    BakedSurfaceNet grid;
    grid.m_sizeX = grid.m_sizeY = grid.m_sizeZ = side;
    SurfaceNet lister;
    ASSERT_TRUE(lister.Allocate(grid));
    std::vector<uint32_t> cells(size_t(lister.CountCells(volume.data())));
    ASSERT_GT(cells.size(), 50u);
    lister.ListCells(cells.data(), volume.data());

    CubicMesher mesher(side, int32_t(cells.size()));
    ASSERT_TRUE(mesher.net.Generate(cells.data(), int32_t(cells.size())));
    ASSERT_GT(mesher.net.GetTriangleCount(), 0);
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const auto& t : TrianglesOf(mesher.net))
        for (int k = 0; k < 3; ++k)
            ++directed[{t[size_t(k)], t[size_t((k + 1) % 3)]}];
    for (const auto& [edge, count] : directed)
    {
        ASSERT_EQ(count, 1) << edge.first << " " << edge.second;
        ASSERT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << " " << edge.second;
    }
    const float centre = (c - 0.5f) / float(side);
    for (int32_t v = 0; v < mesher.net.GetVertexCount(); ++v)
    {
        float along = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
            along += mesher.net.GetNormals()[3 * v + axis] * (VertexOf(mesher.net, v)[axis] - centre);
        EXPECT_GT(along, 0.0f) << "vertex " << v;
    }
    EXPECT_EQ(mesher.net.GetGrid(), std::vector<int32_t>(size_t(side * side * side), -1));
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
