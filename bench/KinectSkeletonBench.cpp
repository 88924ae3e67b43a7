// The depth-camera skeleton path at six tracked bodies of 25 joints a
// frame, beside plain programs doing the same work on plain arrays.
//
// BM_JointFilterSixBodies: six joint filters of 25 joints, one update each
// per frame, against one plain loop running the same pass-through,
// midpoint, jitter pull and smoothing over the 150 joints.
//
// BM_Kinect2SkeletonSixBodies: the frame start's body copy and six Kinect2
// skeleton nodes, each following its own body and driving a rig of 25
// bones bound by name (the bracketed joints by link), against a plain
// program doing the same: the body copy with its validity, the name binding
// walk with 25 substring tests per rig node, the smoothing, the derived
// rotations, the joint matrices and world rotations, and per bone its local
// matrix under its parent and its world matrix.
//
// The two sides take turns within each iteration; the engine side also
// counts the heap blocks one frame takes once three frames have run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Kinect2Manager.h"
#include "D3D11/Kinect2Handler.h"
#include "Devices/JointFilter.h"
#include "Fwd/Mocap/KinectSkeletonNodes.h"
#include "PairedFrames.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Bench {
namespace {

using Core::Matrix;
using Core::Quaternion;
using Core::Vector3;
using Scenegraph::Kinect2SkeletonNode;

// Both counts come from the engine's own types, so the plain arrays follow if either changes. At 6
// bodies and 25 joints the flat arrays hold 150 entries.
constexpr int32_t kBodies = Kinect2Device::kBodyCount;
constexpr int32_t kJoints = Kinect2SkeletonNode::kJointCount;
constexpr int32_t kLongTime = 1000000;
constexpr float kFrameStep = 1.0f / 60.0f;
constexpr float kSmoothing = 0.5f;
// Measured in the units of the raw positions, because the plain side filters before it multiplies
// by kScale.
constexpr float kJitterRadius = 0.025f;
constexpr float kScale = 0.01f;

// Where joint j of body b is on frame f: a slow sway with a jitter smaller
// than the radius on every other frame, so both branches of the filter run.
void BodyAt(int32_t f, int32_t b, float (&positions)[kJoints][3], float (&orientations)[kJoints][4])
{
    for (int32_t j = 0; j < kJoints; ++j)
    {
        // Joints are 0.4 and bodies 1.0 radian apart, so they do not all move alike. The result
        // depends only on the frame, body and joint, so two callers at the same frame number get
        // the same pose.
        const float phase = 0.02f * float(f) + 0.4f * float(j) + float(b);
        const float jitter = (f % 2) ? 0.004f : 0.0f;
        positions[j][0] = 30.0f * std::sin(phase) + 10.0f * float(j) + jitter;
        positions[j][1] = 100.0f + 8.0f * float(j) + 5.0f * std::cos(phase);
        positions[j][2] = 200.0f * float(b) + 3.0f * std::sin(2.0f * phase);
        const float half = 0.3f * std::sin(phase);
        const float s = std::sin(half);
        // The axis (0, 0.6, 0.8) has length 1, since 0.36 + 0.64 = 1, so sine and cosine of the
        // half angle give a unit quaternion without normalising.
        orientations[j][0] = 0.0f;
        orientations[j][1] = s * 0.6f;
        orientations[j][2] = s * 0.8f;
        orientations[j][3] = std::cos(half);
    }
}

// A parameter the caller chose, as unknown to the compiler as the engine's
// parameters are.
float ChosenValue(float value)
{
    // A volatile has to be read from memory, so the compiler cannot treat the result as a known
    // constant even when the caller passes one.
    const volatile float chosen = value;
    return chosen;
}

// ---- The plain filter -----------------------------------------------------------------

// The filter's arithmetic on flat arrays of all joints. Its parameters are
// values of the run, as the skeleton's animated "Smoothing" is, not
// constants the compiler could fold into the loop.
class PlainFilter
{
public:
    PlainFilter(int32_t joints, float smoothing, float jitterRadius)
        : m_raw(size_t(joints)), m_filtered(size_t(joints)), m_frames(size_t(joints)), m_smoothing(smoothing),
          m_jitterRadius(jitterRadius)
    {
    }

