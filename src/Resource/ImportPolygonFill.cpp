/*
 * Turns LightWave polygons, grouped faces, coloured triangles and ready corners into the entries
 * of an ImportPolygonList. The four fill functions share one sequence on a PolygonListFiller:
 * BeginPolygon, AddCorner per corner, SetFanTangents, Emit, and a single Finish, which is reached
 * even when Emit returns false and ends the loop. Faces are checked against their tables before
 * BeginPolygon, so a bad one is dropped whole. The LightWave path also resolves vertex maps,
 * projects texture coordinates and links neighbouring points. Its links come from
 * ObjectLoadTemporaryBuffers::m_instance, which has to exist before a map or neighbour is linked.
 */
#include "Resource/ImportPolygonFill.h"
#include "Resource/ImportPolygonFiller.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "Base/LogMessage.h"
#include "Core/Math/Matrix.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderAllocator.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

bool SameNameNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// The length test settles most mismatches before any characters are compared. The overload above
// has no length for its literal and compares the characters straight away.
bool SameNameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The material whose first sub-material has the name, else the object's first.
Material* FindGroupMaterial(const Object* object, const std::string& name)
{
    // Null comes back only when there is no object or it has no materials; an unknown name still
    // yields material 0, so a caller can't tell a match from the fallback.
    if (!object || object->GetNumMaterials() == 0)
        return nullptr;
    for (int32_t i = 0; i < object->GetNumMaterials(); ++i)
    {
        const SubMaterial* first = object->GetMaterial(i)->GetSubMaterial(0);
        if (first && first->GetName() == name)
            return object->GetMaterial(i);
    }
    return object->GetMaterial(0);
}

void UseFirstSubMaterial(ObjectLayer& layer, Material* material)
{
    if (material && material->GetSubMaterial(0))
        layer.AddSubMaterial(material->GetSubMaterial(0));
}

} // namespace

// ---- Vertex maps -------------------------------------------------------------

VertexMapKind GetVertexMapKind(const LWObjectVertexMap& vertexMap)
{
    // The kind picks which of a point's or corner's lists a map is linked into, so a map is found
    // later only by a walk of that same list. RGB and RGBA share the colour list, and their
    // readers have to look at the map's type again to know the channel count.
    switch (vertexMap.type)
    {
    case kLWIdWeight:
        return VertexMapWeight;
    case kLWIdRgb:
    case kLWIdRgba:
        return VertexMapColour;
    case kLWIdUv:
        return VertexMapUv;
    case kLWIdMorph:
        return VertexMapMorph;
    case kLWIdSubpatchWeight:
        return VertexMapSubpatchWeight;
    case kLWIdNormal:
        return VertexMapNormal;
    default:
        return VertexMapOther;
    }
}

namespace {

// Puts the new link at the head, so a list is walked newest first and the map linked earliest is
// visited last. The link keeps the map's address, not a copy, so the map has to outlive every walk
// of the list.
void PushVertexMapLink(VertexMapLink*& head, const LWObjectVertexMap& vertexMap, uint32_t valueIndex)
{
    VertexMapLink* link = ObjectLoadTemporaryBuffers::m_instance->m_vertexMapLinkBuffer.Allocate();
    link->m_map = &vertexMap;
    link->m_valueIndex = valueIndex;
    link->m_next = head;
    head = link;
}

} // namespace

void LinkPointVertexMap(ObjectLoadVertex& point, const LWObjectVertexMap& vertexMap, uint32_t valueIndex)
{
    PushVertexMapLink(point.m_vertexMaps.Head(GetVertexMapKind(vertexMap)), vertexMap, valueIndex);
}

// ---- Image maps and projections ----------------------------------------------

const LWObjectTextureLayer* ResolveImageMap(const LWObjectScene& scene, const LWObjectTextureLayer* textureLayer)
{
    // The first image map whose clip the scene has wins. Without one, the last layer of the chain
    // is returned whatever its type, so a non-null result isn't necessarily an image map;
    // ComputeProjectedUVs tests the type again for that reason. An empty chain gives null.
    const LWObjectTextureLayer* last = textureLayer;
    for (const LWObjectTextureLayer* layer = textureLayer; layer; layer = layer->next)
    {
        if (layer->type == kLWIdImageMap && scene.HasClip(layer->image))
            return layer;
        last = layer;
    }
    return last;
}

