#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
class RenderContext;
}

namespace Halvenmark::Fwd {

// An input that takes any image-producing node (ramps, image planes, video
// processing, render-to-texture, fields, texture generators, 2D images) and
// finds the texture that node shows now, with the UV transform of the kinds
// that place their image in space.
class ImageNodeInput : public Scenegraph::NodeInput
{
public:
    ImageNodeInput(const char* name, int32_t connectionLimit);

    // Asks the active sources for output: video nodes set their
    // output-needed flag, texture generators their generate request.
    void UpdateConnectedNodes() override;
    void GenerateSourceMips();

    // The first texture over the connections, without a time test.
    D3D11::Texture* GetFirstTexture() const;
    // The texture of the last connection that gave one; the UV transform and
    // flag written are those of the last connection examined.
    D3D11::Texture* GetTexture(Scenegraph::RenderContext& ctx, Core::Matrix* uvTransform, bool* hasTransform) const;
    D3D11::Texture* GetLinkTexture(int32_t index, Scenegraph::RenderContext& ctx, Core::Matrix* uvTransform,
                                   bool* hasTransform) const;
    // The second output of flow, segmentation, render-to-texture and field
    // sources, as the last connection gives it.
    D3D11::Texture* GetSecondaryTexture(Scenegraph::RenderContext& ctx) const;
    // The output target that the last connection active at the context's
    // time offers for its kind: a field root's or flow field's velocity
    // target, an optical flow's flow image, a render-to-texture's second
    // output. Null when that source offers none or no source is active.
    // `requester` (the node asking, may be null) never counts as its own
    // source, so an effect linked to itself reads nothing.
    D3D11::Texture* GetSourceTexture(Scenegraph::RenderContext& ctx, const Core::BaseNode* requester) const;
    D3D11::Texture* GetVideoSourceTexture(int32_t index, Scenegraph::RenderContext& ctx) const;

private:
    // Image planes and 2D images read their own inputs; a chain that loops
    // back stops after this many steps.
    static constexpr int32_t kMaxFirstTextureDepth = 32;
    D3D11::Texture* FindFirstTexture(int32_t depth) const;
};

} // namespace Halvenmark::Fwd
