// The sorted point renderer: every visible particle of a system becomes one
// render record (position, size, colour, rotation, motion and sprite-sheet
// frame), the records the views can see are culled into an index list and,
// when sorting, bucketed by view distance so that far particles come first;
// each listed record is then drawn as two triangles (or one pixel) from the
// vertex number alone. Counts never leave the GPU: append counters become
// the arguments of the next dispatch or draw.

#include "ParticleShaderStructures.h"

struct RenderParticle
{
    float3 m_position;
    uint m_sizeXY;
    uint2 m_colour;
    uint2 m_normalRotation;
    uint2 m_velocityDof;
    uint2 m_uvScaleBias;
    uint m_originalIndex;
};

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifePrevBuffer : POSITIONLIFEPREVBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<float4> MotionBuffer : MOTIONBUFFER;
StructuredBuffer<uint2> ParticleNormalBuffer : PARTICLENORMALBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;
StructuredBuffer<uint2> EmitterParticleOffsetCountsBuffer : EMITTERPARTICLEOFFSETCOUNTSBUFFER;
StructuredBuffer<uint> EmitterParticleIndexBuffer : EMITTERPARTICLEINDEXBUFFER;

StructuredBuffer<RenderParticle> RenderParticleBuffer : RENDERPARTICLEBUFFER;
StructuredBuffer<uint> ViewDistanceBuffer : VIEWDISTANCEBUFFER;
StructuredBuffer<uint> CulledIndexBuffer : CULLEDINDEXBUFFER;
StructuredBuffer<uint> CellOffsetBuffer : CELLOFFSETBUFFER;
StructuredBuffer<uint2> SortedKeyBuffer : SORTEDKEYBUFFER;
StructuredBuffer<uint> DrawIndexBuffer : DRAWINDEXBUFFER;
ByteAddressBuffer ElementCountBuffer : ELEMENTCOUNTBUFFER;

AppendStructuredBuffer<RenderParticle> RWRenderParticleBuffer : RWRENDERPARTICLEBUFFER : register(u0);
RWStructuredBuffer<uint> RWViewDistanceBuffer : RWVIEWDISTANCEBUFFER : register(u1);
AppendStructuredBuffer<uint> RWCulledIndexBuffer : RWCULLEDINDEXBUFFER : register(u2);
RWStructuredBuffer<uint> RWCellCountBuffer : RWCELLCOUNTBUFFER : register(u3);
RWStructuredBuffer<uint> RWSortedIndexBuffer : RWSORTEDINDEXBUFFER : register(u4);
RWStructuredBuffer<uint2> RWSortedKeyBuffer : RWSORTEDKEYBUFFER : register(u5);
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u6);

float4x4 World : WORLD;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;
float4x4 Projection2 : PROJECTION2;
float4x4 InverseProjection : PROJECTIONINVERSE;
float4x4 BillboardTransform : BILLBOARDTRANSFORM;

uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1;
uint NumParticles : NUMPARTICLES;
uint ParticleEmitterIndex : PARTICLEEMITTERINDEX;
uint SortNumCells : SORTNUMCELLS;
int SortingEnabled : SORTINGENABLED;
int SoftZEnabled : SOFTZENABLED;
int Align360 : ALIGN360;

float ParticleSize : PARTICLESIZE;
float2 ParticleScale : PARTICLESCALE;
float ParticleAlpha : PARTICLEALPHA;
float FractionToUse : FRACTIONTOUSE;
float LuminanceRandomness : LUMINANCERANDOMNESS;
float SizeRandomisation : SIZERANDOMISATION;
float ScaleWithFadeAmount : SCALEWITHFADEAMOUNT;
int ScaleWithTimeMode : SCALEWITHTIMEMODE;
int ScaleAlphaMode : SCALEALPHAMODE;
float SizeCurve[16] : SIZECURVE;
float2 SizeLimits : SIZELIMITS;
int UsePixelMode : USEPIXELMODE;
float2 ViewportSize : VIEWPORTSIZE;
// The viewport the draw goes into, in pixels (pixel mode lays sprites out in
// its pixels).
float2 TargetViewportSize : TARGETVIEWPORTSIZE;
float PointRotation : POINTROTATION;
float RotationRandomness : ROTATIONRANDOMNESS;
int RotationFollowsDirection : ROTATIONFOLLOWSDIRECTION;
int PointAlignment : POINTALIGNMENT;
// Per draw: the sprites lie in the view plane (no alignment) and the
// billboard transform is the identity, so a corner is the rotated corner
// itself, without a basis or a transform per vertex.
int ScreenAlignedSprites : SCREENALIGNEDSPRITES;
// Per draw: PROJECTION2 differs from PROJECTION (a second eye), so the cull
// tests the corners against both.
int CullSecondView : CULLSECONDVIEW;
float3 ParticleLookAtTarget : PARTICLELOOKATTARGET;
float3 ParticleBillboardLat : PARTICLEBILLBOARDLAT;
float3 ParticleBillboardUp : PARTICLEBILLBOARDUP;
float MotionBlurAmount : MOTIONBLURAMOUNT;
float TimeDelta : TIMEDELTA;
float DofAmount : DOFAMOUNT;
float BlurFocusPlaneDepth : BLURFOCUSPLANEDEPTH;
float BlurInFocusRange : BLURINFOCUSRANGE;
float BlurInvFocusRange : BLURINVFOCUSRANGE;
float DofBlurPixelSize : DOFBLURPIXELSIZE;

int ParticleTextureNumFrames : PARTICLETEXTURENUMFRAMES;
int TextureStartFrameMode : TEXTURESTARTFRAMEMODE;
int ChooseColourTextureFrame : CHOOSECOLOURTEXTUREFRAME;
int TextureNumFramesX : TEXTURENUMFRAMESX;
int TextureNumFramesY : TEXTURENUMFRAMESY;
float2 TextureFrameScale : TEXTUREFRAMESCALE;
float TextureAnimationRate : TEXTUREANIMATIONRATE;
int TextureAnimationEndFrame : TEXTUREANIMATIONENDFRAME;
int TextureAnimationLoopFrame : TEXTUREANIMATIONLOOPFRAME;
float2 ParticleTextureSize : PARTICLETEXTURESIZE;

float MipmapBias : MIPMAPBIAS;
int PremultiplyAlphaEnabled : PREMULTIPLYALPHAENABLED;
float AdditiveBlendCoeff : ADDITIVEBLENDCOEFF;
float4x4 ColourCorrectMatrix : COLOURCORRECTMATRIX;

float2 InvParticleLightingDims : INVPARTICLELIGHTINGDIMS;
uint ParticleLightingDimX : PARTICLELIGHTINGDIMX;
uint ParticleLightingNumSamples : PARTICLELIGHTINGNUMSAMPLES;

