#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class IndexBuffer;
class RawBuffer;
class StructuredBuffer;
class Texture;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;

// The GPU isosurface extractor of the meshing roots. From a distance volume
// (or an octree of distance records) it builds vertices and triangles with
// compute passes, by marching cubes (one vertex per crossed cell edge) or
// surface nets (one vertex per crossed cell), then offers passes over the
// mesh: connectivity, smoothing, edge collapse, subdivision, morphing
// toward an object's field, normals, colours, the capture of one mesh into
// another and the draw.
//
// Counts never come back to the CPU: append counters go into count buffers,
// and one-group passes turn them into indirect dispatch and draw arguments.
// Every buffer has a fixed capacity, a fraction of the cell count; a pass
// that would produce more drops what does not fit, and the argument passes
// clamp each count to its capacity, so no dispatch or draw covers more than
// a buffer holds.
class MarchingCubes
{
public:
    static constexpr const char* kEffectName = "MarchingCubes";
    enum Mode : int32_t
    {
        kMarchingCubes = 0,
        kSurfaceNets = 1,
    };
    // The capture (the shatter's accumulated pieces) holds this many
    // vertices and this many bytes of indices.
    static constexpr uint32_t kCaptureVertexCapacity = 2097152;
    static constexpr uint32_t kCaptureIndexBytes = 6291456;
    static constexpr uint32_t kMaxSmoothingPasses = 50;
    static constexpr int32_t kMaxCollapsePasses = 30;
    static constexpr uint32_t kMorphPasses = 10;
    static constexpr uint32_t kSceneTriangleBytes = 96;
    static constexpr uint32_t kOctreeBaseLevelSize = 16;

    MarchingCubes();
    ~MarchingCubes();
    MarchingCubes(const MarchingCubes&) = delete;
    MarchingCubes& operator=(const MarchingCubes&) = delete;

    // Capacities for a volume of `cells` cells.
    static uint32_t PositionCapacity(uint32_t cells, int32_t mode);
    static uint32_t TriangleCapacity(uint32_t cells, int32_t mode);
    // The smoothing passes an amount runs and the weight of each.
    static uint32_t SmoothingPassCount(float amount);
    static float SmoothingPassWeight(float amount, uint32_t pass);
    static int32_t CollapsePassCount(int32_t iterations);
    // The collapse weighting noise's value at lattice number n.
    static float CollapseLatticeValue(int32_t n);
    // A colour as the colour pass packs it: RGBA8, red lowest.
    static uint32_t PackColour(float r, float g, float b, float a);

    void GenerateMarchingCubesGeometry(RenderContext& ctx, float potentialTarget, D3D11::VolumeTexture* distance,
                                       D3D11::VolumeTexture* colour);
    // Surface nets over an octree of distance records whose last level the
    // level record names, one thread a record from the octree's dispatch
    // arguments; the grid has 16 * 2^levels cells a side.
    void GenerateGeometrySurfaceNetsOctree(RenderContext& ctx, D3D11::StructuredBuffer* octree,
                                           D3D11::DrawIndirectArgumentBuffer* octreeArguments,
                                           D3D11::StructuredBuffer* levelRecord, int32_t levels,
                                           float potentialTarget);
    // A mesh made elsewhere (positions as four floats a vertex, three
    // indices a triangle), left as a generation leaves its own: counts,
    // arguments and connectivity on the GPU, ready for the post passes.
    // False when it cannot be stored.
    bool LoadMesh(RenderContext& ctx, const float* positions, uint32_t vertexCount, const uint32_t* triangles,
                  uint32_t triangleCount);
    void GenerateIndexBuffer(RenderContext& ctx);
    void SmoothVertices(RenderContext& ctx);
    void CollapseEdges(RenderContext& ctx, float maxEdgeLength, int32_t iterations,
                       const Core::Vector3& weightDirection, float noiseScale);
    void Subdivide(RenderContext& ctx);
    void MorphToSdf(RenderContext& ctx, D3D11::VolumeTexture* field, const Core::Matrix& volumeToWorld,
                    const Core::Matrix& gridToWorld, float blend);
    void GenerateNormals(RenderContext& ctx);
    void GenerateVertexColours(RenderContext& ctx);
    // Draws the mesh for a pass (or, in the triangle-capture pass -15, writes
    // its scene-triangle records); 0 without a shader, else 1.
    int32_t RenderGeometry(RenderContext& ctx, BaseShader* shader, D3D11::VolumeTexture* distance,
                           float potentialTarget, int32_t passId, float normalSmoothing);

    void AllocateCapture(uint32_t width, uint32_t height, uint32_t depth);
    // Appends this mesh to `destination`'s capture.
    void CaptureVertices(RenderContext& ctx, MarchingCubes& destination);
    void FinishCapture(RenderContext& ctx);

    // The surface-net mask of every cell into `destination` (cell count
    // uint entries).
    void GenerateSurfaceNetMasks(RenderContext& ctx, float potentialTarget, D3D11::StructuredBuffer* destination,
                                 D3D11::VolumeTexture* distance);

