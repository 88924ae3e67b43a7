#include "Fwd/GlobalIllumination/SceneGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/System/NodeInput.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"

// The scene grid's gathering of linked objects and its lightmap atlas: the
// objects a link reaches, the records they get, the packing tree's growth
// and splits and the texture-space rectangles, with no effect or device.

namespace Halvenmark::Fwd {
namespace {

std::vector<std::string>& Conditions()
{
    static std::vector<std::string> conditions;
    return conditions;
}

bool KeepCondition(int, const std::string& file, int, const std::string& condition, const std::string&)
{
    Conditions().push_back(file + "|" + condition);
    return true;
}

const float kBox[6] = {-1, -1, -1, 1, 1, 1};

// Object nodes with a mesh element each (unless asked otherwise), linked
// to the grid's input as the test says.
class SceneGridTest : public ::testing::Test
{
protected:
    ObjectNode* AddObject(uint32_t width, uint32_t height, bool withElement = true)
    {
        m_objects.push_back(std::make_unique<ObjectNode>());
        ObjectNode* node = m_objects.back().get();
        node->m_lightmapWidth = int32_t(width);
        node->m_lightmapHeight = int32_t(height);
        if (withElement)
        {
            m_elements.push_back(std::make_unique<MeshRenderElement>());
            m_elements.back()->m_node = node;
            m_manager.m_meshElements.Add(m_elements.back().get());
        }
        return node;
    }

    void Gather()
    {
        Conditions().clear();
        ASSERT_TRUE(Core::AddLogHandler(&KeepCondition));
        m_grid.Gather(m_manager, m_input, kBox);
        Core::RemoveLogHandler(&KeepCondition);
    }

    void TearDown() override
    {
        m_input.ClearNodes();
        m_manager.m_meshElements.Clear();
    }

