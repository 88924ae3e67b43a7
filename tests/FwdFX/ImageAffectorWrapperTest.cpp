/*
 * Checks the GPU image affector's wrapper from its declared defaults to the engine node it feeds.
 * Values that can be animated are bound to envelopes and settings to plain fields, and both are
 * read after one envelope evaluation and one update. An image travels another way, from a resource
 * id through the current document to the node's video. The editor's queries are compared as whole
 * lists, so a changed order or spelling fails as well as a missing entry.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUImageAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/System/Video.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the image affector: its row, the properties a
// project stores with their defaults, what reaches the engine node, the
// image source a resource gives, and the editor's answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kB = "Blending";

class StillVideo : public Core::Video
{
public:
    // The frame count is a member of the base class, so it is assigned in the body; a
    // constructor's initialiser list can only name its own class's members.
    StillVideo() { m_numFrames = 30; }
    bool SetFrame(float, float, float, bool) override { return true; }
    D3D11::Texture* GetTexture() override { return nullptr; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    const void* GetFrameData(int32_t) override { return nullptr; }
};

// Joins each property's name and default text in declaration order, giving entries such as
// "Radius=10.0". A group that does not exist gives an empty list, because the loop tests the
// pointer before asking for the count.
std::vector<std::string> Defaults(FXBase::PropertyManager& wrapper, const char* groupName)
{
    std::vector<std::string> out;
    FXBase::PropertyGroup* group = wrapper.FindGroup(groupName);
    for (int32_t i = 0; group && i < group->GetNumProperties(); ++i)
        out.push_back(group->GetProperty(i)->GetName() + "=" + group->GetProperty(i)->GetDefaultText());
    return out;
}

TEST(ImageAffectorWrapperTest, DeclaresItsPropertiesInOrder)
{
    FwdParticleGPUImageAffectorNode wrapper;
    // The defaults are compared as text, so "10.0" and "10" would differ, and the position in the
    // list counts too. Nothing is initialised first: the properties exist once the wrapper is
    // constructed.
    EXPECT_EQ(Defaults(wrapper, kAttributes),
              (std::vector<std::string>{"Image=0", "Flip Image=0", "Velocity Scale=1.0", "Spread Angle=0",
                                        "Radius=10.0", "Inner Radius=0", "Mode=1", "Image Search Mode=0",
                                        "Life Effect Coeffs=1,1,1,1", "Randomness=0", "Use Thickness=0",
                                        "Thickness=1", "Pixel Cull/Thickness Mode=0", "Alpha Threshold=0",
                                        "Image Colour Adaption=0", "Avi FPS=25", "Time Offset=0",
                                        "Luminance Offset Scale=0", "Shader=0"}));
    EXPECT_EQ(Defaults(wrapper, kB), (std::vector<std::string>{"Blend Mode=0", "Blend Weight=1"}));
}

TEST(ImageAffectorWrapperTest, PropertiesReachTheEnvelopesAndSettingsButNotTheCurve)
{
    FwdParticleGPUImageAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUImageAffectorNode& node = wrapper.GetNode();
    // Pairs an edit with the envelope that has to receive it. The pointers lead into the wrapper's
    // own node, so they stay good for as long as the wrapper lives.
    struct Case
    {
        const char* group;
        const char* property;
        float value;
        Core::Envelope* envelope;
    };
    const Case cases[] = {{kAttributes, "Velocity Scale", 3.0f, &node.m_velocityAmount},
                          {kAttributes, "Spread Angle", 45.0f, &node.m_spreadAngle},
                          {kAttributes, "Radius", 7.0f, &node.m_radius},
                          {kAttributes, "Inner Radius", 2.0f, &node.m_innerRadius},
                          {kAttributes, "Randomness", 0.5f, &node.m_randomness},
                          {kAttributes, "Thickness", 2.0f, &node.m_thickness},
                          {kAttributes, "Alpha Threshold", 0.25f, &node.m_alphaThreshold},
                          {kAttributes, "Image Colour Adaption", 0.75f, &node.m_imageColourAdaption},
                          {kAttributes, "Avi FPS", 12.0f, &node.m_aviFps},
                          {kAttributes, "Time Offset", -3.0f, &node.m_timeOffset},
                          {kAttributes, "Luminance Offset Scale", 1.5f, &node.m_luminanceOffsetScale},
                          {kB, "Blend Weight", 0.4f, &node.m_blendWeight}};
    // Every edit gets a value different from the property's default, for example 7 for a radius of
    // 10, so an edit that went nowhere would be noticed.
    for (const Case& c : cases)
        Edit(wrapper, c.group, c.property, c.value);
    // Settings are edited as floats like the rest but arrive as whole numbers or flags: 3.0
    // becomes mode 3, and 1.0 turns a switch on.
    Edit(wrapper, kAttributes, "Mode", 3.0f);
    Edit(wrapper, kAttributes, "Image Search Mode", 1.0f);
    Edit(wrapper, kAttributes, "Pixel Cull/Thickness Mode", 1.0f);
    Edit(wrapper, kAttributes, "Use Thickness", 1.0f);
    Edit(wrapper, kAttributes, "Flip Image", 1.0f);
    Edit(wrapper, kB, "Blend Mode", 2.0f);
    auto* coeffs = Testing::Number(wrapper, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // Changes only the fourth coefficient, from its default of 1 to 0.25, and goes to the property
    // itself instead of through the edit helper.
    coeffs->SetChannelValue(0.25f, 3);
    // The envelopes are evaluated before their values are compared, at time 0.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    wrapper.Update(FXBase::UpdateContext());
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.envelope->GetValue(), c.value) << c.property;
    EXPECT_EQ(node.m_mode, 3);
    EXPECT_EQ(node.m_imageSearchMode, 1);
    EXPECT_EQ(node.m_pixelCullMode, 1);
    EXPECT_TRUE(node.m_useThickness);
    EXPECT_TRUE(node.m_flipImage);
    EXPECT_EQ(node.m_blendMode, 2);
    // The Shader property was left at its default of 0, which names no resource, so no effect is
    // active.
    EXPECT_EQ(node.m_activeShader, nullptr);
    // The curve is the document's alone.
    wrapper.UpdateEngineNode(nullptr);
    // Still 1 although the property now holds 0.25. A new path that copies the coefficients to the
    // node would break this expectation.
    EXPECT_FLOAT_EQ(node.m_lifeEffectCoeffs[3], 1.0f);
    // An affector handed in is written; any other node leaves the own one.
    Fwd::ParticleGPUImageAffectorNode other;
    // The second affector was never edited, so a mode of 3 can only have come from the wrapper's
    // properties.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_mode, 3);
    Scenegraph::Node plain;
    Edit(wrapper, kAttributes, "Mode", 0.0f);
    // A plain scene node cannot take the affector's settings. The new mode 0 is found on the
    // wrapper's own node, while the other affector keeps the 3 from the call before, which shows
    // that the wrapper does not hold on to a node it was once handed.
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_mode, 0);
    EXPECT_EQ(other.m_mode, 3);
}

TEST(ImageAffectorWrapperTest, AVideoResourceBecomesTheImageVideo)
{
    FwdParticleGPUImageAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::Document document;
    // The current document is shared by the whole process and this one lives on the stack, so the
    // earlier one is remembered and put back before this one is destroyed.
    FXBase::Document* previous = FXBase::Document::GetCurrent();
    FXBase::Document::SetCurrent(&document);
    auto resource = Core::MakeRefAdopted(new VideoResource(nullptr));
    auto video = std::make_unique<StillVideo>();
    // Ownership passes to the resource with the move that follows; the bare pointer remains only
    // to recognise the video on the node.
    Core::Video* held = video.get();
    resource->SetVideo(std::move(video));
    resource->SetId(3);
    document.GetResourceManager()->AddResource(resource.Get());
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, "Image"));
    ASSERT_NE(property, nullptr);
    // Switched on before the image is set, so that the later check shows whether a change of image
    // disturbs an unrelated setting.
    Edit(wrapper, kAttributes, "Use Thickness", 1.0f);
    // Has to equal the id the resource was registered under. Setting it does not go through the
    // edit helper, so the wrapper is notified by the next call.
    property->SetResourceId(3);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(wrapper.GetNode().GetImageVideo(), held);
    EXPECT_TRUE(wrapper.GetNode().m_useThickness);
    // An id of 0 stands for no resource, as in the declared default "Image=0". The node must then
    // drop the video it held, and no texture may take its place.
    property->SetResourceId(0);
    wrapper.OnPropertyChanged(property);
    FXBase::Document::SetCurrent(previous);
    EXPECT_EQ(wrapper.GetNode().GetImageVideo(), nullptr);
    EXPECT_EQ(wrapper.GetNode().GetImageTexture(), nullptr);
}

TEST(ImageAffectorWrapperTest, QueriesAnswerListsSwitchesAndResourceKinds)
{
    FwdParticleGPUImageAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // The labels are listed in option order, since an option's position is compared as well as its
    // wording.
    struct Case
    {
        const char* group;
        const char* property;
        std::vector<std::string> labels;
    };
    const Case lists[] = {{kAttributes, "Mode", {"Repel", "Attract", "Collision", "Displace"}},
                          {kAttributes, "Image Search Mode", {"Pixels", "Closest"}},
                          {kAttributes, "Pixel Cull/Thickness Mode", {"Alpha Channel", "Luminance"}},
                          {kB, "Blend Mode", {"Add", "Blend", "Max"}}};
    for (const Case& c : lists)
    {
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, c.group, c.property).m_widget, FXBase::kWidgetChoice)
            << c.property;
        std::vector<std::string> labels;
        // Copies out the labels alone, so one vector comparison covers their number, order and
        // text, and a failure prints both lists.
        for (const FXBase::PropertyOption& option : Ask(wrapper, FXBase::kQueryOptions, c.group, c.property).m_options)
            labels.push_back(option.label);
        EXPECT_EQ(labels, c.labels) << c.property;
    }
    std::vector<std::string> noYes;
    for (const FXBase::PropertyOption& option :
         Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Use Thickness").m_options)
        noYes.push_back(option.label);
    EXPECT_EQ(noYes, (std::vector<std::string>{"No", "Yes"}));
    for (const char* name : {"Use Thickness", "Flip Image"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    // Class ids are compared as exact strings, so the mixed upper and lower case here has to match
    // what the wrapper answers, and so does the order.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Image").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698", "0C886B51-8FAF-4820-B536-A50F6966CD31",
                                        "99F00297-D12B-4231-B2FA-D7E088A2C8BF", "A3B9D2AF-A270-4893-877D-D4EC8F37ADDD",
                                        "B74168AF-AF38-4280-A424-AED06B84F300"}));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
    // The limits are compared exactly, with both ends given by the wrapper: a spread runs from 0
    // to 180.
    const FXBase::PropertyQuery range = Ask(wrapper, FXBase::kQueryRange, kAttributes, "Spread Angle");
    EXPECT_EQ(range.m_min, 0.0f);
    EXPECT_EQ(range.m_max, 180.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
