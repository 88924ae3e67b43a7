// The main material uber-shader. One source, many variants: the feature
// defines of the variant key switch its parts on and off, and every render
// pass finds its technique here by name.
//
// Geometry is pulled, not streamed: a vertex stage reads its corner's
// position, normal, texture coordinates and colour from the structured
// buffers of the draw's deform context by the vertex id, so meshes, their
// deformed copies and the geometry generators all draw through the same
// stages without vertex layouts. Element records (positions float3,
// normals, tangents and colours float4, texture coordinates float2) are
// indexed by source point; normals and texture coordinates by vertex when
// the object says it has per-vertex ones.
#include "ShaderStreams.h"
#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "TriangleOctreeCapture.h"
#include "ProceduralShaderHelpers.h"
#include "CameraProjectionHelpers.h"
#include "ForwardLighting.h"
#ifdef USE_SHADING_NODES
#include "GeneratedProceduralShaderCode.h"
#endif

// Set by callers that draw several viewports in one go: every instance is
// drawn once per viewport, and the vertex stage picks the viewport.
#ifndef NUM_MULTI_VIEWPORTS
#define NUM_MULTI_VIEWPORTS 0
#endif
#define MAX_MULTI_VIEWS 12

// ---------------------------------------------------------------- Transforms
float4x4 World : WORLD;
float4x4 PreviousWorld : PREVIOUSWORLD;
#ifdef CLIP_BOX_ENABLED
// World space to the unit cube of the clip box that holds the draw.
float4x4 ClipBoxTransform : CLIPBOXTRANSFORM;
#endif
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 PreviousViewProjection : PREVIOUSVIEWPROJECTION;
float4x4 WorldInverseTranspose : WORLDINVERSETRANSPOSE;
float4x4 CloneTransform : CLONETRANSFORM;
float4x4 ClonePreviousTransform : CLONEPREVIOUSTRANSFORM;
float4x4 MappingTransform : MAPPINGTRANSFORM;
float4x4 MaterialSelectFalloffTransform : MATERIALSELECTFALLOFFTRANSFORM;
float3 CameraPosition : CAMERAPOSITION;
float Time : TIME;
float FertilizerTime : FERTILIZERTIME;
float FertilizerBackTime : FERTILIZERBACKTIME;
float MotionBlurVelocityScale : MOTIONBLURVELOCITYSCALE;
float CameraNear : CAMERANEAR;
float CameraFar : CAMERAFAR;

// ------------------------------------------------------------ Object, draw
int MaterialIndex : MATERIALINDEX;
int ObjectIndex : OBJECTINDEX;
uint2 PickingAddress : PICKINGADDRESSVALUE;
uint ForceGBufferAlpha : FORCEWRITEGBUFFERALPHA;
uint ViewportShadingMode : VIEWPORTSHADINGMODE;
uint VertexBaseIndex : VERTEXBASEINDEX;
uint SourceVertexIndexBufferActive : SOURCEVERTEXINDEXBUFFERACTIVE;
int ObjectHasIndexBuffer : OBJECTHASINDEXBUFFER;
uint ObjectHasVertexNormals : OBJECTHASVERTEXNORMALS;
uint ObjectHasVertexUvs : OBJECTHASVERTEXUVS;
uint NumTriangles : NUMTRIANGLES;

// ------------------------------------------------------------------ Surface
float2 UVOffset : UVOFFSET = float2(0, 0);
float2 UVScale : UVSCALE = float2(1, 1);
float2 DiffuseUVOffset : DIFFUSEUVOFFSET = float2(0, 0);
float2 DiffuseUVScale : DIFFUSEUVSCALE = float2(1, 1);
float4 UVCrop : UVCROP = float4(0, 1, 0, 1);
float DisplacementAmount : DISPLACEMENT;
float DisplacementBias : DISPLACEMENTBIAS;
float NormalMapStrength : NORMALMAPSTRENGTH = 1;
float3 NormalMapNormalScale : NORMALMAPNORMALSCALE = float3(1, 1, 1);
int MappingType : MAPPINGTYPE;
int MappingSourceChannel : MAPPINGSOURCECHANNEL;
float ColourTextureMipBias : COLOURTEXTUREMIPBIAS;
float MaterialSelectThreshold : MATERIALSELECTTHRESHOLD = 0.5;
float MaterialSelectHardness : MATERIALSELECTHARDNESS = 1;
float MaterialSelectFalloffPower : MATERIALSELECTFALLOFFPOWER = 1;
int MaterialSelectFalloffMode : MATERIALSELECTFALLOFFMODE;

// ---------------------------------------------------------- Tessellation
float MaxTessellationFactor : MAXTESSELLATIONFACTOR = 1;
float MinSubdivisionDistance : MINSUBDIVISIONDISTANCE = 1;
float MaxSubdivisionDistance : MAXSUBDIVISIONDISTANCE = 100;

// ------------------------------------------------------- Cameras and views
uint3 UVCameraFlip : UVCAMERAFLIP;
int UVCameraChannel : UVCAMERACHANNEL;
float2 UVOutputScale : UVOUTPUTSCALE = float2(1, 1);
float2 UVOutputOffset : UVOUTPUTOFFSET = float2(0, 0);

// ------------------------------------------------------------ Shadows
float4 PointShadowPositionAttenuation : POINTSHADOWPOSITIONATTENUATION;

// --------------------------------------------------- Vertex animation
uint VertexAnimNumVertices : VERTEXANIMNUMMDDVERTICES;
uint VertexAnimNumFrames : VERTEXANIMNUMMDDFRAMES;
float VertexAnimFrameRate : VERTEXANIMMDDANIMATIONFRAMERATE;
float VertexAnimFrameRateRandomness : VERTEXANIMMDDANIMATIONFRAMERATERANDOMNESS;

// ------------------------------------------------------- Deep pixels, voxels
uint2 DeepPixelBufferSize : DEEPPIXELBUFFERSIZE;
float3 VoxelTargetResolution : VOXELTARGETRESOLUTION = float3(1, 1, 1);

// Records and arrays live in constant buffers of their own, so their
// layout is the one the engine writes.
cbuffer MaterialShaderMaterial
{
    MaterialProperties CurrentMaterial : CURRENTMATERIALPARAMETERS;
};
cbuffer MaterialShaderMaterial2
{
    MaterialProperties CurrentMaterial2 : CURRENTMATERIALPARAMETERS2;
};
cbuffer MaterialShaderViews
{
    float4x4 MultiViewProjections[MAX_MULTI_VIEWS] : MULTIVIEWPROJECTIONS;
};
cbuffer MaterialShaderPointShadow
{
    float4x4 PointShadowTransforms[6] : POINTSHADOWTRANSFORMS;
};

// ---------------------------------------------------------- Vertex data
struct MaterialCloneMatrix
{
    float4 r0;
    float4 r1;
    float4 r2;
    float4 r3;
};

// Positions are four floats, as object layers and deformers write them: w
// carries the fertilizer value.
StructuredBuffer<float4> DeformedPositions : DEFORMEDVERTEXBUFFER;
StructuredBuffer<float4> PreviousDeformedPositions : PREVIOUSDEFORMEDVERTEXBUFFER;
StructuredBuffer<float4> UndeformedPositions : UNDEFORMEDVERTEXBUFFER;
StructuredBuffer<float4> PointNormals : DEFORMEDNORMALBUFFER;
StructuredBuffer<float4> VertexNormals : DEFORMEDVERTEXNORMALBUFFER;
StructuredBuffer<float4> PointTangents : DEFORMEDTANGENTBUFFER;
StructuredBuffer<float2> PointUVs : DEFORMEDUVBUFFER;
StructuredBuffer<float2> PointDiffuseUVs : DEFORMEDDIFFUSEUVBUFFER;
StructuredBuffer<float2> VertexUVs : DEFORMEDVERTEXUVBUFFER;
// Vertex colours as object layers store them: one word a point, alpha in
// the high byte, then red, green and blue.
StructuredBuffer<uint> PointColours : DEFORMEDCOLOURBUFFER;
StructuredBuffer<uint> ObjectIndices : OBJECTINDEXBUFFER;
StructuredBuffer<uint> SourceVertexIndices : SOURCEVERTEXINDEXBUFFER;
StructuredBuffer<float3> VertexAnimPositions : VERTEXANIMMDDPOSITIONBUFFER;
StructuredBuffer<MaterialCloneMatrix> CloneTransforms : CLONETRANSFORMBUFFER;
StructuredBuffer<MaterialCloneMatrix> ClonePreviousTransforms : CLONEPREVIOUSTRANSFORMBUFFER;
StructuredBuffer<MaterialCloneMatrix> CloneInverseTransposeTransforms : CLONETRANSFORMINVERSETRANSPOSEBUFFER;
StructuredBuffer<float4> CloneColours : CLONECOLOURBUFFER;

