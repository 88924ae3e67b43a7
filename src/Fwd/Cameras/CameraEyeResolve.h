#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

struct CameraViewSet;
struct ViewRect;

// What the stereo, head-mounted and tracking cameras share when they draw
// their output from the layer's multi-view image after lighting.
namespace CameraEyeResolve {

// The geometry a camera kind draws its output with.
enum class Geometry
{
    kQuad,
    kFullScreenTriangle,
};

// One camera's references on its kind's shared effect and geometry, taken
// at the first draw (when a device exists) and given back with the camera.
class SharedDrawObjects
{
public:
    // The kind's effect and geometry are shared under `key` + "/shader" and
    // `key` + "/geometry".
    SharedDrawObjects(const char* key, const char* effectName, const char* effectText, Geometry geometry);
    ~SharedDrawObjects();
    SharedDrawObjects(const SharedDrawObjects&) = delete;
    SharedDrawObjects& operator=(const SharedDrawObjects&) = delete;

    // The effect; null without a device or when it did not compile.
    BaseShader* GetShader();
    BaseGeometry* GetGeometry();

    // What a camera's resolve draws with: its own effect when it has one,
    // else the kind's, the kind's geometry, and the layer it resolves; any
    // may be null.
    struct ResolveInputs
    {
        BaseShader* shader;
        BaseGeometry* geometry;
        RenderLayer* layer;
    };
    ResolveInputs GatherResolveInputs(const RenderContext& ctx, BaseShader* ownShader);

private:
    void Take();

    const char* m_key;
    const char* m_effectName;
    const char* m_effectText;
    Geometry m_geometryKind;
    bool m_taken = false;
    SharedRef<BaseShader> m_shader;
    SharedRef<BaseGeometry> m_geometry;
};

// A single-sample target of the cache with the size and format of `like`,
// cleared to transparent black, its lock the caller's to hand on (to
// FinishCameraResolve); null without a cache.
D3D11::RenderTarget* TakeClearedOutput(RenderContext& ctx, const D3D11::RenderTarget* like);

// Draws the geometry with the technique into the bound target, over the
// given viewport (the whole target when null). False, and nothing drawn,
// when the effect lacks the technique.
bool DrawInViewport(RenderContext& ctx, BaseShader* shader, BaseGeometry* geometry, const char* technique,
                    const ViewRect* viewport);

// One eye of a side-by-side pair: its viewport (the eye's column of `width`
// x `height`, depths 0 to 1), its position, index and clip distances.
void SetSideBySideEye(CameraViewSet& views, int32_t eye, float width, float height, const Core::Vector3& position,
                      float nearClip, float farClip);
// The pair's count (two views, not wrapped) and the size of the tiles the
// atlas keeps for them.
void FinishSideBySideViews(CameraViewSet& views, uint32_t tileWidth, uint32_t tileHeight);

} // namespace CameraEyeResolve
} // namespace Halvenmark::Fwd
