// Projects an image onto the scene already rendered: each pixel's scene
// point is rebuilt from the depth (or read from the world-position buffer),
// taken into the node's space, and its x and y there pick the texel.

float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
float2 UvScale : UVSCALE = float2(1, 1);
float2 UvOffset : UVOFFSET = float2(0, 0);
float4x4 ViewInverse : VIEWINVERSE;
float4x4 WorldInverse : WORLDINVERSE;
float4 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float ViewportWidth : VIEWPORTWIDTH = 1;
float ViewportHeight : VIEWPORTHEIGHT = 1;
int FlipImage : FLIPIMAGE = 1;
int WrapModeU : WRAPMODEU = 0;
int WrapModeV : WRAPMODEV = 0;
int UvCropEnabled : UVCROPENABLED = 0;
// A depth of one sample cannot be read as a multisampled texture, so the
// node binds it here instead and says which one holds the depth.
int DepthIsMultisampled : PROJECTIMAGEDEPTHISMS = 1;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2D<float> DepthBuffer : PROJECTIMAGEDEPTHBUFFER;
Texture2D WorldSpacePositionBuffer : WORLDSPACEPOSITIONBUFFER;
Texture2D ColourTexture : MATERIALCOLOURTEXTURE;

SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

BlendState CurrentBlendState;
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };

struct QuadIn
{
    float3 position : POSITION;
};

float4 ProjectVS(QuadIn i) : SV_Position
{
    return float4(i.position.xy, 0.0, 1.0);
}

float4 Shade(float3 world, bool counts)
{
    float2 ab = mul(float4(world, 1.0), WorldInverse).xy;
    float2 t = (ab * 0.5 + 0.5) * UvScale + UvOffset;
    bool inside = t.x > 0.0 && t.x < 1.0 && t.y > 0.0 && t.y < 1.0;
    if (!counts || (UvCropEnabled != 0 && !inside))
        discard;
    if (WrapModeU == 0)
        t.x = saturate(t.x);
    if (WrapModeV == 0)
        t.y = saturate(t.y);
    if (FlipImage != 0)
        t.y = 1.0 - t.y;
    return ColourTexture.SampleLevel(LinearWrapSampler, t, 0) * MaterialColour;
}

float4 ProjectPS(float4 position : SV_Position, uint sampleIndex : SV_SampleIndex) : SV_Target
{
    int2 pixel = int2(position.xy);
    float d = DepthIsMultisampled != 0 ? DepthBufferMS.Load(pixel, sampleIndex) : DepthBuffer.Load(int3(pixel, 0));
    float2 n = float2(pixel.x / ViewportWidth * 2.0 - 1.0, pixel.y / ViewportHeight * 2.0 - 1.0);
    float z = CameraBackProjectProperties.y / (d - CameraBackProjectProperties.x);
    float3 viewPoint = float3(n.x * InverseProjectionScale.x * z, -n.y * InverseProjectionScale.y * z, z);
    float3 world = mul(float4(viewPoint, 1.0), ViewInverse).xyz;
    return Shade(world, d < 1.0);
}

float4 ProjectWorldPS(float4 position : SV_Position) : SV_Target
{
    float4 entry = WorldSpacePositionBuffer.Load(int3(int2(position.xy), 0));
    return Shade(entry.xyz, entry.w > 0.0);
}

technique11 ProjectImage
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ProjectVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ProjectPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 ProjectImageWorld
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ProjectVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ProjectWorldPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
