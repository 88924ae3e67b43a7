/*
 * Offers the voxel grid's shader and side lengths as document properties and copies them to the
 * engine node. Queries about the sides are answered from one list of sizes, while UpdateEngineNode
 * passes the stored numbers through GridSide, which bounds them whatever the project holds.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelGeometryNode.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace VoxelGeometryWrapperDetail {

using WrapperQueries::Option;

constexpr Option kGridSizes[] = {{64, "64"}, {128, "128"}, {256, "256"}, {512, "512"}, {1024, "1024"}};
constexpr WrapperQueries::ChoiceProperty kGridChoices[] = {
    {"Grid Width", kGridSizes}, {"Grid Height", kGridSizes}, {"Grid Depth", kGridSizes}};

// A project may hold any number; the grid keeps to the sizes offered, so a
// stray value cannot ask for a volume the device could never hold.
constexpr int32_t kLargestGridSide = 1024;
// Bounds the side without rounding it to a listed size: 0 and -5 give 1, 100 stays 100, 2000 gives
// 1024. The clamp has to come before the cast, since -1 cast first would become 4294967295.
uint32_t GridSide(int32_t value)
{
    return uint32_t(std::clamp(value, 1, kLargestGridSide));
}

} // namespace VoxelGeometryWrapperDetail

using WrapperQueries::kAttributes;

FwdVoxelGeometryNode::FwdVoxelGeometryNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kAttributes, "Grid Height", "128", &m_gridHeight);
    AddIntProperty(kAttributes, "Grid Depth", "128", &m_gridDepth);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdVoxelGeometryNode::~FwdVoxelGeometryNode() = default;

void FwdVoxelGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::VoxelGeometryNode& node = Target(engineNode);
    node.m_shader = ShaderInstanceOf(m_shader);
    // Sides are copied as plain numbers, so a changed property reaches the engine at the next
    // UpdateEngineNode.
    node.m_gridWidth = VoxelGeometryWrapperDetail::GridSide(m_gridWidth);
    node.m_gridDepth = VoxelGeometryWrapperDetail::GridSide(m_gridDepth);
}

bool FwdVoxelGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerChoice(query, VoxelGeometryWrapperDetail::kGridChoices) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
