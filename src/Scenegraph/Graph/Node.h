#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Graph/TransformChannel.h"

namespace Halvenmark::Scenegraph {

// A node with a place in space: nine animatable transform envelopes, a pivot,
// outputs that publish the world position, and the rules by which its local
// matrix is formed and combined with its parent's (partial inheritance,
// "World Position Only", look-at, transform modifiers, local override).
class Node : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 3;

    // How a node acts on the nodes that list it among their "Transform
    // Modifiers".
    enum TransformModifierMode : int32_t
    {
        ReplaceWorld = 0,
        AddToWorld = 1,
        AddToLocal = 2,
    };

    enum TransformEnvelope : int32_t
    {
        PositionX,
        PositionY,
        PositionZ,
        RotationHeading,
        RotationPitch,
        RotationBank,
        ScaleX,
        ScaleY,
        ScaleZ,
        TransformEnvelopeCount
    };

    Node();
    ~Node() override;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    Core::BaseNode* CreateClone() override;
    void BuildTransformPaths(BaseNode* parent) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // A plain node (TakesPlainVisit) is visited by one routine that runs only
    // the steps of the base traversal that do anything for it; every other
    // node takes the base traversal.
    void EvaluateSubtree(BaseNode* parent, TransformState& ctx) override;
    // Evaluates the subtree of a plain visit's child or of a driven node.
    // Only a node of exactly this type keeps a run of plain visits going:
    // any other may run code that writes what the run relies on.
    static void EvaluateInRun(BaseNode& node, BaseNode* parent, TransformState& ctx)
    {
        if (&typeid(node) != &typeid(Node))
            ctx.m_plainVisitRun = 0;
        node.EvaluateSubtree(parent, ctx);
    }
    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;
    void UpdateEnvelopes(TransformState& ctx, float time, int32_t flag) override;
    Core::BoundingBox& GetBoundingBox(Core::BoundingBox& out) override;
    void CopyTo(BaseNode* target) override;
    Core::Matrix& GetParentInheritanceTransform(Core::Matrix& out, BaseNode* parent) override;
    virtual void CalculateLocalTransform(BaseNode* parent);
    virtual void UpdatePivotTransform();

    void SetName(const char* name) { m_name = name ? name : ""; }
    void SetImportId(int32_t id) { m_importId = std::to_string(id); }
    void SetPivotPosition(const Core::Vector3& position) { m_pivotPosition = position; }
    // Heading, pitch, bank.
    void SetPivotRotation(const Core::Vector3& rotation) { m_pivotRotation = rotation; }
    Envelope* GetTransformEnvelope(int32_t index)
    {
        return index >= 0 && index < TransformEnvelopeCount ? &m_transform[index] : nullptr;
    }

    // Imported motion. The first channel with the identifier, else a new one.
    TransformChannel* GetOrCreateTransformChannel(int32_t identifier);
    // The first channel of identifier 0, else null.
    TransformChannel* GetDefaultTransformChannel() const;
    // Selects the last channel with the identifier (index 0 when none has
    // it); answers the channel count.
    int32_t SelectTransformChannel(int32_t identifier);
    int32_t GetNumTransformChannels() const { return m_transformChannels.GetCount(); }
    TransformChannel* GetTransformChannel(int32_t index) const
    {
        return index >= 0 && index < m_transformChannels.GetCount() ? m_transformChannels[index] : nullptr;
    }
    float (&GetImportVector())[3] { return m_importVector; }

    // The node that must be up to date before this one: its look-at target,
    // else its imported parent, else its motion source.
    BaseNode* GetFollowedNode() const;
    // The look-at target of this frame: the last connected "Target Node" that
    // is active at the scene time, else the fixed target.
    Core::BaseNode* FindLookAtTarget(const TransformState& ctx) const;

    // The node as a transformable node when it is one, else null. Walks and
    // parents meet plain nodes nearly always, whose exact type answers at
    // once without the kind check and the cast's walk of the class tree.
    static Node* AsTransformable(Core::BaseNode* node)
    {
        if (node && typeid(*node) == typeid(Node))
            return static_cast<Node*>(node);
        return node && node->IsAKindOf(m_nodeTypeId) ? dynamic_cast<Node*>(node) : nullptr;
    }

