#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Resource/FBX/FbxSource.h"

namespace Halvenmark::HalvenmarkFBX {

class FBXMeshRecord;

// The local matrices of one take, one per sampled frame in frame order.
struct FBXTakeSamples
{
    int32_t m_takeNumber = 0;
    std::vector<Core::Matrix> m_matrices;
};

// A node of the file that carries a supported attribute, mirrored so that it
// outlives the file: its place in the reduced tree (only nodes with objects),
// its local matrix relative to its node-object parent, and per take the local
// matrix at every sampled frame.
class FBXBaseNode
{
public:
    enum Kind : int32_t
    {
        kNull = 0,
        kMesh = 1,
        kLight = 2,
        kCamera = 3,
        kBone = 4,
    };

    FBXBaseNode() = default;
    virtual ~FBXBaseNode() = default;
    FBXBaseNode(const FBXBaseNode&) = delete;
    FBXBaseNode& operator=(const FBXBaseNode&) = delete;

    virtual int32_t GetKind() const = 0;
    // Evaluates the transform at the time and stores it for the take; the
    // frame index is not used.
    virtual void Sample(int32_t frameIndex, FbxTime time, const FbxSourcePose* pose, const FbxAffine* parentWorld,
                        int32_t takeNumber);
    // Appends the current local matrix to the samples of the take (the last
    // entry of that number when several match).
    virtual void StoreSample(int32_t takeNumber);
    virtual void EvaluateTransform(FbxTime time, const FbxSourcePose* pose, const FbxAffine* parentWorld);

    bool Bind(const FbxSourceNode* node, const void* attribute);

    // The samples of a take (the last entry of that number), null when none.
    const FBXTakeSamples* FindTakeSamples(int32_t takeNumber) const;

    // Sets the parent and appends this node to the parent's children.
    void AttachTo(FBXBaseNode* parent);

    const FbxSourceNode* m_node = nullptr;
    std::string m_name;
    FBXBaseNode* m_parent = nullptr;
    std::vector<FBXBaseNode*> m_children;
    const FbxSourceNode* m_sourceParent = nullptr;
    Core::Matrix m_localMatrix;
    FbxAffine m_worldMatrix;
    std::vector<std::unique_ptr<FBXTakeSamples>> m_takeSamples;
    const void* m_attribute = nullptr;

protected:
    // Takes the world value and derives the local matrix against the
    // node-object parent's world matrix.
    void SetWorld(const FbxAffine& world);
};

class FBXNullNode : public FBXBaseNode
{
public:
    int32_t GetKind() const override { return kNull; }
};

class FBXMeshNode : public FBXBaseNode
{
public:
    int32_t GetKind() const override { return kMesh; }

    // Not owned; set by the reader's second pass.
    FBXMeshRecord* m_meshRecord = nullptr;
};

class FBXLightNode : public FBXBaseNode
{
public:
    int32_t GetKind() const override { return kLight; }
};

class FBXBoneNode : public FBXBaseNode
{
public:
    int32_t GetKind() const override { return kBone; }
};

class FBXCameraNode : public FBXBaseNode
{
public:
    int32_t GetKind() const override { return kCamera; }

    // Binds like the other nodes and reads the field of view of the
    // camera's aperture mode.
    bool Bind(const FbxSourceNode* node, const FbxSourceCamera* camera);

    // Also re-evaluates the field of view at the time, so that after loading
    // it holds the value of the last sampled frame.
    void Sample(int32_t frameIndex, FbxTime time, const FbxSourcePose* pose, const FbxAffine* parentWorld,
                int32_t takeNumber) override;
    // From the camera's position, look-at point and up direction; the pose
    // and the parent matrix are not used.
    void EvaluateTransform(FbxTime time, const FbxSourcePose* pose, const FbxAffine* parentWorld) override;

    double m_fieldOfView = 60.0;
    int32_t m_horizontal = 0;

private:
    double FieldOfViewAt(FbxTime time) const;

    const FbxSourceCamera* m_camera = nullptr;
};

} // namespace Halvenmark::HalvenmarkFBX
