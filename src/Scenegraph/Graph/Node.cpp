#include "Scenegraph/Graph/Node.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <typeinfo>

#include "Base/LogMessage.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Graph/EnvelopePasses.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

const char* const kTransformEnvelopeNames[Node::TransformEnvelopeCount] = {
    "Position X",       "Position Y",     "Position Z", "Rotation Heading", "Rotation Pitch",
    "Rotation Bank",    "Scale X",        "Scale Y",    "Scale Z"};
const char* const kWorldPositionOutputNames[3] = {"Get World Position X", "Get World Position Y",
                                                  "Get World Position Z"};

// Inherit-mask bits by component.
constexpr uint32_t kPositionBits[3] = {1u << 0, 1u << 1, 1u << 2};
constexpr uint32_t kHeadingBit = 1u << 3;
constexpr uint32_t kPitchBit = 1u << 4;
constexpr uint32_t kBankBit = 1u << 5;
constexpr uint32_t kScaleBits[3] = {1u << 6, 1u << 7, 1u << 8};
constexpr uint32_t kRotationMask = kHeadingBit | kPitchBit | kBankBit;
constexpr uint32_t kScaleMask = (1u << 6) | (1u << 7) | (1u << 8);
constexpr uint32_t kPositionMask = (1u << 0) | (1u << 1) | (1u << 2);

// S x R x T for a scale, a rotation (pitch, heading, bank) and a position:
// the rotation's rows scaled, the position as the fourth row.
Core::Matrix ScaleRotateTranslate(const Core::Vector3& scale, const Core::Vector3& rotation,
                                  const Core::Vector3& position)
{
    Core::Matrix m;
    Core::MatrixRotationZXY(m, rotation.x, rotation.y, rotation.z);
    for (int c = 0; c < 3; ++c)
    {
        m.m[0][c] *= scale.x;
        m.m[1][c] *= scale.y;
        m.m[2][c] *= scale.z;
    }
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    return m;
}

inline bool SameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// S x R x T from the last one formed (kept in `formed`, with the rotation,
// scale and position it came from in key): the same matrix when all three are
// bit for bit those, its S x R rows with the new position as the fourth row
// when only the position moved, else formed anew. Compared as bits: -0 and 0,
// or two NaNs of different payloads, form their matrix anew, so the reused
// rows are always those the same inputs gave. The components are compared
// one by one: the callers have just written them one by one, and a wider
// read would wait for those writes to retire. The answer is the kept matrix,
// which the caller copies by rows: a node that holds still reads rows that
// were written whole long before, where rows just written in pieces could not
// be forwarded to those reads.
[[gnu::always_inline]] inline const Core::Matrix& ScaleRotateTranslateFrom(bool& valid, float (&key)[9],
                                                                           Core::Matrix& formed,
                                                                           const Core::Vector3& scale,
                                                                           const Core::Vector3& rotation,
                                                                           const Core::Vector3& position)
{
    const bool sameScaleRotation = valid && SameBits(key[0], rotation.x) && SameBits(key[1], rotation.y) &&
                                   SameBits(key[2], rotation.z) && SameBits(key[3], scale.x) &&
                                   SameBits(key[4], scale.y) && SameBits(key[5], scale.z);
    if (sameScaleRotation && SameBits(key[6], position.x) && SameBits(key[7], position.y) &&
        SameBits(key[8], position.z))
        return formed;
    if (!sameScaleRotation)
    {
        const Core::Matrix scaleRotation = ScaleRotateTranslate(scale, rotation, Core::Vector3());
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                formed.m[r][c] = scaleRotation.m[r][c];
            formed.m[r][3] = 0.0f;
        }
        formed.m[3][3] = 1.0f;
        valid = true;
        for (int c = 0; c < 3; ++c)
        {
            key[c] = rotation[c];
            key[3 + c] = scale[c];
        }
    }
    for (int c = 0; c < 3; ++c)
    {
        formed.m[3][c] = position[c];
        key[6 + c] = position[c];
    }
    return formed;
}

Core::Matrix Translation(const Core::Vector3& v)
{
    Core::Matrix m;
    m.SetTranslation(v.x, v.y, v.z);
    return m;
}

Core::Matrix Inverse(const Core::Matrix& m)
{
    Core::Matrix inverse;
    InverseOrIdentity(inverse, m);
    return inverse;
}

} // namespace

