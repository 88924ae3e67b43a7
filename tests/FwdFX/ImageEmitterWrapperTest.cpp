/*
 * Follows edits of the GPU image emitter's wrapper into its engine node, then swaps its image
 * source and puts the editor's questions to it. Switches and modes are looked up as integer
 * fields, while numbers such as Life go through envelopes that must be evaluated before they are
 * read. The video test depends on a current document, where the wrapper finds the resource behind
 * an id.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUImageEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/System/Video.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// A video without pictures: it accepts every frame request and returns null for its textures and
// data. That is enough here, since the test only asks which video object the emitter holds.
class StillVideo : public Core::Video
{
public:
    bool SetFrame(float, float, float, bool) override { return true; }
    D3D11::Texture* GetTexture() override { return nullptr; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    const void* GetFrameData(int32_t) override { return nullptr; }
};

TEST(ImageEmitterWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUImageEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUImageEmitterNode& emitter = wrapper.GetNode();
    // The wrapper flips by default; the engine node does not.
    EXPECT_EQ(emitter.m_flipImage, 1);
    // Starts from the wrapper's default of 1, so 0 is the value that proves the edit arrived.
    Edit(wrapper, "Attributes", "Flip Image", 0.0f);
    Edit(wrapper, "Attributes", "Use Thickness", 1.0f);
    Edit(wrapper, "Attributes", "Pixel Cull/Thickness Mode", 2.0f);
    Edit(wrapper, "Attributes", "Limit Emissions Per Pixel", 1.0f);
    Edit(wrapper, "Attributes", "Particles Use Image Alpha", 0.0f);
    Edit(wrapper, "Attributes", "Use Kinect Depths", 1.0f);
    Edit(wrapper, "Emission", "Respawn Enabled", 0.0f);
    Edit(wrapper, "Colour Control", "Colour Selection Mode", 3.0f);
    EXPECT_EQ(emitter.m_flipImage, 0);
    EXPECT_EQ(emitter.m_useThickness, 1);
    EXPECT_EQ(emitter.m_pixelCullMode, 2);
    EXPECT_EQ(emitter.m_limitEmissions, 1);
    EXPECT_EQ(emitter.m_useImageAlpha, 0);
    EXPECT_EQ(emitter.m_useKinectDepths, 1);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
    EXPECT_EQ(emitter.m_colourSelectionMode, 3);

    struct Case
    {
        const char* group;
        const char* property;
        float value;
        Scenegraph::Envelope* envelope;
    };
    // One row for each envelope, spread over four property groups, because a property is found by
    // group and name together.
    const Case cases[] = {
        {"Attributes", "Thickness", 0.5f, &emitter.m_thickness},
        {"Attributes", "Alpha Threshold", 0.25f, &emitter.m_alphaThreshold},
        {"Attributes", "Max Emissions Per Pixel", 3.0f, &emitter.m_maxEmissionsPerPixel},
        {"Emission", "Life", 2.5f, &emitter.m_life},
        {"Emission", "Max Particle Count", 500.0f, &emitter.m_maxParticleCount},
        {"Video", "Avi FPS", 30.0f, &emitter.m_aviFps},
        {"Video", "Time Offset", -1.0f, &emitter.m_timeOffset},
        {"Video", "Motion Vector Scale Y", 2.0f, &emitter.m_motionVectorScaleY},
        {"Material", "Fade Out Time", 0.5f, &emitter.m_fadeOutTime},
    };
    for (const Case& c : cases)
        Edit(wrapper, c.group, c.property, c.value);
    // Channel 2 of the colour is blue, counting from 0; it stays outside the table because the
    // rows there carry no channel.
    Edit(wrapper, "Material", "Colour", 0.5f, 2);
    // One evaluation at time 0 serves all the edits above. Without it the envelopes would not yet
    // be bound to show the edited values.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value) << c.property;
    EXPECT_FLOAT_EQ(emitter.m_materialBlue.m_value, 0.5f);
    // No image and nothing linked.
    EXPECT_FALSE(wrapper.IsValid());
}

TEST(ImageEmitterWrapperTest, AVideoResourceBecomesTheVideoSource)
{
    FwdParticleGPUImageEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::Document document;
    // Kept so that the process-wide current document can be restored; the local one is gone when
    // the test returns.
    FXBase::Document* previous = FXBase::Document::GetCurrent();
    FXBase::Document::SetCurrent(&document);
    auto resource = Core::MakeRefAdopted(new VideoResource(nullptr));
    auto video = std::make_unique<StillVideo>();
    // Taken before the move, which leaves the unique_ptr empty and makes the resource the owner.
    Core::Video* held = video.get();
    resource->SetVideo(std::move(video));
    resource->SetId(3);
    document.GetResourceManager()->AddResource(resource.Get());
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty("Attributes", "Image"));
    ASSERT_NE(property, nullptr);
    property->SetResourceId(3);
    // Announces the new id by hand, as SetResourceId is called on the property directly. Resource
    // 3 is then looked up and its video handed to the emitter.
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(wrapper.GetNode().GetVideoSource(), held);
    // Id 0 selects no resource, so the emitter has to give up the video and is left with neither a
    // video nor a texture.
    property->SetResourceId(0);
    wrapper.OnPropertyChanged(property);
    FXBase::Document::SetCurrent(previous);
    EXPECT_EQ(wrapper.GetNode().GetVideoSource(), nullptr);
    EXPECT_EQ(wrapper.GetNode().GetImageTexture(), nullptr);
}

TEST(ImageEmitterWrapperTest, QueriesAnswerListsSwitchesAndResourceKinds)
{
    FwdParticleGPUImageEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    struct Case
    {
        const char* group;
        const char* property;
        int32_t widget;
        size_t options;
    };
    // The widget and the number of options are separate answers. Use Thickness is a switch with
    // two options, while Flip Image is a switch with none, so one cannot be derived from the
    // other.
    const Case cases[] = {
        {"Attributes", "Pixel Cull/Thickness Mode", FXBase::kWidgetChoice, 3},
        {"Colour Control", "Colour Selection Mode", FXBase::kWidgetChoice, 4},
        {"Attributes", "Use Thickness", WrapperQueries::kWidgetSwitch, 2},
        {"Attributes", "Flip Image", WrapperQueries::kWidgetSwitch, 0},
        {"Attributes", "Use Kinect Depths", WrapperQueries::kWidgetSwitch, 0},
        {"Emission", "Respawn Enabled", WrapperQueries::kWidgetSwitch, 0},
        {"Material", "Colour", FXBase::kWidgetColour, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, c.group, c.property).m_widget, c.widget);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, c.group, c.property).m_options.size(), c.options);
    }
    // Only the number of accepted resource kinds is fixed here: a further kind for Image changes
    // the 5. Depth Video has to answer with an empty list.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Image").m_resourceClassIds.size(), 5u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Emission", "Shader").m_resourceClassIds.size(), 1u);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryResourceClasses, "Video", "Depth Video").m_resourceClassIds.empty());
}

} // namespace
} // namespace Halvenmark::FwdFX
