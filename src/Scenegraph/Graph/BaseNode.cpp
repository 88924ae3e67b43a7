/*
 * Gives scene nodes their default behaviour: the links between parents and children, the
 * traversals along those links, and the evaluation of time, envelopes and world matrix. Transform
 * paths are reset and then rebuilt, one entry for each route by which a node is reached. In a
 * frame, UpdateHierarchy ages these entries; Render then evaluates a node, fills its next entry,
 * records an instance and submits its jobs before it turns to the children, and RenderInstances
 * replays the recorded instances. One context is shared along the whole walk, so RunWithTimeRules
 * puts its times back after each node.
 */
#include "Scenegraph/Graph/BaseNode.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/System/Envelope.h"
#include "Core/System/NodeInput.h"
#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/EnvelopePasses.h"
#include "Scenegraph/Graph/ExposedResource.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Modifiers/ResourceModifierNodes.h"
#include "Scenegraph/Graph/SceneTraversal.h"

namespace Halvenmark::Scenegraph {

namespace {

// A child entry the traversals can follow; a null entry is reported and
// skipped.
bool IsUsableChild(const BaseNode* node)
{
    if (!node)
    {
        HM_REPORT(Core::Assert, "node") << "null child entry";
        return false;
    }
    return true;
}

} // namespace

BaseNode::BaseNode() = default;
BaseNode::~BaseNode() = default;

bool BaseNode::IsAKindOf(uint32_t prime) const
{
    // Kinds are encoded as prime factors of the type id, so one id can answer for several kinds.
    // An id of 1997 matches prime 1997 (remainder 0) but not 619 (remainder 140). The zero test
    // comes first because a remainder by zero is undefined.
    return prime != 0 && GetNodeTypeId() % prime == 0;
}

Core::Envelope* BaseNode::GetEnvelope(const char* name)
{
    if (!name)
        return nullptr;
    Core::Envelope* envelopes[kMaxListedEnvelopes];
    const int32_t count = GetEnvelopes(envelopes, kMaxListedEnvelopes);
    for (int32_t i = 0; i < count; ++i)
    {
        // Names must match exactly, including case; the first match in list order wins when two
        // envelopes share a name.
        if (envelopes[i] && std::strcmp(envelopes[i]->m_name, name) == 0)
            return envelopes[i];
    }
    return nullptr;
}

Core::NodeInput* BaseNode::GetInput(const char* name)
{
    if (!name)
        return nullptr;
    Core::NodeInput* inputs[kMaxListedInputs];
    const int32_t count = GetInputs(inputs, kMaxListedInputs);
    for (int32_t i = 0; i < count; ++i)
    {
        if (inputs[i] && std::strcmp(inputs[i]->GetName(), name) == 0)
            return inputs[i];
    }
    return nullptr;
}

// --- Transform paths ---------------------------------------------------------

void BaseNode::ResetTransformPaths(BaseNode*)
{
    // The counter and the list go together: a counter left above zero would make the next build
    // skip UpdateInputSources. The reset has to finish for the whole graph before building starts,
    // because resetting a shared child again would discard the entries already built for its other
    // routes.
    m_builtPathCount = 0;
    m_usedPathCount = 0;
    m_transformPaths.Clear();
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->ResetTransformPaths(this);
    }
}

void BaseNode::BuildTransformPaths(BaseNode* parent)
{
    // The node comes before its children, since each child starts from the world matrix computed
    // here.
    BuildOwnTransformPath(parent);
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->BuildTransformPaths(this);
    }
}

void BaseNode::BuildOwnTransformPath(BaseNode* parent)
{
    m_worldMatrix = parent ? parent->m_worldMatrix : Core::Matrix();
    // What the inputs tell their sources does not depend on the route, so a
    // node reached along several routes asks them on its first route only.
    if (m_builtPathCount == 0)
        UpdateInputSources();
    // The rest pose at time 0, evaluated without a render context.
    TransformState restPose;
    UpdateEnvelopes(restPose, 0.0f, 0);
    UpdateWorldTransform(restPose, parent);
    // One entry is added per route, so a node below two parents ends with two entries and can keep
    // a separate matrix history for each place it is drawn.
    m_transformPaths.Add(TransformPath{});
    ++m_builtPathCount;
}

void BaseNode::UpdateInputSources()
{
    // Nearly every node lists a few inputs: a short list on the stack serves
    // them, and only a node that fills it is listed again in full.
    Core::NodeInput* inputs[kShortListLength];
    const int32_t count = GetInputs(inputs, kShortListLength);
    if (count < kShortListLength)
        UpdateListedInputSources(inputs, count);
    else
        UpdateAllInputSources();
}

