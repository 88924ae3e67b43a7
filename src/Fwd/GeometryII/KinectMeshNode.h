#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Core/Math/Vector.h"
#include "Fwd/Geometry/DeformedGeometryNode.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::Fwd {

// The images one frame of the mesh is built from: a geometry image (with
// its colour image), or a colour image with a depth (or luminance) image,
// an optional mask and the transform from the grid to the image; further
// cameras add samples to the same grid.
struct KinectMeshSources
{
    struct Camera
    {
        D3D11::Texture* m_image = nullptr;
        D3D11::Texture* m_depth = nullptr;
        Core::Matrix m_transform;
    };

    D3D11::Texture* m_image = nullptr;
    D3D11::Texture* m_depth = nullptr;
    D3D11::Texture* m_mask = nullptr;
    D3D11::Texture* m_geometryImage = nullptr;
    Core::Matrix m_imageTransform;
    std::vector<Camera> m_furtherCameras;
};

// A mesh read back to the CPU: positions as x, y, z, texture coordinates
// as u, v, and four vertex indices a face (0xFFFFFFFF for none).
struct KinectMeshReadBack
{
    std::vector<float> m_positions;
    std::vector<float> m_uvs;
    std::vector<uint32_t> m_faces;
    uint32_t m_vertexCount = 0;
    uint32_t m_faceCount = 0;
};

// Writes a read-back mesh as a Wavefront OBJ object of the given name: the
// header, the object and its group, the vertices, their texture coordinates
// and one face line per face (indices from 1, each vertex also naming its
// texture coordinate). A face naming a vertex the mesh does not hold is
// left out. Every line ends CR LF, as the stream writes them.
void WriteKinectMeshObj(Core::Stream& stream, const KinectMeshReadBack& mesh, const char* objectName);

