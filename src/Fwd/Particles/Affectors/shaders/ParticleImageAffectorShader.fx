// The image affector: an image on the affector's XY plane moves the
// particles near it. The image spans x -aspect .. aspect and y -1 .. 1 of
// the plane (u along x, v along y). A pixel is filled when its alpha (or
// luminance) passes the threshold.
//
// A pyramid of full-screen passes first finds, for every pixel of the
// image's power-of-two cover, the image coordinates of the nearest filled
// pixel (R16G16: u, v; negative when there is none):
//   GetClosestFilledPixel0    the filled pixels themselves at level 0;
//   GetClosestFilledPixelDown each coarser level keeps, of its four finer
//                             cells, the entry nearest its own centre;
//   GetClosestFilledPixelUp   each finer cell takes the nearest of its own
//                             entry and its parent's neighbourhood.
//
// Modes: "Repel" pushes particles away from the nearest filled pixel,
// "Attract" pulls them to it, "Displace" moves particles over filled pixels
// to the plane lifted by the pixel's luminance, and "Collision" stops
// particles crossing the plane through a filled pixel.
//
// Space: WORLD is the image plane's matrix in the particles' space, so
// WORLDINVERSE takes a particle into the plane's space.

#include "ParticleShaderStructures.h"

#define MODE_REPEL 0
#define MODE_ATTRACT 1
#define MODE_COLLISION 2
#define MODE_DISPLACE 3

#define SEARCH_PIXELS 0
#define SEARCH_CLOSEST 1

#define CULL_ALPHA 0
#define CULL_LUMINANCE 1

#define BLEND_ADD 0
#define BLEND_BLEND 1
#define BLEND_MAX 2

// Coarse levels of at most this many cells are searched whole in the up
// sweep, so the coarsest entries are exact.
#define FULL_SEARCH_CELLS 256

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER;
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER;

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float VelocitySpread : VELOCITYSPREAD;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint VelocityMode : VELOCITYMODE;
uint ImageSearchMode : IMAGESEARCHMODE;
float TimeDelta : TIMEDELTA;
float ImageAlphaThreshold : IMAGEALPHATHRESHOLD;
float LuminanceOffsetScale : LUMINANCEOFFSETSCALE;
float ImageColourAdaption : IMAGECOLOURADAPTION;
int PixelCullMode : PIXELCULLMODE;
float ImageAspect : IMAGEASPECT;
int AffectorBlendMode : AFFECTORBLENDMODE;
float AffectorBlendWeight : AFFECTORBLENDWEIGHT;
uint UseThickness : USETHICKNESS;
float Thickness : THICKNESS;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
uint MaxNumParticles : MAXNUMPARTICLES;
uint FalloffWeightsValid : FALLOFFWEIGHTSVALID;
uint ParticleMaterialIndex : PARTICLEMATERIALINDEX;

Texture2D ImageTexture : IMAGETEXTURE;
Texture2D<float2> ClosestParticleTexture : CLOSESTPARTICLETEXTURE;
Texture2D<float2> ImagePositionTexture : IMAGEPOSITIONTEXTURE;
Texture2D<float2> ImagePositionTexture2 : IMAGEPOSITIONTEXTURE2;

