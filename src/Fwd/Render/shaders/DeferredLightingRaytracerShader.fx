// The ray-traced lighting effect. The deferred renderer runs none of its
// techniques: the current raytracer effect only decides, with the scene's
// switch and triangle octree, whether ray-traced lighting replaces the
// shadow maps and the tiled lighting.
#include "DeferredLightingFunctions.h"

uint RenderLayerWidth : RENDERLAYERWIDTH;
uint RenderLayerHeight : RENDERLAYERHEIGHT;
RWTexture2D<float4> RWRaytracedLighting : RWRAYTRACEDLIGHTINGBUFFER;

[numthreads(8, 8, 1)]
void CSRaytraceLighting(uint3 id : SV_DispatchThreadID)
{
    if (id.x < RenderLayerWidth && id.y < RenderLayerHeight)
        RWRaytracedLighting[id.xy] = float4(0.0, 0.0, 0.0, 0.0);
}

technique11 RaytraceLighting
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRaytraceLighting())); }
}
