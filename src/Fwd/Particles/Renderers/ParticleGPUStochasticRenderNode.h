#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class BitmapText;
class DrawIndirectArgumentBuffer;
class StructuredBuffer;
class Texture;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class ParticleGPUStochasticRenderNode;
class RenderLayer;

class ParticleGPUStochasticPreRender : public ParticleGPURenderNodePreRender
{
public:
    using ParticleGPURenderNodePreRender::ParticleGPURenderNodePreRender;
};

class ParticleGPUStochasticPostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    using ParticleGPURenderNodePostLightingRender::ParticleGPURenderNodePostLightingRender;
};

class ParticleGPUStochasticPostRender : public ParticleGPURenderNodePostRender
{
public:
    using ParticleGPURenderNodePostRender::ParticleGPURenderNodePostRender;
};

// A dense cloud of its own tiny particles, not the system's: one 32-bit
// word each (x, y, z inside its cell in 1/256 steps and an 8-bit alpha),
// kept cell by cell in blocks of one large store over a sparse grid. Every
// update composes a velocity volume, gives each cell a block sized from
// what it and its neighbours held, moves the particles of the occupied
// cells into the new blocks with their alpha decayed, and spawns new ones
// where the source density asks for more.
class ParticleGPUStochasticRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleStochasticRenderShader";
    static constexpr uint32_t kStoreWords = 62914560;
    static constexpr uint32_t kDefaultGridSize = 128;
    static constexpr uint32_t kMaxGridSize = 256;
    static constexpr uint32_t kMaxCellGroups = 4194304;
    static constexpr uint32_t kMaxSpawnPerCell = 255;
    static constexpr uint32_t kCounterWords = 4;
    static constexpr uint32_t kFromParticlesAttempts = 1048576;
    // Tiles of 8 x 8 texels, 1024 a row; at most 1024 rows.
    static constexpr uint32_t kTilesPerRow = 1024;
    static constexpr uint32_t kMaxTiles = 1048576;
    static constexpr uint32_t kTileEdge = 8;
    // The scattering volume: a quarter of the output in x and y, slices in
    // depth, marched in steps from the camera out.
    static constexpr uint32_t kVolumetricSlices = 128;
    static constexpr uint32_t kVolumetricSteps = 64;
    static constexpr float kVolumetricDepthRange = 6.0f;
    static constexpr float kVolumetricDepthExponent = 0.8f;
    static constexpr const char* kReportFile = "ParticleGPUStochasticRenderNode";
    static constexpr int kMissingPreRenderLine = 218;

    // The store's size in words; the default is the product's, a test may
    // give a small one.
    explicit ParticleGPUStochasticRenderNode(uint32_t storeWords = kStoreWords);
    ~ParticleGPUStochasticRenderNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    BaseShader* GetShader() override;
    void ResetState() override;

    void SetGridSize(uint32_t width, uint32_t height, uint32_t depth);
    uint32_t GetStoreWords() const { return m_storeWords; }
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    float GetAccumulatedTime() const { return m_accumulatedTime; }

    // The parameters the update derives on the CPU.
    static uint32_t SpawnRandomSeed(float time);
    static uint32_t DecayFor(float timeStep, float rate);
    static float VolumetricAlphaWeight(float value) { return value / 64.0f; }
    // One side of the scattering volume for an output side.
    static uint32_t VolumetricSizeFor(uint32_t outputSize) { return uint32_t(float(outputSize) * 0.25f); }
    // The view depth of the scattering volume's depth coordinate z (0..1).
    static float VolumetricSliceDepth(float z);
    // The camera's viewing axis in grid space: dominant axis << 1 | positive.
    static uint32_t ReverseZDirection(const Core::Vector3& axis);
    // The room a cell gets: what it keeps, room for arrivals from its
    // fullest neighbour, and what the source asks for beyond what it holds.
    static uint32_t AllocationFor(uint32_t count, uint32_t neighbourMax, uint32_t spawn);
    // Groups of a one-group-per-cell pass over `count` cells: capped, and
    // folded into y past one dispatch axis.
    static void CellGroups(uint32_t count, uint32_t& x, uint32_t& y);
    // The three metrics texts of the counters (slots allocated, active
    // cells, particles alive, spawn cells).
    static std::array<std::string, 3> MetricsTexts(const uint32_t counters[4]);
    const std::array<std::string, 3>& GetQueuedMetrics() const { return m_metricsTexts; }
    bool HasQueuedMetrics() const { return m_metricsQueued; }

    Scenegraph::NodeInput m_boundingBox{"Bounding Box", 1000};
    Scenegraph::NodeInput m_sourceField{"Source Field", 1000};
    Scenegraph::NodeInput m_velocityField{"Velocity Field", 1000};

    Scenegraph::Envelope m_emissionRate{"Emission Rate", 0.0f};
    Scenegraph::Envelope m_alpha{"Alpha", 0.0f};
    Scenegraph::Envelope m_shadowAlpha{"Shadow Alpha", 0.0f};
    Scenegraph::Envelope m_decayRate{"Decay Rate", 0.0f};
    Scenegraph::Envelope m_falseColourBlend{"False Colour Blend", 0.0f};
    Scenegraph::Envelope m_volumetricFalloff{"Volumetric Falloff", 0.0f};
    Scenegraph::Envelope m_volumetricBrightness{"Volumetric Brightness", 0.0f};
    Scenegraph::Envelope m_volumetricAlpha{"Volumetric Alpha", 0.0f};
    Scenegraph::Envelope m_verticalAlphaFalloff{"Vertical Alpha Falloff", 0.0f};

    uint32_t m_gridWidth = kDefaultGridSize;
    uint32_t m_gridHeight = kDefaultGridSize;
    uint32_t m_gridDepth = kDefaultGridSize;
    uint8_t m_emitFromParticles = 0;
    uint8_t m_showMetrics = 1;
    BaseShader* m_shader = nullptr;

    // The persistent state, replaced every update (null before the first).
    D3D11::VolumeTextureLease m_cellOffsetCount;
    D3D11::VolumeTextureLease m_cellCount;
    D3D11::VolumeTextureLease m_cellFilledWeight;
    D3D11::VolumeTextureLease m_cellShadow;
    D3D11::VolumeTextureLease m_velocity;
    D3D11::StructuredBufferLease m_particleData;
    D3D11::StructuredBufferLease m_activeCells;
    // The last update's counters: slots allocated, active cells, particles
    // alive, spawn cells. Kept until the next update.
    D3D11::StructuredBufferLease m_counters;
    // The shaded slices of the sorted active cells, tile i for cell i;
    // as many rows as the grid can fill.
    D3D11::TextureLease m_tiles;
    static uint32_t TileRowsFor(uint32_t cells);
    // The last draw's scattering volume, kept until the next update or draw.
    D3D11::VolumeTextureLease m_volumetricBuffer;

