#include "FwdFX/Meshing/FwdMeshingRootNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingRootNode.h"
#include "FwdFX/Meshing/MeshingRootPropertyAnswers.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The procedural root's wrapper as its registry row makes it, and the
// property answers every procedural root shares.
namespace Halvenmark::FwdFX {
namespace {

constexpr const char* kProceduralRootClass = "6640A47A-828D-4508-A565-3CFE426A171D";

Core::Ref<FXBase::Node> MakeProceduralRoot()
{
    return Testing::CreateRowOf(kProceduralRootClass);
}

TEST(MeshingRootWrapperTest, TheRegistryRowMakesAProceduralRootWithoutPropertiesOfItsOwn)
{
    Core::Ref<FXBase::Node> made = MakeProceduralRoot();
    auto* root = dynamic_cast<FwdMeshingRootNode*>(made.Get());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->Initialise());
    EXPECT_EQ(root->GetName(), "Procedural Root");
    EXPECT_STREQ(root->GetNodeTypeName(), "Procedural Root");
    EXPECT_EQ(root->GetColour(), 0x508AFFu);
    EXPECT_EQ(root->GetNodeShape(), 2);
    auto* engine = dynamic_cast<Fwd::MeshingRootNode*>(root->GetEngineNode());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetNodeTypeId(), 3u * 601u);
    // Only what every transformable wrapper declares.
    auto plain = Core::MakeRefAdopted(new Testing::TestWrapper<FwdBaseNode, Scenegraph::Node>());
    EXPECT_EQ(Testing::DeclaredProperties(*root), Testing::DeclaredProperties(*plain));

    // An event first brings every property to its value at time 0: a value
    // set without its change handler reaches its storage then. Out-of-range
    // and reset events reach the base's handling; there is nothing to reset.
    FXBase::PropertyNumber* positionX = Testing::Number(*root, FwdBaseNode::kTransformGroup, "Position X");
    ASSERT_NE(positionX, nullptr);
    positionX->SetChannelValue(2.5f, 0);
    EXPECT_EQ(root->GetTransformValue(FwdBaseNode::kPositionX), 0.0f);
    FXBase::OutOfRangeEvent outOfRange;
    root->HandleEvent(&outOfRange);
    EXPECT_EQ(root->GetTransformValue(FwdBaseNode::kPositionX), 2.5f);
    Testing::TestEvent reset(FXBase::Event::kResetState, 0.0);
    root->HandleEvent(&reset);
    root->HandleEvent(nullptr);
}

// One answer of the shared table: the query kind, the property name and
// what is expected; an empty expectation means "not answered here".
struct SharedAnswer
{
    int32_t kind;
    const char* name;
    std::string expected;
};

std::string Describe(const FXBase::PropertyQuery& query)
{
    switch (query.m_kind)
    {
    case FXBase::kQueryChannelLabels: {
        std::string text;
        for (const std::string& label : query.m_channelLabels)
            text += (text.empty() ? "" : ",") + label;
        return text;
    }
    case FXBase::kQueryOptions: {
        std::string text;
        for (const FXBase::PropertyOption& option : query.m_options)
            text += (text.empty() ? "" : "|") + std::to_string(option.value) + ":" + option.label;
        return text;
    }
    case FXBase::kQueryWidget:
        return query.m_widget == 0 ? std::string() : std::to_string(query.m_widget);
    case FXBase::kQueryResourceClasses:
        return query.m_resourceClassIds.empty() ? std::string() : query.m_resourceClassIds[0];
    case FXBase::kQueryCurvePreview:
        return query.m_kind11Flag ? "curve" : "";
    default:
        return "";
    }
}

const std::string kGridSizes =
    "64:64|128:128|192:192|256:256|384:384|448:448|512:512|768:768|1024:1024|1536:1536|2048:2048";