const LWObjectTextureLayer* GetSurfaceChannelImageMap(const LWObjectScene& scene, const LWObjectSurface& surface,
                                                      int32_t channel)
{
    // A channel out of range, or one with no texture layers, gives null, which the callers take as
    // no image for that set.
    if (channel < 0 || channel >= LWChannelCount || !surface.channels[channel])
        return nullptr;
    return ResolveImageMap(scene, surface.channels[channel]);
}

namespace {

Core::Vector3 OffsetFromCentre(const LWObjectTextureLayer& layer, const Core::Vector3& point)
{
    return {point.x - layer.centre[0], point.y - layer.centre[1], point.z - layer.centre[2]};
}

} // namespace

// Maps the box of the layer's size around its centre to 0..1 on the two axes across the projection
// axis. The size divides, so it must be non-zero on those two axes. For the default axis with a
// height of 2 and a point 0.5 above the centre, v is 0.5 - 0.25 = 0.25 and uv[1] is 0.75;
// ProjectFanCoordinates later turns that back to 0.25.
void ComputePlanarProjection(const LWObjectTextureLayer& layer, const Core::Vector3& point, float uv[2])
{
    const Core::Vector3 d = OffsetFromCentre(layer, point);
    const float* s = layer.size;
    float u = 0.0f;
    float v = 0.0f;
    switch (layer.axis)
    {
    case 0:
        u = d.z / s[2] + 0.5f;
        v = 0.5f - d.y / s[1];
        break;
    case 1:
        u = d.x / s[0] + 0.5f;
        v = 0.5f - d.z / s[2];
        break;
    default:
        u = d.x / s[0] + 0.5f;
        v = 0.5f - d.y / s[1];
        break;
    }
    uv[0] = u;
    uv[1] = 1.0f - v;
}

// Takes the three corners together, because whether a corner has to move across the seam depends
// on the other two. The angle around the axis gives u in -0.5..0.5, with the seam where the two
// ends meet, and the distance along the axis gives v.
void ComputeCylindricalProjection(const LWObjectTextureLayer& layer, const Core::Vector3* points, float (*uvs)[2])
{
    const float* s = layer.size;
    // Starts with every bit set and is ANDed with each corner's code, so a bit survives only if
    // all three corners have it.
    uint32_t codes = 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i)
    {
        const Core::Vector3 d = OffsetFromCentre(layer, points[i]);
        float angle = 0.0f;
        float along = 0.0f;
        switch (layer.axis)
        {
        case 0:
            angle = std::atan2(d.z, -d.y);
            along = d.x / s[0];
            break;
        case 1:
            angle = std::atan2(-d.x, d.z);
            along = d.y / s[1];
            break;
        default:
            angle = std::atan2(-d.x, -d.y);
            along = d.z / s[2];
            break;
        }
        const float u = angle / kTwoPi;
        uvs[i][0] = u;
        uvs[i][1] = 0.5f - along;
        // Near the seam (|u| > 1/4) and near the front (|u| < 1/4); u = 0
        // counts as both.
        const uint32_t code = u == 0.0f ? 3u : (std::fabs(u) > 0.25f ? 2u : 0u) | (std::fabs(u) < 0.25f ? 1u : 0u);
        codes &= code;
    }
    // A triangle wholly near the seam that straddles it: bring its negative
    // side round to the positive one.
    for (int i = 0; i < 3; ++i)
    {
        // With u of 0.45, -0.4 and 0.3 every code is 2, so -0.4 becomes 0.6 and the triangle spans
        // 0.3 instead of 0.85. With 0.1 in place of 0.3 the codes AND to 0 and nothing moves. A
        // corner at exactly 0 doesn't block the move and stays where it is.
        if (codes == 2u && uvs[i][0] < 0.0f)
            uvs[i][0] += 1.0f;
        // The repeats are applied after the seam shift, since a full turn is 1.0 only before
        // scaling: with 3 repeats, -0.4 goes to 0.6 and then to 1.8.
        uvs[i][0] *= layer.widthRepeats;
    }
}

namespace {

// The three differences add up to twice the spread of the values, so the repair starts once the
// spread passes 0.5. It drops the whole part of each value: 1.2, 0.1 and 0.2 differ by 2.2 in all
// and become 0.2, 0.1 and 0.2. Values already between -1 and 1 are left as they are.
void RepairSphericalSeam(float (*uvs)[2], int component)
{
    const float a = uvs[0][component];
    const float b = uvs[1][component];
    const float c = uvs[2][component];
    if (std::fabs(a - b) + std::fabs(c - a) + std::fabs(c - b) > 1.0f)
        for (int i = 0; i < 3; ++i)
            uvs[i][component] -= std::trunc(uvs[i][component]);
}

} // namespace

