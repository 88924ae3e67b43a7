// Depth of field: a focus pass splits each pixel into a far and a near
// field by its signed circle of confusion; the minimum and maximum of that
// circle are reduced to 8 x 8-pixel tiles and dilated; the tiles are listed
// as far, far-big and near and each list is gathered with the sample
// kernel, only where it is needed; a composite mixes the fields back over
// the sharp image.

float2 RTSize : RTSIZE;
float2 InvRTSize : INVRTSIZE;
float BlurSize : BLURSIZE;
float2 BlurSizeScaled : BLURSIZESCALED;
float BlendAmountDof : BLENDAMOUNT;
float BlurFocusPlaneDepth : BLURFOCUSPLANEDEPTH;
float BlurInvFocusRange : BLURINVFOCUSRANGE;
float BlurFocusRange : BLURFOCUSRANGE;
float BlurInFocusRange : BLURINFOCUSRANGE;
float2 CameraBackProject : CAMERABACKPROJECT;
int NumAASamples : NUMAASAMPLES;
int ExpandKernelSize : EXPANDKERNELSIZE;
int SampleKernelSize : SAMPLEKERNELSIZE;
int SampleShape : SAMPLESHAPE;
float SampleShapeAngle : SAMPLESHAPEANGLE;

Texture2DMS<float4> ColourBufferMS : COLOURBUFFER;
Texture2D<float4> ColourBuffer : DOFCOLOURBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float2> FocusDistanceTarget : FOCUSDISTANCETARGET;
Texture2D<float2> DownsampledFocusDistanceTarget : DOWNSAMPLEDFOCUSDISTANCETARGET;
Texture2D<float4> InputProcessTarget : INPUTPROCESSTARGET;
Texture2D<float4> DownsampledInputProcessTarget : DOWNSAMPLEDINPUTPROCESSTARGET;
Texture2D<float4> FarToMidPlaneTarget : FARTOMIDPLANETARGET;
Texture2D<float4> MidToNearPlaneTarget : MIDTONEARPLANETARGET;
Texture2D<float4> BokehShapeTexture : BOKEHSHAPETEXTURE;

struct KernelPoint
{
    float2 offset;
    float spare;
    // Low half: 1.0; high half: the point's weight, both half floats.
    uint weights;
};

AppendStructuredBuffer<KernelPoint> RWSampleKernelPointBuffer : RWSAMPLEKERNELPOINTBUFFER;
StructuredBuffer<KernelPoint> SampleKernelPointBuffer : SAMPLEKERNELPOINTBUFFER;
StructuredBuffer<uint> SampleKernelPointCountBuffer : SAMPLEKERNELPOINTCOUNTBUFFER;
AppendStructuredBuffer<uint2> RWTileFarBuffer : RWTILEFARBUFFER;
AppendStructuredBuffer<uint2> RWTileFarBigBuffer : RWTILEFARBIGBUFFER;
AppendStructuredBuffer<uint2> RWTileNearBuffer : RWTILENEARBUFFER;
StructuredBuffer<uint2> TileBuffer : TILEBUFFER;
RWTexture2D<float4> RWOutputProcessTarget : RWOUTPUTPROCESSTARGET;

SamplerState DofLinearBorder
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = BORDER;
    AddressV = BORDER;
    BorderColor = float4(0, 0, 0, 0);
};
SamplerState DofLinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState DofNoBlend { BlendEnable[0] = FALSE; BlendEnable[1] = FALSE; BlendEnable[2] = FALSE; };
DepthStencilState DofNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DofNoCull { FillMode = SOLID; CullMode = NONE; };

struct DofVertexIn
{
    float3 position : POSITION;
};

struct DofVertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

