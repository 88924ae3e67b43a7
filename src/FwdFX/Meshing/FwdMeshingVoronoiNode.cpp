/*
 * Carries three document properties to a Voronoi engine node by two routes. The constructor ties
 * each property to a member, UpdateEngineNode binds the blend weight and copies the CSG mode, and
 * Update sends the particle index with the frame. Of the property queries, this class answers just
 * those about "CSG Mode".
 */
#include "FwdFX/Meshing/FwdMeshingVoronoiNode.h"

#include <span>

#include "FwdFX/MeshingPrimitiveProperties.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdMeshingVoronoiNode::FwdMeshingVoronoiNode()
{
    // The default strings repeat the member initialisers in the header, so change both together.
    AddIntProperty(kAttributes, "Particle Index", "0", &m_particleIndex);
    AddIntProperty(kAttributes, "CSG Mode", "1", &m_csgMode);
    AddFloatProperty(kAttributes, "CSG Blend Weight", "1", &m_csgBlendWeight);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingVoronoiNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    // The index may be animated: it reaches the node with every frame's
    // value, not only when a property is edited.
    Fwd::MeshingVoronoiNode& target = Target(GetEffectiveEngineNode());
    target.m_particleIndex = static_cast<uint32_t>(m_particleIndex);
}

void FwdMeshingVoronoiNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingVoronoiNode& target = BeginEngineUpdate(engineNode);
    // The weight is bound as an envelope and can animate; the mode below is a plain copy that
    // changes only when this method runs again.
    BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight);
    target.m_csgMode = m_csgMode;
    FinishEngineUpdate(target);
}

bool FwdMeshingVoronoiNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    if (name != "CSG Mode")
        return false;
    if (query.m_kind == FXBase::kQueryOptions)
    {
        // The outer loop sets the order and the inner one finds the label. Mode 8 is not in
        // kCsgModes, so nine of the ten shared options are appended.
        for (int32_t mode : kCsgModes)
            for (const MeshingPrimitiveProperties::Option& option : MeshingPrimitiveProperties::CsgModeOptions())
                if (option.first == mode)
                    WrapperQueries::AppendOptions(query, std::span<const WrapperQueries::Option>(&option, 1));
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget)
    {
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    }
    return false;
}

} // namespace Halvenmark::FwdFX
