/*
 * Checks the extruded spline wrapper from creation to engine values, naming its properties by
 * group and label text, so a changed label fails here. The Testing helpers do the row lookup, the
 * queries and the edits, and the cases compare what comes back with literal values. The cases
 * share no state, as each one makes its own wrapper and can run alone or in any order. Only the
 * last case calls Initialise, and it does so before editing and reading the engine node through a
 * reference into the wrapper.
 */
#include "FwdFX/GeometryII/FwdExtrudedSplineGeometryNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The "Extruded Spline" wrapper: its row, its properties in order with
// their defaults, its queries, and its values on the engine node.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

constexpr const char* kExtrudedClassId = "778CDDAA-9BBE-4B7A-8627-0804F534CB54";

TEST(ExtrudedSplineWrapperTest, TheRowCreatesTheWrapper)
{
    // The Ref keeps the created node alive; the pointer cast from it below owns nothing and must
    // not be used after the Ref goes.
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kExtrudedClassId);
    auto* wrapper = dynamic_cast<FwdExtrudedSplineGeometryNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName(), "Extruded Spline");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Extruded Spline");
    EXPECT_EQ(wrapper->GetEngineNode(), &wrapper->GetNode());
    // The expected type id is written as a product and comes to 6609.
    EXPECT_EQ(wrapper->GetNode().GetNodeTypeId(), 3u * 2203u);
}

TEST(ExtrudedSplineWrapperTest, PropertiesInOrderWithTheirDefaults)
{
    FwdExtrudedSplineGeometryNode wrapper;
    // The vectors compare element by element, so a property added in the middle or moved fails as
    // surely as a wrong default. Defaults are compared as text: "0.1" and "0.10" would differ.
    EXPECT_EQ(Testing::Declared(wrapper, "Attributes"),
              (std::vector<std::string>{"Radius = 0.1", "Num Radial Segments = 4", "Num Spline Segments = 1000",
                                        "Use Spline Colours = 0", "Max Visible Age = 5",
                                        "Fade Front Duration = 0.1", "Fade Back Duration = 1", "Fade Alpha = 1",
                                        "Fade Scale = 1", "Draw Triangles = 1", "Generator Shader = 0",
                                        "Render Shader = 0"}));
    EXPECT_NE(wrapper.FindGroup("Lines"), nullptr);
    EXPECT_NE(wrapper.FindGroup("Material"), nullptr);
}

TEST(ExtrudedSplineWrapperTest, QueriesAnswerSwitchesAndResourceClasses)
{
    FwdExtrudedSplineGeometryNode wrapper;
    // These four are edited as 0 or 1 and must be offered as switches; the streamed name tells
    // which one failed inside the loop.
    for (const char* name : {"Draw Triangles", "Use Spline Colours", "Fade Alpha", "Fade Scale"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", name).m_widget, WrapperQueries::kWidgetSwitch)
            << name;
    // The two shader slots accept different resource classes, so each has its own expected list
    // and mixing them up shows.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Generator Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Render Shader").m_resourceClassIds,
              (std::vector<std::string>{"E7D95F1F-F293-4266-B369-EC3C5865317C"}));
}

TEST(ExtrudedSplineWrapperTest, ValuesReachTheEngineNode)
{
    FwdExtrudedSplineGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ExtrudedSplineGeometryNode& node = wrapper.GetNode();
    // Both fades start at 1, so the zeros checked further down can only come from the edits.
    EXPECT_EQ(node.m_fadeAlpha, 1);
    EXPECT_EQ(node.m_fadeScale, 1);
    // The new counts differ from the defaults of 4 and 1000. Nothing is updated by hand between
    // the edits and the checks, so an edit alone has to carry the value to the engine node.
    Edit(wrapper, "Attributes", "Num Radial Segments", 7.0f);
    Edit(wrapper, "Attributes", "Num Spline Segments", 12.0f);
    Edit(wrapper, "Attributes", "Use Spline Colours", 1.0f);
    Edit(wrapper, "Attributes", "Fade Alpha", 0.0f);
    Edit(wrapper, "Attributes", "Fade Scale", 0.0f);
    Edit(wrapper, "Attributes", "Draw Triangles", 0.0f);
    EXPECT_EQ(node.m_radialSegments, 7);
    EXPECT_EQ(node.m_splineSegments, 12);
    EXPECT_EQ(node.m_useSplineColours, 1);
    EXPECT_EQ(node.m_fadeAlpha, 0);
    EXPECT_EQ(node.m_fadeScale, 0);
    EXPECT_EQ(node.m_drawTriangles, 0);
    // Without a generator resource the built-in effect is the one used.
    EXPECT_EQ(node.m_generatorShader, node.GetDefaultGeneratorShader());
    // Each entry gives a label, a new value and the address of the envelope that must take it. The
    // values differ from the defaults, for example Radius 0.5 against 0.1, so an edit that goes
    // nowhere cannot pass.
    Testing::ExpectEditsReachEnvelopes(wrapper, "Attributes",
                                       {{"Radius", 0.5f, &node.m_radius},
                                        {"Max Visible Age", 2.0f, &node.m_maxVisibleAge},
                                        {"Fade Front Duration", 0.3f, &node.m_fadeFrontDuration},
                                        {"Fade Back Duration", 0.7f, &node.m_fadeBackDuration}});
    Testing::ExpectEditsReachEnvelopes(wrapper, "Lines",
                                       {{"Lines Visible", 1.0f, &node.m_lineParameters.m_linesVisible}});
}

} // namespace
} // namespace Halvenmark::FwdFX