private:
    Core::Matrix GridWorldMatrix() const;
    void BindParameters(RenderContext& ctx, BaseShader& shader);
    D3D11::VolumeTextureLease ComposeVelocity(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture*& source);
    void AddVolume(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture* target, D3D11::VolumeTexture* source,
                   const Core::Vector4& scale);
    void ReleaseState();
    // The scattering volume of this view and its march into the first
    // layer's composite image.
    void RenderVolumetric(RenderContext& ctx, BaseShader& shader, RenderLayer& layer);
    bool GenerateVolumetricBuffer(RenderContext& ctx, BaseShader& shader);
    void RaymarchVolumetricLighting(RenderContext& ctx, BaseShader& shader, RenderLayer& layer);

    SharedRef<BaseShader> m_builtInShader;
    Core::Ref<BaseGeometry> m_tilePoints;
    Core::Ref<BaseGeometry> m_quad;
    // One group per active cell and one per spawn cell, and the tile draw's
    // points, from the counters.
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_cellDispatch;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_spawnDispatch;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_tileDraw;
    bool m_tileDrawReady = false;
    bool GenerateCellDispatches(RenderContext& ctx, BaseShader& shader, D3D11::StructuredBuffer* counters);
    SharedRef<D3D11::BitmapText> m_text;
    std::array<std::string, 3> m_metricsTexts;
    bool m_metricsQueued = false;
    void ReadMetrics();
    void DrawMetrics();
    uint32_t m_storeWords = kStoreWords;
    float m_accumulatedTime = 0.0f;
};

} // namespace Halvenmark::Fwd