SamplerState LinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState TestDepth { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState NoCull { CullMode = NONE; };

// ---- The image --------------------------------------------------------------

float2 ImageSize()
{
    uint w, h;
    ImageTexture.GetDimensions(w, h);
    return float2(max(w, 1u), max(h, 1u));
}

// The value the threshold culls: alpha, or the Rec. 601 luminance.
float CullValue(float4 c)
{
    return PixelCullMode == CULL_LUMINANCE ? dot(c.rgb, float3(0.299, 0.587, 0.114)) : c.a;
}

float4 PixelAt(float2 uv)
{
    const float2 size = ImageSize();
    const int2 p = int2(clamp(floor(uv * size), 0.0, size - 1.0));
    return ImageTexture.Load(int3(p, 0));
}

bool IsFilled(float4 c)
{
    return CullValue(c) > ImageAlphaThreshold;
}

// Plane coordinates of an image coordinate, and back.
float2 PlaneOf(float2 uv)
{
    return float2((uv.x * 2.0 - 1.0) * ImageAspect, uv.y * 2.0 - 1.0);
}

float2 ImageOf(float2 plane)
{
    return float2((plane.x / max(ImageAspect, 1e-6)) * 0.5 + 0.5, plane.y * 0.5 + 0.5);
}

// Half the depth of the filled region at a pixel: unbounded without
// thickness; with it, the cull value scaled by THICKNESS (255 per unit).
float HalfDepth(float4 c)
{
    return UseThickness != 0 ? CullValue(c) * Thickness / 255.0 : 1e30;
}

// ---- Closest-pixel pyramid ----------------------------------------------------

struct PyramidVertex
{
    float4 position : SV_Position;
};

PyramidVertex PyramidVS(uint vertexId : SV_VertexID)
{
    const float2 uv = float2((vertexId << 1) & 2, vertexId & 2);
    PyramidVertex o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    return o;
}

static const float2 kNone = float2(-1.0, -1.0);

// The squared distance, in image pixels, of an entry from a point; huge
// for an empty entry.
float EntryDistance(float2 entry, float2 uv)
{
    if (entry.x < 0.0)
        return 1e30;
    const float2 d = (entry - uv) * ImageSize();
    return dot(d, d);
}

void Consider(float2 entry, float2 uv, inout float2 best, inout float bestDistance)
{
    const float d = EntryDistance(entry, uv);
    if (d < bestDistance)
    {
        best = entry;
        bestDistance = d;
    }
}

// The size of a bound position texture.
#define TEXTURE_SIZE(name, tex)                                         \
    float2 name()                                                       \
    {                                                                   \
        uint w, h;                                                      \
        tex.GetDimensions(w, h);                                        \
        return float2(max(w, 1u), max(h, 1u));                          \
    }
TEXTURE_SIZE(PositionSize, ImagePositionTexture)
TEXTURE_SIZE(Position2Size, ImagePositionTexture2)
TEXTURE_SIZE(ClosestSize, ClosestParticleTexture)

// The size of level 0: the next powers of two of the image's.
float2 CoverSize()
{
    const float2 size = ImageSize();
    float2 cover = float2(1.0, 1.0);
    [loop] while (cover.x < size.x)
        cover.x *= 2.0;
    [loop] while (cover.y < size.y)
        cover.y *= 2.0;
    return cover;
}

float2 Level0PS(PyramidVertex v) : SV_Target
{
    const float2 uv = v.position.xy / CoverSize();
    return IsFilled(PixelAt(uv)) ? uv : kNone;
}

float2 DownPS(PyramidVertex v) : SV_Target
{
    const int2 p = int2(v.position.xy);
    const float2 fine = PositionSize();
    const float2 uv = (float2(p) * 2.0 + 1.0) / fine;
    float2 best = kNone;
    float bestDistance = 1e30;
    [unroll] for (int y = 0; y < 2; ++y)
        [unroll] for (int x = 0; x < 2; ++x)
            Consider(ImagePositionTexture.Load(int3(p * 2 + int2(x, y), 0)), uv, best, bestDistance);
    return best;
}

float2 UpPS(PyramidVertex v) : SV_Target
{
    const int2 p = int2(v.position.xy);
    const float2 fine = PositionSize();
    const float2 coarse = Position2Size();
    const float2 uv = (float2(p) + 0.5) / fine;
    float2 best = kNone;
    float bestDistance = 1e30;
    Consider(ImagePositionTexture.Load(int3(p, 0)), uv, best, bestDistance);
    if (coarse.x * coarse.y <= FULL_SEARCH_CELLS)
    {
        for (int y = 0; y < int(coarse.y); ++y)
            for (int x = 0; x < int(coarse.x); ++x)
                Consider(ImagePositionTexture2.Load(int3(x, y, 0)), uv, best, bestDistance);
        return best;
    }
    const int2 parent = p / 2;
    [unroll] for (int y = -1; y <= 1; ++y)
        [unroll] for (int x = -1; x <= 1; ++x)
        {
            const int2 q = clamp(parent + int2(x, y), int2(0, 0), int2(coarse) - 1);
            Consider(ImagePositionTexture2.Load(int3(q, 0)), uv, best, bestDistance);
        }
    return best;
}

// ---- Particles ------------------------------------------------------------------

float LifeCurve(float t)
{
    const float4 c = LifeEffectCoeffs;
    const float s = 1.0 - t;
    return max(c.x * s * s * s + 3.0 * c.y * t * s * s + 3.0 * c.z * t * t * s + c.w * t * t * t, 0.0);
}

bool AffectsEmitter(uint materialIndex)
{
    const uint index = materialIndex & PARTICLE_MATERIAL_MASK;
    if (index < 32)
        return ((AffectorEmitterMask0 >> index) & 1) != 0;
    if (index < 64)
        return ((AffectorEmitterMask1 >> (index - 32)) & 1) != 0;
    return AffectorEmitterMask0 == 0xFFFFFFFF && AffectorEmitterMask1 == 0xFFFFFFFF;
}

// 1 within the inner radius, falling linearly to 0 at the radius.
float Falloff(float d)
{
    if (d >= AffectorRadius)
        return 0.0;
    return saturate((AffectorRadius - d) / max(AffectorRadius - AffectorInnerRadius, 1e-6));
}

bool InsideImage(float2 uv)
{
    return all(uv >= 0.0) && all(uv <= 1.0);
}

// The direction turned by a random angle of at most the spread.
float3 Spread(float3 direction, int seed)
{
    if (VelocitySpread <= 0.0)
        return direction;
    const float cosTheta = lerp(1.0, cos(min(VelocitySpread, 3.14159265)), NormalisedRand(seed));
    const float sinTheta = sqrt(saturate(1.0 - cosTheta * cosTheta));
    const float phi = 6.28318531 * NormalisedRand(seed + 0x3A51);
    const float3 helper = abs(direction.z) < 0.9 ? float3(0.0, 0.0, 1.0) : float3(1.0, 0.0, 0.0);
    const float3 u = normalize(cross(helper, direction));
    const float3 w = cross(direction, u);
    return direction * cosTheta + (u * cos(phi) + w * sin(phi)) * sinTheta;
}

// The per-particle weight the life curve, the falloff graph and the blend
// weight give; 0 for a particle the affector leaves alone.
float ParticleWeight(uint index, float4 positionLife, float4 velocityTime)
{
    if (positionLife.w <= 0.0 || !AffectsEmitter(PropertyBuffer[index].m_materialIndex))
        return 0.0;
    const float age = velocityTime.w > 0.0 ? 1.0 - saturate(positionLife.w / velocityTime.w) : 0.0;
    float weight = LifeCurve(age) * AffectorBlendWeight;
    if (FalloffWeightsValid != 0)
        weight *= WeightBuffer[index];
    return weight;
}

void AddVelocity(uint index, float3 velocity, float weight)
{
    const float4 current = RWAffectorVelocityBuffer[index];
    const float3 step = velocity * TimeDelta;
    float3 result;
    if (AffectorBlendMode == BLEND_BLEND)
        result = lerp(current.xyz, step, saturate(weight));
    else if (AffectorBlendMode == BLEND_MAX)
        result = dot(step * weight, step * weight) > dot(current.xyz, current.xyz) ? step * weight : current.xyz;
    else
        result = current.xyz + step * weight;
    RWAffectorVelocityBuffer[index] = float4(result, current.w);
}

void AdaptColour(uint index, float4 imageColour, float amount)
{
    if (ImageColourAdaption <= 0.0 || amount <= 0.0)
        return;
    const float4 colour = UnpackHalf4(RWColourBuffer[index]);
    RWColourBuffer[index] = PackHalf4(lerp(colour, imageColour, saturate(ImageColourAdaption * amount)));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    const float4 velocityTime = VelocityTimeBuffer[index];
    const float weight = ParticleWeight(index, positionLife, velocityTime);
    if (weight <= 0.0)
        return;
    const float3 local = mul(float4(positionLife.xyz, 1.0), WorldInverse).xyz;
    const float2 uv = ImageOf(local.xy);
    float2 target;
    if (ImageSearchMode == SEARCH_CLOSEST)
    {
        // Entries are read whole: a filtered mix of neighbours is no pixel.
        const float2 cover = ClosestSize();
        const int2 p = int2(clamp(floor(saturate(uv) * cover), 0.0, cover - 1.0));
        target = ClosestParticleTexture.Load(int3(p, 0));
    }
    else
        target = InsideImage(uv) && IsFilled(PixelAt(uv)) ? uv : kNone;
    if (any(target < 0.0))
        return;
    const float4 pixel = PixelAt(target);
    if (abs(local.z) > HalfDepth(pixel) + AffectorRadius)
        return;
    const float3 onPlane = float3(PlaneOf(target), 0.0);
    const float3 offset = onPlane - local;
    const float distance = length(offset);
    const float falloff = Falloff(distance);
    if (falloff <= 0.0)
        return;
    const int seed = int(index * 7919u + PropertyBuffer[index].m_spawnCount * 104729u);
    float3 direction = distance > 1e-5 ? offset / distance : float3(0.0, 0.0, local.z < 0.0 ? -1.0 : 1.0);
    if (VelocityMode == MODE_REPEL)
        direction = -direction;
    direction = Spread(direction, seed);
    const float random = lerp(1.0, NormalisedRand(seed + 0x1F3D), saturate(Randomness));
    const float3 velocity = mul(direction, (float3x3)World) * (VelocityScale * falloff * random);
    AddVelocity(index, velocity, weight);
    AdaptColour(index, pixel, falloff * weight * TimeDelta);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorDisplaceVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    const float4 velocityTime = VelocityTimeBuffer[index];
    const float weight = ParticleWeight(index, positionLife, velocityTime);
    if (weight <= 0.0)
        return;
    const float3 local = mul(float4(positionLife.xyz, 1.0), WorldInverse).xyz;
    const float2 uv = ImageOf(local.xy);
    if (!InsideImage(uv))
        return;
    const float4 pixel = PixelAt(uv);
    if (!IsFilled(pixel))
        return;
    // The surface the pixel's luminance lifts the plane to.
    const float lift = dot(pixel.rgb, float3(0.299, 0.587, 0.114)) * LuminanceOffsetScale;
    const float gap = lift - local.z;
    const float falloff = Falloff(abs(gap));
    if (falloff <= 0.0)
        return;
    const int seed = int(index * 7919u + PropertyBuffer[index].m_spawnCount * 104729u);
    const float random = lerp(1.0, NormalisedRand(seed + 0x1F3D), saturate(Randomness));
    const float3 velocity = mul(float3(0.0, 0.0, gap), (float3x3)World) * (VelocityScale * falloff * random);
    AddVelocity(index, velocity, weight);
    AdaptColour(index, pixel, falloff * weight * TimeDelta);
}

// After integration: a particle whose step crossed the plane (or entered
// the slab a thickness gives) through a filled pixel is put back at the
// crossing and loses the velocity along the plane's normal.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateCollisions(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = RWPositionLifeBuffer[index];
    const float4 velocityTime = RWVelocityTimeBuffer[index];
    if (positionLife.w <= 0.0 || !AffectsEmitter(PropertyBuffer[index].m_materialIndex))
        return;
    const float3 now = mul(float4(positionLife.xyz, 1.0), WorldInverse).xyz;
    const float3 localVelocity = mul(velocityTime.xyz, (float3x3)WorldInverse);
    const float3 before = now - localVelocity * TimeDelta;
    const float2 uv = ImageOf(now.xy);
    if (!InsideImage(uv))
        return;
    const float4 pixel = PixelAt(uv);
    if (!IsFilled(pixel))
        return;
    const float halfDepth = UseThickness != 0 ? HalfDepth(pixel) : 0.0;
    const float side = before.z >= 0.0 ? 1.0 : -1.0;
    // Still on its side of the wall (outside its half depth)?
    if (now.z * side > halfDepth)
        return;
    if (before.z * side < halfDepth && UseThickness != 0)
        return; // started inside the wall: leave it to move out
    const float3 stopped = float3(now.xy, side * (halfDepth + 1e-4));
    const float3 normal = normalize(mul(float3(0.0, 0.0, 1.0), (float3x3)World));
    float3 velocity = velocityTime.xyz - normal * dot(velocityTime.xyz, normal) * saturate(AffectorBlendWeight);
    RWPositionLifeBuffer[index] = float4(mul(float4(stopped, 1.0), World).xyz, positionLife.w);
    RWVelocityTimeBuffer[index] = float4(velocity, velocityTime.w);
}

