/*
 * Passes the settings of an object's distance volume to its engine node and tells the editor how
 * to present them. UpdateEngineNode applies the CSG block, binds the two animatable floats, rounds
 * the volume sides to offered sizes and copies the remaining values as stored. QueryOwnProperty
 * sorts the properties by name into choices, switches and the shader, using the two name helpers.
 */
#include "FwdFX/Meshing/FwdMeshingObjectNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FwdFX/Meshing/MeshingVolumeProperties.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr WrapperQueries::Option kObjectFillModes[] = {{0, "Filled"}, {1, "Shell"}};

// Keeps the three size names in one place, so the option list and the widget answer cannot
// disagree about which properties are sizes.
bool IsObjectVolumeSize(const std::string& name)
{
    return name == "SDF Width" || name == "SDF Height" || name == "SDF Depth";
}

// These integers are presented as on/off switches. They have no option list, so kQueryOptions
// answers false for them.
bool IsObjectVolumeSwitch(const std::string& name)
{
    return name == "Animate SDF" || name == "Generate Colours" || name == "Generate UVs";
}

} // namespace

FwdMeshingObjectNode::FwdMeshingObjectNode()
{
    AddFloatProperty(kAttributes, "Distance Offset", "0", &m_distanceOffset);
    AddIntProperty(kAttributes, "Fill Mode", "0", &m_fillMode);
    AddFloatProperty(kAttributes, "Shell Thickness", "0.05", &m_shellThickness);
    AddIntProperty(kAttributes, "SDF Width", "128", &m_volumeWidth);
    AddIntProperty(kAttributes, "SDF Height", "128", &m_volumeHeight);
    AddIntProperty(kAttributes, "SDF Depth", "128", &m_volumeDepth);
    AddIntProperty(kAttributes, "Animate SDF", "0", &m_animateVolume);
    AddIntProperty(kAttributes, "Generate Colours", "0", &m_generateColours);
    AddIntProperty(kAttributes, "Generate UVs", "0", &m_generateUvs);
    AddResourceProperty(kAttributes, "SDF Shader", "0", &m_shader);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingObjectNode::Update(const FXBase::UpdateContext& context)
{
    MeshingWrapper::Update(context);
    // The colour travels every frame, without waiting for a property change.
    m_csg.CopyColourToEngineNode(GetEffectiveEngineNode());
}

void FwdMeshingObjectNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingObjectNode& target = BeginEngineUpdate(engineNode);
    // The CSG block goes first, ahead of the node's own values.
    m_csg.ApplyToEngineNode(&target);
    BindAttributeEnvelope("Distance Offset", target.m_distanceOffset);
    BindAttributeEnvelope("Shell Thickness", target.m_shellThickness);
    // A stored size that is none of the offered ones reaches the engine as
    // the nearest offered, so no stored text can ask for a volume of any
    // size; the property keeps what was stored.
    target.m_volumeWidth = int32_t(MeshingGridSizes::Nearest(m_volumeWidth, MeshingGridSizes::kVolume));
    // Each side is rounded on its own, so the volume need not be a cube.
    target.m_volumeHeight = int32_t(MeshingGridSizes::Nearest(m_volumeHeight, MeshingGridSizes::kVolume));
    target.m_volumeDepth = int32_t(MeshingGridSizes::Nearest(m_volumeDepth, MeshingGridSizes::kVolume));
    // The fill mode and the switches are copied without the rounding that the sizes get.
    target.m_fillMode = m_fillMode;
    target.m_generateUvs = m_generateUvs;
    target.m_generateColours = m_generateColours;
    target.m_animateVolume = m_animateVolume;
    // Resolved again at every update and held counted by the engine node.
    target.m_selectedShader.Reset(ShaderInstanceOf(m_shader));
}

bool FwdMeshingObjectNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    // Worked out once, as both the option and the widget case depend on it.
    const bool size = IsObjectVolumeSize(name);
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        // Sizes take their list from kVolume, the same table UpdateEngineNode rounds to, so a size
        // picked from the list reaches the engine unchanged.
        if (size)
            MeshingGridSizes::AppendOptions(query, MeshingGridSizes::kVolume);
        else if (name == "Fill Mode")
            WrapperQueries::AppendOptions(query, kObjectFillModes);
        else
            return false;
        return true;
    case FXBase::kQueryWidget:
        // The first flag marks a choice and the second a switch. No name sets both, and for
        // "Distance Offset", "Shell Thickness" and "SDF Shader" both are false.
        return WrapperQueries::AnswerChoiceOrSwitchWidget(query, size || name == "Fill Mode",
                                                          IsObjectVolumeSwitch(name));
    case FXBase::kQueryResourceClasses:
        if (name != "SDF Shader")
            return false;
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    // False means the query was not answered here; nothing has been added to it.
    default:
        return false;
    }
}

} // namespace Halvenmark::FwdFX
