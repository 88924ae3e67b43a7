/*
 * Passes the document's settings for bounced lighting to a final-gathering engine node. The
 * constructor declares two shader resources, the bounce count, two sizes and four scalars;
 * UpdateEngineNode resolves the shaders, limits the bounce count, copies the sizes and binds the
 * scalars as envelopes. QueryProperty supplies the size menus and the shader resource class.
 */
#include "FwdFX/GlobalIllumination/FwdFinalGatheringNode.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Each stored value is the size itself, so UpdateEngineNode can copy it without a lookup.
constexpr WrapperQueries::Option kGridSizes[] = {{16, "16"}, {32, "32"}, {64, "64"}};
constexpr WrapperQueries::Option kLightmapSizes[] = {{128, "128"}, {256, "256"}, {512, "512"}, {1024, "1024"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Grid Size", kGridSizes}, {"Lightmap Size", kLightmapSizes}};

} // namespace

// The default sizes, 16 and 256, must be among the menu values above for the menus to show them.
FwdFinalGatheringNode::FwdFinalGatheringNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Grid Shader", "0", &m_gridShader);
    AddIntProperty(kAttributes, "Num Bounces", "0", &m_numBounces);
    AddIntProperty(kAttributes, "Grid Size", "16", &m_gridSize);
    AddIntProperty(kAttributes, "Lightmap Size", "256", &m_lightmapSize);
    AddFloatProperty(kAttributes, "Single-Sheet Subsurface Scale", "0.7", &m_sssScatterScale);
    AddFloatProperty(kAttributes, "Direct Illumination Scale", "1", &m_directIlluminationScale);
    AddFloatProperty(kAttributes, "Indirect Illumination Scale", "1", &m_indirectIlluminationScale);
    AddFloatProperty(kAttributes, "Direct Ray Random Bias", "0", &m_directRayRandomBias);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdFinalGatheringNode::~FwdFinalGatheringNode() = default;

void FwdFinalGatheringNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The type id tested is that of the post-process base, while the node filled in is a
    // FinalGatheringNode.
    Fwd::FinalGatheringNode& node =
        ChooseEngineNode(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Without a "Shader" the node takes the built-in effect at its next
    // submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    node.m_gridShader = ShaderInstanceOf(m_gridShader);
    // A count of -3 becomes 0 and one above kMaxBounces becomes kMaxBounces. The document's own
    // value is left as entered.
    node.m_numBounces = std::clamp(m_numBounces, 0, Fwd::FinalGatheringNode::kMaxBounces);
    // Neither size is limited here; the menus are what offer the expected values.
    node.m_gridResolution = m_gridSize;
    node.m_lightmapSize = m_lightmapSize;
    BindPropertyEnvelope(kAttributes, "Single-Sheet Subsurface Scale", 0, &node.m_sssScatterScale);
    BindPropertyEnvelope(kAttributes, "Direct Illumination Scale", 0, &node.m_directIlluminationScale);
    BindPropertyEnvelope(kAttributes, "Indirect Illumination Scale", 0, &node.m_indirectIlluminationScale);
    BindPropertyEnvelope(kAttributes, "Direct Ray Random Bias", 0, &node.m_directRayRandomBias);
}

bool FwdFinalGatheringNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        // Both properties take the same resource class. Other names fall through to the return
        // below.
        if (name == "Shader" || name == "Grid Shader")
        {
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
    }
    // The base class is asked only when neither size menu answers the query.
    return WrapperQueries::AnswerChoice(query, kChoices) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