// ------------------------------------------------------------- Textures
Texture2D ColourTexture : COLOURTEXTURE;
Texture2D NormalMap : NORMALMAP;
Texture2D DiffuseTexture : DIFFUSETEXTURE;
Texture2D SpecularTexture : SPECULARMAP;
Texture2D AlphaTexture : TRANSPARENCYTEXTURE;
Texture2D DisplacementMap : DISPLACEMENTMAP;
Texture2D UVRemapTexture : UVREMAPTEXTURE;
Texture2D RoughnessMap : ROUGHNESSMAP;
Texture2D MetallicnessMap : METALLICNESSMAP;
Texture2D EmissivenessMap : EMISSIVENESSMAP;
Texture2D MaterialSelectTexture : MATERIALSELECTTEXTURE;
Texture2D MaterialColourTexture2 : MATERIALCOLOURTEXTURE2;
// The baked lightmap an enclosing node gives the draw, and its channel
// count: 0 without one, 1 for a one-channel map (grey light), else 4.
Texture2D BakedLightmap : BAKEDLIGHTMAP;
uint BakedLightmapChannels : BAKEDLIGHTMAPCHANNELS;
// A lightmap a bake lighting group baked holds the light that leaves the
// surface, laid out over the colour coordinates as the UV camera placed
// them: it adds to what the surface gives off instead of scaling its
// colour (the lights it holds leave the object out).
uint BakedLightmapIsLight : BAKEDLIGHTMAPISLIGHT;
// The light a vertex bake gave each mesh index, on a white surface (red in
// bits 0..7, green 8..15, blue 16..23); bound only with the flag.
StructuredBuffer<uint> BakedIndexLights : DEFORMEDBAKECOLOURBUFFER;
uint BakedIndexLightsBound : BAKEDINDEXLIGHTSBOUND;
TextureCube EnvironmentCubeMap : ENVMAPCUBEMAP;
Texture2D<uint> DeepPixelCellOffsetTexture : DEEPPIXELCELLOFFSETTEXTURE;
Texture2D<uint2> OITOffsetCountTexture : OITOFFSETCOUNTTEXTURE;

// ---------------------------------------------- Pass outputs written freely
// The effect keeps eight unordered-access slots, so passes that write the
// same kind of record share one: the deep-pixel passes write their samples
// into one buffer whichever of the two it is bound as, and the OIT pass
// keeps its material data inside its samples.
RWStructuredBuffer<uint4> RWDeepPixelBuffer : RWDEEPPIXELBUFFER;
RWStructuredBuffer<uint> RWDeepPixelCountBuffer : RWDEEPPIXELCOUNTBUFFER;
RWTexture2D<uint> RWOITAccumulationCount : RWOITACCUMULATIONCOUNTTEXTURE;
// A transparent sample of a per-pixel list: the colour as two halves per
// word (r g, then b and straight alpha) and the depth.
struct MaterialOITSample
{
    uint m_colourRG;
    uint m_colourBA;
    float m_depth;
};
RWStructuredBuffer<MaterialOITSample> RWOITSampleBuffer : RWOITSAMPLEBUFFER;
RWTexture3D<float4> RWVoxelTarget : RWVOXELTARGETBUFFER;
// A voxel target of 32-bit words: coverage << 24 | blue << 16 | green << 8 |
// red, combined by atomic maximum.
RWTexture3D<uint> RWVoxelPackedTarget : RWVOXELPACKEDTARGETBUFFER;
// The point cache's records: grid x | y << 16, grid z | material << 16,
// colour and normal packed 10:10:10.
RWStructuredBuffer<uint4> RWVoxelPointBuffer : RWVOXELPOINTBUFFER;
// The deep opaque casters and the alpha fragments share the last slot: the
// map is bound only while the shadow passes draw, and the fragment buffer is
// bound (after it, so it wins the slot) only from the layer's alpha pass on,
// which runs after every shadow pass of the frame.
RWTexture2D<uint> RWDeepOpaqueShadowMap : RWDEEPOPAQUESHADOWMAP : register(u7);
// Alpha fragments: RGBA8 (red lowest, straight alpha) and the depth's bits,
// eight slots a pixel from (y * width + x) * 8 on.
RWStructuredBuffer<uint2> RWAlphaOITFragments : RWALPHAOITSAMPLEBUFFER : register(u7);

// ------------------------------------------------------- Render states
// The draw chooses these per element: blend mode, culling and samplers.
BlendState CurrentBlendState;
RasterizerState CurrentRasterState;
SamplerState CurrentColourTextureSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};
SamplerState CurrentUVRemapTextureSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};
SamplerState MaterialLinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState NoBlending
{
    BlendEnable[0] = FALSE;
};
BlendState NoColourWrites
{
    BlendEnable[0] = FALSE;
    RenderTargetWriteMask[0] = 0;
};
BlendState AdditiveBlending
{
    BlendEnable[0] = TRUE;
    SrcBlend[0] = ONE;
    DestBlend[0] = ONE;
    BlendOp[0] = ADD;
};
DepthStencilState DepthTestAndWrite
{
    DepthEnable = TRUE;
    DepthWriteMask = ALL;
    DepthFunc = LESS_EQUAL;
};
DepthStencilState DepthTestOnly
{
    DepthEnable = TRUE;
    DepthWriteMask = ZERO;
    DepthFunc = LESS_EQUAL;
};
DepthStencilState NoDepth
{
    DepthEnable = FALSE;
    DepthWriteMask = ZERO;
};
RasterizerState NoCulling
{
    CullMode = NONE;
    FillMode = SOLID;
};
RasterizerState WireframeNoCulling
{
    CullMode = NONE;
    FillMode = WIREFRAME;
};

static const float kMaterialPi = 3.14159265358979;

// ============================================================== Vertices

// One corner after the vertex stage; the pixel stages read the same record.
#if NUM_MULTI_VIEWPORTS > 0
#define MATERIAL_VERTEX_VIEWPORT uint viewport : SV_ViewportArrayIndex;
#else
#define MATERIAL_VERTEX_VIEWPORT
#endif
// The baked light of the corner (a vertex bake's), in the variants that
// read baked lighting only.
#ifdef BAKED_LIGHTMAP
#define MATERIAL_VERTEX_BAKED_LIGHT float3 bakedLight : TEXCOORD9;
#else
#define MATERIAL_VERTEX_BAKED_LIGHT
#endif
#define MATERIAL_VERTEX_MEMBERS                                                                                        \
    float4 position : SV_Position;                                                                                     \
    float3 worldPosition : TEXCOORD0;                                                                                  \
    float3 worldNormal : TEXCOORD1;                                                                                    \
    float4 uv : TEXCOORD2; /* colour coordinates, diffuse-map coordinates */                                           \
    float4 colour : TEXCOORD3;                                                                                         \
    float4 worldTangent : TEXCOORD4; /* w: handedness */                                                               \
    float4 previousClip : TEXCOORD5;                                                                                   \
    float3 localPosition : TEXCOORD6;                                                                                  \
    nointerpolation uint2 ids : TEXCOORD7; /* clone instance, source point */                                          \
    float revealTime : TEXCOORD8; /* the position's w, interpolated for the growth test */                            \
    MATERIAL_VERTEX_BAKED_LIGHT                                                                                        \
    MATERIAL_VERTEX_VIEWPORT

struct MaterialVertex
{
    MATERIAL_VERTEX_MEMBERS
};

// The record every geometry stage emits, with the target slice for cube
// faces. The compiler resolves the emits of all geometry stages of the
// source against the compiled stage's output, so they must all emit this
// one type, and it cannot be the type they read.
struct MaterialStreamVertex
{
    MATERIAL_VERTEX_MEMBERS
    uint slice : SV_RenderTargetArrayIndex;
#if NUM_MULTI_VIEWPORTS == 0
    // The voxel passes rasterise each triangle on the viewport of its axis.
    uint viewport : SV_ViewportArrayIndex;
#endif
};

MaterialStreamVertex ToStreamVertex(MaterialVertex v)
{
    MaterialStreamVertex o;
    o.position = v.position;
    o.worldPosition = v.worldPosition;
    o.worldNormal = v.worldNormal;
    o.uv = v.uv;
    o.colour = v.colour;
    o.worldTangent = v.worldTangent;
    o.previousClip = v.previousClip;
    o.localPosition = v.localPosition;
    o.ids = v.ids;
    o.revealTime = v.revealTime;
#ifdef BAKED_LIGHTMAP
    o.bakedLight = v.bakedLight;
#endif
#if NUM_MULTI_VIEWPORTS > 0
    o.viewport = v.viewport;
#else
    o.viewport = 0;
#endif
    o.slice = 0;
    return o;
}

// The corner's vertex and source point.
uint MaterialVertexOf(uint vertexId)
{
    return ObjectHasIndexBuffer != 0 ? ObjectIndices[vertexId] : vertexId;
}

// A bound index list names the layer's points already. The geometry's own
// map turns the vertices of its streams into points, so it applies only
// without a list: applied to a point it would move every corner shared by
// faces of different normals or texture places onto another point.
uint MaterialPointOf(uint vertex)
{
    return ObjectHasIndexBuffer == 0 && SourceVertexIndexBufferActive != 0 ? SourceVertexIndices[vertex] : vertex;
}

// A point-cache frame pair, blended by the fraction between them.
float3 VertexAnimPosition(uint sourcePoint, float3 fallback)
{
#ifdef MDD_VERTEX_ANIMATION_ENABLED
    if (VertexAnimNumVertices == 0 || VertexAnimNumFrames == 0 || sourcePoint >= VertexAnimNumVertices)
        return fallback;
    float rate = VertexAnimFrameRate * (1.0 + VertexAnimFrameRateRandomness * (HashFloat(sourcePoint) - 0.5));
    float frame = max(Time * rate, 0.0);
    uint first = min((uint)frame, VertexAnimNumFrames - 1);
    uint second = min(first + 1, VertexAnimNumFrames - 1);
    float t = frame - floor(frame);
    return lerp(VertexAnimPositions[first * VertexAnimNumVertices + sourcePoint],
                VertexAnimPositions[second * VertexAnimNumVertices + sourcePoint], t);
#else
    return fallback;
#endif
}

float3 LocalPositionOf(uint sourcePoint)
{
#ifdef DEFORMERS_ENABLED
    float3 p = DeformedPositions[sourcePoint].xyz;
#else
    float3 p = UndeformedPositions[sourcePoint].xyz;
#endif
    return VertexAnimPosition(sourcePoint, p);
}

