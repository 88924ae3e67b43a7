// Two-dimensional gradients: a colour ramp stored as a one-row texture,
// looked up along a linear or radial axis. The effect variables are set by
// the gradient's owner.
#ifndef HALVENMARK_GRADIENT_FUNCTIONS_H
#define HALVENMARK_GRADIENT_FUNCTIONS_H

Texture2D GradientTexture;
SamplerState GradientSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

float2 GradientStart = float2(0.0, 0.0);
float2 GradientEnd = float2(1.0, 0.0);
int GradientType = 0; // 0 linear, 1 radial

// Where a point lies along the gradient, 0 at its start and 1 at its end.
float GradientPosition(float2 uv)
{
    float2 axis = GradientEnd - GradientStart;
    float lengthSq = max(dot(axis, axis), 1e-12);
    if (GradientType == 1)
        return saturate(length(uv - GradientStart) / sqrt(lengthSq));
    return saturate(dot(uv - GradientStart, axis) / lengthSq);
}

float4 EvaluateGradient(float2 uv)
{
    return GradientTexture.SampleLevel(GradientSampler, float2(GradientPosition(uv), 0.5), 0);
}

#endif
