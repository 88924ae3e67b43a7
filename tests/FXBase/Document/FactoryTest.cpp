/*
 * Checks how a Factory turns a class query into effect descriptors and nodes, and how
 * FactoryManager searches its factories, overrides descriptors from settings and serves
 * LoadContext. Small constant tables take the place of real effect libraries and are read through
 * query functions that pack strings, colours and nodes into an intptr_t. A manager makes itself
 * the process-wide instance when constructed, which is why the instance is reset before and after
 * each test. ReportCapture collects the error reports, so tests can check both that a call failed
 * and whether it said so.
 */
#include "FXBase/Document/FactoryManager.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Core/Xml/XmlDocument.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/DocumentNodeSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::TestEffect;

constexpr const char* kBlurId = "0A1B2C3D-0000-4000-8000-00000000000A";
constexpr const char* kGlowId = "0A1B2C3D-0000-4000-8000-00000000000B";

// Listed classes: id, name, description, group, colour, whether field 5
// makes a node.
struct TestClass
{
    const char* id;
    const char* name;
    const char* description;
    const char* group;
    intptr_t colour;
    bool creates;
};

// The table is a template argument because a plain function pointer cannot carry data, so each
// table gets its own function. Count must match the table by hand, as it is the only bound on the
// index. An index outside it gives 0 for all fields.
template <const TestClass* Classes, size_t Count>
intptr_t Query(int32_t field, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= Count)
        return 0;
    const TestClass& c = Classes[index];
    switch (field)
    {
    case Factory::kFieldClassId:
        // The pointer stays valid after the call, since the tables refer to string literals.
        return reinterpret_cast<intptr_t>(c.id);
    case Factory::kFieldName:
        return reinterpret_cast<intptr_t>(c.name);
    case Factory::kFieldDescription:
        return reinterpret_cast<intptr_t>(c.description);
    case Factory::kFieldGroupName:
        return reinterpret_cast<intptr_t>(c.group);
    case Factory::kFieldColourOrObject:
        return c.colour;
    case Factory::kFieldNode:
    {
        // Models a class that is listed but cannot be made, as for the built-in glow.
        if (!c.creates)
            return 0;
        auto* node = new TestEffect(c.name);
        EffectClassInfo info;
        info.classId = c.id;
        info.name = c.name;
        node->SetClassInfo(info);
        // Converted to Node* before it becomes an integer, so that the address is that of the Node
        // part, whatever the layout of TestEffect. The reference from new passes to the caller.
        return reinterpret_cast<intptr_t>(static_cast<Node*>(node));
    }
    default:
        return 0;
    }
}

// Lists the glow id that kPlugIn has as well, but does not create it; this lets a test see the
// manager move on to the next factory.
constexpr TestClass kBuiltIn[] = {
    {kBlurId, "Blur", "Softens", "Image::Filters", 0, true},
    {kGlowId, "Glow", "Shines", "Image", 0x00FF00, false},
};
constexpr TestClass kPlugIn[] = {
    {kGlowId, "Plug-in Glow", "Shines more", "Image", 0x0000FF, true},
};

// Answers 0 from the first index on, so a factory using it has no effects.
intptr_t EmptyQuery(int32_t /*field*/, int32_t /*index*/)
{
    return 0;
}

// A fresh process-wide manager for each test.
class FactoryTest : public ::testing::Test
{
protected:
    void SetUp() override { FactoryManager::ResetInstance(); }
    void TearDown() override { FactoryManager::ResetInstance(); }

    static Factory* MakeFactory(ClassQuery query, const char* name, const char* fileName)
    {
        auto* factory = new Factory();
        factory->SetName(name);
        factory->SetFileName(fileName);
        factory->SetEffectQuery(query);
        return factory;
    }
};