DofVertexOut DofVS(DofVertexIn i)
{
    DofVertexOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

float4 LayerColour(int2 pixel, int s)
{
    return NumAASamples > 1 ? ColourBufferMS.Load(pixel, s) : ColourBuffer.Load(int3(pixel, 0));
}

// The signed circle of confusion at a pixel: negative in front of the
// focal plane.
float CircleOfConfusion(int2 pixel)
{
    float z = CameraBackProject.y / (DepthBuffer.Load(int3(pixel, 0)) - CameraBackProject.x);
    float c = saturate(max(abs(z - BlurFocusPlaneDepth) - BlurInFocusRange, 0.0) * BlurInvFocusRange);
    return z < BlurFocusPlaneDepth ? -c : c;
}

struct FocusOut
{
    float4 farPlane : SV_Target0;
    float4 nearPlane : SV_Target1;
    float2 focus : SV_Target2;
};

FocusOut GetFocusDistancesPS(DofVertexOut i)
{
    int2 p = int2(i.position.xy);
    float c = CircleOfConfusion(p);
    int n = max(NumAASamples, 1);
    float4 farSum = float4(0, 0, 0, 0);
    float4 nearSum = float4(0, 0, 0, 0);
    [loop]
    for (int s = 0; s < n; ++s)
    {
        float3 colour = LayerColour(p, s).rgb;
        farSum += float4(colour, 1.0) * max(c, 0.0001);
        nearSum += float4(colour, 1.0) * max(-c, 0.001);
    }
    FocusOut o;
    o.farPlane = float4(farSum.rgb * (farSum.w > 0.0 ? 1.0 / farSum.w : 1.0 / float(n)), farSum.w / float(n));
    o.nearPlane = float4(nearSum.rgb * (nearSum.w > 0.0 ? 1.0 / nearSum.w : 1.0 / float(n)), nearSum.w / float(n));
    o.focus = float2(min(10000.0, c), max(-10000.0, c));
    return o;
}

float2 DownsampleMinMaxCocPS(DofVertexOut i) : SV_Target
{
    uint width, height;
    FocusDistanceTarget.GetDimensions(width, height);
    int2 base = int2(i.position.xy) * 2;
    float2 result = float2(10000.0, -10000.0);
    [unroll]
    for (int k = 0; k < 4; ++k)
    {
        int2 q = base + int2(k & 1, k >> 1);
        if (q.x < int(width) && q.y < int(height))
        {
            float2 v = FocusDistanceTarget.Load(int3(q, 0));
            result = float2(min(result.x, v.x), max(result.y, v.y));
        }
    }
    return result;
}

float2 ExpandMinMaxCoc(int2 p, int2 axis)
{
    uint width, height;
    FocusDistanceTarget.GetDimensions(width, height);
    float2 result = float2(10000.0, -10000.0);
    int reach = 2 * ExpandKernelSize;
    [loop]
    for (int k = -reach; k <= reach; ++k)
    {
        int2 q = p + axis * k;
        if (q.x >= 0 && q.y >= 0 && q.x < int(width) && q.y < int(height))
        {
            float2 v = FocusDistanceTarget.Load(int3(q, 0));
            result = float2(min(result.x, v.x), max(result.y, v.y));
        }
    }
    return result;
}

float2 ExpandMinMaxCocXPS(DofVertexOut i) : SV_Target
{
    return ExpandMinMaxCoc(int2(i.position.xy), int2(1, 0));
}

float2 ExpandMinMaxCocYPS(DofVertexOut i) : SV_Target
{
    return ExpandMinMaxCoc(int2(i.position.xy), int2(0, 1));
}

[numthreads(8, 8, 1)]
void GenerateCocTilesCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    DownsampledFocusDistanceTarget.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    float2 v = DownsampledFocusDistanceTarget.Load(int3(id.xy, 0));
    if (v.y > 0.0)
    {
        if (v.x > 0.98 && v.x * BlurSize > 0.01)
            RWTileFarBigBuffer.Append(id.xy);
        else
            RWTileFarBuffer.Append(id.xy);
    }
    if (v.x < 0.0)
        RWTileNearBuffer.Append(id.xy);
}

void AppendKernelPoint(float2 p, float weight)
{
    float2 offset = p;
    if (SampleShape != 0)
    {
        float s, c;
        sincos(SampleShapeAngle, s, c);
        offset = float2(p.x * c - p.y * s, p.y * c + p.x * s);
    }
    KernelPoint k;
    k.offset = offset;
    k.spare = 0.00782680511;
    k.weights = f32tof16(1.0) | (f32tof16(weight) << 16);
    RWSampleKernelPointBuffer.Append(k);
}

[numthreads(8, 8, 1)]
void GenerateSamplePointsHexagonCS(uint3 id : SV_DispatchThreadID)
{
    int side = 2 * SampleKernelSize + 1;
    if (int(id.x) >= side || int(id.y) >= side)
        return;
    float2 p = (float2(id.xy) - float(SampleKernelSize)) / float(SampleKernelSize);
    float r = length(p);
    bool inside = SampleShape == 1
                      ? abs(p.x) <= 0.8 && abs(p.y) <= 0.92 && 0.736 - 0.46 * abs(p.x) - 0.8 * abs(p.y) >= 0.0
                      : r < 1.0;
    if (!inside)
        return;
    float w = saturate((1.0 - r) * 10.0);
    AppendKernelPoint(p, w * w);
}