float4x4 VolumeShadowViewProjection : VOLUMESHADOWVIEWPROJECTION;
float4x4 ViewToVolumeShadowTransform : VIEWTOVOLUMESHADOWTRANSFORM;
float VolumeShadowRange : VOLUMESHADOWRANGE;
float4 VolumetricLightColour : VOLUMETRICLIGHTCOLOUR;
float4 VolumetricLightReverseColour : VOLUMETRICLIGHTREVERSECOLOUR;
uint NumVolumeSlices : NUMVOLUMESLICES;
int RenderVolumeSliceOffset : RENDERVOLUMESLICEOFFSET;
uint RenderVolumeSliceCount : RENDERVOLUMESLICECOUNT;
uint RenderVolumeSliceTotalCount : RENDERVOLUMESLICETOTALCOUNT;
float VelocityOutputScale : VELOCITYOUTPUTSCALE;
// How a field splat's clip depth maps to the volume's 0..1 depth: scale
// and offset; (1, 0) keeps the clip depth as it is.
float2 VolumeSliceDepthMapping : VOLUMESLICEDEPTHMAPPING = float2(1.0, 0.0);
Texture3D VolumeShadowTexture : VOLUMESHADOWTEXTURE;
Texture3D DensityVolumeTexture : DENSITYVOLUMETEXTURE;
RWTexture3D<float4> RWVolumeShadowTexture : RWVOLUMESHADOWTEXTURE : register(u7);

Texture3D DofTexture : DOFTEXTURE;
RWTexture3D<float4> RWDofTexture : RWDOFTEXTURE : register(u6);
RWTexture2D<float4> RWFramePaletteTexture : RWFRAMEPALETTETEXTURE : register(u5);
AppendStructuredBuffer<uint4> RWDofSpriteBuffer : RWDOFSPRITEBUFFER : register(u4);
uint DofTextureSize : DOFTEXTURESIZE;
int DofDepthTestEnabled : DOFDEPTHTESTENABLED;
float2 DofSpriteTargetSize : DOFSPRITETARGETSIZE;

