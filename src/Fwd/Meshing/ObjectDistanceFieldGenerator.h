#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/Texture.h"

namespace Halvenmark::Fwd {

class RenderContext;
struct ObjectGeometryDesc;

// An object's signed distance volume with its optional surface-position and
// UV volumes, and the matrix that maps world space into the volume.
struct ObjectDistanceField
{
    void Release()
    {
        m_distance = nullptr;
        m_surfacePosition = nullptr;
        m_uv = nullptr;
    }
    bool IsEmpty() const { return !m_distance; }

    Core::Ref<D3D11::Texture> m_distance;
    Core::Ref<D3D11::Texture> m_surfacePosition;
    Core::Ref<D3D11::Texture> m_uv;
    Core::Matrix m_matrix;
};

// Stand-in of the meshing family's generator of object distance fields: it
// builds no volume yet and answers false, leaving the field empty; the
// family's own generator replaces it.
class ObjectDistanceFieldGenerator
{
public:
    virtual ~ObjectDistanceFieldGenerator() = default;

    // Builds the field of width x height x depth cells, filled or as a shell,
    // inside the bounds matrix (null: bounds of the generator's choosing),
    // with the colour and UV volumes when asked; true when it was built.
    virtual bool Generate(RenderContext& /*ctx*/, const ObjectGeometryDesc& /*geometry*/, uint32_t /*width*/,
                          uint32_t /*height*/, uint32_t /*depth*/, bool /*filled*/, const Core::Matrix* /*bounds*/,
                          bool /*colours*/, bool /*uvs*/, ObjectDistanceField& /*out*/)
    {
        return false;
    }
};

} // namespace Halvenmark::Fwd