Node::Node()
{
    for (int32_t i = 0; i < TransformEnvelopeCount; ++i)
    {
        m_transform[i].m_name = kTransformEnvelopeNames[i];
        const float value = i >= ScaleX ? 1.0f : 0.0f;
        m_transform[i].m_value = value;
        m_transform[i].m_currentValue = value;
        m_transform[i].m_isAngle = (i >= RotationHeading && i <= RotationBank) ? 1 : 0;
    }
    for (int32_t i = 0; i < 3; ++i)
        m_worldPositionOutputs[i].m_name = kWorldPositionOutputNames[i];
    m_localTransformOverride.AddAllowedNodeType(kTransformablePrime);
    m_transformModifiers.m_flag = 0;
    m_localTransformOverride.m_flag = 0;
    m_targetNode.m_flag = 0;
}

Node::~Node()
{
    for (int32_t i = 0; i < m_transformChannels.GetCount(); ++i)
        delete m_transformChannels[i];
}

TransformChannel* Node::GetOrCreateTransformChannel(int32_t identifier)
{
    for (int32_t i = 0; i < m_transformChannels.GetCount(); ++i)
    {
        if (m_transformChannels[i]->m_identifier == identifier)
            return m_transformChannels[i];
    }
    auto* channel = new TransformChannel;
    channel->m_identifier = identifier;
    m_transformChannels.Add(channel);
    return channel;
}

TransformChannel* Node::GetDefaultTransformChannel() const
{
    for (int32_t i = 0; i < m_transformChannels.GetCount(); ++i)
    {
        if (m_transformChannels[i]->m_identifier == 0)
            return m_transformChannels[i];
    }
    return nullptr;
}

int32_t Node::SelectTransformChannel(int32_t identifier)
{
    m_selectedChannel = 0;
    for (int32_t i = 0; i < m_transformChannels.GetCount(); ++i)
    {
        if (m_transformChannels[i]->m_identifier == identifier)
            m_selectedChannel = i;
    }
    return m_transformChannels.GetCount();
}

template <typename Visit>
void Node::ForEachListedEnvelope(Visit visit)
{
    if (!m_useTransformChannels)
    {
        for (Envelope& envelope : m_transform)
            visit(envelope);
    }
    for (Envelope& envelope : m_worldPositionOutputs)
        visit(envelope);
}

void Node::UpdateEnvelopes(TransformState& ctx, float time, int32_t flag)
{
    // Nearly every node of a rig is a plain node, whose envelope list is its
    // own arrays and whose time rule is the base one. Comparing the type
    // information's address never takes a derived node for a plain one; a
    // node it does not recognise is listed as before.
    if (&typeid(*this) == &typeid(Node))
        UpdateOwnEnvelopes(ctx, time, flag);
    else
        BaseNode::UpdateEnvelopes(ctx, time, flag);
    UpdateFollowedSources(time);
}

void Node::UpdateFollowedSources(float time)
{
    if (Node* source = AsTransformable(m_motionSource))
    {
        for (int32_t i = 0; i < TransformEnvelopeCount; ++i)
        {
            const ChannelMapEntry& entry = m_channelMap[i];
            if (entry.m_source < 0 || entry.m_source >= TransformEnvelopeCount)
                continue;
            Envelope& sourceEnvelope = source->m_transform[entry.m_source];
            sourceEnvelope.Update(time - m_channelMapTimeOffset);
            const bool rotation = i >= RotationHeading && i <= RotationBank;
            const float offset = rotation ? entry.m_offset * 0.017453292519943295f : entry.m_offset;
            m_transform[i].m_currentValue = offset + sourceEnvelope.m_currentValue * entry.m_factor;
        }
    }
    if (m_headingSource)
        m_rollingTrack.Update(time);
    if (PlaysTransformChannel())
        m_transformChannels[m_selectedChannel]->Evaluate(time);
}

// The same passes as BaseNode::UpdateEnvelopes over the same list.
void Node::UpdateOwnEnvelopes(TransformState& ctx, float time, int32_t flag)
{
    BaseNode::SetLocalTime(ctx, time, flag);
    UpdateEnvelopesOf(
        *this, [&](auto visit) { ForEachListedEnvelope(visit); }, ctx, time, flag);
}

Core::BaseNode* Node::CreateClone()
{
    if (GetNodeTypeId() != m_nodeTypeId)
        HM_WARNING() << "Missing clone implementation - falling through to Node::CreateClone()";
    return new Node;
}