    std::vector<std::unique_ptr<ObjectNode>> m_objects;
    std::vector<std::unique_ptr<MeshRenderElement>> m_elements;
    RenderManager m_manager;
    Core::NodeInput m_input{"Objects", Core::kManyLinkInput};
    SceneGrid m_grid;
};

// The atlas grows right on a tie of areas and down only when that is
// smaller; zero-sized rectangles take no place and get no texture space.
TEST_F(SceneGridTest, TheAtlasGrowsToHoldEachRectangle)
{
    struct Place
    {
        uint32_t x, y;
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        uint32_t width, height;
        std::vector<Place> places;
    };
    constexpr uint32_t U = SceneGrid::kUnplaced;
    const Case cases[] = {
        {"one 256 square", {{256, 256}}, 256, 256, {{0, 0}}},
        {"two 256 squares", {{256, 256}, {256, 256}}, 512, 256, {{0, 0}, {256, 0}}},
        {"a 128 x 256 after a square", {{256, 256}, {128, 256}}, 384, 256, {{0, 0}, {256, 0}}},
        {"a flat one after a square grows down", {{256, 256}, {256, 32}}, 256, 288, {{0, 0}, {0, 256}}},
        {"a tie of areas grows right", {{256, 64}, {64, 256}}, 320, 256, {{0, 0}, {256, 0}}},
        {"zero-sized ones", {{0, 0}, {0, 0}}, 0, 0, {{U, U}, {U, U}}},
        {"a zero width among others", {{256, 256}, {0, 128}, {128, 128}}, 384, 256, {{0, 0}, {U, U}, {256, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_input.ClearNodes();
        for (const auto& [w, h] : c.sizes)
            m_input.AddNode(AddObject(w, h));
        Gather();
        EXPECT_EQ(m_grid.m_atlasWidth, c.width);
        EXPECT_EQ(m_grid.m_atlasHeight, c.height);
        ASSERT_EQ(m_grid.m_objects.GetCount(), int32_t(c.places.size()));
        for (int32_t i = 0; i < m_grid.m_objects.GetCount(); ++i)
        {
            SCOPED_TRACE(i);
            const SceneGrid::ObjectRecord& r = m_grid.m_objects[i];
            EXPECT_EQ(r.m_atlasX, c.places[size_t(i)].x);
            EXPECT_EQ(r.m_atlasY, c.places[size_t(i)].y);
            for (int a = 0; a < 2; ++a)
            {
                EXPECT_FALSE(std::isnan(r.m_uvOffset[a]) || std::isnan(r.m_uvScale[a]));
                if (r.m_atlasX == U)
                {
                    EXPECT_EQ(r.m_uvOffset[a], 0.0f);
                    EXPECT_EQ(r.m_uvScale[a], 0.0f);
                }
            }
            if (r.m_atlasX != U)
            {
                EXPECT_FLOAT_EQ(r.m_uvOffset[0], float(r.m_atlasX) / float(c.width));
                EXPECT_FLOAT_EQ(r.m_uvOffset[1], float(r.m_atlasY) / float(c.height));
                EXPECT_FLOAT_EQ(r.m_uvScale[0], float(r.m_width) / float(c.width));
                EXPECT_FLOAT_EQ(r.m_uvScale[1], float(r.m_height) / float(c.height));
            }
        }
    }
}

// A free 256 x 256 node split around a rectangle of its full width or of
// its full height, and around a smaller one.
TEST_F(SceneGridTest, AFreeNodeSplitsAroundTheRectangle)
{
    struct Child
    {
        uint32_t x, y, w, h;
        int32_t id;
    };
    struct Case
    {
        uint32_t w, h;
        std::vector<Child> children;
    };
    const Case cases[] = {
        {256, 128, {{0, 0, 256, 128, 7}, {0, 128, 256, 128, -1}}},
        {128, 256, {{0, 0, 128, 256, 7}, {128, 0, 128, 256, -1}}},
        {64, 32, {{0, 0, 64, 32, 7}, {64, 0, 192, 32, -1}, {0, 32, 64, 224, -1}, {64, 32, 192, 224, -1}}},
        {256, 256, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        SceneGrid::AtlasNode node;
        node.m_width = node.m_height = 256;
        ASSERT_TRUE(node.Insert(c.w, c.h, 7));
        ASSERT_EQ(node.m_children.GetCount(), int32_t(c.children.size()));
        EXPECT_EQ(node.m_id, c.children.empty() ? 7 : -1);
        for (int32_t i = 0; i < node.m_children.GetCount(); ++i)
        {
            const SceneGrid::AtlasNode& child = node.m_children[i];
            const Child& e = c.children[size_t(i)];
            EXPECT_EQ(child.m_x, e.x);
            EXPECT_EQ(child.m_y, e.y);
            EXPECT_EQ(child.m_width, e.w);
            EXPECT_EQ(child.m_height, e.h);
            EXPECT_EQ(child.m_id, e.id);
        }
        EXPECT_FALSE(node.Insert(300, 10, 8)) << "wider than the node";
    }
}

// A directly linked object node is gathered without its object children;
// under a plain group node every object node is, its children too. A node
// without mesh elements gets no record and no object index.
TEST_F(SceneGridTest, LinksReachObjectsDirectlyOrThroughGroups)
{
    ObjectNode* direct = AddObject(16, 16);
    ObjectNode* directChild = AddObject(16, 16);
    direct->AddChild(directChild);
    Scenegraph::Node group;
    ObjectNode* first = AddObject(32, 16);
    ObjectNode* bare = AddObject(64, 64, false);
    ObjectNode* nested = AddObject(8, 8);
    group.AddChild(first);
    group.AddChild(bare);
    first->AddChild(nested);
    m_input.AddNode(direct);
    m_input.AddNode(&group);
    Gather();
    ASSERT_EQ(m_grid.m_objects.GetCount(), 3);
    EXPECT_EQ(m_grid.m_numObjects, 3u);
    const ObjectNode* expected[3] = {direct, first, nested};
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const SceneGrid::ObjectRecord& r = m_grid.m_objects[i];
        EXPECT_EQ(r.m_node, expected[i]);
        EXPECT_EQ(r.m_objectIndex, uint32_t(i));
        EXPECT_EQ(r.m_firstRenderElement, i);
        EXPECT_EQ(r.m_numRenderElements, 1);
        EXPECT_EQ(r.m_width, uint32_t(expected[i]->m_lightmapWidth));
    }
    EXPECT_EQ(m_grid.m_renderElements.GetCount(), 3);
    // The test's elements have no mesh: each is reported and adds nothing.
    EXPECT_EQ(m_grid.m_numTriangles, 0u);
    ASSERT_EQ(Conditions().size(), 3u);
    EXPECT_NE(Conditions()[0].find("SceneGrid.cpp|renderElement->m_mesh"), std::string::npos) << Conditions()[0];
    for (float v : m_grid.m_bounds)
        EXPECT_EQ(std::fabs(v), 1.0f);
    direct->RemoveChild(directChild);
    group.RemoveChild(first);
    group.RemoveChild(bare);
    first->RemoveChild(nested);
}

TEST_F(SceneGridTest, GridSizesRoundUpToPowersOfTwoOfAtLeastFour)
{
    const uint32_t cases[][2] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {16, 16}, {33, 64}, {64, 64}};
    for (const auto& c : cases)
        EXPECT_EQ(SceneGrid::RoundGridSize(c[0]), c[1]) << c[0];
}

} // namespace
} // namespace Halvenmark::Fwd
