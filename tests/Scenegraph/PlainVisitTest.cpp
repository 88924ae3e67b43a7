#include <array>
#include <bit>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Mocap/SkeletonRig.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// A node of a derived type that changes nothing: it always takes the base
// traversal, where a plain node of the same setup may take the plain visit.
class BaseVisitNode : public Node
{
};

void ExpectSameBits(float actual, float expected, const char* what)
{
    EXPECT_EQ(std::bit_cast<uint32_t>(actual), std::bit_cast<uint32_t>(expected)) << what;
}

void ExpectSameBits(const Core::Matrix& actual, const Core::Matrix& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
        ExpectSameBits(actual.Data()[i], expected.Data()[i], what);
}

void ExpectSameBits(const Core::Vector3& actual, const Core::Vector3& expected, const char* what)
{
    for (int c = 0; c < 3; ++c)
        ExpectSameBits(actual[c], expected[c], what);
}

// Every field an evaluation writes on a node.
void ExpectSameVisit(const Node& actual, const Node& expected)
{
    for (int32_t i = 0; i < Node::TransformEnvelopeCount; ++i)
        ExpectSameBits(actual.m_transform[i].m_currentValue, expected.m_transform[i].m_currentValue,
                       actual.m_transform[i].m_name);
    for (int32_t c = 0; c < 3; ++c)
    {
        ExpectSameBits(actual.m_worldPositionOutputs[c].m_currentValue,
                       expected.m_worldPositionOutputs[c].m_currentValue, actual.m_worldPositionOutputs[c].m_name);
        ExpectSameBits(actual.m_worldPositionOutputs[c].m_value, expected.m_worldPositionOutputs[c].m_value,
                       actual.m_worldPositionOutputs[c].m_name);
    }
    ExpectSameBits(actual.m_localTime, expected.m_localTime, "local time");
    ExpectSameBits(actual.m_worldMatrix, expected.m_worldMatrix, "world");
    ExpectSameBits(actual.m_prevWorldMatrix, expected.m_prevWorldMatrix, "previous world");
    ExpectSameBits(actual.m_localTransform, expected.m_localTransform, "local");
    ExpectSameBits(actual.m_inheritedParentLocal, expected.m_inheritedParentLocal, "inherited parent local");
    ExpectSameBits(actual.m_parentTransform, expected.m_parentTransform, "parent transform");
    ExpectSameBits(actual.m_evaluatedPosition, expected.m_evaluatedPosition, "evaluated position");
    ExpectSameBits(actual.m_evaluatedRotation, expected.m_evaluatedRotation, "evaluated rotation");
    ExpectSameBits(actual.m_evaluatedScale, expected.m_evaluatedScale, "evaluated scale");
    ExpectSameBits(actual.m_accumulatedRotation, expected.m_accumulatedRotation, "accumulated rotation");
    ExpectSameBits(actual.m_accumulatedScale, expected.m_accumulatedScale, "accumulated scale");
}

void ExpectSameContext(const TransformState& actual, const TransformState& expected)
{
    ExpectSameBits(actual.m_worldMatrix, expected.m_worldMatrix, "context world");
    ExpectSameBits(actual.m_localMatrix, expected.m_localMatrix, "context local");
    ExpectSameBits(actual.m_parentMatrix, expected.m_parentMatrix, "context parent");
    ExpectSameBits(actual.m_prevWorldMatrix, expected.m_prevWorldMatrix, "context previous world");
    ExpectSameBits(actual.m_time, expected.m_time, "context time");
    ExpectSameBits(actual.m_prevTime, expected.m_prevTime, "context previous time");
    ExpectSameBits(actual.m_baseTime, expected.m_baseTime, "context base time");
}

// What the nodes of one tree point at: a look-at target, a modifier, a
// motion source and so on. Each tree has its own, set up alike.
struct Others
{
    Node m_other;
    BaseModifierNode m_modifier;
    int32_t m_clock = 0;

    Others()
    {
        m_other.m_endTime = kLongTime;
        m_other.m_worldMatrix.SetTranslation(3.0f, -1.0f, 4.0f);
        m_other.m_localTransform.SetTranslation(0.5f, 2.0f, 0.0f);
        m_other.m_transform[Node::PositionY].m_currentValue = 5.0f;
        m_other.m_accumulatedRotation = Core::Vector3(0.1f, 0.2f, 0.3f);
        m_modifier.m_endTime = kLongTime;
    }
};

