// Two retargeting skeletons driving a rig of 300 nodes from one mocap
// stream, a frame an iteration, beside a plain program doing the same work
// on plain arrays: the stream's Catmull-Rom sampling of 59 bones, the name
// binding walk with 21 substring tests per node, the joints' matrix and
// quaternion chains, and per bound node the channel write and the world
// matrices of its subtree. The two sides take turns within each iteration.
// The engine side also counts the heap blocks one frame takes once three
// frames have run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/System/MocapRecording.h"
#include "PairedFrames.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Mocap/MocapStreamNode.h"
#include "Scenegraph/Mocap/PerceptionNeuronSkeletonNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/MocapTestData.h"

namespace Halvenmark::Bench {
namespace {

using Scenegraph::RetargetingSkeletonNode;

// Frames 0 to 239 carry stamps 0 to 239/60, so the recording loops after about 3.983 s, not after
// 4 s.
constexpr int32_t kFrames = 240;
constexpr int32_t kNodesPerCharacter = 150;
constexpr int32_t kLongTime = 1000000;
constexpr float kFrameStep = 1.0f / 60.0f;
constexpr int32_t kJoints = RetargetingSkeletonNode::kJointCount;

// A recording of kFrames frames at 60 per second whose bones turn and move
// smoothly.
std::vector<Core::MocapFrameRecord> MakeFrames()
{
    std::vector<Core::MocapFrameRecord> frames(kFrames);
    for (int32_t f = 0; f < kFrames; ++f)
    {
        frames[size_t(f)].m_time = f / 60.0;
        for (int32_t b = 0; b < Core::kMocapBoneCount; ++b)
        {
            // Bones sit 0.3 rad apart in phase, so no two neighbours hold the same pose. The angle
            // channels stay within 40, 30 and 20 degrees of zero, so two frames differ by at most
            // 80 degrees and Wrap leaves each difference as it is on this data.
            const float phase = 0.05f * float(f) + 0.3f * float(b);
            frames[size_t(f)].m_joints[b] = {std::sin(phase) * 5.0f, 10.0f + std::cos(phase), 0.5f,
                                             40.0f * std::sin(phase), 30.0f * std::cos(phase),
                                             20.0f * std::sin(2.0f * phase)};
        }
    }
    return frames;
}

// The names of one character: its 21 joints in a chain as a rig exporter
// names them ("prefix:Hips"), then filler nodes (meshes, fingers) that bind
// to nothing.
std::vector<std::string> CharacterNames(const char* prefix)
{
    std::vector<std::string> names;
    for (int32_t joint = 0; joint < kJoints; ++joint)
        names.push_back(std::string(prefix) + ":" + Scenegraph::PerceptionNeuronSkeletonNode::kJointNames[joint]);
    // The fillers take the running index as their number, from Detail21 to Detail149, so names
    // within a character stay unique.
    while (int32_t(names.size()) < kNodesPerCharacter)
        names.push_back(std::string(prefix) + ":Detail" + std::to_string(names.size()));
    return names;
}

// The parent of each node of a character: joints hang from their skeleton
// parent, filler nodes from the joints in turn.
std::vector<int32_t> CharacterParents()
{
    std::vector<int32_t> parents;
    for (int32_t joint = 0; joint < kJoints; ++joint)
        parents.push_back(RetargetingSkeletonNode::kParents[joint]);
    // The index modulo 21 spreads the fillers: node 21 hangs from joint 0, node 22 from joint 1
    // and the last, node 149, from joint 2. Entry i must describe the same node as entry i of
    // CharacterNames.
    while (int32_t(parents.size()) < kNodesPerCharacter)
        parents.push_back(int32_t(parents.size()) % kJoints);
    return parents;
}

// ---- Engine ---------------------------------------------------------------------------

struct EngineCharacter
{
    // Members are destroyed in reverse order: the skeleton that refers to the root goes first,
    // then the nodes, and the root last.
    Scenegraph::Node root;
    std::vector<std::unique_ptr<Scenegraph::Node>> nodes;
    Scenegraph::PerceptionNeuronSkeletonNode skeleton;
};

// The engine's half: one recording and one stream feed both skeletons, each of which drives its
// own 150 nodes. Rig, names and frames come from the same helpers as PlainFrame's, so a change to
// the workload belongs in those helpers.
class EngineFrame
{
public:
    EngineFrame()
    {
        m_ok = Halvenmark::Test::LoadRecording(m_recording, MakeFrames());
        m_stream.m_endTime = kLongTime;
        m_stream.m_recording = &m_recording;
        m_stream.m_interpolation = Scenegraph::MocapStreamNode::kCubic;
        const char* prefixes[2] = {"Left", "Right"};
        const std::vector<int32_t> parents = CharacterParents();
        for (int32_t c = 0; c < 2; ++c)
        {
            EngineCharacter& character = m_characters[c];
            character.root.m_endTime = kLongTime;
            const std::vector<std::string> names = CharacterNames(prefixes[c]);
            for (size_t i = 0; i < names.size(); ++i)
            {
                auto node = std::make_unique<Scenegraph::Node>();
                node->SetName(names[i].c_str());
                node->m_endTime = kLongTime;
                character.nodes.push_back(std::move(node));
            }
            // Linking waits until all nodes exist, so a parent may have a higher index than its
            // child.
            for (size_t i = 0; i < names.size(); ++i)
            {
                Scenegraph::BaseNode* parent = parents[i] < 0 ? static_cast<Scenegraph::BaseNode*>(&character.root)
                                                             : character.nodes[size_t(parents[i])].get();
                parent->AddChild(character.nodes[i].get());
            }
            character.skeleton.m_endTime = kLongTime;
            character.skeleton.m_hierarchyRoot.AddNode(&character.root);
            character.skeleton.m_mocapStream.AddNode(&m_stream);
        }
    }