void Node::BuildTransformPaths(BaseNode* parent)
{
    // Nothing in the build moves the pivot, so a node reached along several
    // routes forms its pivot matrices on the first route only.
    if (m_builtPathCount == 0)
        UpdatePivotTransform();
    if (m_headingSource && parent && !m_rollingTrack.GetKeyframes())
    {
        TransformState restPose;
        UpdateEnvelopes(restPose, 0.0f, 0);
        UpdateWorldTransform(restPose, parent);
        BuildRollingTrack(parent);
    }
    BaseNode::BuildTransformPaths(parent);
}

void Node::BuildRollingTrack(BaseNode* parent)
{
    auto* keys = new Core::Keyframe;
    keys->Create(1, false);
    float duration = 0.0f;
    for (const Envelope& envelope : m_transform)
    {
        const Core::Keyframe* set = envelope.GetKeyframes();
        if (!set || set->GetNumKeys() < 2)
            continue;
        const Core::KeyframeKey* last = set->GetFirstKey();
        while (last && last->GetNext())
            last = last->GetNext();
        if (last)
            duration = std::max(duration, last->GetFTime());
    }
    constexpr float kSampleStep = 0.2f;
    TransformState block;
    float distance = 0.0f;
    Core::Vector3 previous;
    bool first = true;
    for (float t = 0.0f; duration > 0.0f && t < duration; t += kSampleStep)
    {
        block.m_time = t;
        block.m_prevTime = t;
        block.m_sceneTime = t;
        parent->EvaluateSubtree(nullptr, block);
        const Core::Vector3 position = m_worldMatrix.GetTranslation();
        if (!first)
            distance += (position - previous).Length();
        first = false;
        previous = position;
        Core::KeyframeKey* key = keys->NewKey();
        key->SetTime(t);
        key->SetValue(0, distance * 0.5f);
        key->SetInterpolation(Core::kInterpolationLinear);
        keys->AddKey(key, false);
    }
    keys->SortKeys();
    keys->RebuildLookup();
    m_rollingTrack.SetKeyframes(keys, 0);
}

int32_t Node::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_transformModifiers);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_targetNode);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_localTransformOverride);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t Node::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    ForEachListedEnvelope(
        [&](Envelope& envelope) { AppendBounded<Core::Envelope>(out, capacity, count, &envelope); });
    return count;
}

Core::BoundingBox& Node::GetBoundingBox(Core::BoundingBox& out)
{
    out = Core::BoundingBox(Core::Vector3(-0.001f, -0.001f, -0.001f), Core::Vector3(0.001f, 0.001f, 0.001f));
    return out;
}

void Node::CopyTo(BaseNode* target)
{
    CopyEnvelopesFrom(target, this);
    Node* node = AsTransformable(target);
    if (!node)
        return;
    node->m_name = m_name;
    node->m_importId = m_importId;
    node->m_sourceId = m_sourceId;
    node->m_pivotRotation = m_pivotRotation;
    node->m_pivotPosition = m_pivotPosition;
    node->m_pivotPositionOnly = m_pivotPositionOnly;
    node->m_inheritMask = m_inheritMask;
    for (int32_t i = 0; i < TransformEnvelopeCount; ++i)
        m_transform[i].ShareKeyframesWith(&node->m_transform[i]);
    for (int32_t i = 0; i < m_transformChannels.GetCount(); ++i)
        m_transformChannels[i]->CopyKeysTo(*node->GetOrCreateTransformChannel(i));
    node->m_useTransformChannels = m_useTransformChannels;
    if (m_headingSource && m_rollingTrack.GetKeyframes() && !node->m_rollingTrack.GetKeyframes())
        node->m_rollingTrack.SetKeyframes(m_rollingTrack.GetKeyframes(), m_rollingTrack.m_value, 0, 1.0f, 0.0f);
    // The copied pivot takes effect at once, not only at the next path build.
    node->UpdatePivotTransform();
}

void Node::UpdatePivotTransform()
{
    // The pivot rotation is held as heading, pitch, bank.
    Core::MatrixRotationZXY(m_pivot, m_pivotRotation.y, m_pivotRotation.x, m_pivotRotation.z);
    m_pivot.m[3][0] = m_pivotPosition.x;
    m_pivot.m[3][1] = m_pivotPosition.y;
    m_pivot.m[3][2] = m_pivotPosition.z;
    InverseOrIdentity(m_inversePivot, m_pivot);
    m_pivotIsIdentity = m_pivot == Core::Matrix();
}

