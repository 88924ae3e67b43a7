#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ColourRampNode;

// Redraws the layer's image as a print screen of dots. A grid of points
// covers the image; a geometry stage turns each point into a rotated square
// sized by the ink coverage under it, drawn as a soft disc (or the user's
// texture) with additive blending onto a target cleared to the background
// colour. Colour mode draws four process screens (black, cyan, magenta,
// yellow), each at its own angle and in its own colour; greyscale mode draws
// one. The dot image is then blended over the input.
class HalftonePostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "HalftoneShader";
    static constexpr uint32_t kScreenCount = 4;
    // The coverage channel of the greyscale screen.
    static constexpr uint32_t kGreyscaleChannel = 4;
    static constexpr float kMinCellSize = 1.0f;
    static constexpr float kMaxCellSize = 10000.0f;

    HalftonePostProcess();
    ~HalftonePostProcess() override;

    // The grid cell in pixels: "Max Point Size" limited to 1..10000,
    // truncated.
    static uint32_t CellSize(float maxPointSize);
    // Points along each side of the grid: floor((width + 1) / cell); the
    // height does not enter.
    static uint32_t PointsAcross(uint32_t width, uint32_t cell);
    // The points drawn per screen: M² with M = N + floor(N / 2), so the
    // turned grid still covers the corners of the image.
    static uint32_t PointsPerScreen(uint32_t pointsAcross);
    // The screen angles in radians: π/4, −π/8, π/8, 0.
    static float ScreenAngle(uint32_t screen);
    // A screen's colour: black, cyan, magenta, yellow (each component x
    // inverted to max(1 − 2x, 0) when `invert`), or the ramp's entry
    // `screen` when the ramp has that many entries (not inverted).
    static Core::Vector4 ScreenColour(uint32_t screen, bool invert, const ColourRampNode* ramp);

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount", "Max Point Size", "Point Scale",
    // "Rotation Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Colour Controller", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The ramp on "Colour Controller" when its first link is one; null
    // otherwise.
    ColourRampNode* ColourController() const;

    Scenegraph::NodeInput m_colourController{"Colour Controller", Core::kManyLinkInput};
    // Streamless points; the vertex stage builds each from its index.
    Core::Ref<BaseGeometry> m_points;
    int32_t m_invertColour = 0;
    int32_t m_greyscale = 0;
    Core::Vector4 m_tintColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_backgroundColour{0.0f, 0.0f, 0.0f, 0.0f};
    // Borrowed from the "Halftone Texture" image; dots are drawn with it
    // when set.
    D3D11::Texture* m_halftoneTexture = nullptr;
    Scenegraph::Envelope m_maxPointSize{"Max Point Size", 0.0f};
    Scenegraph::Envelope m_pointScale{"Point Scale", 0.0f};
    Scenegraph::Envelope m_rotationRandomness{"Rotation Randomness", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // Draws the screens of the mode into the pushed dot target.
    void DrawScreens(BaseShader& shader, RenderContext& ctx);
    // The dot image over the input by the blend modes, into a new target
    // that replaces the input in the slot. An effect without "CopyToScreen"
    // hands the dot target on as the result, taking it out of `dots`.
    bool Composite(BaseShader& shader, D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& dots,
                   RenderContext& ctx);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
