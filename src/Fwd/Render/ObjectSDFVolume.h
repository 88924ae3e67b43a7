#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// The signed distance field of one object layer: a volume of 32-bit float
// distances (in the layer's units, negative inside) over the layer's
// bounding box padded by a band. The meshes are rasterised into a slice
// volume of exact distances near their surfaces, copied into the field and
// spread outwards voxel by voxel. Render thread only.
class ObjectSDFVolume
{
public:
    static constexpr const char* kShaderName = "SDFShader";
    // What a slice voxel no triangle reached is cleared to: every bit but
    // the four that carry the sign.
    static constexpr uint32_t kEmptySliceValue = 4294967280u;
    // Spreading passes stop here however large the field.
    static constexpr uint32_t kMaxBlurPasses = 64;

    ObjectSDFVolume();
    ~ObjectSDFVolume();
    ObjectSDFVolume(const ObjectSDFVolume&) = delete;
    ObjectSDFVolume& operator=(const ObjectSDFVolume&) = delete;

    // Builds the field of the layer at width x height x depth with `band`
    // around its bounds; without an effect only the old field goes.
    void Generate(RenderContext& ctx, HalvenmarkResource::ObjectLayer* layer, uint32_t width, uint32_t height,
                  uint32_t depth, float band);
    // Hands back the volumes and drops the shared effect and geometry.
    void Release();

    // Spreading passes a field of this size runs.
    static uint32_t BlurPassCount(uint32_t width, uint32_t height, uint32_t depth);
    // The world (layer) to unit cube transform of a box padded by the band.
    static Core::Matrix ComputeSDFTransform(const float boundsMin[3], const float boundsMax[3], float band);

    // The shared effect, for checks: null when no instance holds it.
    static BaseShader* GetSharedShader();

    // The result; leased from the cache until the next Generate or Release.
    D3D11::VolumeTextureLease m_distanceField;
    // Volumes Generate hands back with the field; it fills neither.
    D3D11::VolumeTextureLease m_colourVolume;
    D3D11::VolumeTextureLease m_uvVolume;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    HalvenmarkResource::ObjectLayer* m_objectLayer = nullptr;
    D3D11::SharedRef<BaseGeometry> m_sliceGeometry;
    D3D11::SharedRef<BaseShader> m_shader;
    // Layer space to the field's unit cube [0, 1]^3.
    Core::Matrix m_sdfTransform;
    // Passes the last Generate ran, and the slice volume's edge it used.
    uint32_t m_blurPasses = 0;
    uint32_t m_sliceSize = 0;

private:
    void ReleaseVolumes();
    void BindFieldParameters(float band);
    void RenderGeometryToSlices(RenderContext& ctx, D3D11::VolumeTexture* slices);
    // Draws one primitive into every slice of the target with the technique;
    // false when the effect has no such technique or the target cannot be
    // pushed.
    bool DrawSlices(RenderContext& ctx, D3D11::VolumeTexture* target, const char* technique);
    D3D11::VolumeTexture* Validate(D3D11::VolumeTexture* previous, const char* technique);
    void UnbindInputs();
};

} // namespace Halvenmark::Fwd