    // Filters count joints into the slots from first onwards; the caller must keep first + count
    // within the size given at construction. Each slot steps through its own states: the first
    // sample passes unchanged, the second is averaged with the first, and later ones get the
    // jitter pull and the smoothing.
    void Update(int32_t first, const float (*positions)[3], const float (*orientations)[4], int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const size_t at = size_t(first + i);
            const Vector3 p(positions[i][0], positions[i][1], positions[i][2]);
            const Quaternion q(orientations[i][0], orientations[i][1], orientations[i][2], orientations[i][3]);
            Vector3 fp = p;
            Quaternion fq = q;
            if (m_frames[at] == 0)
            {
                m_frames[at] = 1;
            }
            else if (m_frames[at] == 1)
            {
                // The average uses the raw previous sample: 10.0 followed by 10.4 gives 10.2. This
                // is the only branch that reads m_raw.
                fp = (p + m_raw[at].p) * 0.5f;
                Quaternion::Slerp(fq, Quaternion(), q * m_raw[at].q, 0.5f);
                m_frames[at] = 2;
            }
            else
            {
                // A reference into m_filtered, so the slot may be overwritten only after the last
                // use of last, at the end of the loop body.
                const Pose& last = m_filtered[at];
                const float d = (p - last.p).Length();
                if (d <= m_jitterRadius)
                {
                    // The closer the new sample is to the last output, the stronger the pull back.
                    // At a distance of 0.0125 with a radius of 0.025, t is 0.5 and the sample
                    // moves halfway; at the radius itself t is 0 and it stays put.
                    const float t = 1.0f - d / m_jitterRadius;
                    fp = p * (1.0f - t) + last.p * t;
                    Quaternion::Slerp(fq, q, last.q, t);
                }
                // Smoothing works on the pulled value. With 0.5 here and t at 0.5 above, the
                // output moves only a quarter of the way to the new sample, 0.003125 of the
                // 0.0125.
                fp = fp * (1.0f - m_smoothing) + last.p * m_smoothing;
                Quaternion::Slerp(fq, fq, last.q, m_smoothing);
                fq.Normalise();
            }
            // The raw sample is stored and not the filtered one, so that the second update
            // averages two true inputs.
            m_raw[at] = {p, q};
            m_filtered[at] = {fp, fq};
        }
    }

    struct Pose
    {
        Vector3 p;
        Quaternion q;
    };
    const Pose& Filtered(int32_t at) const { return m_filtered[size_t(at)]; }

private:
    std::vector<Pose> m_raw;
    std::vector<Pose> m_filtered;
    std::vector<int32_t> m_frames;
    float m_smoothing;
    float m_jitterRadius;
};

// ---- Filter benchmark -----------------------------------------------------------------

struct FilterBodies
{
    // Advances before it writes, so the first pose is that of frame 1. Each side owns one of
    // these, and they stay in step as long as both sides run equally often.
    void Next()
    {
        ++m_frame;
        for (int32_t b = 0; b < kBodies; ++b)
            BodyAt(m_frame, b, m_positions[b], m_orientations[b]);
    }

    int32_t m_frame = 0;
    float m_positions[kBodies][kJoints][3] = {};
    float m_orientations[kBodies][kJoints][4] = {};
};

class EngineFilterFrame
{
public:
    EngineFilterFrame()
    {
        for (Core::JointFilter& filter : m_filters)
        {
            filter.Init(kJoints);
            // Only the smoothing and the jitter radius are set. The other three parameters are
            // zero, as the plain filter has nothing that corresponds to them.
            filter.SetParameters(kSmoothing, 0.0f, 0.0f, kJitterRadius, 0.0f);
        }
    }

    void Run()
    {
        m_bodies.Next();
        for (int32_t b = 0; b < kBodies; ++b)
            m_filters[b].Update(m_bodies.m_positions[b], m_bodies.m_orientations[b]);
    }

    // Folds one position and one rotation of each body into a number. The plain side adds the same
    // joints in the same order, so the two sums can be compared.
    float Checksum() const
    {
        float sum = 0.0f;
        for (const Core::JointFilter& filter : m_filters)
            sum += filter.GetOutput()[kJoints - 1].m_position.x + filter.GetOutput()[3].m_orientation.w;
        return sum;
    }

private:
    FilterBodies m_bodies;
    Core::JointFilter m_filters[kBodies];
};

class PlainFilterFrame
{
public:
    void Run()
    {
        m_bodies.Next();
        for (int32_t b = 0; b < kBodies; ++b)
            m_filter.Update(b * kJoints, m_bodies.m_positions[b], m_bodies.m_orientations[b], kJoints);
    }

