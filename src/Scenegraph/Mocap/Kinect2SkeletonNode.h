#pragma once

#include <cstdint>

#include "Scenegraph/Mocap/DepthSkeletonNode.h"

namespace Halvenmark {
struct Kinect2Body;
}

namespace Halvenmark::Scenegraph {

// A rig driven by a body of the second-generation Kinect (25 joints). Where
// the bodies are kept is the device layer's business: the engine side
// answers them through GetBody.
class Kinect2SkeletonNode : public DepthSkeletonNode
{
public:
    static constexpr int32_t kJointCount = 25;
    static const DepthSkeletonJoint kJoints[kJointCount];

    Kinect2SkeletonNode();
    ~Kinect2SkeletonNode() override;

    Core::BaseNode* CreateClone() override { return new Kinect2SkeletonNode(); }

    // The body record the node follows; null here, where no bodies are
    // reachable.
    virtual const Kinect2Body* GetBody() const { return nullptr; }

    // True when the render device and the Kinect2 manager's first device
    // exist, the source of every body.
    static bool HasBodySource();

protected:
    bool ReadBody(BodyJoints& body) override;
};

} // namespace Halvenmark::Scenegraph
