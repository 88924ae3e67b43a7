#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/SceneGrid.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
}

namespace Halvenmark::Fwd {

class RenderLayer;

// Global illumination of every object inside a box, traced on the GPU and
// drawn over the main layer before its transparent pass. The objects'
// triangles go into a scene grid with one lightmap rectangle per object; the
// atlas of surface points is lit directly by up to four area lights and then
// by bounces that gather light through two 64^3 lighting volumes (into which
// particles may be splatted), and the results are composited into front and
// back illumination textures. Then every pixel's surface is traced through
// the grid, reusing the previous frame's normal, depth and ray results by
// reprojection. Without a "Shader" the built-in effect serves. Render thread
// only.
class FinalGatheringNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FinalGatherShader";
    static constexpr int32_t kJobOrder = 90000;
    static constexpr int32_t kMaxConnections = 1000;
    static constexpr int32_t kMaxBounces = 16;
    static constexpr uint32_t kVolumeSize = 64;
    static constexpr uint32_t kMinAtlasSide = 16;
    static constexpr uint32_t kPointIlluminationBytes = 32;
    static constexpr uint32_t kOutputElementBytes = 16;
    static constexpr uint32_t kGroupSide = 8;
    static constexpr float kClearedDepth = 10000.0f;
    static constexpr uint32_t kAreaLightBufferBytes = sizeof(ShaderStructures::AreaLightBuffer);

    FinalGatheringNode();
    ~FinalGatheringNode() override;

    // While the node is active: the built-in effect when no "Shader" is
    // chosen, the grid shader for the scene grid, and the node's job among
    // the pre-jobs of the transparent pass at 90000.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The wire box of "Grid Bounds" in the editor.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Objects", "Lights", "Grid Bounds", "Particle Nodes", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", then the four scale envelopes.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    bool IsImageProcessor() const override { return false; }

    // ---- the rules the passes follow ----------------------------------------------
    // The unit box (-1..1 on every axis) moved by the first "Grid Bounds"
    // node's world matrix (identity without one), as (minimum, maximum).
    void GridBounds(float out[6]) const;
    Core::Matrix GridBoundsMatrix() const;
    // Illumination targets are never narrower or lower than 16 texels.
    static uint32_t AtlasSide(uint32_t side) { return side > kMinAtlasSide ? side : kMinAtlasSide; }
    // 12 triangles and 36 corners for every cell of an R^3 grid.
    static uint32_t GridPrimitiveCount(uint32_t resolution) { return 12u * resolution * resolution * resolution; }
    // The frame size the trace runs at: the main layer's depth-stencil, else
    // the first registered layer's; false without either.
    static bool FrameSize(const RenderContext& ctx, RenderLayer& layer, uint32_t& width, uint32_t& height);
    // The held output buffer, taken anew and cleared whenever the frame's
    // pixel count differs from the one it was taken for.
    D3D11::StructuredBuffer* EnsureOutputBuffer(D3D11::RenderTargetCache& cache, uint32_t pixels);

    // ---- the steps ------------------------------------------------------------------
    // When a "Particle Nodes" connection is a particle system: the particle
    // volume, cleared, with every system's particles splatted into it by
    // "RenderParticlesToVolume" in the grid's placement.
    void SplatParticles(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache);

    Scenegraph::NodeInput m_objectsInput{"Objects", kMaxConnections};
    Scenegraph::NodeInput m_lightsInput{"Lights", kMaxConnections};
    Scenegraph::NodeInput m_gridBoundsInput{"Grid Bounds", kMaxConnections};
    Scenegraph::NodeInput m_particleNodesInput{"Particle Nodes", kMaxConnections};

    Scenegraph::Envelope m_sssScatterScale{"SSS Scatter Scale", 0.9f};
    Scenegraph::Envelope m_directIlluminationScale{"Direct Illumination Scale", 1.0f};
    Scenegraph::Envelope m_indirectIlluminationScale{"Indirect Illumination Scale", 1.0f};
    Scenegraph::Envelope m_directRayRandomBias{"Direct Ray Random Bias", 0.0f};

    int32_t m_numBounces = 0;
    int32_t m_gridResolution = 32;
    SceneGrid m_sceneGrid;
    Core::Ref<BaseGeometry> m_boxGeometry;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    Core::Ref<BaseGeometry> m_particleGeometry;
    Core::Ref<BaseGeometry> m_gridGeometry;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    // Held from one execution to the next, for the reprojection.
    D3D11::RenderTargetLease m_rayTarget;
    D3D11::RenderTargetLease m_normalTarget;
    D3D11::RenderTargetLease m_depthTarget;
    // The particles of the current execution; empty outside it.
    D3D11::VolumeTextureLease m_particleVolume;
    uint32_t m_randomSeed = 1;
    D3D11::StructuredBufferLease m_outputBuffer;
    // The records last written to the constant buffer.
    ShaderStructures::AreaLightBuffer m_areaLights{};
    Core::Ref<D3D11::ConstantBuffer> m_areaLightBuffer;
    BaseShader* m_gridShader = nullptr;
    Core::Matrix m_previousView;
    Core::Matrix m_previousProjection;
    // Kept for the projects that set it; no pass reads it.
    int32_t m_lightmapSize = 256;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    struct Illumination;
    struct Frame;

    void BuildGrid(RenderContext& ctx, RenderManager& renderManager);
    void BindLights(BaseShader& shader);
    void BindGrid(BaseShader& shader, RenderManager& renderManager);
    bool LightAtlas(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, Illumination& lit);
    void RunBounces(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, Illumination& lit);
    void BlurLighting(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, Illumination& lit);
    void TraceFrame(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, RenderLayer& layer,
                    Illumination& lit);
    // Clears both volumes, pushes them, lets the scene grid render the two
    // textures into them and adds the particle volume's light.
    void FillVolumes(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture& front, D3D11::VolumeTexture& back,
                     D3D11::Texture* frontSource, D3D11::Texture* backSource);
    // One draw of the full-screen quad with the technique into the targets
    // (viewport of the first one's size); false when the pass was skipped.
    bool DrawQuad(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::RenderTarget* const* targets,
                  uint32_t count);
    void Dispatch(RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t width, uint32_t height);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