    float Checksum() const
    {
        float sum = 0.0f;
        // One filter holds all bodies, so joint j of body b is at b * 25 + j: for body 2 the two
        // joints read are 74 and 53.
        for (int32_t b = 0; b < kBodies; ++b)
            sum += m_filter.Filtered(b * kJoints + kJoints - 1).p.x + m_filter.Filtered(b * kJoints + 3).q.w;
        return sum;
    }

private:
    FilterBodies m_bodies;
    // The parameters go through ChosenValue so that the compiler cannot fold them into the loop.
    PlainFilter m_filter{kBodies * kJoints, ChosenValue(kSmoothing), ChosenValue(kJitterRadius)};
};

void BM_JointFilterSixBodies(benchmark::State& state)
{
    EngineFilterFrame engine;
    PlainFilterFrame plain;
    RunPairedFrames(state, engine, plain);
}
// With manual time, the reported figure is what is set for each iteration inside the paired run,
// not the length of the whole iteration, which holds both sides.
BENCHMARK(BM_JointFilterSixBodies)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Skeleton benchmark: the engine ---------------------------------------------------

// The source of bodies both sides read: the device's six records, moved
// every frame as a camera thread would.
void WriteDeviceBodies(Kinect2Device& device, int32_t frame)
{
    float positions[kJoints][3];
    float orientations[kJoints][4];
    for (int32_t b = 0; b < kBodies; ++b)
    {
        BodyAt(frame, b, positions, orientations);
        Kinect2Body& body = device.m_bodies[b];
        // Copies whole arrays, 300 bytes of positions and 400 of orientations, so the body's
        // fields must have the same layout as the local arrays.
        std::memcpy(body.m_jointPositions, positions, sizeof(positions));
        std::memcpy(body.m_jointOrientations, orientations, sizeof(orientations));
        // The age goes back to zero with each write, which marks the body as fresh. The copy step
        // counts it up again.
        body.m_tracked = 1;
        body.m_age = 0;
    }
}

bool IsBracketed(const char* name)
{
    // Tests the first character only. Such joints cannot be found by name in the rig, so both
    // sides call their bones Rig:Joint plus the number and connect them directly.
    return name[0] == '<' || name[0] == '_';
}

// Members are destroyed in reverse, so the skeleton goes first, while the bones and the root it is
// linked to still exist.
struct EngineCharacter
{
    Scenegraph::Node root;
    std::unique_ptr<Scenegraph::Bone> bones[kJoints];
    Fwd::Kinect2SkeletonNode skeleton;
};

class EngineSkeletonFrame
{
public:
    EngineSkeletonFrame()
    {
        m_manager.m_devices.push_back(std::make_unique<Kinect2Device>());
        // A plain pointer to the device that the manager owns. It stays valid if the vector grows,
        // because only the unique_ptr moves and not the device.
        m_device = m_manager.m_devices.back().get();
        for (int32_t b = 0; b < kBodies; ++b)
        {
            EngineCharacter& character = m_characters[b];
            character.root.m_endTime = kLongTime;
            for (int32_t j = 0; j < kJoints; ++j)
            {
                const char* joint = Kinect2SkeletonNode::kJoints[j].m_name;
                auto bone = std::make_unique<Scenegraph::Bone>();
                bone->SetName(IsBracketed(joint) ? (std::string("Rig:Joint") + std::to_string(j)).c_str()
                                                 : (std::string("Rig:") + joint).c_str());
                bone->m_endTime = kLongTime;
                // The root is handed the bone's address before the bone moves into the array.
                // Moving a unique_ptr leaves the object where it is, so the address still holds.
                character.root.AddChild(bone.get());
                if (IsBracketed(joint))
                    character.skeleton.GetJointInput(j).AddNode(bone.get());
                character.bones[j] = std::move(bone);
            }
            Kinect2SkeletonNode& skeleton = character.skeleton;
            skeleton.m_endTime = kLongTime;
            skeleton.m_hierarchyRoot.AddNode(&character.root);
            skeleton.m_useActiveSkeleton = 0;
            // Each skeleton is given its own body by index, so the six characters do not follow
            // the same one.
            skeleton.m_avatarIndex = b;
            skeleton.m_rotateBindPose = 1;
            skeleton.m_deriveRotations = 1;
            skeleton.m_inputSkeletonScale.m_currentValue = kScale;
            skeleton.m_smoothing.m_currentValue = kSmoothing;
            skeleton.ResetState();
        }
    }

