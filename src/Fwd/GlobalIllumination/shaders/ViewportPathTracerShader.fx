// The viewport path tracer's own passes: one eye ray per G-buffer pixel,
// compacted per 8 x 8 group; the per-pixel average of the tracer's sums;
// the averaged image drawn over the layer.

struct RayInput
{
    float3 m_position;
    uint m_location;
    float3 m_normal;
    uint m_triangleIndex;
    float4 m_colour;
    uint4 m_reprojectIndices;
};

static const uint kEmptyLocation = 0xFFFFFFFF;
static const uint kGroupSide = 8;
static const uint kGroupRays = kGroupSide * kGroupSide;
// How far the ray origin sits off the surface, along the normal, in world
// units and then again in grid units.
static const float kSurfaceOffset = 0.005;
// A grid point that moved more than this, or a G-buffer alpha (the object
// code) that changed by more than one step of 1/512, starts the pixel again.
static const float kMovedDistance = 0.001;
static const float kObjectCodeStep = 0.001953125;

uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;
uint NumOctreeLevels : NUMOCTREELEVELS;
uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;
bool UseWorldSpacePositionBuffer : USEWORLDSPACEPOSITIONBUFFER;
float PreviousFrameWeight : PREVIOUSFRAMEWEIGHT;
float CurrentTime : CURRENTTIME;
float4x4 View : VIEW;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 Projection : PROJECTION;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 ReprojectTransform : REPROJECTTRANSFORM;
float3 CameraPosition : EYEPOSITION;
float2 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
uint OutputOffset : OUTPUTOFFSET;
uint AffectingObjectMask : AFFECTINGOBJECTMASK;
uint LightmapWidth : LIGHTMAPWIDTH;
uint LightmapHeight : LIGHTMAPHEIGHT;
uint TotalNumIterations : TOTALNUMITERATIONS;
float DirectIlluminationScale : DIRECTILLUMINATIONSCALE;
float IndirectIlluminationScale : INDIRECTILLUMINATIONSCALE;
// Set while the tracer holds sums: before its first trace there are none
// to clear.
bool ClearMovedResults : CLEARMOVEDRESULTS;

Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> MotionBuffer : MOTIONBUFFER;
Texture2D<float4> WorldSpacePositionBuffer : WORLDSPACEPOSITIONBUFFER;
Texture2D<uint> TriangleIndexBuffer : TRIANGLEINDEXBUFFER;
Texture2D<float4> PreviousPositionIdTexture : PREVIOUSPOSITIONIDTEXTURE;
RWTexture2D<float4> RWPositionIdTexture : RWPOSITIONIDTEXTURE;
Texture2D<uint> PreviousRayIndexMapTexture : PREVIOUSRAYINDEXMAPTEXTURE;
RWTexture2D<uint> RWRayIndexMapTexture : RWRAYINDEXMAPTEXTURE;
Texture2D<uint> RayIndexMapTexture : RAYINDEXMAPTEXTURE;
RWStructuredBuffer<RayInput> RWRayInputBuffer : RWRAYINPUTBUFFER;
StructuredBuffer<RayInput> RayInputBuffer : RAYINPUTBUFFER;
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER;
RWStructuredBuffer<uint4> RWResultOutputBuffer : RWRESULTOUTPUTBUFFER;
StructuredBuffer<uint4> ResultOutputBuffer : RESULTOUTPUTBUFFER;
RWTexture2D<float4> RWCurrentLightmap : RWCURRENTLIGHTMAP;
Texture2D<float4> PreviousResultLightmap : PREVIOUSRESULTLIGHTMAP;
Texture2D<float4> CurrentLightmap : CURRENTLIGHTMAP;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState PointClampSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

groupshared uint g_validRays;
groupshared uint g_base;

struct EyeSample
{
    float3 m_grid;
    float3 m_gridNormal;
    bool m_valid;
};

EyeSample SampleSurface(uint2 pixel)
{
    float3 n = normalize(NormalBuffer.Load(int3(pixel, 0)).xyz * 2.0 - 1.0);
    float3 p;
    if (UseWorldSpacePositionBuffer)
    {
        p = WorldSpacePositionBuffer.Load(int3(pixel, 0)).xyz;
    }
    else
    {
        const float depth = DepthBuffer.Load(int3(pixel, 0));
        // Through the pixel's centre, where its depth was taken: its corner
        // would start every ray half a pixel up and left of the surface the
        // pixel shows, outside the grid along an edge of it.
        const float u = ((float(pixel.x) + 0.5) / float(LightmapWidth)) * 2.0 - 1.0;
        const float v = ((float(pixel.y) + 0.5) / float(LightmapHeight)) * 2.0 - 1.0;
        const float z = CameraBackProjectProperties.y / (depth - CameraBackProjectProperties.x);
        const float3 viewPosition = float3(u * InverseProjectionScale.x * z, -v * InverseProjectionScale.y * z, z);
        p = mul(float4(viewPosition, 1.0), ViewInverse).xyz;
        n = normalize(mul(float4(n, 0.0), ViewInverse).xyz);
    }
    p += kSurfaceOffset * n;
    EyeSample s;
    s.m_grid = mul(float4(p, 1.0), WorldToGridTransform).xyz;
    s.m_gridNormal = normalize(mul(float4(n, 0.0), WorldToGridTransform).xyz);
    s.m_valid = all(s.m_grid > 0.0) && all(s.m_grid < 1.0);
    return s;
}

