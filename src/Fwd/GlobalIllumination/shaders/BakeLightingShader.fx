// The bake lighting group's passes: the G-buffer samples of a mesh's indices
// for the deferred light evaluation, the averaged colour per mesh index,
// and the preview of the last baked texture.

struct DeferredGBufferSample
{
    float3 m_worldPosition;
    uint m_materialIndex;
    float3 m_worldNormal;
    uint m_objectId;
    uint2 m_diffuseColour;
    uint2 m_specularColour;
};

float2 RenderToTextureScale : RTTTEXTURESCALE;
float SampleSpreadArea : SAMPLESPREADAREA;
uint NumOversamples : NUMOVERSAMPLES;
uint ObjectMaterialIdx : OBJECTMATERIALIDX;
float4x4 ObjectWorld : OBJECTWORLD;
// The mesh indices the passes walk (triangles x 3).
uint NumMeshIndices : NUMMESHINDICES;
// The object index of the baked object, whose bit the lights' object masks
// test; all ones (every light) when it has none.
uint BakedObjectId : BAKEDOBJECTID = 0xffffffff;

StructuredBuffer<uint> IndexBuffer : INDEXBUFFER;
StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<float4> VertexNormalBuffer : VERTEXNORMALBUFFER;
RWStructuredBuffer<DeferredGBufferSample> RWGBuffer : RWGBUFFER;
RWStructuredBuffer<uint> RWCountGBuffer : RWCOUNTGBUFFER;
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER;
StructuredBuffer<uint2> LightingResultBuffer : LIGHTINGRESULTBUFFER;
Texture2D RTTTexture : RTTTEXTURE;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// In [-1, 1): the integer hash of the sample's seed, in wrapping 32-bit
// arithmetic, over 2^30.
float SpreadHash(uint x)
{
    x = x ^ (x << 13);
    x = x * (x * x * 15731u + 789221u) + 1376312589u;
    return float(x & 0x7fffffffu) / 1073741824.0 - 1.0;
}

[numthreads(64, 1, 1)] void GenerateGBufferCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= NumMeshIndices)
        return;
    const uint c = NumOversamples;
    uint before;
    InterlockedAdd(RWCountGBuffer[0], c, before);
    // Positions and normals are both the vertex's: the index list points
    // into the vertex streams.
    const uint v = IndexBuffer[i];
    const float3 p = mul(float4(PositionBuffer[v].xyz, 1.0), ObjectWorld).xyz;
    const float3 n = normalize(mul(VertexNormalBuffer[v].xyz, (float3x3)ObjectWorld));
    const float3 axis = abs(n.y) > 0.99 ? float3(0, 0, 1) : float3(0, 1, 0);
    const float3 t = normalize(cross(axis, n)) * SampleSpreadArea;
    const float3 b = normalize(cross(n, t)) * SampleSpreadArea;
    for (uint k = 0; k < c; ++k)
    {
        const uint s = v * c + k;
        const float h1 = k == 0 ? 0.0 : SpreadHash(17u * s + 3u);
        const float h2 = k == 0 ? 0.0 : SpreadHash(31u * s + 19u);
        DeferredGBufferSample sample;
        sample.m_worldPosition = p + h1 * t + h2 * b;
        sample.m_materialIndex = ObjectMaterialIdx;
        sample.m_worldNormal = n;
        // The samples are the object's own: the lights reach them as they
        // reach the object, whatever other objects a bake marked already.
        sample.m_objectId = BakedObjectId;
        // Four halves of 1.0 (0x3C00).
        sample.m_diffuseColour = uint2(0x3C003C00u, 0x3C003C00u);
        sample.m_specularColour = uint2(0, 0);
        RWGBuffer[i * c + k] = sample;
    }
}

float4 UnpackLighting(uint2 packed)
{
    return float4(f16tof32(packed.x & 0xffff), f16tof32(packed.y & 0xffff), f16tof32(packed.x >> 16),
                  f16tof32(packed.y >> 16));
}

[numthreads(64, 1, 1)] void GenerateVertexColoursCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= NumMeshIndices)
        return;
    const uint c = max(NumOversamples, 1u);
    float4 sum = float4(0, 0, 0, 0);
    for (uint k = 0; k < c; ++k)
        sum += UnpackLighting(LightingResultBuffer[i * c + k]);
    const uint4 bytes = uint4(saturate(sum / float(c)) * 255.0);
    RWColourBuffer[i] = bytes.r | (bytes.g << 8) | (bytes.b << 16) | (bytes.a << 24);
}

struct PreviewOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

PreviewOut PreviewVS(float3 position : POSITION)
{
    PreviewOut o;
    // Right of and above the screen's centre.
    o.position = float4(position.xy * RenderToTextureScale * 0.5 + 0.4, 0.5, 1.0);
    o.uv = position.xy * float2(0.5, -0.5) + 0.5;
    return o;
}

float4 PreviewPS(PreviewOut i) : SV_Target
{
    return float4(RTTTexture.Sample(LinearClamp, i.uv).rgb, 1.0);
}

DepthStencilState PreviewDepth
{
    DepthEnable = TRUE;
    DepthWriteMask = ALL;
    DepthFunc = LESS;
};

BlendState NoBlend
{
    BlendEnable[0] = FALSE;
};

technique11 GenerateGBuffer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateGBufferCS())); }
}

technique11 GenerateVertexColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateVertexColoursCS())); }
}

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PreviewVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PreviewPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(PreviewDepth, 0);
    }
}
