#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// Places itself where the followed node (or its parent) is expected to be
// "Predict Amount" seconds ahead, from a weighted history of velocities.
// Steps longer than "Max Step Distance" are shortened and weighted down;
// twice that length or more counts as a teleport and weighs nothing.
class MotionPredictorNode : public Node
{
public:
    static constexpr int32_t kHistoryLength = 64;

    struct HistoryEntry
    {
        Core::Vector3 m_velocity;
        float m_weight = 0.0f;
    };

    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One step; parent is null when it runs without the parent's transform.
    void Predict(BaseNode* parent, RenderContext& ctx);
    const HistoryEntry& GetHistoryEntry(int32_t index) const { return m_history[index % kHistoryLength]; }
    int32_t GetHistoryCount() const { return m_writeCounter; }

    NodeInput m_followingNode{"Following Node", Core::kManyLinkInput};
    Envelope m_smoothing{"Smoothing", 0.0f};
    Envelope m_predictAmount{"Predict Amount", 0.0f};
    Envelope m_maxStepDistance{"Max Step Distance", 1.0f};
    Core::Vector3 m_lastPosition;

private:
    void Record(const Core::Vector3& position, float timeStep);
    Core::Vector3 AverageVelocity() const;

    HistoryEntry m_history[kHistoryLength];
    int32_t m_writeCounter = 0;
};

} // namespace Halvenmark::Scenegraph
