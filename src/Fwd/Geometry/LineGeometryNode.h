#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Geometry/DeformedGeometryNode.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/ForwardDeclarations.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ObjectDeformerCleanupJob;

// Straight lines from every node on "Line Source Nodes" to every node on
// "Line Destination Nodes", between their world positions, each cut into
// equal segments, drawn with the material uber-shader's line passes and the
// node's line settings. The lines follow the connected nodes every frame;
// child deformers bend them as they bend an object.
class LineGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1987;
    static constexpr float kVisibleThreshold = 0.0001f;

    LineGeometryNode();
    ~LineGeometryNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The geometry's bounds as a box; nothing before the geometry exists.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Makes the buffers fit the connections and the segment count, then
    // writes every line: source by source, destination by destination, each
    // line's segments from its source to its destination. The vertices are
    // in the node's own space, so the node's world matrix brings them back
    // onto the connected nodes wherever the node itself is placed.
    void BuildLines();
    // Lines the buffers were built for (sources x destinations), and the
    // segments of each.
    uint32_t GetLineCount() const { return m_builtLines; }
    uint32_t GetSegmentCount() const { return m_builtSegments; }

    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }
    D3D11::StructuredBuffer* GetPositions() const { return m_positions.Get(); }
    D3D11::StructuredBuffer* GetNormals() const { return m_normals.Get(); }
    D3D11::StructuredBuffer* GetUvs() const { return m_uvs.Get(); }
    D3D11::StructuredBuffer* GetLineIndices() const { return m_lineIndices.Get(); }
    const BoundingBoxRenderer& GetBoundingBoxRenderer() const { return m_boundingBoxRenderer; }
    Shader* GetShader();

    Scenegraph::NodeInput m_sources{"Line Source Nodes", 1000};
    Scenegraph::NodeInput m_destinations{"Line Destination Nodes", 1000};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    HalvenmarkResource::LineParameters m_lineParameters;
    // Segments a line asks for; 0 and 1 both give one.
    int32_t m_requestedSegments = 0;

private:
    // A connected node's position in the node's space; absent for an empty
    // slot.
    struct End
    {
        Core::Vector3 m_position;
        bool m_present = false;
    };

    void GatherEnds(const Core::NodeInput& input, std::vector<End>& ends) const;
    bool CreateBuffers(uint32_t lines, uint32_t segments);
    void ReleaseBuffers();
    void FillBuffers();
    void SubmitLines(RenderContext& ctx, RenderManager& manager, Shader& shader);

    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    Core::Ref<ObjectDeformerCleanupJob> m_cleanupJob;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<D3D11::StructuredBuffer> m_positions;
    Core::Ref<D3D11::StructuredBuffer> m_normals;
    Core::Ref<D3D11::StructuredBuffer> m_uvs;
    // One 16-byte record a segment, its two vertex indices first: what a
    // line renderer reads the segments of a line list by.
    Core::Ref<D3D11::StructuredBuffer> m_lineIndices;
    BoundingBoxRenderer m_boundingBoxRenderer;
    uint32_t m_builtLines = 0;
    uint32_t m_builtSegments = 0;
    // Kept from frame to frame so that a steady frame allocates nothing.
    std::vector<End> m_sourceEnds;
    std::vector<End> m_destinationEnds;
};

} // namespace Halvenmark::Fwd
