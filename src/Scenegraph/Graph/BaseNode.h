#pragma once

#include <cstdint>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector.h"
#include "Core/System/BaseNode.h"
#include "Core/System/SmallArray.h"
#include "Scenegraph/Graph/TransformPath.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Core {
class Envelope;
class NodeInput;
} // namespace Halvenmark::Core

namespace Halvenmark::Scenegraph {

class BaseCameraNode;
class BaseRenderManager;
class ExposedResource;
class RenderContext;
class SceneTraversal;

// How many envelopes, inputs and exposed resources the node operations list
// per node, and how many nodes a node path holds.
constexpr int32_t kMaxListedEnvelopes = 4096;
constexpr int32_t kMaxListedInputs = 4096;
constexpr int32_t kMaxListedResources = 1024;
constexpr int32_t kMaxNodePathLength = 1024;

// Type primes that the node graph itself tests.
constexpr uint32_t kTransformablePrime = 3;
constexpr uint32_t kCameraPrime = 5;
constexpr uint32_t kModifierPrime = 13;
constexpr uint32_t kLightPrime = 29;

// Start and end times count hundredths of a second; traversals pass seconds.
constexpr float kSecondsPerTimeUnit = 0.01f;

inline float StartTimeSeconds(const Core::BaseNode& node)
{
    return static_cast<float>(node.m_startTime) * kSecondsPerTimeUnit;
}

// Negative times and NaN reach envelopes as 0.
inline float ClampTimeToZero(float time)
{
    return time > 0.0f ? time : 0.0f;
}

// Whether the node lies in its time window at a time on the scene timeline.
inline bool IsInWindowAt(const Core::BaseNode& node, float sceneTime)
{
    return node.IsActiveAt(sceneTime - StartTimeSeconds(node));
}

// Appends item to a caller's list of the given capacity; what does not fit
// is dropped. The list operations of the nodes fill their lists with it.
template <typename T>
inline void AppendBounded(T** list, int32_t capacity, int32_t& count, T* item)
{
    if (count < capacity)
        list[count++] = item;
}

// A node of the scene graph: children and parents (a node may have several
// parents and is then reached along several routes, each with its own
// transform path), the traversals every frame runs, the time rules by which a
// node sees the scene time, lookup of envelopes and inputs by name, and type
// codes. Derived classes change behaviour through the virtual operations.
class BaseNode : public Core::BaseNode
{
public:
    BaseNode();
    ~BaseNode() override;

    // Code divisible by the prime.
    bool IsAKindOf(uint32_t prime) const override;
    Core::Envelope* GetEnvelope(const char* name) override;
    Core::NodeInput* GetInput(const char* name) override;

