/*
 * Works out what an envelope's value becomes once its connected nodes have been applied. A number
 * envelope starts from its current value and goes through its connections in list order: linked
 * envelopes and value sources replace the value, while a modifier is handed the envelope itself. A
 * colour envelope works the same way on four channels, then writes the result back to the
 * envelopes that feed single channels. Both skip a connection whose node is missing or outside its
 * time window at the scene time.
 */
#include "Scenegraph/Envelope.h"

#include "Base/LogMessage.h"
#include "Scenegraph/BaseGraphSourceNode.h"
#include "Scenegraph/BaseModifierNode.h"
#include "Scenegraph/BaseColourModifierNode.h"
#include "Scenegraph/MousePickerNode.h"
#include "Scenegraph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr uint32_t kColourNodePrime = 619;

// The connected node of connection i when it takes part this frame: present
// (a missing one is reported) and active at the scene time.
Core::BaseNode* ActiveConnection(const Core::NodeInput& input, int32_t i, const TransformState& ctx)
{
    Core::BaseNode* node = input.GetNode(i);
    if (!node)
    {
        HM_REPORT(Core::Assert, "m_input.GetNode(i)") << "connection without a node";
        return nullptr;
    }
    if (!IsInWindowAt(*node, ctx.m_sceneTime))
        return nullptr;
    return node;
}

} // namespace

void Envelope::AddInputNode(Core::BaseNode* node)
{
    // Only modifier nodes are accepted here; null and other kinds are dropped without a report.
    if (node && node->IsAKindOf(kModifierPrime))
        Core::Envelope::AddInputNode(node);
}

void Envelope::ApplyInputs(TransformState& ctx, BaseNode* owner, float localTime, float, int32_t flag)
{
    // An angle is held in radians but takes its inputs in degrees: 1.5708 enters the loop as about
    // 90 and is turned back after it. Leaving between the two conversions would strand degrees in
    // a radian field.
    if (m_isAngle)
        m_currentValue = static_cast<float>(m_currentValue * kDegreesPerRadian);
    for (int32_t i = 0; i < m_input.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = ActiveConnection(m_input, i, ctx);
        if (!node)
            continue;
        if (const Core::Envelope* linked = m_input.GetNodeEnvelope(i))
        {
            // The linked envelope's unit decides here, not this one's: a plain envelope linked to
            // an angle of 3.14159 receives about 180.
            m_currentValue = linked->m_isAngle ? static_cast<float>(linked->m_currentValue * kDegreesPerRadian)
                                               : linked->m_currentValue;
        }
        else if (auto* modifier = BaseModifierNode::AsModifier(node))
        {
            modifier->Apply(ctx, owner, this, localTime, flag);
        }
        else if (node->IsAKindOf(kTransformablePrime))
        {
            // Only the mouse picker keeps an output value; other transformable
            // nodes leave the value as it is.
            if (const auto* picker = dynamic_cast<const MousePickerNode*>(node))
                m_currentValue = picker->m_outputValue;
        }
        else if (auto* source = BaseGraphSourceNode::AsGraphSource(node))
        {
            m_currentValue = source->GetGraphValue();
        }
    }
    if (m_isAngle)
        m_currentValue = static_cast<float>(m_currentValue * kRadiansPerDegree);
}

void ColourEnvelope::ApplyInputs(TransformState& ctx, BaseNode*, float, float, int32_t)
{
    for (int c = 0; c < 4; ++c)
        m_colour[c] = m_channelEnvelopes[c] ? m_channelEnvelopes[c]->m_currentValue : m_baseColour[c];
    for (int32_t i = 0; i < m_input.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = ActiveConnection(m_input, i, ctx);
        if (!node)
            continue;
        const Core::Envelope* linked = m_input.GetNodeEnvelope(i);
        if (node->IsAKindOf(kColourNodePrime))
        {
            if (auto* colourNode = dynamic_cast<BaseColourModifierNode*>(node))
                colourNode->GetColour(m_colour);
        }
        else if (linked && linked->IsColourEnvelope())
        {
            const auto* colourEnvelope = dynamic_cast<const ColourEnvelope*>(linked);
            if (!colourEnvelope)
                continue;
            for (int c = 0; c < 4; ++c)
                m_colour[c] = colourEnvelope->m_colour[c];
        }
    }
    for (int c = 0; c < 4; ++c)
    {
        // The channel envelopes take over the final colour, so code reading a single channel
        // agrees with m_colour.
        if (m_channelEnvelopes[c])
            m_channelEnvelopes[c]->m_currentValue = m_colour[c];
    }
}

} // namespace Halvenmark::Scenegraph
