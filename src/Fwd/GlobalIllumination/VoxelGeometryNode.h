#pragma once

#include <cstdint>
#include <memory>

#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::Fwd {

class MarchingCubes;
class VoxelGenerator;

// Voxelises the object linked to its "Object" input: it owns at most one
// generator, built again whenever the linked object's render layer or the
// grid size changes, so a generation (which reads counts back once a slice)
// happens only then. It holds a mesher for the surface the voxels make;
// drawing them is not done yet.
class VoxelGeometryNode : public Scenegraph::Node
{
public:
    static constexpr float kMargin = 0.001f;
    static constexpr uint32_t kDefaultGridWidth = 64;
    static constexpr uint32_t kDefaultGridDepth = 64;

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

    Scenegraph::NodeInput m_objectInput{"Object", 1};
    // Cells across (used for width and height) and slices of the grid;
    // written by the document wrapper.
    uint32_t m_gridWidth = kDefaultGridWidth;
    uint32_t m_gridDepth = kDefaultGridDepth;
    std::unique_ptr<VoxelGenerator> m_generator;
    // The render layer of the last build (null: none linked then).
    HalvenmarkResource::ObjectLayer* m_lastRenderObject = nullptr;
    std::unique_ptr<MarchingCubes> m_marchingCubes;
    // Generators built so far.
    uint32_t m_buildCount = 0;

private:
    bool NeedsRebuild(const HalvenmarkResource::ObjectLayer* renderObject) const;
};

} // namespace Halvenmark::Fwd
