// Particles as screen-facing squares whose centres snap to a grid of
// DotGridSize-pixel screen cells. One point a particle goes in; the dot
// grid pass splats it as one pixel into a colour and a brightness target,
// the main draw's geometry stage makes it a textured square.

#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;
StructuredBuffer<uint> SortIndexBuffer : SORTINDEXBUFFER;

AppendStructuredBuffer<uint> RWParticleIndexBuffer : RWPARTICLEINDEXBUFFER : register(u0);

float4x4 WorldView : WORLDVIEW;
float4x4 Projection : PROJECTION;
float4x4 ProjectionInverse : PROJECTIONINVERSE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;

uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0 = 0xffffffff;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1 = 0xffffffff;
uint NumParticles : NUMPARTICLES;

float ParticleAlpha : PARTICLEALPHA = 1.0;
float ParticleSize : PARTICLESIZE = 1.0;
float LuminanceRandomness : LUMINANCERANDOMNESS;
float DotGridSize : DOTGRIDSIZE = 1.0;
float AdditiveBlendCoeff : ADDITIVEBLENDCOEFF = 1.0;
float TimeDelta : TIMEDELTA;
float BlurFocusPlaneDepth : BLURFOCUSPLANEDEPTH;
float BlurFocusRange : BLURFOCUSRANGE;
float BlurInvFocusRange : BLURINVFOCUSRANGE;
float BlurInFocusRange : BLURINFOCUSRANGE;
float DofBlurPixelSize : DOFBLURPIXELSIZE;

int ParticleTextureNumFrames : PARTICLETEXTURENUMFRAMES = 1;
int RandomiseTextureFrame : RANDOMISETEXTUREFRAME;
float TextureAnimationRate : TEXTUREANIMATIONRATE;
int TextureNumFramesX : TEXTURENUMFRAMESX = 1;
int TextureNumFramesY : TEXTURENUMFRAMESY = 1;
float2 TextureFrameScale : TEXTUREFRAMESCALE = float2(1.0, 1.0);

Texture2D ParticleTexture : PARTICLETEXTURE;
// Bound for effects supplied in place of this one; none of these
// techniques reads them.
Texture2D DepthBuffer : DEPTHBUFFER;
Texture2D DotSizeBuffer : DOTSIZEBUFFER;
Texture2D DotColourBuffer : DOTCOLOURBUFFER;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// Premultiplied over-blend on the colour (additive when the coefficient
// zeroes the source alpha); the brightness target takes the last write.
BlendState LinearBlend
{
    IndependentBlendEnable = TRUE;
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
    BlendEnable[1] = FALSE;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCull { CullMode = NONE; };

#define MIN_ALPHA 1e-7
#define MIN_SIZE 1e-5
#define DEPTH_PULL 0.0001
#define RANDOM_FRAME_KEY 1337

struct DotVertex
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float size : TEXCOORD0;
    float frame : TEXCOORD1;
    float3 viewPosition : TEXCOORD2;
};

struct DotPixel
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

uint MaterialOf(uint index)
{
    return min(PropertyBuffer[index].m_materialIndex & PARTICLE_MATERIAL_MASK, MAX_PARTICLE_MATERIALS - 1);
}

bool InMask(uint index)
{
    const uint material = MaterialOf(index);
    const uint word = material < 32u ? RenderedEmitterMask0 : RenderedEmitterMask1;
    return ((word >> (material & 31u)) & 1u) != 0u;
}

float4 ShadedColour(uint index)
{
    float4 colour = UnpackHalf4(ShadedColourBuffer[index]);
    colour.a *= ParticleAlpha;
    return colour;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCaptureActiveParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[i];
    const float initialLife = VelocityTimeBuffer[i].w;
    const float remaining = initialLife != 0.0 ? saturate(positionLife.w / initialLife) : 0.0;
    if (remaining > 0.0 && InMask(i) && ShadedColour(i).a > 0.0)
        RWParticleIndexBuffer.Append(i);
}

