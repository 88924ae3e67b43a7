#pragma once

#include <cstdint>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Scenegraph/BaseNode.h"
#include "Scenegraph/Envelope.h"
#include "Scenegraph/Node.h"
#include "Scenegraph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// One point of a point array: a position and six words its sources fill.
struct ArrayPoint
{
    Core::Vector3 m_position;
    int32_t m_words[6] = {};
};

// Draws its children once at each point of its point list, at most "Max
// Element Count" times. The render side fills the list in UpdatePoints.
class PointArrayNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2129;

    PointArrayNode() = default;
    ~PointArrayNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    virtual void UpdatePoints(RenderContext& ctx);

    NodeInput m_pointSources{"Point Sources", Core::kManyLinkInput};
    Envelope m_maxElementCount{"Max Element Count", 0.0f};
    Core::Array<ArrayPoint> m_points;
};

// A texture-mapping projector: the matrix that takes world positions into
// its mapping space.
class MappingNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1669;

    enum MappingType : int32_t
    {
        OriginalUVs = 0,
        Planar = 1,
        Cubic = 2,
        Spherical = 3,
        NormalFaceMap = 4,
        Perspective = 5,
        Equirectangular = 6,
    };

    MappingNode() = default;
    ~MappingNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Perspective mapping projects through the last camera connected to
    // "Transform Modifiers"; every other kind inverts the world matrix.
    virtual Core::Matrix& GetMappingMatrix(Core::Matrix& out, RenderContext& ctx);

    int32_t m_mappingType = OriginalUVs;
    int32_t m_sourceChannel = 0;
    int32_t m_dimension = 3;
    int32_t m_generatePerPixel = 0;
    int32_t m_showGuides = 0;
    Envelope m_uvScaleX{"UV Scale X", 1.0f};
    Envelope m_uvScaleY{"UV Scale Y", 1.0f};
    Envelope m_uvOffsetX{"UV Offset X", 0.0f};
    Envelope m_uvOffsetY{"UV Offset Y", 0.0f};
};

// The engine part of an overlay layer: a plain node with the lights that
// light it.
class OverlayLayerNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 433;

    OverlayLayerNode() = default;
    ~OverlayLayerNode() override;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    NodeInput m_affectingLights{"Affecting Lights", Core::kManyLinkInput};
    int32_t m_clearDepthBuffer = 0;
};

// A transformable node placed by a position and a quaternion written from
// outside instead of by its transform envelopes.
class ExposedNullNode : public Node
{
public:
    ExposedNullNode() = default;
    ~ExposedNullNode() override;

    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;

    Core::Vector3 m_exposedPosition;
    Core::Quaternion m_exposedRotation{0.0f, 0.0f, 0.0f, 1.0f};
    // Mirrors position and rotation in the plane z = 0.
    int32_t m_flipZ = 0;
};

} // namespace Halvenmark::Scenegraph
