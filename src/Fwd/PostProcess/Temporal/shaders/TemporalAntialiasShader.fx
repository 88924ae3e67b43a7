// Temporal antialiasing: each pixel of the layer's image blends with the
// history of the previous frames, reprojected to where the pixel's surface
// was, clamped to the colour range of the pixel's neighbourhood. The
// history's alpha holds the eye distance of the surface it saw, which
// weights its texels against the distance seen now. The motion-vector form
// moves by the layer's motion buffer instead.
//
// Target 0 is the new image, target 1 the next history. Multisampled layers
// run per sample: each sample blends with sample 0 of the history and is
// clamped to the same sample of its neighbours.
//
// The software rasteriser runs both sides of every branch, even on a value
// that is the same for every pixel, so the per-sample reads, the
// world-position buffer and the panorama eyes cost their full price on
// every pixel of the usual single-sampled view. The resolve therefore takes
// `general`: "TemporalAntialias" passes true and handles every case. The
// single-sample techniques pass false, which compiles those paths out, and
// serve single-sampled layers without a world-position buffer in views that
// are not a panorama's second eyes: "TemporalAntialiasSingleSample" for
// perspective views, "TemporalAntialiasSingleSampleOrthographic" for the
// others, the view's kind fixed as well.
#include "PostProcessCommon.h"

float4x4 ReprojectViewProjection : REPROJECTVIEWPROJECTION;
float4x4 InverseViewProjection : TAAINVERSEVIEWPROJECTION;
float3 ReprojectPrevEyePosition : REPROJECTPREVEYEPOSITION;
float3 EyePosition : TAAEYEPOSITION;
float2 ViewOrigin : TAAVIEWORIGIN = float2(0, 0);
float2 ViewSize : TAAVIEWSIZE = float2(1, 1);
float2 LayerSize : RENDERLAYERSIZE = float2(1, 1);
uint MvIndex : MVINDEX = 0;
float2 MvSampleScale : MVSAMPLESCALE = float2(1, 1);
float2 MvSampleOffset : MVSAMPLEOFFSET = float2(0, 0);
float Softness : TEMPORALAASOFTNESS = 0.0;
bool HasHistory : TAAHASHISTORY = false;
bool UseWorldPositionBuffer : USEWORLDSPACEPOSITIONBUFFER = false;
uint SampleCount : TAASAMPLECOUNT = 1;
// An orthographic view measures eye distance from the camera plane: the eye
// slides across the plane to the pixel's own position in the view.
bool Orthographic : TAAORTHOGRAPHIC = false;
float4x4 ViewMatrix : TAAVIEW;
float4x4 InverseView : TAAINVERSEVIEW;
// The camera's own view (without the view set's per-view matrix) and its
// inverse: the panorama eyes' sideways shift happens in the camera's space.
float4x4 CameraView : TAACAMERAVIEW;
float4x4 CameraInverseView : TAACAMERAINVERSEVIEW;
// (interocular distance, convergence distance, falloff, largest separation)
// of a panorama camera, whose second-eye views are those from 6 on.
float4 Stereo360 : INTEROCCULAR360PARAMSALL = float4(0, 0, 0.1, 1);

Texture2D<float4> HistoryBuffer : HISTORYBUFFER;
Texture2D<float> InputDepthBuffer : INPUTDEPTHBUFFER;
Texture2D<float4> WorldPositionBuffer : WORLDSPACEPOSITIONBUFFER;
Texture2D<float4> VelocityBuffer : VELOCITYBUFFER;
Texture2DMS<float4> InputBufferMS : INPUTBUFFERMS;
Texture2DMS<float4> HistoryBufferMS : HISTORYBUFFERMS;
Texture2DMS<float> InputDepthBufferMS : INPUTDEPTHBUFFERMS;
Texture2DMS<float4> WorldPositionBufferMS : WORLDSPACEPOSITIONBUFFERMS;
Texture2DMS<float4> VelocityBufferMS : VELOCITYBUFFERMS;