// The image kernel: a point wherever the shape image's red channel is lit,
// weighted by it.
[numthreads(8, 8, 1)]
void GenerateSamplePointsTextureCS(uint3 id : SV_DispatchThreadID)
{
    int side = 2 * SampleKernelSize + 1;
    if (int(id.x) >= side || int(id.y) >= side)
        return;
    float2 p = (float2(id.xy) - float(SampleKernelSize)) / float(SampleKernelSize);
    float w = saturate(BokehShapeTexture.SampleLevel(DofLinearClamp, p * 0.5 + 0.5, 0).r);
    if (w > 0.01)
        AppendKernelPoint(p, w);
}

float4 DownsampleFarCocPS(DofVertexOut i) : SV_Target
{
    int2 base = int2(i.position.xy) * 2;
    return 0.25 * (InputProcessTarget.Load(int3(base, 0)) + InputProcessTarget.Load(int3(base + int2(1, 0), 0)) +
                   InputProcessTarget.Load(int3(base + int2(0, 1), 0)) +
                   InputProcessTarget.Load(int3(base + int2(1, 1), 0)));
}

// Whether a point of the geometric kernel's grid lies in its shape: the
// hexagon's, else the circle's.
bool InsideKernelShape(float2 p)
{
    return SampleShape == 1 ? abs(p.x) <= 0.8 && abs(p.y) <= 0.92 && 0.736 - 0.46 * abs(p.x) - 0.8 * abs(p.y) >= 0.0
                            : length(p) < 1.0;
}

// A tap's share of the gather, each sample counting as far as its
// coverage reaches.
void GatherTap(float2 offset, float weight, float a, float2 uv, float overlap, bool halfSize, bool nearField,
               inout float4 sum, inout float weights)
{
    float2 o = offset * a;
    float2 at = uv + o * BlurSizeScaled;
    float4 s;
    if (nearField)
        s = InputProcessTarget.SampleLevel(DofLinearClamp, at, 0);
    else if (halfSize)
        s = DownsampledInputProcessTarget.SampleLevel(DofLinearBorder, at, 0);
    else
        s = InputProcessTarget.SampleLevel(DofLinearBorder, at, 0);
    float w = saturate((s.a - length(o)) * overlap) * weight;
    sum += s * w;
    weights += w;
}

// One group per listed tile: every pixel gathers the kernel scaled by its
// own coverage. The image kernel is read from the kernel buffer; the
// geometric ones (circle, hexagon) are walked over their grid row by row,
// each point and its half-float weight made as the kernel pass makes them:
// on a software rasteriser the buffer's reads inside the loop cost more
// than the taps.
void GatherTile(uint3 group, uint3 thread, bool halfSize, bool nearField, bool geometric)
{
    uint2 tile = TileBuffer[group.x];
    int2 pixel = int2(tile * 8 + thread.xy);
    if (pixel.x >= int(RTSize.x) || pixel.y >= int(RTSize.y))
        return;
    float4 centre = InputProcessTarget.Load(int3(pixel, 0));
    float a = centre.a;
    float2 uv = (float2(pixel) + 0.5) * InvRTSize;
    float overlap = nearField ? 30.0 : 50.0;
    float4 sum = float4(0, 0, 0, 0);
    float weights = 0.0;
    if (geometric)
    {
        float sn, cs;
        sincos(SampleShape != 0 ? SampleShapeAngle : 0.0, sn, cs);
        int size = SampleKernelSize;
        float scale = float(size);
        [loop]
        for (int row = -size; row <= size; ++row)
        {
            float py = float(row) / scale;
            // Both shapes are symmetric in x and shrink away from the
            // centre column: the row is the run within its last point,
            // found from the outside in.
            int reach = size;
            [loop]
            while (reach >= 0 && !InsideKernelShape(float2(float(reach) / scale, py)))
                --reach;
            [loop]
            for (int column = -reach; column <= reach; ++column)
            {
                float2 p = float2(float(column) / scale, py);
                float w = saturate((1.0 - length(p)) * 10.0);
                float2 offset = float2(p.x * cs - p.y * sn, p.y * cs + p.x * sn);
                GatherTap(offset, f16tof32(f32tof16(w * w)), a, uv, overlap, halfSize, nearField, sum, weights);
            }
        }
    }
    else
    {
        uint count = SampleKernelPointCountBuffer[0];
        [loop]
        for (uint k = 0; k < count; ++k)
        {
            KernelPoint kp = SampleKernelPointBuffer[k];
            GatherTap(kp.offset, f16tof32(kp.weights >> 16), a, uv, overlap, halfSize, nearField, sum, weights);
        }
    }
    RWOutputProcessTarget[pixel] = weights > 0.0 ? sum / weights : centre;
}

