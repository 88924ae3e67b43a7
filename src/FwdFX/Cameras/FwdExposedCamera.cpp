/*
 * Keeps a camera's pose and lens in two forms, separate properties and one 13-channel property,
 * and feeds an engine camera from the channels. OnPropertyChanged goes by the changed name: an
 * edit of the channels runs ApplyCameraValues, an edit of one of the ten synchronised properties
 * runs UpdateCameraValues. UpdateEngineNode reads pose, scales, clips and offsets from the
 * channels, while focus and priority are bound from their own properties. These three methods
 * share one channel order, so a change to it has to be made in each of them.
 */
#include "FwdFX/Cameras/FwdExposedCamera.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "FwdFX/ExposedWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Cameras/FwdCamera.h"

namespace Halvenmark::FwdFX {

namespace {

using ExposedWrappers::AsNumber;
using ExposedWrappers::kFlipZ;
using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

constexpr int32_t kWidgetCameraValues = 15;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

// The properties that follow the values: they can be neither keyed nor
// exposed on their own, since outside control drives them.
constexpr std::array<const char*, 10> kSynchronisedNames{
    "Position X",       "Position Y", "Position Z", "Rotation Heading", "Rotation Pitch",
    "Rotation Bank",    "Near Clip",  "Far Clip",   "Field Of View Y",  "Aspect Ratio"};

// The std::string operand makes each test a comparison of text and not of pointers, so a name
// built at run time matches too.
bool IsSynchronised(const std::string& name)
{
    return std::find(kSynchronisedNames.begin(), kSynchronisedNames.end(), name) != kSynchronisedNames.end();
}

// The orientation as a unit quaternion: values from outside may be of any
// length, and a zero one means no turn.
Core::Quaternion UnitOrientation(float x, float y, float z, float w)
{
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    // The negated test fails for NaN as well as for zero, and the second one catches an infinite
    // length. For (0, 0, 0, 2) the length is 2 and the result is (0, 0, 0, 1).
    if (!(length > 0.0f) || !std::isfinite(length))
        return Core::Quaternion();
    return Core::Quaternion(x / length, y / length, z / length, w / length);
}

} // namespace

FwdExposedCamera::FwdExposedCamera()
{
    SetColour(CameraWrappers::kCameraColour);
    AddFloatProperty(kAttributes, "Field Of View Y", "35", &m_fieldOfViewY);
    AddFloatProperty(kAttributes, "Aspect Ratio", "1.777", &m_aspectRatio);
    AddFloatProperty(kAttributes, "Near Clip", "0.01", &m_nearClip);
    AddFloatProperty(kAttributes, "Far Clip", "300", &m_farClip);
    AddFloatProperty(kAttributes, "Focal Plane Distance", "10", &m_focalPlaneDistance);
    AddFloatProperty(kAttributes, "Focal Range", "8", &m_focalRange);
    AddFloatProperty(kAttributes, "Focal Bluriness", "1", &m_focalBluriness);
    AddFloatProperty(kAttributes, "Priority", "0", &m_priority);
    AddIntProperty(kAttributes, kFlipZ, "0", &m_flipZAxis);
    AddFloatProperty(kAttributes, kValuesName, "0,0,0, 0,0,0,1, 1,1, 0.01, 1000, 0, 0", m_values);
    SetName("Camera");
    // Runs last because it looks the properties up by name. It replaces the starting channels with
    // ones derived from the lens defaults: the scales 1 and 1 become about 1.785 and 3.172, and
    // the far clip 1000 becomes 300.
    UpdateCameraValues();
}

FwdExposedCamera::~FwdExposedCamera() = default;

void FwdExposedCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Passing the kind test is not enough: dynamic_cast still gives null for a camera of another
    // class.
    Scenegraph::ExposedCameraNode* target =
        engineNode && engineNode->IsAKindOf(Scenegraph::kCameraPrime) ? dynamic_cast<Scenegraph::ExposedCameraNode*>(engineNode)
                                                                      : nullptr;
    // Null, a node that is no camera and a camera of another class all end here, so the rest of
    // the method has a node to write to.
    if (!target)
        target = &m_node;
    // Field of view and clips are left out of this list, as they reach the node through the
    // channels below.
    CameraWrappers::BindCameraEnvelopes(*this, *target,
                                        {"Focal Plane Distance", "Focal Range", "Focal Bluriness", "Priority"});
    target->SetName(GetName().c_str());
    // With fewer than 13 channels the node keeps the pose and lens it had; a partial set is not
    // applied.
    if (const FXBase::PropertyNumber* values = AsNumber(FindProperty(kAttributes, kValuesName));
        values && values->GetNumChannels() >= kNumValues)
    {
        float c[kNumValues];
        for (int32_t i = 0; i < kNumValues; ++i)
            c[i] = values->GetChannelValue(i);
        target->m_position = Core::Vector3(c[0], c[1], c[2]);
        target->m_orientation = UnitOrientation(c[3], c[4], c[5], c[6]);
        target->m_projectionScaleX = c[7];
        target->m_projectionScaleY = c[8];
        // The clips come from channels 9 and 10, not from m_nearClip and m_farClip.
        target->m_nearClip = c[9];
        target->m_farClip = c[10];
        target->m_projectionOffsetX = c[11];
        target->m_projectionOffsetY = c[12];
    }
    target->m_flipZ = m_flipZAxis;
}

