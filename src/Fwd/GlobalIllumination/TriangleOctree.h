#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Core {
class NodeInput;
}

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class ObjectNodeInput;
class RenderManager;
struct TriangleSource;

// One captured triangle as the GPU holds it (96 bytes, shared with every
// effect that traces the octree): corners in grid space, texture
// coordinates, the material record, (geometry id << 20) | triangle index,
// vertex colours and normals packed 8 bits a channel, and the drawing
// object's index.
struct TriangleData
{
    float m_v0[3];
    float m_v1[3];
    float m_v2[3];
    float m_uv0[2];
    float m_uv1[2];
    float m_uv2[2];
    uint32_t m_materialIndex;
    uint32_t m_objectTriangleIndex;
    uint32_t m_colour0;
    uint32_t m_colour1;
    uint32_t m_colour2;
    uint32_t m_normal0;
    uint32_t m_normal1;
    uint32_t m_normal2;
    uint32_t m_objectIndex;
};
static_assert(sizeof(TriangleData) == 96);

// A node that owns object nodes the octree captures through it (a single
// object, or a list): the capture and the material preparation reach the
// objects only through this.
class TriangleOctreeObjectOwner
{
public:
    virtual int32_t GetNumOwnedObjectNodes() const = 0;
    // Null for a slot without an object.
    virtual Scenegraph::BaseNode* GetOwnedObjectNode(int32_t index) const = 0;

protected:
    ~TriangleOctreeObjectOwner() = default;
};

// The GPU ray-tracing structure of the scene: every triangle of the chosen
// objects captured into grid space (the owner's box, the cube -1..1 under
// its world matrix, mapped to 0..1), counted into a 64^3 voxel grid whose
// occupied voxels each own a brick of 4 x 4 x 4 cells, each cell listing
// the triangles that overlap it. The build runs on the GPU; the octree owns
// its resources, runs the passes in order and binds the result to the
// effects that trace rays. Render thread only.
class TriangleOctree : public TriangleScene
{
public:
    static constexpr const char* kShaderName = "TriangleOctreeShader";
    // Voxels per axis, cells per voxel edge; the layouts below are fixed
    // for these.
    static constexpr uint32_t kGridSize = 64;
    static constexpr uint32_t kBrickSize = 4;
    static constexpr uint32_t kTriangleBytes = 96;
    static constexpr uint32_t kEmptyBrick = 0xFFFFFFFFu;
    static constexpr uint32_t kEmptyCell = kEmptyBrick;
    // The cell textures hold 256 x 128 bricks of 16 x 4 texels.
    static constexpr uint32_t kCellTextureWidth = 4096;
    static constexpr uint32_t kCellTextureHeight = 512;
    static constexpr uint32_t kBrickMapWidth = 256;
    static constexpr uint32_t kBrickMapHeight = 128;
    static constexpr uint32_t kBrickRoom = kBrickMapWidth * kBrickMapHeight;
    static constexpr uint32_t kCellIndexCapacity = 0x3000000u;
    static constexpr uint32_t kMinTriangleCapacity = 65536;
    static constexpr uint32_t kLevelWords = 16;
    static constexpr uint32_t kCounterWords = 4;
    static constexpr uint32_t kColourTextureSize = 256;
    static constexpr uint32_t kColourSlices = 16;
    static constexpr uint32_t kMetricsRing = 8;
    // Geometry inputs one gather reads; later links are left out.
    static constexpr uint32_t kMaxObjects = 128;

    TriangleOctree();
    ~TriangleOctree();
    TriangleOctree(const TriangleOctree&) = delete;
    TriangleOctree& operator=(const TriangleOctree&) = delete;

    // Rebuilds the octree of the objects chosen by the list, else the node
    // input, else every element of the frame's capture pass, in the box of
    // the context's world matrix. Capture only: the cell structure stays
    // released. The light-cache build also compacts the lists and numbers
    // the occupied cells.
    void Generate(RenderContext& ctx, RenderManager* renderManager, bool captureOnly, Core::NodeInput* nodeInput,
                  Core::Array<Scenegraph::BaseNode*>* objects, bool lightCache);
    // The build from geometry inputs (shapes, meshes, deformed geometry)
    // gathered straight from their buffers, for owners that link objects
    // rather than draw them. With `fullBuild` off a held build stays. False,
    // with the octree released, without an effect, without triangles or with
    // a box of no volume.
    bool Generate(RenderContext& ctx, const ObjectNodeInput* objects, bool fullBuild, bool lightCache = false);
    // Gives the cell structure back; the triangle buffer and the colour
    // array stay.
    void ReleaseBuffers();
    // The grid structure of the last build exists.
    bool IsBuilt() const { return m_brickIndexTexture.Get() != nullptr; }

    void SetShaderParameters(BaseShader* shader) const override;
    // Unbinds what SetShaderParameters bound, so that the effect holds none
    // of the octree's resources once its work is queued.
    static void ClearShaderParameters(BaseShader* shader);
    BaseGeometry* GetSceneGeometry() const override { return m_triangleGeometry.Get(); }

    void SetGridTransform(const Core::Matrix& world);
    void ApplyGridTransform(const Core::Matrix& world);
    void CaptureGeometry(RenderContext& ctx, RenderManager* renderManager, Core::NodeInput* nodeInput,
                         Core::Array<Scenegraph::BaseNode*>* objects);
    void PrepareMaterials(RenderContext& ctx, Core::NodeInput* nodeInput, Core::Array<Scenegraph::BaseNode*>* objects);
    void CollectTextures(RenderManager* renderManager);
    // Resamples the material textures into the colour array while there is
    // none (after CollectTextures): tracers that keep a build call it before
    // SetShaderParameters, or their albedo reads nothing.
    void RebuildColourTextures(RenderContext& ctx);
    void CaptureDescendants(RenderContext& ctx, Scenegraph::BaseNode* node);

