/*
 * Offers the light-baking settings as document properties and passes them to the engine node. The
 * bake target decides which other settings matter: UpdateEngineNode pushes them all regardless,
 * and QueryProperty reports which ones belong to the chosen target.
 */
#include "FwdFX/GlobalIllumination/FwdBakeLightingNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr Option kBakeTargets[] = {{0, "Textures"}, {1, "Vertex Colours"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Bake Target", kBakeTargets}};

// Sizes below 2 are stored as 1; the engine clamps them when it renders.
int32_t StoredSize(int32_t value)
{
    // So 0 and -8 become 1, while 2 and 1024 pass unchanged; there is no upper limit here.
    return value < 2 ? 1 : value;
}

} // namespace

FwdBakeLightingNode::FwdBakeLightingNode()
{
    AddIntProperty(kAttributes, "Bake Target", "0", &m_bakeTarget);
    AddIntProperty(kAttributes, "Show Rendered Texture", "0", &m_showRenderedTexture);
    AddIntProperty(kAttributes, "Width", "1024", &m_width);
    AddIntProperty(kAttributes, "Height", "1024", &m_height);
    AddIntProperty(kAttributes, "Num Samples Per Vertex", "1", &m_samplesPerVertex);
    AddFloatProperty(kAttributes, "Sample Spread Area", "0.005", &m_sampleSpreadArea);
    AddIntProperty(kAttributes, "Disable Baking (Pass Through)", "0", &m_passThrough);
    AddFloatProperty(kAttributes, "Continuous Baking", "1", &m_continuousBaking);
    SetName(kNodeName);
    SetColour(kNodeColour);
}

FwdBakeLightingNode::~FwdBakeLightingNode() = default;

void FwdBakeLightingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BakeLightingNode& node = ChooseEngineNode<Fwd::BakeLightingNode>(engineNode, m_node);
    node.m_bakeTarget = m_bakeTarget;
    node.m_showRenderedTexture = m_showRenderedTexture;
    // Only the engine's copy is adjusted. The document keeps the number that was entered.
    node.m_width = StoredSize(m_width);
    node.m_height = StoredSize(m_height);
    node.m_samplesPerVertex = m_samplesPerVertex;
    node.m_passThrough = m_passThrough;
    // These two are bound as envelopes, unlike the copied values above.
    BindPropertyEnvelope(kAttributes, "Sample Spread Area", 0, &node.m_sampleSpreadArea);
    BindPropertyEnvelope(kAttributes, "Continuous Baking", 0, &node.m_continuousBaking);
}

bool FwdBakeLightingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerChoice(query, kChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Show Rendered Texture", "Disable Baking (Pass Through)"}))
        return true;
    // Answers for settings tied to one bake target. "Bake Target" itself and "Continuous Baking"
    // are not listed and go on to the base class.
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property)
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (WrapperQueries::IsOneOf(name, {"Show Rendered Texture", "Width", "Height"}))
        {
            // With target 0 (textures), "Width" gets true and "Num Samples Per Vertex" false; with
            // target 1 it is the reverse. Both cases return true, because false is an answer too.
            query.m_kind12Flag = m_bakeTarget == 0;
            return true;
        }
        if (WrapperQueries::IsOneOf(name, {"Num Samples Per Vertex", "Sample Spread Area"}))
        {
            query.m_kind12Flag = m_bakeTarget != 0;
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
