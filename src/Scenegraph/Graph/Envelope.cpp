#include "Scenegraph/Graph/Envelope.h"

#include "Base/LogMessage.h"
#include "Scenegraph/Graph/BaseGraphSourceNode.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Modifiers/BaseColourModifierNode.h"
#include "Scenegraph/Control/MousePickerNode.h"
#include "Scenegraph/Graph/TransformState.h"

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

// The frame reads a few scattered lines of each connected node, rarely in
// the cache. Asking for them all before reading any lets the waits overlap
// instead of coming one after another; a prefetch never faults and changes
// nothing.
//
// A node's first lines: the virtual table pointer and the time window with
// the flags.
void PrefetchNodeHead(const Core::BaseNode* node)
{
    if (!node)
        return;
    __builtin_prefetch(node);
    __builtin_prefetch(&node->m_startTime);
}

// What a modifier's application reads: the scene-graph node's switches and
// local time, the fold's fields, the settings of the derived class (which
// follow the base's members) and the first bytes of each of the modifier's
// own envelopes (the input kind up to the connection count).
void PrefetchApplication(BaseModifierNode& modifier)
{
    __builtin_prefetch(&modifier.m_subtreeEnabled);
    __builtin_prefetch(&modifier.m_externalClock);
    __builtin_prefetch(&modifier.m_operation);
    __builtin_prefetch(&modifier.m_blendAmount.m_currentValue);
    __builtin_prefetch(reinterpret_cast<const char*>(&modifier) + sizeof(BaseModifierNode));
    constexpr int32_t kListed = 16;
    Core::Envelope* envelopes[kListed];
    const int32_t count = modifier.GetEnvelopes(envelopes, kListed);
    for (int32_t i = 0; i < count && i < kListed; ++i)
    {
        if (const Core::Envelope* envelope = envelopes[i])
        {
            __builtin_prefetch(&envelope->m_inputKind);
            __builtin_prefetch(&envelope->m_input);
        }
    }
}

} // namespace

void Envelope::AddInputNode(Core::BaseNode* node)
{
    if (node && node->IsAKindOf(kModifierPrime))
        Core::Envelope::AddInputNode(node);
}

void Envelope::ApplyInputs(TransformState& ctx, BaseNode* owner, float localTime, float, int32_t flag)
{
    if (m_isAngle)
        m_currentValue = static_cast<float>(m_currentValue * kDegreesPerRadian);
    // With several connections, the lines that each will read are asked for
    // first: the nodes' first lines together, then what each modifier's
    // application reads. One connection has nothing to overlap with.
    const int32_t connections = m_input.GetNumNodes();
    if (connections > 1)
    {
        for (int32_t i = 0; i < connections; ++i)
            PrefetchNodeHead(m_input.m_nodes[i].m_node);
        for (int32_t i = 0; i < connections; ++i)
        {
            if (auto* modifier = BaseModifierNode::AsModifier(m_input.m_nodes[i].m_node))
                PrefetchApplication(*modifier);
        }
    }
    for (int32_t i = 0; i < m_input.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = ActiveConnection(m_input, i, ctx);
        if (!node)
            continue;
        if (const Core::Envelope* linked = m_input.GetNodeEnvelope(i))
        {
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
        if (m_channelEnvelopes[c])
            m_channelEnvelopes[c]->m_currentValue = m_colour[c];
    }
}

} // namespace Halvenmark::Scenegraph