BlendState NoBlend { BlendEnable[0] = FALSE; BlendEnable[1] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

struct TemporalOutput
{
    float4 colour : SV_Target0;
    float4 history : SV_Target1;
};

bool Multisampled(bool general)
{
    return general && SampleCount > 1;
}

int2 ClampToLayer(int2 p)
{
    return clamp(p, int2(0, 0), int2(LayerSize) - 1);
}

float4 CurrentAt(int2 p, uint s, bool general)
{
    const int2 at = ClampToLayer(p);
    return max(Multisampled(general) ? InputBufferMS.Load(at, s) : InputBuffer.Load(int3(at, 0)), 0.0);
}

// The history is read at its first sample.
float4 HistoryAt(int2 p, bool general)
{
    const int2 at = ClampToLayer(p);
    return Multisampled(general) ? HistoryBufferMS.Load(at, 0) : HistoryBuffer.Load(int3(at, 0));
}

// The history pulled into the box of the centre and its four neighbours
// (the top raised by 0.01), along the line to the box's centre.
float4 ClampToNeighbourhood(int2 p, uint s, float4 c, float4 h, bool general)
{
    float4 lo = c, hi = c;
    const int2 steps[4] = {int2(-1, 0), int2(1, 0), int2(0, -1), int2(0, 1)};
    [unroll] for (int i = 0; i < 4; ++i)
    {
        const float4 n = CurrentAt(p + steps[i], s, general);
        lo = min(lo, n);
        hi = max(hi, n);
    }
    hi += 0.01;
    const float3 centre = 0.5 * (lo.rgb + hi.rgb);
    const float3 extent = 0.5 * (hi.rgb - lo.rgb);
    const float4 m = float4(centre, c.a);
    const float4 a = h - m;
    const float3 ratio = abs(a.rgb / extent);
    const float t = max(ratio.r, max(ratio.g, ratio.b));
    return t > 1.0 ? m + a / t : h;
}

bool IsStereo360View(bool general)
{
    return general && MvIndex >= 6;
}

// The sideways direction of a panorama eye at camera-space point q; none
// straight above or below the camera.
float3 Stereo360Lateral(float3 q)
{
    const float2 xz = float2(-q.z, q.x);
    const float l = length(xz);
    return l > 0.0 ? float3(xz.x, 0.0, xz.y) / l : float3(0, 0, 0);
}

// The pixel's surface in camera space: where the depth puts it, and (for
// the panorama eyes) where the eye's sideways shift moved it. The shift's
// direction is taken at the unshifted point, for the surface and the eye.
struct Surface
{
    float3 unshifted;
    float3 camera;
};

Surface SurfaceAt(int2 p, uint s, float2 local, bool general)
{
    Surface o;
    if (general && UseWorldPositionBuffer)
    {
        const float3 world =
            Multisampled(general) ? WorldPositionBufferMS.Load(p, s).xyz : WorldPositionBuffer.Load(int3(p, 0)).xyz;
        o.unshifted = mul(float4(world, 1.0), CameraView).xyz;
        o.camera = o.unshifted;
        return o;
    }
    const float depth = Multisampled(general) ? InputDepthBufferMS.Load(p, s) : InputDepthBuffer.Load(int3(p, 0));
    const float4 q = mul(float4(2.0 * local.x - 1.0, 1.0 - 2.0 * local.y, depth, 1.0), InverseViewProjection);
    o.unshifted = q.xyz / q.w;
    o.camera = o.unshifted;
    if (IsStereo360View(general))
    {
        const float f = clamp((Stereo360.y - length(o.unshifted)) * Stereo360.z, -1.0, Stereo360.w);
        o.camera -= Stereo360.x * f * Stereo360Lateral(o.unshifted);
    }
    return o;
}

float3 ToWorld(float3 cameraPoint)
{
    return mul(float4(cameraPoint, 1.0), CameraInverseView).xyz;
}

float3 EyeFor(Surface surface, bool general, bool orthographic)
{
    float3 eye = EyePosition;
    if (general ? Orthographic : orthographic)
    {
        const float4 q = mul(float4(ToWorld(surface.unshifted), 1.0), ViewMatrix);
        eye += mul(float3(q.x, q.y, 0.0), (float3x3)InverseView);
    }
    if (IsStereo360View(general))
    {
        const float shift = Stereo360.x * clamp(Stereo360.y * Stereo360.z, -1.0, Stereo360.w);
        eye -= shift * mul(Stereo360Lateral(surface.unshifted), (float3x3)CameraInverseView);
    }
    return eye;
}

TemporalOutput Resolve(PostProcessVertexOut i, uint s, bool general, bool orthographic)
{
    const int2 p = int2(i.position.xy);
    const float4 c = CurrentAt(p, s, general);
    const float2 local = (i.position.xy - ViewOrigin) / ViewSize;
    const Surface surface = SurfaceAt(p, s, local, general);
    const float3 position = ToWorld(surface.camera);

    const float4 r = mul(float4(position, 1.0), ReprojectViewProjection);
    const float2 st = saturate(r.xy / r.w * 0.5 + 0.5);
    const float2 at = (float2(st.x, 1.0 - st.y) * MvSampleScale + MvSampleOffset) * LayerSize;
    const int2 base = int2(floor(at));
    const float2 f = at - floor(at);
    const float distance = length(position - ReprojectPrevEyePosition);

    float4 sum = float4(0, 0, 0, 0);
    float weights = 0.0;
    const int2 corners[4] = {int2(0, 0), int2(1, 0), int2(0, 1), int2(1, 1)};
    const float bilinear[4] = {(1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y};
    [unroll] for (int k = 0; k < 4; ++k)
    {
        const float4 texel = HistoryAt(base + corners[k], general);
        const float w = bilinear[k] / (1.0 + 0.1 * abs(distance - texel.a));
        sum += w * texel;
        weights += w;
    }
    float4 h = HasHistory ? sum / max(weights, 0.0001) : float4(0, 0, 0, 0);
    h = ClampToNeighbourhood(p, s, c, h, general);
    const float weight = HasHistory && h.a > 0.0001 ? Softness : 0.0;
    const float4 result = max(c + weight * (h - c), 0.0);

    TemporalOutput o;
    o.colour = result;
    o.history = float4(result.rgb, length(position - EyeFor(surface, general, orthographic)));
    return o;
}

TemporalOutput TemporalAntialiasPS(PostProcessVertexOut i, uint s : SV_SampleIndex)
{
    return Resolve(i, s, true, false);
}

TemporalOutput TemporalAntialiasSingleSamplePS(PostProcessVertexOut i)
{
    return Resolve(i, 0, false, false);
}

TemporalOutput TemporalAntialiasSingleSampleOrthographicPS(PostProcessVertexOut i)
{
    return Resolve(i, 0, false, true);
}

TemporalOutput TemporalAntialiasMotionVectorsPS(PostProcessVertexOut i, uint s : SV_SampleIndex)
{
    const int2 p = int2(i.position.xy);
    const float4 c = CurrentAt(p, s, true);
    const float2 st = (i.position.xy - ViewOrigin) / ViewSize;
    const float2 m = Multisampled(true) ? VelocityBufferMS.Load(p, s).xy : VelocityBuffer.Load(int3(p, 0)).xy;
    const float2 at =
        (float2(st.x - 0.5 * m.x, st.y + 0.5 * m.y) * MvSampleScale + MvSampleOffset) * LayerSize - 0.5;
    const int2 base = int2(floor(at));
    const float2 f = at - floor(at);
    const float4 h = lerp(lerp(HistoryAt(base, true), HistoryAt(base + int2(1, 0), true), f.x),
                          lerp(HistoryAt(base + int2(0, 1), true), HistoryAt(base + int2(1, 1), true), f.x), f.y);
    const float4 clamped = ClampToNeighbourhood(p, s, c, h, true);
    // Without a history there is nothing to blend with.
    const float weight = HasHistory ? Softness : 0.0;
    const float4 result = max(c + weight * (clamped - c), 0.0);

    TemporalOutput o;
    o.colour = result;
    o.history = result;
    return o;
}

#define TEMPORAL_PASS(ps)                                             \
    pass p0                                                           \
    {                                                                 \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));      \
        SetGeometryShader(NULL);                                      \
        SetPixelShader(CompileShader(ps_5_0, ps()));                  \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);       \
        SetDepthStencilState(NoDepth, 0);                             \
        SetRasterizerState(NoCull);                                   \
    }

technique11 TemporalAntialias { TEMPORAL_PASS(TemporalAntialiasPS) }
technique11 TemporalAntialiasSingleSample { TEMPORAL_PASS(TemporalAntialiasSingleSamplePS) }
technique11 TemporalAntialiasSingleSampleOrthographic { TEMPORAL_PASS(TemporalAntialiasSingleSampleOrthographicPS) }
technique11 TemporalAntialiasMotionVectors { TEMPORAL_PASS(TemporalAntialiasMotionVectorsPS) }