// A parent (not evaluated: its matrices are set by hand, as a driven node's
// parent holds them), the node under test, and two children under it that
// are plain throughout, so that each visit reads what the previous wrote.
template <typename NodeType>
struct Tree
{
    Others m_others;
    NodeType m_parent;
    NodeType m_node;
    NodeType m_children[2];

    Tree()
    {
        for (Node* node : {static_cast<Node*>(&m_parent), static_cast<Node*>(&m_node),
                           static_cast<Node*>(&m_children[0]), static_cast<Node*>(&m_children[1])})
            node->m_endTime = kLongTime;
        m_parent.m_worldMatrix = Core::Matrix(0.0f, 1.0f, 0.0f, 0.0f, -2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f,
                                              1.0f, 2.0f, 3.0f, 1.0f);
        m_parent.m_prevWorldMatrix.SetTranslation(-1.0f, 0.25f, 8.0f);
        m_parent.m_localTransform.SetTranslation(4.0f, 0.0f, -3.0f);
        m_parent.m_evaluatedPosition = Core::Vector3(4.0f, 0.0f, -3.0f);
        m_parent.m_evaluatedRotation = Core::Vector3(0.3f, -0.2f, 0.1f);
        m_parent.m_evaluatedScale = Core::Vector3(1.0f, 2.0f, 0.5f);
        m_parent.AddChild(&m_node);
        m_node.AddChild(&m_children[0]);
        m_node.AddChild(&m_children[1]);
        SetComponents(m_node, 0.0f);
        SetComponents(m_children[0], 1.0f);
        KeyLinear(m_children[1].m_transform[Node::RotationBank], {{0.0f, 0.0f}, {2.0f, 1.0f}});
        KeyLinear(m_children[1].m_transform[Node::PositionZ], {{0.0f, -1.0f}, {1.0f, 3.0f}});
    }

    static void SetComponents(Node& node, float shift)
    {
        const float values[Node::TransformEnvelopeCount] = {1.0f, -2.0f, 0.5f, 0.3f, -0.7f, 1.1f, 2.0f, 0.5f, 1.5f};
        for (int32_t i = 0; i < Node::TransformEnvelopeCount; ++i)
            node.m_transform[i].SetValue(values[i] + shift);
    }
};

struct Case
{
    const char* m_name;
    // The node under test, the other nodes of its tree.
    void (*m_setUp)(Node& node, Others& others);
    // Between the rounds of evaluations: often lifts the setup, so that a
    // node moves between the two traversals.
    void (*m_edit)(Node& node, Others& others);
};

