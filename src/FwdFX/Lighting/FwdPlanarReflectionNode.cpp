/*
 * Registers a planar reflection's properties with the document and carries their values to the
 * engine node. The constructor ties each property to a member; UpdateEngineNode copies those
 * members across and binds the one animated value to an envelope; QueryProperty picks the colour
 * widget and the shader's resource class and leaves other queries to the base class. Properties
 * are recognised by name, so a string registered in the constructor must match its use in the
 * other two methods.
 */
#include "FwdFX/Lighting/FwdPlanarReflectionNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

} // namespace

FwdPlanarReflectionNode::FwdPlanarReflectionNode()
{
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Reflection Blend Amount", "0.9", &m_reflectionBlendAmount);
    AddIntProperty(kAttributes, "Width", "1024", &m_width);
    AddIntProperty(kAttributes, "Height", "1024", &m_height);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetColour(kNodeColour);
    SetName("Planar Reflection");
}

FwdPlanarReflectionNode::~FwdPlanarReflectionNode() = default;

void FwdPlanarReflectionNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Fwd::PlanarReflectionNode>(engineNode,
                                                                      Fwd::PlanarReflectionNode::m_nodeTypeId, m_node);
    // The clamp applies to the copy alone; m_width and m_height keep the value the property holds.
    target->m_targetWidth = Fwd::PlanarReflectionNode::ClampTargetSize(m_width);
    target->m_targetHeight = Fwd::PlanarReflectionNode::ClampTargetSize(m_height);
    target->m_activeShader = ShaderInstanceOf(m_shader);
    // Copied, not bound: a new colour waits for the next UpdateEngineNode, while the blend amount
    // below follows its envelope.
    for (int c = 0; c < 4; ++c)
        target->m_colour[c] = m_colour[c];
    BindPropertyEnvelope(kAttributes, "Reflection Blend Amount", 0, &target->m_reflectionBlendAmount);
}

bool FwdPlanarReflectionNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget && name == "Colour")
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::AppendShaderClass(query, name))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
