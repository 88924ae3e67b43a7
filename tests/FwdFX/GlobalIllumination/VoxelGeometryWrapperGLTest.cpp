/*
 * Loads grid sizes into a voxel geometry wrapper, pushes them to its engine node, and runs the
 * node's submission over a cube on a test device. The order in every step is load,
 * UpdateEngineNode, SubmitRenderJobs, and the generator is inspected after that. The node's build
 * counter and the generator's address together show whether a submission voxelised again.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelGeometryNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "D3D11/D3D11TestDevice.h"
#include "Fwd/GlobalIllumination/ObjectFileNodes.h"
#include "Fwd/GlobalIllumination/VoxelGenerator.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestPaths.h"

// The "Voxel Geometry Node" row's wrapper over the fixtures' cube on the
// software rasteriser: the document's grid reaches the voxelisation, and a
// grid height, which the grid never uses, rebuilds nothing.

namespace Halvenmark::FwdFX {
namespace {

constexpr const char* kVoxelGeometryClassId = "874EF8EC-7240-48e2-A0F0-EFA58A89BB2D";

class VoxelGeometryWrapperGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        // The pointer is tested because TearDown also runs after a test skipped for want of a
        // device. ClearState unbinds what the context still holds before the cube is cleared.
        if (m_context)
            m_context->ClearState();
        m_cube.Clear();
        D3D11GLTest::TearDown();
    }

    Fwd::Testing::ObjectFileNodes m_cube;
    Fwd::RenderContext m_ctx;
};

TEST_F(VoxelGeometryWrapperGLTest, TheDocumentGridDrivesTheGeneratorAndTheHeightRebuildsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_cube.Load(std::string(HM_TEST_ROOT) + "/fixtures/geometry/cube.obj", 1));
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kVoxelGeometryClassId);
    auto* wrapper = dynamic_cast<FwdVoxelGeometryNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::VoxelGeometryNode& node = wrapper->GetNode();
    node.m_objectInput.AddNode(m_cube.Node(0));

    Testing::Load(*wrapper, "Grid Width", "64");
    Testing::Load(*wrapper, "Grid Depth", "1024");
    wrapper->UpdateEngineNode(nullptr);
    node.SubmitRenderJobs(m_ctx, nullptr);
    ASSERT_NE(node.m_generator, nullptr);
    EXPECT_EQ(node.m_generator->m_width, 64u);
    // The document's height has not been touched here, yet the generator's comes out equal to the
    // width, 64.
    EXPECT_EQ(node.m_generator->m_height, 64u);
    EXPECT_EQ(node.m_generator->m_depth, 1024u);
    EXPECT_EQ(node.m_buildCount, 1u);
    const Fwd::VoxelGenerator* built = node.m_generator.get();

    for (const char* height : {"256", "1024", "64"})
    {
        SCOPED_TRACE(height);
        Testing::Load(*wrapper, "Grid Height", height);
        wrapper->UpdateEngineNode(nullptr);
        node.SubmitRenderJobs(m_ctx, nullptr);
        EXPECT_EQ(node.m_buildCount, 1u);
        // The address is compared as well as the count, so replacing the generator without
        // counting a build would also show.
        EXPECT_EQ(node.m_generator.get(), built);
        EXPECT_EQ(node.m_generator->m_height, 64u);
    }

    // The depth does count.
    Testing::Load(*wrapper, "Grid Depth", "64");
    wrapper->UpdateEngineNode(nullptr);
    node.SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_EQ(node.m_buildCount, 2u);
    ASSERT_NE(node.m_generator, nullptr);
    EXPECT_EQ(node.m_generator->m_depth, 64u);
    // Takes the cube's node out of the input before the wrapper goes at the end of this body and
    // TearDown clears the cube.
    node.m_objectInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::FwdFX