BaseNode* Node::GetFollowedNode() const
{
    if (m_lookAtTarget)
        return m_lookAtTarget;
    if (m_importedParent)
        return m_importedParent;
    return m_motionSource;
}

Core::BaseNode* Node::FindLookAtTarget(const TransformState& ctx) const
{
    Core::BaseNode* target = m_lookAtTarget;
    for (int32_t i = 0; i < m_targetNode.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_targetNode.GetNode(i);
        if (node && IsInWindowAt(*node, ctx.m_sceneTime))
            target = node;
    }
    return target;
}

void Node::CalculateLocalTransform(BaseNode* parent)
{
    if (PlaysTransformChannel())
    {
        // The channel's matrix is the whole local transform; the evaluated
        // components keep what they held.
        m_localTransform = m_transformChannels[m_selectedChannel]->m_current;
        if (const Node* parentNode = AsTransformable(parent))
            m_inheritedParentLocal = parentNode->m_localTransform;
        ApplyLocalTransformOverride();
        return;
    }
    TakeEvaluatedComponents();
    const Core::Vector3& position = m_evaluatedPosition;
    const Core::Vector3& rotation = m_evaluatedRotation;
    const Core::Vector3& scale = m_evaluatedScale;

    const bool plainPivot = m_pivotIsIdentity && !m_pivotPositionOnly;
    if (plainPivot)
    {
        m_localTransform =
            ScaleRotateTranslateFrom(m_formedLocalValid, m_formedLocalKey, m_formedLocal, scale, rotation, position);
    }
    else
    {
        m_localTransform = m_inversePivot * ScaleRotate(scale, rotation) * m_pivot * Translation(position);
    }

    const Node* parentNode = AsTransformable(parent);
    m_inheritedParentLocal = parentNode ? parentNode->m_localTransform : Core::Matrix();
    if (parentNode)
    {
        if (m_inheritMask != kInheritAll)
        {
            if (m_inheritMask & kWorldPositionOnlyBit)
            {
                const Core::Matrix& parentWorld = parentNode->m_worldMatrix;
                m_localTransform = m_localTransform * Translation(parentWorld.GetTranslation()) * Inverse(parentWorld);
            }
            else
            {
                Core::Vector3 inheritedScale(1.0f, 1.0f, 1.0f), inheritedRotation, inheritedPosition;
                for (int c = 0; c < 3; ++c)
                {
                    if (m_inheritMask & kScaleBits[c])
                        inheritedScale[c] = parentNode->m_evaluatedScale[c];
                    if (m_inheritMask & kPositionBits[c])
                        inheritedPosition[c] = parentNode->m_evaluatedPosition[c];
                }
                if (m_inheritMask & kPitchBit)
                    inheritedRotation.x = parentNode->m_evaluatedRotation.x;
                if (m_inheritMask & kHeadingBit)
                    inheritedRotation.y = parentNode->m_evaluatedRotation.y;
                if (m_inheritMask & kBankBit)
                    inheritedRotation.z = parentNode->m_evaluatedRotation.z;
                m_inheritedParentLocal = ScaleRotateTranslate(inheritedScale, inheritedRotation, inheritedPosition);
                // The node's translation is carried through the part of the
                // parent's local matrix that it does not inherit.
                const Core::Matrix carried = parentNode->m_localTransform * Inverse(m_inheritedParentLocal);
                m_localTransform = m_inversePivot * ScaleRotate(scale, rotation) * m_pivot *
                                   (Inverse(carried) * Translation(position) * carried);
            }
        }
    }

    ApplyLocalTransformOverride();
}

void Node::TakeEvaluatedComponents()
{
    // The components are written straight into the evaluated vectors, which
    // the rest of the formation reads. Vectors gathered on the stack first
    // were copied over in 8-byte pieces read back from 4-byte writes, and
    // such reads wait for the writes to retire.
    m_evaluatedPosition.x = m_transform[PositionX].m_currentValue;
    m_evaluatedPosition.y = m_transform[PositionY].m_currentValue;
    m_evaluatedPosition.z = m_transform[PositionZ].m_currentValue;
    m_evaluatedRotation.x = m_headingSource ? m_rollingTrack.m_currentValue : m_transform[RotationPitch].m_currentValue;
    m_evaluatedRotation.y =
        m_headingSource ? m_headingSource->m_accumulatedRotation.y : m_transform[RotationHeading].m_currentValue;
    m_evaluatedRotation.z =
        m_bankSource ? m_bankSource->m_accumulatedRotation.z : m_transform[RotationBank].m_currentValue;
    m_evaluatedScale.x = m_transform[ScaleX].m_currentValue;
    m_evaluatedScale.y = m_transform[ScaleY].m_currentValue;
    m_evaluatedScale.z = m_transform[ScaleZ].m_currentValue;
}

