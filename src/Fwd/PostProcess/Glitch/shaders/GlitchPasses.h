// The states and pass forms the glitch effects share: a full-screen draw
// without blending or depth, and a compute pass.
#ifndef HALVENMARK_GLITCH_PASSES_H
#define HALVENMARK_GLITCH_PASSES_H

// Only entry 0 is set; with independent blending off, the default, it governs every bound target.
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

// Expands to a whole pass, so it belongs inside a technique, and PostProcessVS must be declared
// before its use. The geometry stage is cleared explicitly because it would otherwise keep an
// earlier effect's shader.
#define GLITCH_DRAW_PASS(ps)                                          \
    pass p0                                                           \
    {                                                                 \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));      \
        SetGeometryShader(NULL);                                      \
        SetPixelShader(CompileShader(ps_5_0, ps()));                  \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);       \
        SetDepthStencilState(NoDepth, 0);                             \
        SetRasterizerState(NoCull);                                   \
    }

// Sets the compute stage alone; the draw states don't affect a dispatch.
#define GLITCH_COMPUTE_PASS(cs) \
    pass p0 { SetComputeShader(CompileShader(cs_5_0, cs())); }

#endif
