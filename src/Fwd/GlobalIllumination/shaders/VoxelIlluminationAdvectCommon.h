// What the two slice effects of the voxel illumination sweep share: the
// seven-tap kernel and reads that give 0 outside a texture.
#ifndef HALVENMARK_VOXEL_ILLUMINATION_ADVECT_COMMON_H
#define HALVENMARK_VOXEL_ILLUMINATION_ADVECT_COMMON_H

static const float kAdvectWeights[7] = {7.0 / 86.0, 10.0 / 86.0, 15.0 / 86.0, 22.0 / 86.0,
                                        15.0 / 86.0, 10.0 / 86.0, 7.0 / 86.0};
// Light left after crossing one slice.
static const float kAdvectDecay = 0.92;

Texture2D<float4> IlluminationSliceTexture : ILLUMINATIONSLICETEXTURE;
RWTexture2D<float4> RWIlluminationSliceTexture : RWILLUMINATIONSLICETEXTURE <string Format = "R16G16B16A16_FLOAT";>;

float3 SliceAt(int2 p)
{
    uint w, h;
    IlluminationSliceTexture.GetDimensions(w, h);
    if (p.x < 0 || p.y < 0 || p.x >= int(w) || p.y >= int(h))
        return float3(0.0, 0.0, 0.0);
    return IlluminationSliceTexture.Load(int3(p, 0)).rgb;
}

#define ADVECT_TECHNIQUE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

#endif
