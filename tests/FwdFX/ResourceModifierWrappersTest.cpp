/*
 * Checks that the wrappers of the resource modifiers push their settings into the engine nodes
 * they hold. A test edits a wrapper's property, or plants a value in the engine node, calls Update
 * as a frame would, and then reads the node back. Editor answers such as option lists and accepted
 * resource classes are asked through property queries, which need no Update.
 */
#include "FwdFX/Modifiers/FwdResourceModifiers.h"

#include <gtest/gtest.h>

#include <memory>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperTestSupport.h"
#include "FwdFX/Resources/UberShaderResource.h"
#include "Scenegraph/Graph/TransformState.h"

// The wrappers of the resource modifiers: their rows, what they push every
// frame, and their editor answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::CreateRow;
using Testing::Edit;
using Testing::kAttributes;

TEST(ResourceModifierWrappersTest, RowsCreateTheWrappers)
{
    // The reference returned by CreateRow is a temporary that lives to the end of the statement,
    // so the cast pointer is compared at once and not kept.
    EXPECT_NE(dynamic_cast<FwdReplaceTextureNode*>(CreateRow(175).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdReplaceShaderNode*>(CreateRow(176).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdTextureBlender*>(CreateRow(177).Get()), nullptr);
}

TEST(ResourceModifierWrappersTest, ClearingTheImageClearsTheTextureOnTheNextFrame)
{
    auto document = std::make_unique<FXBase::Document>();
    FXBase::Document::SetCurrent(document.get());
    Core::Ref<FwdReplaceTextureNode> wrapper = Core::MakeRefAdopted(new FwdReplaceTextureNode());
    ASSERT_TRUE(wrapper->Initialise());
    // A made-up address that must never be dereferenced. It is there so that the null found after
    // Update proves a write, not a member that was null all along.
    auto* fake = reinterpret_cast<D3D11::Texture*>(uintptr_t(0x50));
    wrapper->GetNode().m_exposedTexture.m_defaultTexture = fake;
    Edit(*wrapper, kAttributes, "Blend", 0.25f);
    const FXBase::UpdateContext frame;
    wrapper->Update(frame);
    EXPECT_EQ(wrapper->GetNode().m_exposedTexture.m_defaultTexture, nullptr);
    Scenegraph::TransformState state;
    // Update fills the envelope, but m_currentValue is read only after UpdateEnvelopes has run at
    // time 0, with the end time set well beyond that.
    wrapper->GetNode().SetEndTime(100000);
    wrapper->GetNode().UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(wrapper->GetNode().m_blend.m_currentValue, 0.25f);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Image").m_resourceClassIds.size(), 2u);
    // The wrapper is released while its document still exists.
    wrapper = nullptr;
    document.reset();
    FXBase::Document::SetCurrent(nullptr);
}

TEST(ResourceModifierWrappersTest, ShaderWithoutAResourceIsNone)
{
    Core::Ref<FwdReplaceShaderNode> wrapper = Core::MakeRefAdopted(new FwdReplaceShaderNode());
    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_EQ(wrapper->GetName(), "Replace Shader");
    // Planted so that the null below must come from Update, as no resource was ever chosen.
    wrapper->GetNode().m_shader = reinterpret_cast<Fwd::Shader*>(uintptr_t(0x60));
    wrapper->Update(FXBase::UpdateContext{});
    EXPECT_EQ(wrapper->GetNode().m_shader, nullptr);
}

TEST(ResourceModifierWrappersTest, BlenderTakesItsApplyTypeEveryFrame)
{
    Core::Ref<FwdTextureBlender> wrapper = Core::MakeRefAdopted(new FwdTextureBlender());
    ASSERT_TRUE(wrapper->Initialise());
    wrapper->Update(FXBase::UpdateContext{});
    // The default of 1 has to arrive without an edit; the second Update then carries the edited 2.
    EXPECT_EQ(wrapper->GetNode().m_textureBlenderApplyType, 1);
    Edit(*wrapper, kAttributes, "Apply Type", 2);
    wrapper->Update(FXBase::UpdateContext{});
    EXPECT_EQ(wrapper->GetNode().m_textureBlenderApplyType, 2);
    const FXBase::PropertyQuery options = Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Apply Type");
    // Asserted first because the next line indexes entry 2, the last of three.
    ASSERT_EQ(options.m_options.size(), 3u);
    EXPECT_EQ(options.m_options[2].label, "Diffuse Projected Lightmap");
}

TEST(ResourceModifierWrappersTest, AShaderResourceWithoutShaderObjectHandsNone)
{
    Core::Ref<FwdReplaceShaderNode> wrapper = Core::MakeRefAdopted(new FwdReplaceShaderNode());
    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_EQ(wrapper->GetNodeShape(), 6);
    Core::Ref<FwdFX::UberShaderResource> resource = Core::MakeRefAdopted(new FwdFX::UberShaderResource(nullptr));
    FXBase::Property* shader = wrapper->FindProperty(kAttributes, "Shader");
    ASSERT_NE(shader, nullptr);
    // The property's target is the wrapper's own resource pointer. Writing through it selects the
    // resource without going through an edit, so the following Update alone has to notice it. The
    // pointer is set back to null at the end because resource, declared after wrapper, is
    // destroyed before it.
    auto** storage = static_cast<FXBase::Resource**>(shader->GetTarget());
    ASSERT_NE(storage, nullptr);
    *storage = resource.Get();
    wrapper->GetNode().m_shader = reinterpret_cast<Fwd::Shader*>(uintptr_t(0x60));
    wrapper->Update(FXBase::UpdateContext{});
    EXPECT_EQ(wrapper->GetNode().m_shader, nullptr);
    *storage = nullptr;
}

TEST(ResourceModifierWrappersTest, ApplyTypeKeysHold)
{
    Core::Ref<FwdTextureBlender> wrapper = Core::MakeRefAdopted(new FwdTextureBlender());
    // Answered straight after construction; this query does not depend on Initialise.
    EXPECT_FALSE(Ask(*wrapper, FXBase::kQueryAnimatable, kAttributes, "Apply Type").m_animatable);
    EXPECT_EQ(wrapper->GetNodeShape(), 6);
}

} // namespace
} // namespace Halvenmark::FwdFX
