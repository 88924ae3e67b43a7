/*
 * Lets the user choose an effect and edits that effect's parameters through a property group built
 * at run time. A changed "Shader" sets the effect on the own node, rediscovers its parameters and
 * rebuilds the group, in that order. UpdateEngineNode then only binds existing properties by name.
 * The replaced group is held until the next rebuild, so properties can be shared between the old
 * and new groups.
 */
#include "FwdFX/PostProcess/FwdCustomShaderPostFXNode.h"

#include "FXBase/Property/Property.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdCustomShaderPostFXNode::FwdCustomShaderPostFXNode() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    AddResourceProperty(WrapperQueries::kAttributes, kShaderProperty, "0", &m_shaderResource);
    SetName(kTypeName);
}

FwdCustomShaderPostFXNode::~FwdCustomShaderPostFXNode()
{
    m_heldParameterGroup.Reset();
}

void FwdCustomShaderPostFXNode::OnPropertyChanged(FXBase::Property* property)
{
    if (property && property->GetName() == kShaderProperty)
    {
        // Evaluated first because the next line reads m_shaderResource, the member this property
        // was registered with.
        property->Update(0.0f, true);
        m_node.m_shader = ShaderInstanceOf(m_shaderResource);
        m_node.RebuildParameters();
        RebuildParameterGroup();
        // The engine's envelope list has changed.
        (void)BuildInputTree();
    }
    FwdBaseVideoProcessingNode::OnPropertyChanged(property);
}

void FwdCustomShaderPostFXNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::CustomShaderPostProcess& target =
        FwdBaseModifier::ChooseEngineNode(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    target.m_shader = ShaderInstanceOf(m_shaderResource);
    // An effect without parameters has no group, so there is nothing to bind.
    if (!FindGroup(kParametersGroup))
        return;
    for (int32_t i = 0; i < target.GetNumParameters(); ++i)
        BindPropertyEnvelopeByString(kParametersGroup, target.GetParameterName(i), 0, &target.GetParameterEnvelope(i));
}

void FwdCustomShaderPostFXNode::ReleaseHeldParameterGroup()
{
    // The release must come before the loop below, since it clears the parent links that the loop
    // restores.
    m_heldParameterGroup.Reset();
    // A released group unlinks its properties from itself, and the live
    // group shares some of them: they belong to the live group again.
    if (FXBase::PropertyGroup* live = FindGroup(kParametersGroup))
        for (int32_t i = 0; i < live->GetNumProperties(); ++i)
            live->GetProperty(i)->SetParentGroup(live);
}

void FwdCustomShaderPostFXNode::RebuildParameterGroup()
{
    // Only one earlier group is held. If effect A has x and y, and B has y and z, going from A to
    // B and back keeps y but starts x again at 0, because the group holding x is released here.
    ReleaseHeldParameterGroup();
    if (FXBase::PropertyGroup* found = FindGroup(kParametersGroup); found && RemoveGroup(found))
        m_heldParameterGroup = Core::Ref<FXBase::PropertyGroup>(found, Core::AdoptRef);
    // Tested after the removal, so the old group also leaves the manager when the new effect has
    // no parameters.
    if (m_node.GetNumParameters() == 0)
        return;
    auto group = Core::MakeRefAdopted(new FXBase::PropertyGroup(kParametersGroup));
    group->SetExpanded(true);
    for (int32_t i = 0; i < m_node.GetNumParameters(); ++i)
    {
        const std::string& name = m_node.GetParameterName(i);
        // Nothing is held when no earlier group existed; each parameter then gets a new property.
        FXBase::Property* kept = m_heldParameterGroup ? m_heldParameterGroup->FindPropertyByString(name) : nullptr;
        if (kept)
        {
            // The same property in both groups: its value, keys and exposure
            // carry over, and the held group keeps its own reference.
            Core::Ref<FXBase::Property> shared(kept);
            (void)group->AddProperty(shared.Detach());
        }
        else
            (void)group->AddFloatProperty(name, "0", nullptr);
    }
    (void)AddGroup(group.Get());
}

} // namespace Halvenmark::FwdFX