[numthreads(8, 8, 1)]
void GenerateEyeRaysCS(uint3 id : SV_DispatchThreadID, uint flat : SV_GroupIndex)
{
    if (flat == 0)
        g_validRays = 0;
    GroupMemoryBarrierWithGroupSync();

    const uint2 pixel = id.xy;
    const bool inside = pixel.x < LightmapWidth && pixel.y < LightmapHeight;
    RayInput ray;
    ray.m_position = float3(-1000.0, -1000.0, -1000.0);
    ray.m_location = kEmptyLocation;
    ray.m_normal = float3(0.0, 0.0, 1.0);
    ray.m_triangleIndex = 0;
    ray.m_colour = float4(1.0, 1.0, 1.0, 1.0);
    ray.m_reprojectIndices = uint4(0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF);
    bool changed = false;
    float objectCode = 0.0;
    float3 grid = float3(0.0, 0.0, 0.0);
    if (inside)
    {
        objectCode = NormalBuffer.Load(int3(pixel, 0)).w;
        const EyeSample s = SampleSurface(pixel);
        grid = s.m_grid;
        if (s.m_valid)
        {
            ray.m_position = s.m_grid + kSurfaceOffset * s.m_gridNormal;
            ray.m_location = pixel.y * LightmapWidth + pixel.x;
            ray.m_normal = s.m_gridNormal;
            ray.m_triangleIndex = TriangleIndexBuffer.Load(int3(pixel, 0));
            uint ignored;
            InterlockedAdd(g_validRays, 1u, ignored);
            const float4 previous = PreviousPositionIdTexture.Load(int3(pixel, 0));
            changed = distance(s.m_grid, previous.xyz) > kMovedDistance ||
                      abs(objectCode - previous.w) > kObjectCodeStep;
        }
        RWPositionIdTexture[pixel] = float4(grid, objectCode);
    }

    GroupMemoryBarrierWithGroupSync();
    if (flat == 0 && g_validRays != 0)
    {
        uint base;
        InterlockedAdd(RWCounterBuffer[0], kGroupRays, base);
        g_base = base;
    }
    GroupMemoryBarrierWithGroupSync();

    uint slot = kEmptyLocation;
    if (g_validRays != 0)
    {
        slot = g_base + flat;
        RWRayInputBuffer[slot] = ray;
    }
    if (inside)
    {
        RWRayIndexMapTexture[pixel] = slot;
        if (changed && ClearMovedResults)
            RWResultOutputBuffer[pixel.y * LightmapWidth + pixel.x] = uint4(0, 0, 0, 0);
    }
}

[numthreads(8, 8, 1)]
void EmitLightmapResultCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 pixel = id.xy;
    if (pixel.x >= LightmapWidth || pixel.y >= LightmapHeight)
        return;
    float4 texel = float4(0.0, 0.0, 0.0, 0.0);
    const uint slot = RayIndexMapTexture.Load(int3(pixel, 0));
    if (slot != kEmptyLocation)
    {
        // Empty rays of a group that kept its slots carry no location: they
        // stay black instead of reading far past the sums.
        const uint location = RayInputBuffer[slot].m_location;
        if (location != kEmptyLocation)
        {
            const float4 s = float4(ResultOutputBuffer[location]);
            texel = float4(s.rgb / max(s.w, 0.00001), s.w < 1.0 ? 0.0 : 1.0);
        }
    }
    RWCurrentLightmap[pixel] = texel;
}

struct ScreenIn
{
    float3 position : POSITION;
};

struct ScreenOut
{
    float4 position : SV_Position;
};

ScreenOut ScreenVS(ScreenIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

float4 CopyToScreenPS(ScreenOut i) : SV_Target0
{
    const int3 pixel = int3(int2(i.position.xy), 0);
    const float4 lightmap = CurrentLightmap.Load(pixel);
    return float4(lightmap.rgb * IndirectIlluminationScale, NormalBuffer.Load(pixel).w);
}

technique11 GenerateEyeRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateEyeRaysCS())); }
}

technique11 EmitLightmapResult
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, EmitLightmapResultCS())); }
}

technique11 CopyToScreen
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyToScreenPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
