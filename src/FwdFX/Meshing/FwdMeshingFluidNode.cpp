/*
 * Passes a solver's shader, mode, grid sides and three animatable floats from document properties
 * to the engine node. UpdateEngineNode fetches the node with BeginEngineUpdate, fills it and
 * closes with FinishEngineUpdate. QueryOwnProperty offers the editor the same kFluid sizes that
 * the update uses to fit the grid sides.
 */
#include "FwdFX/Meshing/FwdMeshingFluidNode.h"

#include "FwdFX/Meshing/MeshingVolumeProperties.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The numbers are what m_solverMode stores and hands on unchanged, so they have to agree with the
// engine's mode values. The declared default of 1 shows as "Curl Noise".
constexpr WrapperQueries::Option kSolverModes[] = {{0, "Solver"}, {1, "Curl Noise"}};

} // namespace

FwdMeshingFluidNode::FwdMeshingFluidNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Fluid Simulation Speed", "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, "Curl Noise Amount", "10.0", &m_curlNoiseAmount);
    AddFloatProperty(kAttributes, "Noise Size", "1.0", &m_noiseSize);
    AddIntProperty(kAttributes, "Solver Mode", "1", &m_solverMode);
    AddIntProperty(kAttributes, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kAttributes, "Grid Height", "128", &m_gridHeight);
    AddIntProperty(kAttributes, "Grid Depth", "128", &m_gridDepth);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingFluidNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingFluidNode& target = BeginEngineUpdate(engineNode);
    // Null selects the solver's built-in effect.
    target.m_solver.m_shader = ShaderInstanceOf(m_shader);
    target.m_solverMode = m_solverMode;
    // Only the engine's copy is fitted to the size list; m_gridWidth keeps the number held by the
    // document, whatever it is.
    target.m_gridWidth = MeshingGridSizes::Nearest(m_gridWidth, MeshingGridSizes::kFluid);
    target.m_gridHeight = MeshingGridSizes::Nearest(m_gridHeight, MeshingGridSizes::kFluid);
    target.m_gridDepth = MeshingGridSizes::Nearest(m_gridDepth, MeshingGridSizes::kFluid);
    BindAttributeEnvelope("Fluid Simulation Speed", target.m_simulationSpeed);
    BindAttributeEnvelope("Curl Noise Amount", target.m_curlNoiseAmount);
    BindAttributeEnvelope("Noise Size", target.m_noiseSize);
    FinishEngineUpdate(target);
}

bool FwdMeshingFluidNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    const bool grid = name == "Grid Width" || name == "Grid Height" || name == "Grid Depth";
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        // An options query for a property without a fixed list returns false and leaves the query
        // as it came.
        if (grid)
            MeshingGridSizes::AppendOptions(query, MeshingGridSizes::kFluid);
        else if (name == "Solver Mode")
            WrapperQueries::AppendOptions(query, kSolverModes);
        else
            return false;
        return true;
    case FXBase::kQueryWidget:
        if (!grid && name != "Solver Mode")
            return false;
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    default:
        // Kinds other than options and widget end up here, since both cases above return on every
        // path.
        return WrapperQueries::AnswerShaderClass(query);
    }
}

} // namespace Halvenmark::FwdFX