// The reveal time a point carries in the w of its position.
float RevealTimeOf(uint sourcePoint)
{
#ifdef DEFORMERS_ENABLED
    return DeformedPositions[sourcePoint].w;
#else
    return UndeformedPositions[sourcePoint].w;
#endif
}

float3 PreviousLocalPositionOf(uint sourcePoint, float3 current)
{
#if defined(DEFORMERS_ENABLED) && defined(MOTION_BLUR)
    return PreviousDeformedPositions[sourcePoint].xyz;
#else
    return current;
#endif
}

float3 ApplyCloneMatrix(MaterialCloneMatrix m, float3 p)
{
    return p.x * m.r0.xyz + p.y * m.r1.xyz + p.z * m.r2.xyz + m.r3.xyz;
}

float3 ApplyCloneDirection(MaterialCloneMatrix m, float3 d)
{
    return d.x * m.r0.xyz + d.y * m.r1.xyz + d.z * m.r2.xyz;
}

// Object space into world space, through the clone's own transform and the
// cloner's transform when the draw is instanced.
float3 ToWorld(float3 local, uint instance, bool previous)
{
    float3 world = mul(float4(local, 1.0), previous ? PreviousWorld : World).xyz;
#ifdef INSTANCED_TRANSFORM
    MaterialCloneMatrix m = previous ? ClonePreviousTransforms[instance] : CloneTransforms[instance];
    world = mul(float4(ApplyCloneMatrix(m, world), 1.0), previous ? ClonePreviousTransform : CloneTransform).xyz;
#endif
    return world;
}

float3 NormalToWorld(float3 n, uint instance)
{
    float3 world = mul(float4(n, 0.0), WorldInverseTranspose).xyz;
#ifdef INSTANCED_TRANSFORM
    world = ApplyCloneDirection(CloneInverseTransposeTransforms[instance], world);
#endif
    return world;
}

// Texture coordinates from a projection of the position (mapping types:
// 0 planar, 1 cylindrical, 2 spherical, 3 cubic); `normal` picks the cube
// face.
float2 MapCoordinates(float3 position, float3 normal)
{
    float3 p = mul(float4(position, 1.0), MappingTransform).xyz;
    if (MappingType == 1)
        return float2(atan2(p.x, p.z) / (2.0 * kMaterialPi) + 0.5, p.y + 0.5);
    if (MappingType == 2)
    {
        float len = max(length(p), 0.000001);
        return float2(atan2(p.x, p.z) / (2.0 * kMaterialPi) + 0.5, acos(clamp(p.y / len, -1.0, 1.0)) / kMaterialPi);
    }
    if (MappingType == 3)
    {
        float3 a = abs(normal);
        if (a.x >= a.y && a.x >= a.z)
            return p.zy + 0.5;
        if (a.y >= a.z)
            return p.xz + 0.5;
    }
    return p.xy + 0.5;
}

float2 ColourCoordinates(float2 uv)
{
    return uv * UVScale + UVOffset;
}

// The projection of a world position for the view this corner goes to.
float4 ClipPosition(float3 world, float2 uv, uint view)
{
#ifdef USE_UV_CAMERA
    float2 t = uv * UVOutputScale + UVOutputOffset;
    if (UVCameraFlip.x != 0)
        t.x = 1.0 - t.x;
    if (UVCameraFlip.y != 0)
        t.y = 1.0 - t.y;
    return float4(t.x * 2.0 - 1.0, 1.0 - t.y * 2.0, 0.5, 1.0);
#elif NUM_MULTI_VIEWPORTS > 0
    return mul(float4(world, 1.0), MultiViewProjections[min(view, MAX_MULTI_VIEWS - 1)]);
#else
    return EvaluateProjection(mul(float4(world, 1.0), View).xyz, Projection);
#endif
}

// Moves the surface along its normal by the displacement map.
float3 Displace(float3 world, float3 normal, float2 uv)
{
#ifdef DISPLACEMENT_MAPPING
    float h = DisplacementMap.SampleLevel(CurrentColourTextureSampler, uv, 0).r + DisplacementBias;
    world += normalize(normal) * h * DisplacementAmount;
#endif
    return world;
}

// Everything of a corner except its projection.
MaterialVertex FetchVertex(uint vertexId, uint instance)
{
    MaterialVertex o = (MaterialVertex)0;
    uint vertex = MaterialVertexOf(vertexId);
    uint sourcePoint = MaterialPointOf(vertex);
    float3 local = LocalPositionOf(sourcePoint);
    // Without the vertex flags, normals and coordinates are the corners'
    // own: a cube's corner belongs to three faces with three normals and
    // three places in the texture, which no one value per point can hold.
    float3 normal = ObjectHasVertexNormals != 0 ? VertexNormals[vertex].xyz : PointNormals[vertexId].xyz;
    float2 uv = ObjectHasVertexUvs != 0 ? VertexUVs[vertex] : PointUVs[vertexId];
    float3 world = ToWorld(local, instance, false);
    float3 worldNormal = NormalToWorld(normal, instance);
#if defined(MAPPING_ENABLED) && !defined(MAPPING_PERPIXEL)
    uv = MapCoordinates(MappingSourceChannel == 1 ? world : local, normal);
#endif
    float4 colour = float4(1, 1, 1, 1);
#ifdef DEFORMER_VERTEX_COLOURS
    uint packed = PointColours[sourcePoint];
    colour *= float4((packed >> 16) & 255u, (packed >> 8) & 255u, packed & 255u, packed >> 24) / 255.0;
#endif
#ifdef INSTANCED_COLOUR
    colour *= CloneColours[instance];
#endif
#ifdef USE_SHADING_NODES
    float3 viewPosition = mul(float4(world, 1.0), View).xyz;
    EvaluateVertexShadingNodes(world, local, viewPosition, uv, worldNormal, colour);
#endif
#if !defined(TESSELLATION_ENABLED)
    world = Displace(world, worldNormal, uv);
#endif
    o.worldPosition = world;
    o.localPosition = local;
    o.worldNormal = worldNormal;
    o.uv = float4(uv, uv);
#ifdef DIFFUSE_MAP
    o.uv.zw = PointDiffuseUVs[sourcePoint] * DiffuseUVScale + DiffuseUVOffset;
#else
    // A lightmap is laid out over the diffuse map's coordinates.
    if (BakedLightmapChannels != 0)
        o.uv.zw = PointDiffuseUVs[sourcePoint] * DiffuseUVScale + DiffuseUVOffset;
#endif
#if defined(NORMAL_MAPPING) || defined(PARALLAX_MAPPING)
    float4 tangent = PointTangents[sourcePoint];
    o.worldTangent = float4(NormalToWorld(tangent.xyz, instance), tangent.w < 0.0 ? -1.0 : 1.0);
#endif
    o.colour = colour;
    float3 previousWorld = ToWorld(PreviousLocalPositionOf(sourcePoint, local), instance, true);
    o.previousClip = mul(float4(previousWorld, 1.0), PreviousViewProjection);
    o.ids = uint2(instance, sourcePoint);
    o.revealTime = RevealTimeOf(sourcePoint);
#ifdef BAKED_LIGHTMAP
    // The vertex bake lit every mesh index, which is this corner's id.
    if (BakedIndexLightsBound != 0)
    {
        uint packed = BakedIndexLights[vertexId];
        o.bakedLight = float3(packed & 255u, (packed >> 8) & 255u, (packed >> 16) & 255u) / 255.0;
    }
#endif
    return o;
}

// The vertex stage of every drawing technique. With several viewports the
// draw carries viewports x instances instances.
MaterialVertex MaterialVS(uint vertexId : SV_VertexID, uint instanceId : SV_InstanceID)
{
#if NUM_MULTI_VIEWPORTS > 0
    uint view = instanceId % NUM_MULTI_VIEWPORTS;
    uint instance = instanceId / NUM_MULTI_VIEWPORTS;
#else
    uint view = 0;
    uint instance = instanceId;
#endif
    MaterialVertex o = FetchVertex(vertexId, instance);
    o.position = ClipPosition(o.worldPosition, o.uv.xy, view);
#if NUM_MULTI_VIEWPORTS > 0
    o.viewport = view;
#endif
    return o;
}

// ============================================================ Tessellation
// Triangles are split by their distance to the camera: the maximum factor
// up to the near subdivision distance, 1 from the far one on.
struct MaterialPatchConstants
{
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
};

float TessellationFactor(float3 a, float3 b)
{
    float d = distance((a + b) * 0.5, CameraPosition);
    return min(DistanceTessellationFactor(d, MaxTessellationFactor, MinSubdivisionDistance, MaxSubdivisionDistance),
               64.0);
}

MaterialPatchConstants MaterialPatchConstantsHS(InputPatch<MaterialVertex, 3> patch)
{
    MaterialPatchConstants c;
    c.edges[0] = TessellationFactor(patch[1].worldPosition, patch[2].worldPosition);
    c.edges[1] = TessellationFactor(patch[2].worldPosition, patch[0].worldPosition);
    c.edges[2] = TessellationFactor(patch[0].worldPosition, patch[1].worldPosition);
    c.inside = (c.edges[0] + c.edges[1] + c.edges[2]) / 3.0;
    return c;
}

[domain("tri")]
[partitioning("fractional_odd")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("MaterialPatchConstantsHS")]
MaterialVertex MaterialHS(InputPatch<MaterialVertex, 3> patch, uint i : SV_OutputControlPointID)
{
    return patch[i];
}

