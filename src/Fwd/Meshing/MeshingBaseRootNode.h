#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderJob;
class MeshingBaseNode;

// Base of every engine node that evaluates a graph of signed-distance nodes
// (meshers, ray marchers, voxelisers, generators, the procedural shading
// node, the clone-to-procedurals root, the field meshing emitter). The
// graph is the list of meshing children of the graph root. The base holds
// the generated shader of the graph, the choice between a user template and
// the subclass's built-in one, a quad shared by every root and the
// subclass's own output geometry, and the frame sequence the subclasses
// follow:
//
//   1-4. in job submission, RebuildGraphShader: the template (falling back
//        to the built-in one), the graph root, the rebuild when the layout
//        or the template changed; nothing is queued without a compiled
//        shader;
//   5.   in the evaluating job, a GraphEvaluation: the context's world is
//        the grid-to-world transform, the graph's meshing children prepare
//        their GPU data, the root binds its own parameters, then BindGraph
//        binds the graph's; the world comes back when it ends;
//   6.   in the post-render job, ReleaseChildrenGPUData.
class MeshingBaseRootNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 601;
    // The type prime the roots that sample the field into maps, volumes or
    // screen passes share: the volumetric ray-marcher, the heightmap
    // generator, the procedural shading and the volume roots.
    static constexpr uint32_t kSampledFieldRootPrime = 659;
    // The type prime of the roots that generate meshes, volumes or light
    // from the graph: the mesh generator, the volume generator, the light
    // propagation and the volumetric renderer. Object inputs accept it.
    static constexpr uint32_t kGeneratorRootPrime = 1907;

    MeshingBaseRootNode();
    ~MeshingBaseRootNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }

    // The node whose children form the graph: this root when one of its
    // children is a meshing node; else its first parent when that is a
    // root (a ray marcher below a procedural root evaluates the parent's
    // graph); else this root.
    Scenegraph::BaseNode* GetGraphRoot() const;

    // Steps 1 to 4 of a frame. Null when the root is inactive, has no
    // template or has no compiled shader after the rebuild test; else the
    // graph root whose children the compiled shader evaluates. The
    // marching-cubes mesher passes its octree setting and world-space
    // input off; every other root octree off and world-space input on.
    Scenegraph::BaseNode* RebuildGraphShader(const RenderContext& ctx, bool octree, bool worldSpaceInput);
    // Steps 3 and 4 for a graph root the caller chose (the field meshing
    // emitter's source, the particle generator's given node): whether a
    // compiled shader exists afterwards. Takes the built-in template when
    // no user one is set; false without either.
    bool RebuildGraphShaderFor(Scenegraph::BaseNode* graphRoot, bool octree, bool worldSpaceInput);

    // How a root's grid meets the graph's nodes when they prepare.
    struct GridDescription
    {
        Core::Matrix m_gridToWorld;
        int32_t m_width = 0;
        int32_t m_height = 0;
        int32_t m_depth = 0;
        // 1 when the grid's coordinates run -1..1, 0 when they run 0..1.
        int32_t m_centredGrid = 1;
        // Prepare only the children whose active flag is set and whose
        // time window holds the context's scene time.
        bool m_activeChildrenOnly = false;
        // Each child prepares at its own local time: this root's start time
        // plus the context's time minus the child's start time.
        bool m_childLocalTime = false;
    };

    // Step 5 of a frame, for the lifetime of the object: the context's world
    // matrix (and its derived matrices) is the grid-to-world transform and
    // the graph root's direct meshing children have prepared; the context's
    // world and derived matrices come back at the end.
    class GraphEvaluation
    {
    public:
        GraphEvaluation(MeshingBaseRootNode& root, RenderContext& ctx, Scenegraph::BaseNode* graphRoot,
                        const GridDescription& grid);
        ~GraphEvaluation();
        GraphEvaluation(const GraphEvaluation&) = delete;
        GraphEvaluation& operator=(const GraphEvaluation&) = delete;

        // Binds the graph's parameters into the compiled shader and returns
        // it (null without one). The root binds its own parameters first.
        // The frame's RebuildGraphShader must have run: only the table its
        // layout test confirmed is bound.
        BaseShader* BindGraph(bool sealBoundaries);

    private:
        MeshingBaseRootNode& m_root;
        RenderContext& m_ctx;
        Core::Matrix m_savedWorld;
    };

    // Step 6: every meshing child of the graph root gives its per-frame GPU
    // data back.
    void ReleaseChildrenGPUData();

    // Adopts a compiled shader a project stored with the root.
    bool LoadCompiledProceduralShader(const char* text, const void* bytes, uint32_t byteCount)
    {
        return m_generatedShader.LoadCompiled(text, bytes, byteCount);
    }

    // The quad every root shares; null while no root exists.
    static BaseGeometry* GetSharedQuad();

    // The template in use: a user shader the wrapper assigns, or null for
    // the built-in one, which the frame then takes.
    BaseShader* m_shader = nullptr;
    // The subclass's built-in template, one per class, one reference held.
    Core::Ref<BaseShader> m_defaultShader;
    Core::Ref<BaseGeometry> m_quadGeometry;
    // The subclass's own output geometry.
    Core::Ref<BaseGeometry> m_geometry;
    GeneratedProceduralShader m_generatedShader;

private:
    void PrepareChildren(RenderContext& ctx, Scenegraph::BaseNode* graphRoot, const GridDescription& grid);
};

// The built-in template effect of a root, compiled from its embedded text
// and shared under `key` by every holder; empty without a GPU device or
// render services.
D3D11::SharedRef<BaseShader> TakeSharedTemplateEffect(std::string_view key, const char* name, const char* text);

// Makes `world` the context's world transform, with its derived matrices.
void SetContextWorld(RenderContext& ctx, const Core::Matrix& world);

// Queues a root's frame jobs by pass. With a G-buffer pass, `pre` opens it
// and the `gbufferPost` jobs close it in order, and the main pass ends with
// `draw` (when given), then `post`. Without one, `pre` runs before the
// frame, `draw` opens the main pass ahead of its elements and `post` ends
// it; the G-buffer jobs are left out.
void QueueRootJobsByPass(RenderManager& manager, int32_t gbufferPass, int32_t mainPass, RenderJob* pre,
                         std::initializer_list<RenderJob*> gbufferPost, RenderJob* draw, RenderJob* post);

} // namespace Halvenmark::Fwd
