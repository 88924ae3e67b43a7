/*
 * Checks the wrapper of the video feature emitter from its registry row to the engine node it
 * drives. Edits of the wrapper's properties are followed into the node that GetNode returns, where
 * switches land as plain flags and numbers as envelopes. Widget, option and resource class queries
 * are put to the wrapper directly. The last test reads the shared project layer and looks for the
 * stored settings in the emitter it finds in the scene.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUVideoFeatureEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/VideoFeatureEmitterProjectText.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// The same class id marks the emitter's Effect in the project text, so the two have to change
// together.
constexpr const char* kVideoFeatureEmitterClass = "1C348667-72E9-43d8-8F53-FA0486861D22";

TEST(VideoFeatureEmitterWrapperTest, TheRowCreatesTheWrapper)
{
    bool found = false;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // An index may give no row. The comparison goes through std::string so that characters are
        // compared and not pointers.
        if (!row || std::string(row->classId) != kVideoFeatureEmitterClass)
            continue;
        found = true;
        EXPECT_TRUE(row->built);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* emitter = dynamic_cast<FwdParticleGPUVideoFeatureEmitterNode*>(node.get());
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->GetName(), "Video Feature Emitter");
        EXPECT_STREQ(emitter->GetNodeTypeName(), "Video Feature Emitter");
        EXPECT_EQ(emitter->GetColour(), FwdParticleGPUVideoFeatureEmitterNode::kNodeColour);
    }
    // Without this flag a missing row would pass, as the loop would then check nothing.
    EXPECT_TRUE(found);
}

TEST(VideoFeatureEmitterWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUVideoFeatureEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUVideoFeatureEmitterNode& emitter = wrapper.GetNode();
    // The two switches start out opposite and each is turned over, so an edit that did not arrive
    // shows up below.
    EXPECT_FALSE(emitter.m_trackEdgeFeaturesOnly);
    EXPECT_TRUE(emitter.m_limitEmissionsPerPoint);
    Edit(wrapper, "Attributes", "Track Edge Features Only", 1.0f);
    Edit(wrapper, "Attributes", "Limit Emissions Per Point", 0.0f);
    EXPECT_TRUE(emitter.m_trackEdgeFeaturesOnly);
    EXPECT_FALSE(emitter.m_limitEmissionsPerPoint);

    // Pairs a property with the engine envelope its value has to reach.
    struct Case
    {
        const char* property;
        float value;
        const Scenegraph::Envelope* envelope;
    };
    const Case cases[] = {
        {"Randomness", 0.25f, &emitter.m_randomness},
        {"Life", 2.5f, &emitter.m_life},
        {"Life Randomness", 0.5f, &emitter.m_lifeRandomness},
        {"Emission Rate", 3.0f, &emitter.m_emissionRate},
        {"Max Particle Count", 500.0f, &emitter.m_maxParticleCount},
        {"Motion Vector Effect", 0.75f, &emitter.m_motionVectorEffect},
        {"Avi FPS", 30.0f, &emitter.m_aviFps},
        {"Motion Vector FPS", 15.0f, &emitter.m_motionVectorFps},
        {"Time Offset", 1.5f, &emitter.m_timeOffset},
        {"Feature Threshold", 0.02f, &emitter.m_threshold},
        {"Feature Minimum Distance", 9.0f, &emitter.m_minimumDistance},
        {"Edge Detect Threshold", 0.3f, &emitter.m_edgeThreshold},
    };
    // All edits are made before the first check. The values differ from case to case, so two
    // properties bound to one envelope would leave at least one of them wrong.
    for (const Case& c : cases)
        Edit(wrapper, "Attributes", c.property, c.value);
    Edit(wrapper, "Material", "Fade Out Time", 0.5f);
    // The numbers are checked after this call, whereas the switches above are checked straight
    // after their edits.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value) << c.property;
    EXPECT_FLOAT_EQ(emitter.m_fadeOutTime.m_value, 0.5f);
    // No image resource: no image.
    EXPECT_EQ(emitter.GetImageTexture(), nullptr);
    EXPECT_EQ(emitter.GetVideoSource(), nullptr);
}

TEST(VideoFeatureEmitterWrapperTest, QueriesAnswerSwitchesColoursAndResourceKinds)
{
    FwdParticleGPUVideoFeatureEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    struct Case
    {
        const char* group;
        const char* property;
        int32_t widget;
        size_t options;
    };
    // Limit Emissions Per Point is a switch too but offers no option list, unlike the two switches
    // before it.
    const Case cases[] = {
        {"Attributes", "Use Thickness", WrapperQueries::kWidgetSwitch, 2},
        {"Attributes", "Track Edge Features Only", WrapperQueries::kWidgetSwitch, 2},
        {"Attributes", "Limit Emissions Per Point", WrapperQueries::kWidgetSwitch, 0},
        {"Material", "Colour", FXBase::kWidgetColour, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, c.group, c.property).m_widget, c.widget);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, c.group, c.property).m_options.size(), c.options);
    }
    const FXBase::PropertyQuery image = Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Image");
    // Stops here on a wrong size, since front and back need a list that is not empty.
    ASSERT_EQ(image.m_resourceClassIds.size(), 4u);
    EXPECT_EQ(image.m_resourceClassIds.front(), "D0A4CD06-9DB6-4a28-BF94-810233742698");
    EXPECT_EQ(image.m_resourceClassIds.back(), "B74168AF-AF38-4280-A424-AED06B84F300");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds.size(), 1u);
    // These two properties answer with no resource class at all, unlike Image and Shader.
    for (const char* property : {"Depth Video", "Motion Vector Video"})
        EXPECT_TRUE(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", property).m_resourceClassIds.empty());
}

using VideoFeatureEmitterProjectTest = Testing::ProjectFixture;

// A root and a particle system with a video feature emitter: read, the
// emitter is the system's with the stored settings.
TEST_F(VideoFeatureEmitterProjectTest, AReadEmitterKeepsItsSettings)
{
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), Testing::VideoFeatureEmitterProjectLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUVideoFeatureEmitterNode* emitter = nullptr;
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        auto* system = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i));
        // The system test in the condition skips scene children that are not particle systems.
        for (int32_t k = 0; system && k < system->GetNumChildren(); ++k)
        {
            if (auto* found = dynamic_cast<Fwd::ParticleGPUVideoFeatureEmitterNode*>(system->GetChild(k)))
                emitter = found;
        }
    }
    ASSERT_NE(emitter, nullptr);
    // The name comes from the Effect in the text and not from the wrapper's type name.
    EXPECT_EQ(emitter->m_name, "From Video");
    EXPECT_TRUE(emitter->m_trackEdgeFeaturesOnly);
    // The text stores 7 for Feature Minimum Distance and 32 for Max Particle Count. The test reads
    // both from the envelopes without calling UpdateEnvelopes itself.
    EXPECT_FLOAT_EQ(emitter->m_minimumDistance.m_value, 7.0f);
    EXPECT_FLOAT_EQ(emitter->m_maxParticleCount.m_value, 32.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