Core::Matrix Node::ScaleRotate(const Core::Vector3& scale, const Core::Vector3& rotation)
{
    return ScaleRotateTranslateFrom(m_formedLocalValid, m_formedLocalKey, m_formedLocal, scale, rotation,
                                    Core::Vector3());
}

void Node::ApplyLocalTransformOverride()
{
    if (m_localTransformOverride.GetNumNodes() > 0)
    {
        if (const Node* source = AsTransformable(m_localTransformOverride.GetNode(0)))
            m_localTransform = source->m_localTransform;
    }
}

Core::Matrix& Node::GetParentInheritanceTransform(Core::Matrix& out, BaseNode* parent)
{
    out.SetIdentity();
    const Node* parentNode = AsTransformable(parent);
    if (!parentNode || m_inheritMask == kInheritAll)
        return out;
    Core::Matrix m;
    if ((m_inheritMask & kRotationMask) != kRotationMask)
    {
        const Core::Vector3& r = parentNode->m_evaluatedRotation;
        Core::MatrixRotationZXY(m, (m_inheritMask & kPitchBit) ? 0.0f : r.x, (m_inheritMask & kHeadingBit) ? 0.0f : r.y,
                                (m_inheritMask & kBankBit) ? 0.0f : r.z);
    }
    if ((m_inheritMask & kScaleMask) != kScaleMask)
    {
        Core::Vector3 s;
        for (int c = 0; c < 3; ++c)
            s[c] = (m_inheritMask & kScaleBits[c]) ? 1.0f : parentNode->m_transform[ScaleX + c].m_currentValue;
        Core::Matrix scaling;
        scaling.SetScaling(s.x, s.y, s.z);
        m = scaling * m;
    }
    if ((m_inheritMask & kPositionMask) != kPositionMask)
    {
        for (int c = 0; c < 3; ++c)
        {
            if (!(m_inheritMask & kPositionBits[c]))
                m.m[3][c] = parentNode->m_transform[PositionX + c].m_currentValue;
        }
    }
    InverseOrIdentity(out, m);
    return out;
}

void Node::SetPivotFromPositionOnly(BaseNode* parent)
{
    const Node* parentNode = AsTransformable(parent);
    if (parentNode && parentNode->m_pivotPositionOnly)
        m_pivotFrame = parentNode->m_pivotFrame;
    else
        m_pivotFrame.SetIdentity();
    m_pivot = Translation(m_pivotPosition) * Inverse(m_pivotFrame);
    InverseOrIdentity(m_inversePivot, m_pivot);
}

void Node::ApplyLookAt(const TransformState& ctx, BaseNode* parent)
{
    const Core::BaseNode* target = FindLookAtTarget(ctx);
    if (!target)
        return;
    Core::Vector3 p(m_transform[PositionX].m_currentValue, m_transform[PositionY].m_currentValue,
                    m_transform[PositionZ].m_currentValue);
    if (parent)
        Core::Vector3TransformPoint(p, p, parent->m_worldMatrix);
    Core::Vector3 d = target->m_worldMatrix.GetTranslation() - p;
    if (parent)
    {
        d.Normalise();
        Core::Vector3TransformNormal(d, d, Inverse(parent->m_worldMatrix));
    }
    d.Normalise();
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    if (horizontal != 0.0f)
    {
        d.x /= horizontal;
        d.z /= horizontal;
    }
    m_transform[RotationHeading].m_currentValue = std::atan2(d.x, d.z);
    // Rounding may carry y a hair past 1; asin would answer NaN.
    m_transform[RotationPitch].m_currentValue = -std::asin(std::clamp(d.y, -1.0f, 1.0f));
}

