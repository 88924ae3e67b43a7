/*
 * Drives two distortion effects from tables, one row for each float property. A row links a
 * document name and default text to an engine envelope, and the same table serves the constructor,
 * which declares the properties, and UpdateEngineNode, which binds them. Adding a float therefore
 * means adding a row and raising the class's kFloatCount, which sizes both the table and the value
 * array.
 */
#include "FwdFX/PostProcess/FwdDistortion.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace DistortionWrapperDetail {

using WrapperQueries::kAttributes;

// A float property of "Attributes" and the engine envelope it drives.
template <typename Engine>
struct FloatBinding
{
    // Serves as the lookup key as well as the label: the property is declared and later bound
    // under this same string.
    const char* name;
    const char* defaultText;
    // A pointer to member, so a constant table can name the envelope before any engine node
    // exists; BindFloats combines it with the actual node.
    Scenegraph::Envelope Engine::*envelope;
};

using Rgb = Fwd::RGBDistortPostProcess;
// A row's position is also its slot in m_values: "Red Distortion" is row 1, so it is declared with
// "1.1" and stored in m_values[1]. Too many rows fail to compile, but a missing one leaves an
// entry with null pointers, so keep kFloatCount exact.
constexpr FloatBinding<Rgb> kRgbFloats[FwdRGBDistortion::kFloatCount] = {
    {"Amount", "1", &Rgb::m_amount},
    {"Red Distortion", "1.1", &Rgb::m_redDistortion},
    {"Green Distortion", "1", &Rgb::m_greenDistortion},
    {"Blue Distortion", "1", &Rgb::m_blueDistortion},
    {"Disort Y Scale", "100", &Rgb::m_distortYScale},
    {"Sine Scale", "0.05", &Rgb::m_sineScale},
    {"Noise Scale", "2", &Rgb::m_noiseScale},
    {"Speed", "1", &Rgb::m_speed},
};

using Distort = Fwd::DistortPostProcess;
// The property name need not resemble the envelope's: "Distortion Amount", row 11, uses
// m_values[11] and drives m_distortion.
constexpr FloatBinding<Distort> kDistortFloats[FwdDistortion::kFloatCount] = {
    {"Amount", "1", &Distort::m_amount},
    {"Pixel Noise X", "0.1", &Distort::m_pixelNoiseX},
    {"Pixel Noise Y", "0.1", &Distort::m_pixelNoiseY},
    {"Pixel Noise Scale X", "1", &Distort::m_pixelNoiseScaleX},
    {"Pixel Noise Scale Y", "1", &Distort::m_pixelNoiseScaleY},
    {"Disort Y Scale", "100", &Distort::m_distortYScale},
    {"Sine Scale", "0.05", &Distort::m_sineScale},
    {"Noise Scale", "2", &Distort::m_noiseScale},
    {"Speed", "1", &Distort::m_speed},
    {"Blockiness", "0", &Distort::m_blockiness},
    {"Frame Time Difference", "0.5", &Distort::m_frameTimeDifference},
    {"Distortion Amount", "1", &Distort::m_distortion},
    {"Frame Glitch Amount", "1", &Distort::m_frameGlitchAmount},
    {"Time Glitch Amount", "1", &Distort::m_timeGlitchAmount},
};

constexpr WrapperQueries::Option kSolidOnlyOptions[] = {{0, "No"}, {1, "Yes"}};

// N comes from the table alone, so the array behind values must have at least N elements. Each
// property receives the address of its own element, which is why the wrappers pass a member array
// and not a local one.
template <typename Engine, size_t N>
void DeclareFloats(FXBase::PropertyManager& wrapper, const FloatBinding<Engine> (&bindings)[N], float* values)
{
    for (size_t i = 0; i < N; ++i)
        wrapper.AddFloatProperty(kAttributes, bindings[i].name, bindings[i].defaultText, &values[i]);
}

// Walks the same rows as DeclareFloats, which must have run first so that every name exists. The
// values array plays no part here, since the envelopes are bound by property name.
template <typename Engine, size_t N>
void BindFloats(FXBase::Effect& wrapper, const FloatBinding<Engine> (&bindings)[N], Engine& engine)
{
    for (const FloatBinding<Engine>& binding : bindings)
        wrapper.BindPropertyEnvelope(kAttributes, binding.name, 0, &(engine.*binding.envelope));
}

} // namespace DistortionWrapperDetail

bool AnswerDistortionQuery(FXBase::PropertyQuery& query)
{
    // The solid-geometry name is offered to two helpers, first as a switch and then with its "No"
    // and "Yes" items; a query that neither takes yields false.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query, {PostProcessWrappers::kApplyToSolidGeometryOnly}) ||
           WrapperQueries::AnswerOptions(query, PostProcessWrappers::kApplyToSolidGeometryOnly,
                                         DistortionWrapperDetail::kSolidOnlyOptions);
}

// ---- RGB distortion --------------------------------------------------------------------

FwdRGBDistortion::FwdRGBDistortion() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    DistortionWrapperDetail::DeclareFloats(*this, DistortionWrapperDetail::kRgbFloats, m_values);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdRGBDistortion::~FwdRGBDistortion() = default;

void FwdRGBDistortion::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::RGBDistortPostProcess& target =
        ChooseEngineNode<Fwd::RGBDistortPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The target may be the given node in one update and m_node in the next, so all the envelopes
    // are bound again each time.
    DistortionWrapperDetail::BindFloats(*this, DistortionWrapperDetail::kRgbFloats, target);
    m_shaderProperty.Apply(target);
}

// ---- Distortion ------------------------------------------------------------------------

FwdDistortion::FwdDistortion() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    DistortionWrapperDetail::DeclareFloats(*this, DistortionWrapperDetail::kDistortFloats, m_values);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdDistortion::~FwdDistortion() = default;

void FwdDistortion::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::DistortPostProcess& target =
        ChooseEngineNode<Fwd::DistortPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    DistortionWrapperDetail::BindFloats(*this, DistortionWrapperDetail::kDistortFloats, target);
    m_shaderProperty.Apply(target);
}

} // namespace Halvenmark::FwdFX