// The domain stage states the spacing and winding itself: the platform
// compiles each stage on its own, so the hull's attributes never reach the
// tessellator. Its domain runs the other way round from the one the hull's
// "triangle_cw" describes, so the clockwise triangles that face the camera
// are asked for as "triangle_ccw" here; the hull's own form would cull them.
[domain("tri")]
[partitioning("fractional_odd")]
[outputtopology("triangle_ccw")]
MaterialVertex MaterialDS(MaterialPatchConstants constants, float3 b : SV_DomainLocation,
                          const OutputPatch<MaterialVertex, 3> patch)
{
    MaterialVertex o = patch[0];
    o.worldPosition = b.x * patch[0].worldPosition + b.y * patch[1].worldPosition + b.z * patch[2].worldPosition;
    o.localPosition = b.x * patch[0].localPosition + b.y * patch[1].localPosition + b.z * patch[2].localPosition;
    o.worldNormal = b.x * patch[0].worldNormal + b.y * patch[1].worldNormal + b.z * patch[2].worldNormal;
    o.uv = b.x * patch[0].uv + b.y * patch[1].uv + b.z * patch[2].uv;
    o.colour = b.x * patch[0].colour + b.y * patch[1].colour + b.z * patch[2].colour;
    o.worldTangent = b.x * patch[0].worldTangent + b.y * patch[1].worldTangent + b.z * patch[2].worldTangent;
    o.previousClip = b.x * patch[0].previousClip + b.y * patch[1].previousClip + b.z * patch[2].previousClip;
    o.revealTime = b.x * patch[0].revealTime + b.y * patch[1].revealTime + b.z * patch[2].revealTime;
#ifdef BAKED_LIGHTMAP
    o.bakedLight = b.x * patch[0].bakedLight + b.y * patch[1].bakedLight + b.z * patch[2].bakedLight;
#endif
#ifdef USE_SHADING_NODES
    float3 viewPosition = mul(float4(o.worldPosition, 1.0), View).xyz;
    float2 uv = o.uv.xy;
    EvaluateTessellationShadingNodes(o.worldPosition, o.localPosition, viewPosition, uv, o.worldNormal, o.colour);
    o.uv.xy = uv;
#endif
    o.worldPosition = Displace(o.worldPosition, o.worldNormal, o.uv.xy);
#if NUM_MULTI_VIEWPORTS > 0
    o.position = ClipPosition(o.worldPosition, o.uv.xy, patch[0].viewport);
#else
    o.position = ClipPosition(o.worldPosition, o.uv.xy, 0);
#endif
    return o;
}

// ================================================================ Surface

// What the pixel stages know of the surface at a pixel.
struct MaterialSurface
{
    float3 worldPosition;
    float3 normal;
    float3 albedo;
    float alpha;
    float3 specularColour;
    float metallic;
    float roughness;
    // Brightness of the surface's own colour: an unlit surface shows its
    // whole albedo and a lit one is lit; both glow with what lies beyond 1.
    float luminosity;
    float3 emissiveScale; // the emissiveness map
    uint flags;
    // What a bake lighting group baked for a lit surface: light that
    // leaves it besides what the lights of the frame add.
    float3 bakedLight;
};

bool MaterialLit(MaterialSurface s)
{
    return (s.flags & MATERIAL_FLAG_LIT) != 0;
}

// How much of its own colour a surface shows without light. Material
// blocks default their emissiveness to 0, and an unlit surface still shows
// its whole colour then: luminosity below 1 never darkens it, as it never
// takes light from a lit one.
float UnlitScale(float luminosity)
{
    return max(luminosity, 1.0);
}

float3 UnlitColour(MaterialSurface s)
{
    return s.albedo * UnlitScale(s.luminosity) * s.emissiveScale;
}

// The light a surface gives off by itself: all of its colour when unlit.
float3 Emission(MaterialSurface s)
{
    if (!MaterialLit(s))
        return UnlitColour(s);
    return s.albedo * max(s.luminosity - 1.0, 0.0) * s.emissiveScale + s.bakedLight;
}

float3 ToLinear(float3 c)
{
#ifdef LINEAR_SPACE_LIGHTING
    return pow(max(c, 0.0), 2.2);
#else
    return c;
#endif
}

// Tangent-space or object-space normal maps, strength-scaled.
float3 PerturbNormal(MaterialVertex v, float3 n, float2 uv)
{
#if defined(NORMAL_MAPPING)
    float3 t = v.worldTangent.xyz;
    if (dot(t, t) > 0.0)
    {
        t = normalize(t - n * dot(n, t));
        float3 b = cross(n, t) * v.worldTangent.w;
        float3 m = (NormalMap.Sample(CurrentColourTextureSampler, uv).xyz * 2.0 - 1.0) * NormalMapNormalScale;
        m.xy /= max(NormalMapStrength, 0.000001);
        n = normalize(m.x * t + m.y * b + m.z * n);
    }
#elif defined(USE_OBJECT_SPACE_NORMALMAPS)
    float3 m = (NormalMap.Sample(CurrentColourTextureSampler, uv).xyz * 2.0 - 1.0) * NormalMapNormalScale;
    n = normalize(lerp(n, normalize(mul(float4(m, 0.0), WorldInverseTranspose).xyz), 1.0 / max(NormalMapStrength, 1.0)));
#endif
    return n;
}

// Steps the coordinates along the view direction in tangent space by the
// height of the displacement map.
float2 ParallaxCoordinates(MaterialVertex v, float3 n, float2 uv)
{
#ifdef PARALLAX_MAPPING
    float3 t = v.worldTangent.xyz;
    if (dot(t, t) > 0.0)
    {
        t = normalize(t - n * dot(n, t));
        float3 b = cross(n, t) * v.worldTangent.w;
        float3 e = normalize(CameraPosition - v.worldPosition);
        float3 tangentEye = float3(dot(e, t), dot(e, b), max(dot(e, n), 0.1));
        float h = DisplacementMap.Sample(CurrentColourTextureSampler, uv).r + DisplacementBias;
        uv += tangentEye.xy / tangentEye.z * h * DisplacementAmount;
    }
#endif
    return uv;
}

// The 4 x 4 ordered-dither threshold of a pixel.
float DitherThreshold(float2 pixel)
{
    static const float kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    uint2 p = uint2(pixel) & 3u;
    return (kBayer[p.y * 4 + p.x] + 0.5) / 16.0;
}

// Growth: the reveal time interpolated from the positions' w against the
// grow time, so an object fills in along the times its points carry, and
// withers again from the back time: a pixel stays while
// back time <= t < grow time.
// Pixels outside the clip box around the draw are cut away here too, so
// every pass that clips by growth clips by the box.
void ClipFertilizer(MaterialVertex v)
{
#ifdef CLIP_BOX_ENABLED
    float3 q = mul(float4(v.worldPosition, 1.0), ClipBoxTransform).xyz;
    float3 c = min(q, -q);
    if (min(c.x, min(c.y, c.z)) + 1.0 < 0.0)
        discard;
#endif
#ifdef FERTILIZER
    if (!(v.revealTime >= FertilizerBackTime && v.revealTime < FertilizerTime))
        discard;
#endif
}

// The light of the baked lightmap at the diffuse-map coordinates, scaled by
// the material's baked diffuse intensity; white without a lightmap. The
// map holds light, not colour, so it is read as it is in either space.
float3 BakedLight(MaterialVertex v, MaterialProperties material)
{
#ifndef BAKED_LIGHTMAP
    // Drawn without one (its channel count is 0).
    return float3(1.0, 1.0, 1.0);
#else
    if (BakedLightmapChannels == 0 || BakedLightmapIsLight != 0)
        return float3(1.0, 1.0, 1.0);
    float4 texel = BakedLightmap.Sample(MaterialLinearClampSampler, v.uv.zw);
    float3 light = BakedLightmapChannels == 1 ? texel.rrr : texel.rgb;
    return light * material.m_bakedDiffuseIntensity;
#endif
}

// The light a bake lighting group baked for the surface: its lighting
// texture at the place the UV camera drew the corner, or the albedo lit by
// its mesh indices' baked light; black without either.
float3 BakedLightLeaving(MaterialVertex v, float3 albedo)
{
#ifndef BAKED_LIGHTMAP
    return float3(0.0, 0.0, 0.0);
#else
    float3 light = float3(0.0, 0.0, 0.0);
    if (BakedLightmapChannels != 0 && BakedLightmapIsLight != 0)
        light += BakedLightmap.Sample(MaterialLinearClampSampler, v.uv.xy * UVOutputScale + UVOutputOffset).rgb;
    if (BakedIndexLightsBound != 0)
        light += albedo * v.bakedLight;
    return light;
#endif
}

MaterialProperties SelectMaterial(MaterialVertex v, out float secondWeight)
{
    secondWeight = 0.0;
#ifdef SELECT_MULTIPLE_MATERIALS
    float3 p = mul(float4(v.worldPosition, 1.0), MaterialSelectFalloffTransform).xyz;
    float s = MaterialSelectTexture.Sample(MaterialLinearClampSampler, p.xy + 0.5).r;
    secondWeight = saturate((s - MaterialSelectThreshold) * MaterialSelectHardness + 0.5);
    // With a falloff node the second material fades out with the distance
    // from that node, gone one unit of its space away.
    if (MaterialSelectFalloffMode != 0)
        secondWeight *= pow(saturate(1.0 - length(p)), max(MaterialSelectFalloffPower, 0.0001));
    MaterialProperties m = CurrentMaterial;
    m.m_colour = lerp(CurrentMaterial.m_colour, CurrentMaterial2.m_colour, secondWeight);
    m.m_specularColour = lerp(CurrentMaterial.m_specularColour, CurrentMaterial2.m_specularColour, secondWeight);
    m.m_metallicness = lerp(CurrentMaterial.m_metallicness, CurrentMaterial2.m_metallicness, secondWeight);
    m.m_roughness = lerp(CurrentMaterial.m_roughness, CurrentMaterial2.m_roughness, secondWeight);
    m.m_specularity = lerp(CurrentMaterial.m_specularity, CurrentMaterial2.m_specularity, secondWeight);
    m.m_luminosity = lerp(CurrentMaterial.m_luminosity, CurrentMaterial2.m_luminosity, secondWeight);
    return m;
#else
    return CurrentMaterial;
#endif
}