const Case kCases[] = {
    {"constants", [](Node&, Others&) {},
     [](Node& node, Others&) {
         node.m_transform[Node::ScaleY].SetValue(3.0f);
         node.m_transform[Node::RotationBank].m_currentValue = 9.0f;
         node.m_worldPositionOutputs[1].m_value = -4.0f;
     }},
    {"keys", [](Node& node, Others&) { KeyLinear(node.m_transform[Node::PositionX], {{0.0f, 0.0f}, {1.0f, 10.0f}}); },
     [](Node& node, Others&) { node.m_transform[Node::PositionX].SetKeyframes(nullptr, 2.0f, 0, 1.0f, 0.0f); }},
    {"start time", [](Node& node, Others&) { node.SetStartTime(50); },
     [](Node& node, Others&) { node.SetStartTime(0); }},
    {"time window", [](Node& node, Others&) { node.SetEndTime(60); },
     [](Node& node, Others&) { node.SetEndTime(kLongTime); }},
    {"subtree disabled", [](Node& node, Others&) { node.m_subtreeEnabled = false; },
     [](Node& node, Others&) { node.m_subtreeEnabled = true; }},
    {"external clock", [](Node& node, Others& others) { node.m_externalClock = &others.m_clock; },
     [](Node& node, Others&) { node.m_externalClock = nullptr; }},
    {"scene time", [](Node& node, Others&) { node.m_inheritTime = 0; },
     [](Node& node, Others&) { node.m_inheritTime = 1; }},
    {"remapped child time",
     [](Node& node, Others&) {
         node.m_remapsChildTime = 1;
         node.SetStartTime(30);
     },
     [](Node& node, Others&) { node.m_remapsChildTime = 0; }},
    {"partial inheritance", [](Node& node, Others&) { node.m_inheritMask = 0x1ff & ~(1u << 4) & ~(1u << 7); },
     [](Node& node, Others&) { node.m_inheritMask = Node::kInheritAll; }},
    {"world position only", [](Node& node, Others&) { node.m_inheritMask = Node::kWorldPositionOnlyBit | 7u; },
     [](Node& node, Others&) { node.m_inheritMask = Node::kInheritAll; }},
    {"transform channel",
     [](Node& node, Others&) {
         TransformChannel* channel = node.GetOrCreateTransformChannel(0);
         channel->m_base.SetTranslation(1.0f, 2.0f, 3.0f);
         Core::Matrix keys[2];
         keys[0].SetTranslation(-1.0f, 0.0f, 2.0f);
         keys[1].SetScaling(2.0f, 0.5f, 1.0f);
         channel->SetKeys(keys, 2);
         channel->m_rate = 2.0f;
         node.SelectTransformChannel(0);
         node.m_useTransformChannels = 1;
     },
     [](Node& node, Others&) { node.m_useTransformChannels = 0; }},
    {"channels without a channel", [](Node& node, Others&) { node.m_useTransformChannels = 1; },
     [](Node& node, Others&) { node.m_useTransformChannels = 0; }},
    {"motion source",
     [](Node& node, Others& others) {
         node.m_motionSource = &others.m_other;
         node.m_channelMap[Node::PositionX].m_source = Node::PositionY;
         node.m_channelMap[Node::PositionX].m_factor = 2.0f;
     },
     [](Node& node, Others&) { node.m_motionSource = nullptr; }},
    {"heading source",
     [](Node& node, Others& others) {
         node.m_headingSource = &others.m_other;
         node.m_rollingTrack.SetValue(0.4f);
     },
     [](Node& node, Others&) { node.m_headingSource = nullptr; }},
    {"bank source", [](Node& node, Others& others) { node.m_bankSource = &others.m_other; },
     [](Node& node, Others&) { node.m_bankSource = nullptr; }},
    {"look-at target", [](Node& node, Others& others) { node.m_lookAtTarget = &others.m_other; },
     [](Node& node, Others&) { node.m_lookAtTarget = nullptr; }},
    {"target node link", [](Node& node, Others& others) { node.m_targetNode.AddNode(&others.m_other); },
     [](Node& node, Others&) { node.m_targetNode.ClearNodes(); }},
    {"transform modifier",
     [](Node& node, Others& others) {
         others.m_other.m_transformModifierMode = Node::AddToWorld;
         node.m_transformModifiers.AddNode(&others.m_other);
     },
     [](Node& node, Others&) { node.m_transformModifiers.ClearNodes(); }},
    {"local override", [](Node& node, Others& others) { node.m_localTransformOverride.AddNode(&others.m_other); },
     [](Node& node, Others&) { node.m_localTransformOverride.ClearNodes(); }},
    {"pivot",
     [](Node& node, Others&) {
         node.SetPivotRotation(Core::Vector3(0.4f, 0.0f, 0.2f));
         node.UpdatePivotTransform();
     },
     [](Node& node, Others&) {
         node.SetPivotRotation(Core::Vector3());
         node.UpdatePivotTransform();
     }},
    {"position-only pivot",
     [](Node& node, Others&) {
         node.SetPivotPosition(Core::Vector3(1.0f, 0.0f, 2.0f));
         node.m_pivotPositionOnly = 1;
     },
     [](Node& node, Others&) { node.m_pivotPositionOnly = 0; }},
    {"linked envelope", [](Node& node, Others& others) { node.ConnectInputByName(&others.m_other, "Position Y"); },
     [](Node& node, Others&) { node.m_transform[Node::PositionY].m_input.ClearNodes(); }},
    {"modifier input", [](Node& node, Others& others) { node.ConnectInputByName(&others.m_modifier, "Scale X"); },
     [](Node& node, Others&) { node.m_transform[Node::ScaleX].m_inputKind = Core::Envelope::InputKind::None; }},
    {"output driven",
     [](Node& node, Others& others) { node.ConnectInputByName(&others.m_other, "Get World Position Y"); },
     [](Node& node, Others&) { node.m_worldPositionOutputs[1].m_input.ClearNodes(); }},
};

