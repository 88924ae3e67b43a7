/*
 * Exposes five scene-graph nodes that respond to motion or distance as effect nodes with editable
 * properties. Constructors register the properties under a group and a name, and UpdateEngineNode
 * later uses the same strings to bind float properties to engine envelopes, while integer settings
 * are copied straight across. Those strings are the only link between the two steps, so a property
 * renamed in one place must be renamed in the other. QueryProperty answers what a wrapper knows
 * about its own properties and passes the rest to FwdBaseModifier.
 */
#include "FwdFX/Modifiers/FwdMotionModifiers.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The proximity modifier registers and binds its position under this group, apart from its other
// settings in kAttributes, so both calls must name it.
constexpr const char* kTransform = "Transform";

using WrapperQueries::Option;

using WrapperQueries::kNoYes;

} // namespace

// ---- Speed Tracking Modifier --------------------------------------------------------------

FwdSpeedTrackingModifierNode::FwdSpeedTrackingModifierNode()
{
    SetModifierDisplay(kUtilityModifierDisplay, "Speed Tracking Modifier");
    // The default strings repeat the members' initial values in the header, "0.7" beside 0.7f for
    // Smoothing, so a new default has to be set in both places.
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Smoothing", "0.7", &m_smoothing);
    AddFloatProperty(kAttributes, "Decay", "1", &m_decay);
    AddFloatProperty(kAttributes, "Max Speed", "1.0", &m_maxSpeed);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddIntProperty(kAttributes, "Restore Values", "1", &m_restoreValues);
}

FwdSpeedTrackingModifierNode::~FwdSpeedTrackingModifierNode() = default;

// A null event skips only the reset test: the UpdateEnvelopes call before it and the base class
// call after it still run.
void FwdSpeedTrackingModifierNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    if (event)
    {
        const int32_t type = event->GetType();
        // m_time is divided by 100 to compare it with kResetBefore in seconds: a kTime event at 19
        // gives 0.19 and counts as early, one at 20 gives 0.2 and does not. Playback from the
        // start therefore resets on each kTime event until it has passed this stretch.
        const bool early = type == FXBase::Event::kTime && event->m_time / 100.0 < kResetBefore;
        if (early || type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState)
            m_node.ResetTracking();
    }
    FwdBaseModifier::HandleEvent(event);
}

void FwdSpeedTrackingModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& node = Target(engineNode);
    // Floats go over as envelope bindings, while the two integers are copied as they stand, so a
    // change to either integer reaches the engine node only when this method runs again.
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Smoothing", 0, &node.m_smoothing);
    BindPropertyEnvelope(kAttributes, "Decay", 0, &node.m_decay);
    BindPropertyEnvelope(kAttributes, "Max Speed", 0, &node.m_maxSpeed);
    node.m_operation = m_operation;
    // Restoring values means the speed itself; otherwise the distance
    // travelled keeps growing.
    node.m_outputSpeed = m_restoreValues;
}