    void ReleaseConnectivity();
    void ReleaseBuffers();

    // The effect the passes run: the owner's override, else the own one.
    void SetEffect(BaseShader* effect) { m_effect = effect; }
    BaseShader* GetEffect() const { return m_effect ? m_effect : m_ownEffect.Get(); }
    BaseShader* GetOwnEffect() const { return m_ownEffect.Get(); }
    // The lookup textures, shared by every mesher; the first is the
    // triangle table (8 x 256 RGBA8 unsigned: row r the edges of case r's
    // triangles, 0 where it has none).
    static constexpr int32_t kTriangleEdgeLookup = 0;
    D3D11::Texture* GetLookupTexture(int32_t index) const;

    D3D11::StructuredBuffer* GetPositions() const { return m_positions; }
    D3D11::StructuredBuffer* GetNormals() const { return m_normals; }
    D3D11::StructuredBuffer* GetColours() const { return m_colours; }
    D3D11::StructuredBuffer* GetTriangles() const { return m_triangles; }
    D3D11::IndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    D3D11::StructuredBuffer* GetConnectedVertices() const { return m_connectedVertices; }
    D3D11::StructuredBuffer* GetTrianglesPerVertex() const { return m_trianglesPerVertex; }
    D3D11::StructuredBuffer* GetVertexCountBuffer() const { return m_vertexCount.Get(); }
    D3D11::RawBuffer* GetTriangleCountBuffer() const { return m_triangleCount.Get(); }
    D3D11::RawBuffer* GetAppendCountBuffer() const { return m_appendCount.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetIndexDrawArguments() const { return m_indexDrawArguments.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetVertexDispatchArguments() const { return m_vertexDispatchArguments.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetTriangleDispatchArguments() const
    {
        return m_triangleDispatchArguments.Get();
    }
    BaseGeometry* GetTriangleGeometry() const { return m_triangleGeometry.Get(); }
    uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
    uint32_t GetTriangleCapacity() const { return m_triangleCapacity; }

    float m_smoothingAmount = 0.0f;
    int32_t m_subdivisionCount = 0;
    int32_t m_relaxIterations = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint32_t m_triangleCountScale = 1;
    int32_t m_mode = kMarchingCubes;

private:
    struct Pass;

    D3D11::RenderTargetCache* Cache() const;
    bool CanGenerate() const;
    void BindGrid(BaseShader& shader, float potentialTarget, D3D11::VolumeTexture* distance,
                  D3D11::VolumeTexture* colour) const;
    void BindMesh(BaseShader& shader) const;
    void GenerateMarchingCubesData(RenderContext& ctx, BaseShader& shader);
    void GenerateSurfaceNetData(RenderContext& ctx, BaseShader& shader);
    void GenerateSurfaceNetOctreeData(RenderContext& ctx, BaseShader& shader, D3D11::StructuredBuffer& octree,
                                      D3D11::DrawIndirectArgumentBuffer& octreeArguments,
                                      D3D11::StructuredBuffer& levelRecord);
    void GenerateVertexConnections(RenderContext& ctx, BaseShader& shader);
    // The one-group passes after an append: vertex count and dispatch, then
    // triangle count, dispatch and index draw.
    void RunAppendDispatchCall(RenderContext& ctx, BaseShader& shader);
    void RunIndexDataDispatchCall(RenderContext& ctx, BaseShader& shader);
    void DispatchOverVertices(RenderContext& ctx, BaseShader& shader);
    void DispatchOverTriangles(RenderContext& ctx, BaseShader& shader);
    void DispatchOverCells(RenderContext& ctx, BaseShader& shader);
    D3D11::StructuredBufferLease NewPositions(uint32_t capacity);

    // Draw (unused by the passes), index draw, vertex and triangle dispatch.
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_indexDrawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_vertexDispatchArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_triangleDispatchArguments;
    Core::Ref<BaseGeometry> m_pointGeometry;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    D3D11::SharedRef<BaseGeometry> m_sharedPoint;

    Core::Ref<D3D11::RawBuffer> m_appendCount;
    Core::Ref<D3D11::StructuredBuffer> m_vertexCount;
    Core::Ref<D3D11::RawBuffer> m_triangleCount;

    D3D11::StructuredBufferLease m_positions;
    D3D11::StructuredBufferLease m_colours;
    D3D11::StructuredBufferLease m_normals;
    D3D11::IndexBufferLease m_indexBuffer;
    D3D11::StructuredBufferLease m_triangles;
    D3D11::StructuredBufferLease m_connectedVertices;
    D3D11::StructuredBufferLease m_trianglesPerVertex;
    D3D11::StructuredBufferLease m_triangleIndicesPerVertex;
    uint32_t m_vertexCapacity = 0;
    uint32_t m_triangleCapacity = 0;

    static constexpr int32_t kLookupTextureCount = 5;
    D3D11::SharedRef<D3D11::Texture> m_lookupTextures[kLookupTextureCount];
    BaseShader* m_effect = nullptr;
    D3D11::SharedRef<BaseShader> m_ownEffect;
};

} // namespace Halvenmark::Fwd