// Evaluates the material at a pixel: textures, vertex and clone colours,
// normal maps and the shading nodes. Pixels that the growth, alpha dither
// or texture alpha remove are discarded here.
MaterialSurface EvaluateSurface(MaterialVertex v, bool frontFace)
{
    ClipFertilizer(v);
    float secondWeight;
    MaterialProperties material = SelectMaterial(v, secondWeight);
    MaterialSurface s;
    float3 n = normalize(v.worldNormal);
#ifndef USE_UV_CAMERA
    // In texture space the side a triangle shows is the layout's, not the
    // viewer's: the surface keeps its own normal there.
    if (!frontFace)
        n = -n;
#endif
    float2 uv = v.uv.xy;
#if defined(MAPPING_ENABLED) && defined(MAPPING_PERPIXEL)
    uv = MapCoordinates(MappingSourceChannel == 1 ? v.worldPosition : v.localPosition, n);
#endif
    uv = ColourCoordinates(ParallaxCoordinates(v, n, uv));
#ifdef USE_UV_REMAP_TEXTURE
    uv = UVRemapTexture.Sample(CurrentUVRemapTextureSampler, uv).xy;
#endif
#ifdef UV_CROP_ENABLED
    // The crop rectangle is (left, right, top, bottom), as the surface
    // record carries it for every effect. What lies outside it is cut away;
    // the rest of the picture stays where it is.
    if (any(uv < UVCrop.xz) || any(uv > UVCrop.yw))
        discard;
#endif
    float4 colour = material.m_colour * v.colour;
#ifdef USE_COLOUR_TEXTURE
    float4 texel = ColourTexture.SampleBias(CurrentColourTextureSampler, uv, ColourTextureMipBias);
#ifdef SELECT_MULTIPLE_MATERIALS
    texel = lerp(texel, MaterialColourTexture2.SampleBias(CurrentColourTextureSampler, uv, ColourTextureMipBias),
                 secondWeight);
#endif
    colour *= float4(ToLinear(texel.rgb), texel.a);
#endif
#ifdef DIFFUSE_MAP
    colour.rgb *= ToLinear(DiffuseTexture.Sample(CurrentColourTextureSampler, v.uv.zw).rgb);
#endif
    colour.rgb *= BakedLight(v, material);
#ifdef USE_ALPHA_TEXTURE
    colour.a *= AlphaTexture.Sample(CurrentColourTextureSampler, uv).r;
#endif
    n = PerturbNormal(v, n, uv);
    float3 world = v.worldPosition;
#ifdef USE_SHADING_NODES
    float3 viewPosition = mul(float4(world, 1.0), View).xyz;
    float3 local = v.localPosition;
    EvaluatePixelShadingNodes(world, local, viewPosition, uv, n, colour);
    n = normalize(n);
#endif
#ifdef ALPHA_DITHER
    if (colour.a < DitherThreshold(v.position.xy))
        discard;
#endif
    s.worldPosition = world;
    s.normal = n;
    s.albedo = ToLinear(colour.rgb);
    s.alpha = colour.a;
    s.metallic = saturate(material.m_metallicness);
    s.roughness = saturate(material.m_roughness);
    s.specularColour = material.m_specularColour.rgb * material.m_specularity;
#ifdef SPECULAR_MAP
    s.specularColour *= SpecularTexture.Sample(CurrentColourTextureSampler, uv).rgb;
#endif
#ifdef USE_ROUGHNESS_TEXTURE
    s.roughness *= RoughnessMap.Sample(CurrentColourTextureSampler, uv).r;
#endif
#ifdef USE_METALLICNESS_TEXTURE
    s.metallic *= MetallicnessMap.Sample(CurrentColourTextureSampler, uv).r;
#endif
    s.specularColour = lerp(s.specularColour, s.albedo, s.metallic);
    s.luminosity = material.m_luminosity;
    s.emissiveScale = float3(1.0, 1.0, 1.0);
#ifdef USE_EMISSIVENESS_MAP
    s.emissiveScale = EmissivenessMap.Sample(CurrentColourTextureSampler, uv).rgb;
#endif
    s.flags = material.m_flag;
    s.bakedLight = BakedLightLeaving(v, s.albedo);
    return s;
}

// The debug views of the editor's viewport shading modes: 1 normals,
// 2 texture coordinates, 3 plain albedo, 4 clay (N.V on grey).
bool ViewportShading(MaterialVertex v, MaterialSurface s, out float4 colour)
{
    colour = float4(0, 0, 0, 0);
#ifdef VIEWPORT_SHADING_MODE
    float3 e = normalize(CameraPosition - s.worldPosition);
    if (ViewportShadingMode == 1)
        colour = float4(s.normal * 0.5 + 0.5, 1.0);
    else if (ViewportShadingMode == 2)
        colour = float4(frac(v.uv.xy), 0.0, 1.0);
    else if (ViewportShadingMode == 3)
        colour = float4(s.albedo, s.alpha);
    else
        colour = float4(0.7, 0.7, 0.7, 1.0) * saturate(abs(dot(s.normal, e)));
    return ViewportShadingMode != 0;
#else
    return false;
#endif
}

// The first environment map of the frame, mirrored in the surface's
// reflectance and blurred by its roughness, for materials that ask for it.
// Left out of variants whose frame has none.
float3 EnvironmentReflection(ForwardSurface f, uint flags)
{
#ifdef FORWARD_NO_ENVIRONMENT_MAPS
    return float3(0.0, 0.0, 0.0);
#endif
    if ((flags & MATERIAL_FLAG_ENVMAPS) == 0 || ForwardLighting.m_numEnvmaps == 0)
        return float3(0.0, 0.0, 0.0);
    ForwardEnvmap envmap = ForwardLighting.m_envmaps[0];
    float3 direction = reflect(-f.view, f.normal);
    // The record keeps the map's world matrix untransposed, which reads here
    // as its transpose: for the map's rotation, world into the map's frame.
    direction = mul(float4(direction, 0.0), envmap.m_world).xyz;
    float3 sample = EnvironmentCubeMap.SampleLevel(MaterialLinearClampSampler, direction, f.roughness * 8.0).rgb;
    float3 reflectance = FresnelSchlickRoughness(f.specularColour, saturate(dot(f.normal, f.view)), f.roughness);
    return sample * reflectance * envmap.m_brightness;
}

// The forward colour of a surface: lit when the variant and the material
// both ask for it, its own colour otherwise.
float4 ShadeForward(MaterialVertex v, MaterialSurface s)
{
    float4 debugColour;
    if (ViewportShading(v, s, debugColour))
        return debugColour;
    float3 colour = UnlitColour(s);
#ifdef USE_LIGHTING
    if (MaterialLit(s))
    {
        ForwardSurface f;
        f.worldPosition = s.worldPosition;
        f.normal = s.normal;
        f.view = normalize(CameraPosition - s.worldPosition);
        f.albedo = s.albedo;
        f.specularColour = s.specularColour;
        f.metallic = s.metallic;
        f.roughness = max(s.roughness, 0.02);
        f.objectIndex = (uint)ObjectIndex;
        colour = EvaluateForwardLighting(f) + Emission(s) + EnvironmentReflection(f, s.flags);
    }
#endif
    return float4(colour, s.alpha);
}

// ============================================================ Pixel stages

float4 ColorNormalPS(MaterialVertex v, bool frontFace : SV_IsFrontFace) : SV_Target
{
    return ShadeForward(v, EvaluateSurface(v, frontFace));
}

// The node's address, bit for bit, in the two channels of the picking
// target.
float2 PickingPS(MaterialVertex v, bool frontFace : SV_IsFrontFace) : SV_Target
{
    EvaluateSurface(v, frontFace);
    return asfloat(PickingAddress);
}

// Depth only: the pixel survives or is discarded as the colour pass would.
void DepthOnlyPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    EvaluateSurface(v, frontFace);
}

// Exponential variance shadow maps: the first two moments of the warped
// distance to the light, over the far plane.
float2 ShadowMoments(float distanceToLight)
{
    float w = exp(ForwardExponentialShadowK * (saturate(distanceToLight) - 1.0));
    return float2(w, w * w);
}

float2 ShadowPS(MaterialVertex v, bool frontFace : SV_IsFrontFace) : SV_Target
{
    EvaluateSurface(v, frontFace);
    return ShadowMoments(v.position.z);
}

// Deep opaque shadows keep the nearest depth per texel as the bits of
// 1 - depth, so that the map's cleared 0 stands for nothing nearer than the
// far plane and the largest value is the nearest occluder (positive floats
// order as their bits). The map has twice the edge of the pass's target: a
// pixel covers the 2 x 2 texels under it.
void DeepOpaqueShadowPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    EvaluateSurface(v, frontFace);
    uint nearness = asuint(1.0 - saturate(v.position.z));
    uint2 first = uint2(v.position.xy) * 2;
    [unroll] for (uint k = 0; k < 4; ++k)
        InterlockedMax(RWDeepOpaqueShadowMap[first + uint2(k & 1, k >> 1)], nearness);
}

// ------------------------------------------------------------ G-buffer

// The baked-lighting target's w carries which object drew the pixel, so the
// tiled lighting can keep a light to the objects it is restricted to: the
// object's bit in the lights' 32-bit object masks plus 1, negative for an
// unlit material. 0 (a cleared pixel) names no object.
float GBufferObjectCode(MaterialSurface s)
{
    float code = float(((uint)ObjectIndex & 31u) + 1u);
    return MaterialLit(s) ? code : -code;
}

