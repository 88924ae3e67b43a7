#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

struct ObjectGeometryDesc;

// An object's distance volume with its optional colour and texture-coordinate
// volumes, and the matrix that maps the volume's cube -1..1 into world space.
// Distances are measured in that cube's units. The volumes are leased from
// the render-target cache until Release or the field's end; a field moves,
// never copies.
struct ObjectDistanceField
{
    // Hands the volumes back to the render-target cache.
    void Release();
    bool IsEmpty() const { return !m_distance; }

    // R32_FLOAT, negative inside for signed fields.
    D3D11::VolumeTextureLease m_distance;
    // R8G8B8A8_UNORM: the colour texture at the nearest surface point.
    D3D11::VolumeTextureLease m_colour;
    // R16G16_FLOAT: the texture coordinates at the nearest surface point.
    D3D11::VolumeTextureLease m_uv;
    Core::Matrix m_matrix;
};

// A voxel sits at its corner of the volume, so the one slice of a volume a
// voxel deep lies on the near face of its box. A 2D field wants the box's
// middle plane: for a depth of 1 this moves the slice there, otherwise it
// answers `volumeToWorld` unchanged.
Core::Matrix MiddleSliceTransform(const Core::Matrix& volumeToWorld, uint32_t depth);

// Turns a GPU triangle mesh into a distance volume: the triangles are
// rasterised along their dominant axes into a coarse volume of exact
// distances near the surface, a resolution pyramid carries the nearest
// triangle into every voxel, and a final pass measures each voxel against
// its triangle. The generator holds no per-object state.
class ObjectDistanceFieldGenerator
{
public:
    static constexpr const char* kEffectName = "SDFMeshShader";
    static constexpr const char* kEffectKey = "ObjectDistanceFieldGenerator/sdfMeshEffect";
    // The cube around the bounds: half side = largest half extent x scale +
    // padding.
    static constexpr float kExtentScale = 1.05f;
    static constexpr float kExtentPadding = 0.1f;
    // The volumes number triangles in 24 bits, the all-ones number meaning
    // none; a mesh with more triangles than that is refused.
    static constexpr uint32_t kMaxTriangles = 0xFFFFFF;
    // Samples the raster target asks for; a device offering fewer gives its
    // most, which only thins the coverage of the smallest triangles.
    static constexpr uint32_t kRasterSamples = 8;
    // Levels are halved while the width and height exceed this and the
    // depth is above it too.
    static constexpr uint32_t kPyramidFloor = 4;

    using Size3 = std::array<uint32_t, 3>;

    ObjectDistanceFieldGenerator();
    virtual ~ObjectDistanceFieldGenerator();
    ObjectDistanceFieldGenerator(const ObjectDistanceFieldGenerator&) = delete;
    ObjectDistanceFieldGenerator& operator=(const ObjectDistanceFieldGenerator&) = delete;

    // Builds the field of width x height x depth voxels, signed or unsigned,
    // inside the cube `volumeToWorld` maps -1..1 to (null: the cube around
    // the geometry's bounds, placed by its transform), with the colour and
    // texture-coordinate volumes when asked. Only the field's volumes and
    // matrix are replaced: release the previous field first. False, with
    // nothing allocated, without the effect, positions, indices or
    // triangles, with an inverted box or with more than kMaxTriangles.
    virtual bool Generate(ObjectDistanceField& out, const ObjectGeometryDesc& geometry, RenderContext& ctx,
                          uint32_t width, uint32_t height, uint32_t depth, bool signedField,
                          const Core::Matrix* volumeToWorld, bool colours, bool uvs);

    // The cube -1..1 to geometry-space transform around bounds min..max.
    static Core::Matrix CubeAround(const float boundsMin[3], const float boundsMax[3]);

    // The two sign sweeps over a signed field of that size: negative voxels
    // that a column meets before its first one near the surface turn
    // positive, walking z up and then down. `field` is replaced by the
    // swept volume; false (field unchanged) without the passes.
    bool ValidateSigns(RenderContext& ctx, D3D11::VolumeTextureLease& field, uint32_t width, uint32_t height,
                       uint32_t depth);

    BaseShader* GetEffect() const { return m_effect.Get(); }

    // What the last generation did, for inspection: the pyramid's levels
    // below full size (coarsest last), the sign sweeps run and the samples
    // of the raster target.
    const std::vector<Size3>& GetLastLevels() const { return m_lastLevels; }
    uint32_t GetLastSweepCount() const { return m_lastSweeps; }
    uint32_t GetLastRasterSamples() const { return m_lastRasterSamples; }
    // Keeps the rasterised coarse volume of the next generations instead of
    // returning it to the cache.
    void KeepCoarseVolume(bool keep) { m_keepCoarse = keep; }
    D3D11::VolumeTextureLease TakeCoarseVolume() { return std::move(m_coarseVolume); }

private:
    struct Source;
    bool ResolveSource(const ObjectGeometryDesc& geometry, Source& source) const;
    void BindSource(const Source& source, const Core::Matrix& worldToSdf);
    void BindLevel(uint32_t width, uint32_t height, uint32_t depth);
    D3D11::VolumeTextureLease RasteriseTriangles(RenderContext& ctx, const Source& source, uint32_t width,
                                                 uint32_t height, uint32_t depth);
    bool DrawTriangles(RenderContext& ctx, const Source& source, uint32_t width, uint32_t height, uint32_t depth);
    D3D11::VolumeTextureLease RunLevelPass(RenderContext& ctx, const char* technique, D3D11::VolumeTexture* input,
                                           D3D11::VolumeTexture* previous, const Size3& size);
    // The full-size volume of nearest triangles; empty when the effect has no
    // pyramid or the volume is too small for one.
    D3D11::VolumeTextureLease BuildPyramid(RenderContext& ctx, D3D11::VolumeTexture* coarse, const Size3& size);
    bool WriteDistances(RenderContext& ctx, const Source& source, D3D11::VolumeTexture* nearest, const Size3& size,
                        bool signedField, bool colours, bool uvs, ObjectDistanceField& out);
    void UnbindAll();

    SharedRef<BaseShader> m_effect;
    Core::Ref<BaseGeometry> m_drawGeometry;
    std::vector<Size3> m_lastLevels;
    uint32_t m_lastSweeps = 0;
    uint32_t m_lastRasterSamples = 0;
    bool m_keepCoarse = false;
    D3D11::VolumeTextureLease m_coarseVolume;
};

} // namespace Halvenmark::Fwd