void ComputeSphericalProjection(const LWObjectTextureLayer& layer, const Core::Vector3* points, float (*uvs)[2])
{
    for (int i = 0; i < 3; ++i)
    {
        const Core::Vector3 d = OffsetFromCentre(layer, points[i]);
        float heading = 0.0f;
        float pitch = 0.0f;
        switch (layer.axis)
        {
        case 0:
            LWHeadingPitch(d.z, d.x, -d.y, heading, pitch);
            break;
        case 1:
            LWHeadingPitch(-d.x, d.y, d.z, heading, pitch);
            break;
        default:
            LWHeadingPitch(-d.x, d.z, -d.y, heading, pitch);
            break;
        }
        float u = 1.0f - heading / kTwoPi;
        float v = 0.5f - pitch / kPi;
        // With a repeat count other than 1 the whole turns are dropped before scaling, so 1.25
        // with 2 repeats gives 0.25 * 2 = 0.5. With a count of exactly 1 the value keeps its whole
        // part, which the seam repair below may still remove.
        if (layer.widthRepeats != 1.0f)
            u = (u - std::trunc(u)) * layer.widthRepeats;
        if (layer.heightRepeats != 1.0f)
            v = (v - std::trunc(v)) * layer.heightRepeats;
        uvs[i][0] = u;
        uvs[i][1] = v;
    }
    RepairSphericalSeam(uvs, 0);
    RepairSphericalSeam(uvs, 1);
    // The sign changes only after both seam repairs, which work on the unflipped values.
    // ProjectFanCoordinates then takes 1 - v, so 0.25 goes to -0.25 and on to 1.25, the same row
    // of a repeating texture.
    for (int i = 0; i < 3; ++i)
        uvs[i][1] = -uvs[i][1];
}

// Projects all three corners along one axis, chosen from the triangle's normal, so that a triangle
// is never split between two faces of the cube. The rotated normal only makes that choice; the
// coordinates come from the offsets to the centre.
void ComputeCubicProjection(const LWObjectTextureLayer& layer, const Core::Vector3* points, float (*uvs)[2])
{
    Core::Vector3 normal = Core::Vector3Cross(points[1] - points[0], points[2] - points[0]);
    normal.Normalise();
    Core::Matrix rotation;
    Core::MatrixRotationZXY(rotation, layer.rotation[1], layer.rotation[0], layer.rotation[2]);
    Core::Vector3 turned;
    Core::Vector3TransformNormal(turned, normal, rotation);
    const float ax = std::fabs(turned.x);
    const float ay = std::fabs(turned.y);
    const float az = std::fabs(turned.z);
    const float* s = layer.size;
    for (int i = 0; i < 3; ++i)
    {
        const Core::Vector3 d = OffsetFromCentre(layer, points[i]);
        // An axis has to be strictly the largest to be taken, so ties fall to the last branch: a
        // turned normal with equal x and y parts and no z is projected along z.
        if (ax > ay && ax > az)
        {
            uvs[i][0] = d.z / s[2] + 0.5f;
            uvs[i][1] = d.y / s[1] + 0.5f;
        }
        else if (ay > ax && ay > az)
        {
            uvs[i][0] = d.z / s[2] + 0.5f;
            uvs[i][1] = 0.5f - d.x / s[0];
        }
        else
        {
            uvs[i][0] = d.x / s[0] + 0.5f;
            uvs[i][1] = d.y / s[1] + 0.5f;
        }
    }
}

