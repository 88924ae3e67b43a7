/*
 * Makes the mesh renderer's settings editable and feeds them to the engine by two routes.
 * UpdateEngineNode sets the shader, binds the single float settings as envelopes and writes the
 * colour flag and rotation mode. The two sets of four coefficients have no envelope rows; Update
 * copies them into the node instead. DrawPropertyPreview draws these sets as curves, and
 * QueryProperty combines the shared answers with two cases of its own before turning to the base
 * class.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUMeshRenderNode.h"

#include <string>

#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleRendererWrappers::kScaleCoeffs;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// Shared by the constructor, the preview and the query, which compare against it, so the three
// cannot drift apart in spelling.
constexpr const char* kSizeRandomisationCoeffs = "Size Randomisation Coeffs";

// The number is stored in the property and written to the node as it stands: "Normal" is 2 in
// both.
constexpr Option kRotationModes[] = {{0, "None"}, {1, "Motion Direction"}, {2, "Normal"}};
constexpr WrapperQueries::ChoiceProperty kMeshRenderChoices[] = {{"Rotation Mode", kRotationModes}};

constexpr EnvelopeBinding kMeshRenderBindings[] = {
    {kAttributes, "Particle Size", 0, "Particle Size"},
    {kAttributes, "Rotation Randomness", 0, "Rotation Randomness"},
    {kAttributes, "Luminance Randomness", 0, "Luminance Randomness"},
    {kAttributes, "Size Randomness", 0, "Size Randomness"},
    {kAttributes, "Animation Speed", 0, "Animation Speed"},
    {kAttributes, "Velocity Rotation Speed", 0, "Velocity Rotation Speed"},
    {kAttributes, "Animation Speed Randomness", 0, "Animation Speed Randomness"},
};

} // namespace

FwdParticleGPUMeshRenderNode::FwdParticleGPUMeshRenderNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, kScaleCoeffs, "1,1,1,1", m_scaleCoefficients);
    // Four zeros for the four array elements, against four ones for the scales above.
    AddFloatProperty(kAttributes, kSizeRandomisationCoeffs, "0,0,0,0", m_sizeRandomisationCoefficients);
    AddFloatProperty(kAttributes, "Rotation Randomness", "0", &m_rotationRandomness);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Size Randomness", "0", &m_sizeRandomness);
    AddFloatProperty(kAttributes, "Animation Speed", "1.0", &m_animationSpeed);
    AddFloatProperty(kAttributes, "Animation Speed Randomness", "0.3", &m_animationSpeedRandomness);
    AddFloatProperty(kAttributes, "Velocity Rotation Speed", "0.0", &m_velocityRotationSpeed);
    AddIntProperty(kAttributes, "Use Colours", "0", &m_useColours);
    AddIntProperty(kAttributes, "Rotation Mode", "0", &m_rotationMode);
    // Gives Rotation Mode a second name, so "Rotation Follows Direction" refers to the same
    // property and needs no member of its own.
    AddPropertyAlias(kAttributes, "Rotation Mode", "Rotation Follows Direction");
    SetName(GetNodeTypeName());
}

FwdParticleGPUMeshRenderNode::~FwdParticleGPUMeshRenderNode() = default;

void FwdParticleGPUMeshRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUMeshRenderNode& node = Target(engineNode);
    // An empty or failed shader leaves the renderer its built-in effect.
    node.m_shader = ParticleRendererWrappers::CompiledShader(m_shader);
    // Rows are matched by name, so their order may differ from the constructor's, as it does for
    // Velocity Rotation Speed and Animation Speed Randomness.
    BindNamedEnvelopes(*this, node, kMeshRenderBindings);
    node.m_useColours = m_useColours != 0;
    node.m_rotationMode = m_rotationMode;
}

void FwdParticleGPUMeshRenderNode::Update(const FXBase::UpdateContext& context)
{
    // The base class goes first, so the copy below takes the coefficients as they stand after its
    // update.
    FwdBaseModifier::Update(context);
    // Keyframed coefficients follow the timeline every frame.
    for (int32_t i = 0; i < 4; ++i)
    {
        // Update receives no engine node, so it writes to m_node directly instead of going through
        // Target. The loop's limit of 4 has to match the size of all four arrays.
        m_node.m_particleScaleCoefficients[i] = m_scaleCoefficients[i];
        m_node.m_sizeRandomisationCoefficients[i] = m_sizeRandomisationCoefficients[i];
    }
}

void FwdParticleGPUMeshRenderNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                       const FXBase::Rect& rect)
{
    // Without a property there is no name to compare, so nothing is drawn; a property with any
    // other name also draws nothing.
    if (!property)
        return;
    // The graph helper takes the rectangle as four integers in the order left, top, right, bottom.
    const int32_t area[4] = {rect.left, rect.top, rect.right, rect.bottom};
    // Scales never go below 0; randomisation may, around its zero line.
    if (property->GetName() == kScaleCoeffs)
        FXBase::DrawCurveGraph(list, area, m_scaleCoefficients, true, false);
    else if (property->GetName() == kSizeRandomisationCoeffs)
        FXBase::DrawCurveGraph(list, area, m_sizeRandomisationCoefficients, false, false);
}

bool FwdParticleGPUMeshRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (ParticleRendererWrappers::AnswerRendererQuery(query) ||
        WrapperQueries::AnswerChoice(query, kMeshRenderChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Use Colours"}))
        return true;
    // The name is fetched only after the shared helpers have declined, since the two cases below
    // are the only ones here that need it.
    const std::string name = WrapperQueries::NameOf(query);
    // The answer follows Use Colours: with the switch at 0 the flag is false, at 1 it is true.
    // Either way the query counts as handled and the base class is not asked.
    if (query.m_kind == FXBase::kQueryFlag12 && name == "Luminance Randomness")
    {
        query.m_kind12Flag = m_useColours != 0;
        return true;
    }
    // Announces a curve preview for the size randomisation coefficients, the counterpart of their
    // branch in DrawPropertyPreview.
    if (query.m_kind == FXBase::kQueryCurvePreview && name == kSizeRandomisationCoeffs)
    {
        query.m_kind11Flag = true;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
