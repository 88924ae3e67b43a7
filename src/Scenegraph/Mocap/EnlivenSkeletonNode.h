#pragma once

#include "Scenegraph/Mocap/RetargetingSkeletonNode.h"

namespace Halvenmark::Core {
class Enliven;
}

namespace Halvenmark::Scenegraph {

// The retargeting skeleton of an Enliven server: it follows the one
// performer of the render device's Enliven connection for its address and
// port.
class EnlivenSkeletonNode : public RetargetingSkeletonNode
{
public:
    static const char* const kJointNames[kJointCount];
    static const BindRotation kBindRotations[kJointCount];

    EnlivenSkeletonNode();
    ~EnlivenSkeletonNode() override;

    Core::BaseNode* CreateClone() override { return new EnlivenSkeletonNode(); }

    // The render device's Enliven reader; null without a device.
    static Core::Enliven* FindReader();

protected:
    ReaderState FindReaderTable(const Core::MocapJointTable*& table) override;
    void ConnectReader() override;
};

} // namespace Halvenmark::Scenegraph
