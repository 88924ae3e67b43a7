#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/Fluid2DSolver.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class StructuredBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
}

namespace Halvenmark::Fwd {

class FieldLevelSetNode;

// Runs the level set's step before the render passes.
class FieldLevelSetPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 1000;
    explicit FieldLevelSetPreRender(FieldLevelSetNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    FieldLevelSetNode* m_node;
};

// Draws a 2D level set's surface particles after the frame.
class FieldLevelSetPreviewJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000;
    explicit FieldLevelSetPreviewJob(FieldLevelSetNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    FieldLevelSetNode* m_node;
};

// A field of signed distances (negative inside a shape, positive outside,
// 1000 where nothing was emitted) with a grid of velocities, spread over
// -1..1 of the node's own world matrix. Its direct children work on it:
// emitters write shapes through their level-set operations, affectors move
// the velocities; the node advects the distances and keeps them a distance
// field, in 2D with surface particles that ride the velocities and redraw
// the field each step, in 3D with repeated growing passes and an optional
// floor. The grids stay leased from the render-target cache between frames.
class FieldLevelSetNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2131;
    static constexpr const char* kShaderName = "FieldLevelSetShader";
    static constexpr const char* kUpdateLabel = "FieldNodeUpdate";
    static constexpr int32_t kMaxSize2D = 8192;
    static constexpr int32_t kMaxSize3D = 512;
    static constexpr int32_t kMaxRenormaliseIterations = 32;
    // Distance of a cell nothing was emitted into.
    static constexpr float kFarDistance = 1000.0f;
    // Cells within this distance of the surface bear particles.
    static constexpr float kSurfaceThreshold = 0.02f;
    // Below this "Floor Blend" the floor is off.
    static constexpr float kMinFloorBlend = 0.0001f;
    static constexpr uint32_t kParticleBytes = 16;
    static constexpr uint32_t kCountElements = 4;
    static constexpr uint32_t kParticlesPerGroup = 64;
    static constexpr uint32_t kMaxDispatchParticles = 4194304;

    FieldLevelSetNode();
    ~FieldLevelSetNode() override;
    FieldLevelSetNode(const FieldLevelSetNode&) = delete;
    FieldLevelSetNode& operator=(const FieldLevelSetNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    // Records the camera and queues the step (and the preview when asked),
    // only while the node is enabled.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Gives the six grids and both particle buffers back to the cache.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    bool Is3D() const { return m_gridDepth > 1; }
    // One frame: the grids sized and (when asked) reset, then emitters,
    // affectors, advection and repair (only while time moves or the field
    // is cleared every frame), the output copy with its affectors, and the
    // renderers.
    void UpdateLevelSet(RenderContext& ctx, RenderManager* renderManager);
    // The preview's draw of the 2D surface particles.
    void DrawSurfaceParticles(RenderContext& ctx);

    // The particles a buffer of the grid holds: (width / 2) x (height / 2).
    static uint32_t ParticleCapacity(int32_t width, int32_t height);

    D3D11::Texture* GetOutputTexture() const
    {
        return m_outputTarget2D ? m_outputTarget2D->m_texture.Get() : nullptr;
    }
    D3D11::Texture* GetVelocityTexture2D() const
    {
        return m_velocityTarget2D ? m_velocityTarget2D->m_texture.Get() : nullptr;
    }

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", Core::kManyLinkInput};
    Scenegraph::Envelope m_velocityDampening{"Velocity Dampening", 0.0f};
    Scenegraph::Envelope m_lockedUpdateFramerate{"Locked Update Framerate", 60.0f};
    Scenegraph::Envelope m_floorHeight{"Floor Height", 0.0f};
    Scenegraph::Envelope m_floorBlend{"Floor Blend", 0.0f};

    D3D11::RenderTargetLease m_levelSetTarget2D;
    D3D11::RenderTargetLease m_outputTarget2D;
    D3D11::VolumeTextureLease m_levelSetVolume;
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
    // Passes of the 3D repair, used clamped to 0..32.
    int32_t m_renormaliseIterations = 0;
    // 3D distances at twice the grid size along every axis.
    int32_t m_upresDistanceField = 0;

    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    SharedRef<BaseGeometry> m_quadGeometry;
    Core::Ref<FieldLevelSetPreRender> m_preRenderJob;
    Core::Ref<FieldLevelSetPreviewJob> m_previewJob;
    Fluid2DSolver m_solver2D;
    Fluid3DSolver m_solver3D;
    BoundingBoxRenderer m_boundingBoxRenderer;
    // The 2D surface particles and their count (element 0 of four).
    D3D11::StructuredBufferLease m_particleBuffer;
    D3D11::StructuredBufferLease m_particleCountBuffer;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    // Point list without vertices: the effect reads the particles by index.
    Core::Ref<BaseGeometry> m_pointGeometry;

private:
    struct Size
    {
        int32_t width, height, depth;
    };
    BaseShader* ActiveShader();
    void Prepare2D(D3D11::RenderTargetCache* cache);
    void Prepare3D(D3D11::RenderTargetCache* cache, const Size& distance);
    void Release2D();
    void Release3D();
    void RunEmitters(RenderContext& ctx);
    void RunAffectors(RenderContext& ctx);
    void Solve2D(RenderContext& ctx);
    void Solve3D(RenderContext& ctx);
    void RunOutputStage(RenderContext& ctx, D3D11::RenderTargetCache* cache);
    void RunRenderers(RenderContext& ctx, RenderManager* renderManager);
    // The 2D surface particles: born from the cells near the surface, then
    // carried by the velocities and redrawing the field each step.
    void BindParticleParameters(RenderContext& ctx, BaseShader& shader);
    void GenerateParticles(RenderContext& ctx);
    void UpdateParticles(RenderContext& ctx);
    void GrowDistanceField2D(RenderContext& ctx);
    void RepairDistanceField3D(RenderContext& ctx);
    void BlendFloor(RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
