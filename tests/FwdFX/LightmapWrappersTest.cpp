/*
 * Checks the lightmap baker's wrapper and the two octree raytracer wrappers: their declared
 * properties, the answers they give the editor, and what they write to their engine nodes. The
 * baker has settings to edit, some landing in envelopes and some in plain members. The two
 * raytracers declare the same pair of shader properties, so one test runs both through their
 * common wrapper base. In each case the wrapper is initialised before an update, and a null
 * argument to UpdateEngineNode makes it write to its own node.
 */
#include "FwdFX/GlobalIllumination/FwdLightmapBakerNode.h"
#include "FwdFX/GlobalIllumination/FwdOctreeRaytracers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::LightmapWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(LightmapBakerWrapperTest, DeclaresTheAttributesAndAnswersTheirQueries)
{
    auto wrapper = Core::MakeRefAdopted(new FwdLightmapBakerNode);
    // Entries read "group / name = default" and are compared as a whole list, so a change of
    // group, order or default value fails as surely as a missing property.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Octree Shader = 0",
                                        "Attributes / Temporal Reprojection Weighting = 0.9",
                                        "Attributes / Direct Lighting Blend Amount = 0", "Attributes / Mode = 0",
                                        "Attributes / Downsample Amount = 0", "Attributes / Lighting Mode = 0",
                                        "Attributes / Num Ambient Occlusion Rays Per Pixel = 8"}));
    EXPECT_EQ(wrapper->GetName(), "Lightmap Baker");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Lightmap Baker");
    EXPECT_EQ(wrapper->GetEngineNode(), &wrapper->GetNode());
    for (const char* name : {"Shader", "Octree Shader"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, name).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << name;
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"), "0:Viewport Pixels|1:Triangle Facets|2:Vertex Colours");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Lighting Mode"),
              "0:Bidirectional Path Trace|1:Ambient Occlusion Only");
}

// The two floats reach their envelopes; the integers their members; no
// "Shader" leaves the effect null for the submission to restore the
// built-in one; "Envmap Brightness" keeps the engine's 1.
TEST(LightmapBakerWrapperTest, EditsReachTheEngineNode)
{
    auto wrapper = Core::MakeRefAdopted(new FwdLightmapBakerNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::LightmapBaker& node = wrapper->GetNode();
    // Both test values differ from each other and from the declared 0.9 and 0, so an unbound
    // envelope or a swapped pair would show.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Temporal Reprojection Weighting", 0.5f, &node.m_temporalReprojectionWeighting},
                                        {"Direct Lighting Blend Amount", 0.25f, &node.m_directLightingBlendAmount}});
    Testing::Load(*wrapper, "Mode", "2");
    Testing::Load(*wrapper, "Downsample Amount", "1");
    Testing::Load(*wrapper, "Lighting Mode", "1");
    // 100 is far above the default of 8 and must arrive unchanged, so no limit at or below 99 may
    // be put on the ray count without changing this test.
    Testing::Load(*wrapper, "Num Ambient Occlusion Rays Per Pixel", "100");
    EXPECT_EQ(node.m_mode, 2);
    EXPECT_EQ(node.m_downsampleAmount, 1u);
    EXPECT_EQ(node.m_lightingMode, 1);
    EXPECT_EQ(node.m_numAmbientOcclusionRaysPerPixel, 100u);
    EXPECT_EQ(node.m_envmapBrightness.m_currentValue, 1.0f);
    // A made-up address, never to be followed. It stands in the member only so that the null found
    // after the update must have been written by the update.
    node.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(node.m_shader, nullptr);
}

TEST(OctreeRaytracerWrapperTest, BothTracersDeclareTheirTwoEffects)
{
    auto csg = Core::MakeRefAdopted(new FwdCSGRaytracer);
    auto transparency = Core::MakeRefAdopted(new FwdTransparencyRaytracer);
    // Lets one loop body serve both raytracers through their base types. The pointers own nothing,
    // so the two Refs above must outlive the table, as they do here.
    struct Case
    {
        FwdOctreeRaytracerWrapper* wrapper;
        Fwd::OctreeRaytracerNode* engine;
        const char* name;
    };
    const Case cases[] = {{csg.Get(), &csg->GetNode(), "CSG Raytracer"},
                          {transparency.Get(), &transparency->GetNode(), "Transparency Raytracer"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Testing::DeclaredProperties(*c.wrapper),
                  (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Octree Shader = 0"}));
        EXPECT_EQ(c.wrapper->GetName(), c.name);
        EXPECT_STREQ(c.wrapper->GetNodeTypeName(), c.name);
        // Compares addresses: the node handed out through the base must be the very one that
        // GetNode returned from the concrete wrapper.
        EXPECT_EQ(c.wrapper->GetEngineNode(), c.engine);
        EXPECT_EQ(Ask(*c.wrapper, FXBase::kQueryResourceClasses, kAttributes, "Octree Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses);
        // Initialise comes before the marker is set, so nothing it does to the shader can be
        // mistaken for the work of UpdateEngineNode.
        ASSERT_TRUE(c.wrapper->Initialise());
        c.engine->m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
        c.wrapper->UpdateEngineNode(nullptr);
        EXPECT_EQ(c.engine->m_shader, nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::LightmapWrapperTests
