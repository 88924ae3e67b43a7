#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class StructuredBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// Ferns: every node linked to "Control Nodes" plants one fern, a stem of 64
// segments from the node towards its tip with a branch of 20 segments on
// each stem segment and a leaflet of ten on each branch segment. A compute
// pass appends every segment as a line record; an indirect draw, its count
// taken from the append counter on the GPU, turns each record into a quad
// and adds soft grey strokes into the output. Segments carry birth values,
// so a fern grows from its base outwards as the context's time advances
// and shrinks again when the time goes back. No 3D pass.
class FernGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "FernGeneratorNode/effect";
    static constexpr const char* kGrowTechnique = "GenerateFerns0";
    static constexpr const char* kDrawTechnique = "DrawLines";
    static constexpr int32_t kMaxFerns = 32;
    static constexpr uint32_t kStemSegments = 64;
    static constexpr uint32_t kBranchSegments = 20;
    static constexpr uint32_t kLeafletSegments = 10;
    // Records one fern appends: stem, branches and leaflets.
    static constexpr uint32_t kRecordsPerFern =
        kStemSegments + kStemSegments * kBranchSegments + kStemSegments * kBranchSegments * kLeafletSegments;
    // Places of the line buffer; 32 ferns fill 452,608 of them.
    static constexpr uint32_t kLineBufferRecords = 524288;
    // Nine floats: start, end, normal, two half-widths, birth value.
    static constexpr uint32_t kLineRecordBytes = 36;
    static constexpr uint32_t kVerticesPerRecord = 6;
    static constexpr uint32_t kNodePrime = 3;

    FernGeneratorNode();
    ~FernGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new FernGeneratorNode(); }
    // "Control Nodes", then the scene node's inputs; no "Colour Ramp", as
    // the strokes use neither a ramp nor the base colour.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The base's, then "Length", "Length Randomness", "Line Width",
    // "Child Length Scale", "Bend".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SetShaderParams(RenderContext& ctx) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;

    // Ferns the next generation plants: the first 32 connections.
    int32_t FernCount() const;
    // The base and tip of the fern of connection `index` in world x and y:
    // (x, y, tip x, tip y). The tip is the first child's position, else the
    // node's point (0, 1, 0).
    Core::Vector4 SpawnPoint(int32_t index) const;
    // The class's effect, shared by every node of the class.
    BaseShader* GetClassEffect(const RenderContext* ctx);

    Scenegraph::NodeInput m_controlNodes{"Control Nodes", kMaxFerns};
    NoiseLookupTextures m_noiseTextures;
    Scenegraph::Envelope m_length{"Length", 0.0f};
    Scenegraph::Envelope m_lengthRandomness{"Length Randomness", 0.0f};
    Scenegraph::Envelope m_lineWidth{"Line Width", 0.0f};
    Scenegraph::Envelope m_childLengthScale{"Child Length Scale", 0.0f};
    Scenegraph::Envelope m_bend{"Bend", 0.0f};
    SharedRef<BaseShader> m_shader;
    // Issues the indirect draw; it has no streams of its own.
    Core::Ref<BaseGeometry> m_geometry;
    // Made by the first generation, kept for the node's life.
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArgs;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    // Generations that ran the growth pass, for checks.
    int32_t m_generations = 0;
};

} // namespace Halvenmark::Fwd
