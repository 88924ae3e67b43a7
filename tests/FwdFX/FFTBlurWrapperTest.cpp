/*
 * Checks that the FFT blur wrapper declares its defaults, passes edits to its engine node and can
 * be created from its registry row. The first two cases build the wrapper directly; the last goes
 * through the registry by class id and casts the result. The wrapper can also write to an engine
 * node that the caller supplies, which the update case tests with a second node.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Blur/FFTBlurPostProcess.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdFFTBlur.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kFFTBlurClassId = "CA7F3179-6E0A-4b1f-9865-9538EFC9B3FF";

TEST(FFTBlurWrapperTest, DeclaresAnAdditiveBlurWithItsDefaults)
{
    auto wrapper = Core::MakeRefAdopted(new FwdFFTBlur);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "FFT Blur / Glow");
    // Only the first entry spells out std::pair; it fixes the element type, and the other braces
    // convert to it.
    for (auto [name, value] : {std::pair{"Blend Mode (RGB)", "2"}, {"Downsample Iterations", "2"},
                               {"Blur Size", "1.0"}, {"Threshold", "0.0"}, {"Shader", "0"},
                               {"Blur Shape Texture", "0"}})
    {
        FXBase::Property* property = wrapper->FindProperty(kAttributes, name);
        ASSERT_NE(property, nullptr) << name;
        // Both sides are parsed as numbers, so "1" and "1.0" count as equal and only the value
        // matters.
        EXPECT_EQ(std::stof(property->GetValueString()), std::stof(value)) << name;
    }
    // Checked without calling Initialise, so the engine node must be additive as soon as the
    // wrapper is constructed.
    EXPECT_EQ(wrapper->GetNode().m_blendModeColour, Fwd::kBlendAdditive);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Blur Shape Texture").m_resourceClassIds,
              std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"});
}

TEST(FFTBlurWrapperTest, UpdateDrivesTheEngineNode)
{
    Fwd::FFTBlurPostProcess copy;
    auto wrapper = Core::MakeRefAdopted(new FwdFFTBlur);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FFTBlurPostProcess& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Blur Size", 7.5f, &engine.m_blurSize}, {"Threshold", 0.4f, &engine.m_threshold}});
    // The property called "Downsample Iterations" is stored in the engine's m_minimumShift; 3
    // differs from the default of 2.
    Edit(*wrapper, kAttributes, "Downsample Iterations", 3.0f);
    EXPECT_EQ(engine.m_minimumShift, 3);
    EXPECT_EQ(engine.GetBlurShape(), nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);

    // A copy handed in is the node written.
    wrapper->UpdateEngineNode(&copy);
    // The copy was never edited, so its 3 must come from the wrapper's properties.
    EXPECT_EQ(copy.m_minimumShift, 3);
    EXPECT_EQ(copy.m_blendModeColour, Fwd::kBlendAdditive);
}

TEST(FFTBlurWrapperTest, RegistryRowCreatesTheWrapper)
{
    const int32_t index = Testing::RowIndexOf(kFFTBlurClassId);
    // A negative index means the class id has no row, so the test stops before using it for the
    // row lookup.
    ASSERT_GE(index, 0);
    const NodeTypeRow* row = GetNodeTypeRow(index);
    EXPECT_STREQ(row->name, "FFT Blur / Glow");
    EXPECT_STREQ(row->description, "FFT Blur / Glow - Constant time, any-sized blur");
    EXPECT_STREQ(row->category, "Post-FX::Blur");
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kFFTBlurClassId);
    auto* wrapper = dynamic_cast<FwdFFTBlur*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::FFTBlurPostProcess*>(wrapper->GetEngineNode()), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
