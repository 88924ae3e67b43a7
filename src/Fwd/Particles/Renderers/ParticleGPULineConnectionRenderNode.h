#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleRenderViews;

// This renderer's jobs: the shared job kinds, forwarding to its operations.
using ParticleGPULineConnectionPreRender = ParticleGPURenderNodePreRender;
using ParticleGPULineConnectionPostLightingRender = ParticleGPURenderNodePostLightingRender;
using ParticleGPULineConnectionPostRender = ParticleGPURenderNodePostRender;

// Straight lines between near particles of one system. A connection, once
// made, lives for a randomised lifetime and is carried from frame to frame
// on the GPU; each update drops those whose particles died, were respawned
// or whose lifetime ran out, and searches new partners for every selected
// particle over all of them or through a 64 x 64 x 64 locality grid. The
// lines are culled against the view on the GPU and drawn indirectly, as
// one-pixel lines or camera-facing quads, also into shadow maps.
class ParticleGPULineConnectionRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleLineConnectionRenderShader";
    static constexpr uint32_t kGridSize = 64;
    static constexpr uint32_t kGridCells = kGridSize * kGridSize * kGridSize;
    static constexpr uint32_t kMaxSearchedLines = 16;
    static constexpr uint32_t kMinSlotsPerParticle = 8;
    // The selection sphere's radius while no centre is connected.
    static constexpr float kUnboundedRadius = 100000.0f;
    static constexpr uint32_t kSelectedCountBytes = 64;

    ParticleGPULineConnectionRenderNode();
    ~ParticleGPULineConnectionRenderNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    bool RendersInPass(int32_t passId) const override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    void RenderShadows(RenderContext& ctx) override;
    void ResetState() override;
    BaseShader* GetShader() override;

    // MAXLINESPERPARTICLE: 0 behaves as 1, the search stops at 16.
    static uint32_t SearchedLinesPerParticle(uint32_t setting);
    // Slots per particle of the line table: the setting, at least 8.
    static uint32_t SlotsPerParticle(uint32_t setting);
    // FRACTIONTOUSE: "Particle Use Amount" within 0..1.
    static float FractionToUse(float value);

    // CELLTRANSFORM: the inverse world matrix of the first node connected to
    // "Bounding Box", else the identity.
    Core::Matrix GetCellTransform() const;
    // The selection sphere: the first "Affected Centre Position" node's
    // world position and "Affected Radius", else the origin and 100000.
    Core::Vector3 GetAffectedCentre() const;
    float GetAffectedRadius() const;

    // The current tables (null before the first update and after a reset).
    D3D11::StructuredBuffer* GetLineTable() const { return m_lineTable; }
    D3D11::StructuredBuffer* GetConnectionTable() const { return m_connectionTable; }
    D3D11::StructuredBuffer* GetLineCount() const { return m_lineCount; }
    D3D11::StructuredBuffer* GetSelectedList() const { return m_selectedList; }
    D3D11::RawBuffer* GetSelectedCount() const { return m_selectedCount.Get(); }
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }

    Scenegraph::NodeInput m_boundingBox{"Bounding Box", Core::kManyLinkInput};
    Scenegraph::NodeInput m_affectedCentre{"Affected Centre Position", Core::kManyLinkInput};

    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_shadowParticleSize{"Shadow Particle Size", 1.0f};
    Scenegraph::Envelope m_shadowParticleAlpha{"Shadow Particle Alpha", 1.0f};
    Scenegraph::Envelope m_blurMipLevels{"Blur Mip Levels", 3.0f};
    Scenegraph::Envelope m_dofAmount{"Dof Amount", 0.0f};
    Scenegraph::Envelope m_scaleWithFadeAmount{"Scale With Fade Amount", 8.0f};
    Scenegraph::Envelope m_rotationRandomness{"Rotation Randomness", 0.0f};
    Scenegraph::Envelope m_screenSizeMin{"Screen Size Min", 0.0f};
    Scenegraph::Envelope m_screenSizeMax{"Screen Size Max", 1.0f};
    Scenegraph::Envelope m_randomiseDofAmount{"Randomise Dof Amount", 0.0f};
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    Scenegraph::Envelope m_distanceThreshold{"Distance Threshold", 0.2f};
    Scenegraph::Envelope m_minDistanceThreshold{"Min Distance Threshold", 0.0f};
    Scenegraph::Envelope m_particleUseAmount{"Particle Use Amount", 1.0f};
    Scenegraph::Envelope m_lineThickness{"Line Thickness", 1.0f};
    Scenegraph::Envelope m_lineConnectionLifetime{"Line Connection Lifetime", 1.0f};
    Scenegraph::Envelope m_affectedRadius{"Affected Radius", 100000.0f};
    Scenegraph::Envelope m_maxXDifference{"Max X Difference", 100000.0f};
    Scenegraph::Envelope m_maxYDifference{"Max Y Difference", 100000.0f};
    Scenegraph::Envelope m_maxZDifference{"Max Z Difference", 100000.0f};
    // Carried, never listed nor read.
    Scenegraph::Envelope m_unnamed{"", 0.0f};

    uint8_t m_castShadows = 0;
    uint8_t m_sortParticles = 1;
    int32_t m_blendMode = 0;
    uint8_t m_useThickLines = 0;
    uint8_t m_useLocalityGrid = 1;
    uint32_t m_maxLinesPerParticle = 16;
    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;
    // Stored for the FX layer; this renderer sorts nothing.
    BaseShader* m_depthSortShader = nullptr;
    // The context's time step when the jobs were submitted: TIMEDELTA.
    float m_submittedTimeStep = 0.0f;

