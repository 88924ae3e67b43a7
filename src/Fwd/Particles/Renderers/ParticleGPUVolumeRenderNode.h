#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleGPUVolumeRenderNode;

class ParticleGPUVolumePostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    using ParticleGPURenderNodePostLightingRender::ParticleGPURenderNodePostLightingRender;
};

class ParticleGPUVolumePostRender : public ParticleGPURenderNodePostRender
{
public:
    using ParticleGPURenderNodePostRender::ParticleGPURenderNodePostRender;
};

// The particles as a lit participating medium. Each frame they are binned
// into a voxel grid fitted to a box (8-voxel tiles), the grid is walked one
// 8-voxel slab at a time along its Z axis, which runs along the light:
// each slab's density is accumulated per tile in group-shared memory, lit by
// the light that the slabs before it let through, and composited into an
// off-screen target as textured slices. The main pass blends that target
// over the scene. The whole grid is never stored.
class ParticleGPUVolumeRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleVolumeRenderShader";
    static constexpr uint32_t kDefaultResolution = 512;
    // The GPU programs assume 8-voxel tiles; the member starts at 16 and the
    // first render sets it.
    static constexpr uint32_t kTileSize = 8;
    static constexpr uint32_t kConstructedTileSize = 16;
    static constexpr uint32_t kMaxTileParticles = 4000;
    static constexpr uint32_t kMaxSampleCount = 24;
    static constexpr float kJitterAmount = 0.4f;
    static constexpr uint32_t kJitterSeedScale = 1391;

    ParticleGPUVolumeRenderNode();
    ~ParticleGPUVolumeRenderNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    bool RendersInPass(int32_t) const override { return true; }
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    void ResetState() override;
    BaseShader* GetShader() override;

    // Voxels per grid axis; kept a multiple of 8 of at least 8.
    void SetResolution(int32_t resolution);
    uint32_t GetResolution() const { return m_resolution; }
    uint32_t GetTileSize() const { return m_tileSize; }

    // VOXELSIZE: the value, or 0.0001 when it is 0.0001 or less.
    static float VoxelSizeParameter(float value);
    // PARTICLEFOGDISTANCESCALE: 1 / max(range, 0.0001).
    static float FogDistanceScale(float range);
    // The folded groups of a pass over the capacity.
    static ShaderStructures::ParticleDispatch ParticleDispatchSize(uint32_t capacity);
    // SLICEAXIS of a grid-space view direction: its largest component.
    static uint32_t SliceAxis(const Core::Vector3& gridViewDirection);

    // The grid matrix G (the "Bounding Box" node's world matrix or the
    // identity, rotated by the first connected light) and the light's
    // colour times brightness, with the brightness in w; (1, 1, 1, 1) and no
    // rotation without a light.
    Core::Matrix GetGridMatrix(Core::Vector4* lightColour) const;

    D3D11::RenderTarget* GetOutputTexture() const { return m_outputTexture; }
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }

    Scenegraph::NodeInput m_lightNode{"Light Node", 1000};
    Scenegraph::NodeInput m_boundingBox{"Bounding Box", 1};

    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_rotationRandomness{"Rotation Randomness", 0.0f};
    Scenegraph::Envelope m_motionBlurAmount{"Motion Blur Amount", 0.0f};
    Scenegraph::Envelope m_voxelSize{"Voxel Size", 0.02f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_shadowAlpha{"Shadow Alpha", 1.0f};
    Scenegraph::Envelope m_fogNearDistance{"Fog Near Distance", 0.0f};
    Scenegraph::Envelope m_fogRange{"Fog Range", 0.0f};

    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;
    Core::Vector4 m_particleColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_fogColour{0.0f, 0.0f, 0.0f, 0.0f};
    Core::Vector4 m_absorptionColour{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_rotationFollowsDirection = 1;
    // Written by the FX layer, never read here.
    uint8_t m_castShadows = 0;
    float m_frameRate = 30.0f;

private:
    struct Scratch;

    bool EnsureDrawObjects();
    void BindParameters(const RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    // The numbered steps of the post-lighting update.
    bool BinParticles(RenderContext& ctx, BaseShader& shader, Scratch& scratch, uint32_t capacity);
    void RenderSlabs(RenderContext& ctx, BaseShader& shader, Scratch& scratch, const Core::Matrix& grid);
    void ReturnScratch(Scratch& scratch);
    void ReleaseOutput();

    SharedRef<BaseShader> m_builtInShader;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    Core::Ref<BaseGeometry> m_screenQuad;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_tileDispatchArguments;
    uint32_t m_resolution = kDefaultResolution;
    uint32_t m_tileSize = kConstructedTileSize;
    // A cache entry from the post-lighting step until the next one.
    D3D11::RenderTargetLease m_outputTexture;
};

} // namespace Halvenmark::Fwd
