#include "Scenegraph/Objects/LWSSceneRootNode.h"

#include <strings.h>

#include <algorithm>
#include <new>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

LWSSceneRootNode::NamedInput::NamedInput(const std::string& name)
    : m_name(name), m_input(m_name.c_str(), Core::kManyLinkInput)
{
}

LWSSceneRootNode::LWSSceneRootNode()
{
    // The root decides the time its subtree sees.
    m_remapsChildTime = 1;
    // One linear pass from 0 to 100 until the owner writes its range.
    m_timeController.CreateKeyframes();
    Core::Keyframe* keys = m_timeController.GetKeyframes();
    for (float value : {0.0f, 100.0f})
    {
        Core::KeyframeKey* key = keys->NewKey();
        key->SetTime(value);
        key->SetValue(0, value);
        key->SetInterpolation(Core::kInterpolationLinear);
        keys->AddKey(key, true);
    }
}

LWSSceneRootNode::~LWSSceneRootNode()
{
    ClearNamedInputs();
}

Core::BaseNode* LWSSceneRootNode::CreateClone()
{
    // A clone starts as a new root: the named inputs and the time set-up
    // belong to the owner that built them.
    void* memory = AllocateCloneMemory(sizeof(LWSSceneRootNode));
    return memory ? new (memory) LWSSceneRootNode() : new LWSSceneRootNode();
}

void LWSSceneRootNode::RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    // The multiplier and matrix found are put back, so a root nested in
    // another leaves the outer root's fade on the siblings that follow it.
    const float savedVisibility = ctx.m_visibilityMultiplier;
    const Core::Matrix savedRoot = ctx.m_sceneRootMatrix;
    ctx.m_visibilityMultiplier = m_visibleEnvelope.m_currentValue;
    ctx.m_sceneRootMatrix = m_worldMatrix;
    Node::RenderChildren(parent, ctx, rm);
    ctx.m_visibilityMultiplier = savedVisibility;
    ctx.m_sceneRootMatrix = savedRoot;
}

int32_t LWSSceneRootNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (const std::unique_ptr<NamedInput>& named : m_namedInputs)
        AppendBounded<Core::NodeInput>(out, capacity, count, &named->m_input);
    return count + Node::GetInputs(out + count, capacity - count);
}

int32_t LWSSceneRootNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_visibleEnvelope);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_timeController);
    return count;
}

void LWSSceneRootNode::ApplyTimeRemap(TransformState& ctx, float time, float prevTime)
{
    // The copies share the root's time range, so the scene time measured
    // from that start is the time they evaluate at.
    const float start = StartTimeSeconds(*this);
    const float sceneTime = m_timeController.m_currentValue;
    ctx.m_time = sceneTime + start;
    ctx.m_prevTime = ctx.m_time - (time - prevTime);
}

void LWSSceneRootNode::OnConnectionsRebuilt()
{
    for (const std::unique_ptr<NamedInput>& named : m_namedInputs)
        for (int32_t i = 0; i < named->m_input.GetNumNodes(); ++i)
            if (Core::BaseNode* node = named->m_input.GetNode(i))
                for (Core::NodeInput* target : named->m_targets)
                    if (target)
                        target->AddNode(node);
}

void LWSSceneRootNode::AddNamedInput(const std::string& name, Core::NodeInput* target)
{
    for (const std::unique_ptr<NamedInput>& named : m_namedInputs)
    {
        if (named->m_name == name)
        {
            named->m_targets.push_back(target);
            return;
        }
    }
    auto named = std::make_unique<NamedInput>(name);
    named->m_targets.push_back(target);
    m_namedInputs.push_back(std::move(named));
}

void LWSSceneRootNode::SortNamedInputs()
{
    std::stable_sort(m_namedInputs.begin(), m_namedInputs.end(),
                     [](const std::unique_ptr<NamedInput>& a, const std::unique_ptr<NamedInput>& b) {
                         return strcasecmp(a->m_name.c_str(), b->m_name.c_str()) < 0;
                     });
    const int32_t exposed = std::min(GetNumNamedInputs(), kExposedNamedInputs);
    for (int32_t i = 0; i < exposed; ++i)
        m_namedInputs[i]->m_exposed = true;
}

void LWSSceneRootNode::ClearNamedInputs()
{
    m_namedInputs.clear();
}

} // namespace Halvenmark::Scenegraph
