#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// The operators below describe no shape: they change the space their
// children are evaluated in. The nodes hold the values; the generated code
// does the work.

// Tiles its children along one, two or three axes, endlessly or a limited
// number of times.
class MeshingRepeatNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 521;

    // The repeated axes; any other value repeats nothing.
    enum RepeatMode : int32_t
    {
        kX = 0,
        kY = 1,
        kZ = 2,
        kXY = 3,
        kYZ = 4,
        kXZ = 5,
        kXYZ = 6,
    };

    MeshingRepeatNode();
    ~MeshingRepeatNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_repeatSpacing[3] = {
        {"Repeat Spacing X", 1.0f}, {"Repeat Spacing Y", 1.0f}, {"Repeat Spacing Z", 1.0f}};
    Scenegraph::Envelope m_repeatCount[3] = {
        {"Repeat Count X", 0.0f}, {"Repeat Count Y", 0.0f}, {"Repeat Count Z", 0.0f}};
    int32_t m_repeatMode = kX;
    int32_t m_positiveDirectionOnly = 0;
    int32_t m_limitRepeatCount = 0;
};

// Folds space about its axes, or about an octant plane, at an offset.
class MeshingMirrorNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2113;

    // 0 to 6 fold the axes as the repeat modes name them; 7 to 9 fold two
    // axes and then swap them across the octant plane.
    enum MirrorMode : int32_t
    {
        kMirrorX = 0,
        kMirrorY = 1,
        kMirrorZ = 2,
        kMirrorXY = 3,
        kMirrorYZ = 4,
        kMirrorXZ = 5,
        kMirrorXYZ = 6,
        kOctantXY = 7,
        kOctantYZ = 8,
        kOctantXZ = 9,
    };

    MeshingMirrorNode();
    ~MeshingMirrorNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    int32_t m_mirrorMode = kMirrorX;
    Scenegraph::Envelope m_mirrorOffset[3] = {
        {"Mirror Offset X", 0.0f}, {"Mirror Offset Y", 0.0f}, {"Mirror Offset Z", 0.0f}};
};

// Inverts space through the unit sphere of the node.
class MeshingSphericalInversionNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2221;

    MeshingSphericalInversionNode();
    ~MeshingSphericalInversionNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
};

// Evaluates its children a number of times, each copy one step of the
// node's transform further than the one before.
class MeshingClonerNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 547;

    MeshingClonerNode();
    ~MeshingClonerNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The number of copies the code runs: the count's integer part, none
    // when it is not positive.
    int32_t CloneCount() const;

    Scenegraph::Envelope m_cloneCount{"Num Repeats", 5.0f};
};

} // namespace Halvenmark::Fwd