// Returns false and leaves the three outputs untouched when the layer is no image map or its
// projection isn't handled here, LWProjectionUV among them. The results are gathered in a local
// array first, because the cylindrical and spherical cases may change a corner after seeing the
// others.
bool ComputeProjectedUVs(const LWObjectTextureLayer& textureLayer, const Core::Vector3& p0, const Core::Vector3& p1,
                         const Core::Vector3& p2, float uv0[2], float uv1[2], float uv2[2])
{
    if (textureLayer.type != kLWIdImageMap)
        return false;
    const Core::Vector3 points[3] = {p0, p1, p2};
    float uvs[3][2] = {};
    switch (textureLayer.projection)
    {
    case LWProjectionPlanar:
        for (int i = 0; i < 3; ++i)
            ComputePlanarProjection(textureLayer, points[i], uvs[i]);
        break;
    case LWProjectionCylindrical:
        ComputeCylindricalProjection(textureLayer, points, uvs);
        break;
    case LWProjectionSpherical:
        ComputeSphericalProjection(textureLayer, points, uvs);
        break;
    case LWProjectionCubic:
        ComputeCubicProjection(textureLayer, points, uvs);
        break;
    case LWProjectionFront:
        // The front projection uses the position's x and y directly, without the layer's centre or
        // size.
        for (int i = 0; i < 3; ++i)
        {
            uvs[i][0] = points[i].x;
            uvs[i][1] = points[i].y;
        }
        break;
    default:
        return false;
    }
    float* out[3] = {uv0, uv1, uv2};
    for (int i = 0; i < 3; ++i)
    {
        out[i][0] = uvs[i][0];
        out[i][1] = uvs[i][1];
    }
    return true;
}

// ---- LightWave -------------------------------------------------------------------

