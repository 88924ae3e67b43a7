// Object motion blur: every moving pixel's colour is scattered along the
// trail back to where its surface came from (and, in the front-and-back
// passes, as far the other way), fading out towards the trail's end, into
// four fixed-point sums; the resolve adds the pixel's own colour at weight
// one and divides.
#include "PostProcessCommon.h"

float2 CameraBackProject : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
uint ViewportWidth : VIEWPORTWIDTH;
uint ViewportHeight : VIEWPORTHEIGHT;
uint RenderLayerWidth : RENDERLAYERWIDTH;
uint RenderLayerHeight : RENDERLAYERHEIGHT;
uint RenderLayerMultiviewWidth : RENDERLAYERMULTIVIEWWIDTH;
uint RenderLayerMultiviewHeight : RENDERLAYERMULTIVIEWHEIGHT;
float2 RenderLayerSize : RENDERLAYERSIZE;
float2 RenderLayerInvSize : RENDERLAYERINVSIZE;
uint BaseRandomSeed : BASERANDOMSEED;
float VelocityScale : VELOCITYSCALE;
float MaxBlurLength : MAXBLURLENGTH;
int MaxBlurSamples : MAXBLURSAMPLES;
int UseZTest : USEZTEST;
float RayStepSize : RAYSTEPSIZE;

// Multisampled layers are read through the sample views, the others
// through the plain views of the same targets; each kind has passes of its
// own ("...Multisampled"), so no pass branches on it.
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2DMS<float4> CompositeBufferMS : COMPOSITEBUFFERMS;
Texture2DMS<float2> VelocityBufferMS : VELOCITYBUFFERMS;
Texture2D<float> DepthBuffer : MOTIONBLURDEPTHBUFFER;
Texture2D<float4> CompositeBuffer : COMPOSITEBUFFER;
Texture2D<float2> VelocityBuffer : VELOCITYBUFFER;
Texture2D<uint> RTexture : RTEXTURE;
Texture2D<uint> GTexture : GTEXTURE;
Texture2D<uint> BTexture : BTEXTURE;
Texture2D<uint> ATexture : ATEXTURE;
RWTexture2D<uint> RWRTexture : RWRTEXTURE;
RWTexture2D<uint> RWGTexture : RWGTEXTURE;
RWTexture2D<uint> RWBTexture : RWBTEXTURE;
RWTexture2D<uint> RWATexture : RWATEXTURE;

static const float kFixedPointOne = 16384.0;

BlendState MotionNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState MotionNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState MotionNoCull { FillMode = SOLID; CullMode = NONE; };

float LayerDepth(int2 pixel, bool ms)
{
    return ms ? DepthBufferMS.Load(pixel, 0) : DepthBuffer.Load(int3(pixel, 0));
}

float4 LayerColour(int2 pixel, uint s, bool ms)
{
    return ms ? CompositeBufferMS.Load(pixel, s) : CompositeBuffer.Load(int3(pixel, 0));
}

float2 LayerMotion(int2 pixel, bool ms)
{
    return ms ? VelocityBufferMS.Load(pixel, 0) : VelocityBuffer.Load(int3(pixel, 0));
}

float ViewDepth(int2 pixel, bool ms)
{
    return CameraBackProject.y / (LayerDepth(pixel, ms) - CameraBackProject.x);
}

// One trace from the pixel centre along `d` for up to `reach` pixels.
void Trace(int2 p, float2 d, float reach, float4 contribution, float z, bool stepped, bool ms)
{
    float2 start = float2(p) + 0.5;
    float r = 1.0;
    int2 previous = p;
    [loop]
    for (int step = 0; step < MaxBlurSamples; ++step)
    {
        if (r > reach)
            break;
        float2 spot = start + d * r;
        int2 q = int2(floor(spot));
        bool inside = q.x >= 0 && q.y >= 0 && q.x < int(RenderLayerWidth) && q.y < int(RenderLayerHeight);
        bool fresh = !stepped || any(q != previous);
        if (inside && fresh)
        {
            float depthWeight = UseZTest != 0 ? saturate((ViewDepth(q, ms) - z + 0.5) * 10.0) : 1.0;
            if (depthWeight > 0.0)
            {
                float fade = 1.0 - max(2.0 * (saturate(r / reach) - 0.5), 0.0);
                uint4 add = uint4(contribution * (fade * fade * fade * depthWeight));
                uint ignored;
                InterlockedAdd(RWRTexture[q], add.r, ignored);
                InterlockedAdd(RWGTexture[q], add.g, ignored);
                InterlockedAdd(RWBTexture[q], add.b, ignored);
                InterlockedAdd(RWATexture[q], add.a, ignored);
            }
        }
        previous = q;
        if (stepped)
            r += RayStepSize;
        else
        {
            // On to the next cell border along d.
            float2 f = spot - floor(spot);
            float2 border = float2(d.x > 0.0 ? 1.0 - f.x : f.x, d.y > 0.0 ? 1.0 - f.y : f.y);
            float2 t = border / max(abs(d), 0.0001);
            r += min(t.x, t.y) + 0.005;
        }
    }
}

