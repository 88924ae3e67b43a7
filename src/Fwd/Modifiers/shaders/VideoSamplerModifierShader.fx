// Reads one colour of an image at a texture coordinate into a buffer the
// CPU reads back.

float2 SampleUV : SAMPLEUV = float2(0.5, 0.5);
Texture2D SourceImage : SOURCEIMAGE;
RWStructuredBuffer<float4> RWDestBuffer : RWDESTBUFFER;

SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

[numthreads(1, 1, 1)]
void SampleCS(uint3 id : SV_DispatchThreadID)
{
    RWDestBuffer[0] = SourceImage.SampleLevel(LinearWrapSampler, SampleUV, 0);
}

technique11 SampleImage
{
    pass p0
    {
        SetComputeShader(CompileShader(cs_5_0, SampleCS()));
    }
}