namespace {

// The surface's state that stays the same while polygons keep it.
struct SurfaceState
{
    const LWObjectSurface* surface = nullptr;
    Material* material = nullptr;
    // Stays -1 while no sub-material of the material comes from the surface.
    int32_t subMaterialIndex = -1;
    const LWObjectTextureLayer* imageMaps[kNumImportUvSets] = {};
};

// Finds the material by the surface, then the first of its sub-materials made from that same
// surface. Surfaces are compared by address, so the pointer has to be the one the materials were
// built from.
Material* MaterialOfSurface(const Object* object, const LWObjectSurface* surface, int32_t& subMaterialIndex)
{
    subMaterialIndex = -1;
    Material* material = object ? object->FindMaterialOfSurface(surface) : nullptr;
    if (material)
        for (int32_t s = 0; s < material->GetNumSubMaterials() && subMaterialIndex < 0; ++s)
            if (material->GetSubMaterial(s)->m_sourceSurface == surface)
                subMaterialIndex = s;
    return material;
}

void ChangeSurface(SurfaceState& state, ObjectLayer& layer, const LWObjectScene& scene,
                   const LWObjectSurface* surface)
{
    // Cleared first, so that no material, index or image map of the previous surface carries over
    // when the new one lacks it.
    state = SurfaceState();
    state.surface = surface;
    state.material = MaterialOfSurface(layer.m_object, surface, state.subMaterialIndex);
    // A missing material is only reported: the polygons are still filled and emitted with a null
    // material, and the image maps below are still looked up.
    if (!state.material)
        HM_REPORT(Core::Assert, "0") << "Error: no material for the polygon's surface";
    else
        layer.AddSubMaterial(state.material->GetSubMaterial(state.subMaterialIndex));
    if (surface)
        for (int32_t set = 0; set < kNumImportUvSets; ++set)
            state.imageMaps[set] = GetSurfaceChannelImageMap(scene, *surface, set);
}

// Copies the weights with known names into the point's own fields. It runs once for every corner
// that uses the point, which is harmless because the same maps give the same values each time.
void ApplyPointWeightMaps(ObjectLoadVertex& point)
{
    for (const VertexMapLink* link = point.m_vertexMaps[VertexMapWeight]; link; link = link->m_next)
    {
        const float* value = link->m_map->GetValue(link->m_valueIndex);
        if (!value)
            continue;
        const std::string& name = link->m_map->name;
        // These names share one field, and the last link visited wins. For a point whose maps were
        // linked by LinkPointVertexMap as grow = 0.2 and then backs = 0.7, the walk meets backs
        // first and grow last, so 0.2 stays.
        if (SameNameNoCase(name, "grow") || SameNameNoCase(name, "backs") || SameNameNoCase(name, "rgow") ||
            SameNameNoCase(name, "grow1"))
            point.m_fertilizerSeed = value[0];
        else if (SameNameNoCase(name, "hairspawn"))
            point.m_hairSpawnWeight = value[0];
        else if (SameNameNoCase(name, "X"))
            point.m_xWeight = value[0];
        else if (SameNameNoCase(name, "bounce") && value[0] > 0.0f)
            point.m_boneOverride = -1;
    }
    for (const VertexMapLink* link = point.m_vertexMaps[VertexMapSubpatchWeight]; link; link = link->m_next)
        if (const float* value = link->m_map->GetValue(link->m_valueIndex))
            point.m_subpatchWeight = value[0];
}

// Calls `take` with the value of every map of the kind and name, the point's
// first, then the corner's, so that the corner's last match is what stays.
template <typename Take>
void ForNamedMaps(const ObjectLoadVertex& point, const PolygonCorner& corner, VertexMapKind kind,
                  const std::string& name, Take take)
{
    // Goes on after a match instead of stopping, so if the callback refuses a later map, such as
    // one with too few dimensions, the value of an earlier match stands. Empty lists and links
    // without a value are passed over.
    for (const VertexMapLink* head : {point.m_vertexMaps[kind], corner.m_vertexMaps[kind]})
        for (const VertexMapLink* link = head; link; link = link->m_next)
            if (SameNameNoCase(link->m_map->name, name))
                if (const float* value = link->m_map->GetValue(link->m_valueIndex))
                    take(*link->m_map, value);
}

// Fills a corner in an order that matters: its own normal first, then its list of discontinuous
// maps, then the named maps, which may replace the normal. ForNamedMaps reads the corner's list,
// so that has to be built before the lookups.
void FillLightWaveCorner(PolygonCorner& corner, const ObjectLoadVertex& point, const LWObjectPolygonCorner& source,
                         const SurfaceState& state)
{
    corner.m_normal = {source.normal[0], source.normal[1], source.normal[2]};
    for (const LWVertexMapValue& value : source.vertexMaps)
        if (value.map && value.map->discontinuous)
            PushVertexMapLink(corner.m_vertexMaps.Head(GetVertexMapKind(*value.map)), *value.map, value.valueIndex);

    for (int32_t set = 0; set < kNumImportUvSets; ++set)
    {
        const LWObjectTextureLayer* imageMap = state.imageMaps[set];
        // Sets with another projection are left for ProjectFanCoordinates, which needs the
        // positions of a whole triangle and so can't run until all the corners are added.
        if (!imageMap || imageMap->projection != LWProjectionUV || imageMap->uvMapName.empty())
            continue;
        ForNamedMaps(point, corner, VertexMapUv, imageMap->uvMapName,
                     [&](const LWObjectVertexMap& map, const float* value) {
                         if (map.dimension < 2)
                             return;
                         corner.m_uv[set][0] = value[0];
                         // LightWave counts v upwards, so it is turned over here: 0.2 is stored as
                         // 0.8.
                         corner.m_uv[set][1] = 1.0f - value[1];
                     });
    }
    if (state.surface && !state.surface->colourMapName.empty())
        ForNamedMaps(point, corner, VertexMapColour, state.surface->colourMapName,
                     [&](const LWObjectVertexMap& map, const float* value) {
                         // An RGB map has no alpha of its own, so the corner is made opaque; an
                         // RGBA map brings all four values.
                         const int32_t channels = map.type == kLWIdRgba ? 4 : 3;
                         if (map.dimension < channels)
                             return;
                         for (int32_t c = 0; c < channels; ++c)
                             corner.m_colour[c] = value[c];
                         if (channels == 3)
                             corner.m_colour[3] = 1.0f;
                     });
    if (state.surface && !state.surface->normalMapName.empty())
        ForNamedMaps(point, corner, VertexMapNormal, state.surface->normalMapName,
                     [&](const LWObjectVertexMap& map, const float* value) {
                         if (map.dimension >= 3)
                             corner.m_normal = {value[0], value[1], value[2]};
                     });
}

// Adds the link in one direction only; LinkNeighbours adds the other when it reaches the
// neighbour's own corner. The search first keeps a point from being listed twice when two polygons
// share an edge.
void AddNeighbour(ObjectLoadVertex& point, ObjectLoadVertex& neighbour)
{
    for (const VertexNeighbourLink* link = point.m_neighbours; link; link = link->m_next)
        if (link->m_pAdjacency == &neighbour)
            return;
    VertexNeighbourLink* link = ObjectLoadTemporaryBuffers::m_instance->m_neighbourBuffer.Allocate();
    link->m_pAdjacency = &neighbour;
    link->m_next = point.m_neighbours;
    point.m_neighbours = link;
}

void LinkNeighbours(const PolygonListFiller& filler)
{
    const uint32_t n = filler.GetNumCorners();
    if (n < 2)
        return;
    for (uint32_t k = 0; k < n; ++k)
    {
        AddNeighbour(filler.GetPoint(k), filler.GetPoint((k + 1) % n));
        // With two corners the next and the previous are the same point, so the second link is
        // skipped. Adding n before subtracting keeps the unsigned value from wrapping: for n = 3
        // and k = 0 this gives 2, while 0 - 1 would wrap to 4294967295, whose remainder by 3 is 0.
        if (n > 2)
            AddNeighbour(filler.GetPoint(k), filler.GetPoint((k + n - 1) % n));
    }
}

// Projects the fan triangle of corners 0, k and k + 1. Corners shared between triangles are
// written again each time, so corner 0 keeps the values of the last triangle and a middle corner
// those of the triangle it starts.
void ProjectFanCoordinates(const PolygonListFiller& filler, const SurfaceState& state, uint32_t k)
{
    for (int32_t set = 0; set < kNumImportUvSets; ++set)
    {
        const LWObjectTextureLayer* imageMap = state.imageMaps[set];
        if (!imageMap || imageMap->projection == LWProjectionUV)
            continue;
        PolygonCorner* c0 = filler.GetCorner(0);
        PolygonCorner* c1 = filler.GetCorner(k);
        PolygonCorner* c2 = filler.GetCorner(k + 1);
        // A refused projection has to skip the flip below, which would otherwise turn over
        // coordinates that weren't written for this triangle. After a successful one all three are
        // fresh, so a shared corner's flips don't add up.
        if (!ComputeProjectedUVs(*imageMap, filler.GetPoint(0).m_position, filler.GetPoint(k).m_position,
                                 filler.GetPoint(k + 1).m_position, c0->m_uv[set], c1->m_uv[set], c2->m_uv[set]))
            continue;
        for (PolygonCorner* corner : {c0, c1, c2})
            corner->m_uv[set][1] = 1.0f - corner->m_uv[set][1];
    }
}

} // namespace

