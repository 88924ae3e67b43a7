// Particles as one soft merged surface: each particle is splatted as a
// small sphere-shaped sprite into screen buffers of colour coverage, view
// depth and normal; depth and normal are smoothed by an edge-aware blur and
// a full-screen pass shades the merged surface, lit from straight above and
// optionally shadowed by one light whose map is splatted the same way.

#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifePrevBuffer : POSITIONLIFEPREVBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<float4> MotionBuffer : MOTIONBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<uint> SortIndexBuffer : SORTINDEXBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

Texture2D<float4> BlobColourBuffer : BLOBCOLOURBUFFER;
Texture2D<float4> BlobNormalBuffer : BLOBNORMALBUFFER;
Texture2D<float> BlobDepthBuffer : BLOBDEPTHBUFFER;
Texture2D<float> BlobShadowMap : BLOBSHADOWMAP;

float4x4 WorldView : WORLDVIEW;
float4x4 Projection : PROJECTION;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 BlobShadowTransform : BLOBSHADOWTRANSFORM;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE = float2(1.0, 1.0);

uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0 = 0xffffffff;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1 = 0xffffffff;
uint NumParticles : NUMPARTICLES;
int SortEnabled : SORTENABLED;
uint RenderBufferWidth : RENDERBUFFERWIDTH;
uint RenderBufferHeight : RENDERBUFFERHEIGHT;

float ParticleAlpha : PARTICLEALPHA = 1.0;
float ParticleSize : PARTICLESIZE = 1.0;
float LuminanceRandomness : LUMINANCERANDOMNESS;
float TimeDelta : TIMEDELTA;
float BlobCutoff : BLOBCUTOFF;
float AlphaScale : ALPHASCALE = 1.0;

// Colour and normal blend over what is there, the nearest depth wins, and
// the alpha channels add up the coverage.
BlendState BlobAccumulationBlend
{
    IndependentBlendEnable = TRUE;
    BlendEnable[0] = TRUE;
    SrcBlend[0] = SRC_ALPHA;
    DestBlend[0] = INV_SRC_ALPHA;
    BlendOp[0] = ADD;
    SrcBlendAlpha[0] = ONE;
    DestBlendAlpha[0] = ONE;
    BlendOpAlpha[0] = ADD;
    BlendEnable[1] = TRUE;
    SrcBlend[1] = ONE;
    DestBlend[1] = ONE;
    BlendOp[1] = MIN;
    SrcBlendAlpha[1] = ONE;
    DestBlendAlpha[1] = ONE;
    BlendOpAlpha[1] = ADD;
    BlendEnable[2] = TRUE;
    SrcBlend[2] = SRC_ALPHA;
    DestBlend[2] = INV_SRC_ALPHA;
    BlendOp[2] = ADD;
    SrcBlendAlpha[2] = ONE;
    DestBlendAlpha[2] = ONE;
    BlendOpAlpha[2] = ADD;
};
BlendState MinimumBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = MIN;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = MIN;
};
BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState LinearBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = SRC_ALPHA;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCull { CullMode = NONE; };

#define MIN_ALPHA 1e-7
#define MIN_RADIUS 1e-5
#define MIN_COVERAGE 1e-5
#define BLUR_TAPS 6
#define NO_DEPTH 10000.0

// ---- Splat -------------------------------------------------------------------

// One sprite per point the splat draws, in draw order: the particle's view
// position and radius, and its colour with the renderer's alpha. A particle
// that does not draw keeps radius 0. Gathered by a compute pass, so that
// the geometry stage reads one buffer in order instead of four particle
// buffers in the depth sort's scattered order.
struct BlobSprite
{
    float4 viewRadius;
    float4 colour;
};

RWStructuredBuffer<BlobSprite> RWSpriteBuffer : RWBLOBSPRITEBUFFER;
StructuredBuffer<BlobSprite> SpriteBuffer : BLOBSPRITEBUFFER;
// The depth sort's draw arguments: element 0 is the number of sorted points.
StructuredBuffer<uint> SortedCountBuffer : BLOBSORTEDCOUNTBUFFER;

struct PointIndex
{
    uint index : PARTICLEINDEX;
};

struct SplatVertex
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    // Corner coordinates 0..1, the view depth and the radius.
    float4 corner : TEXCOORD0;
};

struct SplatOutput
{
    float4 colour : SV_Target0;
    float4 depth : SV_Target1;
    float4 normal : SV_Target2;
};

uint MaterialOf(uint index)
{
    return min(PropertyBuffer[index].m_materialIndex & PARTICLE_MATERIAL_MASK, MAX_PARTICLE_MATERIALS - 1);
}

bool EmitterRendered(uint e)
{
    return e < 32 ? ((RenderedEmitterMask0 >> e) & 1u) != 0u : ((RenderedEmitterMask1 >> (e - 32)) & 1u) != 0u;
}