    void Run()
    {
        ++m_frame;
        // The new poses have to be in the device before CopyBodies, and the copy has to be done
        // before the skeletons update; otherwise they would work on the poses of the frame before.
        WriteDeviceBodies(*m_device, m_frame);
        m_time += kFrameStep;
        m_ctx.m_time = m_ctx.m_sceneTime = m_ctx.m_baseTime = m_time;
        m_ctx.m_timeStep = kFrameStep;
        m_handler.CopyBodies();
        for (EngineCharacter& character : m_characters)
            character.skeleton.Update(m_ctx, nullptr);
    }

    float Checksum() const
    {
        float sum = 0.0f;
        // Takes the x translation of the last bone and one rotation element of bone 7, the same
        // entries the plain program reads.
        for (const EngineCharacter& character : m_characters)
            sum += character.bones[kJoints - 1]->m_worldMatrix.m[3][0] + character.bones[7]->m_worldMatrix.m[1][1];
        return sum;
    }

private:
    Core::BaseRenderDevice m_renderDevice;
    Kinect2Manager m_manager;
    Kinect2Device* m_device = nullptr;
    D3D11::Kinect2Handler m_handler;
    Scenegraph::RenderContext m_ctx;
    EngineCharacter m_characters[kBodies];
    int32_t m_frame = 0;
    float m_time = 0.0f;
};

// ---- Skeleton benchmark: the plain program --------------------------------------------

