#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Grows the bright ("Dilate") or the dark ("Erode") regions of the layer's
// image by repeated 3 x 3 maximum or minimum filters of the shared vision
// effect. Each pass mixes the filtered pixel over the pixel by the plain
// "Blend Amount"; texels beyond the image count as zero, so erosion eats
// into the border. No blend step of the image effects runs here.
class MorphologyPostProcessNode : public BaseImagePostProcessNode
{
public:
    // Neighbourhoods of m_mode: the 3 x 3 block, x - 1..x + 1, y - 1..y + 1,
    // the diagonals with the centre, the direct neighbours with the centre.
    enum Mode : int32_t
    {
        kBlock = 0,
        kHorizontal = 1,
        kVertical = 2,
        kDiagonal = 3,
        kCross = 4,
    };
    // A bound on the passes of one frame, whatever the iterations say.
    static constexpr int32_t kMaxPasses = 10000;

    // The passes an "Iterations (Effect Size)" value asks for: its integer
    // part, none at or below zero (or when it is not a number), at most
    // kMaxPasses.
    static int32_t PassCount(float iterations);

    ~MorphologyPostProcessNode() override;

    // The passes on the image in the slot; each pass that yields a target
    // replaces the image (the one it replaces goes back to the cache), one
    // that yields none is skipped. A mode outside 0..4 selects no
    // technique: its passes leave their new targets transparent black.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    // "Active", "Blend Amount", "Iterations (Effect Size)".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_iterations{"Iterations (Effect Size)", 1.0f};
    int32_t m_mode = kBlock;

protected:
    explicit MorphologyPostProcessNode(bool dilate) : m_dilate(dilate) {}

private:
    const bool m_dilate;
};

class DilatePostProcessNode : public MorphologyPostProcessNode
{
public:
    DilatePostProcessNode() : MorphologyPostProcessNode(true) {}
    Core::BaseNode* CreateClone() override { return new DilatePostProcessNode(); }
};

class ErodePostProcessNode : public MorphologyPostProcessNode
{
public:
    ErodePostProcessNode() : MorphologyPostProcessNode(false) {}
    Core::BaseNode* CreateClone() override { return new ErodePostProcessNode(); }
};

} // namespace Halvenmark::Fwd
