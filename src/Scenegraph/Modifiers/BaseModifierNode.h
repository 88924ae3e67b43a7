#pragma once

#include <algorithm>
#include <cstdint>

#include "Core/System/Array.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

class RenderContext;

// Base of the nodes that drive other nodes' envelopes. Nothing is pushed:
// an envelope that has taken its own value asks each linked modifier, in
// connection order, to fold its value in. A subclass brings its own
// envelopes up to date at its last evaluated time (which may pull further
// modifiers, depth-first), computes m_value and hands over to the fold here.
class BaseModifierNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 13;

    enum ModifierOperation : int32_t
    {
        Add = 0,
        Subtract = 1,
        Multiply = 2,
        Replace = 3,
    };
    enum ValueUnit : int32_t
    {
        Plain = 0,
        Degrees = 1,
        // The value is a rate per minute; envelopes receive the period.
        BeatsPerMinute = 2,
    };

    BaseModifierNode();

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    void Evaluate(BaseNode* parent, TransformState& ctx) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The fold: combines m_value with the envelope's current value by the
    // operation, weighted by "Blend Amount". Subclasses compute m_value
    // first and then call this.
    virtual void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                                 int32_t alternateTime);

    // What envelopes and selectors call: ApplyToEnvelope, unless this
    // modifier is already being applied further up the chain (modifiers that
    // drive each other's envelopes), in which case it contributes nothing
    // and the loop is reported once.
    void Apply(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
               int32_t alternateTime);

    bool IsModifierBase() const final { return true; }
    // The node as a modifier when its type code says it is one and it is
    // built on this class. The second test is a virtual answer rather than a
    // dynamic cast: envelopes ask it for every connection every frame.
    static BaseModifierNode* AsModifier(Core::BaseNode* node)
    {
        return node && node->IsModifierBase() && node->IsAKindOf(m_nodeTypeId) ? static_cast<BaseModifierNode*>(node)
                                                                                 : nullptr;
    }

    int32_t m_operation = Add;
    int32_t m_valueUnit = Plain;
    float m_value = 0.0f;
    float m_previousValue = 0.0f;
    // Scene time minus the start time at the last Evaluate (the node graph's
    // own m_localTime follows every envelope update instead).
    float m_frameLocalTime = 0.0f;
    // A second time base; Evaluate sets it with the first, and a subclass
    // that keeps its own overwrites it.
    float m_alternateLocalTime = 0.0f;

private:
    // Next to the values the fold reads, so that an application touches as
    // few cache lines of the node as it can.
    bool m_applying = false;
    bool m_loopReported = false;
    bool m_hasStepped = false;
    float m_lastStepTime = 0.0f;

public:
    Envelope m_blendAmount{"Blend Amount", 1.0f};

protected:
    // The scene time at which the modifier was last evaluated, on the time
    // base the flag selects.
    float LastEvaluatedTime(int32_t alternateTime) const
    {
        return StartTimeSeconds(*this) + (alternateTime ? m_alternateLocalTime : m_frameLocalTime);
    }
    // Steps 1 and 2 of every application: the modifier's own envelopes take
    // their values at its last evaluated time and pull their own inputs.
    void UpdateOwnEnvelopes(TransformState& ctx, int32_t alternateTime)
    {
        UpdateEnvelopes(ctx, LastEvaluatedTime(alternateTime), alternateTime);
    }
    void StoreValue(float value)
    {
        m_previousValue = m_value;
        m_value = value;
    }
    // For the modifiers that keep state from frame to frame: true once per
    // frame, for whichever of Update and UpdateHierarchy comes first. A
    // second call at the same time within an advancing frame answers false.
    bool BeginFrameStep(const TransformState& ctx);
};

// A modifier with state of its own (a phase, a timer, an accumulator, the
// last condition) advances it once per frame, from whichever of the frame's
// two passes reaches it first.
class SteppedModifierNode : public BaseModifierNode
{
public:
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;

protected:
    virtual void Step(TransformState& ctx) = 0;

    // The preview curve: `count` samples of `shape` over [from, to), given
    // the time since the node's start in seconds; `leadIn` samples before
    // `from` run first (a stateful shape needs them) and are not kept.
    template <class Shape>
    void SamplePreviewOf(Core::Array<float>& out, float from, float to, int32_t count, int32_t leadIn,
                         Shape&& shape) const
    {
        out.Clear();
        if (count <= 0)
            return;
        leadIn = std::max(leadIn, 0);
        const float step = (to - from) / static_cast<float>(count);
        const float first = from - static_cast<float>(leadIn) * step;
        const float start = static_cast<float>(m_startTime) * 0.01f;
        for (int32_t i = 0; i < count + leadIn; ++i)
        {
            const float value = shape(((first + static_cast<float>(i) * step) - start) * 0.01f);
            if (i >= leadIn)
                out.Add(value);
        }
    }
};

// Truncation toward zero of an envelope value into an int, defined for
// every float: NaN gives 0, values beyond the int range saturate.
int32_t TruncateToInt(double value);
// An envelope value as the sources round it into an index: +0.5, then
// truncation; 0 when not positive.
int32_t RoundedIndex(float value);

} // namespace Halvenmark::Scenegraph
