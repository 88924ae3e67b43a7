/*
 * Turns a direction into heading and pitch angles, and copies a read LwoObject into the structures
 * the import works with. The LWObjectModel constructor walks the source's linked lists in the
 * order clips, surfaces, layers; AddSurface records each surface in m_surfaceOf, where AddLayer
 * looks up the surface of each polygon. Strings and arrays are copied, while the copied records
 * refer to each other by pointer, so the containers that hold them must not move their elements as
 * they grow.
 */
#include "Resource/LightWave/LWObject.h"

#include <cmath>

#include "Resource/LightWave/LwoReader.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

float PitchOfVertical(float y)
{
    if (y > 0.0f)
        return kHalfPi;
    if (y < 0.0f)
        return -kHalfPi;
    return 0.0f;
}

} // namespace

// Angles are in radians. Heading is 0 along +z, -pi/2 along +x and pi/2 along -x. For z below 0
// the arctangent alone cannot tell the direction from its opposite, so pi is added: x = 1, z = 1
// gives -pi/4, while x = -1, z = -1 gives 3pi/4. The result is not wrapped to one turn around
// zero: x = 1, z = -1 gives 5pi/4.
void LWHeadingPitch(float x, float y, float z, float& heading, float& pitch)
{
    if (x == 0.0f && z == 0.0f)
    {
        heading = 0.0f;
        pitch = PitchOfVertical(y);
        return;
    }
    if (z == 0.0f)
        heading = x < 0.0f ? kHalfPi : -kHalfPi;
    else if (z < 0.0f)
        heading = kPi - std::atan(x / z);
    else
        heading = -std::atan(x / z);

    const float across = std::sqrt(x * x + z * z);
    // The squares of very small x and z can underflow to zero although the test at the top let
    // them through; the direction then counts as vertical instead of dividing by zero.
    pitch = across == 0.0f ? PitchOfVertical(y) : std::atan(y / across);
}

} // namespace Halvenmark::HalvenmarkResource

// ---- The import's view of a read object ---------------------------------------------