GBufferOutput MakeGBuffer(MaterialVertex v, MaterialSurface s)
{
#ifndef USE_LIGHTING
    // A variant without lighting (the frame has nothing to light with)
    // records the surface as unlit, in its own colour, as the forward pass
    // draws it.
    s.flags &= ~MATERIAL_FLAG_LIT;
#endif
    GBufferOutput o;
    float alpha = ForceGBufferAlpha != 0 ? 1.0 : s.alpha;
    // A lit surface's colour target holds the part of its albedo that
    // diffuses, which lights and ambient light scale as the forward pass
    // does: a metal diffuses nothing and reflects its colour through the
    // specular target.
    float3 diffuse = MaterialLit(s) ? s.albedo * (1.0 - s.metallic) : s.albedo;
    o.m_colour = float4(diffuse, alpha);
    o.m_normal = float4(s.normal, (float)MaterialIndex);
    o.m_specular = float4(saturate(s.specularColour), s.roughness);
    o.m_bakedLighting = float4(Emission(s), GBufferObjectCode(s));
    return o;
}

#if defined(USE_UV_CAMERA)
GBufferWorldPosOutput DeferredGBufferPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    MaterialSurface s = EvaluateSurface(v, frontFace);
    GBufferOutput g = MakeGBuffer(v, s);
    GBufferWorldPosOutput o;
    o.m_colour = g.m_colour;
    o.m_normal = g.m_normal;
    o.m_specular = g.m_specular;
    o.m_bakedLighting = g.m_bakedLighting;
    o.m_worldPosition = float4(s.worldPosition, 1.0);
    return o;
}
#elif defined(MOTION_BLUR)
// Motion: this frame's screen position minus the last frame's, in
// normalised device units, scaled by the shutter.
GBufferMotionOutput DeferredGBufferPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    MaterialSurface s = EvaluateSurface(v, frontFace);
    GBufferOutput g = MakeGBuffer(v, s);
    GBufferMotionOutput o;
    o.m_colour = g.m_colour;
    o.m_normal = g.m_normal;
    o.m_specular = g.m_specular;
    o.m_bakedLighting = g.m_bakedLighting;
    float4 current = mul(float4(s.worldPosition, 1.0), ViewProjection);
    float2 now = current.xy / max(abs(current.w), 0.000001);
    float2 before = v.previousClip.xy / max(abs(v.previousClip.w), 0.000001);
    o.m_motion = (now - before) * MotionBlurVelocityScale;
    return o;
}
#else
GBufferOutput DeferredGBufferPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    return MakeGBuffer(v, EvaluateSurface(v, frontFace));
}
#endif

// ---------------------------------------------- Order-independent alpha
// Transparent surfaces are shaded as the transparent pass shades them and
// kept per pixel in whichever form the layer holds this frame: its sample
// lists (when its surfaces were counted first, at the pixel's offset) or its
// alpha fragments (eight slots a pixel). One counter ranks the fragments of
// a pixel for both; a rank past the room of the form is dropped, and a form
// whose buffer is not bound has no room.
uint PackHalf2(float2 v)
{
    return f32tof16(v.x) | (f32tof16(v.y) << 16);
}

void AlphaOITPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    float4 colour = ShadeForward(v, EvaluateSurface(v, frontFace));
    uint2 pixel = uint2(v.position.xy);
    uint rank;
    InterlockedAdd(RWOITAccumulationCount[pixel], 1u, rank);

    uint samples, sampleStride;
    RWOITSampleBuffer.GetDimensions(samples, sampleStride);
    uint2 offsetCount = samples > 0 ? OITOffsetCountTexture.Load(int3(pixel, 0)) : uint2(0, 0);
    if (rank < offsetCount.y && offsetCount.x + rank < samples)
    {
        MaterialOITSample s;
        s.m_colourRG = PackHalf2(colour.rg);
        s.m_colourBA = PackHalf2(colour.ba);
        s.m_depth = v.position.z;
        RWOITSampleBuffer[offsetCount.x + rank] = s;
    }

    uint fragments, fragmentStride, width, height;
    RWAlphaOITFragments.GetDimensions(fragments, fragmentStride);
    RWOITAccumulationCount.GetDimensions(width, height);
    uint slot = (pixel.y * width + pixel.x) * 8 + rank;
    if (rank < 8 && slot < fragments)
        RWAlphaOITFragments[slot] = uint2(PackUnorm4(colour), asuint(v.position.z));
}

// ------------------------------------------------------------ Deep pixels
// First pass counts the samples of every pixel; the second writes each
// sample at the pixel's cell offset plus its rank. The count buffer is
// cleared between them by the caller.
uint DeepPixelIndex(float2 position)
{
    uint2 p = min(uint2(position), max(DeepPixelBufferSize, 1u) - 1u);
    return p.y * max(DeepPixelBufferSize.x, 1u) + p.x;
}

// The same pass counts a layer's transparent samples: each fragment adds
// one to the pixel of the bound count target. A deep-pixel buffer, when the
// draw carries one, counts into its own buffer as well.
float4 RenderPixelCountsPS(MaterialVertex v, bool frontFace : SV_IsFrontFace) : SV_Target
{
    EvaluateSurface(v, frontFace);
    if (DeepPixelBufferSize.x > 0)
        InterlockedAdd(RWDeepPixelCountBuffer[DeepPixelIndex(v.position.xy)], 1u);
    return float4(1.0, 0.0, 0.0, 0.0);
}

uint DeepPixelSlot(float2 position)
{
    uint rank;
    InterlockedAdd(RWDeepPixelCountBuffer[DeepPixelIndex(position)], 1u, rank);
    return DeepPixelCellOffsetTexture.Load(int3(uint2(position), 0)) + rank;
}

void RenderPixelSamplesPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    float4 colour = ShadeForward(v, EvaluateSurface(v, frontFace));
    RWDeepPixelBuffer[DeepPixelSlot(v.position.xy)] =
        uint4(PackHalf2(colour.rg), PackHalf2(colour.ba), asuint(v.position.z), (uint)ObjectIndex);
}

void RenderNormalDepthSamplesPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    MaterialSurface s = EvaluateSurface(v, frontFace);
    RWDeepPixelBuffer[DeepPixelSlot(v.position.xy)] =
        uint4(PackHalf2(s.normal.xy), PackHalf2(float2(s.normal.z, s.alpha)), asuint(v.position.z),
              (uint)ObjectIndex);
}

// ============================================================= Lines, points

// Lines widened into screen-facing quads of the object's line thickness.
float ObjectLineThickness : OBJECTLINETHICKNESS = 0.01;
float ObjectLineZBias : OBJECTLINEZBIAS;

[maxvertexcount(4)]
void LinesExpandedGS(line MaterialVertex input[2], inout TriangleStream<MaterialStreamVertex> stream)
{
    float2 a = input[0].position.xy / max(abs(input[0].position.w), 0.000001);
    float2 b = input[1].position.xy / max(abs(input[1].position.w), 0.000001);
    float2 direction = b - a;
    float len = length(direction);
    float2 side = len > 0.0 ? float2(-direction.y, direction.x) / len * ObjectLineThickness : float2(0, 0);
    [unroll] for (uint i = 0; i < 4; ++i)
    {
        MaterialVertex o = input[i / 2];
        float sign = (i & 1u) != 0 ? -1.0 : 1.0;
        o.position.xy += side * sign * o.position.w;
        o.position.z -= ObjectLineZBias * o.position.w;
        stream.Append(ToStreamVertex(o));
    }
}

float4 LinesPS(MaterialVertex v) : SV_Target
{
    ClipFertilizer(v);
    float4 colour = CurrentMaterial.m_colour * v.colour;
    return float4(colour.rgb * UnlitScale(CurrentMaterial.m_luminosity), colour.a);
}

