/*
 * Keeps one placement in two forms: an exposed property of seven channels, holding a position and
 * a quaternion, and the six transform properties for position and angles. OnPropertyChanged looks
 * at which form was edited and rewrites the other from it. UpdateEngineNode hands the engine node
 * the exposed form, together with the flip flag. Both conversions rely on the same channel order
 * and on the order of kPlacementNames, so neither can be changed alone.
 */
#include "FwdFX/Geometry/FwdExposedNullNode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/ExposedWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ExposedWrappers::AsNumber;
using ExposedWrappers::kFlipZ;
using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

constexpr const char* kExposed = "Exposable Position Rotation";
constexpr int32_t kWidgetPlacement = 14;

// The transform properties that follow the exposed placement, in the order
// position X, Y, Z, heading, pitch, bank.
constexpr std::array<const char*, 6> kPlacementNames{"Position X",       "Position Y",     "Position Z",
                                                     "Rotation Heading", "Rotation Pitch", "Rotation Bank"};

// The comparison is on the name alone, so a property of the same name in another group would match
// too.
bool IsPlacementName(const std::string& name)
{
    return std::find(kPlacementNames.begin(), kPlacementNames.end(), name) != kPlacementNames.end();
}

// An angle from a quotient or sine formed in double precision and rounded
// to a float, as the conversion is defined. A rotation about one axis by a
// half turn makes both terms of a quotient zero; the angle is then 0 rather
// than NaN. A sine pushed just past 1 by rounding is held at 1.
float AtanOfQuotient(double numerator, double denominator)
{
    if (numerator == 0.0 && denominator == 0.0)
        return 0.0f;
    // A zero denominator under a nonzero numerator gives an infinite quotient, which atan turns
    // into a quarter turn, about 1.5708 or -1.5708.
    const float quotient = static_cast<float>(numerator / denominator);
    // A NaN in the exposed channels passes through the division and ends here as an angle of 0.
    return std::isnan(quotient) ? 0.0f : std::atan(quotient);
}

float AsinClamped(double sine)
{
    const float value = static_cast<float>(sine);
    // This test has to come before the clamp: comparisons with NaN are false, so std::clamp would
    // hand NaN straight on to asin.
    if (std::isnan(value))
        return 0.0f;
    return std::asin(std::clamp(value, -1.0f, 1.0f));
}

} // namespace

FwdExposedNullNode::FwdExposedNullNode()
{
    AddIntProperty(kAttributes, kFlipZ, "0", &m_flipZAxis);
    // Channels 0 to 2 are the position and 3 to 6 the quaternion as x, y, z, w. The final 1 is w,
    // which makes the default the identity rotation.
    AddFloatProperty(kAttributes, kExposed, "0,0,0, 0,0,0,1", m_exposedPositionRotation);
    SetName("Exposable Null");
}

FwdExposedNullNode::~FwdExposedNullNode() = default;

void FwdExposedNullNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::ExposedNullNode* target = engineNode ? dynamic_cast<Scenegraph::ExposedNullNode*>(engineNode) : nullptr;
    if (!target)
        target = &m_node;
    const FXBase::PropertyNumber* exposed = AsNumber(FindProperty(kAttributes, kExposed));
    // With too few channels the engine node keeps its former position and rotation, while the flip
    // flag below is still written.
    if (exposed && exposed->GetNumChannels() >= kNumExposedChannels)
    {
        target->m_exposedPosition =
            Core::Vector3(exposed->GetChannelValue(0), exposed->GetChannelValue(1), exposed->GetChannelValue(2));
        target->m_exposedRotation = Core::Quaternion(exposed->GetChannelValue(3), exposed->GetChannelValue(4),
                                                     exposed->GetChannelValue(5), exposed->GetChannelValue(6));
    }
    target->m_flipZ = m_flipZAxis;
}

