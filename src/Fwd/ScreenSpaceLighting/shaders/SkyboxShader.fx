// The skybox: the box that shows the cube map around the scene (forward and
// G-buffer forms, plain and stereo), the fills that project the source image
// (dual paraboloid, spherical, equirectangular, or a cube) onto the box as it
// is drawn into each cube face, the blurs of the finished cube (a variable
// blur of the faces and the blurred mip chain, both drawn once into all six
// slices through the geometry stage), the blur of the dual-paraboloid source,
// and the environment lighting of the deferred tiles that ask for it.
//
// Cube directions follow the usual face order +X, -X, +Y, -Y, +Z, -Z, with
// texture row 0 at the top of each face.

#include "ShaderSharedStructures.h"

#define ACTIVE_TILE_FLAGS(tile) TileInfos[tile].m_materialFlags
#define ACTIVE_TILE_LISTED_COUNT() TileInfoCount.Load(0)

// A listed tile of a layer, as the deferred renderer lists them (56 bytes).
struct SkyboxTileInfo
{
    float3 m_worldMinPos;
    float3 m_worldMaxPos;
    float m_minDepth;
    float m_maxDepth;
    uint2 m_tilePixelPosition;
    uint m_samplesOffset;
    uint m_samplesCount;
    uint m_materialFlags;
    uint m_pad;
};
StructuredBuffer<SkyboxTileInfo> TileInfos : DEFERREDTILEINFOBUFFER;
ByteAddressBuffer TileInfoCount : DEFERREDTILEINFOCOUNTBUFFER;

#include "ActiveTileDispatch.h"

static const float kPi = 3.14159265358979;
// An environment-mapped material in the tile.
static const uint kEnvironmentMappedTile = MATERIAL_FLAG_ENVMAPS;
// The coarsest level of the cube: the light the environment gives a normal.
static const float kEnvironmentLevel = 5.0;

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 PreviousWorldViewProjection : PREVIOUSWORLDVIEWPROJECTION;
int ObjectIndex : OBJECTINDEX;
int MaterialIndex : MATERIALINDEX;
int CurrentEyeIndex : CURRENTEYEINDEX;

float SkyboxBrightness : SKYBOXBRIGHTNESS;
float SkyboxSize : SKYBOXSIZE;
float DualParaboloidBrightness : DUALPARABOLOIDBRIGHTNESS;
float4x4 SkyboxUVTransform : SKYBOXUVTRANSFORM;
float2 SkyboxUVOffset : SKYBOXUVOFFSET;
float2 SkyboxUVScale : SKYBOXUVSCALE;
float BlurAmount : BLURAMOUNT;
float Brightness : BRIGHTNESS;

TextureCube<float4> SkyboxCubeMap : SKYBOXCUBEMAP;
TextureCube<float4> SkyboxRightCubeMap : SKYBOXRIGHTCUBEMAP;
TextureCube<float4> SourceCubeMap : SOURCECUBEMAP;
Texture2D<float4> DualParaboloidMap : DUALPARABOLOIDMAP;

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float4> BakedShadowBuffer : BAKEDSHADOWBUFFER;
StructuredBuffer<uint> TileSamples : TILEMSAACOUNTSBUFFER;
RWStructuredBuffer<uint2> RWLighting : RWLIGHTINGMSAABUFFER;
StructuredBuffer<MaterialProperties> Materials : MATERIALPARAMETERSBUFFER;
int UseBakedShadow : USEBAKEDSHADOWMAPWITHENVMAP;

