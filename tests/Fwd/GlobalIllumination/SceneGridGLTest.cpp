/*
 * Puts a quad, its camera and a job-owning node under a scene's root, renders one frame and then
 * reads the grid's buffers back to the CPU. The owner node queues its job when the frame asks for
 * render jobs, and the job gathers the linked objects and builds the grid from them. The test
 * shares the grid, the input and the requested size with the job through plain pointers and fields
 * set before the frame. The checks run after the scene is gone, so they depend on the grid keeping
 * its results until it is told to release them.
 */
#include "Fwd/GlobalIllumination/SceneGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/System/NodeInput.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GlobalIllumination/GridBuildTestEffect.h"
#include "Fwd/GlobalIllumination/GridListChecks.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"
#include "TestSupport/SceneFrameCamera.h"

// The scene grid built inside a scene frame on the software rasteriser:
// the quad object's mesh elements gathered, captured in the triangle
// capture pass, turned into ray-tracing triangles by the build effect of
// the tests' own and listed into an 8^3 grid, against a CPU triangle-box
// test.

namespace Halvenmark::Fwd {
namespace {

constexpr float kBox[6] = {-1, -1, -1, 1, 1, 1};

// Gathers and builds the grid while the frame's pre-render jobs run, when
// the frame's mesh elements are listed.
class GridJob : public RenderJob
{
public:
    void Execute(RenderContext& ctx, RenderManager* renderManager) override
    {
        // Returning before the counter moves makes an unlinked job show up as zero runs in the
        // test.
        if (!renderManager || !m_grid || !m_objects)
            return;
        // Gather has to come first: Build receives only the context and the size, so it works on
        // the objects the grid already holds.
        m_grid->Gather(*renderManager, *m_objects, kBox);
        m_grid->Build(ctx, m_size);
        ++m_runs;
    }
    // Neither pointer is owned; the grid and the input must stay alive for as long as the job can
    // run.
    SceneGrid* m_grid = nullptr;
    const Core::NodeInput* m_objects = nullptr;
    uint32_t m_size = 0;
    int m_runs = 0;
};

class GridOwner : public Scenegraph::Node
{
public:
    GridOwner() { m_endTime = Scenegraph::Testing::kLongTime; }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        // The queue is handed a raw pointer, so this node's reference has to keep the job alive
        // until the frame has run it.
        static_cast<RenderManager*>(rm)->AddPreRenderJob(m_job.Get());
    }
    Core::Ref<GridJob> m_job = Core::MakeRefAdopted(new GridJob());
};

class SceneGridGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
    std::vector<uint32_t> ReadLevel(D3D11::VolumeTexture* volume, uint32_t level)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), level);
        // Four bytes make one cell: an 8^3 level of 32-bit cells is 2048 bytes and gives 512
        // words.
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
};