Texture2D ParticleTexture : PARTICLETEXTURE;
Texture2D FramePaletteTexture : FRAMEPALETTETEXTURE;
Texture2D ParticleLightingTexture : PARTICLELIGHTINGTEXTURE;
Texture2D DepthBuffer : DEPTHBUFFER;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState PointClampSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState CurrentBlendState;
BlendState ShadowAdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
// The self-shadow over the scene: black at the opacity the light lost.
BlendState LinearShadowBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ZERO;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState CurrentDepthStencilState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
// Shadow maps: particles never hide each other from the light; they are
// tested against the opaque casters' depth and add their opacity, colour
// tinted by what they let through, coverage as 1 - the product of (1 - a).
DepthStencilState ShadowDepthState { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
BlendState ShadowOpacityBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
RasterizerState NoCullRasterState { FillMode = SOLID; CullMode = NONE; };

// The view distance of a record and the cell it sorts into: far particles
// land in low cells, so that ascending cells draw back to front.
#define SORT_DISTANCE_SCALE 100.0
#define SORT_KEY_SCALE 65536.0
#define MAX_CELL_SORT 1024

// ---- Dispatch sizing ---------------------------------------------------------

// Arguments of a pass over the count in ElementCountBuffer, folded into y as
// every per-particle pass is.
[numthreads(1, 1, 1)]
void CSGenerateFoldedDispatchCall()
{
    const uint3 groups = FoldedGroups(ElementCountBuffer.Load(0));
    RWDrawCallBuffer[0] = groups.x;
    RWDrawCallBuffer[1] = groups.y;
    RWDrawCallBuffer[2] = groups.z;
    RWDrawCallBuffer[3] = 0;
}

// ---- Generation --------------------------------------------------------------

float HashUnit(int n)
{
    return float(IRand(n)) * 4.65661e-10;
}

bool EmitterRendered(uint e)
{
    return e < 32 ? ((RenderedEmitterMask0 >> e) & 1) != 0 : ((RenderedEmitterMask1 >> (e - 32)) & 1) != 0;
}

float EvaluateSizeCurve(float t)
{
    // Eight keys of (position, value); unused keys repeat the last one.
    float value = SizeCurve[1];
    if (t <= SizeCurve[0])
        return value;
    [unroll]
    for (int k = 0; k < 7; ++k)
    {
        const float p0 = SizeCurve[k * 2];
        const float p1 = SizeCurve[k * 2 + 2];
        if (p1 > p0 && t >= p0)
        {
            const float s = smoothstep(0.0, 1.0, saturate((t - p0) / (p1 - p0)));
            value = lerp(SizeCurve[k * 2 + 1], SizeCurve[k * 2 + 3], s);
        }
    }
    return value;
}

float TimeMeasure(uint i, float life, float lifespan, uint e)
{
    if (ScaleWithTimeMode == 1)
    {
        const float emitterLife = ParticleMaterialBuffer[e].m_emitterLife;
        return emitterLife > 0.0 ? saturate((lifespan - life) / emitterLife) : 0.0;
    }
    if (ScaleWithTimeMode == 2)
        return lifespan > 0.0 ? saturate(1.0 - life / lifespan) : 0.0;
    return max(lifespan - life, 0.0);
}

// The sprite-sheet frame of a particle: its start frame, advanced with its
// age, wrapping into the loop once past the end frame.
uint ChooseFrame(uint i, uint e, float4 colour, float age)
{
    const int frames = ParticleTextureNumFrames;
    int frame = 0;
    if (ChooseColourTextureFrame != 0)
    {
        float best = 1e30;
        for (int f = 0; f < frames; ++f)
        {
            const float3 p = FramePaletteTexture.Load(int3(f, 0, 0)).rgb;
            const float3 d = (p - colour.rgb) * float3(0.28, 0.12, 0.59);
            const float score = dot(d, d) + HashUnit(int(i) * 31 + f) * 1e-6;
            if (score < best)
            {
                best = score;
                frame = f;
            }
        }
    }
    else if (TextureStartFrameMode == 1)
        frame = int(IRand(int(i) * 7 + 4517) % frames);
    else if (TextureStartFrameMode == 2)
        frame = int(i % uint(frames));
    else if (TextureStartFrameMode == 3)
        frame = int(e % uint(frames));
    frame += int(floor(age * TextureAnimationRate));
    const int end = TextureAnimationEndFrame > 0 ? TextureAnimationEndFrame : frames;
    const int loop = min(TextureAnimationLoopFrame, end - 1);
    if (frame >= end)
        frame = loop + (frame - loop) % max(end - loop, 1);
    return uint(clamp(frame, 0, frames - 1));
}

// The UV scale and bias of a frame, inset by half a texel so that bilinear
// filtering stays inside it.
float4 FrameUvScaleBias(uint frame)
{
    const float2 cell = float2(frame % uint(max(TextureNumFramesX, 1)), frame / uint(max(TextureNumFramesX, 1)));
    const float2 texel = ParticleTextureSize.x > 0.0 ? 1.0 / ParticleTextureSize : float2(0.0, 0.0);
    const float2 scale = max(TextureFrameScale - texel, float2(0.0, 0.0));
    return float4(scale, cell * TextureFrameScale + 0.5 * texel);
}

void GenerateOne(uint i)
{
    const uint e = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (!EmitterRendered(e))
        return;
    const float4 positionLife = PositionLifeBuffer[i];
    const float lifespan = VelocityTimeBuffer[i].w;
    const float normalisedAge = saturate(lifespan > 0.0 ? positionLife.w / lifespan : 0.0);
    if (normalisedAge <= 0.0)
        return;
    if (HashUnit(int(i) * 717 + 13) > FractionToUse)
        return;

    const float3 local = positionLife.xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
    const float3 position = mul(float4(local, 1.0), World).xyz;
    float4 colour = UnpackHalf4(ShadedColourBuffer[i]);
    if (LuminanceRandomness > 0.001)
        colour.rgb *= 1.0 + LuminanceRandomness * (HashUnit(2 * int(i) + 6531) - 1.0);

    const float age = max(lifespan - positionLife.w, 0.0);
    float factor = 1.0;
    if (SizeRandomisation > 0.001)
        factor = 1.0 + SizeRandomisation * (HashUnit(3 * int(i) + 123181) - 1.0);
    else if (ScaleAlphaMode != 0)
        factor = colour.a;
    if (ScaleWithFadeAmount != 0.0)
        factor *= lerp(1.0, TimeMeasure(i, positionLife.w, lifespan, e), ScaleWithFadeAmount);
    const float curve = EvaluateSizeCurve(1.0 - normalisedAge);
    const float4 normal = UnpackHalf4(ParticleNormalBuffer[i]);
    float size = factor * curve * normal.w * ParticleMaterialBuffer[e].m_particleSize * ParticleSize;
    if (UsePixelMode != 0)
        size = round(size);
    else
        size = max(size * 0.01, 0.0);
    float2 extent = size * ParticleScale;
    if (UsePixelMode == 0)
        extent = clamp(extent, SizeLimits.x, max(SizeLimits.x, SizeLimits.y));

    const float4 viewPosition = mul(float4(position, 1.0), View);
    if (SoftZEnabled != 0)
    {
        const float4 clip = mul(viewPosition, Projection);
        if (clip.w > 0.0)
        {
            const float2 uv = float2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
            uint w, h;
            DepthBuffer.GetDimensions(w, h);
            const int2 texel = int2(saturate(uv) * float2(w - 1, h - 1));
            const float sceneDepth = DepthBuffer.Load(int3(texel, 0)).r;
            colour.a *= saturate((sceneDepth - clip.z / clip.w) * 10000.0);
        }
    }

    float4 uvScaleBias = float4(1.0, 1.0, 0.0, 0.0);
    if (ParticleTextureNumFrames > 1 && colour.a > 0.0)
        uvScaleBias = FrameUvScaleBias(ChooseFrame(i, e, colour, age));

    const float3 motion = mul(float4(MotionBuffer[i].xyz, 0.0), mul(World, View)).xyz;
    const float3 viewMotion = motion * TimeDelta;
    float coc = 0.0;
    if (DofAmount > 0.0)
    {
        const float z = abs(viewPosition.z);
        coc = saturate(max(abs(z - BlurFocusPlaneDepth) - BlurInFocusRange, 0.0) * BlurInvFocusRange) * DofAmount;
        extent += z * coc * DofBlurPixelSize * DofAmount * 0.000556;
    }
    colour.a *= ParticleAlpha * (1.0 - saturate(length(viewMotion) * saturate(MotionBlurAmount)));

    float rotation = PointRotation + RotationRandomness * float(IRand(int(i))) * 2.89176e-09;
    if (RotationFollowsDirection != 0 && dot(viewMotion.xy, viewMotion.xy) > 0.0)
        rotation += atan2(viewMotion.y, viewMotion.x);

    if (!(colour.a > 0.0) || !(extent.x > 0.0) || !(extent.y > 0.0) || uvScaleBias.z >= 1.0 || uvScaleBias.w >= 1.0)
        return;

    RenderParticle r;
    r.m_position = position;
    r.m_sizeXY = f32tof16(extent.x) | (f32tof16(extent.y) << 16);
    r.m_colour = PackHalf4(colour);
    r.m_normalRotation = PackHalf4(float4(normal.xyz, rotation));
    r.m_velocityDof = PackHalf4(float4(viewMotion, coc));
    r.m_uvScaleBias = PackHalf4(uvScaleBias);
    r.m_originalIndex = i;
    RWRenderParticleBuffer.Append(r);
    uint previous;
    InterlockedMax(RWViewDistanceBuffer[0], uint(length(viewPosition.xyz) * SORT_DISTANCE_SCALE), previous);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateRenderParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i < NumParticles)
        GenerateOne(i);
}

// Over the emitter's own list of live particles; the list's length is the
// GPU's count, so the dispatch may cover more threads than it holds.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateRenderParticlesOneEmitter(uint3 id : SV_DispatchThreadID)
{
    const uint j = ParticleIndexOfThread(id);
    const uint2 offsetCount = EmitterParticleOffsetCountsBuffer[ParticleEmitterIndex];
    if (j >= offsetCount.y)
        return;
    const uint i = EmitterParticleIndexBuffer[offsetCount.x + j];
    if (i < NumParticles)
        GenerateOne(i);
}

// ---- Sprite corners ----------------------------------------------------------

static const float2 Corners[6] = {float2(-1, -1), float2(-1, 1), float2(1, -1),
                                  float2(1, -1), float2(-1, 1), float2(1, 1)};

// The sprite's two edge vectors in view space: parallel to the view plane,
// laid along the particle's normal, or facing the look-at target.
void SpriteBasis(RenderParticle r, float3 viewCentre, out float3 right, out float3 up)
{
    right = float3(1.0, 0.0, 0.0);
    up = float3(0.0, 1.0, 0.0);
    if (PointAlignment == 1)
    {
        const float3 n = UnpackHalf4(r.m_normalRotation).xyz;
        float3 viewNormal = mul(float4(n, 0.0), View).xyz;
        if (dot(viewNormal, viewNormal) > 1e-12)
        {
            viewNormal = normalize(viewNormal);
            const float3 helper = abs(viewNormal.y) < 0.99 ? float3(0.0, 1.0, 0.0) : float3(1.0, 0.0, 0.0);
            right = normalize(cross(helper, viewNormal));
            up = cross(viewNormal, right);
        }
    }
    else if (PointAlignment == 2)
    {
        const float3 target = mul(float4(ParticleLookAtTarget, 1.0), View).xyz;
        float3 toTarget = target - viewCentre;
        if (dot(toTarget, toTarget) > 1e-12)
        {
            toTarget = normalize(toTarget);
            const float3 helper = abs(toTarget.y) < 0.99 ? ParticleBillboardUp : ParticleBillboardLat;
            right = normalize(cross(helper, toTarget));
            up = cross(toTarget, right);
        }
    }
}

