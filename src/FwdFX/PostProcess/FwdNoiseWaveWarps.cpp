/*
 * Implements five image-warp wrappers on one pattern. A constructor declares its float properties
 * from a constant table into a member array, then the shader, then sets the display name and the
 * alpha default. An update runs the base's part, chooses the engine node, binds each float by name
 * to an envelope of that node and applies the shader. Turbulence and sine add an integer time
 * mode, which is copied instead of bound. Queries try the wrapper's own answers before the base's.
 */
#include "FwdFX/PostProcess/FwdNoiseWaveWarps.h"

#include <cstddef>
#include <span>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace NoiseWaveWarpDetail {

using WrapperQueries::kAttributes;

// A float property: its name and default, in declaration order.
struct FloatProperty
{
    // The update methods repeat this text as a literal in their binding lists, so a rename has to
    // be made in both places.
    const char* name;
    // The member arrays start at zero, so the real defaults of the warps' floats are written only
    // in these tables.
    const char* defaultText;
};

constexpr const char* kUpdateTimeMode = "Update Time Mode";
// Shared by the turbulence and sine wrappers, the two that declare this property.
constexpr WrapperQueries::ChoiceProperty kTimeModeChoices[] = {{kUpdateTimeMode, WrapperQueries::kUpdateTimeModes}};

// Four entries for the four slots of the curl wrapper's array; a fifth would need a larger array
// in the header.
constexpr FloatProperty kCurlProperties[] = {
    {"Displacement Amount", "0.05"}, {"Noise Scale", "1"}, {"Falloff Range", "1000"}, {"Simulation Speed", "1"}};
// Seven entries, matching the size of the turbulence wrapper's array.
constexpr FloatProperty kTurbulenceProperties[] = {{"Displacement Amount", "0.05"}, {"Noise Scale", "1"},
                                                   {"Lacunarity", "2"},             {"Gain", "0.5"},
                                                   {"Edge Fade Distance", "0.05"},  {"Falloff Range", "1000"},
                                                   {"Animation Rate", "1"}};
// The position in the table decides the slot: the two axis scales take slots 0 and 1 and
// "Displacement Amount" slot 2, although the sine update binds the displacement first.
constexpr FloatProperty kSineProperties[] = {{"Sine Scale Major Axis", "1"}, {"Sine Scale Minor Axis", "1"},
                                             {"Displacement Amount", "0.05"}, {"Noise Amount", "1"},
                                             {"Falloff Range", "1000"},       {"Max Displacement", "10"},
                                             {"Animation Rate", "0"}};
// Shared names do not mean shared defaults: "Falloff Range" starts at 2 here and at 1000 in the
// sine table, and "Max Displacement" at 1 instead of 10.
constexpr FloatProperty kRippleProperties[] = {{"Displacement Amount", "0.05"}, {"Falloff Range", "2"},
                                               {"Max Displacement", "1"},       {"Ripple Speed", "1"},
                                               {"Ripple Peak Sharpness", "2"},  {"Ripple Scale", "1"},
                                               {"Ripple Repeat Rate", "5"}};
constexpr FloatProperty kTwirlProperties[] = {
    {"Radial Scale", "1"}, {"Angle Offset", "0"}, {"Centre X", "0"}, {"Centre Y", "0"}};

// Entry i of the table is tied to values[i]. The span knows its length but the pointer does not,
// so the caller must pass an array with at least as many elements as the table has entries. The
// address of each element is handed on, which is why the callers pass a member array and not a
// local one.
void DeclareFloats(FXBase::PropertyManager& wrapper, std::span<const FloatProperty> properties, float* values)
{
    // For turbulence, i runs from 0 to 6, and "Gain" at index 3 gets the default "0.5" and the
    // address of values[3].
    for (size_t i = 0; i < properties.size(); ++i)
        wrapper.AddFloatProperty(kAttributes, properties[i].name, properties[i].defaultText, &values[i]);
}

