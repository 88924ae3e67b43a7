/*
 * Checks how two document nodes mirror their properties into engine nodes, and how the light baker
 * stores its probes. The wrapper tests create a node, compare its declared properties and query
 * answers with fixed lists, then edit values and update before reading the engine node. The save
 * tests work in a project with a temporary folder, where the "Baked Probes" property holds a
 * resource number that leads to the stored data, while the same bytes are looked for on disk.
 * Sizes follow one rule throughout: 16 bytes, plus 156 for each probe.
 */
#include "FwdFX/Gameplay/FwdGameplayLightingNode.h"
#include "FwdFX/Gameplay/FwdGameplayRendererNode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/Gameplay/GameplaySaveTestSupport.h"
#include "TestSupport/TempFolder.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The document sides of the gameplay renderer and the gameplay light baker:
// what they declare and answer, and the values they write into their engine
// nodes.
namespace Halvenmark::FwdFX {
namespace {

// Identifies the registry row from which the test creates the node, so the row itself is tested
// along with the wrapper class.
constexpr const char* kRendererClassId = "8C8CB7FE-0EAD-40bf-A62C-915854A344E0";

TEST(GameplayRendererWrapperTest, DeclaresItsSwitchAndWritesItEveryUpdate)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kRendererClassId);
    // The dynamic_cast has to succeed before the static_cast on the next line may be relied on;
    // ASSERT ends the test otherwise.
    ASSERT_NE(dynamic_cast<FwdGameplayRendererNode*>(row.Get()), nullptr);
    FwdGameplayRendererNode& node = *static_cast<FwdGameplayRendererNode*>(row.Get());
    EXPECT_EQ(Testing::Declared(node, Testing::kAttributes), (std::vector<std::string>{"Debug Rendering = 1"}));
    EXPECT_EQ(Testing::Ask(node, FXBase::kQueryWidget, Testing::kAttributes, "Debug Rendering").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_STREQ(node.GetNodeTypeName(), "Gameplay Renderer");
    EXPECT_TRUE(node.GetEngineNode()->IsAKindOf(317));

    // Any nonzero value is stored as 1, so 5.0 gives 1 and not 5. The last row goes back to 0 to
    // show that an update also clears a flag set by an earlier one.
    const struct
    {
        float value;
        uint8_t written;
    } cases[] = {{0.0f, 0}, {1.0f, 1}, {5.0f, 1}, {0.0f, 0}};
    for (const auto& c : cases)
    {
        Testing::Edit(node, Testing::kAttributes, "Debug Rendering", c.value);
        node.Update(FXBase::UpdateContext{});
        EXPECT_EQ(node.GetNode().m_debugRendering, c.written) << c.value;
    }
}

constexpr const char* kBakerClassId = "89D29074-0735-5D44-435A-CA43C6DF6C7C";

TEST(GameplayLightBakerWrapperTest, DeclaresItsPropertiesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kBakerClassId);
    ASSERT_NE(dynamic_cast<FwdGameplayLightingNode*>(row.Get()), nullptr);
    FwdGameplayLightingNode& node = *static_cast<FwdGameplayLightingNode*>(row.Get());
    // The vectors are compared element by element, so the order of declaration counts as well as
    // each name and default.
    EXPECT_EQ(Testing::Declared(node, Testing::kAttributes),
              (std::vector<std::string>{"Shader = 0", "Octree Shader = 0", "Restart Bake = 0", "Save Baked Data = 0",
                                        "Clear Baked Data = 0", "Visualise Results = 0", "Bake Active = 1",
                                        "Lightmap Width = 2048", "Lightmap Height = 2048"}));
    EXPECT_EQ(Testing::Declared(node, "Resources"),
              (std::vector<std::string>{"Baked Probes = 0", "Baked Level Geometry = 0", "Baked Lightmap = 0"}));
    for (const char* button : {"Restart Bake", "Save Baked Data", "Clear Baked Data"})
        EXPECT_EQ(Testing::Ask(node, FXBase::kQueryWidget, Testing::kAttributes, button).m_widget, 8) << button;
    for (const char* name : {"Visualise Results", "Bake Active"})
        EXPECT_EQ(Testing::Ask(node, FXBase::kQueryWidget, Testing::kAttributes, name).m_widget,
                  WrapperQueries::kWidgetSwitch)
            << name;
    // Each resource property has to offer exactly one class. Both shader properties share a class,
    // while the three baked results each have their own.
    const struct
    {
        const char* group;
        const char* name;
        const char* classId;
    } filters[] = {{Testing::kAttributes, "Shader", "758CADC4-212C-43dc-BC58-25A46F00C252"},
                   {Testing::kAttributes, "Octree Shader", "758CADC4-212C-43dc-BC58-25A46F00C252"},
                   {"Resources", "Baked Probes", "122FCA58-07E9-4190-A387-54E9AC92CD4B"},
                   {"Resources", "Baked Level Geometry", "54E76DCB-6A9D-4835-B70E-E8C0F8C47DDA"},
                   {"Resources", "Baked Lightmap", "D0A4CD06-9DB6-4a28-BF94-810233742698"}};
    for (const auto& f : filters)
        EXPECT_EQ(Testing::Ask(node, FXBase::kQueryResourceClasses, f.group, f.name).m_resourceClassIds,
                  std::vector<std::string>{f.classId})
            << f.name;
    EXPECT_STREQ(node.GetNodeTypeName(), "Gameplay Light Baker");
    EXPECT_TRUE(node.GetEngineNode()->IsAKindOf(1381));
}

