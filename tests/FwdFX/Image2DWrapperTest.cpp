/*
 * Drives the Image 2D wrapper through its properties and reads the outcome from the engine node it
 * owns. Settings are read straight from the node's fields after an edit, while animated values sit
 * in envelopes and are read only after those have been evaluated. The image source test needs more
 * setup: a current document, resources registered under ids, and a property change announced by
 * hand. The editor queries run on a wrapper that was only constructed.
 */
#include "FwdFX/Geometry/FwdImage2DNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "Core/System/Video.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Image 2D wrapper: its row, its settings and envelopes reaching the
// engine node, the image sources by resource kind, and the editor's answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Stands in for a playing video where only identity counts. The texture is a plain number cast to
// a pointer, so it may be compared but must not be dereferenced; left at 0 it reads as no texture.
class StillVideo : public Core::Video
{
public:
    bool SetFrame(float, float, float, bool) override { return true; }
    D3D11::Texture* GetTexture() override { return reinterpret_cast<D3D11::Texture*>(m_texture); }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    const void* GetFrameData(int32_t) override { return nullptr; }
    uintptr_t m_texture = 0;
};

TEST(Image2DWrapperTest, RowCreatesTheWrapper)
{
    // The created object comes back as a pointer to a different type, so it is cast to a node
    // first. AdoptRef takes over the reference the creation made, without adding one, so the node
    // is released when the test ends.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 35)), Core::AdoptRef);
    auto* image = dynamic_cast<FwdImage2DNode*>(node.Get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetName(), "Image 2D");
    EXPECT_STREQ(image->GetNodeTypeName(), "Image 2D");
}

TEST(Image2DWrapperTest, SettingsAndEnvelopesReachTheEngineNode)
{
    FwdImage2DNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::Image2DNode& node = wrapper.GetNode();
    // The document's blend default wins over the engine's.
    EXPECT_EQ(node.m_blendMode, Fwd::Image2DNode::kBlendBlend);
    EXPECT_EQ(node.m_applyAspectBeforeRotation, 1);
    Edit(wrapper, kAttributes, "Blend Mode", 9);
    Edit(wrapper, kAttributes, "Aspect-Based Scaling Mode", 5);
    Edit(wrapper, "Texture Animation", "Num Frames X", 4);
    Edit(wrapper, kAttributes, "No Image Behaviour", 2);
    Edit(wrapper, kAttributes, "Alpha", 0.25f);
    // The last argument picks the channel, counted from 0, so 2 is blue and the value is expected
    // in m_colourB.
    Edit(wrapper, kAttributes, "Colour", 0.5f, 2);
    Edit(wrapper, "Crop", "Crop Right", 0.75f);
    Edit(wrapper, "Video", "Loop End Frame", 12.0f);
    Edit(wrapper, "Transform", "Position X", 0.5f);
    EXPECT_EQ(node.m_blendMode, 9);
    EXPECT_EQ(node.m_aspectMode, 5);
    EXPECT_EQ(node.m_numFramesX, 4);
    EXPECT_EQ(node.m_noImageBehaviour, 2);
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    // Envelopes hold their result in m_currentValue, which is filled by evaluating them; the edits
    // to Alpha, Colour and the others are therefore checked after this call at time 0.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_alpha.m_currentValue, 0.25f);
    EXPECT_FLOAT_EQ(node.m_colourB.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(node.m_cropRight.m_currentValue, 0.75f);
    EXPECT_FLOAT_EQ(node.m_loopEndFrame.m_currentValue, 12.0f);
    EXPECT_FLOAT_EQ(node.GetEnvelope("Position X")->m_currentValue, 0.5f);
}

TEST(Image2DWrapperTest, VideoResourceBecomesTheImageSource)
{
    auto document = std::make_unique<FXBase::Document>();
    // Made current before the wrapper is given an id, because an id such as 5 only means something
    // within a document's resources.
    FXBase::Document::SetCurrent(document.get());
    Core::Ref<VideoResource> movie = Core::MakeRefAdopted(new VideoResource(nullptr));
    auto video = std::make_unique<StillVideo>();
    // The move below hands the video to the resource and empties the unique_ptr, so this plain
    // pointer is kept for the comparison.
    StillVideo* raw = video.get();
    raw->m_texture = 0x40;
    movie->SetVideo(std::move(video));
    movie->SetId(5);
    Core::Ref<FwdScreenResource> screen = Core::MakeRefAdopted(new FwdScreenResource(nullptr));
    screen->SetId(6);
    ASSERT_TRUE(document->GetResourceManager()->AddResource(movie.Get()));
    ASSERT_TRUE(document->GetResourceManager()->AddResource(screen.Get()));

    Core::Ref<FwdImage2DNode> wrapper = Core::MakeRefAdopted(new FwdImage2DNode());
    ASSERT_TRUE(wrapper->Initialise());
    FXBase::Property* image = wrapper->FindProperty(kAttributes, "Image");
    ASSERT_NE(image, nullptr);
    image->SetValueText("5");
    // The text is set directly on the property, so the wrapper is told of the change here; the id
    // 5 then leads to the movie and its video.
    wrapper->OnPropertyChanged(image);
    EXPECT_EQ(wrapper->GetNode().GetVideo(), raw);
    EXPECT_EQ(wrapper->GetNode().m_defaultTexture, raw->GetTexture());
    // A screen without a render target gives no image, and drops the video.
    image->SetValueText("6");
    wrapper->OnPropertyChanged(image);
    EXPECT_EQ(wrapper->GetNode().GetVideo(), nullptr);
    EXPECT_EQ(wrapper->GetNode().m_defaultTexture, nullptr);
    // Let go before the document, so the wrapper does not outlive the resource manager it drew its
    // image from.
    wrapper = nullptr;
    document.reset();
    FXBase::Document::SetCurrent(nullptr);
}

TEST(Image2DWrapperTest, EditorAnswers)
{
    FwdImage2DNode wrapper;
    const FXBase::PropertyQuery blend = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Blend Mode");
    // Stops the test before the last entry is read: index 9 needs ten options.
    ASSERT_EQ(blend.m_options.size(), 10u);
    EXPECT_EQ(blend.m_options[9].label, "Pre-Mul Blend");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Aspect-Based Scaling Mode").m_options.size(), 6u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "UV Remap Filtering").m_widget,
              WrapperQueries::kWidgetSwitch);
    const auto image = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Image").m_resourceClassIds;
    EXPECT_EQ(image.size(), 6u);
    EXPECT_NE(std::find(image.begin(), image.end(), VideoResource::kClassId), image.end());
    const auto alpha = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Alpha Image").m_resourceClassIds;
    EXPECT_EQ(alpha.size(), 2u);
}

} // namespace
} // namespace Halvenmark::FwdFX