const SharedAnswer kSharedAnswers[] = {
    {FXBase::kQueryChannelLabels, "Screen Size Limits", "Min,Max"},
    {FXBase::kQueryOptions, "Grid Width", kGridSizes},
    {FXBase::kQueryOptions, "Grid Height", kGridSizes},
    {FXBase::kQueryOptions, "Grid Depth", kGridSizes},
    {FXBase::kQueryOptions, "Meshing Mode", "0:Distances|1:Potentials"},
    {FXBase::kQueryOptions, "Blend Mode", "0:Linear|1:Additive|2:Subtractive"},
    {FXBase::kQueryOptions, "Render Mode", "0:Normal|1:Post Processed"},
    {FXBase::kQueryOptions, "Mesh Generation Method", "0:Marching Cubes|1:Surface Nets|2:Sparse Octree Surface Nets"},
    {FXBase::kQueryOptions, "Lit", "0:No|1:Yes"},
    {FXBase::kQueryOptions, "Refraction Enabled", "0:No|1:Yes"},
    {FXBase::kQueryOptions, "Sort Particles", "0:No|1:Yes"},
    {FXBase::kQueryOptions, "Grid Resolution", ""},
    {FXBase::kQueryWidget, "Lit", ""},
    {FXBase::kQueryWidget, "Cast Shadows", "3"},
    {FXBase::kQueryWidget, "Ambient Occlusion Enabled", "3"},
    {FXBase::kQueryWidget, "Meshing Mode", "3"},
    {FXBase::kQueryWidget, "Emitter Type", "3"},
    {FXBase::kQueryWidget, "Grid Resolution", "3"},
    {FXBase::kQueryWidget, "Grid Depth", "3"},
    {FXBase::kQueryWidget, "Mesh Generation Method", "3"},
    {FXBase::kQueryWidget, "Material Colour", "1"},
    {FXBase::kQueryWidget, "Shadow Tint Colour", "1"},
    {FXBase::kQueryWidget, "Colour", "1"},
    {FXBase::kQueryWidget, "Optimise Field Generation", "7"},
    {FXBase::kQueryResourceClasses, "Texture", "D0A4CD06-9DB6-4a28-BF94-810233742698"},
    {FXBase::kQueryResourceClasses, "Generator Shader", "758CADC4-212C-43dc-BC58-25A46F00C252"},
    {FXBase::kQueryResourceClasses, "Marching Cubes Shader", "758CADC4-212C-43dc-BC58-25A46F00C252"},
    {FXBase::kQueryResourceClasses, "Lighting Shader", "758CADC4-212C-43dc-BC58-25A46F00C252"},
    {FXBase::kQueryResourceClasses, "Render Shader", "758CADC4-212C-43dc-BC58-25A46F00C252"},
    {FXBase::kQueryResourceClasses, "Shader", ""},
    {FXBase::kQueryCurvePreview, "Particle Scale Coeffs", "curve"},
    {FXBase::kQueryCurvePreview, "Size Randomisation Coeffs", "curve"},
    {FXBase::kQueryCurvePreview, "Material Fresnel Envelope", "curve"},
    {FXBase::kQueryCurvePreview, "Texture", ""},
    {FXBase::kQueryRange, "Grid Width", ""},
};

// The volume-generator and light-propagation roots declare these
// properties; a manager that declares them stands in for them here, and
// the procedural root's wrapper gives the same answers for them.
TEST(MeshingRootWrapperTest, TheSharedAnswersByKindAndName)
{
    // A bare property manager declares them.
    FXBase::PropertyManager declared;
    for (const SharedAnswer& answer : kSharedAnswers)
        if (!declared.FindProperty("Attributes", answer.name))
            declared.AddIntProperty("Attributes", answer.name, "0", nullptr);
    Core::Ref<FXBase::Node> made = MakeProceduralRoot();
    auto* root = dynamic_cast<FwdMeshingRootNode*>(made.Get());
    ASSERT_NE(root, nullptr);
    for (const SharedAnswer& answer : kSharedAnswers)
    {
        SCOPED_TRACE(std::to_string(answer.kind) + " " + answer.name);
        FXBase::PropertyQuery query;
        query.m_kind = answer.kind;
        query.m_property = declared.FindProperty("Attributes", answer.name);
        ASSERT_NE(query.m_property, nullptr);
        EXPECT_EQ(QueryMeshingRootProperty(query), !answer.expected.empty());
        EXPECT_EQ(Describe(query), answer.expected);

        // Through the wrapper the same, and what the table leaves goes on
        // to the base.
        FXBase::PropertyQuery asked;
        asked.m_kind = answer.kind;
        asked.m_property = query.m_property;
        const bool answered = root->QueryProperty(asked);
        if (!answer.expected.empty())
        {
            EXPECT_TRUE(answered);
            EXPECT_EQ(Describe(asked), answer.expected);
        }
        else if (answer.kind == FXBase::kQueryWidget)
        {
            EXPECT_NE(asked.m_widget, FXBase::kWidgetChoice);
        }
    }
    // No property: nothing is answered.
    FXBase::PropertyQuery none;
    none.m_kind = FXBase::kQueryOptions;
    EXPECT_FALSE(QueryMeshingRootProperty(none));
}

} // namespace
} // namespace Halvenmark::FwdFX
