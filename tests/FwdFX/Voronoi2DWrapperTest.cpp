/*
 * Checks one wrapper from declaration to engine node, then its registry row. The first test runs
 * on a single object, so its order counts: declarations and query answers are read before
 * Initialise, untouched defaults are read before any edit, and the edits come before the shader
 * reset. Envelope settings are checked through UpdateEnvelopes or the shared edit helper, while
 * whole-number settings are loaded as text and read straight from the engine's fields. The second
 * test compares the row's texts and then creates a node from the same row number.
 */
#include "FwdFX/PostProcess/FwdVoronoi2DNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(Voronoi2DWrapperTest, DeclaresItsSettingsAndBindsThem)
{
    auto wrapper = Core::MakeRefAdopted(new FwdVoronoi2DNode);
    std::vector<std::string> attributes;
    // Finding the prefix at position 0 is a starts-with test, so properties of other groups are
    // left out and do not affect the comparison below.
    for (const std::string& declared : Testing::DeclaredProperties(*wrapper))
        if (declared.rfind("Attributes / ", 0) == 0)
            attributes.push_back(declared);
    EXPECT_EQ(attributes,
              (std::vector<std::string>{
                  "Attributes / Shader = 0", "Attributes / Render Shader = 0",
                  "Attributes / Edge Length Threshold = 1000", "Attributes / Update Tessellation Time = 0",
                  "Attributes / Subdivision Amount = 0", "Attributes / Alpha Threshold = -1",
                  "Attributes / Line Alpha = 0.05", "Attributes / Constant Colour Blend = 0",
                  "Attributes / Depth Displace Amount = 0.1", "Attributes / Optical Flow Amount = 1",
                  "Attributes / Particles To Skip = 0", "Attributes / Colour Source = 0",
                  "Attributes / Cull Triangles By Alpha = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 0);
    EXPECT_EQ(wrapper->GetName(), "Voronoi 2D");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Voronoi 2D");

    // Both shader slots must answer with the same class list; the streamed name tells which one
    // failed.
    for (const char* shader : {"Shader", "Render Shader"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << shader;
    for (const char* choice : {"Cull Triangles By Alpha", "Colour Source"})
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, choice).m_widget, FXBase::kWidgetChoice);
    const auto sources = Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Colour Source").m_options;
    // The size is asserted before indexing, since a shorter list would make the reads below run
    // out of range.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].label, "Source Points");
    EXPECT_EQ(sources[1].label, "Video Texture");
    const auto culling = Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Cull Triangles By Alpha").m_options;
    ASSERT_EQ(culling.size(), 2u);
    EXPECT_EQ(culling[1].label, "Yes");

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::Voronoi2DNode& engine = wrapper->GetNode();
    // Nothing has been edited yet, so this carries the declared defaults over: -1 for the
    // threshold and 0.05 for the line alpha.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(engine.m_alphaThreshold.GetValue(), -1.0f);
    EXPECT_FLOAT_EQ(engine.m_lineAlpha.GetValue(), 0.05f);
    // Each row gives a property, the value to set and the envelope that must receive it. Every
    // value differs from its declared default, for example 0.5 against 1000 for the edge length,
    // so an envelope still holding its default cannot pass.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Edge Length Threshold", 0.5f, &engine.m_edgeLengthThreshold},
                                        {"Update Tessellation Time", 2.0f, &engine.m_updateTessellationTime},
                                        {"Subdivision Amount", 3.0f, &engine.m_subdivisionAmount},
                                        {"Alpha Threshold", 0.25f, &engine.m_alphaThreshold},
                                        {"Line Alpha", 0.75f, &engine.m_lineAlpha},
                                        {"Constant Colour Blend", 0.5f, &engine.m_constantColourBlend},
                                        {"Depth Displace Amount", 0.2f, &engine.m_depthDisplaceAmount},
                                        {"Optical Flow Amount", 4.0f, &engine.m_opticalFlowAmount}});
    // Negative counts are held at zero: "-2" arrives as 0, while "3" below arrives unchanged.
    Testing::Load(*wrapper, "Particles To Skip", "-2");
    EXPECT_EQ(engine.m_particlesToSkip, 0);
    Testing::Load(*wrapper, "Particles To Skip", "3");
    Testing::Load(*wrapper, "Colour Source", "1");
    Testing::Load(*wrapper, "Cull Triangles By Alpha", "1");
    // These fields are read with no UpdateEnvelopes call in between, so loading a value must
    // itself bring it to the engine node.
    EXPECT_EQ(engine.m_particlesToSkip, 3);
    EXPECT_EQ(engine.m_colourSource, 1);
    EXPECT_EQ(engine.m_cullTrianglesByAlpha, 1);

    // No resource: the built-in effects come back.
    Fwd::BaseShader* const stale = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // The address is only a non-null marker and points at no real shader. The update has to
    // replace both pointers without following them, otherwise the checks for null fail or the test
    // crashes.
    engine.m_computeShader = stale;
    engine.m_renderShader = stale;
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_computeShader, nullptr);
    EXPECT_EQ(engine.m_renderShader, nullptr);
}

TEST(Voronoi2DWrapperTest, RegistryRowCreatesTheWrapper)
{
    const NodeTypeRow* entry = GetNodeTypeRow(371);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->classId, "3AC0807C-B7D8-4c9f-B77C-B219CEEDA84E");
    EXPECT_STREQ(entry->name, "Voronoi 2D");
    EXPECT_STREQ(entry->description, "Voronoi 2D Node");
    EXPECT_STREQ(entry->category, "Post-FX::Generators");
    Core::Ref<FXBase::Node> node = Testing::CreateRow(371);
    ASSERT_NE(node, nullptr);
    // The cast gives null for any other node type, so this proves the row creates this very
    // wrapper and not just some node.
    EXPECT_NE(dynamic_cast<FwdVoronoi2DNode*>(node.Get()), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