// ---- Editor overlay ----------------------------------------------------------------

struct OverlayVertex
{
    float4 position : SV_Position;
    float2 plane : TEXCOORD0;
};

// The full-screen triangle's corners on the plane; the pixel stage keeps
// the image's rectangle.
OverlayVertex OverlayVS(uint vertexId : SV_VertexID)
{
    const float2 corner = float2((vertexId << 1) & 2, vertexId & 2) * 2.0 - 1.0;
    const float2 plane = float2(corner.x * ImageAspect, corner.y);
    OverlayVertex o;
    o.position = mul(float4(plane, 0.0, 1.0), WorldViewProjection);
    o.plane = plane;
    return o;
}

float4 OverlayPS(OverlayVertex v) : SV_Target
{
    const float2 uv = ImageOf(v.plane);
    if (!InsideImage(uv))
        discard;
    const float4 c = ImageTexture.SampleLevel(LinearClamp, uv, 0);
    return float4(c.rgb, 0.5 * saturate(c.a));
}

// ---- Techniques ------------------------------------------------------------------

#define PYRAMID_PASS(ps)                                                \
    pass P0                                                             \
    {                                                                   \
        SetVertexShader(CompileShader(vs_5_0, PyramidVS()));           \
        SetGeometryShader(NULL);                                        \
        SetPixelShader(CompileShader(ps_5_0, ps));                      \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);        \
        SetDepthStencilState(NoDepth, 0);                               \
        SetRasterizerState(NoCull);                                     \
    }

technique11 GetClosestFilledPixel0 { PYRAMID_PASS(Level0PS()) }
technique11 GetClosestFilledPixelDown { PYRAMID_PASS(DownPS()) }
technique11 GetClosestFilledPixelUp { PYRAMID_PASS(UpPS()) }

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}

technique11 GenerateAffectorDisplaceVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorDisplaceVelocities())); }
}

technique11 GenerateCollisions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateCollisions())); }
}

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, OverlayVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, OverlayPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(TestDepth, 0);
        SetRasterizerState(NoCull);
    }
}