// The end of every warp wrapper's construction: the display name, then
// alpha among the affected channels (the base declares it off).
void FinishWarpWrapper(FwdBaseVideoProcessingNode& wrapper, const char* displayName)
{
    wrapper.SetName(displayName);
    // The base constructor has finished by the time a derived constructor's body calls this, so
    // the lookup can find what it declared. If there is no such property, the step is skipped.
    if (FXBase::Property* alpha = wrapper.FindProperty(FwdBaseVideoProcessingNode::kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

// Binds the named properties to the envelopes, in the given order.
struct Binding
{
    // Has to match a name declared from the wrapper's table, since the name is the only link
    // between the property and the envelope.
    const char* name;
    // Points into the engine node chosen by the current update and is not owned here.
    Core::Envelope* envelope;
};

// The temporary array behind the braces lasts until the call ends. That is enough, as the loop
// reads it before returning and passes on just the two pointers.
void BindAll(FXBase::Effect& wrapper, std::initializer_list<Binding> bindings)
{
    for (const Binding& binding : bindings)
        wrapper.BindPropertyEnvelope(kAttributes, binding.name, 0, binding.envelope);
}

} // namespace NoiseWaveWarpDetail

// ---- Curl noise ------------------------------------------------------------------------

FwdCurlNoiseImageWarpNode::FwdCurlNoiseImageWarpNode() : FwdBaseVideoProcessingNode(kDisplayName, false, true, true)
{
    using namespace NoiseWaveWarpDetail;
    // The table and the array must agree in length, four each here, because nothing in the call
    // checks it.
    DeclareFloats(*this, kCurlProperties, m_values);
    m_shaderProperty.Declare(*this);
    FinishWarpWrapper(*this, kDisplayName);
}

FwdCurlNoiseImageWarpNode::~FwdCurlNoiseImageWarpNode() = default;

void FwdCurlNoiseImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace NoiseWaveWarpDetail;
    // The base gets the node as it was passed in and makes its own choice from it; the warp's own
    // settings follow on the node chosen below.
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::CurlNoiseImageWarpNode& target =
        ChooseEngineNode<Fwd::CurlNoiseImageWarpNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // One line for each entry of kCurlProperties; a property added to the table also needs a line
    // here to drive an envelope.
    BindAll(*this, {{"Displacement Amount", &target.m_displacementAmount},
                    {"Noise Scale", &target.m_noiseScale},
                    {"Falloff Range", &target.m_falloffRange},
                    {"Simulation Speed", &target.m_simulationSpeed}});
    m_shaderProperty.Apply(target);
}

bool FwdCurlNoiseImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Curl noise has no choice, switch or range of its own, so whatever the shader helper declines
    // goes straight to the base.
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Turbulence ------------------------------------------------------------------------

FwdTurbulenceImageWarpNode::FwdTurbulenceImageWarpNode()
    : FwdBaseVideoProcessingNode(kDisplayName, false, true, true)
{
    using namespace NoiseWaveWarpDetail;
    DeclareFloats(*this, kTurbulenceProperties, m_values);
    // The default text "1" agrees with the member's initial value in the header; change both
    // together.
    AddIntProperty(kAttributes, kUpdateTimeMode, "1", &m_updateTimeMode);
    m_shaderProperty.Declare(*this);
    FinishWarpWrapper(*this, kDisplayName);
}

FwdTurbulenceImageWarpNode::~FwdTurbulenceImageWarpNode() = default;

void FwdTurbulenceImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace NoiseWaveWarpDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::TurbulenceImageWarpNode& target =
        ChooseEngineNode<Fwd::TurbulenceImageWarpNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // No "Max Displacement" here: the engine keeps its 10 for the volume.
    BindAll(*this, {{"Displacement Amount", &target.m_displacementAmount},
                    {"Noise Scale", &target.m_noiseScale},
                    {"Lacunarity", &target.m_lacunarity},
                    {"Gain", &target.m_gain},
                    {"Edge Fade Distance", &target.m_edgeFadeDistance},
                    {"Falloff Range", &target.m_falloffRange},
                    {"Animation Rate", &target.m_animationRate}});
    // The document's "Update Time Mode" lands in a member with another name. It is copied, so a
    // new mode takes effect on the engine node with the next update, while the bindings above go
    // through envelopes.
    target.m_accumulateTime = m_updateTimeMode;
    m_shaderProperty.Apply(target);
}

bool FwdTurbulenceImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace NoiseWaveWarpDetail;
    // The time mode is the one property here with named options; queries about the floats are left
    // to the base.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kTimeModeChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Sine ------------------------------------------------------------------------------

FwdSineImageWarpNode::FwdSineImageWarpNode() : FwdBaseVideoProcessingNode(kDisplayName, false, true, true)
{
    using namespace NoiseWaveWarpDetail;
    // Fills seven slots, with "Animation Rate" last and starting at 0, where turbulence starts at
    // 1.
    DeclareFloats(*this, kSineProperties, m_values);
    AddIntProperty(kAttributes, kUpdateTimeMode, "1", &m_updateTimeMode);
    m_shaderProperty.Declare(*this);
    // The display name "Sine Deformer" differs from the type name "Sine Warp", which
    // GetNodeTypeName still returns after this.
    FinishWarpWrapper(*this, kDisplayName);
}

