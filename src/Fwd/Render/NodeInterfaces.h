#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
class Texture;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Platform::Gpu {
class ShaderResourceView;
}

namespace Halvenmark::HalvenmarkResource {
class BaseObjectLoaderHandler;
}

namespace Halvenmark::Scenegraph {
class BaseNode;
struct LightDescription;
} // namespace Halvenmark::Scenegraph

// What the render core asks of nodes and objects whose families lie above
// it. The families implement these; the core includes none of them.
namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class DeepPixelBuffer;
class MDDNode;
class RenderContext;
class RenderManager;

// The type code of video-processing nodes, which the scene orders after the
// video nodes they read.
constexpr uint32_t kVideoProcessingNodeTypeId = 577;

// A node whose output a surface's texture slot can read (a render target,
// a field, an image, a video or a generated texture). The render core asks
// the nodes wired to a slot for their textures through this, without
// knowing their families.
class TextureSource
{
public:
    // The texture the node offers a slot now, or null when it has none;
    // asking may flag the node to produce it. generateMips: the slot
    // samples mip levels, so a source that keeps them fresh on demand does.
    virtual D3D11::Texture* GetSourceTexture(RenderContext& ctx, bool generateMips) = 0;

protected:
    ~TextureSource() = default;
};

// A node that draws its own render element (a GPU particle renderer): the
// element asks it whether it draws in a pass, for its box, and to draw.
class ParticleElementSource
{
public:
    // The node itself, which the element records as its node.
    virtual Scenegraph::BaseNode* GetElementNode() = 0;
    // The element's sort value.
    virtual float GetSortLayer() const = 0;
    virtual bool RendersInPass(int32_t passId) const = 0;
    // False when the node has no box.
    virtual bool GetBoundingBox(Core::BoundingBox& box) const = 0;
    virtual void Render(RenderContext& ctx, int32_t passId) = 0;

protected:
    ~ParticleElementSource() = default;
};

// A node whose environment cubemap the forward draws bind ("ENVMAPCUBEMAP").
class EnvironmentMapSource
{
public:
    // The cubemap (a six-slice cube texture array); null until built.
    virtual D3D11::TextureArray* GetEnvironmentCubemap() const = 0;

protected:
    ~EnvironmentMapSource() = default;
};

// A surface's shading node, which sets its own parameters on the draw's
// effect after the render state.
class SurfaceShading
{
public:
    virtual void BindParams(RenderContext& ctx, BaseShader* shader) = 0;

protected:
    ~SurfaceShading() = default;
};

// A post-process node as the render manager runs it, once per entry.
class PostProcessEffect
{
public:
    virtual void Execute(RenderContext& ctx, RenderManager* renderManager) = 0;

protected:
    ~PostProcessEffect() = default;
};

// The node that owns a sky-light entry, as the deferred renderer lights
// with it: the sky sets its own samples and shadow layout on the lighting
// effect and says which of its shadow paths applies.
class SkyLightSource
{
public:
    // Sets the sky's samples, shadow-map layout, brightness, object mask
    // and world-to-sky transform on the lighting effect.
    virtual void BindSkyParameters(BaseShader& shader, RenderManager* renderManager) = 0;
    // True when the sky is lit through a point cache this frame.
    virtual bool UsesPointCache(RenderContext& ctx) = 0;
    // The imperfect shadow atlas the point-cache path reads; null without one.
    virtual Platform::Gpu::ShaderResourceView* GetImperfectShadowAtlas() const = 0;
    // The shadow-map atlas of the plain path; null without one.
    virtual D3D11::Texture* GetShadowAtlas() const = 0;

protected:
    ~SkyLightSource() = default;
};

// The scene's triangles as ray-traced shadows and lighting query them (a
// triangle octree).
class TriangleScene
{
public:
    // Binds the scene's resources and constants by semantic; an empty scene
    // unbinds its resources.
    virtual void SetShaderParameters(BaseShader* shader) const = 0;
    // The captured scene triangles, drawn with the pass's technique.
    virtual BaseGeometry* GetSceneGeometry() const = 0;

protected:
    ~TriangleScene() = default;
};

// A node that holds a triangle scene for the frame's ray queries.
class TriangleSceneSource
{
public:
    virtual TriangleScene* GetTriangleScene() = 0;

protected:
    ~TriangleSceneSource() = default;
};

// The points of a point cache that imperfect shadow maps are splatted from.
struct ShadowPoints
{
    D3D11::StructuredBuffer* m_pointBuffer = nullptr;
    D3D11::StructuredBuffer* m_pointCountBuffer = nullptr;
    // The cache's cells with their offsets and counts; null without them.
    D3D11::VolumeTexture* m_cellOffsetCount = nullptr;
    Core::Matrix m_gridToWorld;
    uint32_t m_gridResolution = 0;
};

// A light node as the deferred renderer's light lists and point-based
// shadows use it.
class PointCacheLight
{
public:
    // The light's GPU list of light records (for records of types 7 and 8),
    // lent from the render-target cache to the caller; empty when the light
    // stands for itself alone.
    virtual D3D11::StructuredBufferLease GenerateLightList(RenderContext& ctx,
                                                           Scenegraph::LightDescription& light) = 0;
    // Fills the points of the light's point cache; false without a cache
    // that holds points.
    virtual bool FindShadowPoints(RenderContext& ctx, ShadowPoints& points) = 0;

protected:
    ~PointCacheLight() = default;
};

// An object layer that draws its opaque meshes with one given effect (the
// editor icons).
class ShaderDrawnLayer
{
public:
    virtual void DrawWithShader(RenderContext& ctx, const Core::Matrix& world, BaseShader* shader) = 0;

protected:
    ~ShaderDrawnLayer() = default;
};

// A new loader handler of the objects family, for the objects the render
// core loads itself.
Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> MakeObjectLoaderHandler();

// Records of what the semantic bindings read from objects a render context
// points at; each family defines its function beside the object.

// A point cache's first entry (zeros without one) and its frame rate.
struct VertexAnimationValues
{
    D3D11::StructuredBuffer* m_positionBuffer = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t m_frameCount = 0;
    float m_frameRate = 1.0f;
};
VertexAnimationValues GetVertexAnimationValues(const MDDNode& animation);

// The per-pixel sample lists of a deep pixel buffer and their pyramid
// textures.
struct DeepPixelViews
{
    D3D11::StructuredBuffer* m_pixelBuffer = nullptr;
    D3D11::StructuredBuffer* m_pixelCountBuffer = nullptr;
    D3D11::Texture* m_cellCountTexture = nullptr;
    D3D11::Texture* m_cellOffsetTexture = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};
DeepPixelViews GetDeepPixelViews(const DeepPixelBuffer& buffer);

} // namespace Halvenmark::Fwd
