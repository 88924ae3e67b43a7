/*
 * Drives the point cache node along two paths and compares its GPU buffers with values worked out
 * on the CPU. The sort tests load packed records straight into the node's buffers, run only the
 * sort, and check the result against a CPU count of the same points. The frame test builds a quad,
 * a light and a camera into a scene and renders it, so generation, lighting and sorting run as
 * they do in a frame. Both paths end in the same check, which reads the two cell volumes and the
 * record buffer from the fixture's node. The last test needs no device and pins the clamping and
 * rounding of the node's static helpers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The point cache on the software rasteriser: an object's surface turned
// into point records by a scene frame, and the two-level counting sort,
// read back and compared with the same sort done on the CPU.

namespace Halvenmark::Fwd {
namespace {


using HalvenmarkResource::RetainedVertex;
using HalvenmarkResource::RetainedVertexIndices;
using HalvenmarkResource::Test::MeshTestHandler;
using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kFrameSize = 16;
constexpr float kQuadHalf = 0.5f;
constexpr float kQuadDepth = 0.25f;
// Exactly representable in eight bits a channel.
const Core::Vector4 kQuadColour(51.0f / 255.0f, 102.0f / 255.0f, 204.0f / 255.0f, 1.0f);

using Test::FixedCamera;

// One lit quad of half-size 0.5 around (0, 0, 0.25), facing -z.
struct QuadObject
{
    // Builds the object by hand from the inside out: retained vertices and polygon, then GPU
    // streams, then material, and last the layer joins the object. The retained data and the
    // streams describe the same four corners and must stay in step if the shape changes.
    explicit QuadObject(MeshTestHandler& handler)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        auto* layer = new ObjectLayer(object.Get());
        layer->m_layerNumber = 0;
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        std::vector<float> positions;
        for (const auto& c : corners)
        {
            RetainedVertex v;
            v.position[0] = c[0] * kQuadHalf;
            v.position[1] = c[1] * kQuadHalf;
            v.position[2] = kQuadDepth;
            v.normal[2] = -1.0f;
            layer->m_retainedVertices.push_back(v);
            positions.insert(positions.end(), {v.position[0], v.position[1], v.position[2]});
        }
        auto indices = std::make_unique<RetainedVertexIndices>();
        // One polygon of four corners, which index the retained vertices just pushed.
        EXPECT_TRUE(indices->Assign({4}, {0, 1, 2, 3}));
        EXPECT_TRUE(indices->LinkPolygons());
        layer->m_retainedVertexIndices = std::move(indices);
        auto* mesh = new Mesh(layer);
        HalvenmarkResource::SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        auto* geometry = static_cast<MeshGeometry*>(handler.CreateMeshGeometry(mesh, level));
        // Stride 12 is three floats a position; the next stream has stride 4, one index a vertex
        // naming the retained vertex it came from.
        Core::BaseVertexBuffer* positionStream = handler.MakeStream(positions, 12);
        Core::BaseVertexBuffer* sourceStream = handler.MakeStream(std::vector<uint32_t>{0, 1, 2, 3}, 4);
        geometry->SetStream(positionStream, HalvenmarkResource::StreamPosition);
        geometry->SetStream(sourceStream, HalvenmarkResource::StreamSourcePoint);
        positionStream->Release();
        sourceStream->Release();
        // Two triangles that share the diagonal from corner 0 to corner 2 and wind the same way
        // round.
        geometry->SetIndexBuffer(handler.MakeIndices({0, 1, 2, 0, 2, 3}));
        geometry->m_triangleCount = 2;
        geometry->m_vertexCount = 4;
        geometry->m_polygonSizes.Add(4);
        for (uint32_t corner : {0u, 1u, 2u, 3u})
            geometry->m_polygonCorners.Add(corner);
        level->m_geometries.Add(geometry);
        mesh->CreateGPUResources();
        // The bounds are a cube of half-size 0.5, looser than the flat quad in z but still holding
        // its depth of 0.25.
        for (int i = 0; i < 3; ++i)
        {
            mesh->m_boundsMin[i] = -kQuadHalf;
            mesh->m_boundsMax[i] = kQuadHalf;
        }
        sub = new HalvenmarkResource::SubMaterial();
        sub->m_name = "Quad.Paint";
        sub->m_importedSurface.m_emissiveness = 1.0f;
        sub->m_importedSurface.m_colour = kQuadColour;
        sub->m_importedSurface.m_lit = 1;
        sub->m_importedSurface.m_backfaceCullMode = 0;
        // Copied only after the imported surface is complete; a setting changed on
        // m_importedSurface below this line would not reach m_surface.
        sub->m_surface = sub->m_importedSurface;
        material = new HalvenmarkResource::Material();
        material->AddSubMaterial(sub);
        mesh->m_material = material;
        layer->AddMesh(mesh);
        layer->m_usedMaterials.Add(material);
        layer->m_subMaterials.Add(sub);
        // Takes one more reference, after the material and the layer have both been handed the
        // pointer. The destructor gives one back.
        sub->AddRef();
        object->AddLayer(layer);
        // A plain pointer without a reference of its own. The scene's object node is given the
        // address of this member, so the QuadObject must stay in place and outlive that node.
        slot = object.Get();
    }
    ~QuadObject()
    {
        object = nullptr;
        material->Release();
        sub->Release();
    }

    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    HalvenmarkResource::Material* material = nullptr;
    HalvenmarkResource::SubMaterial* sub = nullptr;
};

// The node's smallest grids, a quarter apart as its sort expects: the
// default 256-cell volumes cost minutes to clear and read back under the
// sanitizers, and the sort does the same work at any size.
constexpr uint32_t kFine = 32;
// 8 cells a side, so one coarse cell covers 4 x 4 x 4 = 64 fine ones. Split evenly, the 65536 grid
// steps give 2048 to a fine cell and 8192 to a coarse one.
constexpr uint32_t kCoarse = kFine / 4;

struct Cell
{
    uint32_t x, y, z;
};

// Packs x and y into the first word and z and the tag into the second, so each value must stay
// below 65536 or it spills into its neighbour. MakePoint(0, 65535, 0, 3) gives 0xFFFF0000 and
// 0x00030000. The tag also fills colour and normal, which keeps two points at the same position
// apart when records are compared byte by byte.
PBGIPoint MakePoint(uint32_t qx, uint32_t qy, uint32_t qz, uint32_t tag)
{
    PBGIPoint p;
    p.m_position[0] = qx | (qy << 16);
    p.m_position[1] = qz | (tag << 16);
    p.m_colour = tag * 7u;
    p.m_normal = tag;
    return p;
}

// Undoes MakePoint's packing and leaves the node's own static CellOf to do the rounding. The mask
// on the second word drops the tag, which would otherwise be taken for part of z.
Cell CellOf(const PBGIPoint& p, uint32_t resolution)
{
    return {PointCacheNode::CellOf(p.m_position[0] & 0xFFFF, resolution),
            PointCacheNode::CellOf(p.m_position[0] >> 16, resolution),
            PointCacheNode::CellOf(p.m_position[1] & 0xFFFF, resolution)};
}

// x runs fastest, then y, then z, the order in which a volume's texels are read back. Cell (1, 2,
// 3) at resolution 8 is (3 x 8 + 2) x 8 + 1 = 209.
uint32_t Index(const Cell& c, uint32_t resolution)
{
    return (c.z * resolution + c.y) * resolution + c.x;
}

class PointCacheNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning leaves m_node null, which is why the test bodies ask about the device again
        // before they touch it.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<PointCacheNode>();
        ASSERT_NE(m_node->GetShader(), nullptr);
        m_node->m_shader = m_node->GetShader();
        m_node->m_gridResolution = kFine;
        m_node->m_coarseGridResolution = kCoarse;
    }

    void TearDown() override
    {
        // The node goes first, while the device is still there; ClearState then unbinds what the
        // context still holds before the base class tears down.
        m_node.reset();
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    // A cache buffer holding the records, as point generation leaves it,
    // with `count` as its point count (which may exceed the capacity).
    void LoadPoints(const std::vector<PBGIPoint>& points, uint32_t capacity, uint32_t count)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        // Slots past the given points hold a record at grid position 0 with tag 0xFF. Were the
        // sort to read beyond the count, these would all land in cell 0 and push its count above
        // the expected one.
        std::vector<PBGIPoint> padded(capacity, MakePoint(0, 0, 0, 0xFF));
        std::copy(points.begin(), points.begin() + std::min<size_t>(points.size(), capacity), padded.begin());
        Core::Ref<D3D11::StructuredBuffer> upload(new D3D11::StructuredBuffer, Core::AdoptRef);
        ASSERT_TRUE(upload->Create(capacity, sizeof(PBGIPoint), false, false, padded.data()));
        m_node->m_pointBuffer = cache.GetStructuredBuffer(capacity, sizeof(PBGIPoint), false, false);
        ASSERT_NE(m_node->m_pointBuffer, nullptr);
        // CopyResource needs source and destination of the same size, so both buffers are created
        // with the same capacity and record size.
        m_context->CopyResource(m_node->m_pointBuffer->m_buffer.Get(), upload->m_buffer.Get());
        // Only the first of the four words carries the count.
        const uint32_t counts[4] = {count, 0, 0, 0};
        Core::Ref<D3D11::StructuredBuffer> countUpload(new D3D11::StructuredBuffer, Core::AdoptRef);
        ASSERT_TRUE(countUpload->Create(4, 4, false, false, counts));
        m_node->m_pointCountBuffer = cache.GetStructuredBuffer(4, 4, false, false);
        ASSERT_NE(m_node->m_pointCountBuffer, nullptr);
        m_context->CopyResource(m_node->m_pointCountBuffer->m_buffer.Get(), countUpload->m_buffer.Get());
        m_node->UpdatePointDispatch();
    }

    // A missing volume gives an empty vector, so the size checks in ExpectSorted fail cleanly
    // instead of a null pointer being read. A cell takes two words, offset then count.
    std::vector<uint32_t> ReadVolume(const D3D11::VolumeTexture* volume)
    {
        std::vector<uint32_t> values;
        if (!volume)
            return values;
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        values.resize(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    // Reads whatever buffer the node holds at the time, in its full length. After a sort these are
    // the sorted records, and slots beyond the point count come back too.
    std::vector<PBGIPoint> ReadPoints()
    {
        return Platform::Gpu::Test::ReadBufferAs<PBGIPoint>(m_device, m_context,
                                                             m_node->m_pointBuffer->m_buffer.Get());
    }

    // Every cell's (offset, count) names a run holding exactly the points of
    // that cell, the runs are disjoint, and the fine cells of a coarse cell
    // lie inside the coarse cell's run.
    void ExpectSorted(const std::vector<PBGIPoint>& points)
    {
        const std::vector<uint32_t> fine = ReadVolume(m_node->m_cellOffsetCount);
        const std::vector<uint32_t> coarse = ReadVolume(m_node->m_coarseCellOffsetCount);
        ASSERT_EQ(fine.size(), size_t(kFine) * kFine * kFine * 2);
        ASSERT_EQ(coarse.size(), size_t(kCoarse) * kCoarse * kCoarse * 2);
        const std::vector<PBGIPoint> sorted = ReadPoints();

        std::vector<uint32_t> fineCounts(size_t(kFine) * kFine * kFine, 0);
        std::vector<uint32_t> coarseCounts(size_t(kCoarse) * kCoarse * kCoarse, 0);
        // The expected counts come from the input points alone, never from what the GPU wrote.
        for (const PBGIPoint& p : points)
        {
            ++fineCounts[Index(CellOf(p, kFine), kFine)];
            ++coarseCounts[Index(CellOf(p, kCoarse), kCoarse)];
        }
        // Empty coarse cells are compared as well, so a stray or doubled record shows up even in a
        // cell that no input point belongs to.
        for (size_t i = 0; i < coarseCounts.size(); ++i)
            ASSERT_EQ(coarse[i * 2 + 1], coarseCounts[i]) << "coarse cell " << i;

        // Marks the sorted slots already matched to an input point. Two identical records
        // therefore need two slots, and one surviving copy can't stand for both.
        std::vector<int> claimed(sorted.size(), 0);
        for (const PBGIPoint& p : points)
        {
            const Cell cell = CellOf(p, kFine);
            const uint32_t index = Index(cell, kFine);
            const uint32_t offset = fine[index * 2];
            const uint32_t count = fine[index * 2 + 1];
            ASSERT_EQ(count, fineCounts[index]);
            // Widened to size_t so that a wild offset can't wrap in 32 bits and pass; the loop
            // below indexes the sorted records with this range.
            ASSERT_LE(size_t(offset) + count, sorted.size());
            const Cell c = CellOf(p, kCoarse);
            const uint32_t coarseIndex = Index(c, kCoarse);
            EXPECT_GE(offset, coarse[coarseIndex * 2]);
            EXPECT_LE(offset + count, coarse[coarseIndex * 2] + coarse[coarseIndex * 2 + 1]);
            bool found = false;
            for (uint32_t k = offset; k < offset + count; ++k)
            {
                const Cell s = CellOf(sorted[k], kFine);
                EXPECT_EQ(Index(s, kFine), index) << "slot " << k;
                // Once found is set, the point claims no further slot, which leaves an equal
                // record for the next equal point. The loop still runs on to check the cell of
                // each slot in the run.
                if (std::memcmp(&sorted[k], &p, sizeof(PBGIPoint)) == 0 && claimed[k] == 0 && !found)
                {
                    claimed[k] = 1;
                    found = true;
                }
            }
            EXPECT_TRUE(found) << "point tagged " << (p.m_position[1] >> 16) << " lost";
        }
    }

    RenderContext m_ctx;
    std::unique_ptr<PointCacheNode> m_node;
};

// Loads 199 points into 512 slots, so the sort must also leave the 313 padding records out of its
// counts.
TEST_F(PointCacheNodeGLTest, SortGroupsEveryPointIntoItsCellsRun)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The grid's corners and edges (q = 0 and 65535 stay inside), several
    // points sharing a fine cell, fine cells sharing a coarse cell, and a
    // scatter.
    std::vector<PBGIPoint> points = {
        MakePoint(0, 0, 0, 1),           MakePoint(65535, 65535, 65535, 2), MakePoint(0, 65535, 0, 3),
        MakePoint(300, 300, 300, 4),     MakePoint(301, 299, 302, 5),       MakePoint(300, 300, 300, 6),
        MakePoint(1000, 300, 300, 7),    MakePoint(32767, 32768, 1, 8),     MakePoint(256, 256, 257, 9),
    };
    // The seed is fixed, but the order in which the three coordinates of one call are drawn is up
    // to the compiler. The test doesn't depend on it, since the expectations are computed from the
    // points themselves.
    std::mt19937 random(47);
    std::uniform_int_distribution<uint32_t> coordinate(0, 65535);
    // Masking z to 0..4095 squeezes the scatter into the two lowest fine layers, which is one
    // coarse layer. The 190 points then share 64 coarse cells instead of lying mostly alone.
    for (uint32_t tag = 10; tag < 200; ++tag)
        points.push_back(MakePoint(coordinate(random), coordinate(random), coordinate(random) & 0x0FFF, tag));
    LoadPoints(points, 512, static_cast<uint32_t>(points.size()));
    m_node->SortPointsIntoCells(m_ctx);
    ASSERT_NE(m_node->m_pointBuffer, nullptr);
    ExpectSorted(points);
}

TEST_F(PointCacheNodeGLTest, CountsPastTheCapacityAreHeldToIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // An append counter that ran past the buffer: only the records the
    // buffer holds are sorted, and no cell run reaches beyond it.
    std::vector<PBGIPoint> points;
    // The factors keep the coordinates inside 16 bits: at tag 64 they are 64000, 8000 and 19200.
    for (uint32_t tag = 1; tag <= 64; ++tag)
        points.push_back(MakePoint(tag * 1000, 40000 - tag * 500, tag * 300, tag));
    // A count of 1000 over a buffer of 64, with all 64 slots holding real points, so the right
    // result is exactly the input.
    LoadPoints(points, 64, 1000);
    m_node->SortPointsIntoCells(m_ctx);
    ASSERT_NE(m_node->m_pointBuffer, nullptr);
    EXPECT_EQ(m_node->m_pointBuffer->m_elementCount, 64u);
    ExpectSorted(points);
}

TEST_F(PointCacheNodeGLTest, ASceneFrameTurnsTheQuadIntoPointsOnItsSurface)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    {
        // Handler, quad and scene are declared before the nodes and so destroyed after them, which
        // keeps the quad's slot valid for as long as the object node exists.
        Core::Ref<MeshTestHandler> handler = Core::MakeRefAdopted(new MeshTestHandler);
        QuadObject quad(*handler);
        Scene scene;
        FixedCamera camera(kFrameSize);
        ObjectNode object;
        object.m_endTime = kLongTime;
        object.SetObject(&quad.slot);
        // The quad's only layer has m_layerNumber 0 and is picked here with index 1.
        object.SetLayerIndex(1);
        PointCacheNode& cache = *m_node;
        cache.m_endTime = kLongTime;
        // 262144 slots, far above the thousand or so surface points, which leaves room for the
        // aggregates appended behind them.
        cache.m_maxPoints = 1u << 18;
        cache.m_applyLighting = 1;
        // An eighth of the default density samples the grid at 64 pixels a
        // side: enough points to check, few enough to sort quickly.
        constexpr float kDensity = 0.125f;
        cache.m_pointDensity.m_value = cache.m_pointDensity.m_currentValue = kDensity;
        // A white ambient light: every point takes its own colour as light.
        LightNode ambient;
        ambient.m_endTime = kLongTime;
        ambient.m_lightType = Scenegraph::LightNode::OmniAmbient;
        for (Scenegraph::Envelope* channel : {&ambient.m_colourR, &ambient.m_colourG, &ambient.m_colourB,
                                              &ambient.m_brightness})
            channel->m_value = channel->m_currentValue = 1.0f;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&object);
        scene.m_root.AddChild(&ambient);
        scene.m_root.AddChild(&cache);
        // Comes after the last AddChild, so that the paths take in all four nodes.
        scene.RebuildTransformPaths();

        D3D11::RenderTargetCache& targets = *m_renderDevice->m_renderTargetCache;
        // The 16 x 16 frame only gives the scene somewhere to draw. The number of points follows
        // from the cache's density, not from this size.
        D3D11::RenderTarget* frame = targets.GetRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        targets.UnlockRenderTarget(frame);

        ASSERT_NE(cache.m_pointBuffer, nullptr);
        ASSERT_NE(cache.m_pointCountBuffer, nullptr);
        ASSERT_NE(cache.m_surfacePointCountBuffer, nullptr);
        // The lit cache appends its aggregates after the surface points; the
        // surface count stays apart.
        const uint32_t count = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
            m_device, m_context, cache.m_surfacePointCountBuffer->m_buffer.Get())[0];
        EXPECT_GT(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                              cache.m_pointCountBuffer->m_buffer.Get())[0],
                  count);
        // The quad spans half of the sampled side each way (a partly covered
        // edge pixel may count too).
        const uint32_t side = PointCacheNode::SamplingSize(kDensity) / 2;
        EXPECT_GE(count, side * side);
        EXPECT_LE(count, (side + 1) * (side + 1));
        const std::vector<PBGIPoint> points = ReadPoints();
        ASSERT_GE(points.size(), size_t(count));
        const uint32_t low = PointCacheNode::EncodeGridCoordinate(-kQuadHalf);
        const uint32_t high = PointCacheNode::EncodeGridCoordinate(kQuadHalf);
        const uint32_t depth = PointCacheNode::EncodeGridCoordinate(kQuadDepth);
        // The quad's 0.2, 0.4 and 0.8 scaled by 1023 are 204.6, 409.2 and 818.4, cut to whole
        // numbers and packed ten bits a channel with red lowest. The tolerance of one step allows
        // for either rounding.
        const uint32_t colour = 204u | (409u << 10) | (818u << 20);
        for (uint32_t i = 0; i < count; ++i)
        {
            const PBGIPoint& p = points[i];
            const uint32_t qx = p.m_position[0] & 0xFFFF;
            const uint32_t qy = p.m_position[0] >> 16;
            const uint32_t qz = p.m_position[1] & 0xFFFF;
            // Across the quad the bounds are strict, roughly 16384 to 49151. Depth is a single
            // value near 40959 and gets two steps of slack.
            ASSERT_TRUE(qx >= low && qx <= high && qy >= low && qy <= high) << "point " << i << " at " << qx << ", " << qy;
            ASSERT_NEAR(double(qz), double(depth), 2.0) << "point " << i;
            for (uint32_t shift : {0u, 10u, 20u})
                ASSERT_NEAR(double((p.m_colour >> shift) & 1023), double((colour >> shift) & 1023), 1.0)
                    << "point " << i;
        }
        // Cuts off the aggregates, which must not show in the cell counts. The frame has already
        // sorted these records, so this checks that the volumes describe the order they lie in;
        // the count bounds above guard against lost points.
        std::vector<PBGIPoint> generated(points.begin(), points.begin() + count);
        ExpectSorted(generated);

        // The light of each point in the point's slot, as the deferred
        // renderer packs its point lists: halves r | g << 16, b | a << 16.
        ASSERT_NE(cache.m_lightResultBuffer, nullptr);
        EXPECT_EQ(cache.m_lightingApplied, 1);
        const std::vector<uint32_t> light =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, cache.m_lightResultBuffer->m_buffer.Get());
        // Two words a point, four halves in all.
        ASSERT_GE(light.size(), size_t(count) * 2);
        for (uint32_t i = 0; i < count; ++i)
        {
            const float r = Fwd::Test::HalfToFloat(uint16_t(light[i * 2]));
            const float g = Fwd::Test::HalfToFloat(uint16_t(light[i * 2] >> 16));
            const float b = Fwd::Test::HalfToFloat(uint16_t(light[i * 2 + 1]));
            // Keeps the divisions below meaningful and rejects unlit points. Only ratios are
            // compared, 0.4 / 0.2 = 2 and 0.8 / 0.2 = 4, so the overall strength of the light is
            // left open.
            ASSERT_GT(r, 0.05f) << "point " << i;
            ASSERT_NEAR(g / r, 2.0f, 0.05f) << "point " << i;
            ASSERT_NEAR(b / r, 4.0f, 0.1f) << "point " << i;
        }
        // The root was given pointers to nodes on the stack and to the fixture's own node. They
        // are detached before the locals go, as the scene is destroyed after the nodes declared
        // below it.
        scene.m_root.ClearChildren();
    }
}

// LoadPoints is not called, so the node has no records or count. The sort must return without
// creating either volume.
TEST_F(PointCacheNodeGLTest, NoPointsLeaveTheCellsUnmade)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->SortPointsIntoCells(m_ctx);
    EXPECT_EQ(m_node->m_cellOffsetCount, nullptr);
    EXPECT_EQ(m_node->m_coarseCellOffsetCount, nullptr);
}

TEST(PointCacheNodeTest, SamplingSizeAndCapacityAreHeld)
{
    struct Case
    {
        float density;
        uint32_t size;
    };
    // Density scales a side of 512 and the result is held to 4..2048: 4.0 just reaches the top,
    // while 10.0 would give 5120 and is cut. Zero and negative densities get the minimum.
    for (const Case& c : {Case{0.0f, 4}, Case{-1.0f, 4}, Case{1.0f, 512}, Case{4.0f, 2048}, Case{10.0f, 2048}})
    {
        SCOPED_TRACE(c.density);
        EXPECT_EQ(PointCacheNode::SamplingSize(c.density), c.size);
    }
    EXPECT_EQ(PointCacheNode::MaxPointsFromMillions(0), 0u);
    // A million counts as 2^20 here, so 3 gives 3145728. Negative input gives zero instead of
    // wrapping, and 100000, which would overflow 32 bits when shifted, is held at 255.
    EXPECT_EQ(PointCacheNode::MaxPointsFromMillions(3), 3u << 20);
    EXPECT_EQ(PointCacheNode::MaxPointsFromMillions(-2), 0u);
    EXPECT_EQ(PointCacheNode::MaxPointsFromMillions(100000), 255u << 20);
    EXPECT_EQ(PointCacheNode::EncodeGridCoordinate(-1.0f), 0u);
    EXPECT_EQ(PointCacheNode::EncodeGridCoordinate(1.0f), 65535u);
    // At 256 cells each one spans 256 steps: 255 is the last step of cell 0, 256 the first of cell
    // 1, and the top coordinate 65535 stays in the last cell.
    EXPECT_EQ(PointCacheNode::CellOf(65535, 256), 255u);
    EXPECT_EQ(PointCacheNode::CellOf(255, 256), 0u);
    EXPECT_EQ(PointCacheNode::CellOf(256, 256), 1u);
}

} // namespace
} // namespace Halvenmark::Fwd