FwdSineImageWarpNode::~FwdSineImageWarpNode() = default;

void FwdSineImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace NoiseWaveWarpDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::SineImageWarpNode& target =
        ChooseEngineNode<Fwd::SineImageWarpNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Listed in a different order from kSineProperties, which is harmless because the slots play
    // no part in the binding. Unlike turbulence, sine exposes "Max Displacement" to the document.
    BindAll(*this, {{"Displacement Amount", &target.m_displacementAmount},
                    {"Noise Amount", &target.m_noiseAmount},
                    {"Falloff Range", &target.m_falloffRange},
                    {"Max Displacement", &target.m_maxDisplacement},
                    {"Animation Rate", &target.m_animationRate},
                    {"Sine Scale Major Axis", &target.m_sineScaleMajorAxis},
                    {"Sine Scale Minor Axis", &target.m_sineScaleMinorAxis}});
    // Same copy as in turbulence: an integer with no envelope behind it.
    target.m_accumulateTime = m_updateTimeMode;
    m_shaderProperty.Apply(target);
}

bool FwdSineImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace NoiseWaveWarpDetail;
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kTimeModeChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Ripple ----------------------------------------------------------------------------

FwdRippleImageWarpNode::FwdRippleImageWarpNode() : FwdBaseVideoProcessingNode(kDisplayName, false, true, true)
{
    using namespace NoiseWaveWarpDetail;
    // Seven floats and no time mode, so neither the update nor the query has a step for one.
    DeclareFloats(*this, kRippleProperties, m_values);
    m_shaderProperty.Declare(*this);
    FinishWarpWrapper(*this, kDisplayName);
}

FwdRippleImageWarpNode::~FwdRippleImageWarpNode() = default;

void FwdRippleImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace NoiseWaveWarpDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::RippleImageWarpNode& target =
        ChooseEngineNode<Fwd::RippleImageWarpNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // All seven entries of kRippleProperties are bound, four of them with names that only this
    // warp uses.
    BindAll(*this, {{"Displacement Amount", &target.m_displacementAmount},
                    {"Falloff Range", &target.m_falloffRange},
                    {"Max Displacement", &target.m_maxDisplacement},
                    {"Ripple Speed", &target.m_rippleSpeed},
                    {"Ripple Peak Sharpness", &target.m_ripplePeakSharpness},
                    {"Ripple Scale", &target.m_rippleScale},
                    {"Ripple Repeat Rate", &target.m_rippleRepeatRate}});
    m_shaderProperty.Apply(target);
}

bool FwdRippleImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Twirl -----------------------------------------------------------------------------

FwdTwirlWarpNode::FwdTwirlWarpNode() : FwdBaseVideoProcessingNode(kDisplayName, false, true, true)
{
    using namespace NoiseWaveWarpDetail;
    // The centre defaults to 0 on both axes, the middle of the range that QueryProperty reports
    // for it.
    DeclareFloats(*this, kTwirlProperties, m_values);
    m_shaderProperty.Declare(*this);
    FinishWarpWrapper(*this, kDisplayName);
}

FwdTwirlWarpNode::~FwdTwirlWarpNode() = default;

void FwdTwirlWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace NoiseWaveWarpDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::TwirlImageWarpNode& target =
        ChooseEngineNode<Fwd::TwirlImageWarpNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Values go to the envelopes without a clamp here; the limits given in QueryProperty only
    // answer queries.
    BindAll(*this, {{"Radial Scale", &target.m_radialScale},
                    {"Angle Offset", &target.m_angleOffset},
                    {"Centre X", &target.m_centreX},
                    {"Centre Y", &target.m_centreY}});
    m_shaderProperty.Apply(target);
}

bool FwdTwirlWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The angle is reported as 0 to 360 and each centre coordinate as -1 to 1. "Radial Scale" has
    // no range here, so a query about its limits passes through to the base.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerRange(query, "Angle Offset", 0.0f, 360.0f) ||
           WrapperQueries::AnswerRange(query, "Centre X", -1.0f, 1.0f) ||
           WrapperQueries::AnswerRange(query, "Centre Y", -1.0f, 1.0f) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