TEST(PlainVisitTest, WritesWhatTheBaseVisitWritesForEverySetup)
{
    // A tree of plain nodes and the same tree of a derived type evaluated in
    // lockstep: whichever traversal each node of the first takes (the setup
    // decides), both end every evaluation with the same bits in every field
    // written, on every node and in the context; and again after an edit
    // that moves the node under test between the traversals.
    for (const Case& test : kCases)
    {
        SCOPED_TRACE(test.m_name);
        auto plain = std::make_unique<Tree<Node>>();
        auto base = std::make_unique<Tree<BaseVisitNode>>();
        test.m_setUp(plain->m_node, plain->m_others);
        test.m_setUp(base->m_node, base->m_others);
        for (int32_t round = 0; round < 2; ++round)
        {
            if (round == 1)
            {
                test.m_edit(plain->m_node, plain->m_others);
                test.m_edit(base->m_node, base->m_others);
            }
            for (const float time : {-0.5f, 0.0f, 0.25f, 0.25f, 0.75f, 1.5f})
            {
                SCOPED_TRACE(::testing::Message() << "round " << round << ", time " << time);
                // The time passed down differs from the scene's, as below a
                // node with a time rule of its own.
                TransformState plainState = TransformState::AtTime(time, 0.125);
                plainState.m_time = time + 0.375f;
                plainState.m_prevTime = time + 0.25f;
                TransformState baseState = plainState;
                plain->m_node.EvaluateSubtree(&plain->m_parent, plainState);
                base->m_node.EvaluateSubtree(&base->m_parent, baseState);
                ExpectSameContext(plainState, baseState);
                ExpectSameVisit(plain->m_node, base->m_node);
                for (int32_t i = 0; i < 2; ++i)
                    ExpectSameVisit(plain->m_children[i], base->m_children[i]);
            }
        }
    }
}

// A node of a derived type with a traversal of its own, which writes a
// constant of another node directly, as any node's code may.
class WriterNode : public Node
{
public:
    void EvaluateSubtree(BaseNode*, TransformState&) override
    {
        if (m_target)
            m_target->m_transform[Node::PositionX].m_value += 0.5f;
    }

    Node* m_target = nullptr;
};

// Two joints, b below a, driven a, b, a in each frame's run, as a skeleton
// drives its rig: the nodes below them are visited several times a run.
template <typename NodeType>
struct DrivenRig
{
    NodeType m_root;
    NodeType m_a;
    NodeType m_constant;
    NodeType m_banked;
    NodeType m_keyed;
    NodeType m_b;
    NodeType m_belowB;
    NodeType m_keyedBelowB;
    WriterNode m_writer;

    DrivenRig()
    {
        for (Node* node : Nodes())
            node->m_endTime = kLongTime;
        m_writer.m_endTime = kLongTime;
        m_root.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        m_root.m_localTransform.SetTranslation(1.0f, 2.0f, 3.0f);
        m_root.AddChild(&m_a);
        m_a.AddChild(&m_constant);
        m_a.AddChild(&m_banked);
        m_a.AddChild(&m_keyed);
        m_a.AddChild(&m_b);
        m_b.AddChild(&m_belowB);
        m_b.AddChild(&m_keyedBelowB);
        Tree<NodeType>::SetComponents(m_constant, 0.0f);
        Tree<NodeType>::SetComponents(m_banked, 0.5f);
        Tree<NodeType>::SetComponents(m_belowB, 1.0f);
        m_belowB.SetStartTime(30);
        KeyLinear(m_keyed.m_transform[Node::PositionZ], {{0.0f, -1.0f}, {1.0f, 3.0f}});
        KeyLinear(m_keyedBelowB.m_transform[Node::RotationBank], {{0.0f, 0.0f}, {1.0f, 2.0f}});
    }

    std::array<Node*, 7> Nodes() { return {&m_a, &m_constant, &m_banked, &m_keyed, &m_b, &m_belowB, &m_keyedBelowB}; }
};

