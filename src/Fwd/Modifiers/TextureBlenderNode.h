#pragma once

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/TextureBlenderNode.h"

namespace Halvenmark::Fwd {

// The texture blender on the GPU: one full-screen pass into a target
// borrowed from the device's cache for the frame, and the blended texture
// as the lightmap of its children when asked.
class TextureBlenderNode : public HalvenmarkResource::TextureBlenderNode
{
public:
    static constexpr const char* kShaderName = "TextureBlenderShader";

    TextureBlenderNode();
    ~TextureBlenderNode() override;

    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    void BlendTextures(Scenegraph::RenderContext& ctx, const Sources& sources) override;

private:
    void TakeSharedObjects(RenderServices* services);
    // Gives the blended image back to the cache.
    void EndBlend();
    // The first "Projection Camera" link, when a camera, projects the
    // texture: view x projection x the texture bias.
    void UpdateProjection(const D3D11::Texture& textureA);

    D3D11::RenderTargetLease m_renderTarget;
    SharedRef<BaseShader> m_shader;
    SharedRef<BaseGeometry> m_geometry;
};

} // namespace Halvenmark::Fwd
