#pragma once

#include "Fwd/Meshing/MeshingTextureMapNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the texture map: the projected colour texture, its
// falloff and weight, and the colour it is multiplied by. It combines with
// nothing, so it has no CSG properties.
class FwdMeshingTextureMapNode
    : public MeshingWrapper<FwdBaseNode, Fwd::MeshingTextureMapNode, MeshingCsgBlock::kWithout>
{
public:
    FwdMeshingTextureMapNode();
    ~FwdMeshingTextureMapNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Texture Map"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_colourTexture = nullptr;
    float m_falloffScale = 1.0f;
    float m_power = 1.0f;
    float m_blendWeight = 1.0f;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
