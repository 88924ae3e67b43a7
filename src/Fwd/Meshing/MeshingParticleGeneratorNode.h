#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// Lists the places inside a procedural distance graph where particles may
// be born. The graph is evaluated on a coarse grid of 16 cells per axis;
// only cells the surface crosses are refined, twice by 4 per axis, so the
// work grows with the surface and not the volume. A cell proved fully
// inside is listed once at the coarsest level that proves it, a partly
// covered finest cell with its coverage as the density.
class MeshingParticleGeneratorNode : public MeshingBaseRootNode
{
public:
    static constexpr const char* kEffectName = "MeshingParticleGeneratorShader";
    static constexpr int32_t kCoarseCells = 16;
    // The finest grid holds 16 coarse cells refined 16 times per axis.
    static constexpr int32_t kRefinement = 16;
    static constexpr uint32_t kLevel1CellsPerCoarseCell = 64;
    static constexpr uint32_t kEmissionCellsPerCoarseCell = 2048;
    static constexpr float kMinimumAlphaDistanceScale = 0.001f;

    MeshingParticleGeneratorNode();
    ~MeshingParticleGeneratorNode() override;

    void ResetState() override;

    // Makes the graph's generated shader current and lists the emission
    // cells of the root's graph inside the cube -1..1 mapped by the grid
    // transform. Nothing changes without a template shader or a root.
    void Generate(RenderContext& ctx, const Core::Matrix& gridTransform, float alphaDistanceScale,
                  Scenegraph::BaseNode* root);
    void GenerateDistanceFieldVolume(RenderContext& ctx, const Core::Matrix& gridTransform,
                                     float alphaDistanceScale, Scenegraph::BaseNode* root);
    // Colour and lighting from the graph: the template has neither
    // technique, so both return without effect.
    void EvaluateParticleColour(RenderContext& ctx, D3D11::StructuredBuffer* newParticles, float shadowOpacity);
    void EvaluateParticleLightingTexture(RenderContext& ctx, D3D11::StructuredBuffer* newParticles,
                                         float shadowOpacity, uint32_t samples);

    // The distance scale the kernels use for a requested one.
    static float EffectiveAlphaDistanceScale(float requested);
    // The emission-cell list holds this many entries for the grid.
    uint32_t GetEmissionCellCapacity() const;

    BaseShader* GetTemplateShader() const { return m_templateShader.Get(); }
    D3D11::StructuredBuffer* GetEmissionCells() const { return m_emissionCells; }
    D3D11::StructuredBuffer* GetEmissionCellCount() const { return m_emissionCellCount; }
    const Core::Matrix& GetGridTransform() const { return m_gridTransform; }
    // Generations that listed cells anew, since construction.
    uint32_t GetGenerationCount() const { return m_generationCount; }

    int32_t m_width = kCoarseCells;
    int32_t m_height = kCoarseCells;
    int32_t m_depth = kCoarseCells;

private:
    void ReleaseResults();
    void ReleaseGraphGPUData(Scenegraph::BaseNode* root);
    bool EnsureDispatchObjects();

    SharedRef<BaseShader> m_templateShader;
    // The template text the graph code goes in front of.
    SharedRef<BaseShader> m_graphTemplate;
    Core::Matrix m_gridTransform;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::RawBuffer> m_countStaging;
    Core::Ref<D3D11::GenerateDrawCall> m_argumentGenerator;
    // Kept from one generation to the next; cache entries.
    D3D11::StructuredBufferLease m_level0Cells;
    D3D11::StructuredBufferLease m_level1Cells;
    D3D11::StructuredBufferLease m_emissionCells;
    D3D11::StructuredBufferLease m_emissionCellCount;
    uint32_t m_generationCount = 0;
};

} // namespace Halvenmark::Fwd
