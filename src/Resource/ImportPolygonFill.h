#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Resource/LightWave/LWObject.h"
#include "Resource/ObjectLoaderElements.h"

namespace Halvenmark::HalvenmarkResource {

class ObjectLayer;

// Sources made of groups of faces over separate position, normal and texture
// coordinate tables.
struct GroupedFaceSource
{
    struct Corner
    {
        uint32_t position = 0;
        // 0: none, the face's own normal is used.
        uint32_t normal = 0;
        uint32_t uv = 0;
    };
    struct Face
    {
        uint32_t cornerCount = 0;
        uint32_t firstCorner = 0;
    };
    struct Group
    {
        std::vector<Face> faces;
        std::string materialName;
    };

    std::vector<Core::Vector3> positions;
    std::vector<Core::Vector3> normals;
    std::vector<Core::Vector2> uvs;
    std::vector<Corner> corners;
    std::vector<Group> groups;
};

// Flat triangle sources whose triangles come in coloured groups.
struct TriangleGroupSource
{
    struct Group
    {
        uint32_t firstTriangle = 0;
        uint32_t triangleCount = 0;
        float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    };

    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<Group> groups;
};

// Sources whose corners come ready: the point, normal and texture coordinate
// of every corner (v already flipped when asked), and the material of every
// polygon.
struct CornerFaceSource
{
    struct Corner
    {
        uint32_t point = 0;
        Core::Vector3 normal;
        Core::Vector2 uv;
        // Texture coordinate sets 1 to 3 and the corner colour, for sources
        // that have them; the defaults are what a corner without them gets.
        std::array<Core::Vector2, kNumImportUvSets - 1> moreUvs{};
        std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
    };
    struct Face
    {
        uint32_t cornerCount = 0;
        uint32_t firstCorner = 0;
        // The source's number of the polygon, kept on its corner records.
        uint32_t polygonNumber = 0;
        Material* material = nullptr;
        int32_t subMaterialIndex = -1;
    };

    std::vector<Corner> corners;
    std::vector<Face> faces;
};

// Each fills an allocated polygon list from its source: corners with
// normals, texture coordinates, colours and tangents, then one polygon per
// source polygon of three corners or more, its corners welded into vertex
// instances unless `unweld` is set. A polygon naming a point, corner or
// triangle outside its tables is dropped with a report; polygons past the
// list's allocation are not written, and reported.
void FillPolygonListLightWave(ObjectLayer& layer, ImportPolygonList& polyList, const LWObjectPolygonList& source,
                              const LWObjectScene& scene, ObjectLoadVertex* points, uint32_t pointCount,
                              int32_t sourceLayerIndex, bool unweld);
void FillPolygonListFromGroups(ObjectLayer& layer, ImportPolygonList& polyList, const GroupedFaceSource& source,
                               int32_t groupIndex, ObjectLoadVertex* points, uint32_t pointCount, bool unweld,
                               bool flipUVs, bool flipZ);
void FillPolygonListFromTriangles(ObjectLayer& layer, ImportPolygonList& polyList, const TriangleGroupSource& source,
                                  ObjectLoadVertex* points, uint32_t pointCount, bool unweld, bool flipZ);
// With flipZ the corners of each polygon are written last first.
void FillPolygonListFromCorners(ImportPolygonList& polyList, const CornerFaceSource& source,
                                ObjectLoadVertex* points, uint32_t pointCount, bool unweld, bool flipZ);

VertexMapKind GetVertexMapKind(const LWObjectVertexMap& vertexMap);
// Pushes the value onto the point's list of the map's kind.
void LinkPointVertexMap(ObjectLoadVertex& point, const LWObjectVertexMap& vertexMap, uint32_t valueIndex);

// The channel's image map: the first image-map layer of its chain whose image
// is one of the scene's clips, else the chain's last layer; null for a
// channel without layers.
const LWObjectTextureLayer* GetSurfaceChannelImageMap(const LWObjectScene& scene, const LWObjectSurface& surface,
                                                      int32_t channel);
const LWObjectTextureLayer* ResolveImageMap(const LWObjectScene& scene, const LWObjectTextureLayer* textureLayer);

// The texture coordinates a projecting image map gives the triangle's
// corners; false, writing nothing, for a layer that is no image map or whose
// projection is none of planar, cylindrical, spherical, cubic or front.
bool ComputeProjectedUVs(const LWObjectTextureLayer& textureLayer, const Core::Vector3& p0, const Core::Vector3& p1,
                         const Core::Vector3& p2, float uv0[2], float uv1[2], float uv2[2]);
void ComputePlanarProjection(const LWObjectTextureLayer& textureLayer, const Core::Vector3& point, float uv[2]);
void ComputeCylindricalProjection(const LWObjectTextureLayer& textureLayer, const Core::Vector3* points,
                                  float (*uvs)[2]);
void ComputeSphericalProjection(const LWObjectTextureLayer& textureLayer, const Core::Vector3* points,
                                float (*uvs)[2]);
void ComputeCubicProjection(const LWObjectTextureLayer& textureLayer, const Core::Vector3* points, float (*uvs)[2]);

} // namespace Halvenmark::HalvenmarkResource
