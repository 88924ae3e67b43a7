#pragma once

#include "Base/Ref.h"
#include "Base/RefCounter.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}
namespace Halvenmark::Fwd {

class BaseGeometry;
struct ObjectDeformContext;

// The unit square every image plane draws: the material uber-shader fetches
// each corner from structured buffers by its vertex number, so the square is
// a geometry of six corners without streams or indices, with its four
// points, their normals and texture coordinates, the corners' own normals
// and coordinates and the corners' point indices beside it. Shared by all
// image planes; render thread only.
class ImagePlaneQuad : public Core::RefCounter
{
public:
    static constexpr uint32_t kPointCount = 4;
    static constexpr uint32_t kCornerCount = 6;

    // A new quad with its buffers, or null (with a report) when the device
    // refused one of them.
    static ImagePlaneQuad* Create();

    BaseGeometry* Geometry() const { return m_geometry.Get(); }
    // Points the context's geometry bindings at the quad's buffers.
    void Bind(ObjectDeformContext& deform) const;

    ~ImagePlaneQuad() override;

private:
    ImagePlaneQuad();

    Core::Ref<BaseGeometry> m_geometry;
    Core::Ref<D3D11::StructuredBuffer> m_positions;
    Core::Ref<D3D11::StructuredBuffer> m_cornerNormals;
    Core::Ref<D3D11::StructuredBuffer> m_pointNormals;
    Core::Ref<D3D11::StructuredBuffer> m_cornerUvs;
    Core::Ref<D3D11::StructuredBuffer> m_pointUvs;
    Core::Ref<D3D11::StructuredBuffer> m_cornerIndices;
};

} // namespace Halvenmark::Fwd