void BaseNode::UpdateAllInputSources()
{
    // The long array lives in this separate function so that the usual short case does not have to
    // reserve it.
    Core::NodeInput* inputs[kMaxListedInputs];
    UpdateListedInputSources(inputs, GetInputs(inputs, kMaxListedInputs));
}

void BaseNode::UpdateListedInputSources(Core::NodeInput* const* inputs, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (inputs[i])
            inputs[i]->UpdateConnectedNodes();
    }
}

void BaseNode::OnTransformPathsBuilt(BaseNode*)
{
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->OnTransformPathsBuilt(this);
    }
}

void BaseNode::RefreshExposedResources(RenderContext& ctx, BaseNode*)
{
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->RefreshExposedResources(ctx, this);
    }
}

// --- Frame traversals ----------------------------------------------------------

void BaseNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    // A call without a parent starts a new walk, so anything still on the node stack is dropped.
    // Below that, each push is matched by a pop after the children.
    if (!parent)
        ctx.m_nodeStack.Clear();
    // A node outside its time window or switched off is reset on each of these passes, not just
    // once when it becomes inactive.
    if (!IsInTimeWindow(ctx.m_sceneTime) || !HasActiveFlag())
        ResetState();
    m_rendered = 0;
    m_instanceIndices.Clear();
    // The entries age only if some were used since the last ageing. The count drops to 0 below, so
    // a second visit in the same pass, through another parent, finds 0 and does not age them
    // again; doing so would clear m_usedLastFrame and lose the history.
    if (m_usedPathCount > 0)
    {
        for (int32_t i = 0; i < m_transformPaths.GetCount(); ++i)
        {
            TransformPath& path = m_transformPaths[i];
            // The current matrix moves to the previous slot before this frame's render overwrites
            // it, and the used mark moves along with it.
            path.m_previous = path.m_current;
            path.m_usedLastFrame = path.m_usedThisFrame;
            path.m_usedThisFrame = 0;
        }
        m_usedPathCount = 0;
    }
    ctx.PushNode(this);
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (IsUsableChild(m_children[i]))
            m_children[i]->UpdateHierarchy(this, ctx, rm);
    }
    ctx.PopNode();
}

void BaseNode::ResolveTime(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!parent)
        ctx.m_nodeStack.Clear();
    // Instances recorded before this pass are forgotten, so the pass has to come before the
    // rendering that records the new ones.
    m_instanceIndices.Clear();
    ctx.PushNode(this);
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (IsUsableChild(m_children[i]))
            m_children[i]->ResolveTime(this, ctx, rm);
    }
    ctx.PopNode();
}

void BaseNode::RenderBoundingBox(RenderContext&)
{
}

void BaseNode::RenderGizmo(RenderContext&)
{
}

int32_t BaseNode::HitTest(RenderContext&, const Core::Vector2&, BaseNode*&)
{
    return 0;
}

// Runs a node's own step and then its children's step, each with the times it should see. With 10
// in the context and a node starting at 4 seconds, Evaluate leaves the local time 6 behind.
// Children normally get 10 again; if the node remaps child time and has no external clock, they
// start from 6, which ApplyTimeRemap may still change.
template <typename SelfStep, typename ChildStep>
void BaseNode::RunWithTimeRules(TransformState& ctx, SelfStep selfStep, ChildStep childStep)
{
    if (!m_subtreeEnabled)
        return;
    // Activity is decided once, before the times are replaced, and both steps receive the same
    // answer.
    const bool activeNow = IsActiveNow(ctx);
    const SavedTimes saved(ctx);
    if (m_externalClock)
        ctx.m_time = ctx.m_baseTime;
    // This comes after the external clock's time and overrides it: a node that does not inherit
    // time runs its own step on the scene time.
    if (!m_inheritTime)
        ctx.m_time = ctx.m_prevTime = ctx.m_sceneTime;
    selfStep(activeNow);
    // With an external clock the children return to the incoming times, even when the node is
    // marked as remapping child time.
    if (m_externalClock)
    {
        ctx.m_time = saved.m_time;
        ctx.m_prevTime = saved.m_prevTime;
    }
    if (!m_remapsChildTime)
        saved.Restore(ctx);
    else if (!m_externalClock)
        ApplyTimeRemap(ctx, saved.m_time, saved.m_prevTime);
    childStep(activeNow);
    // The siblings visited next share this context and must see the times that came in, whatever
    // the children's step did to them.
    saved.Restore(ctx);
}

