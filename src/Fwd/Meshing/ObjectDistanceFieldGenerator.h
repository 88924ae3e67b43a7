#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

struct ObjectGeometryDesc;

// An object's signed distance volume with its optional surface-position and
// UV volumes, and the matrix that maps the volume's cube -1..1 into world
// space. The volumes are leased from the render-target cache until Release
// or the field's end; a field moves, never copies.
struct ObjectDistanceField
{
    // Hands the volumes back to the render-target cache.
    void Release();
    bool IsEmpty() const { return !m_distance; }

    D3D11::VolumeTextureLease m_distance;
    D3D11::VolumeTextureLease m_surfacePosition;
    D3D11::VolumeTextureLease m_uv;
    Core::Matrix m_matrix;
};

// Generator of object distance fields: every texel of the volume measures
// its distance to every triangle of the geometry on the GPU, made negative
// inside a closed surface. The cube is centred on the geometry's bounds with
// half side = largest half extent x 1.05 + 0.1, in the geometry's world
// placement. Brute force, no acceleration; no colour or UV volumes yet.
class ObjectDistanceFieldGenerator
{
public:
    static constexpr const char* kEffectName = "SDFMeshShader";
    static constexpr float kExtentScale = 1.05f;
    static constexpr float kExtentPadding = 0.1f;

    ObjectDistanceFieldGenerator();
    virtual ~ObjectDistanceFieldGenerator();
    ObjectDistanceFieldGenerator(const ObjectDistanceFieldGenerator&) = delete;
    ObjectDistanceFieldGenerator& operator=(const ObjectDistanceFieldGenerator&) = delete;

    // Builds the field of width x height x depth cells, signed (filled) or
    // unsigned, inside the cube the bounds matrix maps -1..1 to (null: the
    // cube around the geometry's bounds); true when the geometry had
    // positions, indices and triangles and the volume was written. Colour
    // and UV volumes are not made.
    virtual bool Generate(RenderContext& ctx, const ObjectGeometryDesc& geometry, uint32_t width, uint32_t height,
                          uint32_t depth, bool filled, const Core::Matrix* bounds, bool colours, bool uvs,
                          ObjectDistanceField& out);

    // The cube -1..1 to geometry-space transform around bounds min..max.
    static Core::Matrix CubeAround(const float boundsMin[3], const float boundsMax[3]);

    BaseShader* GetEffect() const { return m_effect.Get(); }

private:
    SharedRef<BaseShader> m_effect;
};

} // namespace Halvenmark::Fwd
