#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Geometry/DeformedGeometryNode.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BlockGridGeometryNode;

// The block grid's pre-render job: the displacement of the frame.
class BlockGridGeometryRenderJob : public RenderJob
{
public:
    explicit BlockGridGeometryRenderJob(BlockGridGeometryNode* node) : m_node(node) {}

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Not owned: the node owns the job and clears this when it goes.
    BlockGridGeometryNode* m_node = nullptr;
};

// An image as a relief of 32 x 32 flat blocks: each cell of a square grid
// over -1..1 in x and y is lifted towards -z by the mean brightness of the
// image at its centre, and walls close the grid along its border. The
// displacement runs on the GPU every frame; the topology is built once.
// Geometry-source inputs read its buffers as they read any generated mesh.
class BlockGridGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2213;
    static constexpr uint32_t kMaterialNodeType = 1667;
    static constexpr uint32_t kMultiMaterialSelectType = 1871;
    static constexpr uint32_t kColourRampType = 2027;
    static constexpr const char* kShaderName = "BlockGridDeformerShader";

    static constexpr uint32_t kGridWidth = 32;
    static constexpr uint32_t kGridHeight = 32;
    static constexpr uint32_t kCellCount = kGridWidth * kGridHeight;
    static constexpr uint32_t kDynamicVertexCount = 4 * kCellCount;
    static constexpr uint32_t kVertexCount = 2 * kDynamicVertexCount;
    static constexpr uint32_t kIndexCount = 6912;
    static constexpr uint32_t kTriangleCount = kIndexCount / 3;
    // The outline of every block's top, two indices an edge.
    static constexpr uint32_t kLineIndexCount = 8 * kCellCount;
    static constexpr float kVisibleThreshold = 0.0001f;

    BlockGridGeometryNode();
    ~BlockGridGeometryNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The lines geometry's bounds as a box; nothing before it exists.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    const BoundingBoxRenderer& GetBoundingBoxRenderer() const { return m_boundingBoxRenderer; }
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The fixed index list: top faces, then the left and right walls row by
    // row, then the front and back walls column by column.
    static std::vector<uint32_t> BuildIndices();
    // The outline of each cell's top as a line list.
    static std::vector<uint32_t> BuildLineIndices();
    // The UV of every vertex: a top vertex its cell's centre, a base vertex
    // that of the top vertex above it.
    static std::vector<float> BuildUvs();

    // A fresh position buffer of the frame from the render-target cache
    // (the last frame's goes back), published to geometry inputs.
    bool TakePositions();
    // The job's work: the frame's positions displaced by the last active
    // source that gives a texture. False, with the positions unwritten,
    // without a source or an effect.
    bool UpdateDisplacement(RenderContext& ctx);
    // The texture of the last enabled, active "Video Node" link that gives
    // one, by kind.
    D3D11::Texture* FindSourceTexture(float time) const;
    // Writes the displaced mesh of the last frame as a Wavefront OBJ file;
    // false, with nothing under the name, when there is no frame or the
    // file cannot be written whole.
    bool ExportFrameToObj(const std::string& path);

    BaseShader* GetGeneratorShader();
    Shader* GetMaterialShader();
    BlockGridGeometryRenderJob* GetJob() const { return m_renderJob.Get(); }
    BaseGeometry* GetTriangleGeometry() const { return m_triangleGeometry.Get(); }
    BaseGeometry* GetLinesGeometry() const { return m_linesGeometry.Get(); }
    D3D11::StructuredBuffer* GetPositions() const { return m_positions.Get(); }

    Scenegraph::NodeInput m_material{"Material", 1000};
    Scenegraph::NodeInput m_colourRamp{"Colour Ramp", 1000};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::NodeInput m_videoNode{"Video Node", 1000};
    HalvenmarkResource::MaterialParameters m_materialBlock{false};
    float m_lineColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_showPolygons = 1;
    int32_t m_showLines = 1;
    // The "Generator Shader" resource's effect (not owned); null takes the
    // shared one.
    BaseShader* m_generatorShader = nullptr;

private:
    bool CreateTopology();
    void ReleasePositions();
    void PublishGeometryBuffers();
    void AddElement(RenderContext& ctx, Shader* shader, BaseGeometry* geometry, bool lines);

    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    SharedRef<BaseShader> m_sharedGenerator;
    Core::Ref<BlockGridGeometryRenderJob> m_renderJob;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    Core::Ref<BaseGeometry> m_linesGeometry;
    BoundingBoxRenderer m_boundingBoxRenderer;
    Core::Ref<D3D11::StructuredBuffer> m_normals;
    Core::Ref<D3D11::StructuredBuffer> m_uvs;
    Core::Ref<D3D11::StructuredBuffer> m_colours;
    // The indices twice: for drawing, and as the buffer geometry inputs read.
    Core::Ref<D3D11::IndexBuffer> m_indexBuffer;
    Core::Ref<D3D11::IndexBuffer> m_lineIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_indexList;
    // The frame's positions, locked in the render-target cache until the
    // next frame's job.
    D3D11::StructuredBufferLease m_positions;
};

} // namespace Halvenmark::Fwd
