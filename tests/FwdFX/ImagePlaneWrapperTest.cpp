/*
 * Drives the Image Plane wrapper without a graphics device, by editing its properties and reading
 * the engine plane behind it. Integer settings are read from the engine node straight after the
 * edit, while animatable ones are read after the node has updated its envelopes. The image test
 * also needs a current document, in which a screen resource is found by its id. The last test puts
 * editor queries to a wrapper that has not been initialised.
 */
#include "FwdFX/Geometry/FwdImagePlaneNode.h"

#include <gtest/gtest.h>

#include <memory>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Image Plane wrapper: its row, its settings and envelopes reaching the
// engine plane, a screen's capture as the image, and the editor's answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(ImagePlaneWrapperTest, RowCreatesTheWrapper)
{
    // The class info call hands back the new node itself for this row, hence the cast. Adopting
    // takes over the reference it comes with, so the node is released when the test ends.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 6)), Core::AdoptRef);
    auto* plane = dynamic_cast<FwdImagePlaneNode*>(node.Get());
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->GetName(), "Image Plane");
}

TEST(ImagePlaneWrapperTest, SettingsAndEnvelopesReachTheEnginePlane)
{
    FwdImagePlaneNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ImagePlaneNode& node = wrapper.GetNode();
    Edit(wrapper, kAttributes, "Blend Function", 7);
    Edit(wrapper, kAttributes, "Aspect-Based Scaling Mode", 3);
    Edit(wrapper, kAttributes, "Lit", 1);
    Edit(wrapper, "Crop", "Crop Enabled", 0);
    Edit(wrapper, "Texture Animation", "Num Frames Y", 3);
    Edit(wrapper, kAttributes, "Displacement", 0.25f);
    // The last argument picks the channel: channel 1 of the colour arrives in m_colourG.
    Edit(wrapper, kAttributes, "Colour", 0.5f, 1);
    Edit(wrapper, "Video", "Frame Rate", 30.0f);
    EXPECT_EQ(node.m_blendFunction, 7);
    EXPECT_EQ(node.m_aspectMode, 3);
    EXPECT_EQ(node.m_lit, 1);
    EXPECT_EQ(node.m_cropEnabled, 0);
    EXPECT_EQ(node.m_numFramesY, 3);
    // Blend Mode was not edited, so this is the value the wrapper starts with.
    EXPECT_EQ(node.m_blendMode, Fwd::ImagePlaneNode::kAlphaBlend);
    // Puts the node's end well past time 0, the time at which the envelopes are evaluated next.
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_displacement.m_currentValue, 0.25f);
    EXPECT_FLOAT_EQ(node.m_colourG.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(node.m_frameRate.m_currentValue, 30.0f);
}

TEST(ImagePlaneWrapperTest, ScreenRenderTargetBecomesTheImage)
{
    auto document = std::make_unique<FXBase::Document>();
    // The wrapper is not handed a document, so this one is made current before an image id is set.
    FXBase::Document::SetCurrent(document.get());
    Core::Ref<FwdScreenResource> screen = Core::MakeRefAdopted(new FwdScreenResource(nullptr));
    screen->SetId(7);
    ASSERT_TRUE(document->GetResourceManager()->AddResource(screen.Get()));
    Core::Ref<D3D11::Texture> capture = Core::MakeRefAdopted(new D3D11::Texture());
    Core::Ref<D3D11::RenderTarget> target = Core::MakeRefAdopted(new D3D11::RenderTarget());
    target->m_texture = capture;
    screen->SetRenderTarget(target.Get());

    Core::Ref<FwdImagePlaneNode> wrapper = Core::MakeRefAdopted(new FwdImagePlaneNode());
    ASSERT_TRUE(wrapper->Initialise());
    FXBase::Property* image = wrapper->FindProperty(kAttributes, "Image");
    ASSERT_NE(image, nullptr);
    // The image is stored as the text of a resource id; 7 is the id given to the screen above.
    // Setting the text is followed by OnPropertyChanged, which passes the screen's capture to the
    // engine.
    image->SetValueText("7");
    wrapper->OnPropertyChanged(image);
    EXPECT_EQ(wrapper->GetNode().m_defaultTexture, capture.Get());
    EXPECT_EQ(wrapper->GetNode().GetVideo(), nullptr);
    // No resource here has id 0, so this must clear the texture taken from the screen.
    image->SetValueText("0");
    wrapper->OnPropertyChanged(image);
    EXPECT_EQ(wrapper->GetNode().m_defaultTexture, nullptr);
    // The wrapper goes before the document, and the current document is reset last so that later
    // tests do not find a destroyed one.
    wrapper = nullptr;
    document.reset();
    FXBase::Document::SetCurrent(nullptr);
}

TEST(ImagePlaneWrapperTest, EditorAnswers)
{
    FwdImagePlaneNode wrapper;
    const FXBase::PropertyQuery functions = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Blend Function");
    // Stops the test on a wrong count, because the next line indexes the last of the nine options.
    ASSERT_EQ(functions.m_options.size(), 9u);
    EXPECT_EQ(functions.m_options[8].label, "Invert");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Lit").m_options.size(), 2u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Crop", "Crop Enabled").m_widget, WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Normal Map Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Normal Map").m_resourceClassIds.size(), 6u);
    const auto shader = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds;
    ASSERT_EQ(shader.size(), 1u);
    EXPECT_EQ(shader[0], "E7D95F1F-F293-4266-B369-EC3C5865317C");
}

} // namespace
} // namespace Halvenmark::FwdFX