// The depth-image mesh: every frame one vertex per valid cell of the image
// grid, faces over neighbouring cells whose sides stay short, smoothing,
// the modifier and deformer children, and the compaction to the vertices
// that faces use; all on the GPU, sized by counters that stay there.
class KinectMeshNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1627;
    static constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
    // The most elements a list pass covers.
    static constexpr uint32_t kMaxListCount = 1048576;
    static constexpr uint32_t kGridGroup = 8;
    static constexpr const char* kEffectName = "KinectMeshGeneratorShader";

    KinectMeshNode();
    ~KinectMeshNode() override;
    KinectMeshNode(const KinectMeshNode&) = delete;
    KinectMeshNode& operator=(const KinectMeshNode&) = delete;

    // Type primes of the sources and materials the inputs take.
    static constexpr uint32_t kGeometryImageSourcePrime = 2281;
    static constexpr uint32_t kMaterialPrime = 1667;
    static constexpr uint32_t kMultiMaterialPrime = 1871;
    // "Visible" below this clears the draw flag of the node's elements.
    static constexpr float kVisibleThreshold = 0.0001f;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The images of this frame from the colour, mask and depth inputs, the
    // sources asked for their output.
    KinectMeshSources ResolveSources(RenderContext& ctx) const;
    // Builds from the inputs; false when there is nothing to build from.
    bool GenerateMesh(RenderContext& ctx);
    // Binds the mesh, its settings, the projected image of "Project Image
    // Nodes" and the modifiers' own draws for another node's effect; draws
    // nothing itself, and nothing at all without faces.
    void SetMeshShaderParameters(RenderContext& ctx, RenderManager* manager, BaseShader& effect);

    // Builds this frame's mesh from the given images, giving the previous
    // frame's buffers back first; false (and no mesh) without a usable
    // source, an effect or the cache.
    bool GenerateMesh(RenderContext& ctx, const KinectMeshSources& sources);
    // The build's first stages: the vertices of every camera into the grid
    // (with the border pinned), then the faces over the grid's cells.
    bool GenerateVertices(RenderContext& ctx, const KinectMeshSources& sources);
    bool GenerateFaces(RenderContext& ctx);
    void GenerateVertexDispatchArgs(RenderContext& ctx);
    // The same for the faces, from m_faceCountBuffer.
    void GenerateFaceDispatchArgs(RenderContext& ctx);
    // The new face list replaces the old one; its hidden counter becomes the
    // face count.
    void SetFaces(RenderContext& ctx, D3D11::StructuredBufferLease faces);
    // Both run the given effect (a modifier's), else the node's own.
    void Smooth(RenderContext& ctx, int32_t passes, BaseShader* effect = nullptr);
    void BuildEdges(RenderContext& ctx, BaseShader* effect = nullptr);
    // The modifier and deformer children, in child order, each while active.
    void RunChildren(RenderContext& ctx, RenderManager* manager);
    void BuildNormals(RenderContext& ctx);
    void ReindexUsedVertices(RenderContext& ctx);
    // The current mesh, with the counts clamped to what the buffers hold;
    // false without a mesh or when either count is 0.
    bool ReadBackMesh(KinectMeshReadBack& out) const;

    // The number of passes "Smoothing Iterations" asks for: its integer
    // part when above 1, else none.
    static int32_t SmoothingPassCount(float iterations);
    // The cameras "Max Cameras Active" allows: at least one.
    static int32_t CameraCount(float maxCamerasActive);

    BaseShader* GetGeneratorShader() const;
    D3D11::DrawIndirectArgumentBuffer* GetVertexDispatchArgs() const { return m_vertexDispatchArgs.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetFaceDispatchArgs() const { return m_faceDispatchArgs.Get(); }
    uint32_t GetGridWidth() const { return m_gridWidth; }
    uint32_t GetGridHeight() const { return m_gridHeight; }

    Scenegraph::NodeInput m_colourImageInput{"Colour Image Node", 1};
    Scenegraph::NodeInput m_maskImageInput{"Mask Image Node", 1};
    Scenegraph::NodeInput m_depthImageInput{"Depth Image Node", 1};
    Scenegraph::NodeInput m_projectImageInput{"Project Image Nodes", 1000};
    Scenegraph::NodeInput m_materialInput{"Material", 1000};

    Scenegraph::Envelope m_meshResolutionScale{"Mesh Resolution Scale", 0.0f};
    Scenegraph::Envelope m_pivotDistance{"Pivot Distance", 0.0f};
    Scenegraph::Envelope m_maxEdgeLength{"Max Edge Length", 0.0f};
    Scenegraph::Envelope m_vertexRandomisation{"Vertex Randomisation", 0.0f};
    Scenegraph::Envelope m_visible{"Visible", 0.0f};
    Scenegraph::Envelope m_invertEnabled{"Invert Enabled", 0.0f};
    Scenegraph::Envelope m_maxCamerasActive{"Max Cameras Active", 0.0f};
    Scenegraph::Envelope m_smoothingIterations{"Smoothing Iterations", 0.0f};
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    Scenegraph::Envelope m_lineAlpha{"Line Alpha", 0.0f};
    Scenegraph::Envelope m_constantColourAmount{"Constant Colour", 0.0f};
    Scenegraph::Envelope m_sortKey{"Sort Key", 0.0f};

    int32_t m_fakeDepth = 0;
    int32_t m_filterDepths = 0;
    int32_t m_flattenDepth = 0;
    int32_t m_flatShading = 0;
    int32_t m_renderToShadowsOnly = 0;
    Core::Vector4 m_constantColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_lineColour{0.5f, 0.5f, 0.5f, 1.0f};

    // A user's effect in place of the built-in one; null for the built-in.
    BaseShader* m_generatorShader = nullptr;
    // The material uber-shader of both draws; null for the default one.
    Shader* m_shader = nullptr;
    D3D11::Texture* m_pointTexture = nullptr;
    HalvenmarkResource::MaterialParameters m_material{false};
    Core::Vector4 m_meshColour{1.0f, 1.0f, 1.0f, 1.0f};
    // The deform context as the last draw filled it.
    ObjectDeformContext m_geometryBindings;
    Core::Ref<BaseGeometry> m_drawGeometry;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;

    // The mesh of the last build.
    D3D11::StructuredBufferLease m_positionBuffer;
    D3D11::StructuredBufferLease m_normalBuffer;
    D3D11::StructuredBufferLease m_uvBuffer;
    D3D11::StructuredBufferLease m_colourBuffer;
    D3D11::StructuredBufferLease m_faceBuffer;
    D3D11::StructuredBufferLease m_edgeBuffer;
    D3D11::StructuredBufferLease m_edgeOffsetCountBuffer;
    D3D11::StructuredBufferLease m_vertexCountBuffer;
    D3D11::StructuredBufferLease m_faceCountBuffer;
    D3D11::StructuredBufferLease m_renderIndexList;
    D3D11::IndexBufferLease m_renderIndexBuffer;
    D3D11::IndexBufferLease m_lineIndexBuffer;
    D3D11::StructuredBufferLease m_renderIndexCountBuffer;
    D3D11::StructuredBufferLease m_lineIndexCountBuffer;
    D3D11::StructuredBufferLease m_polygonOffsetCountBuffer;
    D3D11::StructuredBufferLease m_polygonIndexBuffer;
    // The grid's cell-to-vertex map, held from vertex generation to the
    // end of face generation.
    D3D11::StructuredBufferLease m_indexMap;

    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_triangleDrawArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_lineDrawArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_faceDispatchArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_vertexDispatchArgs;

private:
    D3D11::RenderTargetCache* Cache() const;
    void ReleaseMesh();
    // Parameters the vertex passes read.
    void SetBuildParameters(BaseShader& shader, const KinectMeshSources& sources) const;
    void RunDispatchArgs(RenderContext& ctx, D3D11::StructuredBuffer* count, uint32_t capacity,
                         D3D11::DrawIndirectArgumentBuffer& arguments);
    void DispatchOverVertices(RenderContext& ctx, BaseShader& shader, const char* technique);
    void DispatchOverFaces(RenderContext& ctx, BaseShader& shader, const char* technique);
    void PublishGeometry();
    HalvenmarkResource::MaterialParameters& ResolveMaterial(RenderContext& ctx);
    void FillBindings(RenderContext& ctx);
    void AddElements(RenderContext& ctx, RenderManager& manager);
    void GenerateDrawArguments();

    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    D3D11::SharedRef<D3D11::Texture> m_whiteTexture;

    D3D11::SharedRef<BaseShader> m_defaultGeneratorShader;
    uint32_t m_gridWidth = 0;
    uint32_t m_gridHeight = 0;
};

} // namespace Halvenmark::Fwd
