// The baked lighting generator's own passes: start rays from a camera map,
// from a lightmap laid out by the objects' lightmap coordinates or from the
// vertices of linked objects; the averaged sums of a bake; the filled and
// halved 8-bit map and its preview. The light transport is the tracer's.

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
// Depths at or beyond this hold no surface.
static const float kFarDepth = 0.999999;
// How far start points sit off their surface.
static const float kMapOffset = 0.001;
static const float kUvMapOffset = 0.005;
static const float kVertexOffset = 0.001;

float4x4 ViewInverse : VIEWINVERSE;
float2 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 ObjectWorld : OBJECTWORLD;
float4x4 World : WORLD;
uint AffectingObjectMask : AFFECTINGOBJECTMASK;
uint OutputOffset : OUTPUTOFFSET;
uint NumVertices : NUMVERTICES;
uint LightmapWidth : LIGHTMAPWIDTH;
uint LightmapHeight : LIGHTMAPHEIGHT;
float PreviousFrameWeight : PREVIOUSFRAMEWEIGHT;

AppendStructuredBuffer<RayInput> RWRayInputBuffer : RWRAYINPUTBUFFER;
StructuredBuffer<RayInput> RayInputBuffer : RAYINPUTBUFFER;
StructuredBuffer<float4> InPositionBuffer : INPOSITIONBUFFER;
StructuredBuffer<float4> InNormalBuffer : INNORMALBUFFER;
Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<uint4> ResultOutputBuffer : RESULTOUTPUTBUFFER;
RWTexture2D<float4> RWCurrentLightmap : RWCURRENTLIGHTMAP;
Texture2D<float4> PreviousResultLightmap : PREVIOUSRESULTLIGHTMAP;
Texture2D<float4> CurrentLightmap : CURRENTLIGHTMAP;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

float3 ToGrid(float3 p)
{
    return mul(float4(p, 1.0), WorldToGridTransform).xyz;
}

float3 ToGridNormal(float3 n)
{
    return normalize(mul(float4(n, 0.0), WorldToGridTransform).xyz);
}

bool InsideGrid(float3 g)
{
    return all(g > 0.0) && all(g < 1.0);
}

void AppendRay(float3 position, uint location, float3 normal)
{
    RayInput ray;
    ray.m_position = position;
    ray.m_location = location;
    ray.m_normal = normal;
    ray.m_triangleIndex = kEmptyLocation;
    ray.m_colour = float4(1.0, 1.0, 1.0, 1.0);
    ray.m_reprojectIndices = uint4(kEmptyLocation, kEmptyLocation, kEmptyLocation, kEmptyLocation);
    RWRayInputBuffer.Append(ray);
}

bool InsideMap(uint2 texel)
{
    return texel.x < LightmapWidth && texel.y < LightmapHeight;
}

// ---- Start rays -----------------------------------------------------------------

[numthreads(8, 8, 1)]
void GenerateCameraMapRaysCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 texel = id.xy;
    if (!InsideMap(texel))
        return;
    const float z = DepthBuffer.Load(int3(texel, 0));
    if (z >= kFarDepth)
        return;
    const float viewDepth = CameraBackProjectProperties.y / (z - CameraBackProjectProperties.x);
    const float2 ndc = float2(float(texel.x) / float(LightmapWidth), float(texel.y) / float(LightmapHeight)) * 2.0 - 1.0;
    const float3 viewPosition = float3(float2(ndc.x, -ndc.y) * InverseProjectionScale * viewDepth, viewDepth);
    const float3 world = mul(float4(viewPosition, 1.0), ViewInverse).xyz;
    const float3 n = normalize(mul(float4(NormalBuffer.Load(int3(texel, 0)).xyz * 2.0 - 1.0, 0.0), ViewInverse).xyz);
    const float3 g = ToGrid(world + kMapOffset * n);
    if (InsideGrid(g))
        AppendRay(g, texel.y * LightmapWidth + texel.x, ToGridNormal(n));
}

[numthreads(8, 8, 1)]
void GenerateLightMapRaysCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 texel = id.xy;
    if (!InsideMap(texel))
        return;
    const float4 position = PositionBuffer.Load(int3(texel, 0));
    if (position.w <= 0.0)
        return;
    const float3 n = normalize(NormalBuffer.Load(int3(texel, 0)).xyz);
    const float3 g = ToGrid(position.xyz + kUvMapOffset * n);
    if (InsideGrid(g))
        AppendRay(g, texel.y * LightmapWidth + texel.x, ToGridNormal(n));
}

// Each source's vertices own the slots after those of the sources before
// it, so that the sums of different objects never meet.
[numthreads(64, 1, 1)]
void GenerateVertexRaysCS(uint3 id : SV_DispatchThreadID)
{
    const uint v = id.x;
    if (v >= NumVertices)
        return;
    const float3 p = mul(float4(InPositionBuffer[v].xyz, 1.0), ObjectWorld).xyz;
    const float3 m = normalize(mul(float4(InNormalBuffer[v].xyz, 0.0), ObjectWorld).xyz);
    const float3 g = ToGrid(p + kVertexOffset * m);
    const float3 ng = ToGridNormal(m);
    if (InsideGrid(g))
        AppendRay(g + kVertexOffset * ng, OutputOffset + v, ng);
}