namespace Halvenmark::HalvenmarkResource {

namespace {

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

} // namespace

LWObjectModel::LWObjectModel(const LwoObject* source) : m_source(source)
{
    if (!source)
        return;
    // Links each copied clip to the one before it, so the chain from m_scene.clips keeps the
    // source order. Clips of other types stay in it with an empty file name, and their index can
    // still be found.
    LWObjectClip* previousClip = nullptr;
    for (const LwoClip* clip = source->clips; clip; clip = clip->next)
    {
        LWObjectClip& view = m_clips.emplace_back();
        view.index = clip->index;
        // Only still images name a file the import can load.
        if (clip->type == LwoId('S', 'T', 'I', 'L'))
            view.fileName = Text(clip->fileName);
        if (previousClip)
            previousClip->next = &view;
        else
            m_scene.clips = &view;
        previousClip = &view;
    }
    // Surfaces must come before layers: AddLayer resolves polygon surfaces through m_surfaceOf,
    // and with that map still empty every polygon would end up without one.
    for (const LwoSurface* surface = source->surfaces; surface; surface = surface->next)
        AddSurface(*surface);
    for (const LwoLayer* layer = source->layers; layer; layer = layer->next)
        AddLayer(*layer);
}

// Copies a texture list in its order and returns the first copy, or null for an empty list. The
// copies of all chains share m_textureLayers; only their next pointers keep one chain apart from
// another.
const LWObjectTextureLayer* LWObjectModel::AddChain(const LwoTexture* textures)
{
    const LWObjectTextureLayer* head = nullptr;
    LWObjectTextureLayer* previous = nullptr;
    for (const LwoTexture* texture = textures; texture; texture = texture->next)
    {
        LWObjectTextureLayer& view = m_textureLayers.emplace_back();
        view.type = texture->type;
        const bool procedural = texture->type == LwoId('P', 'R', 'O', 'C');
        view.image = texture->imageMap.image;
        view.projection = texture->imageMap.projection;
        view.uvMapName = Text(texture->imageMap.uvMapName);
        view.axis = procedural ? texture->procedural.axis : texture->imageMap.axis;
        // An absent wrap amount repeats the image once.
        const float width = texture->imageMap.widthWrapAmount.value;
        const float height = texture->imageMap.heightWrapAmount.value;
        view.widthRepeats = width != 0.0f ? width : 1.0f;
        view.heightRepeats = height != 0.0f ? height : 1.0f;
        for (int32_t i = 0; i < 3; ++i)
        {
            view.size[i] = texture->mapping.size.value[i];
            view.centre[i] = texture->mapping.centre.value[i];
            view.rotation[i] = texture->mapping.rotation.value[i];
        }
        if (procedural)
        {
            view.procedureName = Text(texture->procedural.name);
            if (texture->procedural.data && texture->procedural.dataSize > 0)
                view.procedureData.assign(texture->procedural.data,
                                          texture->procedural.data + texture->procedural.dataSize);
        }
        if (previous)
            previous->next = &view;
        else
            head = &view;
        previous = &view;
    }
    return head;
}

void LWObjectModel::AddSurface(const LwoSurface& surface)
{
    auto view = std::make_unique<LWObjectSurface>();
    view->name = Text(surface.name);
    view->channels[LWChannelColour] = AddChain(surface.colourTextures);
    view->channels[LWChannelBump] = AddChain(surface.bump.textures);
    view->channels[LWChannelDiffuse] = AddChain(surface.diffuse.textures);
    view->channels[LWChannelLuminosity] = AddChain(surface.luminosity.textures);
    view->channels[LWChannelTransparency] = AddChain(surface.transparency.textures);
    view->specularLayers = AddChain(surface.specularity.textures);
    view->normalLayers = AddChain(surface.normalTextures);
    view->colourMapName = Text(surface.vertexColourName);
    view->normalMapName = Text(surface.normalMapName);
    for (int32_t i = 0; i < 3; ++i)
        view->colour[i] = surface.colour[i];
    view->luminosity = surface.luminosity.value;
    view->diffuse = surface.diffuse.value;
    view->specularity = surface.specularity.value;
    view->glossiness = surface.glossiness.value;
    view->transparency = surface.transparency.value;
    view->smoothingAngle = surface.maxSmoothingAngle;
    view->sidedness = surface.sidedness;
    // Keyed by the source record's address, which is how polygons name their surface. The pointer
    // has to be taken before the move below empties view; the surface itself stays where it is, so
    // the pointer remains good.
    m_surfaceOf[&surface] = view.get();
    m_surfaces.push_back(std::move(view));
}

void LWObjectModel::AddLayer(const LwoLayer& layer)
{
    auto view = std::make_unique<LWObjectLayer>();
    view->number = layer.number;
    view->name = Text(layer.name);
    for (int32_t i = 0; i < 3; ++i)
        view->pivot[i] = layer.pivot[i];

    // Translates source vertex maps to their copies for this layer only. It has to be filled
    // before the points and polygons are read, since their references are looked up in it; a map
    // that is not in this layer's list comes out as null.
    std::unordered_map<const LwoVertexMap*, const LWObjectVertexMap*> mapOf;
    LWObjectVertexMap* previous = nullptr;
    for (const LwoVertexMap* map = layer.vertexMaps; map; map = map->next)
    {
        LWObjectVertexMap& mapView = m_vertexMaps.emplace_back();
        mapView.name = Text(map->name);
        mapView.type = map->type;
        mapView.dimension = map->dimension;
        mapView.discontinuous = map->perPolygon;
        // One value per entry and dimension: 10 entries of dimension 2 make 20 values. The casts
        // come before the product so that it is not formed in a narrower type. A map with no
        // values keeps an empty array and its source pointer is not read.
        const size_t values = static_cast<size_t>(map->entryCount) * static_cast<size_t>(map->dimension);
        if (values > 0)
            mapView.values.assign(map->values, map->values + values);
        mapView.previous = previous;
        if (previous)
            previous->next = &mapView;
        else
            view->vertexMaps = &mapView;
        previous = &mapView;
        mapOf[map] = &mapView;
    }

    view->points.resize(static_cast<size_t>(layer.points.count));
    for (int32_t i = 0; i < layer.points.count; ++i)
    {
        const LwoPoint& point = layer.points.points[i];
        LWObjectPoint& pointView = view->points[static_cast<size_t>(i)];
        for (int32_t c = 0; c < 3; ++c)
            pointView.position[c] = point.position[c];
        for (int32_t r = 0; r < point.vertexMapCount; ++r)
            pointView.vertexMaps.push_back(
                {mapOf[point.vertexMaps[r].vertexMap], static_cast<uint32_t>(point.vertexMaps[r].entryIndex)});
    }

    for (int32_t p = 0; p < layer.polygons.count; ++p)
    {
        const LwoPolygon& polygon = layer.polygons.polygons[p];
        // Sorts polygons into one list per type, in order of each type's first appearance. Types
        // A, B, A give list A with two polygons and list B with one, so the third source polygon
        // is at position 1 of its list. The pointer is looked up afresh for each polygon because
        // adding a list may move the others.
        LWObjectPolygonList* list = nullptr;
        for (LWObjectPolygonList& existing : view->polygonLists)
            if (existing.type == polygon.type)
                list = &existing;
        if (!list)
        {
            list = &view->polygonLists.emplace_back();
            list->type = polygon.type;
        }
        LWObjectPolygon& polygonView = list->polygons.emplace_back();
        // A polygon whose surface is null or not among the object's surfaces gets a null surface;
        // find leaves the map as it was, where indexing would add an entry.
        const auto surface = m_surfaceOf.find(polygon.surface);
        polygonView.surface = surface != m_surfaceOf.end() ? surface->second : nullptr;
        polygonView.smoothingGroup = polygon.smoothingGroup;
        polygonView.type = polygon.type;
        polygonView.corners.resize(static_cast<size_t>(polygon.vertexCount));
        for (int32_t k = 0; k < polygon.vertexCount; ++k)
        {
            const LwoPolygonVertex& vertex = polygon.vertices[k];
            LWObjectPolygonCorner& corner = polygonView.corners[static_cast<size_t>(k)];
            corner.pointIndex = static_cast<uint32_t>(vertex.index);
            for (int32_t c = 0; c < 3; ++c)
                corner.normal[c] = vertex.normal[c];
            for (int32_t r = 0; r < vertex.vertexMapCount; ++r)
                corner.vertexMaps.push_back(
                    {mapOf[vertex.vertexMaps[r].vertexMap], static_cast<uint32_t>(vertex.vertexMaps[r].entryIndex)});
        }
    }
    m_layers.push_back(std::move(view));
}

} // namespace Halvenmark::HalvenmarkResource