void Node::ApplyTransformModifiers()
{
    bool applied = false;
    for (int32_t i = 0; i < m_transformModifiers.GetNumNodes(); ++i)
    {
        Core::BaseNode* connected = m_transformModifiers.GetNode(i);
        if (!connected || connected == this || connected->IsAKindOf(kModifierPrime))
            continue;
        const Node* modifier = AsTransformable(connected);
        if (!modifier)
            continue;
        switch (modifier->m_transformModifierMode)
        {
        case ReplaceWorld: m_worldMatrix = modifier->m_worldMatrix; break;
        case AddToWorld: m_worldMatrix = m_worldMatrix * modifier->m_worldMatrix; break;
        case AddToLocal: m_worldMatrix = modifier->m_worldMatrix * m_worldMatrix; break;
        default: continue;
        }
        applied = true;
    }
    if (applied)
        m_localTransform = m_worldMatrix * Inverse(m_parentTransform);
}

void Node::AccumulateFromParent(const BaseNode* parent)
{
    if (parent)
    {
        m_accumulatedRotation = parent->m_accumulatedRotation + m_evaluatedRotation;
        for (int c = 0; c < 3; ++c)
            m_accumulatedScale[c] = parent->m_accumulatedScale[c] * m_evaluatedScale[c];
    }
    else
    {
        m_accumulatedRotation = m_evaluatedRotation;
        m_accumulatedScale = m_evaluatedScale;
    }
}

void Node::UpdateWorldTransform(TransformState& ctx, BaseNode* parent)
{
    if (m_pivotPositionOnly)
    {
        // The position-only pivot replaces the pivot for this update only.
        const Core::Matrix savedInversePivot = m_inversePivot;
        const Core::Matrix savedPivot = m_pivot;
        SetPivotFromPositionOnly(parent);
        FormLocalAndParentTransforms(ctx, parent);
        m_inversePivot = savedInversePivot;
        m_pivot = savedPivot;
        m_localTransform = m_localTransform * m_pivotFrame;
    }
    else
    {
        FormLocalAndParentTransforms(ctx, parent);
    }
    Core::MatrixMultiply(m_worldMatrix, m_localTransform, m_parentTransform);
    if (m_transformModifiers.GetNumNodes() != 0)
        ApplyTransformModifiers();
    AccumulateFromParent(parent);
    for (int c = 0; c < 3; ++c)
        m_worldPositionOutputs[c].m_value = m_worldMatrix.m[3][c];
}

void Node::FormLocalAndParentTransforms(const TransformState& ctx, BaseNode* parent)
{
    // Most nodes look at nothing: no fixed target and no "Target Node".
    if (m_lookAtTarget || m_targetNode.GetNumNodes() != 0)
        ApplyLookAt(ctx, parent);
    CalculateLocalTransform(parent);
    if (!parent)
        m_parentTransform = Core::Matrix();
    else if (m_inheritMask == kInheritAll)
        m_parentTransform = parent->m_worldMatrix;
    else
        m_parentTransform = m_inheritedParentLocal * parent->m_parentTransform;
}

bool Node::TakesPlainVisit(const BaseNode* parent) const
{
    // The type information is compared by address, so a derived node, whose
    // overrides may do anything, is never taken for a plain one.
    return &typeid(*this) == &typeid(Node) && parent && &typeid(*parent) == &typeid(Node) && !m_externalClock &&
           m_inheritTime && !m_remapsChildTime && m_inheritMask == kInheritAll &&
           (!m_useTransformChannels || PlaysTransformChannel()) && !m_motionSource && !m_headingSource &&
           !m_lookAtTarget && m_pivotIsIdentity && !m_pivotPositionOnly && m_targetNode.GetNumNodes() == 0 &&
           m_transformModifiers.GetNumNodes() == 0 && m_localTransformOverride.GetNumNodes() == 0;
}

void Node::EvaluateSubtree(BaseNode* parent, TransformState& ctx)
{
    // A node its last visit of this run stamped took the plain visit then
    // with its channels off, and nothing in the run has changed what that
    // decision reads but the drive's switching a channel on.
    const bool stamped = ctx.m_plainVisitRun != 0 && m_plainVisitStamp == ctx.m_plainVisitRun &&
                         !m_useTransformChannels && parent && &typeid(*parent) == &typeid(Node);
    if (!stamped && !TakesPlainVisit(parent))
    {
        ctx.m_plainVisitRun = 0;
        BaseNode::EvaluateSubtree(parent, ctx);
        return;
    }
    // The base time rules with no clock, time rule or remap of the node's
    // own: the node and its children see the times the parent passes, which
    // the plain visit leaves as it found them. An inactive plain node hides
    // its children.
    if (!m_subtreeEnabled || !IsInTimeWindow(ctx.m_sceneTime))
        return;
    EvaluatePlain(*static_cast<Node*>(parent), ctx, stamped);
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (BaseNode* child = m_children[i])
            EvaluateInRun(*child, this, ctx);
    }
}

