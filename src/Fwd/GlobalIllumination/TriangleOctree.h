#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class ObjectNodeInput;
struct TriangleSource;

// The triangle octree: the triangles of linked objects in the grid space of
// a box (the cube -1..1 under the world matrix current at the build, mapped
// to 0..1), sorted into one level of cells, each listing the triangles whose
// bounds touch it. The records and cell layout are those the octree tracing
// header reads: the brick index volume names, per cell, its texel in the
// cell offset and count textures, or 0xffffffff for an empty cell; a brick
// is a single cell. Render thread only; the GPU data is the octree's own.
class TriangleOctree : public TriangleScene
{
public:
    static constexpr const char* kShaderName = "TriangleOctreeBuildShader";
    // Cells per axis of the one level.
    static constexpr uint32_t kGridSize = 64;
    static constexpr uint32_t kBrickSize = 1;
    static constexpr uint32_t kNumLevels = 1;
    static constexpr uint32_t kTriangleBytes = 96;
    static constexpr uint32_t kEmptyCell = 0xFFFFFFFFu;
    // Objects one build gathers; later links are left out.
    static constexpr uint32_t kMaxObjects = 128;

    TriangleOctree();
    ~TriangleOctree();
    TriangleOctree(const TriangleOctree&) = delete;
    TriangleOctree& operator=(const TriangleOctree&) = delete;

    // Rebuilds the octree from the objects linked to `objects`, its grid
    // spanning the cube -1..1 under the context's current world matrix.
    // A partial build (`fullBuild` off) keeps a build that
    // holds data; a full one writes over the resources of the last build
    // where their sizes still fit. False, with nothing held, without an
    // effect, without triangles or with a box of no volume.
    bool Generate(RenderContext& ctx, const ObjectNodeInput* objects, bool fullBuild);
    // Frees the GPU data; the octree is empty until the next Generate.
    void ReleaseBuffers();
    bool IsBuilt() const { return m_triangleBuffer.Get() != nullptr; }

    // Binds the octree's resources and constants by semantic; an effect
    // without a semantic is skipped for it. An empty octree unbinds its
    // resources.
    void SetShaderParameters(BaseShader* shader) const override;
    // Unbinds the resources SetShaderParameters bound, so that the effect
    // holds none of them once its work is queued.
    static void ClearShaderParameters(BaseShader* shader);
    // The captured scene triangles, drawn with Draw (ctx, shader).
    BaseGeometry* GetSceneGeometry() const override { return m_sceneGeometry.Get(); }
    // The shared build effect, for checks: null when no octree holds it.
    static BaseShader* GetSharedShader();

    Core::Ref<D3D11::StructuredBuffer> m_triangleBuffer;
    // Per cell of the volume: its texel (x | y << 16) in the cell textures.
    Core::Ref<D3D11::VolumeTexture> m_brickIndexTexture;
    // Per cell: the first entry of its list in the index buffer, and the
    // entries it lists.
    Core::Ref<D3D11::Texture> m_cellTriangleOffsetTexture;
    Core::Ref<D3D11::Texture> m_cellTriangleCountTexture;
    Core::Ref<D3D11::StructuredBuffer> m_cellTriangleIndexBuffer;
    Core::Matrix m_worldToGrid;
    Core::Matrix m_gridToWorld;
    uint32_t m_numLevels = 0;
    uint32_t m_brickSize = 0;
    uint32_t m_baseLevelSize = 0;
    uint32_t m_numTriangles = 0;
    // Cell-list entries of the last build, and the cells that list any.
    uint32_t m_numCellEntries = 0;
    uint32_t m_numFilledCells = 0;
    Core::Ref<BaseGeometry> m_sceneGeometry;

private:
    bool Gather(const TriangleSource* sources, uint32_t count);
    bool BuildCells(D3D11::RenderTargetCache& cache);

    SharedRef<BaseShader> m_sharedShader;
};

// Stand-in of the triangle octree node: it exposes its octree, and the
// scene hands the last active one to the deferred renderer each frame.
class TriangleOctreeNode : public Scenegraph::Node, public TriangleSceneSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 1423;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    TriangleOctree* GetTriangleOctree() { return &m_octree; }
    TriangleScene* GetTriangleScene() override { return &m_octree; }

    TriangleOctree m_octree;
};

} // namespace Halvenmark::Fwd