// The geometric gather for a kernel size and shape fixed when the pass is
// compiled: its loops unroll and every point outside the shape falls away,
// leaving constant taps (the software rasteriser pays for every point of a
// grid walked at run time, and for both sides of the shape's test).
void GatherTileSized(uint3 group, uint3 thread, bool halfSize, bool nearField, bool hexagon, int size)
{
    uint2 tile = TileBuffer[group.x];
    int2 pixel = int2(tile * 8 + thread.xy);
    if (pixel.x >= int(RTSize.x) || pixel.y >= int(RTSize.y))
        return;
    float4 centre = InputProcessTarget.Load(int3(pixel, 0));
    float a = centre.a;
    float2 uv = (float2(pixel) + 0.5) * InvRTSize;
    float overlap = nearField ? 30.0 : 50.0;
    float4 sum = float4(0, 0, 0, 0);
    float weights = 0.0;
    float sn, cs;
    sincos(SampleShape != 0 ? SampleShapeAngle : 0.0, sn, cs);
    float scale = float(size);
    [unroll]
    for (int row = -size; row <= size; ++row)
    {
        [unroll]
        for (int column = -size; column <= size; ++column)
        {
            float2 p = float2(float(column) / scale, float(row) / scale);
            bool inside = hexagon ? abs(p.x) <= 0.8 && abs(p.y) <= 0.92 &&
                                        0.736 - 0.46 * abs(p.x) - 0.8 * abs(p.y) >= 0.0
                                  : length(p) < 1.0;
            if (inside)
            {
                float w = saturate((1.0 - length(p)) * 10.0);
                float2 offset = float2(p.x * cs - p.y * sn, p.y * cs + p.x * sn);
                GatherTap(offset, f16tof32(f32tof16(w * w)), a, uv, overlap, halfSize, nearField, sum, weights);
            }
        }
    }
    RWOutputProcessTarget[pixel] = weights > 0.0 ? sum / weights : centre;
}

#define DOF_GATHER_SIZED(name, halfSize, nearField, hexagon, size) \
    [numthreads(8, 8, 1)] void name(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) \
    { \
        GatherTileSized(group, thread, halfSize, nearField, hexagon, size); \
    }

DOF_GATHER_SIZED(BlurCocVariableUnderGeometricCircle2CS, false, false, false, 2)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricCircle3CS, false, false, false, 3)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricCircle4CS, false, false, false, 4)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricCircle5CS, false, false, false, 5)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricCircle6CS, false, false, false, 6)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricHexagon2CS, false, false, true, 2)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricHexagon3CS, false, false, true, 3)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricHexagon4CS, false, false, true, 4)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricHexagon5CS, false, false, true, 5)
DOF_GATHER_SIZED(BlurCocVariableUnderGeometricHexagon6CS, false, false, true, 6)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricCircle2CS, true, false, false, 2)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricCircle3CS, true, false, false, 3)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricCircle4CS, true, false, false, 4)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricCircle5CS, true, false, false, 5)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricCircle6CS, true, false, false, 6)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricHexagon2CS, true, false, true, 2)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricHexagon3CS, true, false, true, 3)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricHexagon4CS, true, false, true, 4)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricHexagon5CS, true, false, true, 5)
DOF_GATHER_SIZED(BlurCocVariableUnderBigGeometricHexagon6CS, true, false, true, 6)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricCircle2CS, false, true, false, 2)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricCircle3CS, false, true, false, 3)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricCircle4CS, false, true, false, 4)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricCircle5CS, false, true, false, 5)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricCircle6CS, false, true, false, 6)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricHexagon2CS, false, true, true, 2)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricHexagon3CS, false, true, true, 3)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricHexagon4CS, false, true, true, 4)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricHexagon5CS, false, true, true, 5)
DOF_GATHER_SIZED(BlurCocVariableOverGeometricHexagon6CS, false, true, true, 6)

