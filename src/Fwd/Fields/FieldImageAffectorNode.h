#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Turns an image into the velocities of a 2D field: the image's red and
// green, or with "Use As Bump Map" the gradient of its brightness. The
// image is placed by the node's local transform as the image emitter
// places its own and blended into the velocity field in place: mode 1
// moves the velocity towards the image's by "Amount", mode 4 scales it by
// a factor going from 1 to the image's, the others weigh the image's by
// "Amount". 3D fields are left alone.
class FieldImageAffectorNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldImageAffectorShader";

    FieldImageAffectorNode();
    ~FieldImageAffectorNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Asks the linked video-processing nodes live now for their output this
    // frame.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext&, D3D11::VolumeTextureLease&, D3D11::VolumeTextureLease&, bool) override {}

    // The texture of the last link live at the context time that gives one,
    // by the kind of its node; null when none does.
    D3D11::Texture* ResolveImage(const RenderContext& ctx) const;
    void SetShaderParameters(RenderContext& ctx);

    Scenegraph::NodeInput m_imageInput{"Image Node", Core::kManyLinkInput};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    // The document's "Colour Image" texture (not owned).
    D3D11::Texture* m_fallbackTexture = nullptr;
    int32_t m_blendMode = 1;
    int32_t m_useAsBumpMap = 0;
    // The document's shader resource, else the built-in effect once used.
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    SharedRef<D3D11::Texture> m_noImageTexture;
};

} // namespace Halvenmark::Fwd