// An inactive node still passes the render on when its children do not follow its activity or when
// the manager forces rendering; rm may be null and then forces nothing.
void BaseNode::Render(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    RunWithTimeRules(
        ctx, [&](bool) { RenderSelf(parent, ctx, rm); },
        [&](bool activeNow) {
            if (!ChildrenFollowActivity() || activeNow || (rm && rm->m_force))
                RenderChildren(parent, ctx, rm);
        });
}

void BaseNode::UpdatePathsForRender()
{
    // Without history the previous matrix equals the current one, so the node shows no movement in
    // its first frame on a route.
    m_prevWorldMatrix = m_worldMatrix;
    // Entries are handed out in visiting order: the first visit in a frame takes entry 0, the
    // second entry 1. More visits than built routes end up here, and the node keeps the
    // no-movement matrix.
    if (m_usedPathCount >= m_transformPaths.GetCount())
    {
        HM_WARNING() << "Transform path error!";
    }
    else
    {
        TransformPath& path = m_transformPaths[m_usedPathCount];
        path.m_current = m_worldMatrix;
        path.m_usedThisFrame = 1;
        if (path.m_usedLastFrame)
            m_prevWorldMatrix = path.m_previous;
    }
    // The count rises even when no entry was left, and it stays above zero for the next
    // UpdateHierarchy to notice.
    ++m_usedPathCount;
}

void BaseNode::RenderSelf(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!m_subtreeEnabled)
        return;
    if (!IsActiveNow(ctx) && !(rm && rm->m_force))
        return;
    // This sets the world matrix and leaves the node's local time in the context, on which the
    // resource steps below depend.
    Evaluate(parent, ctx);
    ctx.m_time = ClampTimeToZero(ctx.m_time);
    // Defaults go in before the modifiers; the other way round, the reset would wipe out what the
    // modifiers had set.
    ResetExposedResources(ctx);
    ApplyExposedResources(ctx);
    ctx.m_currentNode = this;
    // The previous world matrix has to be settled before the instance is added and the jobs are
    // submitted, because Evaluate only filled in the parent's.
    UpdatePathsForRender();
    // A node reached along two routes gets here twice and collects two indices, which
    // RenderInstances later draws one by one.
    m_instanceIndices.Add(ctx.AddInstance(this));
    m_rendered = 1;
    SubmitRenderJobs(ctx, rm);
}

void BaseNode::RenderChildren(BaseNode*, RenderContext& ctx, BaseRenderManager* rm)
{
    ctx.PushNode(this);
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (IsUsableChild(m_children[i]))
            m_children[i]->Render(this, ctx, rm);
    }
    ctx.PopNode();
}

void BaseNode::SubmitRenderJobs(RenderContext&, BaseRenderManager*)
{
}

void BaseNode::Update(RenderContext& ctx, BaseRenderManager*)
{
    if (!IsInTimeWindow(ctx.m_sceneTime) || !HasActiveFlag())
        ResetState();
}

void BaseNode::BroadcastToChildren(int32_t value)
{
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->BroadcastToChildren(value);
    }
}

void BaseNode::FindActiveCamera(float time, BaseCameraNode*& best, const void* owner)
{
    // The node offers itself before the window test, so ConsiderAsCamera has to judge for itself
    // whether it is active. The test below only decides whether the search goes on to the
    // children.
    ConsiderAsCamera(time, best, owner);
    if (!IsInWindowAt(*this, time) && ChildrenFollowActivity())
        return;
    // The owner goes down with the search: a search for an owner must not
    // pick up the ordinary cameras below the first level.
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->FindActiveCamera(time, best, owner);
    }
}

void BaseNode::ConsiderAsCamera(float, BaseCameraNode*&, const void*)
{
}

void BaseNode::RenderInstance(RenderContext&, int32_t)
{
}