// Corner c of a record in view space: the basis rotated by the record's
// rotation, stretched along its view motion, through BILLBOARDTRANSFORM.
float3 SpriteCorner(RenderParticle r, float3 viewCentre, uint c)
{
    const float2 extent = float2(f16tof32(r.m_sizeXY & 0xffff), f16tof32(r.m_sizeXY >> 16));
    const float rotation = f16tof32(r.m_normalRotation.y >> 16);
    const float s = sin(rotation);
    const float k = cos(rotation);
    const float2 corner = Corners[c] * extent;
    const float3 motion = UnpackHalf4(r.m_velocityDof).xyz * MotionBlurAmount * 0.033333;
    if (ScreenAlignedSprites != 0)
    {
        // The same sums as the general form with the unit basis and the
        // identity transform, which add only zeros.
        float3 flat = float3(corner.x * k - corner.y * s, corner.x * s + corner.y * k, 0.0);
        if (dot(motion, flat) > 0.0)
            flat += motion;
        return viewCentre + flat;
    }
    float3 right, up;
    SpriteBasis(r, viewCentre, right, up);
    float3 offset = right * (corner.x * k - corner.y * s) + up * (corner.x * s + corner.y * k);
    if (dot(motion, offset) > 0.0)
        offset += motion;
    offset = mul(float4(offset, 0.0), BillboardTransform).xyz;
    return viewCentre + offset;
}

// Bits 0-5: outside x < -w, x > w, y < -w, y > w, z < 0, z > w.
uint Outcode(float4 clip)
{
    uint code = 0;
    code |= clip.x < -clip.w ? 1u : 0u;
    code |= clip.x > clip.w ? 2u : 0u;
    code |= clip.y < -clip.w ? 4u : 0u;
    code |= clip.y > clip.w ? 8u : 0u;
    code |= clip.z < 0.0 ? 16u : 0u;
    code |= clip.z > clip.w ? 32u : 0u;
    return code;
}

uint CellOf(float distance)
{
    const float maxDistance = float(ViewDistanceBuffer[0]);
    const float t = max(1.0 - distance / ((maxDistance + 1.0) * 0.01 + 0.2), 0.0);
    return min(uint(floor(t * float(SortNumCells))), SortNumCells - 1);
}

float ViewDistanceOf(RenderParticle r)
{
    return length(mul(float4(r.m_position, 1.0), View).xyz);
}

// ---- Culling and sorting -----------------------------------------------------