// The particle's view position with its screen position snapped down to a
// multiple of the grid size, its colour, its view-space square size and its
// texture frame.
DotVertex SnappedVertex(uint index)
{
    DotVertex o;
    const float4 positionLife = PositionLifeBuffer[index];
    const float4 view = mul(float4(positionLife.xyz, 1.0), WorldView);
    const float4 clip = mul(view, Projection);
    const float2 ndc = clip.xy / clip.w;
    const float2 screen = (ndc + 1.0) * ViewportSize * 0.5;
    const float cell = max(DotGridSize, 1.0);
    const float2 snapped = trunc(screen / cell) * cell;
    const float2 snappedNdc = snapped / (ViewportSize * 0.5) - 1.0;
    o.position = float4(snappedNdc * clip.w, clip.z, clip.w);
    float4 snappedView = mul(o.position, ProjectionInverse);
    snappedView /= snappedView.w;
    o.viewPosition = snappedView.xyz;

    const ParticleMaterial material = ParticleMaterialBuffer[MaterialOf(index)];
    o.colour = ShadedColour(index);
    // Scaled by depth so the square keeps its screen size at every depth.
    o.size = material.m_particleSize * ParticleSize * snappedView.z;
    // The lists hold live particles only; a draw in slot order meets the
    // dead ones too, which keep their last position and colour.
    const float initialLife = VelocityTimeBuffer[index].w;
    const bool alive = initialLife != 0.0 && saturate(positionLife.w / initialLife) > 0.0;
    if (!InMask(index) || !alive)
    {
        o.colour = float4(0.0, 0.0, 0.0, 0.0);
        o.size = 0.0;
    }
    int frame = max(int((initialLife - positionLife.w) * TextureAnimationRate), 0);
    if (RandomiseTextureFrame != 0 && ParticleTextureNumFrames > 0)
        frame += IRand(int(index) + RANDOM_FRAME_KEY) % ParticleTextureNumFrames;
    o.frame = ParticleTextureNumFrames > 1 ? float(frame) : 0.0;
    return o;
}

DotVertex PointsVS(uint id : SV_VertexID)
{
    return SnappedVertex(id);
}

DotVertex SortedPointsVS(uint id : SV_VertexID)
{
    return SnappedVertex(SortIndexBuffer[id]);
}

struct DotGridOut
{
    float4 colour : SV_Target0;
    float brightness : SV_Target1;
};

DotGridOut DotGridPS(DotVertex v)
{
    DotGridOut o;
    const float4 c = v.colour;
    o.colour = float4(c.rgb * c.a, c.a * AdditiveBlendCoeff);
    o.brightness = 0.3333 * (c.r + c.g + c.b) * c.a;
    return o;
}

[maxvertexcount(4)]
void SquareGS(point DotVertex input[1], inout TriangleStream<DotPixel> stream)
{
    const DotVertex v = input[0];
    if (!(v.colour.a > MIN_ALPHA) || !(v.size > MIN_SIZE))
        return;
    const int f = int(floor(v.frame + 0.1));
    const int framesX = max(TextureNumFramesX, 1);
    const float2 cellOrigin = float2(float(f % framesX), float(f / framesX)) * TextureFrameScale;
    if (cellOrigin.x >= 1.0 || cellOrigin.y >= 1.0)
        return;
    const float halfSize = v.size * InvViewportSize.x;
    [unroll] for (uint corner = 0; corner < 4; ++corner)
    {
        const float2 side = float2((corner & 1u) != 0u ? 1.0 : -1.0, (corner & 2u) != 0u ? -1.0 : 1.0);
        DotPixel p;
        p.position = mul(float4(v.viewPosition + float3(side * halfSize, 0.0), 1.0), Projection);
        p.position.z -= DEPTH_PULL * p.position.w;
        p.colour = v.colour;
        p.uv = cellOrigin + (side * float2(0.5, -0.5) + 0.5) * TextureFrameScale;
        stream.Append(p);
    }
}

float4 SquarePS(DotPixel p) : SV_Target
{
    const float4 c = ParticleTexture.Sample(LinearClampSampler, p.uv) * p.colour;
    return float4(c.rgb * c.a, c.a * AdditiveBlendCoeff);
}

technique11 CaptureActiveParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCaptureActiveParticles())); }
}

technique11 RenderDotGrid
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SortedPointsVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DotGridPS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderPoints
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointsVS()));
        SetGeometryShader(CompileShader(gs_5_0, SquareGS()));
        SetPixelShader(CompileShader(ps_5_0, SquarePS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderPointsSorted
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SortedPointsVS()));
        SetGeometryShader(CompileShader(gs_5_0, SquareGS()));
        SetPixelShader(CompileShader(ps_5_0, SquarePS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}