    virtual void ResetTransformPaths(BaseNode* parent);
    virtual void BuildTransformPaths(BaseNode* parent);
    virtual void OnTransformPathsBuilt(BaseNode* parent);
    virtual void RefreshExposedResources(RenderContext& ctx, BaseNode* parent);
    virtual void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm);
    virtual void ResolveTime(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm);
    virtual void RenderBoundingBox(RenderContext& ctx);
    virtual void RenderGizmo(RenderContext& ctx);
    virtual int32_t HitTest(RenderContext& ctx, const Core::Vector2& screenPosition, BaseNode*& hit);
    virtual void Render(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm);
    virtual void RenderSelf(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm);
    virtual void RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm);
    virtual void SubmitRenderJobs(RenderContext& ctx, BaseRenderManager* rm);
    virtual void Update(RenderContext& ctx, BaseRenderManager* rm);
    virtual void BroadcastToChildren(int32_t value);
    virtual void FindActiveCamera(float time, BaseCameraNode*& best, const void* owner);
    virtual void ConsiderAsCamera(float time, BaseCameraNode*& best, const void* owner);
    virtual void RenderInstance(RenderContext& ctx, int32_t passKind);
    virtual void RenderInstances(RenderContext& ctx, int32_t passKind);
    virtual void OnTimeEvent();
    virtual void ResetState();
    virtual void Evaluate(BaseNode* parent, TransformState& ctx);
    virtual void EvaluateSubtree(BaseNode* parent, TransformState& ctx);
    virtual void EvaluatePath(TransformState& ctx, BaseNode** path, int32_t count, int32_t& index);
    virtual void Traverse(TransformState& ctx, SceneTraversal* traversal, BaseNode* parent, int32_t time);
    virtual void EvaluateHierarchy(BaseNode* parent, TransformState& ctx);
    virtual int32_t GetVideoProcessingInputs(BaseNode** out, int32_t capacity);
    // The list operations write at most capacity entries and return how many
    // they wrote.
    virtual int32_t GetInputs(Core::NodeInput** out, int32_t capacity);
    virtual int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity);
    virtual int32_t GetExposedResources(ExposedResource** out, int32_t capacity);
    virtual void UpdateEnvelopes(TransformState& ctx, float time, int32_t flag);
    // Every resource modifier linked to a slot of the node (enabled and in
    // its time window) applies itself to that slot, in link order.
    virtual void ApplyExposedResources(RenderContext& ctx);
    virtual void ResetExposedResources(RenderContext& ctx);
    virtual void PostEvaluate(TransformState& ctx);
    virtual void UpdateWorldTransform(TransformState& ctx, BaseNode* parent);
    virtual Core::BoundingBox& GetBoundingBox(Core::BoundingBox& out);
    virtual Core::BoundingBox& GetStoredBoundingBox(Core::BoundingBox& out);
    virtual void ReservedHook(RenderContext& ctx, int32_t value);
    virtual void CopyTo(BaseNode* target);
    virtual BaseNode* FindNodeOfType(uint32_t prime);
    virtual void SetEnabledRecursive(bool enabled);
    virtual float RemapTime(float time);
    // Whether an inactive node hides its children.
    virtual bool ChildrenFollowActivity();
    virtual bool IsLightSource();
    virtual void SetLocalTime(TransformState& ctx, float time, int32_t flag);
    virtual void ApplyTimeRemap(TransformState& ctx, float time, float prevTime);
    virtual Core::Matrix& GetParentInheritanceTransform(Core::Matrix& out, BaseNode* parent);
    virtual bool WritesFrames();
    virtual bool IsOutputRequested();
    virtual void OnConnectionsRebuilt();

    // Links. A node may be a child of several parents; the order of the
    // children is the rendering order.
    void AddChild(BaseNode* node);
    // AddChild for a node that has no parent yet, which cannot be among the
    // children: no search, so building a wide level stays linear.
    void AddParentlessChild(BaseNode* node);
    void RemoveChild(BaseNode* node);
    void ClearChildren() { m_children.Clear(); }
    bool IsChild(const BaseNode* node, int32_t* index = nullptr) const;
    bool IsParent(const BaseNode* node, int32_t* index = nullptr) const;
    void RemoveParent(BaseNode* node);
    void ClearParents() { m_parents.Clear(); }
    int32_t GetNumChildren() const { return m_children.GetCount(); }
    BaseNode* GetChild(int32_t index) const { return index >= 0 && index < m_children.GetCount() ? m_children[index] : nullptr; }
    int32_t GetNumParents() const { return m_parents.GetCount(); }
    BaseNode* GetParent(int32_t index) const { return index >= 0 && index < m_parents.GetCount() ? m_parents[index] : nullptr; }

    void ConnectInputByName(BaseNode* source, const char* name);
    int32_t ClearInputConnections();
    void SortChildren();
    void SortInputConnections();
    static bool CopyEnvelopesFrom(BaseNode* target, BaseNode* source);

    // Depth-first search for the target below start; the path runs from the
    // target (index 0) up to start, keeping the capacity nearest the target.
    static bool FindNodePath(BaseNode* target, BaseNode* start, BaseNode** path, int32_t& count, int32_t capacity);
    static void EvaluateNodePath(BaseNode* root, BaseNode* target, TransformState& ctx);
    static void EvaluatePathTransforms(TransformState& ctx, BaseNode* root, BaseNode* target, float time);

    void SetStartTime(int32_t hundredths) { m_startTime = hundredths; }
    void SetEndTime(int32_t hundredths) { m_endTime = hundredths; }

    // The active flag of the engine node (written by the document wrapper),
    // as opposed to the scene-graph enabled switch below.
    bool HasActiveFlag() const { return Core::BaseNode::m_enabled != 0; }
    void SetActiveFlag(bool active) { Core::BaseNode::m_enabled = active ? 1 : 0; }
    bool IsEnabled() const { return m_subtreeEnabled; }
    // Active on the scene timeline: always with an external clock, else in
    // the node's time window at the context's scene time. Every visit of
    // every traversal asks, so it is inline.
    bool IsActiveNow(const TransformState& ctx) const
    {
        return m_externalClock != nullptr || IsInTimeWindow(ctx.m_sceneTime);
    }
    // In the time window at the scene time; the external clock is not asked.
    bool IsInTimeWindow(float sceneTime) const { return IsInWindowAt(*this, sceneTime); }

    // The scalars that every frame's traversals and envelope updates read
    // come first, next to the engine node's time window and flags, so that
    // a visit reads one stretch of the node; the lists follow.
    //
    // A disabled node and its whole subtree are skipped by every time-gated
    // traversal. (The engine node's own m_enabled is its active flag.)
    bool m_subtreeEnabled = true;
    // Seconds since the start time at the last envelope update.
    float m_localTime = 0.0f;
    // Non-null: the node is always active and runs on the context's base
    // time plus its start time.
    const void* m_externalClock = nullptr;
    // Set on nodes that decide through ApplyTimeRemap which time their
    // children see.
    int32_t m_remapsChildTime = 0;
    // 0: the node sees the scene time whatever its ancestors pass down.
    int32_t m_inheritTime = 1;
    // Bits 0-2 position, 3-5 heading, pitch, bank, 6-8 scale: inherited from
    // a transformable parent when set; bit 9 follows the parent's world
    // position only.
    uint32_t m_inheritMask = kInheritAll;
    int32_t m_builtPathCount = 0;
    int32_t m_usedPathCount = 0;
    // 1 on nodes a scene importer made.
    int32_t m_importedNode = 0;
    // Pitch, heading, bank added to those of the parent. Every evaluation
    // writes them, so they share the line of the switches above.
    Core::Vector3 m_accumulatedRotation;
    Core::Vector3 m_accumulatedScale{1.0f, 1.0f, 1.0f};
    // The node this one was generated for (its source); null for ordinary
    // nodes. Render elements of a generated node belong to the source too.
    BaseNode* m_sourceNode = nullptr;
    // Optional node whose time range stands for this node's (an imported
    // scene's item nodes live on their scene's range); null for ordinary
    // nodes.
    BaseNode* m_timeOwner = nullptr;
    // Every walk of a frame follows the children and two of them clear the
    // instance list: both come next, the children's first entries on the
    // line after the scalars. The transform state that only evaluated nodes
    // touch follows, the parents (read by edits and searches only) last.
    Core::SmallArray<int32_t, 4> m_instanceIndices;
    Core::SmallArray<BaseNode*, 16> m_children;
    Core::BoundingBox m_storedBounds{Core::Vector3(), Core::Vector3()};

    // Rows on 16-byte boundaries, as the engine node's matrices.
    alignas(16) Core::Matrix m_parentTransform;
    Core::SmallArray<TransformPath, 4> m_transformPaths;
    Core::SmallArray<BaseNode*, 4> m_parents;

    static constexpr uint32_t kInheritAll = 511;
    static constexpr uint32_t kWorldPositionOnlyBit = 1u << 9;

