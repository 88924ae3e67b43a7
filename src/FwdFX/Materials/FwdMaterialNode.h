#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "FXBase/Effect/MaterialNode.h"
#include "Fwd/Materials/MaterialNode.h"

namespace Halvenmark::D3D11 {
class RenderTarget;
}
namespace Halvenmark::Fwd {
class Scene;
}

namespace Halvenmark::FwdFX {

// "Material": a material node with its engine node and a thumbnail of the
// material on a lit shape, rendered on demand in a preview scene that all
// material wrappers share.
class FwdMaterialNode : public FXBase::MaterialNode
{
public:
    static constexpr uint32_t kThumbnailSize = 256;
    // The preview scene and its nodes are active for the first 5 seconds.
    static constexpr int32_t kPreviewEndTime = 500;

    FwdMaterialNode();
    ~FwdMaterialNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_engineNode; }
    HalvenmarkResource::MaterialNode* GetEngineMaterialNode() override { return &m_engineNode; }
    // The block takes the edit; the thumbnail no longer shows the material.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void DrawThumbnail(const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Material"; }

    // Renders the material into a new thumbnail target, without
    // displacement; false, with no thumbnail, when no target or scene could
    // be had. The material's displacement is the same afterwards whatever
    // happened.
    bool RenderThumbnail();

    Fwd::MaterialNode& GetNode() { return m_engineNode; }
    D3D11::RenderTarget* GetThumbnail() const { return m_thumbnail; }
    // The shared preview scene, null until a thumbnail was first rendered.
    static Fwd::Scene* GetPreviewScene() { return s_previewScene; }
    static int32_t GetPreviewSceneUsers() { return s_previewSceneUsers; }

private:
    // The shared scene, made on first use; this wrapper counts as a user
    // from its first thumbnail on.
    Fwd::Scene* AcquirePreviewScene();
    void ReleasePreviewScene();
    void ReleaseThumbnail();
    // The preview's shapes draw with this material, and the scene lists it
    // so that it is evaluated with the frame.
    void LinkIntoPreview(Fwd::Scene& scene);
    void UnlinkFromPreview(Fwd::Scene& scene);
    // The preview frame into a cleared target of thumbnail size, leased
    // from the cache; empty when none could be had.
    D3D11::RenderTargetLease RenderPreviewFrame(Fwd::Scene& scene);

    static Fwd::Scene* CreatePreviewScene();
    static void DestroyPreviewScene();

    static Fwd::Scene* s_previewScene;
    static int32_t s_previewSceneUsers;

    Fwd::MaterialNode m_engineNode;
    // Leased from the device's render-target cache while held.
    D3D11::RenderTargetLease m_thumbnail;
    Fwd::Scene* m_previewScene = nullptr;
};

} // namespace Halvenmark::FwdFX
