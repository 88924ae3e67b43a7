#include "FwdFX/GlobalIllumination/FWDReflectionRaytracerNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Lens/FXAANode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The reflection raytracer's document side: its row, declarations and
// queries, and what it hands its engine node.
namespace Halvenmark::FwdFX::ReflectionRaytracerWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

constexpr const char* kClassId = "BB3886FC-77F1-4d4f-B529-D71A37DACF57";

// The row publishes the wrapper among the nodes under test, and the
// wrapper it makes declares the attributes in order with their answers.
TEST(ReflectionRaytracerWrapperTest, TheRowMakesTheWrapperWithItsAttributes)
{
    const int32_t index = Testing::RowIndexOf(kClassId);
    ASSERT_EQ(index, 338);
    const NodeTypeRow* row = GetNodeTypeRow(index);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "Reflection Raytracer");
    EXPECT_STREQ(row->description, "Reflection Raytracer Node");
    EXPECT_STREQ(row->category, "Test");
    EXPECT_EQ(row->colour, 0x808080u);
    EXPECT_TRUE(row->built);

    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kClassId);
    auto* wrapper = dynamic_cast<FWDReflectionRaytracerNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Octree Shader = 0",
                                        "Attributes / Envmap Image = 0", "Attributes / Envmap Brightness = 1.0",
                                        "Attributes / Structure Type = 0"}));
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Reflection Raytracer");
    EXPECT_EQ(wrapper->GetName(), "Reflection Raytracer");
    EXPECT_EQ(wrapper->GetEngineNode(), &wrapper->GetNode());
    for (const char* name : {"Shader", "Octree Shader"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << name;
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Envmap Image").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"}));
    for (const char* name : {"Envmap Brightness", "Structure Type"})
        EXPECT_TRUE(
            Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds.empty())
            << name;
}

// "Structure Type" is copied as it is, "Envmap Brightness" reaches its
// envelope, and without resources the effects and the environment are
// none.
TEST(ReflectionRaytracerWrapperTest, EditsReachTheEngineNode)
{
    auto wrapper = Core::MakeRefAdopted(new FWDReflectionRaytracerNode());
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ReflectionRaytracerNode& engine = wrapper->GetNode();
    for (const char* type : {"3", "7", "-2", "0"})
    {
        Testing::Load(*wrapper, "Structure Type", type);
        EXPECT_EQ(engine.m_structureType, std::stoi(type));
    }
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes, {{"Envmap Brightness", 0.75f, &engine.m_envmapBrightness}});
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.GetEnvironmentTexture(), nullptr);
    EXPECT_EQ(engine.GetOctree().m_shader.Get(), nullptr);
}

// A copy of the engine node handed in is the one updated; another kind of
// post-process node takes only the effect.
TEST(ReflectionRaytracerWrapperTest, UpdatesTheEngineNodeItIsGiven)
{
    auto wrapper = Core::MakeRefAdopted(new FWDReflectionRaytracerNode());
    ASSERT_TRUE(wrapper->Initialise());
    Testing::Load(*wrapper, "Structure Type", "2");
    Testing::Load(*wrapper, "Envmap Brightness", "1.5");
    Fwd::ReflectionRaytracerNode copy;
    wrapper->UpdateEngineNode(&copy);
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(copy.m_structureType, 2);
    EXPECT_FLOAT_EQ(copy.m_envmapBrightness.GetValue(), 1.5f);
    EXPECT_EQ(wrapper->GetNode().m_structureType, 2) << "set when the value was loaded";
    Fwd::FXAANode other;
    other.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_shader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::ReflectionRaytracerWrapperTests
