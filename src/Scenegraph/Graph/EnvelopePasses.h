#pragma once

#include <cstdint>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Whether the input pass has anything to do on the envelope. Only
// scene-graph envelopes carry an input kind; a plain envelope keeps its
// value. An envelope with nothing connected is left as evaluated, unless it
// assembles a colour from its channels.
inline bool InputsActOn(const Core::Envelope& envelope)
{
    return envelope.m_inputKind != Core::Envelope::InputKind::None &&
           (envelope.m_inputKind != Core::Envelope::InputKind::Scene || envelope.m_input.GetNumNodes() != 0);
}

// The first pass of a node's per-frame envelope update: every envelope
// forEach(visit) lists (visit(Core::Envelope&) for each, in list order) takes
// its own value at the node's local time. Answers whether any of them has
// inputs to act; taking a value touches no input, so when none has, the
// second pass has nothing to do.
template <typename ForEach>
bool TakeEnvelopeValuesOf(const BaseNode& node, ForEach forEach)
{
    bool inputsAct = false;
    forEach([&](Core::Envelope& envelope) {
        envelope.Update(node.m_localTime);
        inputsAct |= InputsActOn(envelope);
    });
    return inputsAct;
}

// The second pass, once all the listed envelopes hold their values: the
// inputs act, in list order.
template <typename ForEach>
void ApplyEnvelopeInputsOf(BaseNode& node, ForEach forEach, TransformState& ctx, float time, int32_t flag)
{
    forEach([&](Core::Envelope& envelope) {
        if (InputsActOn(envelope))
            static_cast<Envelope&>(envelope).ApplyInputs(ctx, &node, node.m_localTime, time, flag);
    });
}

// A node's per-frame envelope update over the envelopes it lists: both
// passes, the second only when it has something to do.
template <typename ForEach>
void UpdateEnvelopesOf(BaseNode& node, ForEach forEach, TransformState& ctx, float time, int32_t flag)
{
    if (TakeEnvelopeValuesOf(node, forEach))
        ApplyEnvelopeInputsOf(node, forEach, ctx, time, flag);
}

} // namespace Halvenmark::Scenegraph
