#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Turns the image about a centre by an angle that grows with the radius:
// "Angle Offset" degrees everywhere plus "Radial Scale" radians per unit
// of radius, the whole turn scaled by the mask. The sample point is formed
// about the image centre, so a centre away from (0, 0) also shifts the
// image by half the centre's offset.
class TwirlImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "TwirlPostEffectShader";
    static constexpr double kRadiansPerDegree = 0.017453292519943295;

    TwirlImageWarpNode();
    ~TwirlImageWarpNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // The 2D pass, without changing the context; skipped while the node is
    // disabled or "Active" < 0.1.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Mask Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", "Radial Scale", "Angle Offset", "Centre X",
    // "Centre Y".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    void SetShaderParams(RenderContext& ctx);
    BaseShader* ResolveShader();

    ImageNodeInput m_maskImage{"Mask Image", ImageWarp::kMaskImageLimit};
    Scenegraph::Envelope m_radialScale{"Radial Scale", 1.0f};
    // Degrees.
    Scenegraph::Envelope m_angleOffset{"Angle Offset", 0.0f};
    Scenegraph::Envelope m_centreX{"Centre X", 0.0f};
    Scenegraph::Envelope m_centreY{"Centre Y", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
