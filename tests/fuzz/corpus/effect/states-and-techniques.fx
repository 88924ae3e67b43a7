#include "b.fxh"
#define SQ(x) ((x) * (x))
#if defined(CS50_ENABLED) && WARPSIZE == 64
cbuffer C : register(b1) < int g = 1; > { B rec; float2x3 m; float arr[3] = {1, 2, 3}; }
#endif
float4 Colour : COLOUR < string UIName = "c"; float3 v = float3(1, 2, 3); > = float4(A(1), SQ(2), 0, 1);
BlendState Bl { BlendEnable[1] = TRUE; SrcBlend[1] = SRC_ALPHA; RenderTargetWriteMask[1] = 0x0F; };
DepthStencilState Ds { DepthFunc = GREATER_EQUAL; StencilEnable = TRUE; FrontFaceStencilPass = INCR_SAT; };
RasterizerState Rs { CullMode = FRONT; };
SamplerComparisonState Cmp { Filter = COMPARISON_MIN_MAG_LINEAR_MIP_POINT; ComparisonFunc = LESS; };
VertexShader Vs = CompileShader(vs_5_0, VS());
technique11 T < string s = "x"; > { pass P < int i = 2; > { SetVertexShader(Vs); SetPixelShader(NULL);
  SetBlendState(Bl, float4(1, 2, 3, 4), 0xF); SetDepthStencilState(Ds, 1); SetRasterizerState(Rs); } }
technique10 U { pass { VertexShader = compile vs_4_0 VS(); } }
