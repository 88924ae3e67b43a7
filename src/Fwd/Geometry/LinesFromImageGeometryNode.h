#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Turns the bright pixels of an image into a line drawing built on the GPU
// each frame: boundary segments by marching squares, their end pixels as
// vertices, isolated segments and repeated neighbours dropped, near line
// ends joined, optional smoothing, then an indexed line list drawn with the
// node's material. No count comes back to the CPU: counters become indirect
// arguments, clamped to the capacities of the buffers they describe.
class LinesFromImageGeometryNode : public Scenegraph::Node
{
public:
    // The line geometry node's prime: inputs that take line geometry take
    // this node too.
    static constexpr uint32_t m_nodeTypeId = 1987;
    static constexpr uint32_t kMaterialNodeType = 1667;
    static constexpr uint32_t kMultiMaterialSelectType = 1871;
    static constexpr const char* kShaderName = "LinesFromImageShader";

    static constexpr uint32_t kLineCapacity = 65536;
    static constexpr uint32_t kVertexCapacity = 65536;
    static constexpr uint32_t kNeighbourSlots = 8;
    static constexpr uint32_t kIndexCapacity = 131072;
    static constexpr uint32_t kIndexedLineCapacity = kIndexCapacity / 2;
    static constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
    static constexpr uint32_t kGroupSize = 64;
    static constexpr float kVisibleThreshold = 0.0001f;

    LinesFromImageGeometryNode();
    ~LinesFromImageGeometryNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The line geometry's bounds as a box; nothing before the geometry exists.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The frame's build: the lines of the source image into the published
    // buffers. False, with nothing published, without a source texture or
    // a generator effect.
    bool BuildLines(RenderContext& ctx);
    // Gives the published buffers back to the render-target cache.
    void ReleaseFrameBuffers();

    // The "Generator Shader" resource's effect, else "LinesFromImageShader".
    BaseShader* GetGeneratorShader();
    // The block's shader, else the shared default material uber-shader.
    Shader* GetMaterialShader();

    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDrawArguments() const { return m_drawArguments.Get(); }
    // What the last build published (null before one, or after a frame
    // without a source).
    D3D11::StructuredBuffer* GetPositions() const { return m_positions.Get(); }
    D3D11::StructuredBuffer* GetNormals() const { return m_normals.Get(); }
    D3D11::StructuredBuffer* GetUvs() const { return m_uvs.Get(); }
    D3D11::StructuredBuffer* GetColours() const { return m_colours.Get(); }
    D3D11::StructuredBuffer* GetVertexCount() const { return m_vertexCount.Get(); }
    D3D11::StructuredBuffer* GetLineCount() const { return m_lineCount.Get(); }
    D3D11::IndexBuffer* GetIndexBuffer() const { return m_indexBuffer.Get(); }

    ImageNodeInput m_videoSource{"Video Source", 1000};
    Scenegraph::NodeInput m_material{"Material", 1000};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    HalvenmarkResource::MaterialParameters m_materialBlock{false};
    int32_t m_smoothIterations = 0;
    // The "Generator Shader" resource's effect (not owned); null takes the
    // shared one. It must offer the same techniques and semantics.
    BaseShader* m_generatorShader = nullptr;
    BoundingBoxRenderer m_boundingBoxRenderer;

private:
    struct Scratch;

    bool CreatePersistentObjects();
    void RunMarchingSquares(BaseShader& shader, Scratch& s, uint32_t groupsX, uint32_t groupsY);
    void RunVertexCreation(BaseShader& shader, Scratch& s, uint32_t groupsX, uint32_t groupsY);
    void RunLineIndexing(BaseShader& shader, Scratch& s);
    void RunSmoothing(BaseShader& shader, Scratch& s);
    void RunIndexGeneration(BaseShader& shader, Scratch& s);
    void Publish(Scratch& s);
    void AddDrawElement(RenderContext& ctx, Shader* shader);

    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    SharedRef<BaseShader> m_sharedGenerator;
    Core::Ref<BaseGeometry> m_geometry;
    Core::Ref<D3D11::GenerateDrawCall> m_argumentGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;

    // Published by the last build and locked in the cache until the next.
    D3D11::StructuredBufferLease m_positions;
    D3D11::StructuredBufferLease m_normals;
    D3D11::StructuredBufferLease m_uvs;
    D3D11::StructuredBufferLease m_colours;
    D3D11::StructuredBufferLease m_vertexCount;
    D3D11::StructuredBufferLease m_lineCount;
    D3D11::IndexBufferLease m_indexBuffer;
};

} // namespace Halvenmark::Fwd
