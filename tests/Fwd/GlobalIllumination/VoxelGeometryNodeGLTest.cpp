#include "Fwd/GlobalIllumination/VoxelGeometryNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/VoxelGenerator.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "TestPaths.h"

// The voxel geometry node's rebuild rule on the software rasteriser, with
// two object nodes each showing its own import of the fixtures' cube.

namespace Halvenmark::Fwd {
namespace VoxelGeometryNodeTesting {

class VoxelGeometryNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
        m_handler->SetImportProperties(&m_properties);
        const std::string path = std::string(HM_TEST_ROOT) + "/fixtures/geometry/cube.obj";
        for (int i = 0; i < 2; ++i)
        {
            m_objects[i] = Core::Ref<HalvenmarkResource::Object>(m_handler->CreateObject(), Core::AdoptRef);
            ASSERT_TRUE(m_objects[i]->LoadWavefront(path, *m_handler));
            m_slots[i] = m_objects[i].Get();
            m_objectNodes[i] = std::make_unique<ObjectNode>();
            m_objectNodes[i]->m_object = &m_slots[i];
            m_objectNodes[i]->m_layerIndex = 1;
            ASSERT_NE(m_objectNodes[i]->GetRenderLayer(), nullptr);
        }
    }
    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        for (int i = 0; i < 2; ++i)
        {
            m_objectNodes[i].reset();
            m_objects[i] = nullptr;
        }
        if (m_handler)
            m_handler->SetImportProperties(nullptr);
        m_handler = nullptr;
        D3D11GLTest::TearDown();
    }

    HalvenmarkResource::ObjectImportProperties m_properties;
    Core::Ref<ObjectLoaderHandler> m_handler;
    Core::Ref<HalvenmarkResource::Object> m_objects[2];
    HalvenmarkResource::Object* m_slots[2] = {};
    std::unique_ptr<ObjectNode> m_objectNodes[2];
    RenderContext m_ctx;
};

// A generator is built on the first submission that finds an object, kept
// while the object's render layer and the grid stay, and built again when
// either changes; unlinking deletes it.
TEST_F(VoxelGeometryNodeGLTest, RebuildsOnlyWhenTheObjectOrTheGridChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Step
    {
        const char* what;
        int linked; // -1: nothing linked
        uint32_t width, depth;
        uint32_t builds;
    };
    const Step steps[] = {
        {"nothing linked", -1, 16, 4, 0},  {"an object linked", 0, 16, 4, 1}, {"the same again", 0, 16, 4, 1},
        {"a wider grid", 0, 32, 4, 2},     {"a deeper grid", 0, 32, 8, 3},    {"another object", 1, 32, 8, 4},
        {"the link removed", -1, 32, 8, 4}, {"still unlinked", -1, 32, 8, 4},
    };
    VoxelGeometryNode node;
    ASSERT_NE(node.m_marchingCubes, nullptr);
    EXPECT_EQ(node.m_objectInput.GetName(), std::string("Object"));
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        node.m_objectInput.ClearNodes();
        if (step.linked >= 0)
            node.m_objectInput.AddNode(m_objectNodes[step.linked].get());
        node.m_gridWidth = step.width;
        node.m_gridDepth = step.depth;
        node.SubmitRenderJobs(m_ctx, nullptr);
        EXPECT_EQ(node.m_buildCount, step.builds);
        HalvenmarkResource::ObjectLayer* layer =
            step.linked >= 0 ? m_objectNodes[step.linked]->GetRenderLayer() : nullptr;
        EXPECT_EQ(node.m_lastRenderObject, layer);
        ASSERT_EQ(node.m_generator != nullptr, step.linked >= 0);
        if (!node.m_generator)
            continue;
        // The generator ran over the linked layer at the node's grid.
        EXPECT_EQ(node.m_generator->m_object, layer);
        EXPECT_EQ(node.m_generator->m_width, step.width);
        EXPECT_EQ(node.m_generator->m_height, step.width);
        EXPECT_EQ(node.m_generator->m_depth, step.depth);
        EXPECT_EQ(node.m_generator->m_sliceVoxelCounts.size(), step.depth);
        EXPECT_NE(node.m_generator->m_voxelBuffer.Get(), nullptr);
    }
}

} // namespace VoxelGeometryNodeTesting
} // namespace Halvenmark::Fwd
