#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Scenegraph/Graph/BaseGraphSourceNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Plays a list of numbers typed as text once over "Duration" seconds and
// hands the current number, interpolated between neighbours and clamped to
// the value range, to a graph. When the pass is over it stops running, so
// the graph stops taking samples; the last number stays.
class JSONGraphSourceNode : public Scenegraph::BaseGraphSourceNode
{
public:
    static constexpr uint32_t kTypePrime = 2003;

    JSONGraphSourceNode();

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseGraphSourceNode::m_nodeTypeId * kTypePrime; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    float GetGraphValue() override { return m_answeredValue; }
    // The source carries no label text.
    const char* GetGraphText() override { return nullptr; }
    bool IsGraphValueReady() override { return m_position < 1.0f; }

    // Cuts the text at commas and spaces (runs of them count once) and
    // reads each piece as a number, 0 for a piece that starts with none.
    // The same text as last time changes nothing; another restarts the pass.
    void ParseValues(const std::string& text);
    // Moves the pass on by `step` seconds and takes the number there.
    void AdvancePlayback(float step);
    void Restart() { m_position = 0.0f; }

    const std::vector<float>& GetValues() const { return m_values; }
    float GetPosition() const { return m_position; }
    float GetCurrentValue() const { return m_currentValue; }

    Scenegraph::Envelope m_smoothingAmount{"Smoothing Amount", 0.0f};
    Scenegraph::Envelope m_valueRangeMin{"Value Range Min", 0.0f};
    Scenegraph::Envelope m_valueRangeMax{"Value Range Max", 0.0f};
    Scenegraph::Envelope m_duration{"Duration", 1.0f};

private:
    std::vector<float> m_values;
    std::string m_parsedText;
    // 0 at the start of the pass, 1 at its end.
    float m_position = 0.0f;
    float m_currentValue = 0.0f;
    float m_answeredValue = 0.0f;
};

} // namespace Halvenmark::Fwd