void Scatter(uint3 id, bool stepped, bool frontBack, bool ms)
{
    int2 p = int2(id.xy);
    if (id.x >= RenderLayerWidth || id.y >= RenderLayerHeight)
        return;
    float2 v = LayerMotion(p, ms);
    float2 u = float2(-v.x, v.y) * VelocityScale * 0.5;
    float2 trail = u * RenderLayerSize;
    float reach = min(sqrt(dot(trail, trail)), MaxBlurLength);
    if (!(reach > 0.0))
        return;
    float4 c = max(LayerColour(p, 0, ms), 0.0);
    float z = ViewDepth(p, ms);
    float4 contribution = float4(c.rgb * kFixedPointOne, kFixedPointOne);
    // The direction in pixels, so that a wide layer's trail keeps its angle.
    float2 d = trail / sqrt(dot(trail, trail));
    Trace(p, d, reach, contribution, z, stepped, ms);
    if (frontBack)
        Trace(p, -d, reach, contribution, z, stepped, ms);
}

#define MOTION_SCATTER_CS(name, stepped, frontBack, ms) \
    [numthreads(8, 8, 1)] void name(uint3 id : SV_DispatchThreadID) { Scatter(id, stepped, frontBack, ms); }

MOTION_SCATTER_CS(ScatterDDACS, false, false, false)
MOTION_SCATTER_CS(ScatterDDAFrontBackCS, false, true, false)
MOTION_SCATTER_CS(ScatterSteppedCS, true, false, false)
MOTION_SCATTER_CS(ScatterSteppedFrontBackCS, true, true, false)
MOTION_SCATTER_CS(ScatterDDAMultisampledCS, false, false, true)
MOTION_SCATTER_CS(ScatterDDAFrontBackMultisampledCS, false, true, true)
MOTION_SCATTER_CS(ScatterSteppedMultisampledCS, true, false, true)
MOTION_SCATTER_CS(ScatterSteppedFrontBackMultisampledCS, true, true, true)

float4 Resolve(PostProcessVertexOut i, uint s, bool ms)
{
    int2 p = int2(i.position.xy);
    float4 sums = float4(RTexture.Load(int3(p, 0)), GTexture.Load(int3(p, 0)), BTexture.Load(int3(p, 0)),
                         ATexture.Load(int3(p, 0)));
    float4 sum = sums / kFixedPointOne + float4(LayerColour(p, s, ms).rgb, 1.0);
    return float4(sum.rgb / sum.a, sum.a);
}

float4 RenderObjectMotionBlurPS(PostProcessVertexOut i) : SV_Target
{
    return Resolve(i, 0, false);
}

float4 RenderObjectMotionBlurMultisampledPS(PostProcessVertexOut i, uint s : SV_SampleIndex) : SV_Target
{
    return Resolve(i, s, true);
}

#define MOTION_COMPUTE(cs) \
    pass p0 \
    { \
        SetComputeShader(CompileShader(cs_5_0, cs())); \
    }

technique11 ScatterDDA { MOTION_COMPUTE(ScatterDDACS) }
technique11 ScatterDDAFrontBack { MOTION_COMPUTE(ScatterDDAFrontBackCS) }
technique11 ScatterStepped { MOTION_COMPUTE(ScatterSteppedCS) }
technique11 ScatterSteppedFrontBack { MOTION_COMPUTE(ScatterSteppedFrontBackCS) }
technique11 ScatterDDAMultisampled { MOTION_COMPUTE(ScatterDDAMultisampledCS) }
technique11 ScatterDDAFrontBackMultisampled { MOTION_COMPUTE(ScatterDDAFrontBackMultisampledCS) }
technique11 ScatterSteppedMultisampled { MOTION_COMPUTE(ScatterSteppedMultisampledCS) }
technique11 ScatterSteppedFrontBackMultisampled { MOTION_COMPUTE(ScatterSteppedFrontBackMultisampledCS) }

#define MOTION_RESOLVE(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(MotionNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(MotionNoDepth, 0); \
        SetRasterizerState(MotionNoCull); \
    }

technique11 RenderObjectMotionBlur { MOTION_RESOLVE(RenderObjectMotionBlurPS) }
technique11 RenderObjectMotionBlurMultisampled { MOTION_RESOLVE(RenderObjectMotionBlurMultisampledPS) }