// Bilinear within a level, the level itself chosen by point.
SamplerState SkyboxSampler { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState WrapSampler { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = WRAP; AddressV = WRAP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState BoxDepth { DepthEnable = TRUE; DepthFunc = LESS; DepthWriteMask = ZERO; StencilEnable = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

// ---- The box ----------------------------------------------------------------

struct BoxIn
{
    float3 position : POSITION;
};

struct BoxOut
{
    float4 position : SV_Position;
    float3 direction : TEXCOORD0;
    float4 current : TEXCOORD1;
    float4 previous : TEXCOORD2;
};

BoxOut BoxVS(BoxIn i)
{
    BoxOut o;
    const float4 p = float4(i.position * SkyboxSize, 1.0);
    o.position = mul(p, WorldViewProjection);
    o.direction = i.position;
    o.current = o.position;
    o.previous = mul(p, PreviousWorldViewProjection);
    return o;
}

// The fill samples the source along the corner as the source-scale
// transform turns it (a negative scale mirrors the image).
BoxOut FillVS(BoxIn i)
{
    BoxOut o = BoxVS(i);
    o.direction = mul(float4(i.position, 1.0), SkyboxUVTransform).xyz;
    return o;
}

float4 SampleDisplay(float3 direction, bool stereo)
{
    if (stereo && CurrentEyeIndex != 0)
        return SkyboxRightCubeMap.SampleLevel(SkyboxSampler, direction, 0);
    return SkyboxCubeMap.SampleLevel(SkyboxSampler, direction, 0);
}

float4 DisplayColour(BoxOut i, bool stereo)
{
    const float4 c = SampleDisplay(i.direction, stereo);
    return float4(c.rgb * SkyboxBrightness, c.a);
}

float4 RenderSkyboxPS(BoxOut i) : SV_Target { return DisplayColour(i, false); }
float4 RenderStereoSkyboxPS(BoxOut i) : SV_Target { return DisplayColour(i, true); }

struct SkyboxGBuffer
{
    float4 colour : SV_Target0;
    float4 normal : SV_Target1;
    float4 specular : SV_Target2;
    float4 baked : SV_Target3;
    float4 motion : SV_Target4;
};

// The sky as the deferred renderer reads a surface: full coverage, the
// direction as its normal, and its colour as baked light of an unlit object
// (a negative object code), which the composition shows as it is.
SkyboxGBuffer GBufferOf(BoxOut i, bool stereo)
{
    const float4 c = DisplayColour(i, stereo);
    const float3 dx = ddx(i.direction);
    const float3 dy = ddy(i.direction);
    SkyboxGBuffer o;
    o.colour = float4(c.rgb, 1.0);
    o.normal = float4(normalize(i.direction), float(MaterialIndex));
    o.specular = float4(0.0, 0.0, max(dot(dx, dx), dot(dy, dy)), 0.0);
    o.baked = float4(c.rgb, -float(((uint)ObjectIndex & 31u) + 1u));
    const float2 current = i.current.xy / max(i.current.w, 1e-6);
    const float2 previous = i.previous.xy / max(i.previous.w, 1e-6);
    o.motion = float4(current - previous, 0.0, 0.0);
    return o;
}

SkyboxGBuffer RenderSkyboxGBufferPS(BoxOut i) { return GBufferOf(i, false); }
SkyboxGBuffer RenderStereoSkyboxGBufferPS(BoxOut i) { return GBufferOf(i, true); }

// ---- The fills ----------------------------------------------------------------

float4 SampleSource(float2 uv)
{
    const float4 c = DualParaboloidMap.SampleLevel(SkyboxSampler, uv * SkyboxUVScale + SkyboxUVOffset, 0);
    return float4(c.rgb * DualParaboloidBrightness, c.a);
}

// Front hemisphere (z > 0) in the left half of the image, back in the right.
float4 FillDualParaboloidPS(BoxOut i) : SV_Target
{
    const float3 d = normalize(i.direction);
    float u;
    float y;
    if (d.z > 0.0)
    {
        u = 0.5 * (d.x / (2.0 * (1.0 + d.z)) + 0.5);
        y = d.y / (2.0 * (1.0 + d.z)) + 0.5;
    }
    else
    {
        u = 1.0 - 0.5 * (d.x / (2.0 * (1.0 - d.z)) + 0.5);
        y = d.y / (2.0 * (1.0 - d.z)) + 0.5;
    }
    return SampleSource(float2(u, 1.0 - y));
}

float4 FillSphericalPS(BoxOut i) : SV_Target
{
    const float3 d = normalize(i.direction);
    return SampleSource(float2(atan2(-d.z, d.x) / (2.0 * kPi) + 0.5, 0.5 - asin(clamp(d.y, -1.0, 1.0)) / kPi));
}

float4 FillEquirectangularPS(BoxOut i) : SV_Target
{
    const float3 d = normalize(i.direction);
    return SampleSource(float2(atan2(d.x, -d.z) / (2.0 * kPi) + 0.5, 1.0 - acos(clamp(d.y, -1.0, 1.0)) / kPi));
}

float4 FillCubemapPS(BoxOut i) : SV_Target
{
    const float4 c = SourceCubeMap.SampleLevel(SkyboxSampler, normalize(i.direction), 0);
    return float4(c.rgb * DualParaboloidBrightness, c.a);
}

// ---- Blurs over the six faces ---------------------------------------------------

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut QuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

struct FaceOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    uint face : SV_RenderTargetArrayIndex;
};

[maxvertexcount(18)]
void CubeFacesGS(triangle QuadOut input[3], inout TriangleStream<FaceOut> stream)
{
    for (uint face = 0; face < 6; ++face)
    {
        for (uint k = 0; k < 3; ++k)
        {
            FaceOut o;
            o.position = input[k].position;
            o.uv = input[k].uv;
            o.face = face;
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

// The direction through (u, v) of a face, and the face's two tangent axes
// (the directions u and v grow along).
void FaceFrame(uint face, out float3 major, out float3 uAxis, out float3 vAxis)
{
    if (face == 0)      { major = float3(1, 0, 0);  uAxis = float3(0, 0, -1); vAxis = float3(0, -1, 0); }
    else if (face == 1) { major = float3(-1, 0, 0); uAxis = float3(0, 0, 1);  vAxis = float3(0, -1, 0); }
    else if (face == 2) { major = float3(0, 1, 0);  uAxis = float3(1, 0, 0);  vAxis = float3(0, 0, 1); }
    else if (face == 3) { major = float3(0, -1, 0); uAxis = float3(1, 0, 0);  vAxis = float3(0, 0, -1); }
    else if (face == 4) { major = float3(0, 0, 1);  uAxis = float3(1, 0, 0);  vAxis = float3(0, -1, 0); }
    else                { major = float3(0, 0, -1); uAxis = float3(-1, 0, 0); vAxis = float3(0, -1, 0); }
}

float3 FaceDirection(uint face, float2 uv, out float3 uAxis, out float3 vAxis)
{
    float3 major;
    FaceFrame(face, major, uAxis, vAxis);
    return major + uAxis * (uv.x * 2.0 - 1.0) + vAxis * (uv.y * 2.0 - 1.0);
}

uint FaceSize(TextureCube<float4> cube)
{
    uint width;
    uint height;
    cube.GetDimensions(width, height);
    return max(width, 1u);
}

// 11 x 11 samples at steps of the blur amount in face texels.
float4 VariableBlurCubemapPS(FaceOut i) : SV_Target
{
    float3 uAxis;
    float3 vAxis;
    const float3 d = FaceDirection(i.face, i.uv, uAxis, vAxis);
    const float s = BlurAmount / float(FaceSize(SkyboxCubeMap));
    float4 sum = float4(0, 0, 0, 0);
    for (int a = -5; a <= 5; ++a)
    {
        for (int b = -5; b <= 5; ++b)
            sum += SkyboxCubeMap.SampleLevel(SkyboxSampler, d + uAxis * (a * s) + vAxis * (b * s), 0);
    }
    return sum / 121.0;
}

// One mip from the one above: 9 x 9 tent-weighted samples four source texels
// apart (the weights of a row sum to 5, so 0.04 normalises the square).
float4 BlurCubemapPS(FaceOut i) : SV_Target
{
    float3 uAxis;
    float3 vAxis;
    const float3 d = FaceDirection(i.face, i.uv, uAxis, vAxis);
    const float s = 4.0 / float(FaceSize(SkyboxCubeMap));
    float4 sum = float4(0, 0, 0, 0);
    for (int a = -4; a <= 4; ++a)
    {
        for (int b = -4; b <= 4; ++b)
        {
            const float w = (1.0 - 0.2 * abs(a)) * (1.0 - 0.2 * abs(b));
            sum += w * SkyboxCubeMap.SampleLevel(SkyboxSampler, d + uAxis * (a * s) + vAxis * (b * s), 0);
        }
    }
    return sum * 0.04;
}

// ---- The dual-paraboloid source blur ------------------------------------------------

float4 BlurDualParaboloidPS(QuadOut i) : SV_Target
{
    const float s = BlurAmount / 512.0;
    float4 sum = float4(0, 0, 0, 0);
    for (int a = -5; a <= 5; ++a)
    {
        for (int b = -5; b <= 5; ++b)
            sum += DualParaboloidMap.SampleLevel(WrapSampler, i.uv + float2(a * s, b * s), 0);
    }
    return sum / 121.0;
}

// ---- Environment lighting of the deferred tiles ---------------------------------------

[numthreads(64, 1, 1)]
void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, kEnvironmentMappedTile);
}

// Adds the cube's light along each environment-mapped sample's normal,
// times its albedo and "Brightness", to the tile's lighting samples (one
// group a listed tile, its threads striding over the tile's samples). The
// G-buffer is read at the sample's pixel: single-sampled layers only, a
// multisampled layer binds no plain targets and is left as it is.
[numthreads(8, 8, 1)]
void ApplyEnvmapCS(uint3 group : SV_GroupID, uint threadIndex : SV_GroupIndex)
{
    uint tile;
    if (!ActiveTileOfGroup(group, tile))
        return;
    const SkyboxTileInfo info = TileInfos[tile];
    for (uint j = threadIndex; j < info.m_samplesCount; j += 64)
    {
        const uint index = info.m_samplesOffset + j;
        const uint pixelInTile = TileSamples[index] & 63u;
        const int3 pixel = int3(info.m_tilePixelPosition + uint2(pixelInTile % 8, pixelInTile / 8), 0);
        const float4 normal = NormalBuffer.Load(pixel);
        if (dot(normal.xyz, normal.xyz) < 1e-8)
            continue;
        if ((Materials[uint(max(normal.w, 0.0))].m_flag & MATERIAL_FLAG_ENVMAPS) == 0)
            continue;
        const float3 albedo = ColourBuffer.Load(pixel).rgb;
        float3 light = SkyboxCubeMap.SampleLevel(SkyboxSampler, normalize(normal.xyz), kEnvironmentLevel).rgb;
        if (UseBakedShadow != 0)
            light *= BakedShadowBuffer.Load(pixel).r;
        const uint2 packed = RWLighting[index];
        const float4 before = float4(f16tof32(packed.x), f16tof32(packed.x >> 16), f16tof32(packed.y),
                                     f16tof32(packed.y >> 16));
        const float4 after = before + float4(albedo * light * Brightness, 0.0);
        RWLighting[index] = uint2(f32tof16(after.x) | (f32tof16(after.y) << 16),
                                  f32tof16(after.z) | (f32tof16(after.w) << 16));
    }
}

// ---- Techniques, in their fixed order ---------------------------------------------------

#define BOX_TECHNIQUE(name, vs, ps) \
    technique11 name { pass P0 { \
        SetVertexShader(CompileShader(vs_5_0, vs())); SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(BoxDepth, 0); \
        SetRasterizerState(NoCull); } }

#define CUBE_TECHNIQUE(name, ps) \
    technique11 name { pass P0 { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(CompileShader(gs_5_0, CubeFacesGS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); } }

BOX_TECHNIQUE(RenderSkybox, BoxVS, RenderSkyboxPS)
BOX_TECHNIQUE(RenderStereoSkybox, BoxVS, RenderStereoSkyboxPS)
BOX_TECHNIQUE(RenderSkyboxGBuffer, BoxVS, RenderSkyboxGBufferPS)
BOX_TECHNIQUE(RenderStereoSkyboxGBuffer, BoxVS, RenderStereoSkyboxGBufferPS)
BOX_TECHNIQUE(FillSkyboxDualParabaloid, FillVS, FillDualParaboloidPS)
BOX_TECHNIQUE(FillSkyboxSpherical, FillVS, FillSphericalPS)
BOX_TECHNIQUE(FillSkyboxEquirectangular, FillVS, FillEquirectangularPS)
BOX_TECHNIQUE(FillSkyboxCubemap, FillVS, FillCubemapPS)
CUBE_TECHNIQUE(BlurCubemap, BlurCubemapPS)
CUBE_TECHNIQUE(VariableBlurCubemap, VariableBlurCubemapPS)

technique11 ApplyEnvmap
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ApplyEnvmapCS())); }
}

technique11 AnalyseTiles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, AnalyseTilesCS())); }
}

technique11 BlurDualParabaloid
{
    pass P0 {
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, BlurDualParaboloidPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