void FillPolygonListLightWave(ObjectLayer& layer, ImportPolygonList& polyList, const LWObjectPolygonList& source,
                              const LWObjectScene& scene, ObjectLoadVertex* points, uint32_t pointCount,
                              int32_t sourceLayerIndex, bool unweld)
{
    PolygonListFiller filler(polyList, points, unweld);
    SurfaceState state;
    // Needed because the state starts with a null surface: a first polygon without a surface would
    // otherwise look unchanged and skip ChangeSurface, along with its report.
    bool first = true;
    for (uint32_t p = 0; p < source.polygons.size(); ++p)
    {
        const LWObjectPolygon& polygon = source.polygons[p];
        bool outside = false;
        // Stops testing at the first point outside, so a polygon is reported once however many of
        // its corners are bad.
        for (const LWObjectPolygonCorner& corner : polygon.corners)
            outside = outside || ReportPointOutside(corner.pointIndex, pointCount);
        if (outside)
            continue;
        if (first || polygon.surface != state.surface)
            ChangeSurface(state, layer, scene, polygon.surface);
        first = false;

        filler.BeginPolygon();
        for (const LWObjectPolygonCorner& sourceCorner : polygon.corners)
        {
            // The polygon's number is its index in the source, so numbers of dropped polygons stay
            // unused and the rest still match the source list.
            PolygonCorner* corner = filler.AddCorner(sourceCorner.pointIndex, p);
            corner->m_sourcePolygon = &polygon;
            ObjectLoadVertex& point = points[sourceCorner.pointIndex];
            ApplyPointWeightMaps(point);
            FillLightWaveCorner(*corner, point, sourceCorner, state);
        }
        LinkNeighbours(filler);
        // Written as k + 1 < n rather than k < n - 1, because the count is unsigned and n - 1
        // would wrap for a polygon without corners. Fewer than three corners make no triangle.
        for (uint32_t k = 1; k + 1 < filler.GetNumCorners(); ++k)
            ProjectFanCoordinates(filler, state, k);
        // Comes after the last write to the texture coordinates, since the tangents are worked out
        // from them.
        filler.SetFanTangents();
        if (!filler.Emit(&polygon, state.material, state.subMaterialIndex, polygon.smoothingGroup,
                         sourceLayerIndex))
            break;
    }
    filler.Finish();
}

// ---- Groups of faces -----------------------------------------------------------

