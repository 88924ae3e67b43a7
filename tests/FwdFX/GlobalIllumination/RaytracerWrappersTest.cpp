/*
 * Covers two wrappers that share the same test pattern, the raytracer and the SDF ambient
 * occlusion node. Their registry rows are checked together through the common FwdBaseModifier
 * base, then each wrapper's declarations and edits are checked on its own. An edit to an
 * initialised wrapper reaches its own engine node at once, so most checks read the engine right
 * after Edit. UpdateEngineNode is called for the starting defaults and to write a separate engine
 * node.
 */
#include "FwdFX/GlobalIllumination/FwdRayTracer.h"
#include "FwdFX/GlobalIllumination/FwdSDFAmbientOcclusionNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The document sides of the raytracer and the SDF ambient occlusion node:
// their registry rows, declarations and queries, and what they hand their
// engine nodes.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kRaytracerClassId = "65E97446-657C-4d34-AF84-CD8BC493EEB7";
constexpr const char* kOcclusionClassId = "9CF633D1-3586-43de-BEED-852E487A5C73";

// Both rows sit at their places in the "Test" group, in grey, and make
// their wrappers around post-process engine nodes.
TEST(RaytracerWrappersTest, TheRowsPublishAndMakeTheWrappers)
{
    struct Row
    {
        const char* classId;
        int32_t index;
        const char* name;
        const char* description;
    };
    // The expected indices are positions in the registry, so a row inserted ahead of these two
    // shifts both numbers.
    for (const Row& r : {Row{kRaytracerClassId, 336, "Raytracer", "Raytracer Node"},
                         Row{kOcclusionClassId, 337, "SDF Ambient Occlusion", "SDF Ambient Occlusion Node"}})
    {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(Testing::RowIndexOf(r.classId), r.index);
        const NodeTypeRow* row = GetNodeTypeRow(r.index);
        // Ends the test before the row is dereferenced below.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, r.name);
        EXPECT_STREQ(row->description, r.description);
        EXPECT_STREQ(row->category, "Test");
        EXPECT_EQ(row->colour, 0x808080u);
        EXPECT_TRUE(row->built);
        Core::Ref<FXBase::Node> made = Testing::CreateRowOf(r.classId);
        // Casting to the shared base lets one loop check both wrappers; their concrete types are
        // checked after it.
        auto* modifier = dynamic_cast<FwdBaseModifier*>(made.Get());
        ASSERT_NE(modifier, nullptr);
        EXPECT_STREQ(modifier->GetNodeTypeName(), r.name);
        EXPECT_EQ(modifier->GetName(), r.name);
        EXPECT_EQ(modifier->GetColour(), 0x808080u);
        ASSERT_NE(modifier->GetEngineNode(), nullptr);
        // A kind test rather than an exact type match, because the two engine nodes are different
        // classes.
        EXPECT_TRUE(modifier->GetEngineNode()->IsAKindOf(Fwd::BasePostProcessNode::m_nodeTypeId));
    }
    Core::Ref<FXBase::Node> raytracer = Testing::CreateRowOf(kRaytracerClassId);
    EXPECT_NE(dynamic_cast<FwdRayTracer*>(raytracer.Get()), nullptr);
    Core::Ref<FXBase::Node> occlusion = Testing::CreateRowOf(kOcclusionClassId);
    EXPECT_NE(dynamic_cast<FwdSDFAmbientOcclusionNode*>(occlusion.Get()), nullptr);
}