    // What every update reads of a transformable node comes first and
    // together: the switches and links that choose the update's branches,
    // the evaluated components, the local matrix and its inherited part;
    // then the inputs, whose first bytes hold their connection counts.
    //
    // The block starts on a cache line (the node itself starts on one) and
    // fills two.
    //
    // Set while imported transform channels drive the node; only the outputs
    // are listed then.
    alignas(64) int32_t m_useTransformChannels = 0;
    int32_t m_selectedChannel = 0;
    int32_t m_transformModifierMode = ReplaceWorld;
    uint8_t m_pivotPositionOnly = 0;

private:
    // The pivot matrices are the identity: the local matrix is S x R with the
    // position as its fourth row.
    bool m_pivotIsIdentity = true;
    // Set once m_formedLocalKey and m_formedLocal hold a pair.
    bool m_formedLocalValid = false;

public:
    // Filled by scene importers: the node whose motion this one plays.
    BaseNode* m_motionSource = nullptr;
    BaseNode* m_lookAtTarget = nullptr;
    // Nodes that lend their accumulated heading and bank; a heading source
    // also turns the distance travelled into pitch through the rolling track.
    BaseNode* m_headingSource = nullptr;
    BaseNode* m_bankSource = nullptr;
    // Pitch, heading, bank.
    Core::Vector3 m_evaluatedRotation;
    Core::Vector3 m_evaluatedScale{1.0f, 1.0f, 1.0f};
    Core::Vector3 m_evaluatedPosition;

private:
    // The last S x R x T formed (S x R in the upper 3 x 3, the position as
    // the fourth row) and the rotation, scale and position it was formed
    // from, bit for bit. A node whose rotation and scale hold still reuses
    // its rows instead of taking the rotation's sines and cosines again, and
    // one that holds still altogether reuses it whole. It is private, so
    // only the formation writes it; the local matrix is always written whole
    // from it, so whatever else wrote the local matrix since (overrides,
    // transform modifiers, derived nodes) does not carry over.
    float m_formedLocalKey[9] = {};
    // The run of plain visits (TransformState::m_plainVisitRun) in which
    // this node's last plain visit took constant envelopes and formed its
    // local matrix from them alone; 0 when there is none.
    uint64_t m_plainVisitStamp = 0;

    // This matrix and the two after it each fill one cache line (the node
    // itself starts on one), so that no row an evaluation reads or writes
    // straddles two.
    alignas(64) Core::Matrix m_formedLocal;

public:
    Core::Matrix m_localTransform;
    // The part of a transformable parent's local matrix this node inherits.
    Core::Matrix m_inheritedParentLocal;
    NodeInput m_transformModifiers{"Transform Modifiers", Core::kManyLinkInput};
    NodeInput m_localTransformOverride{"Local Transform Override", Core::kManyLinkInput};
    NodeInput m_targetNode{"Target Node", Core::kManyLinkInput};
    Envelope m_transform[TransformEnvelopeCount];
    Envelope m_worldPositionOutputs[3];
    std::string m_name;
    std::string m_importId;
    Core::Matrix m_pivotFrame;
    Core::Matrix m_inversePivot;
    Core::Matrix m_pivot;
    Core::Vector3 m_pivotPosition;
    // Heading, pitch, bank.
    Core::Vector3 m_pivotRotation;
    // Owned.
    Core::SmallArray<TransformChannel*, 1> m_transformChannels;
    // Filled by scene importers: the node this one is parented to in the
    // imported scene. Only the searches for followed nodes read it.
    BaseNode* m_importedParent = nullptr;
    // Written and matched by the importers only.
    std::string m_importName;
    std::string m_importPath;
    int32_t m_importItemId = -1;
    int32_t m_importParentItemId = -1;
    int32_t m_importItemType = 0;
    int32_t m_importTargetItemId = 0;
    int32_t m_importLinkIds[2] = {};
    int32_t m_importFinalId = -1;
    // Further references between items of one imported scene: the IK goal
    // and pole, the item whose position this one takes, and the three ends
    // of a spring. A copy of the scene points them at the copies.
    BaseNode* m_goalNode = nullptr;
    BaseNode* m_poleNode = nullptr;
    BaseNode* m_positionNode = nullptr;
    BaseNode* m_springNodes[3] = {};
    // The item's id in the file it came from, where the importer keeps one
    // apart from the unique identifier (m_importId).
    std::string m_sourceId;

