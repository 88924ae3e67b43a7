#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/System/MocapJointSample.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Mocap/MocapStreamNode.h"
#include "Scenegraph/Mocap/SkeletonRig.h"

namespace Halvenmark::Core {
class MocapJointTable;
}

namespace Halvenmark::Scenegraph {

// Makes a character standing in the scene follow a motion-capture performer:
// the 59 source bones of a frame are reduced to a fixed skeleton of 21
// joints, each joint's world rotation is formed from the chain of its
// parents, and every scene node bound to a joint (by name below "Hierarchy
// Root", or linked to the joint's input) is driven through its transform
// channel 255, parents before children. The suit and Enliven skeletons
// differ in their joint names, bind rotations and where frames come from.
class RetargetingSkeletonNode : public Node
{
public:
    static constexpr int32_t kJointCount = 21;
    static constexpr int32_t kDriveChannel = SkeletonRig::kDriveChannel;
    // Seconds taken off the reconnection countdown per evaluation, and the
    // countdown set after each attempt: one attempt every 600 evaluations.
    static constexpr double kCountdownStep = 1.0 / 60.0;
    static constexpr double kReconnectCountdown = 10.0;
    static constexpr float kDefaultJointSize = 0.1f;

    // The joints in drive order: every joint after its parent.
    static constexpr int32_t kDriveOrder[kJointCount] = {0,  1,  2,  3,  4,  5,  6,  20, 19, 18, 17,
                                                        16, 15, 7,  8,  9,  10, 11, 12, 13, 14};
    // The source bone of each joint and the joint its rotation is relative
    // to (-1: the root). Neck hangs from Spine3 and Head from Neck.
    static constexpr int32_t kSourceBones[kJointCount] = {0,  1,  2,  3,  4,  5,  6,  13, 14, 15, 16,
                                                         36, 37, 38, 39, 12, 11, 10, 9,  8,  7};
    static constexpr int32_t kParents[kJointCount] = {-1, 0,  1,  2,  0,  4,  5,  17, 7,  8, 9,
                                                      17, 11, 12, 13, 16, 17, 18, 19, 20, 0};

    using BindRotation = Scenegraph::BindRotation;

    ~RetargetingSkeletonNode() override;

    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Stores the server, then asks the render device's reader to connect to
    // it when a device exists.
    void SetServer(const std::string& address, int32_t port);
    const std::string& GetServerAddress() const { return m_serverAddress; }
    int32_t GetServerPort() const { return m_serverPort; }

    // One evaluation: bindings, source, joint worlds, drive.
    void EvaluateSkeleton(RenderContext& ctx);

    const char* GetJointName(int32_t joint) const { return m_rig.GetJointName(joint); }
    const std::vector<Node*>& GetBoundNodes(int32_t joint) const { return m_rig.GetBoundNodes(joint); }
    const Core::Matrix& GetJointWorldMatrix(int32_t joint) const { return m_jointWorlds[joint]; }
    const Core::Quaternion& GetJointWorldRotation(int32_t joint) const { return m_jointRotations[joint]; }
    float GetJointSize(int32_t joint) const { return m_jointSizes[joint]; }
    const Core::Quaternion& GetBindRotation(int32_t joint) const { return m_bindTable[joint]; }
    NodeInput& GetJointInput(int32_t joint) { return m_rig.GetJointInput(joint); }
    double GetReconnectCountdown() const { return m_reconnectCountdown; }

    NodeInput m_hierarchyRoot{"Hierarchy Root", Core::kManyLinkInput};
    Envelope m_inputSkeletonScale{"Input Skeleton Scale", 0.01f};
    bool m_rotateBind = true;

protected:
    RetargetingSkeletonNode(const char* const (&jointNames)[kJointCount],
                            const BindRotation (&bindRotations)[kJointCount]);

    // Where the samples of one evaluation come from: a stream node's frame,
    // or a reader table's avatar.
    struct Source
    {
        const MocapStreamNode* m_stream = nullptr;
        const Core::MocapJointTable* m_table = nullptr;
        int32_t m_avatar = 0;
        const Core::MocapJointSample& Sample(int32_t bone) const;
    };
    enum class ReaderState
    {
        // No render device or no reader: nothing is driven or retried.
        kNoReader,
        // The reader has no connection for the server: retry.
        kNoConnection,
        kConnected,
    };

    // The stream that plays instead of the reader; null without one.
    virtual const MocapStreamNode* FindPlayingStream(const RenderContext&) { return nullptr; }
    // The reader's table for the server.
    virtual ReaderState FindReaderTable(const Core::MocapJointTable*& table) = 0;
    virtual int32_t GetAvatarIndex() const { return 0; }
    virtual bool IsMirrored() const { return false; }
    virtual void ConnectReader() = 0;
    // Called with 1 after a driven evaluation and 0 otherwise.
    virtual void StoreValid(float) {}
    // The inputs listed between "Hierarchy Root" and the joint inputs.
    virtual int32_t AppendSourceInputs(Core::NodeInput**, int32_t, int32_t count) { return count; }
    // The envelopes listed after "Input Skeleton Scale".
    virtual int32_t AppendOutputEnvelopes(Core::Envelope**, int32_t, int32_t count) { return count; }

private:
    void TakeJointSamples(const Source& source, bool mirrored);
    void SizeJoints(float scale);
    void FormJointWorlds(float scale, bool mirrored);
    void DriveBoundNodes(RenderContext& ctx);
    // Drives a node bound to a joint other than the root; jointTurn is the
    // joint's bind rotation times its world rotation.
    void DriveNode(Node& node, const Core::Matrix& jointTurn, RenderContext& ctx);
    void Reconnect();

    SkeletonRig m_rig;
    std::string m_serverAddress;
    int32_t m_serverPort = 0;
    double m_reconnectCountdown = 0.0;
    Core::MocapJointSample m_jointSamples[kJointCount];
    // The rotation of each joint's sample.
    MocapBoneRotation m_jointSampleRotations[kJointCount];
    Core::Matrix m_jointWorlds[kJointCount];
    Core::Quaternion m_jointRotations[kJointCount];
    float m_jointSizes[kJointCount];
    Core::Quaternion m_bindTable[kJointCount];
};

} // namespace Halvenmark::Scenegraph