// The sides are read as unsigned and kept within 4..4096, so that a
// negative side is the largest and no side leaves the atlas empty.
TEST(GameplayLightBakerWrapperTest, LightmapSidesAreKeptWithinTheirLimits)
{
    auto held = Core::MakeRefAdopted(new FwdGameplayLightingNode());
    FwdGameplayLightingNode& node = *held;
    // Read as a 32-bit unsigned number, -1 is 4294967295 and is cut to 4096, just like 5000. 0 and
    // 3 are raised to 4, and the limits 4 and 4096 pass unchanged.
    const struct
    {
        float value;
        uint32_t side;
    } cases[] = {{5000, 4096}, {-1, 4096}, {0, 4}, {3, 4}, {4, 4}, {1024, 1024}, {4096, 4096}};
    for (const auto& c : cases)
    {
        Testing::Edit(node, Testing::kAttributes, "Lightmap Width", c.value);
        Testing::Edit(node, Testing::kAttributes, "Lightmap Height", c.value);
        // The edited sides are checked after an explicit update of the wrapper's own engine node,
        // which carries both through the same limits.
        node.UpdateEngineNode(node.GetEngineNode());
        EXPECT_EQ(node.GetNode().m_lightmapWidth, c.side) << c.value;
        EXPECT_EQ(node.GetNode().m_lightmapHeight, c.side) << c.value;
    }
    // Both switches are turned to the opposite of their declared defaults, 1 and 0, so values left
    // at the defaults would fail the checks.
    Testing::Edit(node, Testing::kAttributes, "Bake Active", 0.0f);
    Testing::Edit(node, Testing::kAttributes, "Visualise Results", 1.0f);
    node.UpdateEngineNode(node.GetEngineNode());
    EXPECT_FALSE(node.GetNode().m_bakeActive);
    EXPECT_TRUE(node.GetNode().m_visualiseResults);
}

// Clearing empties the probes and the loaded results and sets the three
// resource properties to none.
TEST(GameplayLightBakerWrapperTest, ClearEmptiesTheBakedData)
{
    auto held = Core::MakeRefAdopted(new FwdGameplayLightingNode());
    FwdGameplayLightingNode& node = *held;
    // One probe is added so that the clear has something to remove and the count of 0 below means
    // something.
    node.GetNode().m_probes.Add(Gameplay::LightProbe());
    node.ClearBakedData();
    EXPECT_EQ(node.GetNode().m_probes.GetCount(), 0);
    EXPECT_EQ(node.GetNode().GetLightmapTexture(), nullptr);
    EXPECT_EQ(node.GetNode().m_bakedObject.Get(), nullptr);
    EXPECT_EQ(Testing::Declared(node, "Resources"),
              (std::vector<std::string>{"Baked Probes = 0", "Baked Level Geometry = 0", "Baked Lightmap = 0"}));
}

// The save writes the probes as a node-generated resource in the project
// folder, named from the node's name and identifier.
class GameplayLightBakerSaveTest : public Testing::ProjectFixture
{
protected:
    // The base SetUp must come first, since the importers are registered with the factories and
    // the document it provides.
    void SetUp() override
    {
        ProjectFixture::SetUp();
        Testing::UseDocumentImporters(*m_factories, *m_document, m_folder.Path());
    }

    // Builds a named baker whose probe number p sits at (p, 1, 0), so a probe can be recognised by
    // its x after a save and a load. With probes at 0 the list stays empty.
    Core::Ref<FwdGameplayLightingNode> Baker(const char* name, int probes)
    {
        auto baker = Core::MakeRefAdopted(new FwdGameplayLightingNode());
        baker->SetName(name);
        for (int p = 0; p < probes; ++p)
        {
            Gameplay::LightProbe probe;
            probe.m_position = Core::Vector3(float(p), 1.0f, 0.0f);
            baker->GetNode().m_probes.Add(probe);
        }
        return baker;
    }

    static std::string Value(FwdGameplayLightingNode& node, const char* name)
    {
        FXBase::Property* property = node.FindProperty(FwdGameplayLightingNode::kResources, name);
        return property ? property->GetValueString() : "<none>";
    }

    FXBase::NodeGeneratedResource* Probes(FwdGameplayLightingNode& node)
    {
        return dynamic_cast<FXBase::NodeGeneratedResource*>(
            m_document->GetResourceManager()->FindResource(std::stoi(Value(node, "Baked Probes"))));
    }

