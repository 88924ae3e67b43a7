#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/Fluid2DSolver.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
}

namespace Halvenmark::Fwd {

class FieldNode;

// Runs the root's step before the render passes.
class FieldNodePreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 1000;
    explicit FieldNodePreRender(FieldNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    FieldNode* m_node;
};

// Draws a 2D root's velocities after the frame (nothing for a 3D root).
class FieldPreviewJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000;
    explicit FieldPreviewJob(FieldNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    FieldNode* m_node;
};

// The root of a field simulation: a 2D grid, or a 3D one when deeper than
// one cell, of colours (or densities, or densities and temperatures) with a
// grid of velocities, spread over -1..1 of the field transform on each axis.
// The nodes below it work on its grids: affectors change them, emitters
// write into them, renderers draw them. Its pre-render job runs UpdateField
// once a frame; between frames the grids stay leased from the render-target
// cache.
class FieldNode : public Scenegraph::Node, public TextureSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 1489;
    static constexpr const char* kUpdateLabel = "FieldNodeUpdate";
    // Grid sizes beyond these run at these.
    static constexpr int32_t kMaxSize2D = 8192;
    static constexpr int32_t kMaxSize3D = 512;
    // Values of m_densityFieldMode.
    static constexpr int32_t kColours = 0;
    static constexpr int32_t kDensities = 1;
    static constexpr int32_t kDensitiesAndTemperatures = 2;

    FieldNode();
    ~FieldNode() override;
    FieldNode(const FieldNode&) = delete;
    FieldNode& operator=(const FieldNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // The 2D output copy, for the surfaces that read the field.
    D3D11::Texture* GetSourceTexture(RenderContext&, bool) override { return GetOutputTexture(); }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    // Records the camera and queues the step (and the preview when asked),
    // only while the node is enabled.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Gives all six grids back to the render-target cache.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    bool Is3D() const { return m_gridDepth > 1; }
    // One frame of the field: the grids sized and (when asked) cleared, the
    // nodes below gathered, then affectors, advection and emitters (only
    // while time moves or the field is cleared every frame), the output
    // copy with its affectors, and the renderers. The render manager is only
    // passed on to the renderers.
    void UpdateField(RenderContext& ctx, RenderManager* renderManager);
    // Appends to the root's four lists from the subtree below `node`: its
    // children in each list, then the deeper levels child by child.
    void GatherFieldNodes(FieldNode& root, Scenegraph::BaseNode& node, RenderContext& ctx);
    // The world matrix of the first node linked to "Bounding Box", else the
    // root's own.
    Core::Matrix FieldTransform() const;

    // What readers sample after the step: the 2D output copy's texture, the
    // 2D velocity texture, the 3D velocity volume and the 3D result (the
    // output volume when output affectors made one, else the colour
    // volume). Each is null for the other kind of field.
    D3D11::Texture* GetOutputTexture() const;
    D3D11::Texture* GetVelocityTexture2D() const;
    D3D11::VolumeTexture* GetVelocityVolume() const { return m_velocityVolume.Get(); }
    D3D11::VolumeTexture* GetResultVolume() const
    {
        return m_outputVolume ? m_outputVolume.Get() : m_colourVolume.Get();
    }

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", Core::kManyLinkInput};
    Scenegraph::Envelope m_colourFade{"Colour Fade", 0.1f};
    Scenegraph::Envelope m_velocityDampening{"Velocity Dampening", 0.0f};
    Scenegraph::Envelope m_temperatureCoolingRate{"Temperature Cooling Rate", 0.0f};
    Scenegraph::Envelope m_lockedUpdateFramerate{"Locked Update Framerate", 60.0f};
    Scenegraph::Envelope m_updraftVelocity{"Updraft Velocity", 0.0f};

    // The grids, leased from the render-target cache: colour field, output
    // copy and velocity field, 2D targets or 3D volumes.
    D3D11::RenderTargetLease m_colourTarget2D;
    D3D11::RenderTargetLease m_outputTarget2D;
    D3D11::VolumeTextureLease m_colourVolume;
    D3D11::VolumeTextureLease m_outputVolume;
    D3D11::RenderTargetLease m_velocityTarget2D;
    D3D11::VolumeTextureLease m_velocityVolume;
    Scenegraph::BaseCameraNode* m_camera = nullptr;

    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 1;
    int32_t m_visualiseField = 0;
    int32_t m_clearEveryFrame = 0;
    int32_t m_resetPending = 1;
    int32_t m_fieldWasReset = 0;
    int32_t m_lockUpdateRate = 0;
    int32_t m_wrapAtEdges = 1;
    int32_t m_densityFieldMode = kColours;
    // Colour field at twice the grid size along every axis.
    int32_t m_upresDensityField = 0;
    // 3D colour advection in one pass, without the per-channel fades.
    int32_t m_singlePassAdvection = 0;

    Core::Ref<FieldNodePreRender> m_preRenderJob;
    Core::Ref<FieldPreviewJob> m_previewJob;
    Fluid2DSolver m_solver2D;
    Fluid3DSolver m_solver3D;
    BoundingBoxRenderer m_boundingBoxRenderer;
    // Rebuilt by every step; not owning.
    Core::Array<Scenegraph::BaseNode*> m_emitters;
    Core::Array<Scenegraph::BaseNode*> m_affectors;
    Core::Array<Scenegraph::BaseNode*> m_outputAffectors;
    Core::Array<Scenegraph::BaseNode*> m_renderers;

private:
    struct Size
    {
        int32_t width, height, depth;
    };
    // The grids of the frame: those of the wrong size or kind dropped, the
    // missing ones taken and cleared, both cleared on a reset.
    void Prepare2D(D3D11::RenderTargetCache* cache, Platform::Gpu::Format colourFormat, const Size& colour);
    void Prepare3D(D3D11::RenderTargetCache* cache, Platform::Gpu::Format colourFormat, const Size& colour);
    void Release2D();
    void Release3D();
    void RunAffectors(RenderContext& ctx, const Core::Matrix& fieldTransform);
    void Advect(RenderContext& ctx);
    void RunEmitters(RenderContext& ctx, const Core::Matrix& fieldTransform);
    void RunOutputStage(RenderContext& ctx, D3D11::RenderTargetCache* cache);
    void RunRenderers(RenderContext& ctx, RenderManager* renderManager, const Core::Matrix& fieldTransform);
    // A video-processing node's frame on a 2D slot: a second output goes
    // back, a first one other than the slot's target replaces it.
    static void RunVideoNode(RenderContext& ctx, Scenegraph::BaseNode& node, D3D11::RenderTargetLease& slot);
    static void RunPostProcess(RenderContext& ctx, Scenegraph::BaseNode& node, D3D11::RenderTargetLease& slot);
};

} // namespace Halvenmark::Fwd
