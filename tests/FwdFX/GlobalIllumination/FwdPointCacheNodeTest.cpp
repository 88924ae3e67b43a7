/*
 * Drives the point cache wrapper by direct property edits and then by loading a small project
 * layer. In the first test, edits reach the engine node through UpdateEngineNode, and a reset
 * event clears the engine's generated flag. In the second, the layer text is read into the
 * fixture's document, and the engine nodes are looked up under the root's scene to see that
 * properties and links arrived. The fixture supplies the factory manager and the current document
 * around each test.
 */
#include "FwdFX/GlobalIllumination/FwdPointCacheNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The point cache's wrapper: its properties drive the engine node, and a
// project's layer loads it with its objects linked and lights find it.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Builds a layer of three effects tied together by guid. R-1 is the root and lists C-1 and O-1 as
// its children, while C-1 names O-1 as its "Objects" input. Changing a guid means changing the
// links that name it as well. The time segment is the same for the layer and its three effects.
std::string PointCacheLayer()
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Writes a single-channel property element; name and value go in unescaped, so they must not
    // hold XML special characters.
    const auto prop = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/><ChildLink guid=\"O-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1\" name=\"Shape\" guid=\"O-1\" rect=\"200 30 330 52\">\n" +
           time +
           "</Effect>\n"
           "<Effect classId=\"986958A8-3EE7-45E9-B16F-E45AB2FAF0A1\" name=\"Points\" guid=\"C-1\" rect=\"0 30 130 52\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prop("Show Points", "1") +
           prop("Max Num Points (Millions)", "2") + prop("Dynamic", "0") + prop("Point Density", "0.5") +
           "</GRP></PropertyManager>\n"
           "<InputLinks><InputLink guid=\"O-1\" inputName=\"Objects\"/></InputLinks>\n"
           "</Effect>\n"
           "</Layer>\n";
}

class FwdPointCacheNodeTest : public ::testing::Test
{
protected:
    // The factories are registered before the document is made, so class IDs in a layer can be
    // matched to node types by the time a test reads one.
    void SetUp() override
    {
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
    }
    // Undoes SetUp in reverse: the current document is cleared before the document is destroyed,
    // so the global pointer is not left dangling, and the factories are released after that.
    void TearDown() override
    {
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

TEST_F(FwdPointCacheNodeTest, EditsReachTheEngineNode)
{
    FwdPointCacheNode node;
    ASSERT_TRUE(node.Initialise());
    Fwd::PointCacheNode& engine = node.GetNode();
    struct Case
    {
        // The property counts in units of 2^20 points, not 1,000,000.
        float millions;
        uint32_t capacity;
    };
    // 3 gives 3 * 1048576 = 3145728 points. 0 and -4 both give 0, and 1000 is held to 255 units,
    // or 267386880 points, which still fits in 32 bits.
    for (const Case& c : {Case{3.0f, 3u << 20}, Case{0.0f, 0u}, Case{-4.0f, 0u}, Case{1000.0f, 255u << 20}})
    {
        SCOPED_TRACE(c.millions);
        Edit(node, kAttributes, "Max Num Points (Millions)", c.millions);
        node.UpdateEngineNode(nullptr);
        EXPECT_EQ(engine.m_maxPoints, c.capacity);
    }
    Edit(node, kAttributes, "Show Points", 1.0f);
    Edit(node, kAttributes, "Apply Lighting", 1.0f);
    Edit(node, kAttributes, "Dynamic", 0.0f);
    Edit(node, kAttributes, "Debug Render Level", 3.0f);
    Edit(node, kAttributes, "Point Density", 2.0f);
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_showPoints, 1);
    EXPECT_EQ(engine.m_applyLighting, 1);
    EXPECT_EQ(engine.m_dynamic, 0);
    EXPECT_EQ(engine.m_debugRenderLevel, 3);
    EXPECT_FLOAT_EQ(engine.m_pointDensity.m_value, 2.0f);
    EXPECT_EQ(engine.m_shader, nullptr);
    for (const char* name : {"Show Points", "Apply Lighting", "Dynamic"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    EXPECT_FALSE(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds.empty());

    // A reset drops the cache so that the next frame generates anew.
    engine.m_pointsGenerated = 1;
    FXBase::ResetStateEvent reset;
    // No frame is rendered in this test, so the flag was set by hand to give the event something
    // to clear.
    node.HandleEvent(&reset);
    EXPECT_EQ(engine.m_pointsGenerated, 0);
}

TEST_F(FwdPointCacheNodeTest, AProjectLoadsTheCacheWithItsObjectsAndALightFindsIt)
{
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), PointCacheLayer());
    ASSERT_NE(read, nullptr);
    // The node hierarchy owns the scene that the loaded engine nodes hang from, so the lookup
    // starts at its root; a root of another type ends the test.
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::PointCacheNode* cache = nullptr;
    Fwd::ObjectNode* object = nullptr;
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        // Children are told apart by type rather than by position, so the order of the child links
        // does not matter to the test.
        if (auto* found = dynamic_cast<Fwd::PointCacheNode*>(scene.m_root.GetChild(i)))
            cache = found;
        if (auto* found = dynamic_cast<Fwd::ObjectNode*>(scene.m_root.GetChild(i)))
            object = found;
    }
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(cache->m_showPoints, 1);
    EXPECT_EQ(cache->m_dynamic, 0);
    // The layer's 2 becomes 2 * 1048576 = 2097152 points.
    EXPECT_EQ(cache->m_maxPoints, 2u << 20);
    EXPECT_FLOAT_EQ(cache->m_pointDensity.m_value, 0.5f);
    ASSERT_EQ(cache->m_objectsInput.GetNumNodes(), 1);
    // Comparing pointers shows that the input link leads to the very object in the scene, not to a
    // second one made for the link.
    EXPECT_EQ(cache->m_objectsInput.GetNode(0), object);

    // A light finds the scene's cache through the frame's node list.
    Core::Array<Scenegraph::BaseNode*> nodes;
    nodes.Add(cache);
    Fwd::RenderContext ctx;
    ctx.m_time = 1.0f;
    // The context holds only the address of the list, so the list has to outlive the call below.
    ctx.m_sceneNodes = &nodes;
    Fwd::LightNode light;
    // The light is not part of the scene; the context is its only way to the cache.
    EXPECT_EQ(light.FindPointCache(&ctx), cache);
}

} // namespace
} // namespace Halvenmark::FwdFX