[numthreads(8, 8, 1)]
void BlurCocVariableUnderCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    GatherTile(group, thread, false, false, false);
}

[numthreads(8, 8, 1)]
void BlurCocVariableUnderGeometricCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    GatherTile(group, thread, false, false, true);
}

[numthreads(8, 8, 1)]
void BlurCocVariableUnderBigCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    GatherTile(group, thread, true, false, false);
}

[numthreads(8, 8, 1)]
void BlurCocVariableUnderBigGeometricCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    GatherTile(group, thread, true, false, true);
}

[numthreads(8, 8, 1)]
void BlurCocVariableOverCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    GatherTile(group, thread, false, true, false);
}

[numthreads(8, 8, 1)]
void BlurCocVariableOverGeometricCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    GatherTile(group, thread, false, true, true);
}

float4 PostBlur(int2 p, int2 axis)
{
    float4 centre = InputProcessTarget.Load(int3(p, 0));
    float centreWeight = max(centre.a * saturate(BlurSize * 100.0) - 0.0001, 0.0);
    float4 sum = centre;
    float weights = 1.0;
    [unroll]
    for (int k = -5; k <= 5; ++k)
    {
        int2 q = clamp(p + axis * k, int2(0, 0), int2(RTSize) - 1);
        float4 tap = InputProcessTarget.Load(int3(q, 0));
        float w = max(tap.a - 0.001, 0.0) * centreWeight;
        sum += w * tap;
        weights += w;
    }
    return sum / weights;
}

float4 PostBlurCocTargetXPS(DofVertexOut i) : SV_Target
{
    return PostBlur(int2(i.position.xy), int2(1, 0));
}

float4 PostBlurCocTargetYPS(DofVertexOut i) : SV_Target
{
    return PostBlur(int2(i.position.xy), int2(0, 1));
}

float4 CopyToScreenPS(DofVertexOut i, uint s : SV_SampleIndex) : SV_Target
{
    int2 p = int2(i.position.xy);
    float4 colour = LayerColour(p, int(s));
    float c = CircleOfConfusion(p);
    float f = 1.0 - saturate(c * 100.0);
    float4 farField = FarToMidPlaneTarget.Load(int3(p, 0));
    float4 nearField = MidToNearPlaneTarget.Load(int3(p, 0));
    float3 mid = farField.rgb + f * (colour.rgb - farField.rgb);
    float4 result = float4(mid + saturate(nearField.a) * (nearField.rgb - mid), 1.0);
    return colour + BlendAmountDof * (result - colour);
}

#define DOF_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, DofVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(DofNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(DofNoDepth, 0); \
        SetRasterizerState(DofNoCull); \
    }

#define DOF_COMPUTE(cs) \
    pass p0 \
    { \
        SetComputeShader(CompileShader(cs_5_0, cs())); \
    }