private:
    struct GridBuffers
    {
        D3D11::StructuredBufferLease cellCounts;
        D3D11::StructuredBufferLease cellOffsetCounts;
        D3D11::StructuredBufferLease cellPoints;
        D3D11::StructuredBufferLease counter;
        // The effect lists indices alone per cell place.
        bool indexOnly = false;
    };

    bool EnsureDrawObjects();
    void BindSharedParameters(const RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state,
                              RenderManager* renderManager);
    // Each update step in order; false stops the update.
    bool SelectParticles(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    bool BuildGrid(RenderContext& ctx, BaseShader& shader, GridBuffers& grid);
    bool TakeNewTables(uint32_t capacity);
    void CarryConnections(RenderContext& ctx, BaseShader& shader);
    void SearchPartners(RenderContext& ctx, BaseShader& shader, const GridBuffers& grid);
    void ReturnGrid(GridBuffers& grid);
    void ReturnPreviousTables();
    void UnbindTables(BaseShader& shader);
    // Culls against both projections and draws the survivors; false when
    // nothing could be drawn. A pair of eyes is culled once with both eyes'
    // projections and drawn once per eye.
    bool CullAndDraw(RenderContext& ctx, BaseShader& shader, const Core::Matrix& projection2, const char* technique,
                     ParticleRenderViews* eyePair);
    void Draw(RenderContext& ctx, BaseShader& shader);

    SharedRef<BaseShader> m_builtInShader;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<D3D11::RawBuffer> m_selectedCount;

    // Cache entries: the current tables, and the previous ones during an
    // update.
    D3D11::StructuredBufferLease m_selectedList;
    D3D11::StructuredBufferLease m_lineTable;
    D3D11::StructuredBufferLease m_connectionTable;
    D3D11::StructuredBufferLease m_lineCount;
    D3D11::StructuredBufferLease m_previousLineTable;
    D3D11::StructuredBufferLease m_previousConnectionTable;
    D3D11::StructuredBufferLease m_previousLineCount;
    uint32_t m_lineSlots = 0;
    uint32_t m_previousLineSlots = 0;
};

} // namespace Halvenmark::Fwd