    // The shared build effect, for checks: null while no octree holds it.
    static BaseShader* GetSharedShader();
    // Elements of the next triangle buffer after a capture that wrote
    // `lastCount` triangles.
    static uint32_t TriangleCapacity(uint32_t lastCount);
    // The texel origin x0 | y0 << 16 of brick b in the cell textures.
    static constexpr uint32_t BrickOrigin(uint32_t b)
    {
        return ((b % kBrickMapWidth) * 16u) | (((b / kBrickMapWidth) * 4u) << 16);
    }
    // The reverse-map word of the voxel (i, j, k) that owns a brick.
    static constexpr uint32_t BrickReverseMapWord(uint32_t i, uint32_t j, uint32_t k)
    {
        return i | (j << 8) | (k << 16) | 0xFF000000u;
    }
    // The texel of a cell (l_x, l_y, l_z) of the brick at `origin`.
    static constexpr uint32_t BrickCellTexelX(uint32_t origin, uint32_t lx, uint32_t lz)
    {
        return (origin & 0xFFFFu) + lx + 4u * lz;
    }
    static constexpr uint32_t BrickCellTexelY(uint32_t origin, uint32_t ly) { return (origin >> 16) + ly; }
    // S x world: the unit cube of grid space onto the box.
    static Core::Matrix GridToWorld(const Core::Matrix& world);

    // The effect the build passes use (the shared one unless the owner
    // sets another); Generate falls back to the shared one when null.
    Core::Ref<BaseShader> m_shader;
    SharedRef<BaseShader> m_sharedShader;
    int32_t m_baseOctreeLevelSize = 16;
    int32_t m_numOctreeLevels = 4;
    uint32_t m_voxelResolution[3] = {kGridSize, kGridSize, kGridSize};
    uint32_t m_brickSize = kBrickSize;
    Core::Matrix m_worldToGridTransform;
    Core::Ref<D3D11::StructuredBuffer> m_triangleBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_octreeLevelCountBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_octreeLevelOffsetBuffer;
    Core::Ref<D3D11::TextureArray> m_colourTextureArray;
    Core::Ref<D3D11::StructuredBuffer> m_cellTriangleIndexBuffer;
    uint32_t m_triangleCount = 0;
    Core::Ref<D3D11::Texture> m_cellTriangleOffsetTexture;
    Core::Ref<D3D11::Texture> m_cellTriangleCountTexture;
    Core::Ref<D3D11::Texture> m_brickReverseMapTexture;
    Core::Ref<D3D11::Texture> m_cellPixelOffsetTexture;
    Core::Ref<D3D11::Texture> m_cellReversePixelOffsetTexture;
    Core::Ref<D3D11::VolumeTexture> m_brickIndexTexture;
    Core::Ref<D3D11::VolumeTexture> m_voxelFillMap;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<BaseGeometry> m_boxGeometry;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    // The name the ray-traced shadow users know the triangle geometry by.
    Core::Ref<BaseGeometry>& m_sceneGeometry = m_triangleGeometry;
    Core::Ref<BaseGeometry> m_quadGeometry;
    Core::Array<D3D11::Texture*> m_textures;
    Core::Ref<D3D11::StructuredBuffer> m_metricsCounterBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_metricsReadback[kMetricsRing];
    uint32_t m_metricsFrame = 0;
    bool m_metricsEnabled = false;
    uint32_t m_sceneTriangleCount = 0;
    uint32_t m_occupiedBrickCount = 0;
    uint32_t m_triangleCellLinkCount = 0;

private:
    bool GatherGeometry(RenderContext& ctx, const ObjectNodeInput& objects);
    void TakeTriangleBuffer(D3D11::RenderTargetCache& cache);
    void CaptureNodeInput(RenderContext& ctx, Core::NodeInput& nodeInput);
    // Binds the material records and the colour array on the build effect.
    void BindMaterials(RenderManager* renderManager);
    void BuildGrid(RenderContext& ctx, D3D11::RenderTargetCache& cache, bool lightCache);
    void CountVoxels(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::StructuredBuffer& voxelCounts);
    void ListCells(RenderContext& ctx, D3D11::RenderTargetCache& cache);
    void Compact(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::StructuredBuffer& counter);
    void RunMetrics(RenderContext& ctx, D3D11::RenderTargetCache& cache);
    BaseShader* BuildShader() const;

    // The cache's locks on the resources above: a member and its lease are
    // set and given back together.
    D3D11::StructuredBufferLease m_triangleLease;
    D3D11::StructuredBufferLease m_levelCountLease;
    D3D11::StructuredBufferLease m_levelOffsetLease;
    D3D11::StructuredBufferLease m_cellIndexLease;
    D3D11::TextureLease m_cellOffsetLease;
    D3D11::TextureLease m_cellCountLease;
    D3D11::TextureLease m_reverseMapLease;
    D3D11::TextureLease m_pixelOffsetLease;
    D3D11::TextureLease m_reversePixelOffsetLease;
    D3D11::VolumeTextureLease m_brickIndexLease;
    D3D11::TextureArrayLease m_colourArrayLease;
};

} // namespace Halvenmark::Fwd
