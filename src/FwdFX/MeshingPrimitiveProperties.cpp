/*
 * Keeps the CSG and material settings of a meshing primitive and passes them to its engine node.
 * Declare has to come first, because it records the owner that ApplyToEngineNode needs for binding
 * the blend weight. QueryProperty describes the same properties to the editor, and some of its
 * answers depend on the current mode. The option table is also handed out, so that other wrappers
 * can offer a subset with the same labels.
 */
#include "FwdFX/MeshingPrimitiveProperties.h"

#include "FXBase/Document/Effect.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Device/NodeKind.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::AppendOptions;
using WrapperQueries::kWidgetSwitch;
using WrapperQueries::Option;

// Other code finds entries by their number, not their position, so the numbers must stay in step
// with the mode constants used below.
constexpr Option kCsgModes[] = {
    {0, "Replace"},      {1, "Union"},        {2, "Intersection"},    {3, "Subtract"}, {4, "Blend"},
    {5, "Union Blend"},  {6, "Custom Code"},  {7, "Smooth Union"},    {8, "Smooth Subtract"}, {9, "Offset"},
};

// The blend weight means something only to the modes that blend: smooth
// subtraction has a fixed smoothing.
bool ModeUsesBlendWeight(int32_t mode)
{
    using M = MeshingPrimitiveProperties;
    // Modes 0 to 3 and 8 give false; 4, 5, 6, 7 and 9 give true.
    return mode == M::kBlend || mode == M::kUnionBlend || mode == M::kCustomCode || mode == M::kSmoothUnion ||
           mode == M::kOffset;
}

} // namespace

// The span refers to a table with static storage, so callers may keep it.
std::span<const MeshingPrimitiveProperties::Option> MeshingPrimitiveProperties::CsgModeOptions()
{
    return std::span<const Option>(kCsgModes);
}

void MeshingPrimitiveProperties::Declare(FXBase::Effect* owner)
{
    // Stored even when null, which also clears an earlier owner; without one, no properties are
    // declared and ApplyToEngineNode does nothing.
    m_owner = owner;
    if (!owner)
        return;
    owner->AddIntProperty(kGroup, "CSG Mode", "1", &m_csgMode);
    owner->AddFloatProperty(kGroup, "CSG Blend Weight", "1", &m_csgBlendWeight);
    owner->AddIntProperty(kGroup, "Affect Colour", "0", &m_affectColour);
    owner->AddIntProperty(kGroup, "Always Enabled (No Time Bars)", "0", &m_alwaysEnabled);
    owner->AddFloatProperty(kGroup, "Material Colour", "1,1,1,1", m_materialColour);
    owner->AddStringProperty(kGroup, "Custom CSG Code", "", &m_customCsgCode);
}

bool MeshingPrimitiveProperties::QueryProperty(FXBase::PropertyQuery& query) const
{
    if (!query.m_property)
        return false;
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (name == "Material Colour")
            query.m_widget = FXBase::kWidgetColour;
        else if (name == "CSG Mode")
            query.m_widget = FXBase::kWidgetChoice;
        else if (name == "Affect Colour" || name == "Always Enabled (No Time Bars)")
            query.m_widget = kWidgetSwitch;
        else
            return false;
        return true;
    case FXBase::kQueryOptions:
        if (name != "CSG Mode")
            return false;
        AppendOptions(query, kCsgModes);
        return true;
    case FXBase::kQueryFlag12:
        // These flags are worked out from the current values at each query. With mode 5 the blend
        // weight gets true and the custom code false; with mode 6 both get true.
        if (name == "Material Colour")
            query.m_kind12Flag = m_affectColour != 0;
        else if (name == "CSG Blend Weight")
            query.m_kind12Flag = ModeUsesBlendWeight(m_csgMode);
        else if (name == "Custom CSG Code")
            query.m_kind12Flag = m_csgMode == kCustomCode;
        else
            return false;
        return true;
    default:
        return false;
    }
}

void MeshingPrimitiveProperties::ApplyToEngineNode(Scenegraph::BaseNode* engineNode)
{
    // A null argument stands for the owner's own engine node.
    if (!engineNode && m_owner)
        engineNode = m_owner->GetEngineNode();
    auto* meshing = Fwd::AsKind<Fwd::MeshingBaseNode>(engineNode);
    // Covers a node that is not a meshing node as well as a missing owner, so nothing is written
    // unless both are present.
    if (!meshing || !m_owner)
        return;
    // The weight is bound as an envelope, while the values below are copies that go stale until
    // the next call.
    m_owner->BindPropertyEnvelope(kGroup, "CSG Blend Weight", 0, &meshing->m_csgBlendWeight);
    meshing->m_csgMode = m_csgMode;
    meshing->m_customCsgCode = m_customCsgCode;
    for (int32_t i = 0; i < 4; ++i)
        meshing->m_materialColour[i] = m_materialColour[i];
    meshing->m_affectColour = m_affectColour;
    meshing->m_alwaysEnabled = m_alwaysEnabled;
}

// Refreshes the colour alone, without rebinding the envelope. Unlike ApplyToEngineNode, it needs
// no owner when a node is passed in.
void MeshingPrimitiveProperties::CopyColourToEngineNode(Scenegraph::BaseNode* engineNode) const
{
    if (!engineNode && m_owner)
        engineNode = m_owner->GetEngineNode();
    if (auto* meshing = Fwd::AsKind<Fwd::MeshingBaseNode>(engineNode))
        for (int32_t i = 0; i < 4; ++i)
            meshing->m_materialColour[i] = m_materialColour[i];
}

} // namespace Halvenmark::FwdFX
