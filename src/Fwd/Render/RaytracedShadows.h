#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Render/DeferredRenderer.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;
class RenderManager;
class TriangleScene;

// Per-texel triangle lists of a spot light: from the light's point of view
// every scene triangle of the triangle octree is appended to the lists of
// the light-space texels it covers, so that the shadow evaluation ray-tests
// a lit pixel only against the triangles of its texel. Triangles hidden
// behind nearer geometry everywhere around a texel are left out (a
// conservative depth bound). Each light keeps its own lists in its light
// entry, handed back with the entry's other resources, so two raytraced
// lights never share or overwrite a set. Render thread only.
class RaytracedShadows
{
public:
    static constexpr int32_t kResolution = 512;
    // List nodes of one light; appends past the last are dropped.
    static constexpr uint32_t kListNodes = 524288;
    // A node: the triangle's index and the next node of the texel.
    static constexpr uint32_t kListNodeSize = 8;
    // A list head or next link that ends the list.
    static constexpr uint32_t kEndOfList = 0xFFFFFFFFu;
    static constexpr const char* kShaderName = "RaytracedShadowsShader";

    RaytracedShadows();
    ~RaytracedShadows();
    RaytracedShadows(const RaytracedShadows&) = delete;
    RaytracedShadows& operator=(const RaytracedShadows&) = delete;

    // Builds the light's lists into its entry (handing back any it held).
    // Nothing without a shader or an octree.
    void RenderTriangleLists(RenderContext& ctx, RenderManager* renderManager, TriangleScene* octree,
                             const Core::Matrix& lightView, const Core::Matrix& lightProjection,
                             DeferredRenderer::LightEntry& entry);
    // Binds the octree's ray queries, the material parameters and the
    // entry's lists to any effect that evaluates the light.
    void BindToShader(BaseShader* shader, RenderManager* renderManager, TriangleScene* octree,
                      const DeferredRenderer::LightEntry& entry) const;
    // Hands the entry's lists back to the cache.
    static void ReleaseTriangleLists(DeferredRenderer::LightEntry& entry);

    // The shared effect, for checks: null when no instance holds it.
    static BaseShader* GetSharedShader();

    int32_t m_resolution = kResolution;
    // The current effect; null means the shared default.
    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseShader> m_defaultShader;
    BaseGeometry* m_fullScreenGeometry = nullptr;
};

} // namespace Halvenmark::Fwd
