#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Scenegraph {
class EditorObjectRenderer;
}

namespace Halvenmark::Fwd {

class PointCacheNode;

namespace ShaderStructures {
struct DeferredLight;
}

// The render-side light. The scene-graph light owns the parameters and the
// base of the record; this node adds what needs the GPU: a projection image
// from linked image nodes or a resource, an IES profile texture, a point
// cache for point-based area shadows, the controller object of mesh-driven
// lights, the visible surface of area lights and the editor gizmo.
//
// Each active light whose scaled colour is not black appends one record per
// frame to the render context's light list; the deferred renderer and the
// forward-light buffer read the list.
class LightNode : public Scenegraph::LightNode, public PointCacheLight
{
public:
    // Shadow-map types beyond the scene-graph light's own.
    static constexpr int32_t kShadowMapPCF = 0;
    static constexpr int32_t kShadowMapVariance = 1;
    static constexpr int32_t kShadowMapRaytraced = 3;
    static constexpr int32_t kShadowMapDeepVolume = 4;
    static constexpr int32_t kShadowMapPointBased = kPointBasedShadows;
    // The light types of the mesh lights that derive from this node.
    static constexpr int32_t kMeshPointLight = 7;
    static constexpr int32_t kMeshAreaLight = 8;

    static constexpr const char* kAreaLightShaderName = "AreaLightSurface";
    static constexpr const char* kTexturedTechnique = "AreaLightSurfaceTextured";
    static constexpr const char* kNonTexturedTechnique = "AreaLightSurfaceNonTextured";
    // The editor's icons of the light kinds.
    static constexpr int32_t kSpotIcon = 21;
    static constexpr int32_t kOmniIcon = 23;
    static constexpr int32_t kAreaIcon = 24;
    static constexpr int32_t kDirectionalIcon = 25;
    // A scaled colour whose channels sum to this or less adds no record.
    static constexpr float kBlackThreshold = 0.001f;

    LightNode();
    ~LightNode() override;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void FillLightRecord(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm,
                         Scenegraph::LightDescription& record) override;
    // Lights that stand for many GPU lights write them into the buffer and
    // answer how many; this light stands for itself alone and writes none.
    virtual int32_t GenerateLights(RenderContext& ctx, RenderManager* renderManager,
                                   ShaderStructures::DeferredLight* lights, int32_t capacity);
    // The deferred renderer's form for light records of types 7 and 8: the
    // light's GPU list of light records in an append buffer whose counter
    // holds their number, lent from the render-target cache to the caller.
    // This light stands for itself alone and answers an empty lease.
    virtual D3D11::StructuredBufferLease GenerateLights(RenderContext& ctx, Scenegraph::LightDescription& light);

    // The texture of the image nodes linked to "Projection Image" that are
    // active now, else the resource's texture; null without either.
    D3D11::Texture* GetProjectionTexture(Scenegraph::RenderContext& ctx);
    // The last point cache linked to "Point Cache" that is on and active at
    // the context's time, else the last such node of the scene's node list;
    // null without one or without a context.
    Scenegraph::BaseNode* FindPointCacheNode(Scenegraph::RenderContext* ctx);
    // The same as the point cache it is, for the readers of its buffers.
    PointCacheNode* FindPointCache(Scenegraph::RenderContext* ctx);

    D3D11::StructuredBufferLease GenerateLightList(RenderContext& ctx, Scenegraph::LightDescription& light) override
    {
        return GenerateLights(ctx, light);
    }
    bool FindShadowPoints(RenderContext& ctx, ShadowPoints& points) override;

    // The scaled colour SubmitRenderJobs tests: colour x max(brightness, 0).
    void GetScaledColour(float out[3]) const;

    SharedRef<BaseShader> m_areaLightSurfaceShader;
    SharedRef<BaseGeometry> m_areaLightSurfaceGeometry;
    ImageNodeInput m_projectionImageInput{"Projection Image", Core::kManyLinkInput};
    Scenegraph::NodeInput m_pointCacheInput{"Point Cache", Core::kManyLinkInput};
    // The image resource's texture and the IES profile's lookup texture;
    // not owned (their resources hold them).
    D3D11::Texture* m_projectionTexture = nullptr;
    D3D11::Texture* m_iesProfileTexture = nullptr;
    BoundingBoxRenderer m_gizmoRenderer;
    // Shared by every light; a test may point one light at its own.
    Scenegraph::EditorObjectRenderer* m_editorRenderer = nullptr;
    // This light's hold on the renderer every light shares.
    std::shared_ptr<Scenegraph::EditorObjectRenderer> m_sharedEditorRenderer;
    // The objects the tiled evaluation leaves unlit by this light.
    int32_t m_excludedObjectsMask = 0;

private:
    // The shared surface effect and plane, taken at the first surface drawn
    // with a device (a light made without one, as a loaded document's is,
    // compiles nothing).
    bool TakeSurfaceResources();
    void SubmitAreaLightSurface(RenderContext& ctx, RenderManager* renderManager, const float colour[3]);
    void DrawAttenuationSphere(Scenegraph::RenderContext& ctx, const Core::Vector4& colour);
};

} // namespace Halvenmark::Fwd
