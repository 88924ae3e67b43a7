// An engine-style effect compiled at build time and embedded into the tests.
#include "EmbeddedTestCommon.fxh"

float4 Tint : TINT = float4(1, 0.5, 0.25, 1);
Texture2D Source : SOURCETEXTURE;
SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
BlendState Opaque { BlendEnable[0] = FALSE; };

FullScreenOut VS(uint id : SV_VertexID) { return FullScreen(id); }
float4 PS(FullScreenOut i) : SV_Target { return Source.Sample(Linear, i.uv) * Tint; }

technique11 Copy
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(Opaque, float4(0, 0, 0, 0), 0xFFFFFFFF);
    }
}
