// Cubic B-spline filtering from bilinear taps: the four (2D) or sixteen
// (3D) weights along each axis pair up so that one linear fetch at a
// shifted position gives each pair, so 2D costs four fetches instead of
// sixteen and 3D eight instead of sixty-four. The sampler must filter
// linearly; the result is smooth (C2) but, as a B-spline, it does not pass
// through the texel values.
#ifndef HALVENMARK_FAST_BICUBIC_FILTER_H
#define HALVENMARK_FAST_BICUBIC_FILTER_H

SamplerState BicubicLinearSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

// The B-spline weights of the four taps around a texel fraction f.
float4 BicubicWeights(float f)
{
    float f2 = f * f;
    float f3 = f2 * f;
    float w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
    float w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
    float w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
    float w3 = f3 / 6.0;
    return float4(w0, w1, w2, w3);
}

// Per axis: the texel-space coordinate of the two linear fetches (x, y) and
// their weights (z, w).
float4 BicubicTaps(float coordinate, float size)
{
    float texel = coordinate * size - 0.5;
    float index = floor(texel);
    float4 w = BicubicWeights(texel - index);
    float g0 = w.x + w.y;
    float g1 = w.z + w.w;
    float h0 = index - 1.0 + w.y / g0 + 0.5;
    float h1 = index + 1.0 + w.w / g1 + 0.5;
    return float4(h0 / size, h1 / size, g0, g1);
}

float4 SampleBicubic2DWithSampler(Texture2D image, SamplerState linearSampler, float2 uv, float level)
{
    float width, height, levels;
    image.GetDimensions(0, width, height, levels);
    float4 tx = BicubicTaps(uv.x, width);
    float4 ty = BicubicTaps(uv.y, height);
    float4 row0 = image.SampleLevel(linearSampler, float2(tx.x, ty.x), level) * tx.z +
                  image.SampleLevel(linearSampler, float2(tx.y, ty.x), level) * tx.w;
    float4 row1 = image.SampleLevel(linearSampler, float2(tx.x, ty.y), level) * tx.z +
                  image.SampleLevel(linearSampler, float2(tx.y, ty.y), level) * tx.w;
    return row0 * ty.z + row1 * ty.w;
}

float4 SampleBicubic2D(Texture2D image, float2 uv)
{
    return SampleBicubic2DWithSampler(image, BicubicLinearSampler, uv, 0.0);
}

float4 SampleBicubic3DWithSampler(Texture3D volume, SamplerState linearSampler, float3 uvw, float level)
{
    float width, height, depth, levels;
    volume.GetDimensions(0, width, height, depth, levels);
    float4 tx = BicubicTaps(uvw.x, width);
    float4 ty = BicubicTaps(uvw.y, height);
    float4 tz = BicubicTaps(uvw.z, depth);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int i = 0; i < 8; ++i)
    {
        bool second[3] = {(i & 1) != 0, (i & 2) != 0, (i & 4) != 0};
        float3 position = float3(second[0] ? tx.y : tx.x, second[1] ? ty.y : ty.x, second[2] ? tz.y : tz.x);
        float weight = (second[0] ? tx.w : tx.z) * (second[1] ? ty.w : ty.z) * (second[2] ? tz.w : tz.z);
        sum += volume.SampleLevel(linearSampler, position, level) * weight;
    }
    return sum;
}

float4 SampleBicubic3D(Texture3D volume, float3 uvw)
{
    return SampleBicubic3DWithSampler(volume, BicubicLinearSampler, uvw, 0.0);
}

#endif
