#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/GlobalIllumination/CachedStructuredBufferHandle.h"
#include "Fwd/Render/BaseGeometry.h"

namespace Halvenmark::Core {
class NodeInput;
}
namespace Halvenmark::D3D11 {
class Texture;
class VolumeTexture;
} // namespace Halvenmark::D3D11
namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class BaseShader;
class ObjectNode;
class RenderContext;
class RenderElement;
class RenderManager;

// The ray-tracing grid of every object an owner lists: each frame it
// gathers the objects' mesh render elements, counts their triangles, packs
// one lightmap rectangle per object into a shared atlas that grows as it
// must, and builds an N x N x N grid of triangle lists over the owner's box
// with the owner's build techniques and the ray grid's histopyramid. The
// gathered elements are captured in the triangle-capture pass, and the
// captured records become the grid's ray-tracing triangles, which the
// counting and filling passes draw. Main thread, inside the owner's job.
class SceneGrid
{
public:
    static constexpr uint32_t kUnplaced = 0xFFFFFFFFu;
    static constexpr uint32_t kCellIndexEntries = 131072;
    static constexpr uint32_t kMinGridSize = 4;

    struct ObjectRecord
    {
        ObjectNode* m_node = nullptr;
        int32_t m_firstRenderElement = 0;
        int32_t m_numRenderElements = 0;
        uint32_t m_objectIndex = 0;
        uint32_t m_firstTriangle = 0;
        uint32_t m_numTriangles = 0;
        uint32_t m_atlasX = kUnplaced;
        uint32_t m_atlasY = kUnplaced;
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        float m_uvOffset[2] = {0.0f, 0.0f};
        float m_uvScale[2] = {0.0f, 0.0f};
    };

    // One rectangle of the packing tree, placed relative to its parent.
    // Copies are deep.
    struct AtlasNode
    {
        uint32_t m_x = 0;
        uint32_t m_y = 0;
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        int32_t m_id = -1;
        Core::Array<AtlasNode> m_children;

        // Places a w x h rectangle for the id in this node or a free
        // descendant, splitting a free leaf around it; false when it does
        // not fit.
        bool Insert(uint32_t w, uint32_t h, int32_t id);
        // Widens or deepens the root by the rectangle, whichever keeps the
        // area smaller (widening on a tie), and places it in the new room.
        static void Grow(AtlasNode& root, uint32_t w, uint32_t h, int32_t id);
        // Gives each record the atlas position of the node holding its
        // object index.
        void AssignOffsets(Core::Array<ObjectRecord>& records, uint32_t ax, uint32_t ay) const;
    };

    SceneGrid();
    ~SceneGrid();
    SceneGrid(const SceneGrid&) = delete;
    SceneGrid& operator=(const SceneGrid&) = delete;

    // This frame's object records and atlas, from the objects input, and
    // the grid box (minimum, maximum).
    void Gather(RenderManager& renderManager, const Core::NodeInput& objects, const float box[6]);
    // The grid on the GPU, n per axis (rounded up to a power of two of at
    // least 4); returns the last build's resources first, and without an
    // effect or without triangles stops there.
    void Build(RenderContext& ctx, uint32_t n);
    // Sets the volume's sizes and the two textures on the effect and
    // selects the technique of that name, when the effect has it.
    void RenderTrianglesToGridTextured(D3D11::VolumeTexture& volume, RenderContext& ctx, D3D11::Texture* front,
                                       D3D11::Texture* back);
    // Gives the resources of the last build back.
    void ReleaseBuild();

    static uint32_t RoundGridSize(uint32_t n);

    Core::Ref<BaseShader> m_shader;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    uint32_t m_numTriangles = 0;
    float m_bounds[6] = {};
    CachedStructuredBufferHandle m_triangleBuffer;
    CachedStructuredBufferHandle m_cellOccupyCountBuffer;
    CachedStructuredBufferHandle m_cellIndexBuffer;
    CachedStructuredBufferHandle m_directionalOccupyCountBuffer;
    CachedStructuredBufferHandle m_directionalIndexBuffer;
    uint32_t m_gridSize = 0;
    Core::Matrix m_gridTransform;
    D3D11::VolumeTextureLease m_cellOffsetPyramid;
    D3D11::VolumeTextureLease m_cellCountPyramid;
    Core::Array<RenderElement*> m_renderElements;
    Core::Array<ObjectRecord> m_objects;
    uint32_t m_atlasWidth = 0;
    uint32_t m_atlasHeight = 0;
    uint32_t m_numObjects = 0;

private:
    void AddNode(RenderManager& renderManager, ObjectNode& node);
    void AddHierarchy(Scenegraph::BaseNode& node, RenderManager& renderManager);
    void PackAtlas();
    void SetBuildParameters(RenderContext& ctx, BaseShader& shader, uint32_t n) const;
    bool CaptureTriangles(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache);
};

} // namespace Halvenmark::Fwd
