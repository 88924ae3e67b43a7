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

// A node's per-frame envelope update over the envelopes it lists, in list
// order: each takes its own value at the node's local time, then, once all
// hold theirs, the inputs act. forEach(visit) calls visit(Core::Envelope&)
// for every listed envelope. Taking a value touches no input, so when no
// envelope had inputs to act during the first pass, the second has nothing
// to do and is left out.
template <typename ForEach>
void UpdateEnvelopesOf(BaseNode& node, ForEach forEach, TransformState& ctx, float time, int32_t flag)
{
    bool inputsAct = false;
    forEach([&](Core::Envelope& envelope) {
        envelope.Update(node.m_localTime);
        inputsAct |= InputsActOn(envelope);
    });
    if (!inputsAct)
        return;
    forEach([&](Core::Envelope& envelope) {
        if (InputsActOn(envelope))
            static_cast<Envelope&>(envelope).ApplyInputs(ctx, &node, node.m_localTime, time, flag);
    });
}

} // namespace Halvenmark::Scenegraph
