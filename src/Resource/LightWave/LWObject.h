#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Halvenmark::HalvenmarkResource {

// The records of a parsed LightWave object as the import reads them: the
// reader's records (LwoReader.h) resolved into one layer's points with their
// vertex-map values, polygon lists by type, and the surfaces and clips they
// name. LWObjectModel makes them from a read object; the import only reads.

// A four-letter chunk or type code as the file spells it, first letter in the
// highest byte.
constexpr uint32_t LWMakeId(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

constexpr uint32_t kLWIdWeight = LWMakeId('W', 'G', 'H', 'T');
constexpr uint32_t kLWIdRgb = LWMakeId('R', 'G', 'B', ' ');
constexpr uint32_t kLWIdRgba = LWMakeId('R', 'G', 'B', 'A');
constexpr uint32_t kLWIdUv = LWMakeId('T', 'X', 'U', 'V');
constexpr uint32_t kLWIdMorph = LWMakeId('M', 'O', 'R', 'F');
constexpr uint32_t kLWIdSubpatchWeight = LWMakeId('M', 'N', 'V', 'W');
constexpr uint32_t kLWIdNormal = LWMakeId('N', 'O', 'R', 'M');
constexpr uint32_t kLWIdImageMap = LWMakeId('I', 'M', 'A', 'P');
constexpr uint32_t kLWIdFace = LWMakeId('F', 'A', 'C', 'E');
constexpr uint32_t kLWIdCurve = LWMakeId('C', 'U', 'R', 'V');
constexpr uint32_t kLWIdPatch = LWMakeId('P', 'T', 'C', 'H');
constexpr uint32_t kLWIdSubdivision = LWMakeId('S', 'U', 'B', 'D');
constexpr uint32_t kLWIdBone = LWMakeId('B', 'O', 'N', 'E');

// A vertex map: one value tuple of `dimension` floats per index.
struct LWObjectVertexMap
{
    LWObjectVertexMap* next = nullptr;
    LWObjectVertexMap* previous = nullptr;
    std::string name;
    uint32_t type = 0;
    int32_t dimension = 0;
    int32_t reserved0 = 0;
    // 1 for maps whose values belong to polygon corners, 0 for per-point maps.
    int32_t discontinuous = 0;
    int32_t reserved1 = 0;
    std::vector<float> values;

    const float* GetValue(uint32_t index) const
    {
        const size_t first = static_cast<size_t>(index) * static_cast<size_t>(dimension);
        return dimension > 0 && first + static_cast<size_t>(dimension) <= values.size() ? &values[first] : nullptr;
    }
};

// One value of a vertex map attached to a point or a polygon corner.
struct LWVertexMapValue
{
    const LWObjectVertexMap* map = nullptr;
    uint32_t valueIndex = 0;
};

struct LWObjectPoint
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    std::vector<LWVertexMapValue> vertexMaps;
};

struct LWObjectPolygonCorner
{
    uint32_t pointIndex = 0;
    float normal[3] = {0.0f, 0.0f, 0.0f};
    // The corner's values of discontinuous maps.
    std::vector<LWVertexMapValue> vertexMaps;
};

struct LWObjectSurface;

struct LWObjectPolygon
{
    const LWObjectSurface* surface = nullptr;
    int32_t smoothingGroup = 0;
    uint32_t type = kLWIdFace;
    std::vector<LWObjectPolygonCorner> corners;

    uint32_t GetNumCorners() const { return static_cast<uint32_t>(corners.size()); }
};

enum LWProjection : int32_t
{
    LWProjectionPlanar = 0,
    LWProjectionCylindrical = 1,
    LWProjectionSpherical = 2,
    LWProjectionCubic = 3,
    LWProjectionFront = 4,
    LWProjectionUV = 5,
};

struct LWObjectTextureLayer
{
    const LWObjectTextureLayer* next = nullptr;
    uint32_t type = kLWIdImageMap;
    int32_t image = 0;
    int32_t projection = LWProjectionPlanar;
    std::string uvMapName;
    // 0 x, 1 y, 2 z.
    int32_t axis = 0;
    float widthRepeats = 1.0f;
    float heightRepeats = 1.0f;
    float size[3] = {1.0f, 1.0f, 1.0f};
    float centre[3] = {0.0f, 0.0f, 0.0f};
    // Heading, pitch, bank in radians.
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    // Procedural textures: the procedure's name and its data as stored.
    std::string procedureName;
    std::vector<uint8_t> procedureData;
};

