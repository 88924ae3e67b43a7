#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
}

namespace Halvenmark::Fwd {

class RenderLayer;

// Ray-traced reflections of the linked objects over the main render layer.
// A full-screen pass of the user's effect reads the layer's depth, colour
// and normal buffers and traces one of four structures: the brick map, the
// voxels or the sparse octree of a triangle octree of the objects, or a
// bounding-volume hierarchy over the last object's layer. The node does not
// join the layer's chain: it queues its own job before the transparent
// pass and draws into the layer's output target, or into whatever target
// is bound when the layer has none.
class ReflectionRaytracerNode : public BasePostProcessNode
{
public:
    enum StructureType : int32_t
    {
        kBrickMap = 0,
        kVoxels = 1,
        kSparseOctree = 2,
        kBoundingVolumeHierarchy = 3,
    };

    static constexpr int32_t kManyConnections = 1000;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kTransformNodePrime = 3;
    static constexpr int32_t kJobPassId = 1;
    static constexpr int32_t kJobOrder = 25000;
    static constexpr uint32_t kSeedModulus = 151051;
    // "RenderLines" draws the box edges once for each cell of a grid of this
    // many cells a side.
    static constexpr uint32_t kLineGridSide = 64;
    static constexpr uint32_t kLineInstances = kLineGridSide * kLineGridSide * kLineGridSide;

    ReflectionRaytracerNode();
    ~ReflectionRaytracerNode() override;

    // While active, the job at 25000 among the transparent pass's pre-jobs.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Bounding Box", "Objects", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", "Envmap Brightness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    bool IsImageProcessor() const override { return false; }

    // The trace technique of a structure type; null for any other value.
    static const char* TraceTechnique(int32_t structureType);
    // Whether the type traces the triangle octree (and so rebuilds it).
    static bool UsesOctree(int32_t structureType);

    // Null restores the octree's shared build effect.
    void SetOctreeShader(BaseShader* shader);
    void SetEnvironmentTexture(D3D11::Texture* texture);
    D3D11::Texture* GetEnvironmentTexture() const { return m_environmentTexture.Get(); }
    // What "ENVMAPBRIGHTNESS" receives: the envelope with an environment
    // texture, else 0.
    float EnvironmentBrightness() const;

    TriangleOctree& GetOctree() { return m_octree; }
    BoundingBoxHierarchy* GetHierarchy() const { return m_hierarchy.get(); }
    const HalvenmarkResource::ObjectLayer* GetHierarchyLayer() const { return m_hierarchyLayer; }
    BaseGeometry* GetBoxEdgeGeometry() const { return m_boxEdgeGeometry.Get(); }
    uint32_t GetSeed() const { return m_seed; }

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", kManyConnections};
    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};
    int32_t m_structureType = kBrickMap;

private:
    // 1. The last box's world matrix becomes the context's.
    void ApplyBoundingBox(RenderContext& ctx) const;
    // 2. The hierarchy follows the last object node's active layer.
    void UpdateHierarchy();
    // 7. Everything the trace and the lines read.
    void BindParameters(RenderContext& ctx, BaseShader& shader, RenderManager& renderManager, RenderLayer* layer,
                        uint32_t seed);
    // Lets go of what BindParameters bound, so that the effect holds
    // nothing of the node's once the job is done.
    void UnbindParameters(BaseShader& shader) const;
    // 9. - 10.
    void DrawPasses(RenderContext& ctx, BaseShader& shader);

    Core::Ref<D3D11::Texture> m_environmentTexture;
    TriangleOctree m_octree;
    const HalvenmarkResource::ObjectLayer* m_hierarchyLayer = nullptr;
    std::unique_ptr<BoundingBoxHierarchy> m_hierarchy;
    uint32_t m_seed = 1;
    Core::Ref<BaseGeometry> m_boxEdgeGeometry;
};

} // namespace Halvenmark::Fwd
