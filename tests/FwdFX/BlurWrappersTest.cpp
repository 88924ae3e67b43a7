/*
 * Builds the two blur wrappers and checks them from the document side and the engine side. The
 * first test reads a wrapper that has only been constructed, the second initialises it and follows
 * edits into the engine node's envelopes, and the third makes the wrappers from class ids through
 * the registry. Properties are addressed by group and name throughout. The tests share no state: a
 * wrapper lives in the Core::Ref of the test that made it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdBlurPostProcessNode.h"
#include "FwdFX/PostProcess/FwdDirectionalBlurPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the binomial blur and the directional blur: what
// each wrapper declares, the envelopes its properties drive, the angle's
// range, the shader resource and the registry rows that make them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::BlurWrappersTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(BlurWrappersTest, EachWrapperDeclaresItsPropertiesAfterTheBlendProperties)
{
    // Group, name and default sit in one string, and the vectors are compared in order, so a
    // moved, renamed or re-defaulted property fails the test.
    const std::vector<std::string> blendHead = {"Attributes / Active = 1", "Attributes / Blend Amount = 1",
                                                "Attributes / Blend Mode (RGB) = 1",
                                                "Attributes / Blend Mode (Alpha) = 1"};
    const std::vector<std::string> channels = {"Affected Channels / Red = 1", "Affected Channels / Green = 1",
                                               "Affected Channels / Blue = 1", "Affected Channels / Alpha = 0"};
    // Puts a wrapper's own properties between the blend head and the channels. It works on a copy
    // of blendHead, so a second call starts clean: the blur gets 4 + 1 + 4 = 9 entries, the
    // directional blur 4 + 3 + 4 = 11.
    auto join = [&](std::vector<std::string> own) {
        std::vector<std::string> all = blendHead;
        all.insert(all.end(), own.begin(), own.end());
        all.insert(all.end(), channels.begin(), channels.end());
        return all;
    };
    Core::Ref<FwdBlurPostProcessNode> blur = Core::MakeRefAdopted(new FwdBlurPostProcessNode);
    EXPECT_EQ(Testing::DeclaredProperties(*blur), join({"Attributes / Iterations (Effect Size) = 1"}));
    EXPECT_EQ(blur->GetName(), "Blur");
    EXPECT_STREQ(blur->GetNodeTypeName(), "Blur");

    Core::Ref<FwdDirectionalBlurPostProcess> directional = Core::MakeRefAdopted(new FwdDirectionalBlurPostProcess);
    // Initialise has not run here, so the declarations and the query answers below have to be
    // complete after construction.
    EXPECT_EQ(Testing::DeclaredProperties(*directional),
              join({"Attributes / Blur Length = 0.1", "Attributes / Angle = 0", "Attributes / Shader = 0"}));
    EXPECT_EQ(directional->GetName(), "Directional Blur");
    const FXBase::PropertyQuery range = Ask(*directional, FXBase::kQueryRange, kAttributes, "Angle");
    EXPECT_FLOAT_EQ(range.m_min, 0.0f);
    EXPECT_FLOAT_EQ(range.m_max, 360.0f);
    EXPECT_EQ(Ask(*directional, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(BlurWrappersTest, AnimatablePropertiesDriveTheEngineEnvelopes)
{
    Core::Ref<FwdBlurPostProcessNode> blur = Core::MakeRefAdopted(new FwdBlurPostProcessNode);
    ASSERT_TRUE(blur->Initialise());
    EXPECT_FLOAT_EQ(blur->GetNode().m_iterations.GetValue(), 1.0f);
    Fwd::BlurPostProcessNode& engine = blur->GetNode();
    // A row holds the property, the value to write and the envelope that must show it. The values
    // differ from the defaults (7.5 against 1, 0.25 against 1), so a lost edit cannot pass.
    Testing::ExpectEditsReachEnvelopes(
        *blur, kAttributes,
        {{"Iterations (Effect Size)", 7.5f, &engine.m_iterations}, {"Blend Amount", 0.25f, &engine.m_blendAmount}});

    Core::Ref<FwdDirectionalBlurPostProcess> directional = Core::MakeRefAdopted(new FwdDirectionalBlurPostProcess);
    ASSERT_TRUE(directional->Initialise());
    // The wrapper's defaults replace the engine's own.
    EXPECT_FLOAT_EQ(directional->GetNode().m_blurLength.GetValue(), 0.1f);
    Fwd::DirectionalBlurNode& line = directional->GetNode();
    Testing::ExpectEditsReachEnvelopes(*directional, kAttributes,
                                       {{"Blur Length", 0.375f, &line.m_blurLength}, {"Angle", 90.0f, &line.m_angle}});
    // Without a shader resource the engine keeps its own effect.
    EXPECT_EQ(directional->GetNode().m_shader, nullptr);
}

TEST(BlurWrappersTest, RegistryRowsMakeTheWrappers)
{
    const struct
    {
        const char* classId;
        int32_t row;
        const char* typeName;
    } rows[] = {{"32ECC0C0-D2CD-4412-B796-74DC44463DFC", 428, "Blur"},
                {"613DA65D-6515-40F4-B586-DE0013D54F29", 387, "Directional Blur"}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.typeName);
        // Has to be fatal: the next line looks the row up by this number and dereferences the
        // result.
        ASSERT_EQ(Testing::RowIndexOf(r.classId), r.row);
        EXPECT_TRUE(GetNodeTypeRow(r.row)->built);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(r.classId);
        // Both wrappers are reached through their common base, which lets one loop body check
        // either row.
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), r.typeName);
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(wrapper->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::BlurWrappersTests
