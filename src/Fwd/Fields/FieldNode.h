#pragma once

#include <cstdint>
#include <vector>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// The root of a field simulation: a 2D grid, or a 3D one when deeper than
// one cell, of velocities that the affectors placed below it write into,
// placed at the root's world matrix over -1 to 1 on each axis. Its step
// takes the grid from the render-target cache and runs the particle
// affectors' field passes on it. The colour field, its solver, emitters and
// renderers are the field family's; until they land the colour textures
// below are set by whoever drives the node.
class FieldNode : public Scenegraph::Node, public TextureSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 1489;
    static constexpr const char* kUpdateLabel = "FieldNodeUpdate";
    // Grid sizes beyond these are run at these.
    static constexpr uint32_t kMaxSize2D = 8192;
    static constexpr uint32_t kMaxSize3D = 512;

    FieldNode();
    ~FieldNode() override;
    FieldNode(const FieldNode&) = delete;
    FieldNode& operator=(const FieldNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // The output texture, for the surfaces that read the field.
    D3D11::Texture* GetSourceTexture(RenderContext&, bool) override { return GetOutputTexture(); }
    // Gives the grids the step took back to the render-target cache.
    void ResetState() override;

    bool Is3D() const { return m_depth > 1; }
    // One step: the grid sized (sizes clamped and written back), emptied
    // and, when time moves (a step above 0), written by the affectors of
    // the subtree that are enabled and in their time windows at the frame
    // time, each with the context's world matrix at the field's. The
    // context's world matrix and time step are put back after.
    void UpdateField(RenderContext& ctx);
    // Appends to `m_affectors` the affectors among the children of `node`
    // that are enabled and in their windows at `time`, then those further
    // down, child by child: every level before the deeper levels of its
    // first child.
    void GatherAffectors(const Scenegraph::BaseNode& node, float time);

    // What readers sample: the 2D velocity grid's texture (null for a 3D
    // field), the 3D velocity volume (null for a 2D one) and the output
    // image (the output target's, else the colour texture set from outside).
    D3D11::Texture* GetVelocityTexture2D() const { return m_velocityTexture2D; }
    D3D11::VolumeTexture* GetVelocityVolume() const { return m_velocityVolume; }
    D3D11::Texture* GetOutputTexture() const;

    // The grid ("Width", "Height" and "Depth" in a document).
    uint32_t m_width = 128;
    uint32_t m_height = 128;
    uint32_t m_depth = 1;
    // The 3D update advects through a position buffer instead of the simple
    // or MacCormack advection; no document property sets it.
    bool m_advectPositionBuffer = false;
    D3D11::Texture* m_fieldTexture = nullptr;
    D3D11::Texture* m_secondFieldTexture = nullptr;
    // What the field emitter reads: density in alpha and colour in red,
    // green and blue, with the matching velocity; a field of depth 2 or
    // more has the volumes, a flat one the textures. The step points the
    // velocity members at its own grid; values set from outside are not
    // owned.
    D3D11::Texture* m_densityTexture2D = nullptr;
    D3D11::Texture* m_velocityTexture2D = nullptr;
    D3D11::VolumeTexture* m_densityVolume = nullptr;
    D3D11::VolumeTexture* m_velocityVolume = nullptr;

    // The step's 2D velocity grid (R16G16_FLOAT) and the output image; both
    // are leased from the render-target cache and given back by the node.
    D3D11::RenderTargetLease m_velocityTarget2D;
    D3D11::RenderTargetLease m_outputTarget2D;
    // The affectors the last step gathered; not owned.
    std::vector<Scenegraph::BaseNode*> m_affectors;

private:
    // The active generator children draw into the grid: Generate2D with the
    // 2D grid, Generate3D with the volume (its only caller).
    void RunChildGenerators(RenderContext& ctx, bool is3D);
    void Release2DTargets();
    void ReleaseVolume();
    bool Prepare2D(D3D11::RenderTargetCache* cache);
    bool Prepare3D(D3D11::RenderTargetCache* cache);

    // The step's 3D velocity grid (R16G16B16A16_FLOAT, drawn into through a
    // render target over all its slices), owned like the 2D one.
    D3D11::VolumeTextureLease m_ownVelocityVolume;
};

} // namespace Halvenmark::Fwd