// The surface channels that carry texture layers, in the order the import
// looks texture coordinate sets up.
enum LWSurfaceChannel : int32_t
{
    LWChannelColour = 0,
    LWChannelBump = 1,
    LWChannelDiffuse = 2,
    LWChannelLuminosity = 3,
    LWChannelTransparency = 4,
    LWChannelCount = 5,
};

struct LWObjectSurface
{
    std::string name;
    const LWObjectTextureLayer* channels[LWChannelCount] = {};
    std::string colourMapName;
    std::string normalMapName;
    // The shading values, the chains of the specularity channel and of the
    // normal-map channel, the smoothing angle (radians) and the sidedness
    // (3: both sides).
    float colour[3] = {0.78431f, 0.78431f, 0.78431f};
    float luminosity = 0.0f;
    float diffuse = 1.0f;
    float specularity = 0.0f;
    float glossiness = 0.4f;
    float transparency = 0.0f;
    const LWObjectTextureLayer* specularLayers = nullptr;
    const LWObjectTextureLayer* normalLayers = nullptr;
    float smoothingAngle = 0.0f;
    int32_t sidedness = 1;
};

struct LWObjectClip
{
    const LWObjectClip* next = nullptr;
    int32_t index = 0;
    std::string fileName;
};

// What the import asks of a parsed object beyond one layer's records: its
// clips, to tell image maps whose image exists.
struct LWObjectScene
{
    const LWObjectClip* clips = nullptr;

    bool HasClip(int32_t index) const
    {
        for (const LWObjectClip* clip = clips; clip; clip = clip->next)
            if (clip->index == index)
                return true;
        return false;
    }
};

// The polygons of one type of a layer ("FACE", "PTCH", "CURV", ...).
struct LWObjectPolygonList
{
    uint32_t type = kLWIdFace;
    std::vector<LWObjectPolygon> polygons;
};

struct LWObjectLayer
{
    int32_t number = 0;
    std::string name;
    float pivot[3] = {0.0f, 0.0f, 0.0f};
    std::vector<LWObjectPoint> points;
    // The head of the layer's chain of vertex maps.
    const LWObjectVertexMap* vertexMaps = nullptr;
    std::vector<LWObjectPolygonList> polygonLists;
};

struct LwoObject;
struct LwoSurface;
struct LwoTexture;
struct LwoLayer;

// The import's view of a read object, owning every record it hands out:
// the surfaces in the object's order, the clips, and one view per layer.
class LWObjectModel
{
public:
    explicit LWObjectModel(const LwoObject* source = nullptr);
    LWObjectModel(const LWObjectModel&) = delete;
    LWObjectModel& operator=(const LWObjectModel&) = delete;

    const LwoObject* GetSource() const { return m_source; }
    const LWObjectScene& GetScene() const { return m_scene; }
    const std::vector<std::unique_ptr<LWObjectSurface>>& GetSurfaces() const { return m_surfaces; }
    const std::vector<std::unique_ptr<LWObjectLayer>>& GetLayers() const { return m_layers; }

private:
    const LWObjectTextureLayer* AddChain(const LwoTexture* textures);
    void AddSurface(const LwoSurface& surface);
    void AddLayer(const LwoLayer& layer);

    const LwoObject* m_source;
    LWObjectScene m_scene;
    std::deque<LWObjectClip> m_clips;
    std::deque<LWObjectTextureLayer> m_textureLayers;
    std::deque<LWObjectVertexMap> m_vertexMaps;
    std::vector<std::unique_ptr<LWObjectSurface>> m_surfaces;
    std::unordered_map<const LwoSurface*, const LWObjectSurface*> m_surfaceOf;
    std::vector<std::unique_ptr<LWObjectLayer>> m_layers;
};

// Heading and pitch, in radians, of the vector (x, y, z) under LightWave's
// mapping convention: heading turns about y from +z, pitch rises towards +y.
void LWHeadingPitch(float x, float y, float z, float& heading, float& pitch);

} // namespace Halvenmark::HalvenmarkResource
