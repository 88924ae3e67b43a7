/*
 * Publishes a flocking affector's settings as properties and passes them to an engine node. Two
 * tables drive the nineteen float settings: kFloats declares them and ties them to slots of
 * m_values, and kFlockBindings links the same names to engine envelopes. The grid resolution and
 * life-effect curve are sent in Update, while the shader, the 2D switch and the goal allocation
 * mode are assigned in UpdateEngineNode. Queries try the shared handlers, then this node's own
 * widgets, then the base.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUFlockAffectorNode.h"

#include <iterator>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr const char* kGridResolution = "Grid Resolution";
constexpr const char* kLimitTo2D = "Limit to 2D";
constexpr const char* kGoalAllocationMode = "Particle Goal Allocation Mode";

// One row of the declaration table: the property's name, also used by its binding, and its default
// as the text AddFloatProperty takes.
struct FloatProperty
{
    const char* name;
    const char* defaultText;
};

// In declaration order.
constexpr FloatProperty kFloats[] = {
    {"Cell Size", "0.2"},
    {"Weight", "1.0"},
    {"Goal Seeking", "5.0"},
    {"Min Goal Seek Threshold", "0.0"},
    {"Max Goal Seek Threshold", "20.0"},
    {"Avoidance", "4.0"},
    {"Cohesion", "1.0"},
    {"Alignment", "2.0"},
    {"Cohesion Radius", "1.0"},
    {"Avoidance Radius", "0.1"},
    {"Visibility Angle", "180.0"},
    {"Rotation Limit", "500.0"},
    {"Max Speed", "1.0"},
    {"Min Speed", "0.1"},
    {"Slowdown At Goal Distance", "0.2"},
    {"Goal Movement Weight", "0.4"},
    {"Kinect Motion Threshold", "1.0"},
    {"Mesh Goal Seeking", "1.0"},
    {"Null Goal Seeking", "1.0"},
};

// In binding order (the engine's envelope order, "Weight" last); every
// envelope has its property's name.
constexpr EnvelopeBinding kFlockBindings[] = {
    {kAttributes, "Cell Size", 0, "Cell Size"},
    {kAttributes, "Goal Seeking", 0, "Goal Seeking"},
    {kAttributes, "Min Goal Seek Threshold", 0, "Min Goal Seek Threshold"},
    {kAttributes, "Max Goal Seek Threshold", 0, "Max Goal Seek Threshold"},
    {kAttributes, "Avoidance", 0, "Avoidance"},
    {kAttributes, "Cohesion", 0, "Cohesion"},
    {kAttributes, "Alignment", 0, "Alignment"},
    {kAttributes, "Cohesion Radius", 0, "Cohesion Radius"},
    {kAttributes, "Avoidance Radius", 0, "Avoidance Radius"},
    {kAttributes, "Visibility Angle", 0, "Visibility Angle"},
    {kAttributes, "Rotation Limit", 0, "Rotation Limit"},
    {kAttributes, "Max Speed", 0, "Max Speed"},
    {kAttributes, "Min Speed", 0, "Min Speed"},
    {kAttributes, "Slowdown At Goal Distance", 0, "Slowdown At Goal Distance"},
    {kAttributes, "Goal Movement Weight", 0, "Goal Movement Weight"},
    {kAttributes, "Kinect Motion Threshold", 0, "Kinect Motion Threshold"},
    {kAttributes, "Mesh Goal Seeking", 0, "Mesh Goal Seeking"},
    {kAttributes, "Null Goal Seeking", 0, "Null Goal Seeking"},
    {kAttributes, "Weight", 0, "Weight"},
};

constexpr Option kAllocationModes[] = {{0, "Random"}, {1, "Per Emitter"}};
// The resolution list comes from the shared affector support code, so a change to it there shows
// up in this node as well.
constexpr ChoiceProperty kFlockChoices[] = {{kGridResolution, ParticleAffectorWrappers::kGridResolutions},
                                            {kGoalAllocationMode, kAllocationModes}};

// A new float setting needs a row in both tables and a larger m_values in the class, as the
// constructor's loop takes one slot for each row of kFloats. The check compares counts, not names,
// so a misspelt name still builds.
static_assert(std::size(kFloats) == 19 && std::size(kFlockBindings) == 19);

} // namespace

FwdParticleGPUFlockAffectorNode::FwdParticleGPUFlockAffectorNode()
{
    SetColour(kNodeColour);
    // The row number picks the slot: "Cell Size" uses m_values[0], "Weight" m_values[1] and "Null
    // Goal Seeking" m_values[18]. Reordering kFloats therefore moves values to other slots. The
    // array itself starts zeroed, so the defaults are found in the table's text and not in the
    // class.
    for (size_t i = 0; i < std::size(kFloats); ++i)
        AddFloatProperty(kAttributes, kFloats[i].name, kFloats[i].defaultText, &m_values[i]);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    m_conventions.DeclareShader(*this);
    // The stored number is the resolution itself, and its default matches the member's initial 64.
    AddIntProperty(kAttributes, kGridResolution, "64", &m_gridResolution);
    AddIntProperty(kAttributes, kLimitTo2D, "0", &m_is2D);
    AddIntProperty(kAttributes, kGoalAllocationMode, "0", &m_goalAllocationMode);
    SetName(GetNodeTypeName());
}

FwdParticleGPUFlockAffectorNode::~FwdParticleGPUFlockAffectorNode() = default;

void FwdParticleGPUFlockAffectorNode::Update(const FXBase::UpdateContext& context)
{
    // The base update runs first; the curve and the resolution are then written straight to
    // m_node.
    FwdBaseNode::Update(context);
    m_conventions.CopyLifeEffectCoeffs(m_node);
    // The engine clamps what it runs; the stored value goes over as it is.
    m_node.m_gridResolution = m_gridResolution;
}

void FwdParticleGPUFlockAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUFlockAffectorNode& node = ChooseAffector(engineNode, m_node);
    // Binding goes by name and not by slot, which is why this table can put "Weight" last while
    // kFloats has it second.
    BindNamedEnvelopes(*this, node, kFlockBindings);
    node.m_activeShader = m_conventions.GetCompiledShader();
    // The 2D switch is handed over as the stored integer, without conversion to bool.
    node.m_is2D = m_is2D;
    node.m_goalAllocationMode = m_goalAllocationMode;
}

bool FwdParticleGPUFlockAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kFlockChoices))
        return true;
    // The property is tested for null here once, so the name can be read safely inside the block.
    if (query.m_kind == FXBase::kQueryWidget && query.m_property)
    {
        // The reference avoids copying the name, and comparing a std::string with the constant
        // checks the text and not the pointer.
        const std::string& name = query.m_property->GetName();
        if (name == kLimitTo2D)
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        if (name == "Colour")
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
    }
    // Widget queries for other names also end up here, since the block above returns only on a
    // match.
    return FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUFlockAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                          const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