    // Gives 0 for an absent file, because std::filesystem::file_size would throw. A failed save
    // then shows up as a wrong size, and the test carries on.
    uintmax_t FileSize(const std::string& name) const
    {
        const std::filesystem::path path = std::filesystem::path(m_folder.Path()) / name;
        return std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(GameplayLightBakerSaveTest, SavingTwiceReusesTheResourceAndItsFile)
{
    Core::Ref<FwdGameplayLightingNode> baker = Baker("Baker", 1);
    // Setting the button property to 1 runs the save by itself; the second save below calls the
    // method directly, so both ways in are covered.
    Testing::Edit(*baker, Testing::kAttributes, "Save Baked Data", 1.0f);
    const std::string first = Value(*baker, "Baked Probes");
    ASSERT_NE(first, "0");
    ASSERT_NE(Probes(*baker), nullptr);
    // One probe takes 16 + 156 = 172 bytes, both in memory and on disk.
    EXPECT_EQ(Probes(*baker)->GetDataSize(), 16u + 156u);
    EXPECT_EQ(FileSize(baker->ProbeFileName()), 16u + 156u);
    // With a second probe the block grows to 16 + 2 * 156 = 328 bytes. The changed size proves
    // that the second save rewrote the data, while the unchanged number and the count of 1 prove
    // that it reused the resource.
    baker->GetNode().m_probes.Add(Gameplay::LightProbe());
    baker->SaveBakedData();
    EXPECT_EQ(Value(*baker, "Baked Probes"), first);
    EXPECT_EQ(m_document->GetResourceManager()->GetNumResources(), 1);
    EXPECT_EQ(Probes(*baker)->GetDataSize(), 328u);
    EXPECT_EQ(FileSize(baker->ProbeFileName()), 328u);
}

// Assigning another node's probes loads them; saving then leaves that
// node's resource and file alone and makes this node's own.
TEST_F(GameplayLightBakerSaveTest, SavingOverAnotherNodesProbesMakesANewResource)
{
    Core::Ref<FwdGameplayLightingNode> other = Baker("Other", 2);
    other->SaveBakedData();
    const std::string theirs = Value(*other, "Baked Probes");
    ASSERT_NE(theirs, "0");
    Core::Ref<FwdGameplayLightingNode> baker = Baker("Baker", 0);
    // Loading the other node's resource number into the property fills this node's probe list,
    // which started empty. Probe 1 coming back with x = 1 shows that the contents arrived, and not
    // just the count.
    Testing::Load(*baker, FwdGameplayLightingNode::kResources, "Baked Probes", theirs.c_str());
    ASSERT_EQ(baker->GetNode().m_probes.GetCount(), 2);
    EXPECT_EQ(baker->GetNode().m_probes[1].m_position.x, 1.0f);
    // The third probe makes the two saves differ in size: 328 bytes for the other node and 16 + 3
    // * 156 = 484 for this one. A save into the wrong resource would change the 328 checked below.
    baker->GetNode().m_probes.Add(Gameplay::LightProbe());
    baker->SaveBakedData();
    const std::string ours = Value(*baker, "Baked Probes");
    EXPECT_NE(ours, theirs);
    EXPECT_NE(ours, "0");
    EXPECT_EQ(Probes(*other)->GetDataSize(), 328u);
    EXPECT_EQ(FileSize(other->ProbeFileName()), 328u);
    EXPECT_EQ(Probes(*baker)->GetDataSize(), 16u + 3u * 156u);
}

TEST_F(GameplayLightBakerSaveTest, ClearThenSaveWritesAnEmptyProbeBlock)
{
    Core::Ref<FwdGameplayLightingNode> baker = Baker("Baker", 2);
    baker->SaveBakedData();
    Testing::Edit(*baker, Testing::kAttributes, "Clear Baked Data", 1.0f);
    EXPECT_EQ(Value(*baker, "Baked Probes"), "0");
    EXPECT_EQ(baker->GetNode().m_probes.GetCount(), 0);
    // The clear has put the property back to "0", so this save must set up a resource again, even
    // with no probes to write.
    baker->SaveBakedData();
    FXBase::NodeGeneratedResource* probes = Probes(*baker);
    ASSERT_NE(probes, nullptr);
    // The size has to be asserted first, because the comparison below reads 16 bytes from the data
    // pointer.
    ASSERT_EQ(probes->GetDataSize(), 16u);
    const std::vector<uint8_t> expected = {0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(probes->GetData(), probes->GetData() + 16), expected);
}

// The name cannot steer the file out of the project folder.
TEST_F(GameplayLightBakerSaveTest, TheFileNameKeepsOnlySafeCharacters)
{
    Core::Ref<FwdGameplayLightingNode> baker = Baker("../x y", 1);
    // Rebuilds the identifier part of the file name by keeping only letters, digits and hyphens
    // from the node's identifier. The cast is needed because std::isalnum is undefined for
    // negative char values.
    std::string identifier;
    for (const char c : baker->GetGuid())
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
            identifier += c;
    // Of "../x y" the leading dots and slash are gone and the space has become an underscore,
    // leaving "x_y" directly in front of the identifier.
    EXPECT_EQ(baker->ProbeFileName(), "x_y" + identifier + ".probe");
    baker->SaveBakedData();
    EXPECT_EQ(FileSize(baker->ProbeFileName()), 16u + 156u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_folder.Path()).parent_path() / "x_y.probe"));
}

} // namespace
} // namespace Halvenmark::FwdFX
