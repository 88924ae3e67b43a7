#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/Math/Matrix.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph::Testing {

// An end time that keeps test nodes active through every test's times.
constexpr int32_t kLongTime = 100000;

// Keys the envelope linearly through (time in seconds, value) pairs.
inline void KeyLinear(Core::Envelope& envelope, std::initializer_list<std::pair<float, float>> keys)
{
    envelope.CreateKeyframes();
    Core::Keyframe* set = envelope.GetKeyframes();
    for (const auto& [time, value] : keys)
    {
        Core::KeyframeKey* key = set->NewKey();
        key->SetTime(time);
        key->SetValue(0, value);
        key->SetInterpolation(Core::kInterpolationLinear);
        set->AddKey(key);
    }
}

// A root node that is active through every test's times, as the document
// layer keeps the scene root.
class LiveRoot : public Node
{
public:
    LiveRoot() { m_endTime = kLongTime; }
};

// Calls of recording nodes, in order, as "name.Operation".
struct Transcript
{
    std::vector<std::string> m_lines;
    void Add(const std::string& name, const char* operation) { m_lines.push_back(name + "." + operation); }
};

// A transformable node that writes its traversal calls into a transcript and
// keeps what each render and envelope update saw.
class RecordingNode : public Node
{
public:
    RecordingNode(std::string name, Transcript* transcript) : m_label(std::move(name)), m_transcript(transcript)
    {
        m_endTime = kLongTime;
    }

    struct RenderSample
    {
        Core::Matrix m_world;
        Core::Matrix m_previous;
        float m_time;
    };

    void ResolveTime(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override
    {
        Record("ResolveTime");
        Node::ResolveTime(parent, ctx, rm);
    }
    void Evaluate(BaseNode* parent, TransformState& ctx) override
    {
        Record("Evaluate");
        m_evaluateTimes.push_back(ctx.m_time);
        Node::Evaluate(parent, ctx);
    }
    void UpdateEnvelopes(TransformState& ctx, float time, int32_t flag) override
    {
        m_envelopeTimes.push_back(time);
        Node::UpdateEnvelopes(ctx, time, flag);
    }
    void Update(RenderContext& ctx, BaseRenderManager* rm) override
    {
        Record("Update");
        Node::Update(ctx, rm);
    }
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override
    {
        Record("UpdateHierarchy");
        Node::UpdateHierarchy(parent, ctx, rm);
    }
    void RenderSelf(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override
    {
        Record("RenderSelf");
        Node::RenderSelf(parent, ctx, rm);
    }
    void SubmitRenderJobs(RenderContext& ctx, BaseRenderManager*) override
    {
        Record("SubmitRenderJobs");
        m_renders.push_back({m_worldMatrix, m_prevWorldMatrix, ctx.m_time});
    }
    void RenderInstance(RenderContext& ctx, int32_t) override
    {
        Record("RenderInstance");
        m_instanceRenders.push_back({ctx.m_worldMatrix, m_worldMatrix, ctx.m_time});
    }
    bool ChildrenFollowActivity() override { return m_childrenFollowActivity; }
    void ResetState() override { ++m_resetCount; }

    void Record(const char* operation)
    {
        if (m_transcript)
            m_transcript->Add(m_label, operation);
    }

    std::string m_label;
    Transcript* m_transcript = nullptr;
    bool m_childrenFollowActivity = true;
    int m_resetCount = 0;
    std::vector<float> m_evaluateTimes;
    std::vector<float> m_envelopeTimes;
    std::vector<RenderSample> m_renders;
    std::vector<RenderSample> m_instanceRenders;
};

// Plays its children at twice the time it sees.
class TimeStretchNode : public Node
{
public:
    TimeStretchNode() { m_remapsChildTime = 1; }
    void ApplyTimeRemap(TransformState& ctx, float time, float prevTime) override
    {
        ctx.m_time = time * 2.0f;
        ctx.m_prevTime = prevTime * 2.0f;
    }
};

// A camera whose matrices name it: view translated by (id, 0, 0), projection
// scaled by the aspect.
class TestCamera : public BaseCameraNode
{
public:
    explicit TestCamera(float id = 1.0f, float priority = 0.0f) : m_id(id), m_priority(priority)
    {
        m_endTime = 100000;
    }
    void BuildProjection(float aspect) override
    {
        m_view.SetTranslation(m_id, 0.0f, 0.0f);
        m_projection.SetScaling(aspect, 1.0f, 1.0f);
        ++m_buildCount;
    }
    float GetPriority() override { return m_priority; }
    float GetNearClip() override { return 0.5f * m_id; }

    float m_id;
    float m_priority;
    int m_buildCount = 0;
};

inline void SetPosition(Node& node, float x, float y, float z)
{
    node.m_transform[Node::PositionX].m_value = x;
    node.m_transform[Node::PositionY].m_value = y;
    node.m_transform[Node::PositionZ].m_value = z;
}

inline bool AllFinite(const Core::Matrix& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.Data()[i]))
            return false;
    return true;
}

// Puts the context at a scene time as a resolved frame would.
inline void SetFrameTime(RenderContext& ctx, float time)
{
    ctx.m_time = ctx.m_sceneTime = ctx.m_baseTime = time;
    ctx.m_prevTime = time;
}

// Builds the transform paths below root, then runs one frame's hierarchy
// update and render at the context's time.
inline void BuildPaths(BaseNode& root)
{
    root.ResetTransformPaths(nullptr);
    root.BuildTransformPaths(nullptr);
    root.OnTransformPathsBuilt(nullptr);
}

inline void RenderFrame(BaseNode& root, RenderContext& ctx, BaseRenderManager* rm)
{
    ctx.m_instances.Clear();
    root.UpdateHierarchy(nullptr, ctx, rm);
    root.Render(nullptr, ctx, rm);
}

} // namespace Halvenmark::Scenegraph::Testing