// Draws the node once for every instance recorded since its indices were last cleared, each with
// the matrix, time and time step stored at that moment. The context values are saved first and put
// back after the loop.
void BaseNode::RenderInstances(RenderContext& ctx, int32_t passKind)
{
    const float savedTime = ctx.m_time;
    const float savedTimeStep = ctx.m_timeStep;
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    for (int32_t i = 0; i < m_instanceIndices.GetCount(); ++i)
    {
        const InstanceEntry* entry = ctx.m_instances.GetEntry(m_instanceIndices[i]);
        if (!entry)
            continue;
        m_worldMatrix = entry->m_worldMatrix;
        ctx.m_worldMatrix = entry->m_worldMatrix;
        ctx.m_time = entry->m_time;
        ctx.m_timeStep = entry->m_timeStep;
        // Matrices derived from the world matrix have to be refreshed after each change to it,
        // which is why this call is repeated after the final restore.
        ctx.UpdateWorldMatrices();
        RenderInstance(ctx, passKind);
    }
    ctx.m_time = savedTime;
    ctx.m_timeStep = savedTimeStep;
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

void BaseNode::OnTimeEvent()
{
}

void BaseNode::ResetState()
{
}

// --- Evaluation ----------------------------------------------------------------

void BaseNode::Evaluate(BaseNode* parent, TransformState& ctx)
{
    if (parent)
    {
        // The parent must already be evaluated for this frame, as its matrices are taken as they
        // stand. A node without a parent starts from identity.
        m_worldMatrix = parent->m_worldMatrix;
        m_prevWorldMatrix = parent->m_prevWorldMatrix;
    }
    else
    {
        m_worldMatrix.SetIdentity();
        m_prevWorldMatrix.SetIdentity();
    }
    ctx.m_parentMatrix = m_worldMatrix;
    ctx.m_localMatrix = Core::Matrix();
    // The start is added here because SetLocalTime subtracts it again: with a start of 4 seconds
    // and a base time of 1.5, the time becomes 5.5 and the local time 1.5.
    if (m_externalClock)
        ctx.m_time = StartTimeSeconds(*this) + ctx.m_baseTime;
    ctx.m_time = ClampTimeToZero(ctx.m_time);
    UpdateEnvelopes(ctx, ctx.m_time, 0);
    UpdateWorldTransform(ctx, parent);
    // The local time is left in the context on purpose: RenderSelf works with it, and a node that
    // remaps child time passes it on.
    ctx.m_time = m_localTime;
}

// Evaluates like Render but without drawing: an inactive node keeps its old matrix, and its
// children are visited only if they do not follow its activity.
void BaseNode::EvaluateSubtree(BaseNode* parent, TransformState& ctx)
{
    RunWithTimeRules(
        ctx,
        [&](bool activeNow) {
            if (activeNow)
                Evaluate(parent, ctx);
        },
        [&](bool activeNow) {
            // Only an inactive node is asked whether its children follow it.
            if (activeNow || !ChildrenFollowActivity())
            {
                for (int32_t i = 0; i < m_children.GetCount(); ++i)
                {
                    if (BaseNode* child = m_children[i])
                        child->EvaluateSubtree(this, ctx);
                }
            }
        });
}

void BaseNode::EvaluatePath(TransformState& ctx, BaseNode** path, int32_t count, int32_t& index)
{
    // The path runs from the target at index 0 up to the root at the end, so the parent is the
    // next higher entry and the root has none.
    BaseNode* parent = index + 1 < count ? path[index + 1] : nullptr;
    RunWithTimeRules(
        ctx,
        [&](bool activeNow) {
            if (activeNow)
                Evaluate(parent, ctx);
        },
        [&](bool) {
            // The index is shared by the whole recursion and counts down to the target. The next
            // node is called inside the children's step, so it sees the times this node passes
            // down; it is reached even if this node is inactive.
            --index;
            if (index >= 0 && path[index])
                path[index]->EvaluatePath(ctx, path, count, index);
        });
}

void BaseNode::Traverse(TransformState& ctx, SceneTraversal* traversal, BaseNode* parent, int32_t time)
{
    // The subtraction is done in 64 bits, as the difference of two 32-bit times can overflow 32
    // bits.
    const int64_t local = static_cast<int64_t>(time) - m_startTime;
    const int64_t length = static_cast<int64_t>(m_endTime) - m_startTime;
    // Both ends of the window count. With a window from 1000 to 3000, time 2500 is visited as
    // local time 1500 and time 3000 as 2000, while 3001 is not visited.
    if (local >= 0 && local <= length && HasActiveFlag() && traversal)
        traversal->Visit(this, parent, static_cast<int32_t>(local));
    // Only the active flag cuts off the subtree. A node outside its window still passes the
    // unchanged time to its children, which are tested against their own windows.
    if (!HasActiveFlag())
        return;
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->Traverse(ctx, traversal, this, time);
    }
}

// Updates the whole subtree without the time rules: neither time windows nor activity are tested,
// and only a disabled subtree is left out. PostEvaluate runs before the children are visited.
void BaseNode::EvaluateHierarchy(BaseNode* parent, TransformState& ctx)
{
    if (!m_subtreeEnabled)
        return;
    UpdateEnvelopes(ctx, ctx.m_time, 0);
    UpdateWorldTransform(ctx, parent);
    PostEvaluate(ctx);
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->EvaluateHierarchy(this, ctx);
    }
}

