/*
 * Checks two node wrappers from the registry row down to the fields of the engine node each one
 * owns. The first two tests need no project: one creates the wrappers by class id, the other
 * constructs them directly and reads their declared properties and accepted resource classes. The
 * fixture test registers one shader resource in the document's manager, then points the Shader
 * property of both wrappers at its id. It checks the engine nodes before and after each trigger,
 * so the order of edit, handler call and Update is itself what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/GeometryII/FwdBackgroundWave.h"
#include "FwdFX/GeometryII/FwdDesktopWindowGrabberNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ScopedEnvironment.h"

// The "Background Wave" and "Desktop Window Grabber" wrappers: their rows,
// properties and queries, and the shader, texture and mode they hand their
// engine nodes.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::kAttributes;

constexpr const char* kBackgroundWaveClassId = "7315C7F0-013E-4798-BC0E-2E6879662E72";
constexpr const char* kDesktopGrabberClassId = "F4E112CD-A6C7-4816-B1F5-D209C5FAEA26";

TEST(BackgroundWaveGrabberWrappersTest, TheRowsCreateTheWrappers)
{
    // The Ref keeps the node alive while the raw pointer cast from it is used. The cast proves
    // which wrapper the row made, and the ASSERT stops the test before a null pointer is followed.
    Core::Ref<FXBase::Node> wave = Testing::CreateRowOf(kBackgroundWaveClassId);
    auto* waveWrapper = dynamic_cast<FwdBackgroundWave*>(wave.Get());
    ASSERT_NE(waveWrapper, nullptr);
    EXPECT_EQ(waveWrapper->GetName(), "Background Wave");
    EXPECT_STREQ(waveWrapper->GetNodeTypeName(), "Background Wave");
    EXPECT_EQ(waveWrapper->GetEngineNode(), &waveWrapper->GetNode());
    // The grabber's node below reports 3 as well, so this id does not tell the two apart; the
    // casts do.
    EXPECT_EQ(waveWrapper->GetNode().GetNodeTypeId(), 3u);

    Core::Ref<FXBase::Node> grabber = Testing::CreateRowOf(kDesktopGrabberClassId);
    auto* grabberWrapper = dynamic_cast<FwdDesktopWindowGrabberNode*>(grabber.Get());
    ASSERT_NE(grabberWrapper, nullptr);
    EXPECT_EQ(grabberWrapper->GetName(), "Desktop Window Grabber");
    EXPECT_STREQ(grabberWrapper->GetNodeTypeName(), "Desktop Window Grabber");
    EXPECT_EQ(grabberWrapper->GetEngineNode(), &grabberWrapper->GetNode());
    EXPECT_EQ(grabberWrapper->GetNode().GetNodeTypeId(), 3u);
}

TEST(BackgroundWaveGrabberWrappersTest, PropertiesAndResourceClasses)
{
    // Initialise is not called here, so the properties must already exist after construction. The
    // whole list is compared, so an added, missing or reordered property fails too.
    Core::Ref<FwdBackgroundWave> waveRef = Core::MakeRefAdopted(new FwdBackgroundWave);
    FwdBackgroundWave& wave = *waveRef;
    EXPECT_EQ(Testing::Declared(wave, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Background Texture = 0", "Mode = 0"}));
    EXPECT_EQ(Ask(wave, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(wave, FXBase::kQueryResourceClasses, kAttributes, "Background Texture").m_resourceClassIds,
              (std::vector<std::string>{"D0A4CD06-9DB6-4a28-BF94-810233742698"}));
    Core::Ref<FwdDesktopWindowGrabberNode> grabberRef = Core::MakeRefAdopted(new FwdDesktopWindowGrabberNode);
    FwdDesktopWindowGrabberNode& grabber = *grabberRef;
    EXPECT_EQ(Testing::Declared(grabber, kAttributes), (std::vector<std::string>{"Shader = 0"}));
    EXPECT_EQ(Ask(grabber, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

using BackgroundWaveGrabberShaderTest = Testing::ProjectFixture;

// The wave takes its effect and texture on edits and its mode every frame;
// the grabber takes its effect every frame.
TEST_F(BackgroundWaveGrabberShaderTest, ShaderTextureAndModeReachTheEngineNodes)
{
    // Nothing is compiled: the checks compare only pointers, so an empty shader instance is
    // enough. Id 5 is the value both Shader properties are set to later.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    FXBase::UpdateContext frame;

    Core::Ref<FwdBackgroundWave> waveRef = Core::MakeRefAdopted(new FwdBackgroundWave);
    FwdBackgroundWave& wave = *waveRef;
    ASSERT_TRUE(wave.Initialise());
    auto* shader = dynamic_cast<FXBase::PropertyResource*>(wave.FindProperty(kAttributes, "Shader"));
    ASSERT_NE(shader, nullptr);
    shader->SetResourceId(5);
    // No Update has run yet, so the shader found below can't have come from a frame.
    wave.OnPropertyChanged(shader);
    EXPECT_EQ(wave.GetNode().m_shader, instance.Get());
    // Background Texture still has its default 0, which names no resource.
    EXPECT_EQ(wave.GetNode().m_backgroundTexture, nullptr);
    // The edit passes a float, 3.0f; the node holds the integer 3 only after Update.
    Testing::Edit(wave, kAttributes, "Mode", 3.0f);
    EXPECT_EQ(wave.GetNode().m_mode, 0) << "the mode waits for the frame";
    wave.Update(frame);
    EXPECT_EQ(wave.GetNode().m_mode, 3);
    // Going back to 0 must clear the pointer, or the node would keep using a shader the property
    // no longer names.
    shader->SetResourceId(0);
    wave.OnPropertyChanged(shader);
    EXPECT_EQ(wave.GetNode().m_shader, nullptr);

    // Without a display the grabber's initialisation builds nothing.
    const TestSupport::ScopedEnvironment noDisplay("DISPLAY", "");
    Core::Ref<FwdDesktopWindowGrabberNode> grabberRef = Core::MakeRefAdopted(new FwdDesktopWindowGrabberNode);
    FwdDesktopWindowGrabberNode& grabber = *grabberRef;
    // Initialise still succeeds without a display; the empty window list and null geometry are a
    // valid state.
    ASSERT_TRUE(grabber.Initialise());
    EXPECT_TRUE(grabber.GetNode().GetWindows().empty());
    EXPECT_EQ(grabber.GetNode().GetExtrudedGeometry(), nullptr);
    auto* grabberShader = dynamic_cast<FXBase::PropertyResource*>(grabber.FindProperty(kAttributes, "Shader"));
    ASSERT_NE(grabberShader, nullptr);
    grabberShader->SetResourceId(5);
    // Unlike the wave, the grabber gets no handler call here: the id alone changes nothing until
    // Update looks it up, giving the instance for 5 and null for 0.
    EXPECT_EQ(grabber.GetNode().m_shader, nullptr);
    grabber.Update(frame);
    EXPECT_EQ(grabber.GetNode().m_shader, instance.Get());
    grabberShader->SetResourceId(0);
    grabber.Update(frame);
    EXPECT_EQ(grabber.GetNode().m_shader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
