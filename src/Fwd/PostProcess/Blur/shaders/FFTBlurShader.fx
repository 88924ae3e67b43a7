// Blur by convolution in the frequency domain: a kernel and the shrunken
// image are written into float textures of the transform's size, the
// engine's FFT takes both across, the spectra are multiplied here, and the
// product comes back as the blurred image, which is enlarged and blended
// over the layer.
#include "PostProcessCommon.h"

float4x4 ViewInverse : VIEWINVERSE;
float4x4 PreviousView : PREVIOUSVIEW;
float4x4 Projection : PROJECTION;
float2 CameraBackProject : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
uint ViewportWidth : VIEWPORTWIDTH;
uint ViewportHeight : VIEWPORTHEIGHT;
uint FFTWidth : FFTWIDTH = 32;
uint FFTHeight : FFTHEIGHT = 32;
uint KernelWidth : KERNELWIDTH = 2;
uint KernelHeight : KERNELHEIGHT = 2;
float BrightnessThreshold : BRIGHTNESSTHRESHOLD = 0;

Texture2D<float4> ImageSourceTexture : IMAGESOURCETEXTURE;
Texture2D<float4> SourceTexture : SOURCETEXTURE;
Texture2D<float4> ImageFFTBuffer : IMAGEFFTBUFFER;
Texture2D<float4> ImageFFTImagBuffer : IMAGEFFTIMAGBUFFER;
Texture2D<float4> ImageFFTBuffer2 : IMAGEFFTBUFFER2;
Texture2D<float4> ImageFFTImagBuffer2 : IMAGEFFTIMAGBUFFER2;
RWTexture2D<float4> RWImageFFTBuffer : RWIMAGEFFTBUFFER;
RWTexture2D<float4> RWImageFFTImagBuffer : RWIMAGEFFTIMAGBUFFER;
RWStructuredBuffer<uint> RWKernelSumBuffer : RWKERNELSUMBUFFER;
StructuredBuffer<uint> KernelSumBuffer : KERNELSUMBUFFER;

SamplerState LinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AddColourKeepAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ZERO;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

// The kernel's weight in 1/256 units, summed per group before one atomic
// add, so the product can divide by the kernel's total.
groupshared uint gs_kernelSum;

[numthreads(8, 8, 1)]
void GenerateFFTKernelDataCS(uint3 id : SV_DispatchThreadID, uint index : SV_GroupIndex)
{
    if (index == 0)
        gs_kernelSum = 0;
    GroupMemoryBarrierWithGroupSync();
    const uint kw = max(KernelWidth, 1u);
    const uint kh = max(KernelHeight, 1u);
    if (id.x < kw && id.y < kh)
    {
        const float2 uv = float2(id.xy) / float2(kw, kh);
        const float4 s = ImageSourceTexture.SampleLevel(LinearClamp, uv, 0);
        // Centred on texel 0, wrapping round the transform's edges.
        const int2 at = int2(id.xy) - int2(kw / 2, kh / 2);
        const int2 size = int2(FFTWidth, FFTHeight);
        const int2 wrapped = ((at % size) + size) % size;
        RWImageFFTBuffer[wrapped] = float4(s.a * s.rgb, 1.0);
        InterlockedAdd(gs_kernelSum, uint(saturate(s.a * s.r) * 256.0));
    }
    GroupMemoryBarrierWithGroupSync();
    if (index == 0 && gs_kernelSum > 0)
        InterlockedAdd(RWKernelSumBuffer[0], gs_kernelSum);
}

[numthreads(8, 8, 1)]
void GenerateFFTSourceDataCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    ImageSourceTexture.GetDimensions(width, height);
    float3 source = float3(0.0, 0.0, 0.0);
    if (id.x < width && id.y < height)
        source = ImageSourceTexture.Load(int3(id.xy, 0)).rgb;
    RWImageFFTBuffer[id.xy] = float4(source, 1.0);
}

[numthreads(8, 8, 1)]
void MultiplyConvolveBuffersCS(uint3 id : SV_DispatchThreadID)
{
    // A kernel of no weight (a fully transparent shape) would divide by 0:
    // it counts as one unit.
    const float n = 1.0 / (max(float(KernelSumBuffer[0]), 1.0) * 0.00390625);
    const int3 at = int3(id.xy, 0);
    const float3 kr = ImageFFTBuffer.Load(at).rgb;
    const float3 ki = ImageFFTImagBuffer.Load(at).rgb;
    const float3 ir = ImageFFTBuffer2.Load(at).rgb;
    const float3 ii = ImageFFTImagBuffer2.Load(at).rgb;
    RWImageFFTBuffer[id.xy] = float4((kr * ir - ki * ii) * n, 1.0);
    RWImageFFTImagBuffer[id.xy] = float4((ki * ir + kr * ii) * n, 1.0);
}

float4 DownsampleImagePS(PostProcessVertexOut i) : SV_Target
{
    const float4 c = ImageSourceTexture.SampleLevel(LinearClamp, i.uv, 0);
    // A threshold of 1 leaves nothing, not a division by 0.
    return max(c - BrightnessThreshold, 0.0) / max(1.0 - BrightnessThreshold, 0.001);
}

float4 GenerateImagePS(PostProcessVertexOut i) : SV_Target
{
    return float4(ImageFFTBuffer.Load(int3(int2(i.position.xy), 0)).rgb, 1.0);
}

float4 UpsampleImagePS(PostProcessVertexOut i) : SV_Target
{
    return ImageSourceTexture.SampleLevel(LinearClamp, i.uv, 0);
}

float4 CopyToScreenPS(PostProcessVertexOut i) : SV_Target
{
    const float4 blurred = ImageSourceTexture.SampleLevel(LinearClamp, i.uv, 0);
    const float4 input = SourceTexture.Load(int3(int2(i.position.xy), 0));
    return max(PostProcessBlend(input, blurred), 0.0);
}

#define FFT_BLUR_DRAW(ps, blend) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

#define FFT_BLUR_COMPUTE(cs) \
    pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); }

technique11 GenerateFFTKernelData { FFT_BLUR_COMPUTE(GenerateFFTKernelDataCS) }
technique11 GenerateFFTSourceData { FFT_BLUR_COMPUTE(GenerateFFTSourceDataCS) }
technique11 MultiplyConvolveBuffers { FFT_BLUR_COMPUTE(MultiplyConvolveBuffersCS) }
technique11 DownsampleImage { FFT_BLUR_DRAW(DownsampleImagePS, NoBlend) }
technique11 GenerateImage { FFT_BLUR_DRAW(GenerateImagePS, AddColourKeepAlpha) }
technique11 UpsampleImage { FFT_BLUR_DRAW(UpsampleImagePS, NoBlend) }
technique11 CopyToScreen { FFT_BLUR_DRAW(CopyToScreenPS, NoBlend) }