technique11 GetFocusDistances { DOF_PASS(GetFocusDistancesPS) }
technique11 DownsampleMinMaxCoc { DOF_PASS(DownsampleMinMaxCocPS) }
technique11 ExpandMinMaxCocX { DOF_PASS(ExpandMinMaxCocXPS) }
technique11 ExpandMinMaxCocY { DOF_PASS(ExpandMinMaxCocYPS) }
technique11 GenerateCocTiles { DOF_COMPUTE(GenerateCocTilesCS) }
technique11 GenerateSamplePointsHexagon { DOF_COMPUTE(GenerateSamplePointsHexagonCS) }
technique11 GenerateSamplePointsTexture { DOF_COMPUTE(GenerateSamplePointsTextureCS) }
technique11 DownsampleFarCoc { DOF_PASS(DownsampleFarCocPS) }
technique11 BlurCocVariableUnder { DOF_COMPUTE(BlurCocVariableUnderCS) }
technique11 BlurCocVariableUnderBig { DOF_COMPUTE(BlurCocVariableUnderBigCS) }
technique11 BlurCocVariableOver { DOF_COMPUTE(BlurCocVariableOverCS) }
technique11 BlurCocVariableUnderGeometric { DOF_COMPUTE(BlurCocVariableUnderGeometricCS) }
technique11 BlurCocVariableUnderBigGeometric { DOF_COMPUTE(BlurCocVariableUnderBigGeometricCS) }
technique11 BlurCocVariableOverGeometric { DOF_COMPUTE(BlurCocVariableOverGeometricCS) }
technique11 BlurCocVariableUnderGeometricCircle2 { DOF_COMPUTE(BlurCocVariableUnderGeometricCircle2CS) }
technique11 BlurCocVariableUnderGeometricCircle3 { DOF_COMPUTE(BlurCocVariableUnderGeometricCircle3CS) }
technique11 BlurCocVariableUnderGeometricCircle4 { DOF_COMPUTE(BlurCocVariableUnderGeometricCircle4CS) }
technique11 BlurCocVariableUnderGeometricCircle5 { DOF_COMPUTE(BlurCocVariableUnderGeometricCircle5CS) }
technique11 BlurCocVariableUnderGeometricCircle6 { DOF_COMPUTE(BlurCocVariableUnderGeometricCircle6CS) }
technique11 BlurCocVariableUnderGeometricHexagon2 { DOF_COMPUTE(BlurCocVariableUnderGeometricHexagon2CS) }
technique11 BlurCocVariableUnderGeometricHexagon3 { DOF_COMPUTE(BlurCocVariableUnderGeometricHexagon3CS) }
technique11 BlurCocVariableUnderGeometricHexagon4 { DOF_COMPUTE(BlurCocVariableUnderGeometricHexagon4CS) }
technique11 BlurCocVariableUnderGeometricHexagon5 { DOF_COMPUTE(BlurCocVariableUnderGeometricHexagon5CS) }
technique11 BlurCocVariableUnderGeometricHexagon6 { DOF_COMPUTE(BlurCocVariableUnderGeometricHexagon6CS) }
technique11 BlurCocVariableUnderBigGeometricCircle2 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricCircle2CS) }
technique11 BlurCocVariableUnderBigGeometricCircle3 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricCircle3CS) }
technique11 BlurCocVariableUnderBigGeometricCircle4 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricCircle4CS) }
technique11 BlurCocVariableUnderBigGeometricCircle5 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricCircle5CS) }
technique11 BlurCocVariableUnderBigGeometricCircle6 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricCircle6CS) }
technique11 BlurCocVariableUnderBigGeometricHexagon2 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricHexagon2CS) }
technique11 BlurCocVariableUnderBigGeometricHexagon3 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricHexagon3CS) }
technique11 BlurCocVariableUnderBigGeometricHexagon4 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricHexagon4CS) }
technique11 BlurCocVariableUnderBigGeometricHexagon5 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricHexagon5CS) }
technique11 BlurCocVariableUnderBigGeometricHexagon6 { DOF_COMPUTE(BlurCocVariableUnderBigGeometricHexagon6CS) }
technique11 BlurCocVariableOverGeometricCircle2 { DOF_COMPUTE(BlurCocVariableOverGeometricCircle2CS) }
technique11 BlurCocVariableOverGeometricCircle3 { DOF_COMPUTE(BlurCocVariableOverGeometricCircle3CS) }
technique11 BlurCocVariableOverGeometricCircle4 { DOF_COMPUTE(BlurCocVariableOverGeometricCircle4CS) }
technique11 BlurCocVariableOverGeometricCircle5 { DOF_COMPUTE(BlurCocVariableOverGeometricCircle5CS) }
technique11 BlurCocVariableOverGeometricCircle6 { DOF_COMPUTE(BlurCocVariableOverGeometricCircle6CS) }
technique11 BlurCocVariableOverGeometricHexagon2 { DOF_COMPUTE(BlurCocVariableOverGeometricHexagon2CS) }
technique11 BlurCocVariableOverGeometricHexagon3 { DOF_COMPUTE(BlurCocVariableOverGeometricHexagon3CS) }
technique11 BlurCocVariableOverGeometricHexagon4 { DOF_COMPUTE(BlurCocVariableOverGeometricHexagon4CS) }
technique11 BlurCocVariableOverGeometricHexagon5 { DOF_COMPUTE(BlurCocVariableOverGeometricHexagon5CS) }
technique11 BlurCocVariableOverGeometricHexagon6 { DOF_COMPUTE(BlurCocVariableOverGeometricHexagon6CS) }
technique11 PostBlurCocTargetX { DOF_PASS(PostBlurCocTargetXPS) }
technique11 PostBlurCocTargetY { DOF_PASS(PostBlurCocTargetYPS) }
technique11 CopyToScreen { DOF_PASS(CopyToScreenPS) }
