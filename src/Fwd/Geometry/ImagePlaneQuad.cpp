/*
 * Builds one flat square as six structured buffers plus a streamless geometry, and points a deform
 * context at them. Create expands the four points into per-corner normals and coordinates, uploads
 * both forms, and hands out the quad only when all six buffers exist. Bind then lends those
 * buffers to a draw as plain pointers, so the quad has to outlive their use.
 */
#include "Fwd/Geometry/ImagePlaneQuad.h"

#include "Base/LogMessage.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/ObjectDeformContext.h"

namespace Halvenmark::Fwd {

namespace {

// The points top left, bottom left, top right, bottom right of the square
// in its z = 0 plane; w is 0, the fertilizer value of a point never grown.
constexpr float kPlanePoints[ImagePlaneQuad::kPointCount][4] = {
    {-1.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, -1.0f, 0.0f, 0.0f}};
// The image's top left at the top left point.
constexpr float kPlanePointUvs[ImagePlaneQuad::kPointCount][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
// Two triangles, clockwise seen from -z: the square faces a camera looking
// along +z.
constexpr uint32_t kPlaneCorners[ImagePlaneQuad::kCornerCount] = {2, 1, 0, 3, 1, 2};
constexpr float kPlaneNormal[4] = {0.0f, 0.0f, -1.0f, 0.0f};

// Uploads constant data once. A refused buffer comes back as null, and the half-made object goes
// with its reference. The size is that of one element in bytes.
Core::Ref<D3D11::StructuredBuffer> MakePlaneBuffer(uint32_t count, uint32_t size, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(count, size, false, false, data))
        return nullptr;
    return buffer;
}

} // namespace

ImagePlaneQuad::ImagePlaneQuad() = default;
ImagePlaneQuad::~ImagePlaneQuad() = default;

ImagePlaneQuad* ImagePlaneQuad::Create()
{
    constexpr uint32_t kFloat4 = 16, kFloat2 = 8, kWord = 4;
    float cornerNormals[kCornerCount][4];
    float pointNormals[kPointCount][4];
    float cornerUvs[kCornerCount][2];
    // Corners share no entries, so each takes its point's coordinates through the index table:
    // corner 0 is point 2, top right, with (1, 0), and corner 3 is point 3, bottom right, with (1,
    // 1).
    for (uint32_t c = 0; c < kCornerCount; ++c)
    {
        for (int i = 0; i < 4; ++i)
            cornerNormals[c][i] = kPlaneNormal[i];
        cornerUvs[c][0] = kPlanePointUvs[kPlaneCorners[c]][0];
        cornerUvs[c][1] = kPlanePointUvs[kPlaneCorners[c]][1];
    }
    for (auto& normal : pointNormals)
        for (int i = 0; i < 4; ++i)
            normal[i] = kPlaneNormal[i];

    Core::Ref<ImagePlaneQuad> quad(new ImagePlaneQuad(), Core::AdoptRef);
    quad->m_positions = MakePlaneBuffer(kPointCount, kFloat4, kPlanePoints);
    quad->m_pointNormals = MakePlaneBuffer(kPointCount, kFloat4, pointNormals);
    quad->m_pointUvs = MakePlaneBuffer(kPointCount, kFloat2, kPlanePointUvs);
    quad->m_cornerNormals = MakePlaneBuffer(kCornerCount, kFloat4, cornerNormals);
    quad->m_cornerUvs = MakePlaneBuffer(kCornerCount, kFloat2, cornerUvs);
    quad->m_cornerIndices = MakePlaneBuffer(kCornerCount, kWord, kPlaneCorners);
    // One missing buffer gives up the whole quad: returning drops its last reference, which frees
    // the buffers that did succeed.
    if (!quad->m_positions || !quad->m_pointNormals || !quad->m_pointUvs || !quad->m_cornerNormals ||
        !quad->m_cornerUvs || !quad->m_cornerIndices)
    {
        HM_WARNING() << "The image plane's square could not be created; image planes draw nothing.";
        return nullptr;
    }
    Core::Ref<BaseGeometry> geometry = CreateStreamlessGeometry(GeometryTopology::kTriangleList);
    geometry->m_vertexCount = kCornerCount;
    geometry->m_primitiveCount = kCornerCount / 3;
    constexpr float kUnitBounds[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
        geometry->m_bounds[i] = kUnitBounds[i];
    quad->m_geometry = std::move(geometry);
    // Detach passes the one reference on to the caller, who has to adopt it.
    return quad.Detach();
}

void ImagePlaneQuad::Bind(ObjectDeformContext& deform) const
{
    // Nothing deforms the square, so both position slots read the same buffer.
    deform.m_deformedVertices = m_positions.Get();
    deform.m_undeformedVertices = m_positions.Get();
    deform.m_normals = m_cornerNormals.Get();
    deform.m_vertexNormals = m_pointNormals.Get();
    deform.m_uvs[0] = m_cornerUvs.Get();
    deform.m_vertexUvs = m_pointUvs.Get();
    deform.m_indices = m_cornerIndices.Get();
    deform.m_hasVertexNormals = 0;
    deform.m_hasVertexUvs = 0;
}

} // namespace Halvenmark::Fwd