// ---- The lightmap UV layout -------------------------------------------------------

// The meshes' streams: packed 8-bit normals, and the second UV set, which
// holds the lightmap coordinates.
struct UvVertexIn
{
    float3 position : POSITION;
    float4 normal : NORMAL;
    float2 uv : TEXCOORD4;
};

struct UvVertexOut
{
    float4 position : SV_Position;
    float3 world : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

struct UvTargets
{
    float4 m_position : SV_Target0;
    float4 m_normal : SV_Target1;
};

// The objects' lightmap coordinates become the raster position, so that
// every covered texel learns the world point and normal it stands for.
UvVertexOut RenderLightmapUvsVS(UvVertexIn i)
{
    UvVertexOut o;
    o.position = float4(i.uv.x * 2.0 - 1.0, 1.0 - i.uv.y * 2.0, 0.5, 1.0);
    o.world = mul(float4(i.position, 1.0), World).xyz;
    o.normal = mul(float4(i.normal.xyz * 2.0 - 1.0, 0.0), World).xyz;
    return o;
}

UvTargets RenderLightmapUvsPS(UvVertexOut i)
{
    UvTargets o;
    o.m_position = float4(i.world, 1.0);
    o.m_normal = float4(normalize(i.normal), 0.0);
    return o;
}

// ---- Emitting the map -----------------------------------------------------------

// One thread per ray slot. The groups are laid out over the map's 8 x 8
// tiles, which keeps every side within the dispatch limits for the largest
// maps while still covering all W x H slots.
[numthreads(64, 1, 1)]
void EmitLightmapResultCS(uint3 group : SV_GroupID, uint index : SV_GroupIndex)
{
    const uint groupsAcross = (LightmapWidth + 7) / 8;
    const uint t = (group.y * groupsAcross + group.x) * 64 + index;
    if (t >= LightmapWidth * LightmapHeight)
        return;
    const uint location = RayInputBuffer[t].m_location;
    if (location == kEmptyLocation)
        return;
    const uint2 texel = uint2(location % LightmapWidth, location / LightmapWidth);
    const float4 s = float4(ResultOutputBuffer[location]);
    const float4 colour = float4(s.rgb / max(s.w, 0.00001), s.w < 1.0 ? 0.0 : 1.0);
    const float4 previous = PreviousResultLightmap.Load(int3(texel, 0));
    RWCurrentLightmap[texel] = colour + (previous - colour) * PreviousFrameWeight;
}

// Uncovered texels take the weighted mean of the covered texels within two
// texels; with none they stay empty.
[numthreads(8, 8, 1)]
void CleanupLightmapResultCS(uint3 id : SV_DispatchThreadID)
{
    const int2 texel = int2(id.xy);
    if (!InsideMap(id.xy))
        return;
    const float4 centre = CurrentLightmap.Load(int3(texel, 0));
    float4 sum = centre;
    float weight = centre.a > 0.0 ? 1.0 : 0.0;
    for (int dy = -2; dy <= 2; ++dy)
    {
        for (int dx = -2; dx <= 2; ++dx)
        {
            const int2 at = texel + int2(dx, dy);
            if (any(at < 0) || at.x >= int(LightmapWidth) || at.y >= int(LightmapHeight))
                continue;
            const float4 value = CurrentLightmap.Load(int3(at, 0));
            if (value.a <= 0.0)
                continue;
            const float2 d = float2(dx, dy) * 0.5;
            const float w = 0.1 * max(0.0, 1.0 - 0.5 * dot(d, d));
            sum += w * value;
            weight += w;
        }
    }
    RWCurrentLightmap[texel] = weight > 0.0 ? sum / weight : float4(0.0, 0.0, 0.0, 0.0);
}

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

QuadOut FullTargetVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = i.uv;
    return o;
}

// The 8-bit map keeps half the irradiance, so that up to 2 fits.
float4 CompressTo8BitPS(QuadOut i) : SV_Target0
{
    return CurrentLightmap.Load(int3(int2(i.position.xy), 0)) * float4(0.5, 0.5, 0.5, 1.0);
}

// The preview fills the quarter from the centre to 0.8 of the way to the
// top-right corner.
QuadOut PreviewVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy * 0.4 + 0.4, 0.0, 1.0);
    o.uv = i.uv;
    return o;
}

float4 CopyToScreenPS(QuadOut i) : SV_Target0
{
    const float red = CurrentLightmap.Sample(LinearClampSampler, i.uv).r;
    return float4(red, red, red, red);
}

technique11 GenerateCameraMapRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateCameraMapRaysCS())); }
}

technique11 GenerateLightMapRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateLightMapRaysCS())); }
}

technique11 GenerateVertexRays
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateVertexRaysCS())); }
}

technique11 EmitLightmapResult
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, EmitLightmapResultCS())); }
}

technique11 CleanupLightmapResult
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, CleanupLightmapResultCS())); }
}

technique11 RenderLightmapUvs
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderLightmapUvsVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderLightmapUvsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CompressTo8Bit
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, FullTargetVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CompressTo8BitPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CopyToScreen
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PreviewVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyToScreenPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
