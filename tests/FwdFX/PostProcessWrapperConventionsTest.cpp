/*
 * Builds a small effect wrapper around a small engine effect and checks that the two stay in step.
 * Constructor choices must show in the wrapper's properties at once and in the engine node after
 * Initialise. A later shader edit travels through OnPropertyChanged, and Execute then settles
 * which shader the engine node runs. A default set for an undeclared property is reported as an
 * assert and does not stop construction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Property/PropertyResource.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ReportCapture.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::PostProcessWrapperConventionsTests {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// The reports of the wrapper base; without a device the engine node's
// shared geometries report too.
std::vector<TestSupport::CapturedReport> WrapperReports(TestSupport::ReportCapture& capture)
{
    // Reports are copied in the order they were captured, so a caller may check them by index.
    std::vector<TestSupport::CapturedReport> out;
    for (TestSupport::CapturedReport& report : capture.Take())
    {
        if (report.file == "FwdBaseVideoProcessingNode")
            out.push_back(report);
    }
    return out;
}

// An effect with a built-in effect of its own, run by the standard Execute.
class BuiltInEffect : public Fwd::BasePostProcessNode
{
public:
    BuiltInEffect() : m_builtIn(Core::MakeRefAdopted(new Fwd::BaseShader())) {}
    void Execute(Fwd::RenderContext& ctx, Fwd::RenderManager* renderManager) override
    {
        ExecuteStandard(ctx, renderManager, true);
    }
    // Hands out a plain pointer while m_builtIn keeps the reference. The shader test compares
    // m_shader with this same object after Execute.
    Fwd::BaseShader* GetBuiltInShader() override { return m_builtIn.Get(); }
    Core::Ref<Fwd::BaseShader> m_builtIn;
};

// The shape of an effect wrapper: base, engine node, its own properties,
// then base-default changes.
class EffectWrapper : public FwdBaseVideoProcessingNode
{
public:
    // One flag goes to the base twice, so the tests switch both options together. With true the
    // blend mode properties exist; with false the default setters below find none. A negative mode
    // skips its setter and leaves the base default, so (true, -1, -1) changes neither.
    EffectWrapper(bool blendAndChannels, int32_t colourMode, int32_t alphaMode)
        : FwdBaseVideoProcessingNode("Probe", false, blendAndChannels, blendAndChannels)
    {
        SetNodeShape(7);
        // The members, m_engine among them, are built before this body runs, so the calls here can
        // use them. The base constructor runs before m_engine exists.
        m_shaderProperty.Declare(*this);
        m_opaqueOnly.Declare(*this, PostProcessWrappers::kApplyToOpaqueObjectsOnly, true);
        if (colourMode >= 0)
            SetColourBlendModeDefault(m_engine, colourMode);
        if (alphaMode >= 0)
            SetAlphaBlendModeDefault(m_engine, alphaMode);
        SetName(GetNodeTypeName());
    }
    const char* GetNodeTypeName() const override { return "Probe"; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* target) override
    {
        FwdBaseVideoProcessingNode::UpdateEngineNode(target);
        m_shaderProperty.Apply(m_engine);
        m_opaqueOnly.Apply(m_engine);
    }
    bool QueryProperty(FXBase::PropertyQuery& query) override
    {
        // The base is asked only when AnswerQuery returns false, so an answer given here wins over
        // the base's.
        return PostProcessWrappers::AnswerQuery(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
    }

    // Members are destroyed in reverse order, so both properties go before the engine node they
    // write to.
    BuiltInEffect m_engine;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    PostProcessWrappers::OpaqueOnlyToggle m_opaqueOnly;
};

TEST(PostProcessWrapperConventionsTest, ChangedBlendDefaultsReachPropertyAndEngine)
{
    TestSupport::ReportCapture capture;
    Core::Ref<EffectWrapper> glow = Core::MakeRefAdopted(new EffectWrapper(true, Fwd::kBlendAdditive, Fwd::kBlendMax));
    // No report from the base means both setters found their property.
    EXPECT_TRUE(WrapperReports(capture).empty());
    // Read before Initialise: the changed defaults must already sit in the properties when the
    // constructor returns.
    EXPECT_EQ(glow->FindProperty(kAttributes, "Blend Mode (RGB)")->GetValueString(), "2");
    EXPECT_EQ(glow->FindProperty(kAttributes, "Blend Mode (Alpha)")->GetValueString(), "5");
    ASSERT_TRUE(glow->Initialise());
    EXPECT_EQ(glow->m_engine.m_blendModeColour, Fwd::kBlendAdditive);
    EXPECT_EQ(glow->m_engine.m_blendModeAlpha, Fwd::kBlendMax);
    EXPECT_TRUE(glow->m_engine.m_opaqueOnly);
    EXPECT_EQ(Ask(*glow, FXBase::kQueryWidget, kAttributes, "Apply To Opaque Objects Only").m_widget, 7);
    EXPECT_EQ(Ask(*glow, FXBase::kQueryWidget, kAttributes, "Blend Mode (Alpha)").m_widget, 3);
    EXPECT_EQ(Ask(*glow, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_FLOAT_EQ(Ask(*glow, FXBase::kQueryStep, kAttributes, "Blend Amount").m_step, 0.01f);
    // Both mode lists show the engine's texts in value order.
    for (const char* name : {"Blend Mode (RGB)", "Blend Mode (Alpha)"})
    {
        const auto options = Ask(*glow, FXBase::kQueryOptions, kAttributes, name).m_options;
        // A wrong count ends the test here, so the loop below does not read past the options.
        ASSERT_EQ(options.size(), 10u);
        for (int32_t i = 0; i < 10; ++i)
        {
            EXPECT_EQ(options[i].value, i);
            EXPECT_EQ(options[i].label, Fwd::kPostProcessBlendModeNames[i]);
        }
    }
}

TEST(PostProcessWrapperConventionsTest, MissingBasePropertyAssertsAndConstructionGoesOn)
{
    TestSupport::ReportCapture capture;
    // The false flag leaves out both blend mode properties while both modes are still asked for,
    // so each setter has something to report.
    Core::Ref<EffectWrapper> bare = Core::MakeRefAdopted(new EffectWrapper(false, Fwd::kBlendAdditive, Fwd::kBlendMax));
    const std::vector<TestSupport::CapturedReport> reports = WrapperReports(capture);
    ASSERT_EQ(reports.size(), 2u);
    // The constructor sets the colour default before the alpha default, which fixes this order.
    EXPECT_EQ(reports[0].condition, "colourBlendModeProperty != 0");
    EXPECT_EQ(reports[1].condition, "alphaBlendModeProperty != 0");
    for (const TestSupport::CapturedReport& report : reports)
        EXPECT_EQ(report.severity, Core::Assert);
    // The rest of the constructor ran.
    std::string name;
    // SetName is the constructor's last call, so this name shows that it got past both reports.
    EXPECT_EQ(bare->GetName(name), "Probe");
    EXPECT_NE(bare->FindProperty(kAttributes, "Apply To Opaque Objects Only"), nullptr);
    ASSERT_TRUE(bare->Initialise());
    // The modes it asked for stay the wrapper's values.
    EXPECT_EQ(bare->m_engine.m_blendModeColour, Fwd::kBlendAdditive);
    EXPECT_EQ(bare->m_engine.m_blendModeAlpha, Fwd::kBlendMax);
    EXPECT_EQ(bare->m_engine.m_channelMask, 7u);
}

using PostProcessShaderPropertyTest = Testing::ProjectFixture;

// Follows m_shader through one round: id 9 puts in the replacement, id 0 leaves null, and the next
// Execute fills the null with the built-in effect.
TEST_F(PostProcessShaderPropertyTest, RemovingTheShaderRestoresTheBuiltInEffect)
{
    Core::Ref<ShaderResource> resource = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> replacement = Core::MakeRefAdopted(new Fwd::BaseShader());
    resource->SetShaderInstance(replacement.Get());
    // The property below refers to the resource by this number alone, so the two must match.
    resource->SetId(9);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));

    Core::Ref<EffectWrapper> wrapper = Core::MakeRefAdopted(new EffectWrapper(true, -1, -1));
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::RenderContext ctx;
    Fwd::RenderManager renderManager;
    // No layers: the standard Execute only picks its effect.
    wrapper->m_engine.Execute(ctx, &renderManager);
    EXPECT_EQ(wrapper->m_engine.m_shader, wrapper->m_engine.m_builtIn.Get());

    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper->FindProperty(kAttributes, "Shader"));
    ASSERT_NE(property, nullptr);
    property->SetResourceId(9);
    // The new shader is expected in the engine node right after this call, before any Execute.
    wrapper->OnPropertyChanged(property);
    EXPECT_EQ(wrapper->m_engine.m_shader, replacement.Get());
    // Execute must not put the built-in effect over a replacement.
    wrapper->m_engine.Execute(ctx, &renderManager);
    EXPECT_EQ(wrapper->m_engine.m_shader, replacement.Get());

    property->SetResourceId(0);
    wrapper->OnPropertyChanged(property);
    EXPECT_EQ(wrapper->m_engine.m_shader, nullptr);
    wrapper->m_engine.Execute(ctx, &renderManager);
    EXPECT_EQ(wrapper->m_engine.m_shader, wrapper->m_engine.m_builtIn.Get());
}

} // namespace
} // namespace Halvenmark::FwdFX::PostProcessWrapperConventionsTests