// The form just edited is the source of the copy and the other form is overwritten. Names outside
// both groups, such as "Priority", copy nothing. The base class is told last, after the copy.
void FwdExposedCamera::OnPropertyChanged(FXBase::Property* property)
{
    const std::string name = ExposedWrappers::SettleChangedProperty(*this, property);
    if (name == kValuesName)
        ApplyCameraValues();
    else if (IsSynchronised(name))
        UpdateCameraValues();
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdExposedCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    if (ExposedWrappers::AnswerOutsidePlacementFlag(query))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryAnimatable:
        // Leaving the switch leads to the base class, so names outside the ten get its answer.
        if (!IsSynchronised(name))
            break;
        query.m_animatable = false;
        return true;
    case FXBase::kQueryWidget:
        if (name == kFlipZ || name == kValuesName)
        {
            query.m_widget = name == kFlipZ ? kWidgetSwitch : kWidgetCameraValues;
            return true;
        }
        break;
    case FXBase::kQueryRange:
        if (WrapperQueries::AnswerClipRange(query, name))
            return true;
        break;
    case FXBase::kQueryExposable:
        if (!IsSynchronised(name))
            break;
        query.m_kind15Flag = false;
        return true;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdExposedCamera::GetActions(std::vector<std::string>& actions)
{
    // RunAction compares against this same constant, so the offered text and the handled text
    // cannot drift apart.
    actions.push_back(FwdCamera::kSetToCurrentView);
}

void FwdExposedCamera::RunAction(const std::string& action, void*)
{
    if (action == FwdCamera::kSetToCurrentView)
        FwdCamera::SetToCurrentView(*this);
}

void FwdExposedCamera::UpdateCameraValues()
{
    FXBase::PropertyNumber* values = AsNumber(FindProperty(kAttributes, kValuesName));
    if (!values)
        return;
    // A lookup that gives null yields the fallback, so one absent property does not stop the
    // others from being copied.
    auto read = [this](const char* group, const char* name, float fallback) {
        const FXBase::PropertyNumber* number = AsNumber(FindProperty(group, name));
        return number ? number->GetChannelValue(0) : fallback;
    };
    const float fieldOfView = read(kAttributes, "Field Of View Y", 35.0f);
    // The scale is the cotangent of half the angle: 90 degrees gives 1 / tan(45) = 1, and 35
    // degrees gives about 3.172.
    const float yScale =
        1.0f / std::tan(static_cast<float>(static_cast<double>(fieldOfView) * kRadiansPerDegree) * 0.5f);
    // For a y scale of 3.172 and an aspect ratio of 1.777 this is about 1.785. ApplyCameraValues
    // divides y by x to get the ratio back.
    const float xScale = yScale / read(kAttributes, "Aspect Ratio", 1.0f);
    Core::Matrix rotation;
    Core::MatrixRotationZXY(rotation, read(kTransformGroup, "Rotation Pitch", 0.0f),
                            read(kTransformGroup, "Rotation Heading", 0.0f),
                            read(kTransformGroup, "Rotation Bank", 0.0f));
    Core::Quaternion orientation;
    orientation.SetFromMatrix(rotation);
    // The two offsets have no property of their own and are written as 0, so editing any
    // synchronised property clears offsets that were set through the channels.
    const float channels[kNumValues] = {read(kTransformGroup, "Position X", 0.0f),
                                        read(kTransformGroup, "Position Y", 0.0f),
                                        read(kTransformGroup, "Position Z", 0.0f),
                                        orientation.x,
                                        orientation.y,
                                        orientation.z,
                                        orientation.w,
                                        xScale,
                                        yScale,
                                        read(kAttributes, "Near Clip", 0.01f),
                                        read(kAttributes, "Far Clip", 300.0f),
                                        0.0f,
                                        0.0f};
    // The second bound stops at the channels the property really has, so a shorter one is filled
    // in part and not overrun.
    for (int32_t i = 0; i < kNumValues && i < static_cast<int32_t>(values->GetNumChannels()); ++i)
        values->SetChannelValue(channels[i], i);
    values->Update(0.0f, true);
}

void FwdExposedCamera::ApplyCameraValues()
{
    const FXBase::PropertyNumber* values = AsNumber(FindProperty(kAttributes, kValuesName));
    // Reading needs all 13 channels, unlike the write in UpdateCameraValues, so a shorter property
    // changes nothing.
    if (!values || values->GetNumChannels() < kNumValues)
        return;
    float c[kNumValues];
    for (int32_t i = 0; i < kNumValues; ++i)
        c[i] = values->GetChannelValue(i);
    const Core::Quaternion q = UnitOrientation(c[3], c[4], c[5], c[6]);
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    // Rounding can push a unit quaternion's sine just past 1.
    const double sine = std::clamp(2.0 * (w * y - x * z), -1.0, 1.0);
    // The rotations stay in radians, as asin and atan return them and as UpdateCameraValues hands
    // them to the matrix, while the field of view becomes degrees: a y scale of 1 gives 2 *
    // atan(1), or 90. Channels 11 and 12 have no entry because no separate property holds them.
    const std::array<std::pair<const char*, double>, 10> written{{
        {"Position X", c[0]},
        {"Position Y", c[1]},
        {"Position Z", c[2]},
        {"Rotation Heading", std::asin(sine)},
        {"Rotation Pitch", std::atan(2.0 * (x * y + w * z) / (w * w + x * x - y * y - z * z))},
        {"Rotation Bank", std::atan(2.0 * (y * z + w * x) / (w * w - x * x - y * y + z * z))},
        {"Field Of View Y", 2.0 * std::atan(1.0 / c[8]) * kDegreesPerRadian},
        {"Aspect Ratio", static_cast<double>(c[8]) / c[7]},
        {"Near Clip", c[9]},
        {"Far Clip", c[10]},
    }};
    for (const auto& [name, value] : written)
    {
        // A value with no meaning (a zero scale, a half-turn quotient 0 / 0)
        // leaves its property as it was.
        const float single = static_cast<float>(value);
        // The test is on the float because that is what gets stored. An x scale of 0 with a y
        // scale of 1 makes the aspect ratio infinite, so it is skipped and the loop goes on to the
        // clips.
        if (!std::isfinite(single))
            continue;
        const std::string text = name;
        // Searching back from position 0 can match only at the start, which makes this a prefix
        // test: "Rotation Bank" is looked up in the transform group, "Near Clip" in the
        // attributes.
        const bool transform = text.rfind("Position", 0) == 0 || text.rfind("Rotation", 0) == 0;
        if (FXBase::PropertyNumber* target = AsNumber(FindProperty(transform ? kTransformGroup : kAttributes, name)))
        {
            target->SetChannelValue(single, 0);
            target->Update(0.0f, true);
        }
    }
}

} // namespace Halvenmark::FwdFX