// ============================================================ Point shadows
// Each triangle goes to the six faces of the cube target, slice by slice.
[maxvertexcount(18)]
void PointShadowGS(triangle MaterialVertex input[3], inout TriangleStream<MaterialStreamVertex> stream)
{
    for (uint face = 0; face < 6; ++face)
    {
        for (uint i = 0; i < 3; ++i)
        {
            MaterialStreamVertex o = ToStreamVertex(input[i]);
            o.position = mul(float4(input[i].worldPosition, 1.0), PointShadowTransforms[face]);
            o.slice = face;
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

float2 PointShadowCubePS(MaterialVertex v) : SV_Target
{
    float range = max(PointShadowPositionAttenuation.w, 0.0001);
    return ShadowMoments(distance(v.worldPosition, PointShadowPositionAttenuation.xyz) / range);
}

// ================================================================ Voxels
// Each triangle is projected along the axis it faces most, so that it
// covers the most voxel columns; the pixel stage then writes the voxel at
// the pixel's column and the triangle's depth.
float3 WorldToVoxel(float3 world)
{
    return mul(float4(world, 1.0), ViewProjection).xyz * float3(0.5, -0.5, 1.0) + float3(0.5, 0.5, 0.0);
}

[maxvertexcount(3)]
void VoxelGS(triangle MaterialVertex input[3], inout TriangleStream<MaterialStreamVertex> stream)
{
    float3 a = WorldToVoxel(input[0].worldPosition);
    float3 b = WorldToVoxel(input[1].worldPosition);
    float3 c = WorldToVoxel(input[2].worldPosition);
    float3 n = abs(cross(b - a, c - a));
    [unroll] for (uint i = 0; i < 3; ++i)
    {
        MaterialVertex o = input[i];
        float3 p = WorldToVoxel(input[i].worldPosition);
        float2 plane = (n.z >= n.x && n.z >= n.y) ? p.xy : ((n.y >= n.x) ? p.xz : p.yz);
        o.position = float4(plane.x * 2.0 - 1.0, 1.0 - plane.y * 2.0, 0.5, 1.0);
        o.localPosition = p; // voxel coordinates ride along in place of the local position
        stream.Append(ToStreamVertex(o));
    }
}

void WriteVoxel(float3 voxel, float4 value)
{
#ifdef RENDER_TO_VOXELS_ENABLED
    if (any(voxel < 0.0) || any(voxel >= 1.0))
        return;
    RWVoxelTarget[uint3(voxel * VoxelTargetResolution)] = value;
#endif
}

// The voxel's colour and coverage, or with signed-distance output the
// surface normal and the distance 0: the voxels a surface crosses seed the
// distance field that the volume's own pass spreads.
float4 VoxelValue(MaterialSurface s, float4 colour)
{
#ifdef VOXELS_OUTPUT_SDF
    return float4(s.normal, 0.0);
#else
    return float4(colour.rgb, 1.0);
#endif
}

// ------------------------------------------------ Packed voxel geometry
// Each triangle is drawn on the viewport of the axis it faces most: the
// caller sets viewport 0 to (depth x height) for the x axis, 1 to (width x
// depth) for y and 2 to (width x height) for z, so that one pixel is one
// voxel column. The pixel stage then writes the voxels of its column within
// one voxel of the surface, coverage falling with their distance from it.

// Coverage reaches 0 this many voxels from the surface, inverted.
static const float kVoxelCoverageFalloff = 1.0;

// The voxel target's unit cube, y up like the box it covers.
float3 WorldToVoxelUnit(float3 world)
{
    const float3 clip = mul(float4(world, 1.0), ViewProjection).xyz;
    return float3(clip.xy * 0.5 + 0.5, clip.z);
}

// The plane a voxel column is addressed by, for axis 0 (x), 1 (y) or 2 (z).
float2 VoxelPlane(float3 unit, uint axis)
{
    return axis == 0 ? unit.zy : (axis == 1 ? unit.xz : unit.xy);
}

MaterialStreamVertex ToVoxelAxisVertex(MaterialVertex v, float3 unit, uint axis)
{
    const float2 plane = VoxelPlane(unit, axis);
    v.position = float4(plane.x * 2.0 - 1.0, 1.0 - plane.y * 2.0, 0.5, 1.0);
    v.localPosition = unit; // voxel coordinates ride along in place of the local position
    MaterialStreamVertex o = ToStreamVertex(v);
    o.viewport = axis;
    return o;
}

uint DominantVoxelAxis(float3 a, float3 b, float3 c)
{
    const float3 n = abs(cross((b - a) * VoxelTargetResolution, (c - a) * VoxelTargetResolution));
    return (n.z >= n.x && n.z >= n.y) ? 2 : ((n.y >= n.x) ? 1 : 0);
}

[maxvertexcount(3)]
void VoxelAxisGS(triangle MaterialVertex input[3], inout TriangleStream<MaterialStreamVertex> stream)
{
    const float3 a = WorldToVoxelUnit(input[0].worldPosition);
    const float3 b = WorldToVoxelUnit(input[1].worldPosition);
    const float3 c = WorldToVoxelUnit(input[2].worldPosition);
    const uint axis = DominantVoxelAxis(a, b, c);
    stream.Append(ToVoxelAxisVertex(input[0], a, axis));
    stream.Append(ToVoxelAxisVertex(input[1], b, axis));
    stream.Append(ToVoxelAxisVertex(input[2], c, axis));
}

[maxvertexcount(6)]
void VoxelAxisWireframeGS(triangle MaterialVertex input[3], inout LineStream<MaterialStreamVertex> stream)
{
    float3 unit[3];
    [unroll] for (uint k = 0; k < 3; ++k)
        unit[k] = WorldToVoxelUnit(input[k].worldPosition);
    const uint axis = DominantVoxelAxis(unit[0], unit[1], unit[2]);
    [unroll] for (uint i = 0; i < 3; ++i)
    {
        const uint j = (i + 1) % 3;
        stream.Append(ToVoxelAxisVertex(input[i], unit[i], axis));
        stream.Append(ToVoxelAxisVertex(input[j], unit[j], axis));
        stream.RestartStrip();
    }
}

uint PackedVoxelColour(float3 colour)
{
    const uint3 c = (uint3)(saturate(colour) * 255.0 + 0.5);
    return c.r | (c.g << 8) | (c.b << 16);
}

void WritePackedVoxels(float3 unit, uint axis, float3 colour)
{
#ifdef RENDER_TO_VOXELS_ENABLED
    const float3 voxel = unit * VoxelTargetResolution;
    const float3 along = axis == 0 ? float3(1, 0, 0) : (axis == 1 ? float3(0, 1, 0) : float3(0, 0, 1));
    // The surface's normal in voxel units turns the distance along the axis
    // into the distance from the surface; lines have none.
    const float3 normal = cross(ddx(voxel), ddy(voxel));
    const float normalLength = length(normal);
    const float slope = normalLength > 1e-6 ? abs(dot(normal, along)) / normalLength : 1.0;
    const int3 size = int3(VoxelTargetResolution + 0.5);
    const int3 column = int3(floor(voxel));
    const uint packedColour = PackedVoxelColour(colour);
    [unroll] for (int k = -1; k <= 1; ++k)
    {
        const int3 cell = column + int3(along) * k;
        if (any(cell < 0) || any(cell >= size))
            continue;
        const float distance = abs(dot(float3(cell) + 0.5 - voxel, along)) * slope;
        const uint coverage = (uint)(255.0 * (1.0 - saturate(distance * kVoxelCoverageFalloff)) + 0.5);
        if (coverage > 0)
            InterlockedMax(RWVoxelPackedTarget[uint3(cell)], (coverage << 24) | packedColour);
    }
#endif
}

// With several viewports drawn at once the vertex record carries the index.
#if NUM_MULTI_VIEWPORTS > 0
#define VOXEL_AXIS_INPUT
#define VOXEL_AXIS(v) (v).viewport
#else
#define VOXEL_AXIS_INPUT , uint voxelAxis : SV_ViewportArrayIndex
#define VOXEL_AXIS(v) voxelAxis
#endif

void RenderPackedVoxelPS(MaterialVertex v, bool frontFace : SV_IsFrontFace VOXEL_AXIS_INPUT)
{
    MaterialSurface s = EvaluateSurface(v, frontFace);
#ifdef USE_LIGHTING
    const float3 colour = ShadeForward(v, s).rgb;
#else
    const float3 colour = s.albedo;
#endif
    WritePackedVoxels(v.localPosition, VOXEL_AXIS(v), colour);
}

// ------------------------------------------------ Voxel cone geometry
// Two voxel volumes of 32-bit words, combined by atomic maximum of the
// whole word so that a voxel keeps its most covering surface: the shaded
// colour (red, green, blue bytes) and the normal ((n x 0.5 + 0.5) bytes),
// each under a coverage byte. Each triangle is rasterised on the viewport
// of the axis its face normal is largest along (ties between x and y go to
// y, z only when strictly largest); a pixel writes the two voxels of its
// column around the surface, weighted by how near the surface lies to each.
// The pixel stage has eight writable slots and the others are taken: the
// normal volume shares the last one with the deep opaque casters and the
// alpha fragments, which no voxel pass binds and which their own passes
// bind again before they draw.
RWTexture3D<uint> RWVoxelNormalTarget : RWVOXELNORMALTARGETBUFFER : register(u7);
// How far voxel and captured normals follow the corners' normals rather
// than the face's.
float CaptureNormalSmoothing : NORMALSMOOTHING;

uint DominantConeAxis(float3 n)
{
    n = abs(n);
    return (n.z > n.x && n.z > n.y) ? 2 : ((n.y >= n.x) ? 1 : 0);
}

// The face normal rides to the pixel stage in the previous-clip slot, which
// the voxel pass has no other use for, with the projection axis in w.
[maxvertexcount(3)]
void VoxelConeGS(triangle MaterialVertex input[3], inout TriangleStream<MaterialStreamVertex> stream)
{
    float3 unit[3];
    [unroll] for (uint k = 0; k < 3; ++k)
        unit[k] = WorldToVoxelUnit(input[k].worldPosition);
    float3 face = cross(unit[1] - unit[0], unit[2] - unit[0]);
    const float len = length(face);
    face = len > 0.0 ? face / len : float3(0, 0, 1);
    // The corners' normals say which side the face looks to.
    const float3 vertexNormal = mul(float4(input[0].worldNormal + input[1].worldNormal + input[2].worldNormal, 0.0),
                                    View).xyz;
    if (dot(face, vertexNormal) < 0.0)
        face = -face;
    const uint axis = DominantConeAxis(face);
    [unroll] for (uint i = 0; i < 3; ++i)
    {
        MaterialStreamVertex o = ToVoxelAxisVertex(input[i], unit[i], axis);
        o.previousClip = float4(face, float(axis));
        stream.Append(o);
    }
}

uint PackedVoxelNormal(float3 n)
{
    const uint3 c = (uint3)(saturate(n * 0.5 + 0.5) * 255.0);
    return c.x | (c.y << 8) | (c.z << 16);
}

void WriteConeVoxel(int3 cell, uint coverage, uint colour, uint normal)
{
#ifdef RENDER_TO_VOXELS_ENABLED
    const int3 size = int3(VoxelTargetResolution + 0.5);
    if (coverage == 0 || any(cell < 0) || any(cell >= size))
        return;
    InterlockedMax(RWVoxelPackedTarget[uint3(cell)], (coverage << 24) | colour);
    InterlockedMax(RWVoxelNormalTarget[uint3(cell)], (coverage << 24) | normal);
#endif
}

void RenderVoxelConePS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    MaterialSurface s = EvaluateSurface(v, frontFace);
    const float4 shaded = ShadeForward(v, s);
    const float3 face = v.previousClip.xyz;
    const uint axis = uint(v.previousClip.w + 0.5);
    // A mesh without normals keeps the face's.
    const float3 corner = mul(float4(v.worldNormal, 0.0), View).xyz;
    const float3 vertexNormal = dot(corner, corner) > 0.0 ? normalize(corner) : face;
    const float3 n = normalize(lerp(face, vertexNormal, saturate(CaptureNormalSmoothing)));
    const float3 voxel = v.localPosition * VoxelTargetResolution;
    const float t = axis == 0 ? voxel.x : (axis == 1 ? voxel.y : voxel.z);
    const float slice = floor(t), weight = t - slice;
    const int3 along = axis == 0 ? int3(1, 0, 0) : (axis == 1 ? int3(0, 1, 0) : int3(0, 0, 1));
    const int3 cell = int3(floor(voxel));
    const uint colour = (uint)(saturate(shaded.r) * 255.0) | ((uint)(saturate(shaded.g) * 255.0) << 8) |
                        ((uint)(saturate(shaded.b) * 255.0) << 16);
    const uint normal = PackedVoxelNormal(n);
    const float alpha = saturate(shaded.a);
    WriteConeVoxel(cell, (uint)(alpha * (1.0 - weight) * 255.0), colour, normal);
    WriteConeVoxel(cell + along, (uint)(alpha * weight * 255.0), colour, normal);
}

// Point generation: every covered pixel of the grid's projection along the
// triangle's dominant axis appends one point record. The voxel coordinates
// the geometry stage passes are the grid's unit cube with y flipped.
uint PackUnit1010102(float3 value)
{
    uint3 q = (uint3)(saturate(value) * 1023.0);
    return q.x | (q.y << 10) | (q.z << 20);
}

void RenderGeneratePointsPS(MaterialVertex v, bool frontFace : SV_IsFrontFace)
{
    MaterialSurface s = EvaluateSurface(v, frontFace);
#ifdef RENDER_TO_VOXELS_ENABLED
    float3 unit = float3(v.localPosition.x, 1.0 - v.localPosition.y, v.localPosition.z);
    if (any(unit < 0.0) || any(unit > 1.0))
        return;
    uint3 q = (uint3)(unit * 65535.0);
    uint slot = RWVoxelPointBuffer.IncrementCounter();
    RWVoxelPointBuffer[slot] = uint4(q.x | (q.y << 16), q.z | (((uint)MaterialIndex & 0xFF) << 16),
                                     PackUnit1010102(s.albedo), PackUnit1010102(s.normal * 0.5 + 0.5));
#endif
}

// ================================================== Scene-triangle capture
// One thread per triangle of the draw's geometry, read from the same
// buffers the vertex stage reads. The capture pass's view is the octree's
// world-to-grid transform and its projection the identity, so the corners
// and normals go through the view-projection into grid space.

CaptureCorner CaptureCornerAt(uint corner)
{
    MaterialVertex v = FetchVertex(corner, 0);
    CaptureCorner c;
    c.worldPosition = mul(float4(v.worldPosition, 1.0), ViewProjection).xyz;
    c.worldNormal = normalize(mul(float4(normalize(v.worldNormal), 0.0), ViewProjection).xyz);
    c.uv = v.uv.xy;
    c.colour = v.colour * CurrentMaterial.m_colour;
    return c;
}

// The corner normal blended from the face normal by the surface's normal
// smoothing: 0 gives flat faces, 1 the mesh's own normals.
float3 SmoothedCaptureNormal(float3 face, float3 vertexNormal)
{
    const float3 n = lerp(face, vertexNormal, saturate(CaptureNormalSmoothing));
    return dot(n, n) > 0.0 ? normalize(n) : face;
}

[numthreads(64, 1, 1)]
void CopyTriangleOctreeGeometryCS(uint3 id : SV_DispatchThreadID)
{
    uint triangleIndex = id.x;
    if (triangleIndex >= NumTriangles)
        return;
    CaptureCorner c0 = CaptureCornerAt(triangleIndex * 3);
    CaptureCorner c1 = CaptureCornerAt(triangleIndex * 3 + 1);
    CaptureCorner c2 = CaptureCornerAt(triangleIndex * 3 + 2);
    const float3 e1 = c1.worldPosition - c0.worldPosition;
    const float3 e2 = c2.worldPosition - c0.worldPosition;
    const float3 crossed = cross(dot(e1, e1) > 0.0 ? normalize(e1) : e1, dot(e2, e2) > 0.0 ? normalize(e2) : e2);
    const float3 face = dot(crossed, crossed) > 0.0 ? normalize(crossed) : float3(0.0, 0.0, 1.0);
    c0.worldNormal = SmoothedCaptureNormal(face, c0.worldNormal);
    c1.worldNormal = SmoothedCaptureNormal(face, c1.worldNormal);
    c2.worldNormal = SmoothedCaptureNormal(face, c2.worldNormal);
    CaptureTriangle(triangleIndex, c0, c1, c2, (uint)MaterialIndex, (uint)ObjectIndex);
}

// ============================================================= Techniques

#ifdef TESSELLATION_ENABLED
#define MATERIAL_SURFACE_STAGES                                                                                        \
    SetVertexShader(CompileShader(vs_5_0, MaterialVS()));                                                              \
    SetHullShader(CompileShader(hs_5_0, MaterialHS()));                                                                \
    SetDomainShader(CompileShader(ds_5_0, MaterialDS()));
#else
#define MATERIAL_SURFACE_STAGES                                                                                        \
    SetVertexShader(CompileShader(vs_5_0, MaterialVS()));                                                              \
    SetHullShader(NULL);                                                                                               \
    SetDomainShader(NULL);
#endif
#define MATERIAL_PLAIN_STAGES                                                                                          \
    SetVertexShader(CompileShader(vs_5_0, MaterialVS()));                                                              \
    SetHullShader(NULL);                                                                                               \
    SetDomainShader(NULL);

technique11 ColorNormal
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ColorNormalPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(CurrentRasterState);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 PickingMain
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PickingPS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(CurrentRasterState);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 LinesDefault
{
    pass P0
    {
        MATERIAL_PLAIN_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, LinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 LinesExpandedDefault
{
    pass P0
    {
        MATERIAL_PLAIN_STAGES
        SetGeometryShader(CompileShader(gs_5_0, LinesExpandedGS()));
        SetPixelShader(CompileShader(ps_5_0, LinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 PointsDefault
{
    pass P0
    {
        MATERIAL_PLAIN_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, LinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 ForwardZPrePass
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DepthOnlyPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(CurrentRasterState);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 Alpha
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ColorNormalPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(CurrentRasterState);
        SetDepthStencilState(DepthTestOnly, 0);
    }
}

technique11 AlphaOIT
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, AlphaOITPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(CurrentRasterState);
        SetDepthStencilState(DepthTestOnly, 0);
    }
}

technique11 Shadow
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ShadowPS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 PointShadow
{
    pass P0
    {
        MATERIAL_PLAIN_STAGES
        SetGeometryShader(CompileShader(gs_5_0, PointShadowGS()));
        SetPixelShader(CompileShader(ps_5_0, PointShadowCubePS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 DeepOpaqueShadow
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DeepOpaqueShadowPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(NoDepth, 0);
    }
}

technique11 DeferredGBufferPass
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DeferredGBufferPS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(CurrentRasterState);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 DeferredZPrePass
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DepthOnlyPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(CurrentRasterState);
        SetDepthStencilState(DepthTestAndWrite, 0);
    }
}

technique11 RenderPixelCountsPass
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderPixelCountsPS()));
        SetBlendState(AdditiveBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(NoDepth, 0);
    }
}

technique11 RenderPixelSamplesPass
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderPixelSamplesPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(NoDepth, 0);
    }
}

technique11 RenderNormalDepthSamplesPass
{
    pass P0
    {
        MATERIAL_SURFACE_STAGES
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderNormalDepthSamplesPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(NoDepth, 0);
    }
}

technique11 CopyTriangleOctreeGeometry
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, CopyTriangleOctreeGeometryCS()));
    }
}