    bool IsReady() const { return m_ok; }

    void Run()
    {
        // PlainFrame adds the same float step to its own clock, so the two sides sample the same
        // moments as long as they run equally often.
        m_time += kFrameStep;
        m_ctx.m_time = m_ctx.m_sceneTime = m_ctx.m_baseTime = m_time;
        m_ctx.m_timeStep = kFrameStep;
        // The stream goes first, so that both skeletons work from this frame's sample and not the
        // previous one.
        m_stream.Update(m_ctx, nullptr);
        for (EngineCharacter& character : m_characters)
            character.skeleton.Update(m_ctx, nullptr);
    }

    // The height of node 10 of the second character, read from the translation row.
    // PlainFrame::Checksum reads the same element, so the two can be compared.
    float Checksum() const { return m_characters[1].nodes[10]->m_worldMatrix.m[3][1]; }

private:
    bool m_ok = false;
    Core::MocapRecording m_recording;
    Scenegraph::MocapStreamNode m_stream;
    EngineCharacter m_characters[2];
    Scenegraph::RenderContext m_ctx;
    float m_time = 0.0f;
};

// ---- Plain ----------------------------------------------------------------------------

struct PlainSample
{
    // Channels 0 to 2 are the position and 3 to 5 the angles in degrees, in the order of the
    // recorded joint.
    float v[6];
};

struct PlainNode
{
    std::string name;
    int32_t parent = -1;
    std::vector<int32_t> children;
    Core::Matrix local;
    Core::Matrix world;
};

// The same work written out on arrays made once.
class PlainFrame
{
public:
    PlainFrame() : m_frames(MakeFrames())
    {
        const char* prefixes[2] = {"Left", "Right"};
        const std::vector<int32_t> parents = CharacterParents();
        for (int32_t c = 0; c < 2; ++c)
        {
            std::vector<PlainNode>& nodes = m_nodes[c];
            const std::vector<std::string> names = CharacterNames(prefixes[c]);
            nodes.resize(names.size());
            for (size_t i = 0; i < names.size(); ++i)
            {
                nodes[i].name = names[i];
                nodes[i].parent = parents[i];
                if (parents[i] >= 0)
                    nodes[size_t(parents[i])].children.push_back(int32_t(i));
                else
                    m_roots[c].push_back(int32_t(i));
            }
            // Clearing a vector keeps its capacity, so rebinding every frame takes no heap block
            // while at most eight nodes match a joint.
            for (auto& list : m_bound[c])
                list.reserve(8);
        }
        for (int32_t joint = 0; joint < kJoints; ++joint)
            m_bind[joint] = Scenegraph::PerceptionNeuronSkeletonNode::kBindRotations[joint];
        for (int32_t joint = 0; joint < kJoints; ++joint)
            m_bindQ[joint].SetFromMatrix(Scenegraph::SkeletonRig::MakeBindRotation(m_bind[joint]));
    }