bool Node::HoldsConstantEnvelopes() const
{
    const auto constant = [](const Envelope& envelope) {
        return !envelope.m_keyframes && envelope.m_artnetChannel == Core::kNoArtnetChannel;
    };
    return std::all_of(std::begin(m_transform), std::end(m_transform), constant) &&
           std::all_of(std::begin(m_worldPositionOutputs), std::end(m_worldPositionOutputs), constant);
}

void Node::EvaluatePlain(Node& parent, TransformState& ctx, bool stamped)
{
    m_prevWorldMatrix = parent.m_prevWorldMatrix;
    ctx.m_parentMatrix = parent.m_worldMatrix;
    ctx.m_localMatrix = Core::Matrix();
    const float time = ClampTimeToZero(ctx.m_time);
    const float previousLocalTime = m_localTime;
    BaseNode::SetLocalTime(ctx, time, 0);
    // Visited again in the run that stamped it, at the same time: its
    // constant transform envelopes, evaluated components and kept local
    // matrix are as that visit left them, since nothing in a run writes
    // them, and taking them again would give the same bits. Only the
    // outputs, which every visit writes, take their values again.
    const bool repeat = stamped && SameBits(m_localTime, previousLocalTime);
    // Taking the envelopes' values reads neither the matrices nor the
    // context, so it may come before the writes the base visit makes first.
    const auto forEach = [&](auto visit) { ForEachListedEnvelope(visit); };
    if (repeat)
    {
        // The outputs are constants too, with no inputs to act (the visit
        // that stamped the node found none), so each takes its value as a
        // constant does.
        for (Envelope& output : m_worldPositionOutputs)
            output.m_currentValue = output.m_value;
    }
    else if (TakeEnvelopeValuesOf(*this, forEach))
    {
        // Inputs act, and they may read or change anything: the rest of the
        // visit runs as the base one, from the state the base one reaches,
        // and the run ends.
        ctx.m_plainVisitRun = 0;
        m_plainVisitStamp = 0;
        const SavedTimes saved(ctx);
        m_worldMatrix = parent.m_worldMatrix;
        ctx.m_time = time;
        ApplyEnvelopeInputsOf(*this, forEach, ctx, time, 0);
        UpdateFollowedSources(time);
        UpdateWorldTransform(ctx, &parent);
        saved.Restore(ctx);
        return;
    }
    // The base world update with nothing but the plain formation to do; the
    // world matrix the base visit first copies from the parent is
    // overwritten there before anything reads it.
    //
    // The product is formed from copies, which the compiler keeps in
    // registers, rather than from the members just written. A node that
    // plays a channel takes the channel's matrix whole, and its evaluated
    // components keep what they held.
    Core::Matrix local;
    if (m_useTransformChannels)
    {
        TransformChannel& channel = *m_transformChannels[m_selectedChannel];
        channel.Evaluate(time);
        local = channel.m_current;
        m_plainVisitStamp = 0;
    }
    else if (repeat)
    {
        local = m_formedLocal;
    }
    else
    {
        TakeEvaluatedComponents();
        local = ScaleRotateTranslateFrom(m_formedLocalValid, m_formedLocalKey, m_formedLocal, m_evaluatedScale,
                                         m_evaluatedRotation, m_evaluatedPosition);
        // A bank source is a node of its own, which the run may move.
        const bool stamp = ctx.m_plainVisitRun != 0 && !m_bankSource && HoldsConstantEnvelopes();
        m_plainVisitStamp = stamp ? ctx.m_plainVisitRun : 0;
    }
    const Core::Matrix parentWorld = parent.m_worldMatrix;
    if (!repeat)
        m_localTransform = local;
    m_inheritedParentLocal = parent.m_localTransform;
    m_parentTransform = parentWorld;
    Core::MatrixMultiply(m_worldMatrix, local, parentWorld);
    AccumulateFromParent(&parent);
    for (int c = 0; c < 3; ++c)
        m_worldPositionOutputs[c].m_value = m_worldMatrix.m[3][c];
}

} // namespace Halvenmark::Scenegraph