protected:
    // Set while EvaluatePathTransforms brings the node up to date, so that two
    // nodes that follow each other are not entered again.
    bool m_pathEvaluationActive = false;

private:
    // Runs the time rules shared by Render, EvaluateSubtree and EvaluatePath:
    // selfStep runs at the node's own times, childStep(activeNow) at the
    // times its children see; the parent's times come back at the end.
    template <typename SelfStep, typename ChildStep>
    void RunWithTimeRules(TransformState& ctx, SelfStep selfStep, ChildStep childStep);

    void UpdatePathsForRender();
    // The node's own part of the path build: out of line so that the frame
    // of the recursion over the children stays small however deep it goes.
    [[gnu::noinline]] void BuildOwnTransformPath(BaseNode* parent);
    void UpdateInputSources();
    [[gnu::noinline]] void UpdateAllInputSources();
    static void UpdateListedInputSources(Core::NodeInput* const* inputs, int32_t count);
    [[gnu::noinline]] int32_t GetAllEnvelopeInputs(Core::NodeInput** out, int32_t capacity);
    static int32_t AppendEnvelopeInputs(Core::Envelope* const* envelopes, int32_t envelopeCount,
                                        Core::NodeInput** out, int32_t capacity);
    // The modifier inputs of the named exposed resources.
    int32_t AppendResourceModifierInputs(Core::NodeInput** out, int32_t capacity);
    // The full-length listings live in functions of their own so that the
    // frame of the per-frame path stays small.
    [[gnu::noinline]] void UpdateAllEnvelopes(TransformState& ctx, float time, int32_t flag);
    void UpdateListedEnvelopes(TransformState& ctx, Core::Envelope* const* envelopes, int32_t count, float time,
                               int32_t flag);
    [[gnu::noinline]] void ResetAllResources(float time);
    static void ResetListedResources(ExposedResource* const* resources, int32_t count, float time);

    static constexpr int32_t kShortListLength = 32;
};

// The node whose time range decides whether `node` is in its window: its
// time owner when it has one, else the node itself.
inline const Core::BaseNode& TimeRangeNodeOf(const Core::BaseNode& node)
{
    const auto* owned = dynamic_cast<const BaseNode*>(&node);
    return owned && owned->m_timeOwner ? *owned->m_timeOwner : node;
}

} // namespace Halvenmark::Scenegraph
