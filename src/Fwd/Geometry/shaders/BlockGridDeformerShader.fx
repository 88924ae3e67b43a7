// Lifts the cells of a square grid of flat blocks towards -z by the mean
// brightness of an image at each cell's centre. The first DynamicPointCount
// vertices are the blocks' tops, four a cell; the rest are the base
// vertices under them, which stay at z = 0.

Texture2D SourceTexture : SOURCETEXTURE;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;
uint PointCount : POINTCOUNT;
uint DynamicPointCount : DYNAMICPOINTCOUNT;
uint GridWidth : GRIDWIDTH;
uint GridHeight : GRIDHEIGHT;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

[numthreads(64, 1, 1)]
void CSApplyDisplacement(uint3 id : SV_DispatchThreadID)
{
    const uint t = id.x;
    if (t >= PointCount || GridWidth == 0 || GridHeight == 0)
        return;
    const bool top = t < DynamicPointCount;
    const uint k = top ? t : t - DynamicPointCount;
    const uint cell = k >> 2;
    const uint column = cell % GridWidth;
    const uint row = cell / GridWidth;
    const float x = 2.0 * (column + (k & 1)) / GridWidth - 1.0;
    const float y = 2.0 * (row + ((k >> 1) & 1)) / GridHeight - 1.0;
    float z = 0.0;
    if (top)
    {
        const float2 uv = float2((column + 0.5) / GridWidth, (row + 0.5) / GridHeight);
        const float4 c = SourceTexture.SampleLevel(LinearClampSampler, uv, 0);
        z = -(c.r + c.g + c.b) / 3.0;
    }
    RWVertexBuffer[t] = float4(x, y, z, 1.0);
}

technique11 ApplyDisplacement
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyDisplacement())); }
}
