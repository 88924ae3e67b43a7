#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ColourRampNode;

// Reduces the layer's image to few levels: ordered (4 x 4 threshold)
// dithering in one full-screen pass, or error diffusion on the GPU, where
// compute passes walk the image in 4 x 4 blocks, one block class at a time,
// spreading each pixel's quantisation error to its neighbours through an
// integer error buffer, and a full-screen pass turns the stored results
// into colours. Error diffusion quantises to black and white, to the
// colours of a linked colour ramp, to RGB 565 or to RGB 888.
class DitherPostProcessNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "DitherShader";

    enum Mode : int32_t
    {
        kBayer = 0,
        kAtkinson = 1,
        kRgb565 = 2,
        kHdrToRgb888 = 3,
        kHdrToRgb888Bayer = 4,
    };

    // Error diffusion: the five dispatches, in order, take the block
    // classes (0, 0), (1, 0), (0, 1), (1, 1), (0, 0).
    static constexpr int32_t kDiffusionDispatches = 5;
    static constexpr uint32_t kBlockSize = 4;
    // Pixels across (and down) one group: 8 threads, each two blocks apart.
    static constexpr uint32_t kPixelsPerGroup = 64;
    static constexpr uint32_t kMaxPaletteColours = 16;

    // What one error-diffusion run takes for an image of w x h.
    struct DiffusionPlan
    {
        const char* blockTechnique = nullptr;
        const char* outputTechnique = nullptr;
        uint32_t errorElements = 0;
        uint32_t resultElements = 0;
        uint32_t groupsX = 0;
        uint32_t groupsY = 0;
    };
    // The plan of an error-diffusion mode (1, 2, 3 or anything above 4);
    // the palette variant of mode 1 when the palette has colours.
    static DiffusionPlan PlanDiffusion(int32_t mode, bool palette, uint32_t width, uint32_t height);
    // The block class of dispatch i: ("BLOCKOFFSETX", "BLOCKOFFSETY").
    static int32_t BlockOffsetX(int32_t dispatch) { return dispatch & 1; }
    static int32_t BlockOffsetY(int32_t dispatch) { return (dispatch >> 1) & 1; }
    static bool IsOrdered(int32_t mode) { return mode == kBayer || mode == kHdrToRgb888Bayer; }
    // The entries a ramp's 16-texel palette texture can serve.
    static uint32_t PaletteCountOf(const ColourRampNode& ramp);

    DitherPostProcessNode();
    ~DitherPostProcessNode() override;

    // "Colour Source", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    Core::BaseNode* CreateClone() override;

    // The ramp linked first to "Colour Source", or null.
    ColourRampNode* FindPaletteRamp() const;

    // Optional palette: colour ramps only.
    Scenegraph::NodeInput m_colourSource{"Colour Source", Core::kManyLinkInput};
    int32_t m_mode = kBayer;
    // Declared for replacement effects; the built-in passes use 4 and 256.
    int32_t m_levelCount = 4;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // Binds the palette and answers its entry count (0 without one).
    uint32_t BindPalette(BaseShader& shader);
    void RenderOrdered(BaseShader& shader, D3D11::RenderTarget*& inOut, RenderContext& ctx);
    void RenderDiffusion(BaseShader& shader, D3D11::RenderTarget*& inOut, RenderContext& ctx, bool palette);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