int32_t BaseNode::GetVideoProcessingInputs(BaseNode**, int32_t)
{
    return 0;
}

int32_t BaseNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The path build lists the inputs of every node on every rebuild: a short
    // envelope list on the stack serves nearly all of them.
    Core::Envelope* envelopes[kShortListLength];
    const int32_t envelopeCount = GetEnvelopes(envelopes, kShortListLength);
    // A completely filled short list may have been cut off, so that case is listed again with the
    // long array.
    const int32_t count = envelopeCount >= kShortListLength
                              ? GetAllEnvelopeInputs(out, capacity)
                              : AppendEnvelopeInputs(envelopes, envelopeCount, out, capacity);
    // Envelope inputs come first and the resource modifier inputs are appended behind them, in
    // whatever room is left in the caller's array.
    return count + AppendResourceModifierInputs(out + count, capacity - count);
}

int32_t BaseNode::AppendResourceModifierInputs(Core::NodeInput** out, int32_t capacity)
{
    ExposedResource* resources[kShortListLength];
    const int32_t listed = GetExposedResources(resources, kShortListLength);
    int32_t count = 0;
    for (int32_t i = 0; i < std::min(listed, kShortListLength); ++i)
    {
        // A slot without a name cannot be linked to.
        if (resources[i] && !resources[i]->m_name.empty())
            AppendBounded(out, capacity, count, &resources[i]->GetModifierInput());
    }
    return count;
}

int32_t BaseNode::GetAllEnvelopeInputs(Core::NodeInput** out, int32_t capacity)
{
    Core::Envelope* envelopes[kMaxListedEnvelopes];
    return AppendEnvelopeInputs(envelopes, GetEnvelopes(envelopes, kMaxListedEnvelopes), out, capacity);
}

int32_t BaseNode::AppendEnvelopeInputs(Core::Envelope* const* envelopes, int32_t envelopeCount,
                                       Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (int32_t i = 0; i < envelopeCount; ++i)
    {
        if (envelopes[i])
            AppendBounded(out, capacity, count, &envelopes[i]->m_input);
    }
    return count;
}

int32_t BaseNode::GetEnvelopes(Core::Envelope**, int32_t)
{
    return 0;
}

int32_t BaseNode::GetExposedResources(ExposedResource**, int32_t)
{
    return 0;
}

void BaseNode::UpdateEnvelopes(TransformState& ctx, float time, int32_t flag)
{
    // The local time is set before any envelope is updated.
    SetLocalTime(ctx, time, flag);
    // Nearly every node lists a few envelopes: a short list on the stack
    // serves them, and only a node that fills it is listed again in full.
    Core::Envelope* envelopes[kShortListLength];
    const int32_t count = GetEnvelopes(envelopes, kShortListLength);
    if (count < kShortListLength)
        UpdateListedEnvelopes(ctx, envelopes, count, time, flag);
    else
        UpdateAllEnvelopes(ctx, time, flag);
}

void BaseNode::UpdateAllEnvelopes(TransformState& ctx, float time, int32_t flag)
{
    Core::Envelope* envelopes[kMaxListedEnvelopes];
    const int32_t count = GetEnvelopes(envelopes, kMaxListedEnvelopes);
    UpdateListedEnvelopes(ctx, envelopes, count, time, flag);
}

void BaseNode::UpdateListedEnvelopes(TransformState& ctx, Core::Envelope* const* envelopes, int32_t count, float time,
                                     int32_t flag)
{
    // The walk over the list is passed on as a callable that already leaves out null entries, so
    // visitors can take each envelope by reference.
    const auto forEach = [&](auto visit) {
        for (int32_t i = 0; i < count; ++i)
        {
            if (envelopes[i])
                visit(*envelopes[i]);
        }
    };
    UpdateEnvelopesOf(*this, forEach, ctx, time, flag);
}