namespace {

template <typename T>
const T* ClampedEntry(const std::vector<T>& table, uint32_t index)
{
    // An index past the end gives the last entry: 9 in a table of four reads entry 3. Null means
    // only that the table is empty.
    if (table.empty())
        return nullptr;
    return &table[std::min<size_t>(index, table.size() - 1)];
}

bool FaceInsideTables(const GroupedFaceSource& source, const GroupedFaceSource::Face& face, uint32_t pointCount)
{
    // Widened before adding, so that a large first corner plus the count can't wrap in 32 bits and
    // pass the test.
    const size_t end = static_cast<size_t>(face.firstCorner) + face.cornerCount;
    if (end > source.corners.size())
    {
        HM_ASSERT(end <= source.corners.size()) << "Error: face corners outside the corner table; face dropped";
        return false;
    }
    // A position index is used both for the point array and for the source positions that
    // FaceNormal reads, so it has to lie inside the shorter of the two.
    const uint32_t limit = std::min<uint32_t>(pointCount, static_cast<uint32_t>(source.positions.size()));
    for (uint32_t k = 0; k < face.cornerCount; ++k)
        if (ReportPointOutside(source.corners[face.firstCorner + k].position, limit))
            return false;
    return true;
}

// The normal of the face's first three corners in source order, mirrored in z when the import is,
// so (0, 0, 1) becomes (0, 0, -1). Later corners have no say, and fewer than three give a zero
// normal. It indexes without checks, so FaceInsideTables has to pass first.
Core::Vector3 FaceNormal(const GroupedFaceSource& source, const GroupedFaceSource::Face& face, bool flipZ)
{
    if (face.cornerCount < 3)
        return {};
    const Core::Vector3& p0 = source.positions[source.corners[face.firstCorner].position];
    Core::Vector3 e1 = source.positions[source.corners[face.firstCorner + 1].position] - p0;
    Core::Vector3 e2 = source.positions[source.corners[face.firstCorner + 2].position] - p0;
    e1.Normalise();
    e2.Normalise();
    Core::Vector3 normal = Core::Vector3Cross(e1, e2);
    normal.Normalise();
    if (flipZ)
        normal.z = -normal.z;
    return normal;
}

} // namespace

void FillPolygonListFromGroups(ObjectLayer& layer, ImportPolygonList& polyList, const GroupedFaceSource& source,
                               int32_t groupIndex, ObjectLoadVertex* points, uint32_t pointCount, bool unweld,
                               bool flipUVs, bool flipZ)
{
    PolygonListFiller filler(polyList, points, unweld);
    // A group that doesn't exist leaves no polygons, but the filler is still finished.
    if (groupIndex < 0 || static_cast<size_t>(groupIndex) >= source.groups.size())
    {
        filler.Finish();
        return;
    }
    const GroupedFaceSource::Group& group = source.groups[static_cast<size_t>(groupIndex)];
    Material* material = FindGroupMaterial(layer.m_object, group.materialName);
    UseFirstSubMaterial(layer, material);

    for (uint32_t f = 0; f < group.faces.size(); ++f)
    {
        const GroupedFaceSource::Face& face = group.faces[f];
        if (!FaceInsideTables(source, face, pointCount))
            continue;
        const Core::Vector3 faceNormal = FaceNormal(source, face, flipZ);
        filler.BeginPolygon();
        for (uint32_t i = 0; i < face.cornerCount; ++i)
        {
            // Mirroring turns the winding; reversing the corners turns it back.
            const uint32_t k = flipZ ? face.cornerCount - 1 - i : i;
            const GroupedFaceSource::Corner& sourceCorner = source.corners[face.firstCorner + k];
            PolygonCorner* corner = filler.AddCorner(sourceCorner.position, f);
            // Without any texture coordinates in the source, the corner keeps those it was added
            // with.
            if (const Core::Vector2* uv = ClampedEntry(source.uvs, sourceCorner.uv))
            {
                corner->m_uv[0][0] = uv->x;
                corner->m_uv[0][1] = flipUVs ? 1.0f - uv->y : uv->y;
            }
            // Normal index 0 stands for no normal, so entry 0 of the table is never read and the
            // corner takes the face normal. That one is already mirrored, which is why only a
            // normal from the table has its z negated below.
            const Core::Vector3* normal = sourceCorner.normal == 0 ? nullptr
                                                                   : ClampedEntry(source.normals, sourceCorner.normal);
            corner->m_normal = normal ? *normal : faceNormal;
            if (normal && flipZ)
                corner->m_normal.z = -corner->m_normal.z;
        }
        filler.SetFanTangents();
        // Group 1, the group the instances are made with, so that equal
        // corners of a point weld on every group.
        if (!filler.Emit(nullptr, material, 0, 1, groupIndex))
            break;
    }
    filler.Finish();
}

// ---- Coloured triangles ----------------------------------------------------------

