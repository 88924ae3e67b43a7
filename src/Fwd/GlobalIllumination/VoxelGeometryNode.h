#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::D3D11 {
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class MarchingCubes;
class VoxelGenerator;

// Voxelises the object linked to its "Object" input: it owns at most one
// generator, built again whenever the linked object's render layer or the
// grid size changes, so a generation (which reads counts back once a slice)
// happens only then. The grid is square across: the width serves as the
// height too. It holds a mesher for the surface the voxels make, with the
// mesher's shared marching-cubes triangle table, a unit box and an empty
// geometry; drawing them is not done yet.
class VoxelGeometryNode : public Scenegraph::Node
{
public:
    static constexpr float kMargin = 0.001f;
    static constexpr uint32_t kDefaultGridWidth = 128;
    static constexpr uint32_t kDefaultGridDepth = 128;
    static constexpr uint32_t kObjectPrime = 211;

    VoxelGeometryNode();
    ~VoxelGeometryNode() override;
    VoxelGeometryNode(const VoxelGeometryNode&) = delete;
    VoxelGeometryNode& operator=(const VoxelGeometryNode&) = delete;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // Rebuilds the generator when the render layer of the linked object
    // node, or the grid size, differs from the last build's.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;

    // The render layer of the object node linked to "Object", or null.
    HalvenmarkResource::ObjectLayer* GetLinkedRenderObject() const;

    // The triangle table: 8 x 256 RGBA8 unsigned texels, row r the
    // triangles of cube case r as three edge numbers, 0 where a case has
    // no triangle. Shared with every mesher; null without a device.
    D3D11::Texture* GetTriangleTableTexture() const { return m_triangleTableTexture.Get(); }

    // Only the first connection counts.
    Scenegraph::NodeInput m_objectInput{"Object", Core::kManyLinkInput};
    // The effect of the wrapper's "Shader" resource; not owned, not used by
    // the voxelisation.
    BaseShader* m_shader = nullptr;
    // Cells across (used for width and height) and slices of the grid;
    // written by the document wrapper.
    uint32_t m_gridWidth = kDefaultGridWidth;
    uint32_t m_gridDepth = kDefaultGridDepth;
    std::unique_ptr<VoxelGenerator> m_generator;
    // The render layer of the last build (null: none linked then).
    HalvenmarkResource::ObjectLayer* m_lastRenderObject = nullptr;
    std::unique_ptr<MarchingCubes> m_marchingCubes;
    Core::Ref<D3D11::Texture> m_triangleTableTexture;
    Core::Ref<BaseGeometry> m_boxGeometry;
    Core::Ref<BaseGeometry> m_emptyGeometry;
    // Generators built so far.
    uint32_t m_buildCount = 0;

private:
    bool NeedsRebuild(const HalvenmarkResource::ObjectLayer* renderObject) const;
};

} // namespace Halvenmark::Fwd
