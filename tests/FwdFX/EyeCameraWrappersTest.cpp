#include "FwdFX/FwdHMDCamera.h"
#include "FwdFX/FwdNCAMCamera.h"
#include "FwdFX/FwdStereoCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/TransformState.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

constexpr const char* kAttributes = "Attributes";

// The wrapper's properties as "group/name", in their display order.
std::vector<std::string> PropertyNames(const FXBase::PropertyManager& wrapper)
{
    std::vector<FXBase::Property*> properties;
    wrapper.CollectProperties(properties);
    std::vector<std::string> names;
    for (const FXBase::Property* property : properties)
    {
        const FXBase::PropertyGroup* group = property->GetParentGroup();
        names.push_back((group ? group->GetName() : std::string()) + "/" + property->GetName());
    }
    return names;
}

// The names of the properties after the transform group, without groups.
std::vector<std::string> OwnProperties(const FXBase::PropertyManager& wrapper, const char* firstOwn)
{
    std::vector<std::string> names = PropertyNames(wrapper);
    std::vector<std::string> own;
    bool started = false;
    for (const std::string& name : names)
    {
        started = started || name.find(firstOwn) != std::string::npos;
        if (started)
            own.push_back(name);
    }
    return own;
}

TEST(StereoCameraWrapperTest, PropertiesModesAndBindingsReachTheEngineCamera)
{
    FwdStereoCamera camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "Stereo Camera");
    EXPECT_STREQ(camera.GetNodeTypeName(), "Stereo Camera");
    EXPECT_EQ(camera.GetColour(), 0xFFAAAAu);
    const std::vector<std::string> expected = {
        "Attributes/Stereo Output Mode", "Attributes/Interoccular Distance", "Attributes/Convergence Distance",
        "Attributes/Zoom", "Attributes/Field Of View Y", "Attributes/Use Field Of View Y",
        "Attributes/Use Field Of View Y As X", "Attributes/Focal Plane Distance", "Attributes/Focal Range",
        "Attributes/Focal Bluriness", "Attributes/Near Clip", "Attributes/Far Clip", "Attributes/Priority",
        "Attributes/Display Head Index", "Attributes/Orthographic", "Attributes/Lock Aspect Ratio",
        "Attributes/Aspect Ratio", "Attributes/Film Offset X", "Attributes/Film Offset Y", "Attributes/Shader"};
    EXPECT_EQ(OwnProperties(camera, "Stereo Output Mode"), expected);

    Fwd::StereoCameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(engine.m_interoccularDistance.m_currentValue, 0.05f);
    EXPECT_FLOAT_EQ(engine.m_convergenceDistance.m_currentValue, 10.0f);
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 300.0f);
    EXPECT_EQ(engine.m_outputMode, 0);
    EXPECT_EQ(engine.m_shader, nullptr);
    Edit(camera, kAttributes, "Stereo Output Mode", 3.0f);
    Edit(camera, kAttributes, "Convergence Distance", 4.0f);
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_EQ(engine.m_outputMode, 3);
    EXPECT_FLOAT_EQ(engine.m_convergenceDistance.m_currentValue, 4.0f);

    const FXBase::PropertyQuery modes = Ask(camera, FXBase::kQueryOptions, kAttributes, "Stereo Output Mode");
    ASSERT_EQ(modes.m_options.size(), 5u);
    EXPECT_EQ(modes.m_options[3].label, "Anaglyph");
    EXPECT_EQ(modes.m_options[4].label, "Checkerboard");
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, "Stereo Output Mode").m_widget, 3);
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, "Orthographic").m_widget, 7);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Far Clip").m_max, 100000.0f);
    const FXBase::PropertyQuery shader = Ask(camera, FXBase::kQueryResourceClasses, kAttributes, "Shader");
    ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(shader.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Zoom").m_kind12Flag);
}

TEST(HMDCameraWrapperTest, PropertiesReachTheHeadsetCamera)
{
    FwdHMDCamera camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "VR Headset Camera");
    EXPECT_STREQ(camera.GetNodeTypeName(), "Camera");
    EXPECT_EQ(camera.GetColour(), 0xFFAAAAu);
    const std::vector<std::string> expected = {
        "Attributes/Focal Plane Distance", "Attributes/Focal Range", "Attributes/Focal Bluriness",
        "Attributes/Near Clip", "Attributes/Far Clip", "Attributes/Priority",
        "Dynamic Resolution/Use Dynamic Resolution Scaling", "Dynamic Resolution/Dynamic Min Scale",
        "Dynamic Resolution/Dynamic Max Scale", "Attributes/Recentre Headset X To 0",
        "Attributes/Recentre Headset Y To 0", "Attributes/Recentre Headset Z To 0", "Attributes/Shader"};
    std::vector<std::string> own = OwnProperties(camera, "Focal Plane Distance");
    std::sort(own.begin(), own.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(own, sorted);

    Fwd::HMDCameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(engine.m_dynamicMinScale.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_dynamicMaxScale.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 300.0f);
    EXPECT_EQ(engine.m_name, "VR Headset Camera");
    Edit(camera, "Dynamic Resolution", "Use Dynamic Resolution Scaling", 1.0f);
    Edit(camera, kAttributes, "Recentre Headset Y To 0", 1.0f);
    EXPECT_EQ(engine.m_useDynamicResolution, 1);
    EXPECT_EQ(engine.m_recentreX, 0);
    EXPECT_EQ(engine.m_recentreY, 1);
    for (const char* name : {"Recentre Headset X To 0", "Recentre Headset Z To 0"})
        EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, "Dynamic Resolution", "Use Dynamic Resolution Scaling").m_widget, 7);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Near Clip").m_max, 10000.0f);
    EXPECT_EQ(Ask(camera, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds.size(), 1u);
}