void CullOne(uint k, bool sorting)
{
    const RenderParticle r = RenderParticleBuffer[k];
    const float3 centre = mul(float4(r.m_position, 1.0), View).xyz;
    uint all1 = 63u;
    uint all2 = 63u;
    // Corners 0, 1, 2 and 5 are the sprite's four distinct corners.
    const uint distinct[4] = {0, 1, 2, 5};
    [unroll]
    for (uint c = 0; c < 4; ++c)
    {
        const float4 corner = float4(SpriteCorner(r, centre, distinct[c]), 1.0);
        all1 &= Outcode(mul(corner, Projection));
        if (CullSecondView != 0)
            all2 &= Outcode(mul(corner, Projection2));
    }
    if (all1 != 0u && (CullSecondView == 0 || all2 != 0u))
        return;
    RWCulledIndexBuffer.Append(k);
    if (sorting)
        InterlockedAdd(RWCellCountBuffer[CellOf(length(centre))], 1);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCullParticles(uint3 id : SV_DispatchThreadID)
{
    const uint count = ElementCountBuffer.Load(0);
    const uint k = FoldedIndexOfThread(id, count);
    if (k < count)
        CullOne(k, false);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCullSortParticles(uint3 id : SV_DispatchThreadID)
{
    const uint count = ElementCountBuffer.Load(0);
    const uint k = FoldedIndexOfThread(id, count);
    if (k < count)
        CullOne(k, true);
}

// Each culled record takes the next slot of its cell's range.
uint SortedSlot(uint k, out uint r, out float distance)
{
    r = CulledIndexBuffer[k];
    distance = ViewDistanceOf(RenderParticleBuffer[r]);
    const uint cell = CellOf(distance);
    const uint start = cell == 0 ? 0 : CellOffsetBuffer[cell - 1];
    uint slot;
    InterlockedAdd(RWCellCountBuffer[cell], 1, slot);
    return start + slot;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSAssignSortedParticles(uint3 id : SV_DispatchThreadID)
{
    const uint count = ElementCountBuffer.Load(0);
    const uint k = FoldedIndexOfThread(id, count);
    if (k >= count)
        return;
    uint r;
    float distance;
    RWSortedIndexBuffer[SortedSlot(k, r, distance)] = r;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSAssignSortedKeyParticles(uint3 id : SV_DispatchThreadID)
{
    const uint count = ElementCountBuffer.Load(0);
    const uint k = FoldedIndexOfThread(id, count);
    if (k >= count)
        return;
    uint r;
    float distance;
    const uint slot = SortedSlot(k, r, distance);
    RWSortedKeyBuffer[slot] = uint2(r, uint(distance * SORT_KEY_SCALE));
}

// One thread a cell: the first entries of the cell by descending key (far
// first), then every index of the cell copied out.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSSortParticleCells(uint3 id : SV_DispatchThreadID)
{
    const uint cell = id.x;
    if (cell >= SortNumCells)
        return;
    const uint start = cell == 0 ? 0 : CellOffsetBuffer[cell - 1];
    const uint end = CellOffsetBuffer[cell];
    const uint sorted = min(end - start, MAX_CELL_SORT);
    for (uint a = 1; a < sorted; ++a)
    {
        const uint2 item = RWSortedKeyBuffer[start + a];
        uint b = a;
        while (b > 0 && RWSortedKeyBuffer[start + b - 1].y < item.y)
        {
            RWSortedKeyBuffer[start + b] = RWSortedKeyBuffer[start + b - 1];
            --b;
        }
        RWSortedKeyBuffer[start + b] = item;
    }
    for (uint j = start; j < end; ++j)
        RWSortedIndexBuffer[j] = RWSortedKeyBuffer[j].x;
}

// ---- Drawing -----------------------------------------------------------------

struct SpriteOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float2 motion : TEXCOORD1;
    float coc : TEXCOORD2;
};

struct PixelOut
{
    float4 colour : SV_Target0;
    float4 motion : SV_Target1;
};

// Corner c of the record's sprite; c = 6 is its centre, where a single
// pixel draws.
#define CENTRE_VERTEX 6

SpriteOut CornerVertex(RenderParticle r, uint c, float4x4 projection)
{
    const float3 centre = mul(float4(r.m_position, 1.0), View).xyz;
    SpriteOut o;
    o.position = mul(float4(c == CENTRE_VERTEX ? centre : SpriteCorner(r, centre, c), 1.0), projection);
    o.colour = UnpackHalf4(r.m_colour);
    const float4 uvScaleBias = UnpackHalf4(r.m_uvScaleBias);
    const float2 corner = c == CENTRE_VERTEX ? float2(0.0, 0.0) : Corners[c];
    o.uv = (corner * float2(0.5, -0.5) + 0.5) * uvScaleBias.xy + uvScaleBias.zw;
    const float4 ahead = mul(float4(centre + UnpackHalf4(r.m_velocityDof).xyz, 1.0), projection);
    const float4 here = mul(float4(centre, 1.0), projection);
    o.motion = here.w > 0.0 && ahead.w > 0.0 ? ahead.xy / ahead.w - here.xy / here.w : float2(0.0, 0.0);
    o.coc = UnpackHalf4(r.m_velocityDof).w;
    return o;
}

RenderParticle DrawnRecord(uint vertexId, uint perParticle)
{
    return RenderParticleBuffer[DrawIndexBuffer[vertexId / perParticle]];
}

SpriteOut VSRenderPoints(uint vertexId : SV_VertexID)
{
    return CornerVertex(DrawnRecord(vertexId, 6), vertexId % 6, Projection);
}

// Without a motion target the draw has no motion vectors or circle of
// confusion to pass on: the corner and its texture coordinates only.
struct ColourSpriteOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

// The four distinct corners of the six-vertex form. Drawn through the
// indices 0 1 2 2 1 3 of each quad they make its two triangles, in the same
// order, with each corner shaded once.
static const uint QuadCorners[4] = {0, 1, 2, 5};

ColourSpriteOut VSRenderPointQuads(uint vertexId : SV_VertexID)
{
    const RenderParticle r = DrawnRecord(vertexId, 4);
    const uint c = QuadCorners[vertexId % 4];
    const float3 centre = mul(float4(r.m_position, 1.0), View).xyz;
    ColourSpriteOut o;
    o.position = mul(float4(SpriteCorner(r, centre, c), 1.0), Projection);
    o.colour = UnpackHalf4(r.m_colour);
    const float4 uvScaleBias = UnpackHalf4(r.m_uvScaleBias);
    o.uv = (Corners[c] * float2(0.5, -0.5) + 0.5) * uvScaleBias.xy + uvScaleBias.zw;
    return o;
}

// Pixel mode: the record's extent counts whole pixels, so the corners are
// laid out on the target around the projected centre (turned by the
// record's rotation) and snapped to pixel edges.
SpriteOut VSRenderPixelModePoints(uint vertexId : SV_VertexID)
{
    const RenderParticle r = DrawnRecord(vertexId, 6);
    const uint c = vertexId % 6;
    SpriteOut o = CornerVertex(r, CENTRE_VERTEX, Projection);
    const float4 uvScaleBias = UnpackHalf4(r.m_uvScaleBias);
    o.uv = (Corners[c] * float2(0.5, -0.5) + 0.5) * uvScaleBias.xy + uvScaleBias.zw;
    if (o.position.w > 0.0 && TargetViewportSize.x > 0.0 && TargetViewportSize.y > 0.0)
    {
        const float2 extent = float2(f16tof32(r.m_sizeXY & 0xffff), f16tof32(r.m_sizeXY >> 16));
        const float rotation = UnpackHalf4(r.m_normalRotation).w;
        const float s = sin(rotation);
        const float k = cos(rotation);
        const float2 corner = Corners[c] * extent;
        const float2 offset = float2(corner.x * k - corner.y * s, corner.x * s + corner.y * k);
        const float2 pixel = (o.position.xy / o.position.w * 0.5 + 0.5) * TargetViewportSize + offset;
        o.position.xy = (round(pixel) / TargetViewportSize * 2.0 - 1.0) * o.position.w;
    }
    return o;
}

SpriteOut VSRenderPointsLightingTexture(uint vertexId : SV_VertexID)
{
    const uint k = DrawIndexBuffer[vertexId / 6];
    const RenderParticle r = RenderParticleBuffer[k];
    SpriteOut o = CornerVertex(r, vertexId % 6, Projection);
    const uint samples = max(ParticleLightingNumSamples, 1u);
    const uint dimX = max(ParticleLightingDimX, 1u);
    const uint i = r.m_originalIndex;
    float3 light = float3(0.0, 0.0, 0.0);
    for (uint s = 0; s < samples; ++s)
    {
        const float2 texel = float2((i % dimX) * samples + s, i / dimX) + 0.5;
        light += ParticleLightingTexture.SampleLevel(PointClampSampler, texel * InvParticleLightingDims, 0).rgb;
    }
    o.colour.rgb *= light / float(samples);
    return o;
}

// The light that reaches a record through the self-shadow volume: its view
// position carried into the light's clip space addresses the transmittance
// the rays left there.
float SelfShadowAt(float3 viewPosition)
{
    const float4 light = mul(float4(viewPosition, 1.0), ViewToVolumeShadowTransform);
    if (!(light.w > 0.0))
        return 1.0;
    const float3 uvw = float3(light.x / light.w * 0.5 + 0.5, 0.5 - light.y / light.w * 0.5, light.z / light.w);
    if (any(uvw < 0.0) || any(uvw > 1.0))
        return 1.0;
    return VolumeShadowTexture.SampleLevel(LinearClampSampler, uvw, 0).r;
}

SpriteOut VSRenderPointsShadowed(uint vertexId : SV_VertexID)
{
    const RenderParticle r = DrawnRecord(vertexId, 6);
    SpriteOut o = CornerVertex(r, vertexId % 6, Projection);
    o.colour.rgb *= SelfShadowAt(mul(float4(r.m_position, 1.0), View).xyz);
    return o;
}

SpriteOut VSRenderSinglePixelPoints(uint vertexId : SV_VertexID)
{
    return CornerVertex(DrawnRecord(vertexId, 1), CENTRE_VERTEX, Projection);
}

// The second eye of a two-view camera.
SpriteOut VSRenderPointsSecondView(uint vertexId : SV_VertexID)
{
    return CornerVertex(DrawnRecord(vertexId, 6), vertexId % 6, Projection2);
}

float4 ShadeSprite(SpriteOut i)
{
    float4 c = ParticleTexture.SampleBias(LinearClampSampler, i.uv, MipmapBias) * i.colour;
    c = mul(c, ColourCorrectMatrix);
    if (PremultiplyAlphaEnabled != 0)
        c.rgb *= c.a;
    return c;
}

float4 PSRenderPointsColour(ColourSpriteOut i) : SV_Target
{
    float4 c = ParticleTexture.SampleBias(LinearClampSampler, i.uv, MipmapBias) * i.colour;
    c = mul(c, ColourCorrectMatrix);
    if (PremultiplyAlphaEnabled != 0)
        c.rgb *= c.a;
    return c;
}

PixelOut PSRenderPoints(SpriteOut i)
{
    PixelOut o;
    o.colour = ShadeSprite(i);
    o.motion = float4(i.motion, 0.0, o.colour.a);
    return o;
}

// The depth-of-field draw: the sprite blurred as far as its circle of
// confusion says, from the slices of the depth-of-field texture.
PixelOut PSRenderPointsDof(SpriteOut i)
{
    float4 c = DofTexture.SampleLevel(LinearClampSampler, float3(i.uv, saturate(i.coc)), 0) * i.colour;
    c = mul(c, ColourCorrectMatrix);
    if (PremultiplyAlphaEnabled != 0)
        c.rgb *= c.a;
    PixelOut o;
    o.colour = c;
    o.motion = float4(i.motion, 0.0, c.a);
    return o;
}

PixelOut PSRenderSinglePixelPoints(SpriteOut i)
{
    PixelOut o;
    o.colour = i.colour;
    if (PremultiplyAlphaEnabled != 0)
        o.colour.rgb *= o.colour.a;
    o.motion = float4(i.motion, 0.0, o.colour.a);
    return o;
}

float4 PSRenderPointsToShadowMap(SpriteOut i) : SV_Target
{
    const float4 c = ParticleTexture.SampleBias(LinearClampSampler, i.uv, MipmapBias) * i.colour;
    return float4(c.rgb, saturate(c.a));
}

SpriteOut VSRenderPointsToShadowMap(uint vertexId : SV_VertexID)
{
    return CornerVertex(DrawnRecord(vertexId, 6), vertexId % 6, Projection2);
}

SpriteOut VSRenderSinglePixelPointsToShadowMap(uint vertexId : SV_VertexID)
{
    return CornerVertex(DrawnRecord(vertexId, 1), CENTRE_VERTEX, Projection2);
}

float4 PSRenderSinglePixelPointsToShadowMap(SpriteOut i) : SV_Target
{
    return float4(i.colour.rgb, saturate(i.colour.a));
}

// ---- The self-shadow over the scene -----------------------------------------

struct ShadowQuadOut
{
    float4 position : SV_Position;
};

// The whole view: what lies behind the particles is found by its depth.
ShadowQuadOut VSApplyShadowQuad(uint vertexId : SV_VertexID)
{
    ShadowQuadOut o;
    o.position = float4(Corners[vertexId % 6], 0.5, 1.0);
    return o;
}

float4 PSApplyShadowMapForward(ShadowQuadOut i) : SV_Target
{
    uint w, h;
    DepthBuffer.GetDimensions(w, h);
    const float depth = DepthBuffer.Load(int3(int2(i.position.xy), 0)).r;
    if (w == 0 || depth >= 1.0)
        discard;
    const float2 ndc = float2(i.position.x / float(w) * 2.0 - 1.0, 1.0 - i.position.y / float(h) * 2.0);
    float4 view = mul(float4(ndc, depth, 1.0), InverseProjection);
    view.xyz /= view.w;
    return float4(0.0, 0.0, 0.0, 1.0 - SelfShadowAt(view.xyz));
}

technique11 ApplyShadowMapForward
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSApplyShadowQuad()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSApplyShadowMapForward()));
        SetBlendState(LinearShadowBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullRasterState);
    }
}

