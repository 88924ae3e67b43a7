#pragma once

#include <cstdint>

#include "Fwd/Mocap/KinectSkeletonNodes.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// The settings both Kinect skeleton wrappers declare, under the same names
// and defaults.
struct DepthSkeletonSettings
{
    int32_t m_useActiveSkeleton = 1;
    int32_t m_avatarIndex = 0;
    int32_t m_rotateBindPose = 0;
    float m_inputSkeletonScale = 1.0f;
    float m_smoothing = 0.5f;
    int32_t m_deriveRotations = 1;

    void Declare(FXBase::Effect& wrapper);
    void Write(FXBase::Effect& wrapper, Scenegraph::DepthSkeletonNode& node) const;
    // The switches' widgets, and "Avatar Index" enabled only while the
    // active skeleton is not used; false for anything else.
    bool Answer(FXBase::PropertyQuery& query) const;
};

// "Kinect Mocap Skeleton": drives a rig with a body of the first-generation
// Kinect.
class FwdKinectSkeletonNode : public FwdEngineWrapper<FwdBaseNode, Fwd::KinectSkeletonNode>
{
public:
    FwdKinectSkeletonNode();
    ~FwdKinectSkeletonNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // True while the first Kinect has a fresh skeleton frame.
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Kinect Mocap Skeleton"; }

private:
    DepthSkeletonSettings m_settings;
};

// "Kinect2 Mocap Skeleton": drives a rig with a body of the second-generation
// Kinect.
class FwdKinect2SkeletonNode : public FwdEngineWrapper<FwdBaseNode, Fwd::Kinect2SkeletonNode>
{
public:
    FwdKinect2SkeletonNode();
    ~FwdKinect2SkeletonNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // True while the body the node follows is valid.
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Kinect2 Mocap Skeleton"; }

private:
    DepthSkeletonSettings m_settings;
};

} // namespace Halvenmark::FwdFX