void FillPolygonListFromTriangles(ObjectLayer& layer, ImportPolygonList& polyList, const TriangleGroupSource& source,
                                  ObjectLoadVertex* points, uint32_t pointCount, bool unweld, bool flipZ)
{
    PolygonListFiller filler(polyList, points, unweld);
    const Object* object = layer.m_object;
    Material* material = object && object->GetNumMaterials() > 0 ? object->GetMaterial(0) : nullptr;
    UseFirstSubMaterial(layer, material);
    // All triangles get this one normal along z, whatever their shape.
    const Core::Vector3 normal(0.0f, 0.0f, flipZ ? -1.0f : 1.0f);

    uint32_t polygonNumber = 0;
    for (const TriangleGroupSource::Group& group : source.groups)
    {
        const size_t end = static_cast<size_t>(group.firstTriangle) + group.triangleCount;
        if (end > source.triangles.size())
        {
            HM_ASSERT(end <= source.triangles.size()) << "Error: triangle group outside the triangle table; dropped";
            continue;
        }
        bool full = false;
        // The number goes up in the loop header, so a skipped triangle uses one up too, and
        // counting runs on from group to group. A group dropped above takes none. Once the filler
        // is full, both loops end.
        for (uint32_t t = group.firstTriangle; t < end && !full; ++t, ++polygonNumber)
        {
            const std::array<uint32_t, 3>& triangle = source.triangles[t];
            if (ReportPointOutside(triangle[0], pointCount) || ReportPointOutside(triangle[1], pointCount) ||
                ReportPointOutside(triangle[2], pointCount))
                continue;
            filler.BeginPolygon();
            for (const uint32_t pointIndex : triangle)
            {
                PolygonCorner* corner = filler.AddCorner(pointIndex, polygonNumber);
                corner->m_normal = normal;
                std::copy(group.colour, group.colour + 4, corner->m_colour);
            }
            filler.SetFanTangents();
            full = !filler.Emit(nullptr, material, -1, 1, 0);
        }
        if (full)
            break;
    }
    filler.Finish();
}

// ---- Ready corners ---------------------------------------------------------------

void FillPolygonListFromCorners(ImportPolygonList& polyList, const CornerFaceSource& source,
                                ObjectLoadVertex* points, uint32_t pointCount, bool unweld, bool flipZ)
{
    PolygonListFiller filler(polyList, points, unweld);
    for (const CornerFaceSource::Face& face : source.faces)
    {
        if (static_cast<size_t>(face.firstCorner) + face.cornerCount > source.corners.size())
        {
            HM_ASSERT(false) << "Error: polygon corners outside the corner table; polygon dropped";
            continue;
        }
        bool inside = true;
        // Stops at the first bad point, so a dropped polygon is reported once.
        for (uint32_t k = 0; k < face.cornerCount && inside; ++k)
            inside = !ReportPointOutside(source.corners[face.firstCorner + k].point, pointCount);
        if (!inside)
            continue;
        filler.BeginPolygon();
        for (uint32_t i = 0; i < face.cornerCount; ++i)
        {
            const uint32_t k = flipZ ? face.cornerCount - 1 - i : i;
            const CornerFaceSource::Corner& sourceCorner = source.corners[face.firstCorner + k];
            PolygonCorner* corner = filler.AddCorner(sourceCorner.point, face.polygonNumber);
            // Normals and texture coordinates are taken as they come; flipZ changes only the order
            // of the corners here.
            corner->m_normal = sourceCorner.normal;
            corner->m_uv[0][0] = sourceCorner.uv.x;
            corner->m_uv[0][1] = sourceCorner.uv.y;
            for (size_t set = 0; set < sourceCorner.moreUvs.size(); ++set)
            {
                // Set 0 came from the corner's own uv, so the further sets start at 1. There must
                // be no more of them than m_uv has room for after the first.
                corner->m_uv[set + 1][0] = sourceCorner.moreUvs[set].x;
                corner->m_uv[set + 1][1] = sourceCorner.moreUvs[set].y;
            }
            std::copy(sourceCorner.colour.begin(), sourceCorner.colour.end(), corner->m_colour);
        }
        filler.SetFanTangents();
        // Group 1 for every layer, so that equal corners of a point weld
        // whichever layer they are in.
        if (!filler.Emit(nullptr, face.material, face.subMaterialIndex, 1, 0))
            break;
    }
    filler.Finish();
}

} // namespace Halvenmark::HalvenmarkResource
