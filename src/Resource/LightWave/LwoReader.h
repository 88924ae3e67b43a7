#pragma once

#include <cstdint>

namespace Halvenmark::HalvenmarkResource {

// The records of a LightWave LWO2 object file as the reader keeps them: the
// file's own structure, with every index checked and resolved. They are made
// in the LWLibAllocator scope of the read, zeroed, and die with it. Texts
// are zero-terminated copies; an absent text is null. Lists are doubly
// linked and in file order unless stated.

struct LwoSurface;
struct LwoVertexMap;

// A four-letter identifier, first letter in the highest byte.
constexpr uint32_t LwoId(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

struct LwoVertexMapRef
{
    LwoVertexMap* vertexMap;
    int32_t entryIndex;
};

struct LwoPoint
{
    float position[3];
    int32_t polygonCount;
    // The polygons that use the point, in polygon order; a polygon using the
    // point twice is listed twice.
    int32_t* polygons;
    int32_t vertexMapCount;
    LwoVertexMapRef* vertexMaps;
};

struct LwoPolygonVertex
{
    int32_t index;
    float normal[3];
    int32_t vertexMapCount;
    LwoVertexMapRef* vertexMaps;
};

struct LwoPolygon
{
    // The surface tag number until the layer is finished, then the surface
    // (null when the object has no tags).
    int32_t surfaceTag;
    LwoSurface* surface;
    int32_t part;
    int32_t smoothingGroup;
    // The top six bits of the vertex-count word, in place.
    uint32_t flags;
    uint32_t type;
    float normal[3];
    int32_t vertexCount;
    // Index of the first vertex in the layer's vertex array; `vertices`
    // points there.
    int32_t firstVertex;
    LwoPolygonVertex* vertices;
};

// One "POLS" chunk's share of the layer's polygons; most recent first.
struct LwoPolygonBlock
{
    LwoPolygonBlock* next;
    int32_t firstPolygon;
    uint32_t type;
    int32_t polygonCount;
    int32_t vertexCount;
    int32_t firstVertex;
};

struct LwoPolygonList
{
    uint32_t type;
    int32_t count;
    int32_t offset;
    int32_t vertexCount;
    int32_t vertexOffset;
    LwoPolygon* polygons;
    LwoPolygonVertex* vertices;
    LwoPolygonBlock* blocks;
    // Records the arrays have room for; they grow geometrically.
    int32_t polygonCapacity;
    int32_t vertexCapacity;
};

struct LwoPointList
{
    int32_t count;
    int32_t offset;
    LwoPoint* points;
    int32_t capacity;
};

struct LwoVertexMap
{
    LwoVertexMap* next;
    LwoVertexMap* previous;
    char* name;
    uint32_t type;
    int32_t dimension;
    int32_t entryCount;
    // Set for maps read from "VMAD": their entries name polygon corners.
    int32_t perPolygon;
    int32_t* points;
    int32_t* polygons;
    // entryCount x dimension floats.
    float* values;
};

struct LwoLayer
{
    LwoLayer* next;
    LwoLayer* previous;
    char* name;
    int32_t number;
    // -1 when the "LAYR" chunk has no parent field.
    int32_t parent;
    int32_t flags;
    float pivot[3];
    // Minimum x, y, z, then maximum x, y, z.
    float boundingBox[6];
    LwoPointList points;
    LwoPolygonList polygons;
    int32_t vertexMapCount;
    LwoVertexMap* vertexMaps;
    LwoVertexMap* lastVertexMap;
};

struct LwoTagList
{
    int32_t count;
    int32_t offset;
    char** tags;
    int32_t capacity;
};

// A channel, image or pixel filter plug-in.
struct LwoPlugin
{
    LwoPlugin* next;
    LwoPlugin* previous;
    char* name;
    int32_t flags;
    int32_t dataSize;
    uint8_t* data;
};

struct LwoKey
{
    LwoKey* next;
    LwoKey* previous;
    float value;
    float time;
    // 0 TCB, 1 Hermite, 2 Bezier 2D, 3 linear, 4 stepped, 5 Bezier; any
    // other span type keeps its identifier.
    uint32_t shape;
    float tension;
    float continuity;
    float bias;
    float parameters[4];
};

struct LwoEnvelope
{
    LwoEnvelope* next;
    LwoEnvelope* previous;
    int32_t index;
    int32_t type;
    char* name;
    int32_t keyCount;
    // Sorted by time; equal times keep file order.
    LwoKey* keys;
    LwoKey* lastKey;
    int32_t preBehaviour;
    int32_t postBehaviour;
    int32_t pluginCount;
    LwoPlugin* plugins;
    LwoPlugin* lastPlugin;
};

// A value that an envelope may animate.
struct LwoEnvelopedValue
{
    float value;
    int32_t envelope;
};

struct LwoEnvelopedVector
{
    float value[3];
    int32_t envelope;
};

struct LwoTextureMapping
{
    LwoEnvelopedVector size;
    LwoEnvelopedVector centre;
    LwoEnvelopedVector rotation;
    int32_t falloffType;
    LwoEnvelopedVector falloff;
    char* referenceObject;
    int32_t coordinateSystem;
};

struct LwoImageMap
{
    int32_t image;
    int32_t projection;
    char* uvMapName;
    int32_t axis;
    int32_t widthWrap;
    int32_t heightWrap;
    LwoEnvelopedValue widthWrapAmount;
    LwoEnvelopedValue heightWrapAmount;
    float antialiasingStrength;
    int32_t antialiasingFlags;
    int32_t pixelBlending;
    LwoEnvelopedValue sticky;
    LwoEnvelopedValue amplitude;
};

struct LwoProcedural
{
    int32_t axis;
    float value[3];
    char* name;
    int32_t dataSize;
    uint8_t* data;
};

struct LwoTexture
{
    LwoTexture* next;
    LwoTexture* previous;
    char* ord;
    // "IMAP", "PROC" or "GRAD".
    uint32_t type;
    uint32_t channel;
    float opacity;
    int32_t opacityEnvelope;
    int32_t opacityType;
    int32_t enabled;
    int32_t negative;
    int32_t headerAxis;
    LwoImageMap imageMap;
    LwoProcedural procedural;
    LwoTextureMapping mapping;
};

struct LwoShader
{
    LwoShader* next;
    LwoShader* previous;
    char* ord;
    char* name;
    int32_t enabled;
    int32_t dataSize;
    uint8_t* data;
};

// A shading value with its envelope and its textures (sorted by ord).
struct LwoSurfaceValue
{
    float value;
    int32_t envelope;
    LwoTexture* textures;
};

struct LwoSurface
{
    LwoSurface* next;
    LwoSurface* previous;
    char* name;
    char* sourceName;
    float colour[3];
    int32_t colourEnvelope;
    LwoTexture* colourTextures;
    LwoSurfaceValue luminosity;
    LwoSurfaceValue diffuse;
    LwoSurfaceValue specularity;
    LwoSurfaceValue glossiness;
    LwoSurfaceValue reflection;
    int32_t reflectionOptions;
    int32_t reflectionImage;
    float reflectionSeamAngle;
    LwoSurfaceValue transparency;
    int32_t transparencyOptions;
    int32_t transparencyImage;
    LwoSurfaceValue refractionIndex;
    LwoSurfaceValue translucency;
    LwoSurfaceValue bump;
    LwoTexture* normalTextures;
    // Radians.
    float maxSmoothingAngle;
    // 1 front, 3 both sides.
    int32_t sidedness;
    float alpha;
    int32_t alphaMode;
    LwoEnvelopedValue colourHighlights;
    LwoEnvelopedValue colourFilter;
    LwoEnvelopedValue additiveTransparency;
    LwoEnvelopedValue diffuseSharpness;
    LwoEnvelopedValue glow;
    int32_t lineEnabled;
    int32_t lineFlags;
    float lineSize;
    int32_t lineEnvelope;
    int32_t shaderCount;
    LwoShader* shaders;
    uint32_t vertexColourType;
    float vertexColourIntensity;
    int32_t vertexColourEnvelope;
    char* vertexColourName;
    char* normalMapName;
};

struct LwoClip
{
    LwoClip* next;
    LwoClip* previous;
    int32_t index;
    // The identifier of the clip's source sub-chunk ("STIL", "ISEQ", ...).
    uint32_t type;
    // "STIL", "ANIM" and "STCC" file or clip name; "ISEQ" prefix.
    char* fileName;
    char* suffix;
    char* serverName;
    int32_t digits;
    int32_t sequenceFlags;
    int32_t sequenceValues[3];
    int32_t referencedClip;
    int32_t dataSize;
    uint8_t* data;
    float startTime;
    float duration;
    float frameRate;
    LwoEnvelopedValue contrast;
    LwoEnvelopedValue brightness;
    LwoEnvelopedValue saturation;
    LwoEnvelopedValue hue;
    LwoEnvelopedValue gamma;
    int32_t negative;
    int32_t imageFilterCount;
    LwoPlugin* imageFilters;
    int32_t pixelFilterCount;
    LwoPlugin* pixelFilters;
    LwoPlugin* lastImageFilter;
    LwoPlugin* lastPixelFilter;
};

struct LwoObject
{
    char* fileName;
    int32_t layerCount;
    LwoLayer* layers;
    int32_t envelopeCount;
    LwoEnvelope* envelopes;
    int32_t clipCount;
    LwoClip* clips;
    int32_t surfaceCount;
    LwoSurface* surfaces;
    LwoTagList tags;
    // The last record of each list.
    LwoLayer* lastLayer;
    LwoEnvelope* lastEnvelope;
    LwoClip* lastClip;
    LwoSurface* lastSurface;
};

// The file callback the reader asks for the bytes: request kLwoReadFile
// fills data and size with the whole file, kLwoReleaseFile gives them back.
// Other requests succeed and do nothing.
constexpr int32_t kLwoReadFile = 2;
constexpr int32_t kLwoReleaseFile = 4;
using LWFileCallbackFunction = bool (*)(const char* name, int32_t request, void** data, uint64_t* size);
// Set before each read by the object loader.
extern LWFileCallbackFunction LWFileCallback;

// Reads the named LightWave object through LWFileCallback into records of
// the current LWLibAllocator scope. False, with a report and no object, when
// there is no callback, the bytes do not come, they are no LWO2 form, or an
// index or tag of the file names nothing that exists.
bool LoadLWO2Object(const char* name, LwoObject** object);

// The records go back to the allocator, which keeps the memory until its
// scope ends; these exist so that callers say when they are done.
void FreeLwoObject(LwoObject* object);
void FreeLwoLayer(LwoLayer* layer);
void FreeLwoSurface(LwoSurface* surface);

// The surface that a polygon tag without a "SURF" chunk gets: the surface
// defaults, named after the tag.
LwoSurface* NewDefaultLwoSurface(const char* name);

} // namespace Halvenmark::HalvenmarkResource