TEST_F(SceneGridGLTest, AFrameCapturesTheLinkedObjectAndListsItsTriangles)
{
    if (NoDevice())
        GTEST_SKIP();
    auto effect = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    const std::string text = RaytracerTesting::kGridBuildTestEffect;
    ASSERT_TRUE(effect->CreateFromMemory("GridBuildTestEffect", text.c_str(), text.size(), &includes, nullptr, 0))
        << effect->GetLastError();

    // The nodes outlive the scene, whose frame lists hold their jobs.
    Fwd::Test::QuadObjectNode quad;
    // Width and height differ so that an atlas with the two swapped would fail the size checks
    // below.
    quad.object.m_lightmapWidth = 64;
    quad.object.m_lightmapHeight = 32;
    Core::NodeInput objects("Objects", Core::kManyLinkInput);
    objects.AddNode(&quad.object);
    SceneGrid grid;
    grid.m_shader = effect;
    GridOwner owner;
    owner.m_job->m_grid = &grid;
    owner.m_job->m_objects = &objects;
    owner.m_job->m_size = 6; // rounded up to 8
    {
        Scene scene;
        scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        scene.m_root.AddChild(&quad.camera);
        scene.m_root.AddChild(&quad.object);
        scene.m_root.AddChild(&owner);
        scene.RebuildTransformPaths();
        Fwd::Test::RenderSceneFrame(*m_renderDevice, scene);
        // The children are locals of the test, so they are unlinked before the root is destroyed
        // at the end of this block.
        scene.m_root.ClearChildren();
    }
    ASSERT_EQ(owner.m_job->m_runs, 1);
    ASSERT_EQ(grid.m_objects.GetCount(), 1);
    EXPECT_EQ(grid.m_objects[0].m_numTriangles, 2u);
    EXPECT_EQ(grid.m_atlasWidth, 64u);
    EXPECT_EQ(grid.m_atlasHeight, 32u);
    ASSERT_EQ(grid.m_numTriangles, 2u);
    EXPECT_EQ(grid.m_gridSize, 8u);
    ASSERT_TRUE(grid.m_triangleBuffer && grid.m_cellCountPyramid && grid.m_cellOffsetPyramid);

    // The quad's two triangles in world space, facing -z.
    const std::vector<ShaderStructures::RaytracerTriangle> records =
        Read<ShaderStructures::RaytracerTriangle>(grid.m_triangleBuffer.Get());
    // The buffer may hold more records than the two in use; fewer would make the indexing below
    // run past the end.
    ASSERT_GE(records.size(), 2u);
    std::set<std::pair<float, float>> corners;
    std::vector<Fwd::Test::Triangle> gridTriangles;
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const ShaderStructures::RaytracerTriangle& t = records[i];
        EXPECT_EQ(t.m_bvhLeafIndex, 0xFFFFFFFFu);
        EXPECT_NEAR(std::fabs(t.m_normal.z), 1.0f, 1e-5f);
        Fwd::Test::Triangle g;
        // Both edges start at the first vertex, so each is added to that vertex and not to the
        // other edge's end.
        const Core::Vector3 world[3] = {t.m_vertex, t.m_vertex + t.m_edge0, t.m_vertex + t.m_edge1};
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(std::fabs(world[k].x), Fwd::Test::kQuadHalf, 1e-5f);
            EXPECT_NEAR(std::fabs(world[k].y), Fwd::Test::kQuadHalf, 1e-5f);
            EXPECT_NEAR(world[k].z, Fwd::Test::kQuadDepth, 1e-5f);
            // Doubling and rounding gives nearly equal corners one key: 0.499996 and 0.500004 both
            // become 1. The six triangle corners then collapse to four, because the two on the
            // shared diagonal coincide.
            corners.insert({std::round(world[k].x * 2.0f), std::round(world[k].y * 2.0f)});
            g[size_t(k)] = Fwd::Test::Transform(grid.m_gridTransform,
                                                Fwd::Test::Vec3{world[k].x, world[k].y, world[k].z}, 1.0f);
        }
        gridTriangles.push_back(g);
    }
    EXPECT_EQ(corners.size(), 4u) << "the two triangles cover the quad's corners";

    RaytracerTesting::GridReadBack r;
    r.n = 8;
    r.counts = ReadLevel(grid.m_cellCountPyramid.Get(), 0);
    r.offsets = ReadLevel(grid.m_cellOffsetPyramid.Get(), 0);
    r.occupied = Read<uint32_t>(grid.m_cellOccupyCountBuffer.Get());
    r.entries = Read<uint32_t>(grid.m_cellIndexBuffer.Get());
    EXPECT_EQ(r.entries.size(), size_t(SceneGrid::kCellIndexEntries));
    EXPECT_GT(RaytracerTesting::ExpectListsMatch(r, gridTriangles), 0u);
    // The release waits until here because every read-back above takes its data from the grid's
    // own buffers.
    grid.ReleaseBuild();
    BaseGeometry::UnbindAll();
}

} // namespace
} // namespace Halvenmark::Fwd
