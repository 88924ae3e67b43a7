/*
 * Presents a FLIP fluid affector's settings as properties and feeds them to an engine node by
 * three routes. The grid size goes through SendGridSize, at initialisation and again whenever a
 * grid property is edited; the life-effect curve follows in Update; everything else is bound or
 * assigned in UpdateEngineNode. The binding table, the choice table and the queries find
 * properties by name, so those strings must match the constructor's.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUFLIPAffectorNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr const char* kUpdate = "Update";
constexpr const char* kSolverShader = "Solver Shader";
constexpr int32_t kWidgetCheckBox = 7;

// For grid sizes the stored code is the size itself: picking "256" stores 256, not a position in
// the list. Width and height share this list.
constexpr Option kGridSizes[] = {{64, "64"}, {128, "128"}, {256, "256"}, {512, "512"}, {1024, "1024"}, {2048, "2048"}};
constexpr Option kGridDepths[] = {{1, "1"},   {4, "4"},   {8, "8"},   {16, "16"},
                                  {32, "32"}, {64, "64"}, {128, "128"}, {256, "256"}};
// The code names the plane, not an axis count, so the constructor's default of 2 shows as "XY".
constexpr Option kAxes[] = {{0, "YZ"}, {1, "XZ"}, {2, "XY"}};
constexpr Option kTimeStepModes[] = {{0, "Running (Normal)"}, {1, "Fixed"}, {2, "Adaptive"}};
constexpr Option kSolverModes[] = {{0, "PIC"}, {1, "FLIP"}};
constexpr ChoiceProperty kFlipFluidChoices[] = {{"2D Axis", kAxes},
                                                {"Grid Width", kGridSizes},
                                                {"Grid Height", kGridSizes},
                                                {"Grid Depth", kGridDepths},
                                                {"Time Step Mode", kTimeStepModes},
                                                {"Solver Mode", kSolverModes}};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kFlipFluidBindings[] = {
    {kAttributes, "Velocity Scale", 0, "Velocity Scale"},
    {kAttributes, "Incoming Velocity Scale", 0, "Incoming Velocity Scale"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Simulation Speed", 0, "Simulation Speed"},
    {kAttributes, "Depth Spread", 0, "Depth Spread"},
    {kAttributes, "Surface Tension", 0, "Surface Tension"},
    {kUpdate, "Update Frame Rate", 0, "Update Frame Rate"},
    {kAttributes, "Blend Weight", 0, "Blend Weight"},
};

// A grid size as the engine stores it: a negative one counts as 0, which
// the step then raises to 1.
uint32_t GridCount(int32_t value)
{
    // The sign test must come before the cast: -1 gives 0 here, whereas casting it directly would
    // give 4294967295 cells. A value such as 128 passes unchanged.
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

} // namespace

FwdParticleGPUFLIPAffectorNode::FwdParticleGPUFLIPAffectorNode()
{
    SetColour(kNodeColour);
    AddIntProperty(kAttributes, "Solver Mode", "0", &m_solverMode);
    AddFloatProperty(kAttributes, "Velocity Scale", "1.0", &m_velocityScale);
    AddFloatProperty(kAttributes, "Incoming Velocity Scale", "1.0", &m_incomingVelocityScale);
    AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    AddFloatProperty(kAttributes, "Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Depth Spread", "1", &m_depthSpread);
    AddFloatProperty(kAttributes, "Surface Tension", "0", &m_surfaceTension);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    AddIntProperty(kAttributes, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kAttributes, "Grid Height", "128", &m_gridHeight);
    AddIntProperty(kAttributes, "Grid Depth", "128", &m_gridDepth);
    // On/off settings are stored as integers, because they are declared as int properties.
    // UpdateEngineNode turns them into bools, with any nonzero value counting as on.
    AddIntProperty(kAttributes, "Use 3D Solver", "1", &m_use3DSolver);
    AddIntProperty(kAttributes, "2D Axis", "2", &m_axis2D);
    AddIntProperty(kAttributes, "Visualise Solver", "0", &m_visualiseSolver);
    AddIntProperty(kAttributes, "Fixed Solver Update Framerate", "0", &m_fixedSolverRate);
    AddFloatProperty(kAttributes, "Blend Weight", "1", &m_blendWeight);
    // The time-step settings sit in the "Update" group. A binding row has to name the group its
    // property is declared under, which is why "Update Frame Rate" is the one row that uses
    // kUpdate.
    AddIntProperty(kUpdate, "Time Step Mode", "0", &m_timeStepMode);
    AddFloatProperty(kUpdate, "Update Frame Rate", "60", &m_updateFrameRate);
    AddIntProperty(kUpdate, "Num Update Steps", "1", &m_numUpdateSteps);
    m_conventions.DeclareShader(*this);
    AddResourceProperty(kAttributes, kSolverShader, "0", &m_solverShader);
    SetName(GetNodeTypeName());
}

FwdParticleGPUFLIPAffectorNode::~FwdParticleGPUFLIPAffectorNode() = default;

int32_t FwdParticleGPUFLIPAffectorNode::CurrentInt(const char* name, int32_t stored)
{
    // An edit changes the property before the next update copies it into
    // the member.
    auto* property = dynamic_cast<FXBase::PropertyNumber*>(FindProperty(kAttributes, name));
    // The cast yields null both when no property is found and when the one found is not a
    // PropertyNumber; in either case the stored member value is used. The lookup covers the
    // attributes group, where the three grid properties are declared.
    return property ? static_cast<int32_t>(property->GetChannelValue(0)) : stored;
}

void FwdParticleGPUFLIPAffectorNode::SendGridSize()
{
    // The three sizes travel together, so editing one resends the others. Changing the width to
    // 256 on a node with default settings sends 256, 128, 128.
    m_node.SetGridSize(GridCount(CurrentInt("Grid Width", m_gridWidth)),
                       GridCount(CurrentInt("Grid Height", m_gridHeight)),
                       GridCount(CurrentInt("Grid Depth", m_gridDepth)));
}

bool FwdParticleGPUFLIPAffectorNode::Initialise()
{
    SendGridSize();
    return FwdBaseNode::Initialise();
}

void FwdParticleGPUFLIPAffectorNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The curve goes to m_node itself, after the base update, and not to the node that
    // UpdateEngineNode is handed.
    m_conventions.CopyLifeEffectCoeffs(m_node);
}

void FwdParticleGPUFLIPAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUFlipAffectorNode& node = ChooseAffector(engineNode, m_node);
    // Rows marked kAttributes or kUpdate are bound here as envelopes. Integers and shaders have no
    // row and are assigned one by one below; the grid size is left to SendGridSize.
    BindNamedEnvelopes(*this, node, kFlipFluidBindings);
    node.m_solverMode = m_solverMode;
    node.m_timeStepMode = m_timeStepMode;
    node.m_numUpdateSteps = m_numUpdateSteps;
    node.m_use3DSolver = m_use3DSolver != 0;
    node.m_visualiseSolver = m_visualiseSolver != 0;
    node.m_fixedSolverRate = m_fixedSolverRate != 0;
    node.m_axis2D = m_axis2D;
    node.m_activeShader = m_conventions.GetCompiledShader();
    // Null selects the solver's own effect.
    node.m_solver3D.m_activeShader = ParticleRendererWrappers::CompiledShader(m_solverShader);
}

bool FwdParticleGPUFLIPAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Shared answers and choice lists come first. A query they answer never reaches the widget and
    // resource checks below or the base class.
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kFlipFluidChoices))
        return true;
    // A query may come without a property. Falling back to an empty name lets the comparisons
    // below run without a null test in each.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget)
    {
        if (WrapperQueries::IsOneOf(name, {"Use 3D Solver", "Visualise Solver", "Fixed Solver Update Framerate"}))
        {
            query.m_widget = kWidgetCheckBox;
            return true;
        }
        if (name == "Colour")
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
    }
    // The solver shader is declared directly by this class and not through m_conventions, so its
    // accepted resource class is supplied here. The id is appended, which keeps any ids already in
    // the list.
    if (query.m_kind == FXBase::kQueryResourceClasses && name == kSolverShader)
    {
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdParticleGPUFLIPAffectorNode::OnPropertyChanged(FXBase::Property* property)
{
    // A null property is tolerated here: its empty name triggers no resend, and the pointer is
    // still passed on to the base.
    const std::string name = property ? property->GetName() : std::string();
    // Grid edits are sent at once, before the base handler runs. Other settings wait for Update or
    // UpdateEngineNode.
    if (WrapperQueries::IsOneOf(name, {"Grid Width", "Grid Height", "Grid Depth"}))
        SendGridSize();
    FwdBaseNode::OnPropertyChanged(property);
}

void FwdParticleGPUFLIPAffectorNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                         const FXBase::Rect& rect)
{
    (void)m_conventions.DrawPreview(property, list, rect);
}

} // namespace Halvenmark::FwdFX