void BaseNode::ApplyExposedResources(RenderContext& ctx)
{
    // A texture modifier applies the slots of its own texture first, so
    // modifiers linked in a ring would call each other without end: a chain
    // stops at this depth.
    constexpr int32_t kMaxChainDepth = 16;
    static int32_t s_depth = 0;
    if (s_depth >= kMaxChainDepth)
        return;
    // The depth is shared by all nodes, so it must be lowered again on the way out. Returning
    // between here and the decrement would use up the chain depth for good.
    ++s_depth;
    ExposedResource* resources[kShortListLength];
    // Modifiers reach only as many resources as the short list holds, the same limit
    // AppendResourceModifierInputs applies when it lists their inputs.
    const int32_t listed = std::min(GetExposedResources(resources, kShortListLength), kShortListLength);
    for (int32_t i = 0; i < listed; ++i)
    {
        if (!resources[i])
            continue;
        const Core::NodeInput& input = resources[i]->GetModifierInput();
        for (int32_t c = 0; c < input.GetNumNodes(); ++c)
        {
            BaseNode* node = static_cast<BaseNode*>(input.GetNode(c));
            // The kind test has to come before the cast, which checks nothing itself. A node
            // linked to its own resource is passed over, so it cannot call itself.
            if (node && node != this && node->m_enabled && node->IsAKindOf(ExposedResource::kResourceModifierPrime) &&
                IsInWindowAt(*node, ctx.m_time))
                static_cast<BaseResourceModifierNode*>(node)->ApplyToResource(resources[i], ctx);
        }
    }
    --s_depth;
}

void BaseNode::ResetExposedResources(RenderContext& ctx)
{
    ExposedResource* resources[kShortListLength];
    const int32_t count = GetExposedResources(resources, kShortListLength);
    // Unlike the modifiers, the reset covers resources beyond the short list too, through the
    // longer listing.
    if (count < kShortListLength)
        ResetListedResources(resources, count, ctx.m_time);
    else
        ResetAllResources(ctx.m_time);
}

void BaseNode::ResetAllResources(float time)
{
    ExposedResource* resources[kMaxListedResources];
    ResetListedResources(resources, GetExposedResources(resources, kMaxListedResources), time);
}

void BaseNode::ResetListedResources(ExposedResource* const* resources, int32_t count, float time)
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (resources[i])
            resources[i]->ResetToDefault(time);
    }
}

void BaseNode::PostEvaluate(TransformState&)
{
}

void BaseNode::UpdateWorldTransform(TransformState&, BaseNode* parent)
{
    // A plain node adds no transform of its own: it passes the parent's world matrix on, so
    // grouping nodes under it does not move them.
    m_worldMatrix = parent ? parent->m_worldMatrix : Core::Matrix();
    m_parentTransform = m_worldMatrix;
}

Core::BoundingBox& BaseNode::GetBoundingBox(Core::BoundingBox& out)
{
    out.SetEmpty();
    return out;
}

Core::BoundingBox& BaseNode::GetStoredBoundingBox(Core::BoundingBox& out)
{
    out = m_storedBounds;
    return out;
}

void BaseNode::ReservedHook(RenderContext&, int32_t)
{
}

void BaseNode::CopyTo(BaseNode*)
{
}

BaseNode* BaseNode::FindNodeOfType(uint32_t prime)
{
    // The node itself is tested first, then each child's whole subtree in turn, so a deep match
    // under the first child wins over the second child.
    if (IsAKindOf(prime))
        return this;
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
        {
            if (BaseNode* found = child->FindNodeOfType(prime))
                return found;
        }
    }
    return nullptr;
}

void BaseNode::SetEnabledRecursive(bool enabled)
{
    // This is the flag that stops rendering and evaluation at a node, separate from m_enabled. It
    // belongs to the node and not to the link, so a child shared with another parent is switched
    // there as well.
    m_subtreeEnabled = enabled;
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            child->SetEnabledRecursive(enabled);
    }
}

float BaseNode::RemapTime(float time)
{
    return time;
}

bool BaseNode::ChildrenFollowActivity()
{
    return true;
}

bool BaseNode::IsLightSource()
{
    return false;
}

void BaseNode::SetLocalTime(TransformState&, float time, int32_t)
{
    m_localTime = time - StartTimeSeconds(*this);
}

void BaseNode::ApplyTimeRemap(TransformState&, float, float)
{
}

Core::Matrix& BaseNode::GetParentInheritanceTransform(Core::Matrix& out, BaseNode*)
{
    out.SetIdentity();
    return out;
}

bool BaseNode::WritesFrames()
{
    return false;
}

bool BaseNode::IsOutputRequested()
{
    return false;
}

void BaseNode::OnConnectionsRebuilt()
{
}

// --- Links -----------------------------------------------------------------------

