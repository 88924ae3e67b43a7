#pragma once

#include <cstdint>

#include "Core/System/Envelope.h"

namespace Halvenmark::Scenegraph {

class BaseNode;
struct TransformState;

// An envelope whose connected inputs act on its value each frame, in
// connection order: modifier nodes combine with the value; linked envelopes,
// mouse pickers and graph sources replace it.
//
// Every frame reads the first bytes of every envelope of every node it
// updates (the input kind, the keys, the value, the connection count); the
// envelope starts on a cache line so that these are one line, not two. The
// envelope is three lines long, so envelopes declared together stay so.
class alignas(64) Envelope : public Core::Envelope
{
public:
    Envelope() { m_inputKind = InputKind::Scene; }
    // The current value starts at the constant, so a node reads its
    // defaults before the first envelope update.
    explicit Envelope(float value) : Core::Envelope(value)
    {
        m_inputKind = InputKind::Scene;
        m_currentValue = value;
    }
    Envelope(const char* name, float value) : Core::Envelope(value)
    {
        m_inputKind = InputKind::Scene;
        m_name = name;
        m_currentValue = value;
    }

    // Only modifier nodes connect here; other nodes come with an envelope of
    // theirs through ConnectInputByName.
    void AddInputNode(Core::BaseNode* node) override;
    virtual void ApplyInputs(TransformState& ctx, BaseNode* node, float localTime, float time, int32_t flag);
};

// A colour assembled from four optional channel envelopes and driven by
// colour nodes or other colour envelopes.
class ColourEnvelope : public Envelope
{
public:
    ColourEnvelope() { m_inputKind = InputKind::Colour; }
    explicit ColourEnvelope(const char* name)
    {
        m_inputKind = InputKind::Colour;
        m_name = name;
    }

    void ApplyInputs(TransformState& ctx, BaseNode* node, float localTime, float time, int32_t flag) override;

    float m_baseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Core::Envelope* m_channelEnvelopes[4] = {};
};

} // namespace Halvenmark::Scenegraph