TEST_F(FactoryTest, QueriesFillDescriptorsAndCreateNodes)
{
    Factory empty;
    EXPECT_TRUE(empty.SetEffectQuery(&EmptyQuery));
    EXPECT_EQ(empty.GetNumEffects(), 0);
    {
        TestSupport::ReportCapture reports;
        EXPECT_EQ(empty.CreateEffect(kBlurId), nullptr);
        // Asking for a class the factory does not list returns null quietly.
        EXPECT_EQ(reports.Count(), 0u);
    }

    Factory factory;
    factory.SetEffectQuery(&Query<kBuiltIn, 2>);
    ASSERT_EQ(factory.GetNumEffects(), 2);
    const EffectClassInfo* blur = factory.GetEffect(0);
    EXPECT_EQ(blur->classId, kBlurId);
    EXPECT_EQ(blur->groupName, "Image::Filters");
    EXPECT_EQ(blur->description, "Softens");
    // The query supplied no shape, which the descriptor keeps as -1. The node made from it below
    // has shape 0, and colour 0 from the table becomes 0x808080.
    EXPECT_EQ(blur->nodeShape, -1);
    EXPECT_EQ(factory.GetEffect(1)->colour, 0x00FF00u);

    Node* node = factory.CreateEffect(kBlurId);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetName(), "Blur");
    EXPECT_EQ(node->GetColour(), 0x808080u);
    EXPECT_EQ(node->GetNodeShape(), 0);
    EXPECT_EQ(static_cast<Effect*>(node)->GetClassInfo().classId, kBlurId);
    node->Release();

    // The provider is asked ignoring case.
    std::string lower = kBlurId;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    node = factory.CreateEffect(lower);
    ASSERT_NE(node, nullptr);
    node->Release();

    factory.SetEnabled(false);
    // The id was created twice above, so the null comes from disabling alone.
    EXPECT_EQ(factory.CreateEffect(kBlurId), nullptr);
}

// The order of AddFactory is the order of the search, so the built-in factory is asked before the
// plug-in.
TEST_F(FactoryTest, ManagerCreatesThroughTheFirstFactoryThatCan)
{
    auto manager = Core::MakeRefAdopted(new FactoryManager());
    EXPECT_EQ(FactoryManager::GetInstance(), manager.Get());
    EXPECT_TRUE(manager->Initialise());
    manager->AddFactory(MakeFactory(&Query<kBuiltIn, 2>, "BuiltIn", "Halvenmark-FX.so"));
    manager->AddFactory(MakeFactory(&Query<kPlugIn, 1>, "PlugIn", "FX-Plugin.SO"));
    {
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(manager->Initialise());
        EXPECT_FALSE(manager->AddFactory(nullptr));
        // One report for the second Initialise and one for the null factory, which is not counted
        // among the factories either.
        EXPECT_EQ(reports.Take().size(), 2u);
    }
    EXPECT_EQ(manager->GetNumFactories(), 2);

    std::string lower = kBlurId;
    // Changes only the case of the last letter. The manager compares ids exactly and finds
    // nothing, although a Factory asked directly accepts a lower-case id.
    lower.back() = 'a';
    EXPECT_TRUE(manager->HasEffectClass(kBlurId));
    EXPECT_FALSE(manager->HasEffectClass(lower));
    EXPECT_EQ(manager->CreateEffect(lower), nullptr);

    Node* blur = manager->CreateEffect(kBlurId);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->GetName(), "Blur");
    blur->Release();

    // The built-in glow cannot be made: reported, then the plug-in's.
    TestSupport::ReportCapture reports;
    Node* glow = manager->CreateEffect(kGlowId);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->GetName(), "Plug-in Glow");
    EXPECT_EQ(glow->GetColour(), 0x0000FFu);
    glow->Release();
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(reports.Contains(std::string("Factory.CreateEffect: unable to create effect: ") + kGlowId));

    std::vector<EffectClassInfo> all;
    manager->GetEffectClassInfos(all);
    // Two built-in classes and one plug-in class: the glow id is in both tables and is not merged.
    EXPECT_EQ(all.size(), 3u);

    std::vector<std::string> files;
    manager->CollectUsedFactories({}, files);
    // The base library is listed even when no class is used.
    EXPECT_EQ(files, (std::vector<std::string>{"fxbase.dll"}));
    files.clear();
    manager->CollectUsedFactories({kBlurId, kGlowId}, files);
    // File names come out in lower case and sorted. The glow id brings in both factories, since
    // both list it, not only the one able to create it.
    EXPECT_EQ(files, (std::vector<std::string>{"fx-plugin.so", "fxbase.dll", "halvenmark-fx.so"}));
}