bool FwdSpeedTrackingModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Tested before the shared helper, which is also given "Restore Values", so a query for this
    // property's options gets the no/yes pair whatever the helper would answer.
    if (query.m_kind == FXBase::kQueryOptions && query.m_property &&
        query.m_property->GetName() == "Restore Values")
    {
        WrapperQueries::AppendOptions(query, kNoYes);
        return true;
    }
    if (AnswerModifierQuery(query, {}, {"Restore Values"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Direction-Weighted Motion Modifier ---------------------------------------------------

FwdDirectionWeightedModifierNode::FwdDirectionWeightedModifierNode()
{
    SetModifierDisplay(kUtilityModifierDisplay, "Direction-Weighted Motion Modifier");
    // Takes the same motion settings as speed tracking, with Cone Angle added and Restore Values
    // left out, so UpdateEngineNode has no output mode to choose.
    AddFloatProperty(kAttributes, "Cone Angle", "90", &m_coneAngle);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddFloatProperty(kAttributes, "Smoothing", "0.7", &m_smoothing);
    AddFloatProperty(kAttributes, "Decay", "1", &m_decay);
    AddFloatProperty(kAttributes, "Max Speed", "1.0", &m_maxSpeed);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
}

FwdDirectionWeightedModifierNode::~FwdDirectionWeightedModifierNode() = default;

void FwdDirectionWeightedModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Cone Angle", 0, &node.m_coneAngle);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    BindPropertyEnvelope(kAttributes, "Smoothing", 0, &node.m_smoothing);
    BindPropertyEnvelope(kAttributes, "Decay", 0, &node.m_decay);
    BindPropertyEnvelope(kAttributes, "Max Speed", 0, &node.m_maxSpeed);
    node.m_operation = m_operation;
}

bool FwdDirectionWeightedModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerModifierQuery(query, {}, {}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Proximity Modifier -------------------------------------------------------------------

FwdProximityModifierNode::FwdProximityModifierNode()
{
    SetModifierDisplay(kUtilityModifierDisplay, "Proximity Modifier");
    // m_currentValue is an output: Update overwrites it from the engine node, which is why
    // UpdateEngineNode does not bind it.
    DeclareCurrentValue(kAttributes, &m_currentValue);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    // Indices 0, 1 and 2 stand for X, Y and Z in both m_position and m_useAxis. The engine node
    // has a separately named envelope for each position axis but an indexed array for the axis
    // flags.
    AddFloatProperty(kTransform, "Position X", "0", &m_position[0]);
    AddFloatProperty(kTransform, "Position Y", "0", &m_position[1]);
    AddFloatProperty(kTransform, "Position Z", "0", &m_position[2]);
    AddFloatProperty(kAttributes, "Inner Distance", "0", &m_innerDistance);
    AddFloatProperty(kAttributes, "Outer Distance", "10", &m_outerDistance);
    AddIntProperty(kAttributes, "Use X Axis", "1", &m_useAxis[0]);
    AddIntProperty(kAttributes, "Use Y Axis", "1", &m_useAxis[1]);
    AddIntProperty(kAttributes, "Use Z Axis", "1", &m_useAxis[2]);
}

FwdProximityModifierNode::~FwdProximityModifierNode() = default;

void FwdProximityModifierNode::Update(const FXBase::UpdateContext& context)
{
    // The base update has to come first, so that the value copied out is the one m_node holds
    // after it and not the one left from the previous update.
    FwdBaseModifier::Update(context);
    WriteCurrentValue(kAttributes, &m_currentValue, m_node.m_value);
}

void FwdProximityModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto& node = Target(engineNode);
    BindPropertyEnvelope(kTransform, "Position X", 0, &node.m_positionX);
    BindPropertyEnvelope(kTransform, "Position Y", 0, &node.m_positionY);
    BindPropertyEnvelope(kTransform, "Position Z", 0, &node.m_positionZ);
    BindPropertyEnvelope(kAttributes, "Inner Distance", 0, &node.m_innerDistance);
    BindPropertyEnvelope(kAttributes, "Outer Distance", 0, &node.m_outerDistance);
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &node.m_blendAmount);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    node.m_operation = m_operation;
    for (int32_t axis = 0; axis < 3; ++axis)
        node.m_axes[axis] = m_useAxis[axis];
}

bool FwdProximityModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Answers the step for whichever property is named, not just this modifier's own, so neither
    // the shared helper nor the base class sees such a query. A step query without a property
    // falls through to them.
    if (query.m_kind == FXBase::kQueryStep && query.m_property)
    {
        query.m_step = kPropertyStep;
        return true;
    }
    if (AnswerModifierQuery(query, {}, {"Use X Axis", "Use Y Axis", "Use Z Axis"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Motion Direction Follower ------------------------------------------------------------

FwdMotionDirectionFollowerNode::FwdMotionDirectionFollowerNode()
{
    // Registers no properties of its own and overrides neither the engine update nor the queries,
    // so its behaviour beyond the name is inherited.
    SetName("Motion Direction Follower");
}

FwdMotionDirectionFollowerNode::~FwdMotionDirectionFollowerNode() = default;

// ---- Motion Predictor ---------------------------------------------------------------------

FwdMotionPredictorNode::FwdMotionPredictorNode()
{
    SetName("Motion Predictor");
    AddFloatProperty(kAttributes, "Prediction Amount", "1", &m_predictAmount);
    AddFloatProperty(kAttributes, "Smoothing", "0.5", &m_smoothing);
    AddFloatProperty(kAttributes, "Max Step Size", "0.2", &m_maxStep);
}

FwdMotionPredictorNode::~FwdMotionPredictorNode() = default;

void FwdMotionPredictorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // A null result from AsTransformable sends the bindings to the wrapper's own m_node.
    Scenegraph::Node* given = Scenegraph::Node::AsTransformable(engineNode);
    Scenegraph::Node& target = given ? *given : m_node;
    // Any scene node given takes the bindings, by envelope name.
    BindPropertyEnvelope(kAttributes, "Prediction Amount", 0, target.GetEnvelope("Predict Amount"));
    BindPropertyEnvelope(kAttributes, "Smoothing", 0, target.GetEnvelope("Smoothing"));
    // Two properties feed envelopes of another name: "Prediction Amount" goes to "Predict Amount"
    // and "Max Step Size" to "Max Step Distance". Only "Smoothing" is spelled the same on both
    // sides.
    BindPropertyEnvelope(kAttributes, "Max Step Size", 0, target.GetEnvelope("Max Step Distance"));
}

} // namespace Halvenmark::FwdFX
