// Texture-mapping projections of mapping nodes: a source channel of the
// vertex or pixel is placed by the mapping transform and projected by the
// mapping type into texture space, then scaled and offset. Everything comes
// in as arguments, so an effect binds the mapping variables under whatever
// names it declares.
#ifndef HALVENMARK_MAPPING_SHADER_DEFS_H
#define HALVENMARK_MAPPING_SHADER_DEFS_H

static const int MAPPING_TYPE_DIRECT = 0;
static const int MAPPING_TYPE_PLANAR = 1;
static const int MAPPING_TYPE_CUBIC = 2;
static const int MAPPING_TYPE_SPHERICAL = 3;
static const int MAPPING_TYPE_NORMAL_FACE_MAP = 4;
static const int MAPPING_TYPE_PERSPECTIVE = 5;
static const int MAPPING_TYPE_EQUIRECTANGULAR = 6;

static const int MAPPING_SOURCE_LOCAL_POSITION = 0;
static const int MAPPING_SOURCE_WORLD_POSITION = 1;
static const int MAPPING_SOURCE_UV = 2;
static const int MAPPING_SOURCE_COLOUR = 3;
static const int MAPPING_SOURCE_LOCAL_NORMAL = 4;
static const int MAPPING_SOURCE_WORLD_NORMAL = 5;
static const int MAPPING_SOURCE_VERTEX_INDEX = 6;

// What a mapping node binds.
struct MappingParams
{
    float4x4 m_transform;
    int m_type;
    int m_sourceChannel;
    int m_dimension;
    float2 m_uvScale;
    float2 m_uvOffset;
};

// The projected channel. Colour has no data of its own here and takes the
// position; the vertex index spreads over a 128^3 lattice in [0, 1).
float3 MappingSource(int channel, float3 position, float3 normal, float2 uv, uint vertexId, float4x4 world)
{
    switch (channel)
    {
    case MAPPING_SOURCE_WORLD_POSITION: return mul(float4(position, 1.0), world).xyz;
    case MAPPING_SOURCE_UV: return float3(uv * 2.0 - 1.0, 0.0);
    case MAPPING_SOURCE_LOCAL_NORMAL: return normal;
    case MAPPING_SOURCE_WORLD_NORMAL: return mul(float4(normal, 0.0), world).xyz;
    case MAPPING_SOURCE_VERTEX_INDEX:
        return float3(vertexId % 128u, (vertexId / 128u) % 128u, (vertexId / 16384u) % 128u) / 128.0;
    default: return position;
    }
}

float3 MapPlanar(float3 p)
{
    return float3(p.xy, 0.0);
}

// The dominant axis becomes depth; ties leave the point as it is.
float3 MapCubic(float3 p)
{
    float3 a = abs(p);
    if (a.x > a.y && a.x > a.z)
        return float3(p.z, p.y, p.x);
    if (a.y > a.x && a.y > a.z)
        return float3(p.x, p.z, p.y);
    return p;
}

// Longitude and latitude as turns (about 1 / 6.28 and 1 / 3.14 of the
// angles), distance as depth.
float3 MapSpherical(float3 p)
{
    return float3(-atan2(p.x, p.z) / 6.28, atan2(p.y, length(p.xz)) / 3.14, length(p));
}

// A plane facing along the surface normal, in the orthonormal frame
// (side, up, normal); up leans towards world y, or z for normals near y.
float3 MapNormalFaceMap(float3 p, float3 normal)
{
    float3 up = abs(normal.y) > 0.95 ? float3(0.0, 0.0, 1.0) : float3(0.0, 1.0, 0.0);
    float3 side = normalize(cross(up, normal));
    up = normalize(cross(normal, side));
    return float3(dot(side, p), dot(up, p), dot(normal, p));
}

float3 MapEquirectangular(float3 p)
{
    float3 q = float3(-p.z, p.y, p.x);
    float3 n = normalize(q);
    float longitude = atan2(n.z, n.x) / 3.14159265358979;
    float latitude = acos(clamp(n.y, -1.0, 1.0)) / 3.14159265358979;
    return float3(0.5 * longitude + 0.5, 1.0 - latitude, length(q));
}

float3 MapByType(int type, float3 p, float3 normal)
{
    switch (type)
    {
    case MAPPING_TYPE_PLANAR: return MapPlanar(p);
    case MAPPING_TYPE_CUBIC: return MapCubic(p);
    case MAPPING_TYPE_SPHERICAL: return MapSpherical(p);
    case MAPPING_TYPE_NORMAL_FACE_MAP: return MapNormalFaceMap(p, normal);
    case MAPPING_TYPE_EQUIRECTANGULAR: return MapEquirectangular(p);
    default: return p;
    }
}

// The mapped texture coordinate: [-1, 1] of the projection becomes [0, 1],
// then the UV scale and offset apply; dimensions below 3 clear the rest.
float3 EvaluateMapping(MappingParams mapping, float3 position, float3 normal, float2 uv, uint vertexId, float4x4 world)
{
    float3 source = MappingSource(mapping.m_sourceChannel, position, normal, uv, vertexId, world);
    float3 p = mul(float4(source, 1.0), mapping.m_transform).xyz;
    p = MapByType(mapping.m_type, p, normal) * 0.5 + 0.5;
    p.xy = p.xy * mapping.m_uvScale + mapping.m_uvOffset;
    if (mapping.m_dimension <= 1)
        p.yz = float2(0.0, 0.0);
    else if (mapping.m_dimension == 2)
        p.z = 0.0;
    return p;
}

#endif