// ---- Splats into targets and volumes ----------------------------------------

// One particle of the system, straight from its buffers (vertex = slot).
struct SplatVertex
{
    float4 clip : TEXCOORD0;
    float4 colour : COLOR0;
    float4 velocitySize : TEXCOORD1;
};

// One output record for every geometry stage of the effect: the compiler
// resolves every stream append of the effect against the stage's own type.
// 2D splats leave the slice at 0.
struct VolumeSplatOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float3 velocity : TEXCOORD0;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

// Particles through the world and `transform` into the splat's clip space;
// dead, unrendered or unkept particles get no size.
SplatVertex SplatParticle(uint i, float4x4 transform)
{
    SplatVertex o;
    o.clip = float4(0.0, 0.0, 0.0, 1.0);
    o.colour = float4(0.0, 0.0, 0.0, 0.0);
    o.velocitySize = float4(0.0, 0.0, 0.0, 0.0);
    if (i >= NumParticles)
        return o;
    const float4 positionLife = PositionLifeBuffer[i];
    const uint e = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (!(positionLife.w > 0.0) || !EmitterRendered(e) || HashUnit(int(i) * 717 + 13) > FractionToUse)
        return o;
    const float3 world = mul(float4(positionLife.xyz + UnpackHalf4(DisplacementBuffer[i]).xyz, 1.0), World).xyz;
    o.clip = mul(float4(world, 1.0), transform);
    o.colour = UnpackHalf4(ShadedColourBuffer[i]);
    o.colour.a *= ParticleAlpha;
    const float size = UnpackHalf4(ParticleNormalBuffer[i]).w * ParticleMaterialBuffer[e].m_particleSize * ParticleSize;
    o.velocitySize = float4(mul(float4(VelocityTimeBuffer[i].xyz, 0.0), World).xyz, max(size * 0.01, 0.0));
    return o;
}

// Field splats: the particle in view space; the geometry stage builds its
// corners there, turned by BILLBOARDTRANSFORM, and projects them.
SplatVertex VSSplatField(uint vertexId : SV_VertexID)
{
    return SplatParticle(vertexId, View);
}

float4 FieldSplatCorner(SplatVertex p, uint c)
{
    const float2 corner = float2(c & 1 ? 1.0 : -1.0, c & 2 ? 1.0 : -1.0) * p.velocitySize.w;
    const float3 offset = mul(float3(corner, 0.0), (float3x3)BillboardTransform);
    return mul(float4(p.clip.xyz / p.clip.w + offset, 1.0), Projection);
}

[maxvertexcount(4)]
void GSSplatFieldPoints(point SplatVertex p[1], inout TriangleStream<VolumeSplatOut> stream)
{
    if (!(p[0].velocitySize.w > 0.0) || !(p[0].clip.w > 0.0) || !(p[0].colour.a > 0.0))
        return;
    [unroll]
    for (uint c = 0; c < 4; ++c)
    {
        VolumeSplatOut o;
        o.position = FieldSplatCorner(p[0], c);
        o.colour = p[0].colour;
        o.velocity = p[0].velocitySize.xyz;
        o.slice = 0;
        stream.Append(o);
    }
}