    // For each transform component of this node, the motion source's
    // component that drives it (-1 none), a factor and an offset (degrees
    // for the rotations); then a time offset in seconds.
    struct ChannelMapEntry
    {
        int32_t m_source = -1;
        float m_factor = 1.0f;
        float m_offset = 0.0f;
    };
    ChannelMapEntry m_channelMap[TransformEnvelopeCount];
    float m_channelMapTimeOffset = 0.0f;

    float m_importVector[3] = {};
    // Half the distance travelled, by time; built once by the path build.
    Envelope m_rollingTrack;

private:
    // Visits the envelopes GetEnvelopes lists, in its order.
    template <typename Visit>
    void ForEachListedEnvelope(Visit visit);
    // The envelope update of a node of exactly this type, whose list is its
    // own arrays: they are walked in place instead of listed.
    void UpdateOwnEnvelopes(TransformState& ctx, float time, int32_t flag);
    // What the envelope update does after the listed envelopes: the motion
    // source's channels, the rolling track, the selected transform channel.
    void UpdateFollowedSources(float time);
    // True for a node of exactly this type, under a parent of exactly this
    // type, for which every step of the base visit that the plain visit
    // leaves out provably does nothing: no time rule of its own, full
    // inheritance, no transform channels unless one plays, no motion or
    // heading source, look-at, modifiers, override or pivot. (A bank source
    // only changes the components, which both visits take alike.)
    bool TakesPlainVisit(const BaseNode* parent) const;
    // The base Evaluate of a node TakesPlainVisit accepts, with the same
    // result in every field it writes; stamped when the node's last visit
    // of the context's run of plain visits stamped it.
    void EvaluatePlain(Node& parent, TransformState& ctx, bool stamped);
    // The evaluated position, rotation and scale from the envelopes and the
    // heading and bank sources.
    void TakeEvaluatedComponents();
    // For a node with a fixed target or "Target Node" links.
    void ApplyLookAt(const TransformState& ctx, BaseNode* parent);
    // Look-at, local matrix and the parent matrix the local one is appended to.
    void FormLocalAndParentTransforms(const TransformState& ctx, BaseNode* parent);
    void ApplyTransformModifiers();
    void SetPivotFromPositionOnly(BaseNode* parent);
    void AccumulateFromParent(const BaseNode* parent);
    bool PlaysTransformChannel() const
    {
        return m_useTransformChannels && m_selectedChannel >= 0 && m_selectedChannel < m_transformChannels.GetCount();
    }
    void BuildRollingTrack(BaseNode* parent);
    void ApplyLocalTransformOverride();
    // S x R of the evaluated scale and rotation (no translation), from the
    // last one formed when both are bit for bit those it was formed from.
    Core::Matrix ScaleRotate(const Core::Vector3& scale, const Core::Vector3& rotation);
    // True when every listed envelope (transform and outputs) is a constant
    // that no Art-Net channel drives, so that its value holds until
    // something writes it.
    bool HoldsConstantEnvelopes() const;
};

// A run of plain visits over the lifetime of this object: a loop that
// evaluates the same subtrees several times in one frame, such as a
// skeleton's drive, opens one around its evaluations. While the run lasts,
// a plain node visited again at the same time, with nothing but plain
// visits and the loop's channel writes between, keeps the transform
// envelope values and local matrix its previous visit took instead of
// taking them again: nothing in a run writes them. Any other visit ends
// the run, and so does the loop's end. Every run has an id of its own in
// the process, so no node's stamp of an earlier run matches a later one.
class PlainVisitRun
{
public:
    explicit PlainVisitRun(TransformState& ctx) : m_ctx(ctx)
    {
        m_ctx.m_plainVisitRun = s_runs.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ~PlainVisitRun() { m_ctx.m_plainVisitRun = 0; }

    PlainVisitRun(const PlainVisitRun&) = delete;
    PlainVisitRun& operator=(const PlainVisitRun&) = delete;

private:
    TransformState& m_ctx;
    static inline std::atomic<uint64_t> s_runs{0};
};

} // namespace Halvenmark::Scenegraph
