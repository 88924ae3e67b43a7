#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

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

} // namespace Halvenmark::Scenegraph