// The particle's own slice (its clip depth, mapped by
// VOLUMESLICEDEPTHMAPPING, over the volume's slices) and the batch of
// neighbours RENDERVOLUMESLICEOFFSET and RENDERVOLUMESLICECOUNT choose.
[maxvertexcount(20)]
void GSSplatFieldVolume(point SplatVertex p[1], inout TriangleStream<VolumeSplatOut> stream)
{
    if (!(p[0].velocitySize.w > 0.0) || !(p[0].clip.w > 0.0) || !(p[0].colour.a > 0.0))
        return;
    const float4 centreClip = mul(float4(p[0].clip.xyz / p[0].clip.w, 1.0), Projection);
    if (!(centreClip.w > 0.0))
        return;
    const float depth = centreClip.z / centreClip.w * VolumeSliceDepthMapping.x + VolumeSliceDepthMapping.y;
    if (depth < 0.0 || depth >= 1.0)
        return;
    const int centre = int(depth * float(NumVolumeSlices));
    for (uint k = 0; k < min(RenderVolumeSliceCount, 5u); ++k)
    {
        const int slice = centre + RenderVolumeSliceOffset + int(k);
        if (slice < 0 || slice >= int(NumVolumeSlices))
            continue;
        [unroll]
        for (uint c = 0; c < 4; ++c)
        {
            const float4 corner = FieldSplatCorner(p[0], c);
            VolumeSplatOut o;
            o.position = float4(corner.xy / corner.w, 0.5, 1.0);
            o.colour = p[0].colour;
            o.velocity = p[0].velocitySize.xyz;
            o.slice = uint(slice);
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

SplatVertex VSSplatShadowVolume(uint vertexId : SV_VertexID)
{
    return SplatParticle(vertexId, VolumeShadowViewProjection);
}

// The particle's own slice (its clip depth over the volume's slices) and
// the batch of neighbours RENDERVOLUMESLICEOFFSET and RENDERVOLUMESLICECOUNT
// choose.
[maxvertexcount(20)]
void GSSplatVolume(point SplatVertex p[1], inout TriangleStream<VolumeSplatOut> stream)
{
    if (!(p[0].velocitySize.w > 0.0) || !(p[0].clip.w > 0.0) || !(p[0].colour.a > 0.0))
        return;
    const float depth = p[0].clip.z / p[0].clip.w;
    if (depth < 0.0 || depth >= 1.0)
        return;
    const int centre = int(depth * float(NumVolumeSlices));
    for (uint k = 0; k < min(RenderVolumeSliceCount, 5u); ++k)
    {
        const int slice = centre + RenderVolumeSliceOffset + int(k);
        if (slice < 0 || slice >= int(NumVolumeSlices))
            continue;
        [unroll]
        for (uint c = 0; c < 4; ++c)
        {
            const float2 corner = float2(c & 1 ? 1.0 : -1.0, c & 2 ? 1.0 : -1.0);
            VolumeSplatOut o;
            o.position = float4(p[0].clip.xy / p[0].clip.w + corner * p[0].velocitySize.w, 0.5, 1.0);
            o.colour = p[0].colour;
            o.velocity = p[0].velocitySize.xyz;
            o.slice = uint(slice);
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

float4 PSSplatColour(VolumeSplatOut i) : SV_Target
{
    return i.colour;
}

float4 PSSplatVelocity(VolumeSplatOut i) : SV_Target
{
    return float4(i.velocity * VelocityOutputScale, i.colour.a);
}

float4 PSVolumeColour(VolumeSplatOut i) : SV_Target
{
    return i.colour;
}

// Colour into the first volume, velocity into the second.
PixelOut PSVolumeVelocity(VolumeSplatOut i)
{
    PixelOut o;
    o.colour = i.colour;
    o.motion = float4(i.velocity * VelocityOutputScale, i.colour.a);
    return o;
}

// Density for the self-shadow: the particle's opacity.
float4 PSShadowDensity(VolumeSplatOut i) : SV_Target
{
    return float4(i.colour.a, 0.0, 0.0, 0.0);
}

// Transmittance along each light ray: the density of the slices in front of
// a texel (the texel's own counted half) taken away step by step.
[numthreads(8, 8, 1)]
void CSEvaluateShadowRays(uint3 id : SV_DispatchThreadID)
{
    uint w, h, d;
    DensityVolumeTexture.GetDimensions(w, h, d);
    if (id.x >= w || id.y >= h)
        return;
    float transmittance = 1.0;
    for (uint z = 0; z < d; ++z)
    {
        const float density = DensityVolumeTexture.Load(int4(id.xy, z, 0)).r;
        const float midway = transmittance * (1.0 - 0.5 * saturate(density));
        RWVolumeShadowTexture[uint3(id.xy, z)] = float4(midway, midway, midway, 1.0);
        transmittance *= 1.0 - saturate(density);
    }
}

// ---- Textures derived from the sprite ----------------------------------------

// Slice s of the depth-of-field texture: the sprite blurred by a kernel
// that widens with s (weights 1 / (1 + 0.5 r^2), r in texels), its alpha
// spread thinner as the blur grows.
[numthreads(8, 8, 1)]
void CSGenerateDofTexture(uint3 id : SV_DispatchThreadID)
{
    const uint size = max(DofTextureSize, 1u);
    if (id.x >= size || id.y >= size)
        return;
    const int radius = int(id.z);
    const int stride = max(radius / 4, 1);
    const float2 uv = (float2(id.xy) + 0.5) / float(size);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float weights = 0.0;
    for (int dy = -radius; dy <= radius; dy += stride)
    {
        for (int dx = -radius; dx <= radius; dx += stride)
        {
            const float w = 1.0 / (1.0 + 0.5 * float(dx * dx + dy * dy));
            sum += w * ParticleTexture.SampleLevel(LinearClampSampler, uv + float2(dx, dy) / float(size), 0);
            weights += w;
        }
    }
    float4 blurred = sum / weights;
    blurred.a /= 1.0 + 8.0 * float(id.z) / 16.0;
    RWDofTexture[id] = blurred;
}

groupshared float4 gs_paletteSums[64];

// One group a frame of the sprite sheet: the frame's alpha-weighted mean
// colour over its weighted luminance.
[numthreads(8, 8, 1)]
void CSGenerateFramePaletteLookupTexture(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID,
                                         uint index : SV_GroupIndex)
{
    const uint frame = group.x;
    const uint framesX = uint(max(TextureNumFramesX, 1));
    const float2 origin = float2(frame % framesX, frame / framesX) * TextureFrameScale;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (uint sy = 0; sy < 4; ++sy)
    {
        for (uint sx = 0; sx < 4; ++sx)
        {
            const float2 at = (float2(local.xy) * 4.0 + float2(sx, sy) + 0.5) / 32.0;
            const float4 c = ParticleTexture.SampleLevel(PointClampSampler, origin + at * TextureFrameScale, 0);
            sum += float4(c.rgb * c.a, c.a);
        }
    }
    gs_paletteSums[index] = sum;
    GroupMemoryBarrierWithGroupSync();
    for (uint stride = 32; stride > 0; stride >>= 1)
    {
        if (index < stride)
            gs_paletteSums[index] += gs_paletteSums[index + stride];
        GroupMemoryBarrierWithGroupSync();
    }
    if (index == 0)
    {
        const float4 total = gs_paletteSums[0];
        const float3 mean = total.a > 0.0 ? total.rgb / total.a : float3(0.0, 0.0, 0.0);
        const float luminance = dot(mean, float3(0.28, 0.12, 0.59));
        RWFramePaletteTexture[uint2(frame, 0)] = float4(mean / (luminance + 0.00001), 1.0);
    }
}

// Depth-of-field sprites for the bokeh pass: each culled record in front of
// the scene depth as (pixel x, pixel y, radius in pixels, RGBA8 colour).
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateDofSprites(uint3 id : SV_DispatchThreadID)
{
    const uint count = ElementCountBuffer.Load(0);
    const uint k = FoldedIndexOfThread(id, count);
    if (k >= count)
        return;
    const RenderParticle r = RenderParticleBuffer[CulledIndexBuffer[k]];
    const float4 clip = mul(mul(float4(r.m_position, 1.0), View), Projection);
    if (!(clip.w > 0.0))
        return;
    const float2 pixel = float2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5) * DofSpriteTargetSize;
    if (DofDepthTestEnabled != 0)
    {
        uint w, h;
        DepthBuffer.GetDimensions(w, h);
        const int2 texel = int2(clamp(pixel, float2(0.0, 0.0), float2(w - 1, h - 1)));
        if (clip.z / clip.w > DepthBuffer.Load(int3(texel, 0)).r)
            return;
    }
    const float4 c = saturate(UnpackHalf4(r.m_colour));
    const float radius = UnpackHalf4(r.m_velocityDof).w * f16tof32(r.m_sizeXY & 0xffff) / clip.w * DofSpriteTargetSize.x * 0.5;
    const uint packed = uint(c.r * 255.0) | (uint(c.g * 255.0) << 8) | (uint(c.b * 255.0) << 16) |
                        (uint(c.a * 255.0) << 24);
    RWDofSpriteBuffer.Append(uint4(asuint(pixel.x), asuint(pixel.y), asuint(radius), packed));
}

#define COMPUTE_TECHNIQUE(name)                                                                                        \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); }                                               \
    }

COMPUTE_TECHNIQUE(GenerateFoldedDispatchCall)
COMPUTE_TECHNIQUE(GenerateRenderParticles)
COMPUTE_TECHNIQUE(GenerateRenderParticlesOneEmitter)
COMPUTE_TECHNIQUE(CullParticles)
COMPUTE_TECHNIQUE(CullSortParticles)
COMPUTE_TECHNIQUE(AssignSortedParticles)
COMPUTE_TECHNIQUE(AssignSortedKeyParticles)
COMPUTE_TECHNIQUE(SortParticleCells)
COMPUTE_TECHNIQUE(EvaluateShadowRays)
COMPUTE_TECHNIQUE(GenerateDofTexture)
COMPUTE_TECHNIQUE(GenerateFramePaletteLookupTexture)
COMPUTE_TECHNIQUE(GenerateDofSprites)

#define DRAW_TECHNIQUE(name, vs, ps)                                                                                   \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, vs()));                                                              \
            SetGeometryShader(NULL);                                                                                   \
            SetPixelShader(CompileShader(ps_5_0, ps()));                                                               \
            SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);                                          \
            SetDepthStencilState(CurrentDepthStencilState, 0);                                                         \
            SetRasterizerState(NoCullRasterState);                                                                     \
        }                                                                                                              \
    }

DRAW_TECHNIQUE(RenderPointsVS, VSRenderPoints, PSRenderPoints)
DRAW_TECHNIQUE(RenderPointQuadsVS, VSRenderPointQuads, PSRenderPointsColour)
DRAW_TECHNIQUE(RenderPointsDofVS, VSRenderPoints, PSRenderPointsDof)
DRAW_TECHNIQUE(RenderPointsShadowedVS, VSRenderPointsShadowed, PSRenderPoints)
DRAW_TECHNIQUE(RenderPixelModePointsVS, VSRenderPixelModePoints, PSRenderPoints)
DRAW_TECHNIQUE(RenderPointsLightingTextureVS, VSRenderPointsLightingTexture, PSRenderPoints)
DRAW_TECHNIQUE(RenderSinglePixelPointsVS, VSRenderSinglePixelPoints, PSRenderSinglePixelPoints)
DRAW_TECHNIQUE(RenderPointsSecondViewVS, VSRenderPointsSecondView, PSRenderPoints)

#define SHADOW_TECHNIQUE(name, vs, ps)                                                                                 \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, vs()));                                                              \
            SetGeometryShader(NULL);                                                                                   \
            SetPixelShader(CompileShader(ps_5_0, ps()));                                                               \
            SetBlendState(ShadowOpacityBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                         \
            SetDepthStencilState(ShadowDepthState, 0);                                                                 \
            SetRasterizerState(NoCullRasterState);                                                                     \
        }                                                                                                              \
    }