TEST(NCAMCameraWrapperTest, DefaultsSwitchTheLiveDataOffAndLockTheAspect)
{
    FwdNCAMCamera camera;
    ASSERT_TRUE(camera.Initialise());
    EXPECT_EQ(camera.GetName(), "Hardware Tracking Camera");
    EXPECT_STREQ(camera.GetNodeTypeName(), "Hardware Tracking Camera");
    const std::vector<std::string> expected = {
        "NCAM Properties/NCAM Position X", "NCAM Properties/NCAM Position Y", "NCAM Properties/NCAM Position Z",
        "Attributes/Focal Plane Distance", "Attributes/Focal Range", "Attributes/Focal Bluriness",
        "Attributes/Near Clip", "Attributes/Far Clip", "Attributes/Priority", "Attributes/Field Of View",
        "Attributes/FOV Offset", "Attributes/Display Head Index", "Attributes/Use Colour Data",
        "Attributes/Use Depth Data", "Attributes/Use Distort Data", "Attributes/Override FOV",
        "Attributes/Lock Aspect Ratio", "Attributes/Aspect Ratio", "Attributes/Shader"};
    EXPECT_EQ(OwnProperties(camera, "NCAM Position X"), expected);

    Fwd::NCAMCameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_EQ(engine.m_useColourData, 0);
    EXPECT_EQ(engine.m_useDepthData, 0);
    EXPECT_EQ(engine.m_useDistortData, 0);
    EXPECT_TRUE(engine.m_lockAspectRatio);
    EXPECT_FLOAT_EQ(engine.m_aspectRatio.m_currentValue, 1.777f);
    EXPECT_FLOAT_EQ(engine.m_fieldOfView.m_currentValue, 60.0f);
    EXPECT_FLOAT_EQ(engine.GetNearClip(), 0.1f);
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 10000.0f);
    EXPECT_FALSE(engine.IsOrthographic());
    Edit(camera, kAttributes, "Override FOV", 1.0f);
    Edit(camera, kAttributes, "Use Depth Data", 1.0f);
    EXPECT_TRUE(engine.m_overrideFieldOfView);
    EXPECT_EQ(engine.m_useDepthData, 1);

    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Aspect Ratio").m_kind12Flag);
    EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, "Use Distort Data").m_widget, 7);
    EXPECT_TRUE(Ask(camera, FXBase::kQueryComputedValue, "NCAM Properties", "NCAM Position Y").m_kind13Flag);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Far Clip").m_max, 100000.0f);
}

TEST(NCAMCameraWrapperTest, ThePositionOutputsShowTheTrackedPlaceNotTheNodes)
{
    FwdNCAMCamera camera;
    ASSERT_TRUE(camera.Initialise());
    Fwd::NCAMCameraNode& engine = camera.GetNode();
    engine.m_trackedTransform.SetTranslation(1.5f, -2.0f, 3.25f);
    engine.m_transform[Scenegraph::Node::PositionX].m_currentValue = 9.0f;
    camera.Update(FXBase::UpdateContext{});
    EXPECT_EQ(camera.FindProperty("NCAM Properties", "NCAM Position X")->GetValueString(), "1.500000");
    EXPECT_EQ(camera.FindProperty("NCAM Properties", "NCAM Position Y")->GetValueString(), "-2.000000");
    EXPECT_EQ(camera.FindProperty("NCAM Properties", "NCAM Position Z")->GetValueString(), "3.250000");
}

TEST(EyeCameraWrapperTest, TheNodeTableCreatesTheThreeWrappers)
{
    for (const char* name : {"Stereo Camera", "VR Headset Camera", "Hardware Tracking Camera"})
    {
        SCOPED_TRACE(name);
        bool found = false;
        for (int32_t i = 0; i < kNumNodeTypes; ++i)
        {
            const NodeTypeRow* row = GetNodeTypeRow(i);
            if (std::string(row->name) != name)
                continue;
            found = true;
            EXPECT_TRUE(row->built);
        }
        EXPECT_TRUE(found);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
