// The frequency filter of video chains. The node fills a buffer of
// FFTWIDTH x FFTHEIGHT complex samples from the image, transforms it
// forward, filters the spectrum here, transforms it back and draws the
// result at the image's size.
//
// What the passes compute:
// - "GenerateFFTSourceData": sample (x, y) holds (luminance, 0) of the image
//   pixel (x, y); samples past the image repeat its last row and column, so
//   the padding adds no dark border for the filter to spread inwards.
//   Luminance is 0.299 r + 0.587 g + 0.114 b.
// - "FilterImage": a Gaussian low-pass. With the frequency of a sample in
//   cycles per pixel, f = k / N for k <= N / 2 and (k - N) / N above (per
//   axis), the spectrum is multiplied by exp(-|f|^2 / (2 s^2)) with
//   s = FILTERSIGMA (1/16 cycles per pixel: about a 2.5-pixel Gaussian in
//   the image). The gain at f = 0 is 1, so flat areas keep their level; the
//   highest frequency (a one-pixel checker) falls below 1e-13. The same
//   factor divides by FFTWIDTH x FFTHEIGHT, because neither direction of the
//   transform is normalised.
// - "CopyToScreen": the image pixel with its luminance replaced by the
//   filtered one (colour + filtered - luminance), alpha kept: the filter
//   acts on brightness and leaves the chroma as it was.

uint FFTWidth : FFTWIDTH = 16;
uint FFTHeight : FFTHEIGHT = 16;
float FilterSigma : FILTERSIGMA = 0.0625;
Texture2D ImageSourceTexture : IMAGESOURCETEXTURE;
ByteAddressBuffer ImageFFTBuffer : IMAGEFFTBUFFER;
RWByteAddressBuffer RWImageFFTBuffer : RWIMAGEFFTBUFFER;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

static const float3 kFrequencyLuminance = float3(0.299, 0.587, 0.114);

uint SampleAddress(uint2 p)
{
    return 8 * (p.y * FFTWidth + p.x);
}

// ---- Compute passes --------------------------------------------------------------

[numthreads(8, 8, 1)]
void GenerateFFTSourceDataCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= FFTWidth || id.y >= FFTHeight)
        return;
    uint width, height;
    ImageSourceTexture.GetDimensions(width, height);
    const int2 p = int2(min(id.xy, uint2(width, height) - 1));
    const float luminance = dot(ImageSourceTexture.Load(int3(p, 0)).rgb, kFrequencyLuminance);
    RWImageFFTBuffer.Store2(SampleAddress(id.xy), asuint(float2(luminance, 0.0)));
}

float SignedFrequency(uint k, uint n)
{
    return (k <= n / 2 ? float(k) : float(k) - float(n)) / float(n);
}

[numthreads(8, 8, 1)]
void FilterImageCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= FFTWidth || id.y >= FFTHeight)
        return;
    const float2 f = float2(SignedFrequency(id.x, FFTWidth), SignedFrequency(id.y, FFTHeight));
    const float gain = exp(-dot(f, f) / (2.0 * FilterSigma * FilterSigma)) / (float(FFTWidth) * float(FFTHeight));
    const uint address = SampleAddress(id.xy);
    const float2 value = asfloat(RWImageFFTBuffer.Load2(address));
    RWImageFFTBuffer.Store2(address, asuint(value * gain));
}

// ---- The draw pass ---------------------------------------------------------------

float4 TriangleVS(float3 position : POSITION) : SV_Position
{
    return float4(position.xy, 0.0, 1.0);
}

float4 CopyToScreenPS(float4 position : SV_Position) : SV_Target
{
    const uint2 p = uint2(position.xy);
    const float4 colour = ImageSourceTexture.Load(int3(p, 0));
    const float filtered = asfloat(ImageFFTBuffer.Load(SampleAddress(p)));
    return float4(colour.rgb + (filtered - dot(colour.rgb, kFrequencyLuminance)), colour.a);
}

technique11 GenerateFFTSourceData { pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateFFTSourceDataCS())); } }
technique11 FilterImage { pass p0 { SetComputeShader(CompileShader(cs_5_0, FilterImageCS())); } }
technique11 CopyToScreen
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, TriangleVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyToScreenPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