bool BaseNode::IsChild(const BaseNode* node, int32_t* index) const
{
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (m_children[i] == node)
        {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

bool BaseNode::IsParent(const BaseNode* node, int32_t* index) const
{
    for (int32_t i = 0; i < m_parents.GetCount(); ++i)
    {
        if (m_parents[i] == node)
        {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

void BaseNode::AddChild(BaseNode* node)
{
    // A link is stored on both sides, and each side is tested separately, so repeating the call
    // adds no duplicates and completes a link that only one side knew.
    if (!IsChild(node))
        m_children.Add(node);
    if (node && !node->IsParent(this))
        node->m_parents.Add(this);
}

void BaseNode::AddParentlessChild(BaseNode* node)
{
    // A node without parents cannot be listed as a child yet, as long as links are kept on both
    // sides. That allows the scan for duplicates to be skipped; null and nodes with parents take
    // the checked way.
    if (!node || node->m_parents.GetCount() != 0)
    {
        AddChild(node);
        return;
    }
    m_children.Add(node);
    node->m_parents.Add(this);
}

void BaseNode::RemoveChild(BaseNode* node)
{
    int32_t index = 0;
    // Only the first entry is removed, since a child should be listed once; the check at the end
    // reports a second one. The parent link is removed even if no child entry was found.
    if (IsChild(node, &index))
        m_children.RemoveAt(index);
    if (node)
        node->RemoveParent(this);
    if (IsChild(node))
        HM_REPORT(Core::Assert, "!IsChild(pNode)") << "child listed twice";
}

void BaseNode::RemoveParent(BaseNode* node)
{
    int32_t index = 0;
    if (IsParent(node, &index))
        m_parents.RemoveAt(index);
    if (IsParent(node))
        HM_REPORT(Core::Assert, "!IsParent(pNode)") << "parent listed twice";
}

void BaseNode::ConnectInputByName(BaseNode* source, const char* name)
{
    if (!source || !name)
        return;
    Core::NodeInput* inputs[kMaxListedInputs];
    const int32_t count = GetInputs(inputs, kMaxListedInputs);
    for (int32_t i = 0; i < count; ++i)
    {
        Core::NodeInput* input = inputs[i];
        // The loop does not stop at the first match, so every input with this name is connected to
        // the source.
        if (!input || std::strcmp(input->GetName(), name) != 0)
            continue;
        Core::Envelope* sourceEnvelope = nullptr;
        // An envelope's input links to the source's envelope of the same name, if there is one,
        // and so follows its value. A modifier is connected as a node only, since it acts on the
        // envelope instead of supplying one.
        if (input->m_ownerEnvelope && !source->IsAKindOf(kModifierPrime))
        {
            Core::Envelope* envelopes[kMaxListedEnvelopes];
            const int32_t envelopeCount = source->GetEnvelopes(envelopes, kMaxListedEnvelopes);
            for (int32_t e = 0; e < envelopeCount && !sourceEnvelope; ++e)
            {
                if (envelopes[e] && std::strcmp(envelopes[e]->m_name, name) == 0)
                    sourceEnvelope = envelopes[e];
            }
        }
        input->AddNode(source, sourceEnvelope);
    }
}

int32_t BaseNode::ClearInputConnections()
{
    Core::NodeInput* inputs[kMaxListedInputs];
    const int32_t count = GetInputs(inputs, kMaxListedInputs);
    for (int32_t i = 0; i < count; ++i)
    {
        if (inputs[i])
            inputs[i]->ClearNodes();
    }
    return count;
}

// Sorts by the first key and then by the second, ascending. Children equal in both may change
// places: with keys 2, 2, 1 the first and third are swapped, which leaves the two equal ones in
// reverse order.
void BaseNode::SortChildren()
{
    const int32_t count = m_children.GetCount();
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        for (int32_t j = i + 1; j < count; ++j)
        {
            BaseNode*& a = m_children[i];
            BaseNode*& b = m_children[j];
            // A null entry is never compared or moved, so it keeps its position while the others
            // are sorted around it.
            if (!a || !b)
                continue;
            if (a->m_sortKey > b->m_sortKey ||
                (a->m_sortKey == b->m_sortKey && a->m_secondarySortKey > b->m_secondarySortKey))
            {
                BaseNode* swap = a;
                a = b;
                b = swap;
            }
        }
    }
}

void BaseNode::SortInputConnections()
{
    Core::NodeInput* inputs[kMaxListedInputs];
    const int32_t count = GetInputs(inputs, kMaxListedInputs);
    for (int32_t i = 0; i < count; ++i)
    {
        if (inputs[i] && inputs[i]->GetNumNodes() > 1)
            inputs[i]->SortNodes();
    }
}

bool BaseNode::CopyEnvelopesFrom(BaseNode* target, BaseNode* source)
{
    if (!target || !source)
        return false;
    // The time window is copied before the envelope lists are compared, so it has changed even
    // when the result is false because the counts differ.
    target->m_startTime = source->m_startTime;
    target->m_endTime = source->m_endTime;
    Core::Envelope* targetEnvelopes[kMaxListedEnvelopes];
    Core::Envelope* sourceEnvelopes[kMaxListedEnvelopes];
    const int32_t targetCount = target->GetEnvelopes(targetEnvelopes, kMaxListedEnvelopes);
    const int32_t sourceCount = source->GetEnvelopes(sourceEnvelopes, kMaxListedEnvelopes);
    if (targetCount != sourceCount)
        return false;
    for (int32_t i = 0; i < targetCount; ++i)
    {
        // Envelopes are paired by position and not by name, so both nodes should list them in the
        // same order. A pair with a null side, or one envelope shared by both nodes, is skipped.
        Core::Envelope* to = targetEnvelopes[i];
        const Core::Envelope* from = sourceEnvelopes[i];
        if (!to || !from || to == from)
            continue;
        // A set the source only shares stays alive for the copy too.
        if (from->GetKeyframesShare())
            to->SetKeyframes(from->GetKeyframesShare(), from->m_value, 0, from->m_timeScale, 0.0f);
        else
            to->SetKeyframes(from->m_keyframes, from->m_value, 0, from->m_timeScale, 0.0f);
    }
    return true;
}

// --- Node paths ------------------------------------------------------------------

bool BaseNode::FindNodePath(BaseNode* target, BaseNode* start, BaseNode** path, int32_t& count, int32_t capacity)
{
    if (!start || !target)
        return false;
    if (start == target)
    {
        // The target is written first and its ancestors are added as the recursion returns, so the
        // path reads from target to start. Once the array is full, further ancestors are left out
        // while the result stays true.
        if (count < capacity)
            path[count++] = start;
        return true;
    }
    for (int32_t i = 0; i < start->m_children.GetCount(); ++i)
    {
        BaseNode* child = start->m_children[i];
        // The search goes depth first and stops at the first route found; for a node with several
        // parents, the order of the children decides which route that is.
        if (child && FindNodePath(target, child, path, count, capacity))
        {
            if (count < capacity)
                path[count++] = start;
            return true;
        }
    }
    return false;
}

void BaseNode::EvaluateNodePath(BaseNode* root, BaseNode* target, TransformState& ctx)
{
    BaseNode* path[kMaxNodePathLength];
    int32_t count = 0;
    if (!FindNodePath(target, root, path, count, kMaxNodePathLength) || count == 0)
        return;
    // Evaluation begins at the last entry, the root, and works down to the target at index 0.
    int32_t index = count - 1;
    path[index]->EvaluatePath(ctx, path, count, index);
}

void BaseNode::EvaluatePathTransforms(TransformState& ctx, BaseNode* root, BaseNode* target, float time)
{
    if (!target)
        return;
    // The mark means that this target is already being evaluated further up the call chain. If A
    // follows B and B follows A, the second request for A ends here instead of recursing without
    // end.
    if (target->m_pathEvaluationActive)
    {
        HM_WARNING() << "Nodes follow each other in a cycle; the cycle is cut";
        return;
    }
    BaseNode* path[kMaxNodePathLength];
    int32_t count = 0;
    if (!FindNodePath(target, root, path, count, kMaxNodePathLength) || count == 0)
        return;
    // From here the function must run through to the line that clears the mark; leaving earlier
    // would make later calls mistake this target for part of a cycle.
    target->m_pathEvaluationActive = true;
    float runningTime = time;
    BaseNode* parent = nullptr;
    for (int32_t i = count - 1; i >= 0; --i)
    {
        BaseNode* node = path[i];
        if (Node* transformable = Node::AsTransformable(node))
        {
            // The followed node is evaluated before this one, so its world matrix is current when
            // this node's transform is updated. It starts from the root again and therefore gets
            // the original time, not the running one.
            if (BaseNode* followed = transformable->GetFollowedNode())
                EvaluatePathTransforms(ctx, root, followed, time);
        }
        node->UpdateEnvelopes(ctx, runningTime, 0);
        node->UpdateWorldTransform(ctx, parent);
        // Nodes further down continue with the local time: at time 10, a remapping node that
        // starts at 4 seconds hands 6 to the nodes below it.
        if (node->m_remapsChildTime)
            runningTime = node->m_localTime;
        parent = node;
    }
    target->m_pathEvaluationActive = false;
}

} // namespace Halvenmark::Scenegraph
