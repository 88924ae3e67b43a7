/*
 * Tests the Realflow particle node's wrapper on its own, the cloning and envelope list of the
 * engine node, and a node read from project text. The project tests go through a fixture that sets
 * up the class factories and a current document, and its ReadNode parses the layer and finds the
 * node in the resulting scene. The layer refers to its animation by resource id 6, so a test that
 * wants tracks has to add that resource to the document before it calls ReadNode. No frame is
 * rendered here.
 */
#include "FwdFX/Particles/Core/FwdRealflowParticleNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The Realflow particle node's wrapper: its row, its property answers, and a
// project read from text whose node plays a document resource's tracks with
// the stored settings.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;

constexpr const char* kClassId = "72E6B3A3-882D-42eb-BD6E-92672B172272";

// Composes one stored property as the project text holds it. The name and value go in unescaped,
// so callers must pass text that is valid inside an XML attribute. In the layer below the resource
// link is type 2 with the id as its value, and the numbers and the colour are type 1.
std::string Prp(const char* name, int type, int channels, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"" + std::to_string(type) + "\" numChannels=\"" +
           std::to_string(channels) + "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// A 3D root holding one Realflow node on resource 6.
std::string RealflowLayer()
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // The root's ChildLink and the second Effect carry the same guid, F-1, and that is what makes
    // the node a child of the root. Changing one without the other would leave ReadNode with
    // nothing to find.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"F-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"" +
           kClassId + "\" name=\"Splash\" guid=\"F-1\" rect=\"0 30 130 52\">\n" + time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + Prp("Realflow Animation", 2, 1, "6") +
           Prp("Particle Use Fraction", 1, 1, "3") + Prp("Animation End Time", 1, 1, "4") +
           Prp("Speed", 1, 1, "2") + Prp("Colour Mid", 1, 4, "0.25,0.5,0.75,1") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

TEST(RealflowParticleNodeWrapperTest, ColoursShowAsColoursAndResourcesTakeTheirKinds)
{
    FwdRealflowParticleNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    for (const char* colour : {"Colour Start", "Colour Mid", "Colour End"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", colour).m_widget, FXBase::kWidgetColour) << colour;
    struct Case
    {
        const char* property;
        const char* classId;
    };
    // Each resource property must answer with exactly one class id, so the comparison is against a
    // whole one-element list and not a search in it.
    const Case cases[] = {{"Realflow Animation", "442AF980-738F-4E3D-8601-B47D850A7BBD"},
                          {"Shader", "758CADC4-212C-43dc-BC58-25A46F00C252"},
                          {"Texture", "D0A4CD06-9DB6-4a28-BF94-810233742698"}};
    for (const Case& c : cases)
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", c.property).m_resourceClassIds,
                  (std::vector<std::string>{c.classId}))
            << c.property;
}

TEST(RealflowParticleNodeWrapperTest, ClonesShareTheTracksAndStepAndListTheSixEnvelopes)
{
    // The set is declared before the node and the clone, so it outlives both of the raw pointers
    // to it.
    RealflowData::ParticleSet set;
    Fwd::RealflowParticleNode node;
    node.m_realflowData = &set;
    node.m_particleStep = 4;
    std::unique_ptr<Core::BaseNode> clone(node.CreateClone());
    auto* copy = dynamic_cast<Fwd::RealflowParticleNode*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The same address is expected, not equal contents: a clone refers to the one set of tracks
    // and does not copy it.
    EXPECT_EQ(copy->m_realflowData, &set);
    EXPECT_EQ(copy->m_particleStep, 4);

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    // Guards the index below, as count - 6 would be negative for a shorter list.
    ASSERT_GE(count, 6);
    const char* names[6] = {"Speed", "Particle Size", "Particle Alpha", "Scale Factor", "Anim Start Time",
                            "Anim End Time"};
    // The six are looked up from the end of the list, so envelopes listed ahead of them do not
    // matter. With a count of 10, for instance, they would be entries 4 to 9.
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(envelopes[count - 6 + i]->m_name, names[i]);
}

// Gives each test its own factory manager, with the FwdFX classes registered, and an empty current
// document to read into.
class RealflowParticleProjectTest : public ::testing::Test
{
protected:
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
    void TearDown() override
    {
        // The current document is cleared before the object is destroyed, so that the global never
        // points at a deleted document. The factories go after the document.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
    }

    // Reads the layer and returns the first Realflow node among the direct children of the scene
    // root, or null. It uses EXPECT because ASSERT cannot be used in a function that returns a
    // value, so callers have to assert the result themselves.
    Fwd::RealflowParticleNode* ReadNode()
    {
        FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), RealflowLayer());
        EXPECT_NE(read, nullptr);
        auto* root = read ? dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode()) : nullptr;
        EXPECT_NE(root, nullptr);
        if (!root)
            return nullptr;
        Fwd::Scene& scene = root->GetScene();
        for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
            if (auto* found = dynamic_cast<Fwd::RealflowParticleNode*>(scene.m_root.GetChild(i)))
                return found;
        return nullptr;
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

TEST_F(RealflowParticleProjectTest, AReadNodeTakesTheResourcesTracksAndTheStoredSettings)
{
    Core::Ref<FwdRealflowResource> realflow = Core::MakeRefAdopted(new FwdRealflowResource(nullptr));
    // Nine empty tracks are enough, since this test looks at the pointer and the capacity and
    // never plays a key.
    realflow->m_particles.m_tracks.resize(9);
    realflow->SetId(6);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(realflow.Get()));

    Fwd::RealflowParticleNode* node = ReadNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_realflowData, &realflow->m_particles);
    // The layer's "Particle Use Fraction" of 3 arrives as the step between particles.
    EXPECT_EQ(node->m_particleStep, 3);
    EXPECT_EQ(node->m_maxInstances, 30);
    // (3 + 9 / 3) x 30.
    EXPECT_EQ(node->RequiredCapacity(), 180u);
    EXPECT_FLOAT_EQ(node->m_animEndTime.GetValue(), 4.0f);
    EXPECT_FLOAT_EQ(node->m_speed.GetValue(), 2.0f);
    const float mid[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int c = 0; c < 4; ++c)
    {
        // Channel c of "Colour Mid" sits at index 4 + c, so 0.25 lands in entry 4 and 1 in entry
        // 7. The four entries before it belong to a colour the layer does not store, and they stay
        // at 1.
        EXPECT_FLOAT_EQ(node->m_colours[4 + c], mid[c]);
        EXPECT_FLOAT_EQ(node->m_colours[c], 1.0f);
    }
}

TEST_F(RealflowParticleProjectTest, AMissingResourceLeavesTheNodeWithoutTracks)
{
    Fwd::RealflowParticleNode* node = ReadNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_realflowData, nullptr);
    // The sum in the test above would still give (3 + 0 / 3) x 30 = 90 for a set without tracks,
    // so a null set has to be a case of its own that asks for no room.
    EXPECT_EQ(node->RequiredCapacity(), 0u);
    node->CheckGeometry();
    EXPECT_EQ(node->GetGeometry(), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