// What the cases set up, of either rig.
struct RigParts
{
    Node& m_constant;
    Node& m_banked;
    Node& m_b;
    Node& m_keyedBelowB;
    WriterNode& m_writer;

    template <typename NodeType>
    explicit RigParts(DrivenRig<NodeType>& rig)
        : m_constant(rig.m_constant), m_banked(rig.m_banked), m_b(rig.m_b), m_keyedBelowB(rig.m_keyedBelowB),
          m_writer(rig.m_writer)
    {
    }
};

struct RunCase
{
    const char* m_name;
    void (*m_setUp)(RigParts rig);
    // Between frames, outside any run.
    void (*m_betweenFrames)(RigParts rig, int32_t frame);
};

const RunCase kRunCases[] = {
    {"constants and keys", [](RigParts) {}, [](RigParts, int32_t) {}},
    // The bank source, keyed, moves in the run after the banked node's
    // first visit of it.
    {"bank source moved in the run", [](RigParts rig) { rig.m_banked.m_bankSource = &rig.m_keyedBelowB; },
     [](RigParts, int32_t) {}},
    {"a derived node writes a constant",
     [](RigParts rig) {
         rig.m_writer.m_target = &rig.m_constant;
         rig.m_b.AddChild(&rig.m_writer);
     },
     [](RigParts, int32_t) {}},
    {"a keyed output",
     [](RigParts rig) { KeyLinear(rig.m_constant.m_worldPositionOutputs[2], {{0.0f, 1.0f}, {1.0f, -1.0f}}); },
     [](RigParts, int32_t) {}},
    {"written between runs", [](RigParts) {},
     [](RigParts rig, int32_t frame) {
         rig.m_constant.m_transform[Node::PositionY].m_value = 0.25f * float(frame);
         rig.m_constant.m_transform[Node::ScaleX].m_currentValue = 7.0f;
     }},
};

TEST(PlainVisitTest, RepeatedVisitsOfARunWriteWhatTheBaseVisitsWrite)
{
    // The same driven rig of plain nodes and of the derived type, driven in
    // lockstep over four frames (two at one time): after every drive every
    // node and the context hold the same bits, whatever ran in the run or
    // between the runs.
    for (const RunCase& test : kRunCases)
    {
        SCOPED_TRACE(test.m_name);
        auto plain = std::make_unique<DrivenRig<Node>>();
        auto base = std::make_unique<DrivenRig<BaseVisitNode>>();
        test.m_setUp(RigParts(*plain));
        test.m_setUp(RigParts(*base));
        auto plainContext = std::make_unique<RenderContext>();
        auto baseContext = std::make_unique<RenderContext>();
        const float times[] = {0.1f, 0.2f, 0.2f, 0.4f};
        for (int32_t frame = 0; frame < 4; ++frame)
        {
            test.m_betweenFrames(RigParts(*plain), frame);
            test.m_betweenFrames(RigParts(*base), frame);
            for (RenderContext* ctx : {plainContext.get(), baseContext.get()})
            {
                ctx->m_time = ctx->m_sceneTime = ctx->m_baseTime = times[frame];
                ctx->m_timeStep = 0.1f;
            }
            const PlainVisitRun plainRun(*plainContext);
            const PlainVisitRun baseRun(*baseContext);
            for (int32_t drive = 0; drive < 3; ++drive)
            {
                SCOPED_TRACE(::testing::Message() << "frame " << frame << ", drive " << drive);
                Core::Matrix local;
                Core::MatrixRotationZXY(local, 0.1f * float(frame + drive), 0.2f, -0.3f * float(drive));
                local.m[3][0] = float(drive);
                SkeletonRig::Drive(drive == 1 ? plain->m_b : plain->m_a, local, *plainContext);
                SkeletonRig::Drive(drive == 1 ? base->m_b : base->m_a, local, *baseContext);
                ExpectSameContext(*plainContext, *baseContext);
                const std::array<Node*, 7> plainNodes = plain->Nodes(), baseNodes = base->Nodes();
                for (size_t i = 0; i < plainNodes.size(); ++i)
                    ExpectSameVisit(*plainNodes[i], *baseNodes[i]);
            }
        }
    }
}

} // namespace
} // namespace Halvenmark::Scenegraph
