#include "FwdFX/Particles/FwdParticleGPUSortedPointRenderNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FXBase/Editing/DrawList.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(PointRendererWrapperTest, TheRowCreatesTheWrapper)
{
    bool found = false;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (!row || std::string(row->classId) != "FCBD9222-723C-4F16-9D8B-73627BD023EA")
            continue;
        found = true;
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* renderer = dynamic_cast<FwdParticleGPUSortedPointRenderNode*>(node.get());
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetName(), "Point Renderer");
        EXPECT_STREQ(renderer->GetNodeTypeName(), "Point Renderer");
    }
    EXPECT_TRUE(found);
}

TEST(PointRendererWrapperTest, ValuesAndEnvelopesReachTheEngineNode)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUSortedPointRenderNode& node = wrapper.GetNode();
    // Defaults of the wrapper that differ from the engine's own.
    EXPECT_EQ(node.m_mipmapEnabled, 1);
    EXPECT_EQ(node.m_castShadows, 0);
    struct Case
    {
        const char* group;
        const char* name;
        float value;
        int32_t (*read)(const Fwd::ParticleGPUSortedPointRenderNode&);
    };
    const Case cases[] = {
        {"Attributes", "Blend Mode", 3, [](const auto& n) { return int32_t(n.m_blendMode); }},
        {"Attributes", "Render Geometry Type", 0, [](const auto& n) { return int32_t(n.m_renderGeometryType); }},
        {"Attributes", "Pixel-Align Output", 1, [](const auto& n) { return int32_t(n.m_pixelMode); }},
        {"Attributes", "Alignment", 2, [](const auto& n) { return int32_t(n.m_pointAlignment); }},
        {"Attributes", "Sort Particles", 0, [](const auto& n) { return int32_t(n.m_sortParticles); }},
        {"Attributes", "Improved Sort Accuracy", 1, [](const auto& n) { return int32_t(n.m_improvedSortAccuracy); }},
        {"Attributes", "Use Soft Depth Clipping", 1, [](const auto& n) { return int32_t(n.m_softDepthClipping); }},
        {"Texture Animation", "Num Frames X", 4, [](const auto& n) { return int32_t(n.m_framesX); }},
        {"Texture Animation", "Texture Start Frame Mode", 2,
         [](const auto& n) { return int32_t(n.m_textureStartFrameMode); }},
        {"Lighting", "Cast Shadows", 1, [](const auto& n) { return int32_t(n.m_castShadows); }},
        {"Lighting", "Volumetric Shadows", 1, [](const auto& n) { return int32_t(n.m_volumetricShadows); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(wrapper, c.group, c.name, c.value);
        EXPECT_EQ(c.read(node), int32_t(c.value));
    }

    Edit(wrapper, "Attributes", "Screen Size Limits", 0.2f, 0);
    Edit(wrapper, "Attributes", "Screen Size Limits", 0.8f, 1);
    Edit(wrapper, "Attributes", "Depth Of Field Amount", 0.5f);
    Edit(wrapper, "Attributes", "Particle Size", 3.0f);
    Edit(wrapper, "Texture Animation", "Texture Animation End Frame", 12.0f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_screenSizeMin.m_value, 0.2f);
    EXPECT_FLOAT_EQ(node.m_screenSizeMax.m_value, 0.8f);
    EXPECT_FLOAT_EQ(node.m_dofAmount.m_value, 0.5f);
    EXPECT_FLOAT_EQ(node.m_particleSize.m_value, 3.0f);
    EXPECT_FLOAT_EQ(node.m_textureAnimationEndFrame.m_value, 12.0f);
    // Without a shader resource the renderer keeps its built-in effect.
    EXPECT_EQ(node.m_shaderInUse, nullptr);
}

TEST(PointRendererWrapperTest, AnotherEngineClassLeavesTheTargetAlone)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPURenderNode other;
    Edit(wrapper, "Attributes", "Blend Mode", 5.0f);
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(wrapper.GetNode().m_blendMode, 5);
}

TEST(PointRendererWrapperTest, QueriesAnswerListsSwitchesAndSteps)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Blend Mode").m_options.size(), 8u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Depth Of Field Texture Size").m_options.size(), 6u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Lighting", "Lit").m_options.size(), 2u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Alignment").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Sort Particles").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Size Curve").m_widget, 13);
    EXPECT_FLOAT_EQ(Ask(wrapper, FXBase::kQueryStep, "Attributes", "Screen Size Limits").m_step, 0.001f);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryChannelLabels, "Attributes", "Screen Size Limits").m_channelLabels,
              (std::vector<std::string>{"Min", "Max"}));
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, "Attributes", "Particle Scale Coeffs").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Texture").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"}));
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryFlag12, "Texture Animation", "Num Frames X").m_kind12Flag);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, "Texture Animation", "Use Texture Animation").m_kind12Flag);
    Edit(wrapper, "Texture Animation", "Use Texture Animation", 1.0f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, "Texture Animation", "Num Frames X").m_kind12Flag);
}

TEST(PointRendererWrapperTest, OnlyTheScaleCoefficientsDrawAPreview)
{
    FwdParticleGPUSortedPointRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 100, 40};
    FXBase::DrawList curve;
    wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", "Particle Scale Coeffs"), curve, rect);
    EXPECT_GT(curve.GetCount(), 0);
    FXBase::DrawList other;
    wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", "Visible"), other, rect);
    EXPECT_EQ(other.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
