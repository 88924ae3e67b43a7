#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// An imported LightWave camera: a plain node with the zoom and frame size
// that the scene gives it.
class LwCameraNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 337;

    LwCameraNode() = default;
    ~LwCameraNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Envelope m_zoom{"Zoom", 3.2f};
    float m_frameWidth = 640.0f;
    float m_frameHeight = 480.0f;
};

// An imported LightWave light. It keeps the plain node's type code, so only
// its class tells it from a null; consumers treat it as a plain node.
class LwLightNode : public Node
{
public:
    LwLightNode() = default;
    ~LwLightNode() override;
};

} // namespace Halvenmark::Scenegraph

namespace Halvenmark {

// The follower motion settings of an item: for each of the nine transform
// components the source component (-1 off), a scale and an offset, then a
// time slip. Its bytes are stored as they are in the compiled scene.
struct LwsFollowerRecord
{
    int32_t m_sources[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    float m_scales[9] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float m_offsets[9] = {};
    float m_timeSlip = 0.0f;
};
static_assert(sizeof(LwsFollowerRecord) == 112, "the compiled scene stores the record as 112 bytes");

// What a LightWave scene says of one item beyond what the engine node holds:
// its identifiers as written, the references still to be resolved (by
// identifier while parsing, by node position in a compiled scene) and the
// names the compiled form keeps.
struct LwsItemData
{
    std::string m_identifier;
    std::string m_parentIdentifier;
    // The item's position in the scene's item list, as text.
    std::string m_itemNumber;
    std::string m_bonesFromIdentifier;
    std::string m_objectFileName;
    int32_t m_fullIdentifier = 0;
    int32_t m_itemIndex = -1;
    int32_t m_goalIndex = -1;
    int32_t m_goalType = 0;
    int32_t m_followId = 0;
    int32_t m_followOption = -1;
    int32_t m_targetId = 0;
    int32_t m_poleId = 0;
    int32_t m_positionId = 0;
    int32_t m_springIds[3] = {};
    int32_t m_matchGoalOrientation = 0;
    int32_t m_subPatchLevel = 0;
    LwsFollowerRecord m_follower;
    Scenegraph::BaseNode* m_bonesFromNode = nullptr;
};

} // namespace Halvenmark