Matrix RotationWith(const Quaternion& q, const Vector3& t)
{
    // The rotation is set first and the translation then written into row 3. Matrices here act on
    // row vectors, so a child's matrix stands to the left of its parent's.
    Matrix m;
    m.SetRotationQuaternion(q);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

Quaternion UnitRotationOf(const Matrix& m)
{
    Quaternion q;
    q.SetFromMatrix(m);
    // Normalised so that the products built from these rotations stay at unit length.
    q.Normalise();
    return q;
}

struct PlainBone
{
    std::string name;
    Vector3 rest;
    Matrix local;
    Matrix world;
};

struct PlainCharacter
{
    Matrix rootWorld;
    PlainBone bones[kJoints];
    // The bones each joint drives, rebuilt every frame.
    std::vector<int32_t> bound[kJoints];
};

class PlainSkeletonFrame
{
public:
    PlainSkeletonFrame()
    {
        for (int32_t j = 0; j < kJoints; ++j)
        {
            // The bind rotations and parents come from the engine's own joint table and are
            // converted once, outside the timed frames.
            m_bind[j].SetFromMatrix(Scenegraph::SkeletonRig::MakeBindRotation(Kinect2SkeletonNode::kJoints[j].m_bind));
            m_parents[j] = Kinect2SkeletonNode::kJoints[j].m_parent;
        }
        for (PlainCharacter& character : m_characters)
        {
            for (int32_t j = 0; j < kJoints; ++j)
            {
                const char* joint = Kinect2SkeletonNode::kJoints[j].m_name;
                character.bones[j].name =
                    IsBracketed(joint) ? std::string("Rig:Joint") + std::to_string(j) : std::string("Rig:") + joint;
                character.bones[j].world = character.bones[j].local = Matrix();
            }
        }
    }

    void Run()
    {
        ++m_frame;
        WriteDeviceBodies(m_device, m_frame);
        CopyBodies();
        for (int32_t b = 0; b < kBodies; ++b)
            Drive(b);
    }

    float Checksum() const
    {
        float sum = 0.0f;
        for (const PlainCharacter& character : m_characters)
            sum += character.bones[kJoints - 1].world.m[3][0] + character.bones[7].world.m[1][1];
        return sum;
    }

private:
    void CopyBodies()
    {
        for (int32_t b = 0; b < kBodies; ++b)
        {
            Kinect2Body& source = m_device.m_bodies[b];
            // A tracked body remains valid for 20 copies, at ages 0 to 19, if no new data arrives.
            // Here each frame writes the age back to 0 first, so the test passes every time.
            m_valid[b] = source.m_tracked && source.m_age < 20;
            std::memcpy(m_positions[b], source.m_jointPositions, sizeof(m_positions[b]));
            std::memcpy(m_orientations[b], source.m_jointOrientations, sizeof(m_orientations[b]));
            ++source.m_age;
        }
    }

    void Bind(PlainCharacter& character)
    {
        for (int32_t j = 0; j < kJoints; ++j)
        {
            // clear() keeps a vector's capacity, so once the lists have reached their size,
            // rebuilding them takes no more memory from the heap.
            character.bound[j].clear();
            if (IsBracketed(Kinect2SkeletonNode::kJoints[j].m_name))
                character.bound[j].push_back(j);
        }
        // 25 bones against 25 names make 625 substring tests per body and 3750 per frame. A bone
        // whose name contains two joint names lands in both lists, and Drive() then lets the
        // higher joint have the last word.
        for (int32_t n = 0; n < kJoints; ++n)
        {
            for (int32_t j = 0; j < kJoints; ++j)
            {
                if (character.bones[n].name.find(Kinect2SkeletonNode::kJoints[j].m_name) != std::string::npos)
                    character.bound[j].push_back(n);
            }
        }
    }

    void Drive(int32_t b)
    {
        PlainCharacter& character = m_characters[b];
        // The binding is rebuilt before the validity test, so its cost is paid for an untracked
        // body too. Such a body then leaves its bones and its filter state as they were.
        Bind(character);
        if (!m_valid[b])
            return;
        m_filter.Update(b * kJoints, m_positions[b], m_orientations[b], kJoints);
        Vector3 p[kJoints];
        Quaternion q[kJoints];
        for (int32_t j = 0; j < kJoints; ++j)
        {
            p[j] = m_filter.Filtered(b * kJoints + j).p;
            q[j] = m_filter.Filtered(b * kJoints + j).q;
        }
        Matrix quarterTurnX;
        quarterTurnX.SetRotationX(1.57079632679f);
        // Joint 0 keeps its filtered rotation; the others are turned along the line from their
        // parent. The loop reads positions only and writes q[j] alone, so the order of the joints
        // does not matter.
        for (int32_t j = 1; j < kJoints; ++j)
        {
            Vector3 d = p[j] - p[m_parents[j]];
            // A joint that sits on its parent has no direction, and normalising would divide by
            // zero. It keeps its filtered rotation.
            if (d.Length() == 0.0f)
                continue;
            d.Normalise();
            // Within about 18 degrees of vertical, where |d.y| exceeds 0.95, the y axis is too
            // close to d to span a frame with it, so z takes its place.
            const Vector3 up = std::fabs(d.y) > 0.95f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
            Matrix look;
            look.LookAt(d, Vector3(), up);
            Matrix inverse;
            // The transpose of a rotation is its inverse, which spares a general matrix inversion.
            inverse.SetTranspose(look);
            q[j].SetFromMatrix(quarterTurnX * inverse);
        }
        const Quaternion n = UnitRotationOf(Matrix());
        Matrix joints[kJoints];
        Quaternion worlds[kJoints];
        for (int32_t j = 0; j < kJoints; ++j)
        {
            // Positions are scaled here, after the filter: a height of 100 becomes 1.0.
            joints[j] = RotationWith(q[j], p[j] * kScale);
            worlds[j] = n * q[j];
        }
        for (int32_t j = 0; j < kJoints; ++j)
        {
            for (int32_t bone : character.bound[j])
            {
                PlainBone& driven = character.bones[bone];
                // Each bone's parent is asked afresh, as parents differ in a
                // deeper rig.
                Quaternion parentInverse = UnitRotationOf(character.rootWorld);
                // Inverting the parent's world rotation turns a joint's world rotation into one
                // relative to that parent, which is what a local matrix needs.
                parentInverse.Invert();
                // Joint 0 places its bone with the full matrix, position included. The others only
                // turn: their bones keep the rest offset, so the tracked body's proportions do not
                // stretch the rig.
                driven.local =
                    j == 0 ? joints[0] : RotationWith(parentInverse * worlds[j] * m_bind[j], driven.rest);
                driven.world = driven.local * character.rootWorld;
            }
        }
    }

    Kinect2Device m_device;
    int32_t m_valid[kBodies] = {};
    float m_positions[kBodies][kJoints][3] = {};
    float m_orientations[kBodies][kJoints][4] = {};
    // One filter for all bodies. Drive() addresses it with b * kJoints, so the histories of the
    // six bodies do not mix.
    PlainFilter m_filter{kBodies * kJoints, ChosenValue(kSmoothing), ChosenValue(kJitterRadius)};
    Quaternion m_bind[kJoints];
    int32_t m_parents[kJoints] = {};
    PlainCharacter m_characters[kBodies];
    int32_t m_frame = 0;
};

void BM_Kinect2SkeletonSixBodies(benchmark::State& state)
{
    // Both sides live on the heap, as they are large for a stack frame, and they stay at one
    // address, which the engine's nodes need because they are linked to each other by pointer.
    auto engine = std::make_unique<EngineSkeletonFrame>();
    auto plain = std::make_unique<PlainSkeletonFrame>();
    RunPairedFrames(state, *engine, *plain);
}
BENCHMARK(BM_Kinect2SkeletonSixBodies)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace Halvenmark::Bench
