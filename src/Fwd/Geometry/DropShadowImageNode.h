#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// A textured, tinted quad drawn as the shadow one light casts of it on the
// ground plane y = 0. The image may be a page of animation frames laid out
// in a grid. Of the same kind as image planes to image inputs.
class DropShadowImageNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 509;
    static constexpr const char* kShaderName = "DropShadow.fx";
    // How far back along a directional light's axis its shadow is cast
    // from: far enough that the rays are nearly parallel.
    static constexpr float kDirectionalDistance = 100.0f;

    // The texture coordinate transform of one frame.
    struct UvTransform
    {
        Core::Vector2 scale{1.0f, 1.0f};
        Core::Vector2 offset{0.0f, 0.0f};
    };

    DropShadowImageNode();
    ~DropShadowImageNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The frame's texture coordinates at the time: the animation page's
    // cell (the grid sizes raised to 1 are stored back), then the UV
    // envelopes.
    UvTransform ComputeUvTransform(float time);
    // Where the shadow is cast from: the light's position, or for a
    // directional light a point back along its axis from this node.
    Core::Vector3 ShadowPosition(const Scenegraph::Node& light) const;
    // The linked light, or null when the first link is not a light.
    Scenegraph::Node* FindLight() const;

    Scenegraph::NodeInput m_lightInput{"Light Node", Core::kManyLinkInput};
    D3D11::Texture* m_texture = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    BaseShader* m_shader = nullptr;
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    Scenegraph::Envelope m_alphaSortBias{"Alpha Sort Bias", 0.0f};
    Scenegraph::Envelope m_frameOffset{"Frame Offset", 0.0f};
    Scenegraph::Envelope m_frameRate{"Frame Rate", 25.0f};
    Scenegraph::Envelope m_loopEndFrame{"Loop End Frame", 10000.0f};
    Scenegraph::Envelope m_uvOffsetX{"UV Offset X", 0.0f};
    Scenegraph::Envelope m_uvOffsetY{"UV Offset Y", 0.0f};
    Scenegraph::Envelope m_uvScaleX{"UV Scale X", 1.0f};
    Scenegraph::Envelope m_uvScaleY{"UV Scale Y", 1.0f};
    int32_t m_isTextureAnimationPage = 0;
    int32_t m_numFramesX = 1;
    int32_t m_numFramesY = 1;
    SharedRef<BaseShader> m_defaultShader;
    SharedRef<BaseGeometry> m_quadGeometry;
    SharedRef<D3D11::Texture> m_defaultTexture;

private:
    // The shared effect, quad and white texture need a device: taken at the
    // first frame with one, so that a document loads without one.
    void TakeSharedObjects(RenderServices* services);
};

} // namespace Halvenmark::Fwd