// The sprite of the particle a drawn point shows, by the tests and values
// the splat draws it with; radius 0 when it draws nothing.
void SplatSprite(uint i, out BlobSprite sprite)
{
    sprite.viewRadius = float4(0.0, 0.0, 0.0, 0.0);
    sprite.colour = float4(0.0, 0.0, 0.0, 0.0);
    if (i >= NumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[i];
    const uint e = MaterialOf(i);
    // A free slot keeps whatever colour it last had: it must not draw.
    if (!EmitterRendered(e) || !(positionLife.w > 0.0))
        return;
    const float4 shaded = UnpackHalf4(ShadedColourBuffer[i]);
    const float alpha = shaded.a * ParticleAlpha;
    const float r = max(ParticleMaterialBuffer[e].m_particleSize * ParticleSize * shaded.a * 0.1, 0.0);
    if (!(alpha > MIN_ALPHA) || !(r > MIN_RADIUS))
        return;
    sprite.viewRadius = float4(mul(float4(positionLife.xyz, 1.0), WorldView).xyz, r);
    sprite.colour = float4(shaded.rgb, alpha);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateSplatSprites(uint3 id : SV_DispatchThreadID)
{
    const uint k = FoldedIndexOfThread(id, NumParticles);
    if (k >= NumParticles || (SortEnabled != 0 && k >= SortedCountBuffer[0]))
        return;
    BlobSprite sprite;
    SplatSprite(SortEnabled != 0 ? SortIndexBuffer[k] : k, sprite);
    RWSpriteBuffer[k] = sprite;
}

PointIndex PointSpriteVS(uint id : SV_VertexID)
{
    PointIndex o;
    o.index = id;
    return o;
}

void EmitSplat(float3 view, float r, float4 colour, inout TriangleStream<SplatVertex> stream)
{
    [unroll] for (uint corner = 0; corner < 4; ++corner)
    {
        const float2 unit = float2((corner & 1u) != 0u ? 1.0 : -1.0, (corner & 2u) != 0u ? 1.0 : -1.0);
        SplatVertex v;
        v.position = mul(float4(view + float3(unit * r, 0.0), 1.0), Projection);
        v.position.z -= 0.0001 * v.position.w;
        v.colour = colour;
        v.corner = float4(unit * 0.5 + 0.5, view.z, r);
        stream.Append(v);
    }
}

// The splat of a gathered sprite, in the draw order the sprites were
// gathered in.
[maxvertexcount(4)]
void SplatSpriteGS(point PointIndex input[1], inout TriangleStream<SplatVertex> stream)
{
    const BlobSprite sprite = SpriteBuffer[input[0].index];
    if (!(sprite.viewRadius.w > MIN_RADIUS))
        return;
    EmitSplat(sprite.viewRadius.xyz, sprite.viewRadius.w, sprite.colour, stream);
}


SplatOutput SplatPS(SplatVertex v)
{
    const float2 p = v.corner.xy * 2.0 - 1.0;
    const float q = dot(p, p);
    const float weight = v.colour.a * max(1.0 - q, 0.0);
    if (weight < MIN_COVERAGE)
        discard;
    const float a = saturate(weight);
    SplatOutput o;
    o.colour = float4(v.colour.rgb, a);
    o.depth = (v.corner.z + 0.707 * v.corner.w * sqrt(max(1.0 - 0.707 * q, 0.0))).xxxx;
    o.normal = float4(normalize(float3(p, 1.0)), a);
    return o;
}

float4 SplatShadowPS(SplatVertex v) : SV_Target
{
    const float2 p = v.corner.xy * 2.0 - 1.0;
    const float q = dot(p, p);
    if (saturate(v.colour.a * max(1.0 - q, 0.0)) < MIN_COVERAGE)
        discard;
    return (v.corner.z + 0.707 * v.corner.w * sqrt(max(1.0 - q, 0.0))).xxxx;
}

// ---- Full-screen passes --------------------------------------------------------

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

float4 QuadVS(QuadIn i) : SV_Position
{
    return float4(i.position.xy, 0.0, 1.0);
}

bool InsideBuffer(int2 texel)
{
    return texel.x >= 0 && texel.y >= 0 && texel.x < int(RenderBufferWidth) && texel.y < int(RenderBufferHeight);
}

float TentWeight(int dx, int dy)
{
    return (1.0 - abs(float(dx)) / 7.0) * (1.0 - abs(float(dy)) / 7.0);
}

float4 BlurDepthPS(float4 position : SV_Position) : SV_Target
{
    const int2 centre = int2(position.xy);
    const float centreDepth = BlobDepthBuffer.Load(int3(centre, 0));
    float sum = 0.0;
    float weights = 0.0;
    for (int dy = -BLUR_TAPS; dy <= BLUR_TAPS; ++dy)
        for (int dx = -BLUR_TAPS; dx <= BLUR_TAPS; ++dx)
        {
            const int2 texel = centre + int2(dx, dy);
            if (!InsideBuffer(texel))
                continue;
            const float d = BlobDepthBuffer.Load(int3(texel, 0));
            const float edge = (d - centreDepth) * BlobCutoff * 0.1;
            const float w = TentWeight(dx, dy) * exp(-edge * edge);
            sum += w * d;
            weights += w;
        }
    const float result = weights < 0.001 ? NO_DEPTH : sum / (weights + 0.0001);
    return result.xxxx;
}

float4 BlurNormalPS(float4 position : SV_Position) : SV_Target
{
    const int2 centre = int2(position.xy);
    const float4 centreNormal = BlobNormalBuffer.Load(int3(centre, 0));
    // The centre counts once more, weighted by its own coverage.
    float4 sum = centreNormal * centreNormal.a;
    float weights = centreNormal.a;
    for (int dy = -BLUR_TAPS; dy <= BLUR_TAPS; ++dy)
        for (int dx = -BLUR_TAPS; dx <= BLUR_TAPS; ++dx)
        {
            const int2 texel = centre + int2(dx, dy);
            if (!InsideBuffer(texel))
                continue;
            const float4 n = BlobNormalBuffer.Load(int3(texel, 0));
            const float w = TentWeight(dx, dy) * n.a;
            sum += w * n;
            weights += w;
        }
    if (weights < 0.001)
        return float4(0.0, 0.0, 1.0, 0.0);
    return sum / (weights + 0.0001);
}

struct ScreenOutput
{
    float4 colour : SV_Target;
    float depth : SV_Depth;
};

// The merged surface at a pixel: shade from a light straight above, the
// coverage over the cutoff as alpha, and the surface's depth.
ScreenOutput Composite(int2 texel, out float viewDepth)
{
    float3 n = BlobNormalBuffer.Load(int3(texel, 0)).xyz;
    n.z = min(n.z, 1.0);
    n = normalize(n);
    n.z = -n.z;
    n = mul(float4(n, 0.0), ViewInverse).xyz;
    const float s = saturate(normalize(n).y);
    viewDepth = BlobDepthBuffer.Load(int3(texel, 0));
    const float4 projected = mul(float4(0.0, 0.0, viewDepth, 1.0), Projection);
    ScreenOutput o;
    o.colour = float4(s, s, s, saturate((BlobColourBuffer.Load(int3(texel, 0)).a - BlobCutoff) * AlphaScale));
    o.depth = projected.z / projected.w;
    return o;
}

ScreenOutput RenderToScreenPS(float4 position : SV_Position)
{
    float viewDepth;
    return Composite(int2(position.xy), viewDepth);
}

ScreenOutput RenderToScreenShadowedPS(float4 position : SV_Position)
{
    float viewDepth;
    ScreenOutput o = Composite(int2(position.xy), viewDepth);
    // The pixel's view position from its depth, then into the light's clip
    // space.
    const float2 ndc = float2(position.x / float(RenderBufferWidth) * 2.0 - 1.0,
                              1.0 - position.y / float(RenderBufferHeight) * 2.0);
    const float3 view = float3(ndc * InverseProjectionScale * viewDepth, viewDepth);
    const float3 world = mul(float4(view, 1.0), ViewInverse).xyz;
    const float4 light = mul(float4(world, 1.0), BlobShadowTransform);
    float2 c = light.xy / light.w * 0.5 + 0.5;
    c.y = 1.0 - c.y;
    uint width, height;
    BlobShadowMap.GetDimensions(width, height);
    const int2 shadowTexel = clamp(int2(c * float2(width, height)), int2(0, 0), int2(width, height) - 1);
    const float shadowDepth = BlobShadowMap.Load(int3(shadowTexel, 0));
    const float2 edge = 2.0 * c - 1.0;
    const float f = max(1.0 - dot(edge, edge), 0.0);
    o.colour.rgb *= exp(1.2 * min(shadowDepth - light.w, 0.0)) * f;
    return o;
}

// ---- Techniques ------------------------------------------------------------------

technique11 GenerateSplatSprites
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateSplatSprites())); }
}

technique11 RenderPointsSorted
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointSpriteVS()));
        SetGeometryShader(CompileShader(gs_5_0, SplatSpriteGS()));
        SetPixelShader(CompileShader(ps_5_0, SplatPS()));
        SetBlendState(BlobAccumulationBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderPointsShadowMap
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointSpriteVS()));
        SetGeometryShader(CompileShader(gs_5_0, SplatSpriteGS()));
        SetPixelShader(CompileShader(ps_5_0, SplatShadowPS()));
        SetBlendState(MinimumBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 BlurDepth
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, BlurDepthPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 BlurNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, BlurNormalPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderToScreen
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderToScreenPS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderToScreenShadowed
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderToScreenShadowedPS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}
