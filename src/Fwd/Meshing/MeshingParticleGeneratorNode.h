#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class StructuredBuffer;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class ParticleBufferSet;
class RenderContext;

// Turns a signed-distance graph into a list of emission cells, places inside
// the shape where particles may be born, each with a density. The graph's
// distance is evaluated at the centres of a coarse W x H x D grid; cells the
// surface may cross are refined by 4 per axis, twice. Fully inside cells are
// listed once, at the coarsest level that proves them inside; partly covered
// cells of the finest level (16W x 16H x 16D) with their coverage.
//
// Emission-cell entry: bits 0-7 x, 8-15 y, 16-23 z on the finest grid, bits
// 24-31 density (255 fully inside). Boundary-cell entry: x, y, z of a cell
// on its level's own grid in the same bits.
class MeshingParticleGeneratorNode : public MeshingBaseRootNode
{
public:
    static constexpr const char* kTemplateName = "MeshingParticleGeneratorShader";
    static constexpr uint32_t kEmissionEntriesPerCell = 2048;
    static constexpr uint32_t kLevel1EntriesPerCell = 64;
    static constexpr uint32_t kMaxGroups = 0x400000;
    static constexpr float kMinAlphaScale = 0.001f;

    MeshingParticleGeneratorNode();
    ~MeshingParticleGeneratorNode() override;
    MeshingParticleGeneratorNode(const MeshingParticleGeneratorNode&) = delete;
    MeshingParticleGeneratorNode& operator=(const MeshingParticleGeneratorNode&) = delete;

    // Makes the graph's shader current (compiling it when the graph's
    // layout changed) and runs the evaluation; nothing without a template
    // shader, a root or a compiled shader (the previous results stay).
    void Generate(RenderContext& ctx, const Core::Matrix& grid, float alphaScale, Scenegraph::BaseNode* root);
    // The three-level evaluation with the compiled shader.
    void GenerateDistanceFieldVolume(RenderContext& ctx, const Core::Matrix& grid, float alphaScale,
                                     Scenegraph::BaseNode* root);
    void ResetState() override;
    // The template offers neither technique: both do nothing.
    void EvaluateParticleColour(RenderContext& ctx, ParticleBufferSet& buffers, D3D11::StructuredBuffer* indices,
                                float shadowOpacity);
    void EvaluateParticleLightingTexture(RenderContext& ctx, ParticleBufferSet& buffers,
                                         D3D11::StructuredBuffer* indices, float shadowOpacity,
                                         D3D11::VolumeTexture* lighting, int32_t samples);

    // The scale is raised to the smallest one the kernels take.
    static float AlphaScaleOf(float scale) { return scale > kMinAlphaScale ? scale : kMinAlphaScale; }
    // 0.6 of a cell's edge along each axis of a w x h x d grid through the
    // 3 x 3 part of the grid transform.
    static float CellRadiusOf(const Core::Matrix& grid, int32_t width, int32_t height, int32_t depth);

    BaseShader* GetTemplateShader() const { return m_templateShader.Get(); }
    D3D11::StructuredBuffer* GetEmissionCells() const { return m_emissionCells; }
    // Element 0: cells that qualified, the lost ones past the list included.
    D3D11::StructuredBuffer* GetEmissionCellCount() const { return m_emissionCellCount; }
    D3D11::StructuredBuffer* GetLevel0Cells() const { return m_level0Cells; }
    D3D11::StructuredBuffer* GetLevel1Cells() const { return m_level1Cells; }
    // Entries the emission-cell list holds; a picker clamps the count to it.
    uint32_t GetEmissionCellCapacity() const;
    const Core::Matrix& GetGridTransform() const { return m_gridTransform; }

    int32_t m_width = 16;
    int32_t m_height = 16;
    int32_t m_depth = 16;

private:
    void ReleaseResults();
    void RunLevel(BaseShader& shader, const char* technique, int32_t scale, const Core::Matrix& grid,
                  D3D11::StructuredBuffer* written, D3D11::StructuredBuffer* read, bool indirect, RenderContext& ctx);

    Core::Ref<BaseShader> m_templateShader;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_arguments;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCall;
    Core::Matrix m_gridTransform;
    int32_t m_parameterCount = -1;
    D3D11::StructuredBuffer* m_level0Cells = nullptr;
    D3D11::StructuredBuffer* m_level1Cells = nullptr;
    D3D11::StructuredBuffer* m_emissionCells = nullptr;
    D3D11::StructuredBuffer* m_emissionCellCount = nullptr;
};

} // namespace Halvenmark::Fwd
