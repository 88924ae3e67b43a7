// The Voronoi node's lattice of cell sites: one thread per texel of the
// 256³ point volume turns the random texel at the same place into a point
// spread uniformly over the unit ball, stored in 0..1 (p * 0.5 + 0.5), and
// keeps the texel's fourth random value, which decides whether the cell is
// solid.

#define PI 3.14159265358979

Texture3D<float4> RandomTexture : RANDOMTEXTURE;
RWTexture3D<float4> RWOutputBuffer : RWOUTPUTBUFFER <string Format = "R8G8B8A8_UNORM";>;

[numthreads(4, 4, 4)] void GeneratePointsCS(uint3 id : SV_DispatchThreadID)
{
    float4 r = RandomTexture.Load(int4(id, 0));
    // Uniform in the cosine of the polar angle, in the azimuth, and in the
    // cube of the radius: uniform in volume.
    float cosTheta = 2.0 * r.g - 1.0;
    float theta = acos(cosTheta);
    float rho = pow(r.b, 1.0 / 3.0);
    float phi = 2.0 * PI * r.r;
    float3 p = rho * float3(sin(theta) * cos(phi), sin(theta) * sin(phi), cosTheta);
    RWOutputBuffer[id] = float4(p * 0.5 + 0.5, r.a);
}

technique11 GeneratePoints
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, GeneratePointsCS()));
    }
}