    // The stream is sampled once for both characters, but the joints are formed again for each,
    // with the same result, because each skeleton's share of the work is counted. Bind and
    // FormJoints must both come before Drive, which reads their lists and rotations.
    void Run()
    {
        m_time += kFrameStep;
        SampleStream(double(m_time));
        for (int32_t c = 0; c < 2; ++c)
        {
            Bind(c);
            FormJoints();
            Drive(c);
        }
    }

    float Checksum() const { return m_nodes[1][10].world.m[3][1]; }

private:
    // Brings a difference of two angles to the short way round: from 170 to -170 the raw -340
    // becomes 20. One turn is added or taken off at most, so inputs are expected within a turn of
    // each other.
    static float Wrap(float d) { return d > 180.0f ? d - 360.0f : (d < -180.0f ? d + 360.0f : d); }

    void SampleStream(double time)
    {
        const int32_t n = int32_t(m_frames.size());
        const double duration = m_frames.back().m_time;
        // Playback loops: at 4 s, t is about 0.0167 s, close to frame 1. The duration must be
        // above zero, which takes at least two frames.
        const double t = std::fmod(time, duration);
        int32_t i = 0;
        while (i + 1 < n && m_frames[size_t(i + 1)].m_time <= t)
            ++i;
        // As t stays below the last stamp, i ends at 238 at most. There next is 239 and next2
        // wraps to frame 0; at i = 0 prev repeats frame 0 instead of wrapping back.
        const int32_t prev = i > 0 ? i - 1 : 0, next = (i + 1) % n, next2 = (next + 1) % n;
        const double from = m_frames[size_t(i)].m_time, to = m_frames[size_t(next)].m_time;
        const float f = to > from ? float((t - from) / (to - from)) : 0.0f;
        const float f2 = f * f, f3 = f2 * f;
        // The four weights add up to 1 for any f. At f = 0 only w1 is left, giving frame i
        // exactly; at f = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
        const float w0 = f2 - 0.5f * f3 - 0.5f * f, w1 = 1.5f * f3 - 2.5f * f2 + 1.0f,
                    w2 = 2.0f * f2 - 1.5f * f3 + 0.5f * f, w3 = 0.5f * f3 - 0.5f * f2;
        for (int32_t b = 0; b < Core::kMocapBoneCount; ++b)
        {
            // Each pointer is indexed from 0 to 5, which relies on the joint's six floats lying
            // one after another from x.
            const float* p[4] = {&m_frames[size_t(prev)].m_joints[b].x, &m_frames[size_t(i)].m_joints[b].x,
                                 &m_frames[size_t(next)].m_joints[b].x, &m_frames[size_t(next2)].m_joints[b].x};
            for (int32_t c = 0; c < 3; ++c)
                m_samples[b].v[c] = w0 * p[0][c] + w1 * p[1][c] + w2 * p[2][c] + w3 * p[3][c];
            for (int32_t c = 3; c < 6; ++c)
            {
                // The neighbours are restated relative to frame i before weighting, so a crossing
                // of 180 degrees does not swing through zero: with a = 170 and a next angle of
                // -170, w2 weights 190. The result may lie beyond 180.
                const float a = p[1][c];
                m_samples[b].v[c] = w1 * a + w0 * (a + Wrap(p[0][c] - a)) + w2 * (a + Wrap(p[2][c] - a)) +
                                    w3 * (a + Wrap(p[3][c] - a));
            }
        }
    }

    void Bind(int32_t c)
    {
        for (auto& list : m_bound[c])
            list.clear();
        for (int32_t root : m_roots[c])
            BindWalk(c, root);
    }

    // Visits a node before its children, so each joint's list holds ancestors ahead of their
    // descendants. The search does not stop at a match: a node whose name contains two joint names
    // is bound to both, and the prefix is searched too.
    void BindWalk(int32_t c, int32_t index)
    {
        const PlainNode& node = m_nodes[c][size_t(index)];
        for (int32_t joint = 0; joint < kJoints; ++joint)
            if (node.name.find(Scenegraph::PerceptionNeuronSkeletonNode::kJointNames[joint]) != std::string::npos)
                m_bound[c][joint].push_back(index);
        for (int32_t child : node.children)
            BindWalk(c, child);
    }