TEST(RaytracerWrappersTest, TheRaytracerDeclaresItsEffectsAndBounces)
{
    auto held = Core::MakeRefAdopted(new FwdRayTracer());
    FwdRayTracer& node = *held;
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Grid Shader = 0", "Num Bounces = 0"}));
    for (const char* name : {"Shader", "Grid Shader"})
        EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << name;
    // A plain number takes no resource, so its answer lists no classes.
    EXPECT_TRUE(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Num Bounces").m_resourceClassIds.empty());
}

// "Num Bounces" reaches the engine node held to 0..16; without resources
// both effects are null.
TEST(RaytracerWrappersTest, TheRaytracersEditsReachItsEngineNodeHeld)
{
    auto held = Core::MakeRefAdopted(new FwdRayTracer());
    FwdRayTracer& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::RaytracerNode& engine = node.GetNode();
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_numBounces, 0);
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.m_gridShader, nullptr);
    struct Case
    {
        float given;
        int32_t held;
    };
    // Both sides of the upper bound are covered: 20 comes down to 16, while 16 and 15 stay. At the
    // lower end -3 becomes 0 and 1 stays.
    for (const Case& c : {Case{20, 16}, Case{-3, 0}, Case{16, 16}, Case{15, 15}, Case{1, 1}, Case{4, 4}})
    {
        SCOPED_TRACE(c.given);
        Edit(node, kAttributes, "Num Bounces", c.given);
        // Read without calling UpdateEngineNode, so this also fails if an edit stops updating the
        // engine node by itself.
        EXPECT_EQ(engine.m_numBounces, c.held);
    }
    // A copy handed in takes the values.
    Fwd::RaytracerNode copy;
    // 7 is neither the default of 0 nor the 4 left by the last row, so finding it in the copy
    // proves that this edit was written there.
    Edit(node, kAttributes, "Num Bounces", 7);
    node.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_numBounces, 7);
}

TEST(RaytracerWrappersTest, TheOcclusionNodeDeclaresItsFieldSizes)
{
    auto held = Core::MakeRefAdopted(new FwdSDFAmbientOcclusionNode());
    FwdSDFAmbientOcclusionNode& node = *held;
    EXPECT_EQ(Declared(node, kAttributes), (std::vector<std::string>{"Shader = 0", "Num Rays = 0", "SDF Width = 64",
                                                                     "SDF Height = 64", "SDF Depth = 64"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    for (const char* name : {"SDF Width", "SDF Height", "SDF Depth"})
    {
        SCOPED_TRACE(name);
        // The helper's text joins value and label with a colon and separates options with a bar,
        // so the order of the choices is checked too.
        EXPECT_EQ(Testing::Options(node, kAttributes, name), "32:32|64:64|128:128|256:256");
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice);
    }
    // The ray count is a free number, so it offers no list of choices.
    EXPECT_TRUE(Ask(node, FXBase::kQueryOptions, kAttributes, "Num Rays").m_options.empty());
}

// "Num Rays" is held to 0..256; the sizes are copied as they are.
TEST(RaytracerWrappersTest, TheOcclusionNodesEditsReachItsEngineNode)
{
    auto held = Core::MakeRefAdopted(new FwdSDFAmbientOcclusionNode());
    FwdSDFAmbientOcclusionNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::SDFAmbientOcclusionNode& engine = node.GetNode();
    // Brings over the declared defaults before any edit: no rays and a width of 64.
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_numRays, 0);
    EXPECT_EQ(engine.m_sdfWidth, 64);
    EXPECT_EQ(engine.m_shader, nullptr);
    struct Case
    {
        float given;
        int32_t held;
    };
    // 1000 is cut to 256 and -1 raised to 0, while 256 and 17 pass unchanged, so the upper bound
    // itself is allowed.
    for (const Case& c : {Case{1000, 256}, Case{-1, 0}, Case{256, 256}, Case{17, 17}})
    {
        SCOPED_TRACE(c.given);
        Edit(node, kAttributes, "Num Rays", c.given);
        EXPECT_EQ(engine.m_numRays, c.held);
    }
    // Three different sizes, none of them the default 64, so swapped axes or a lost edit would
    // show.
    Edit(node, kAttributes, "SDF Width", 128);
    Edit(node, kAttributes, "SDF Height", 32);
    Edit(node, kAttributes, "SDF Depth", 256);
    EXPECT_EQ(engine.m_sdfWidth, 128);
    EXPECT_EQ(engine.m_sdfHeight, 32);
    EXPECT_EQ(engine.m_sdfDepth, 256);
}

} // namespace
} // namespace Halvenmark::FwdFX