void FwdExposedNullNode::OnPropertyChanged(FXBase::Property* property)
{
    const std::string name = ExposedWrappers::SettleChangedProperty(*this, property);
    // The other form is rewritten before the base class hears of the change. A property that
    // belongs to neither form, such as the flip flag, starts no conversion.
    if (name == kExposed)
        TransformFromExposed();
    else if (IsPlacementName(name))
        ExposedFromTransform();
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdExposedNullNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (ExposedWrappers::AnswerOutsidePlacementFlag(query))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryAnimatable:
        // Without a property there is nothing to refuse, and the base class answers.
        if (!query.m_property)
            break;
        // Outside control drives the placement; keys would fight it.
        query.m_animatable = false;
        return true;
    case FXBase::kQueryWidget:
        if (name == kFlipZ || name == "Flip Z Axis Rotation")
        {
            query.m_widget = kWidgetSwitch;
            return true;
        }
        if (name == kExposed)
        {
            query.m_widget = kWidgetPlacement;
            return true;
        }
        break;
    case FXBase::kQueryComputedValue:
        if (name == "Current Value")
        {
            query.m_kind13Flag = true;
            return true;
        }
        break;
    case FXBase::kQueryExposable:
        // The six transform properties are refused here; any other name goes on to the base class.
        if (IsPlacementName(name))
        {
            query.m_kind15Flag = false;
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdExposedNullNode::TransformFromExposed()
{
    const FXBase::PropertyNumber* exposed = AsNumber(FindProperty(kAttributes, kExposed));
    // The transform is left untouched when the exposed property is missing or too short, as
    // reading absent channels would give no usable rotation.
    if (!exposed || exposed->GetNumChannels() < kNumExposedChannels)
        return;
    float v[kNumExposedChannels];
    for (int32_t i = 0; i < kNumExposedChannels; ++i)
        v[i] = exposed->GetChannelValue(i);
    // The channels are widened to double so that the products and differences below lose little
    // before they are rounded to a float.
    const double x = v[3], y = v[4], z = v[5], w = v[6];
    // The entries follow kPlacementNames, so heading comes fourth. For a turn about x alone with x
    // = 0.5 and w = 0.866, the pitch quotient is 0.866 / 0.5, about 1.732, and its arctangent is
    // about 1.047 radians, or 60 degrees.
    const float values[6] = {
        v[0],
        v[1],
        v[2],
        AsinClamped(-2.0 * (x * z - w * y)),
        // Pitch turns about x and bank about z, as the reverse conversion
        // builds them; so a rotation about one axis comes back on that axis.
        AtanOfQuotient(2.0 * (y * z + w * x), w * w - x * x - y * y + z * z),
        AtanOfQuotient(2.0 * (x * y + z * w), w * w + x * x - y * y - z * z),
    };
    // All six values are complete before the first is written, so nothing set off by a write can
    // affect the ones still to come.
    for (size_t i = 0; i < kPlacementNames.size(); ++i)
        if (FXBase::PropertyNumber* target = AsNumber(FindProperty(kTransformGroup, kPlacementNames[i])))
        {
            target->SetChannelValue(values[i], 0);
            target->Update(0.0f, true);
        }
}

void FwdExposedNullNode::ExposedFromTransform()
{
    FXBase::PropertyNumber* exposed = AsNumber(FindProperty(kAttributes, kExposed));
    if (!exposed || exposed->GetNumChannels() < kNumExposedChannels)
        return;
    float values[6];
    for (size_t i = 0; i < kPlacementNames.size(); ++i)
    {
        const FXBase::PropertyNumber* source = AsNumber(FindProperty(kTransformGroup, kPlacementNames[i]));
        // A transform property that cannot be found counts as 0 instead of stopping the
        // conversion.
        values[i] = source ? source->GetChannelValue(0) : 0.0f;
    }
    Core::Matrix bank;
    Core::Matrix pitch;
    Core::Matrix heading;
    bank.SetRotationZ(values[5]);
    pitch.SetRotationX(values[4]);
    heading.SetRotationY(values[3]);
    Core::Quaternion rotation;
    // Matrix products depend on their order, so swapping the factors would give another rotation
    // as soon as two of the angles are nonzero.
    rotation.SetFromMatrix(bank * pitch * heading);
    const float channels[kNumExposedChannels] = {values[0], values[1], values[2], rotation.x,
                                                 rotation.y, rotation.z, rotation.w};
    for (int32_t i = 0; i < kNumExposedChannels; ++i)
        exposed->SetChannelValue(channels[i], i);
    // A single update after the whole loop keeps the property from being updated with a quaternion
    // that is part new and part old.
    exposed->Update(0.0f, true);
}

} // namespace Halvenmark::FwdFX