SHADOW_TECHNIQUE(RenderPointsToShadowMap, VSRenderPointsToShadowMap, PSRenderPointsToShadowMap)
SHADOW_TECHNIQUE(RenderSinglePixelPointsToShadowMap, VSRenderSinglePixelPointsToShadowMap,
                 PSRenderSinglePixelPointsToShadowMap)

#define SPLAT_TECHNIQUE(name, vs, gs, ps, blend)                                                                       \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, vs()));                                                              \
            SetGeometryShader(CompileShader(gs_5_0, gs()));                                                            \
            SetPixelShader(CompileShader(ps_5_0, ps()));                                                               \
            SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                      \
            SetDepthStencilState(NoDepthState, 0);                                                                     \
            SetRasterizerState(NoCullRasterState);                                                                     \
        }                                                                                                              \
    }

SPLAT_TECHNIQUE(RenderPoints, VSSplatField, GSSplatFieldPoints, PSSplatColour, CurrentBlendState)
SPLAT_TECHNIQUE(RenderPointVelocities, VSSplatField, GSSplatFieldPoints, PSSplatVelocity, CurrentBlendState)
SPLAT_TECHNIQUE(RenderToVolume, VSSplatField, GSSplatFieldVolume, PSVolumeColour, CurrentBlendState)
SPLAT_TECHNIQUE(RenderToVolumeVelocities, VSSplatField, GSSplatFieldVolume, PSVolumeVelocity, CurrentBlendState)
SPLAT_TECHNIQUE(RenderParticlesToVolumeShadow, VSSplatShadowVolume, GSSplatVolume, PSShadowDensity,
                ShadowAdditiveBlend)
