// The built-in tracer of the triangle octree node. Its shadow pass passes
// the baked-shadow image on with every channel clamped to 1; effects that
// users assign keep the same parameter names and technique names and trace
// the octree there.

#include "TriangleOctreeDefs.h"

uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;
uint NumOctreeLevels : NUMOCTREELEVELS;
uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
float4x4 ViewInverse : VIEWINVERSE;
uint RandomSeed : BASERANDOMSEED;
float4x4 ViewProjection : VIEWPROJECTION;
float4 CameraBackProjectProperties : CAMERABACKPROJECTPROPERTIES;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
float ViewportWidth : VIEWPORTWIDTH;
float ViewportHeight : VIEWPORTHEIGHT;
float CameraFar : CAMERAFAR;
float3 CameraPosition : EYEPOSITION;
float3 VoxelLightPos : VOXELLIGHTPOS;
float3 VoxelLightDirection : VOXELLIGHTDIRECTION;
uint AffectingObjectMask : AFFECTINGOBJECTMASK;

Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float4> BakedShadowBuffer : BAKEDSHADOWBUFFER;
Texture2D<float4> ColourBuffer : COLOURBUFFER;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

struct ScreenIn
{
    float3 position : POSITION;
};

struct ScreenOut
{
    float4 position : SV_Position;
};

ScreenOut ScreenVS(ScreenIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

float4 RaytraceShadowsPS(ScreenOut i) : SV_Target0
{
    return min(BakedShadowBuffer.Load(int3(int2(i.position.xy), 0)), 1.0);
}

technique11 RaytraceShadows
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RaytraceShadowsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