TEST_F(FactoryTest, SettingsOverrideDescriptors)
{
    auto manager = Core::MakeRefAdopted(new FactoryManager());
    Factory* builtIn = MakeFactory(&Query<kBuiltIn, 2>, "BuiltIn", "a");
    Factory* plugIn = MakeFactory(&Query<kPlugIn, 1>, "PlugIn", "b");
    manager->AddFactory(builtIn);
    manager->AddFactory(plugIn);

    Core::XmlDocument document;
    // Holds a good entry, a shape below the range, an entry with an empty id and a group under a
    // different element name.
    const std::string text = std::string("<Settings><Factory name=\"BuiltIn\">") + "<T classId=\"" + kBlurId +
                             "\" nodeShape=\"20\" colour=\"ff8000\" name=\"Soft\"/>" + "<T classId=\"" + kGlowId +
                             "\" nodeShape=\"-3\"/><T classId=\"\" nodeShape=\"2\"/></Factory>" +
                             "<Other name=\"PlugIn\"><T classId=\"" + kGlowId + "\" nodeShape=\"4\"/></Other>" +
                             "</Settings>";
    ASSERT_TRUE(ProjectText::LoadTree(document, text, nullptr));
    EXPECT_TRUE(manager->ApplySettings(&document));
    // Shapes outside the range become 16, both for 20 and for -3 on the glow. The colour is read
    // as hexadecimal without a prefix.
    EXPECT_EQ(builtIn->GetEffect(0)->nodeShape, 16);
    EXPECT_EQ(builtIn->GetEffect(0)->colour, 0xFF8000u);
    EXPECT_EQ(builtIn->GetEffect(0)->name, "Soft");
    EXPECT_EQ(builtIn->GetEffect(1)->nodeShape, 16);
    // Still unset: the settings name this factory, but inside an element called Other, which is
    // ignored.
    EXPECT_EQ(plugIn->GetEffect(0)->nodeShape, -1);

    Node* blur = manager->CreateEffect(kBlurId);
    EXPECT_EQ(blur->GetColour(), 0xFF8000u);
    EXPECT_EQ(blur->GetNodeShape(), 16);
    // The query named the node "Blur"; the overridden descriptor is applied after that and wins.
    EXPECT_EQ(blur->GetName(), "Soft");
    blur->Release();

    TestSupport::ReportCapture reports;
    Core::XmlDocument empty;
    EXPECT_FALSE(manager->ApplySettings(&empty));
    EXPECT_TRUE(reports.Contains("unable to get root node"));
}

TEST_F(FactoryTest, LoadContextCreatesAndTranslatesThroughTheFactories)
{
    auto manager = Core::MakeRefAdopted(new FactoryManager());
    manager->AddFactory(MakeFactory(&Query<kBuiltIn, 2>, "BuiltIn", "a"));
    LoadContext context;
    ASSERT_TRUE(context.LoadText(std::string("<Effect classId=\"") + kBlurId + "\"/>"));
    {
        TestSupport::ReportCapture reports;
        // Without a document the context refuses to create an effect, although the class id is
        // known to the manager.
        EXPECT_EQ(context.CreateEffectFromNode(), nullptr);
        EXPECT_TRUE(reports.Contains("invalid fxDocument"));
    }
    Document document;
    context.SetDocument(&document);
    // Adopting takes over the reference of the new node, so no Release follows.
    auto node = Core::MakeRefAdopted(context.CreateEffectFromNode());
    ASSERT_NE(node.Get(), nullptr);
    EXPECT_EQ(node->GetName(), "Blur");

    // A registered id passes unchanged and counts as such.
    std::string out;
    EXPECT_EQ(context.TranslateClassId(out, kBlurId), kBlurId);
    EXPECT_EQ(context.GetKeyHits(LoadContext::kUnchangedKeyIndex), 1u);

    TestSupport::ReportCapture reports;
    ASSERT_TRUE(context.LoadText("<Effect name=\"x\"/>"));
    EXPECT_EQ(context.CreateEffectFromNode(), nullptr);
    EXPECT_EQ(context.CreatePropertyModifierFromNode(), nullptr);
    // The element has no class id, so the effect and the modifier both fail, with one report each.
    EXPECT_EQ(reports.Take().size(), 2u);
}

// Uses raw pointers to choose the moment of each release. A second manager neither replaces the
// first on construction nor clears it on destruction; each attempt is reported instead.
TEST_F(FactoryTest, OnlyTheCurrentManagerClearsTheInstance)
{
    auto* first = new FactoryManager();
    // Starts after the first manager exists, so both captured reports come from the second.
    TestSupport::ReportCapture reports;
    auto* second = new FactoryManager();
    EXPECT_EQ(FactoryManager::GetInstance(), first);
    second->Release();
    // The live manager stays reachable.
    EXPECT_EQ(FactoryManager::GetInstance(), first);
    const auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].condition, "m_instance == 0");
    EXPECT_EQ(taken[1].condition, "m_instance == this");
    first->Release();
    EXPECT_EQ(FactoryManager::GetInstance(), nullptr);
}

} // namespace
} // namespace Halvenmark::FXBase