    void FormJoints()
    {
        // The drive order has to list a parent before its children, as a joint multiplies by its
        // parent's world; otherwise it would pick up the values of an earlier pass.
        for (const int32_t joint : RetargetingSkeletonNode::kDriveOrder)
        {
            const PlainSample& s = m_samples[RetargetingSkeletonNode::kSourceBones[joint]];
            Core::Matrix local;
            Core::MatrixRotationZXY(local, Core::MocapJointSample::ToRadians(s.v[4]),
                                    Core::MocapJointSample::ToRadians(s.v[3]),
                                    Core::MocapJointSample::ToRadians(s.v[5]));
            Core::Quaternion q;
            // Taken while the matrix is still a pure rotation; the position, scaled so that 10
            // becomes 0.1, is written afterwards.
            q.SetFromMatrix(local);
            local.m[3][0] = s.v[0] * 0.01f;
            local.m[3][1] = s.v[1] * 0.01f;
            local.m[3][2] = s.v[2] * 0.01f;
            const int32_t parent = RetargetingSkeletonNode::kParents[joint];
            // Matrices apply the left factor first, so the child stands left of its parent; the
            // quaternion product runs the other way round.
            m_worlds[joint] = parent < 0 ? local : local * m_worlds[parent];
            m_rotations[joint] = parent < 0 ? q : m_rotations[parent] * q;
        }
    }

    // Expects the parent's world to be current and works downwards from there. A node is
    // recomputed once for every binding on itself or an ancestor, so deep nodes are written
    // several times a frame.
    void UpdateWorlds(std::vector<PlainNode>& nodes, int32_t index)
    {
        PlainNode& node = nodes[size_t(index)];
        node.world = node.parent < 0 ? node.local : node.local * nodes[size_t(node.parent)].world;
        for (int32_t child : node.children)
            UpdateWorlds(nodes, child);
    }

    void Drive(int32_t c)
    {
        std::vector<PlainNode>& nodes = m_nodes[c];
        for (const int32_t joint : RetargetingSkeletonNode::kDriveOrder)
            for (const int32_t index : m_bound[c][joint])
            {
                PlainNode& node = nodes[size_t(index)];
                // Joint 0 takes its formed matrix whole, position included. The other joints get a
                // local made of rotations only.
                Core::Matrix local = m_worlds[0];
                if (joint != 0)
                {
                    Core::Quaternion parent;
                    if (node.parent >= 0)
                        parent.SetFromMatrix(nodes[size_t(node.parent)].world);
                    parent.Normalise();
                    parent.Invert();
                    Core::Matrix b, q, p;
                    b.SetRotationQuaternion(m_bindQ[joint]);
                    q.SetRotationQuaternion(m_rotations[joint]);
                    p.SetRotationQuaternion(parent);
                    // Bind rotation first, then the joint's world rotation, then the inverse of
                    // the parent's. UpdateWorlds multiplies by the parent's world again, which
                    // cancels p and leaves b * q as the node's world rotation.
                    local = b * q * p;
                }
                node.local = local;
                // The subtree is refreshed at once because joints further down the drive order
                // read their parent's world above.
                UpdateWorlds(nodes, index);
            }
    }

    std::vector<Core::MocapFrameRecord> m_frames;
    PlainSample m_samples[Core::kMocapBoneCount] = {};
    std::vector<PlainNode> m_nodes[2];
    std::vector<int32_t> m_roots[2];
    std::vector<int32_t> m_bound[2][kJoints];
    RetargetingSkeletonNode::BindRotation m_bind[kJoints] = {};
    Core::Quaternion m_bindQ[kJoints];
    Core::Matrix m_worlds[kJoints];
    Core::Quaternion m_rotations[kJoints];
    float m_time = 0.0f;
};

void BM_TwoSkeletonsDrivingA300NodeRig(benchmark::State& state)
{
    EngineFrame engine;
    PlainFrame plain;
    if (!engine.IsReady())
    {
        state.SkipWithError("the recording could not be built");
        return;
    }
    RunPairedFrames(state, engine, plain);
}
// Manual time makes the library report the durations handed to it, since one iteration holds the
// turns of both sides.
BENCHMARK(BM_TwoSkeletonsDrivingA300NodeRig)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace Halvenmark::Bench
