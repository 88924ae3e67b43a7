#pragma once

#include <array>
#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Distortion/WarpRandomTables.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Turns the bright parts of the layer's image into streaks: a compute pass
// picks sparse 4 x 4 cells brighter than a threshold and appends one line
// record for each (start, signed length, hue-shifted colour), and a draw
// expands every record into a soft quad along a common direction. The
// result holds only the streaks, over transparent black.
class LineDistortPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "LineDistortShader";
    static constexpr uint32_t kCellSize = 4;
    // 8 x 8 cells a thread group.
    static constexpr uint32_t kGroupPixels = 32;
    static constexpr uint32_t kPointListTopology = 1;

    // One line in the buffer, as the effect reads and writes it.
    struct LineRecord
    {
        float x;       // start, clip space
        float y;       // start, clip space
        float length;  // along the direction; negative goes back
        uint32_t colour; // red in bits 0-7, green 8-15, blue 16-23, alpha 24-31
    };
    static_assert(sizeof(LineRecord) == 16, "the effect's record stride");

    // Records a width x height image can hold: one per whole cell.
    static uint32_t RecordCapacity(uint32_t width, uint32_t height);
    // Thread groups across and down; cells of a last partial group are not
    // visited.
    static std::array<uint32_t, 2> GroupCounts(uint32_t width, uint32_t height);

    LineDistortPostProcess();
    ~LineDistortPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Amount", "Rotation", "Threshold",
    // "Sparseness", "Line Wave Amount", then the line width's envelope,
    // whose name is empty.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The compute pass alone: the effect's parameters set, "GenerateLines"
    // run over the texture into a line buffer from the cache whose counter
    // holds the number of records. Empty without the cache or the buffer;
    // a buffer with no records when the effect lacks the technique.
    D3D11::StructuredBufferLease GenerateLines(BaseShader& shader, RenderContext& ctx, D3D11::Texture& input,
                                               uint32_t width, uint32_t height);

    D3D11::DrawIndirectArgumentBuffer* GetDrawArguments() const { return m_drawArguments.Get(); }
    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }

    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_sparseness{"Sparseness", 0.0f};
    Scenegraph::Envelope m_lineWaveAmount{"Line Wave Amount", 0.0f};
    // Bound by the wrapper's "Line Width"; the envelope itself has no name.
    Scenegraph::Envelope m_lineWidth{"", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void SetParameters(BaseShader& shader, D3D11::Texture& input);
    // "RenderLines" of the records into a cleared target that replaces the
    // input; the input stays without the technique.
    void DrawLines(BaseShader& shader, RenderContext& ctx, D3D11::StructuredBuffer& lines,
                   D3D11::RenderTarget*& inOut);

    Core::Ref<BaseGeometry> m_lineGeometry;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    WarpRandomTables m_randomTables;
};

} // namespace Halvenmark::Fwd
