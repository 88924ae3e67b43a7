/*
 * Feeds a field primitive's CSG settings and colour from document properties to the engine node.
 * The mode, the custom code and the blend weight go over in UpdateEngineNode, the weight as an
 * envelope, while the colour is copied in Update. Editor queries about the mode's choices and
 * about the mode and colour widgets are answered here, and others are declined with false.
 */
#include "FwdFX/Meshing/FwdMeshingFieldNode.h"

#include "FwdFX/MeshingPrimitiveProperties.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdMeshingFieldNode::FwdMeshingFieldNode()
{
    AddIntProperty(kAttributes, "CSG Mode", "1", &m_csgMode);
    AddFloatProperty(kAttributes, "CSG Blend Weight", "1", &m_csgBlendWeight);
    AddFloatProperty(kAttributes, "Material Colour", "1,1,1,1", m_materialColour);
    AddStringProperty(kAttributes, "Custom CSG Code", "", &m_customCsgCode);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingFieldNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    for (int32_t c = 0; c < 4; ++c)
        m_node.m_materialColour[c] = m_materialColour[c];
}

void FwdMeshingFieldNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingFieldNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight);
    target.m_csgMode = m_csgMode;
    target.m_customCsgCode = m_customCsgCode;
    FinishEngineUpdate(target);
}

bool FwdMeshingFieldNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    if (query.m_kind == FXBase::kQueryOptions && name == "CSG Mode")
    {
        // The outer loop runs over kCsgModes, so the choices appear in that array's order, and a
        // mode with no entry in the shared option list is passed over without an error. As the
        // array goes from 7 to 9, mode 8 is not offered.
        for (int32_t mode : kCsgModes)
            for (const MeshingPrimitiveProperties::Option& option : MeshingPrimitiveProperties::CsgModeOptions())
                if (option.first == mode)
                    WrapperQueries::AppendOptions(query, std::span<const WrapperQueries::Option>(&option, 1));
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget && (name == "CSG Mode" || name == "Material Colour"))
    {
        query.m_widget = name == "CSG Mode" ? FXBase::kWidgetChoice : FXBase::kWidgetColour;
        return true;
    }
    return false;
}

} // namespace Halvenmark::FwdFX