technique11 RenderVoxelGeometry
{
    pass P0
    {
        MATERIAL_PLAIN_STAGES
        SetGeometryShader(CompileShader(gs_5_0, VoxelAxisGS()));
        SetPixelShader(CompileShader(ps_5_0, RenderPackedVoxelPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(NoDepth, 0);
    }
}

technique11 RenderVoxelGeometryWireframe
{
    pass P0
    {
        MATERIAL_PLAIN_STAGES
        SetGeometryShader(CompileShader(gs_5_0, VoxelAxisWireframeGS()));
        SetPixelShader(CompileShader(ps_5_0, RenderPackedVoxelPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(WireframeNoCulling);
        SetDepthStencilState(NoDepth, 0);
    }
}

technique11 RenderGeneratePoints
{
    pass P0
    {
        MATERIAL_PLAIN_STAGES
        SetGeometryShader(CompileShader(gs_5_0, VoxelGS()));
        SetPixelShader(CompileShader(ps_5_0, RenderGeneratePointsPS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(NoDepth, 0);
    }
}

technique11 RenderVoxelConeGeometry
{
    pass P0
    {
        MATERIAL_PLAIN_STAGES
        SetGeometryShader(CompileShader(gs_5_0, VoxelConeGS()));
        SetPixelShader(CompileShader(ps_5_0, RenderVoxelConePS()));
        SetBlendState(NoColourWrites, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(NoCulling);
        SetDepthStencilState(NoDepth, 0);
    }
}
