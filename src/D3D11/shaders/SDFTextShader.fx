// Proportional text from a distance-field atlas: six vertices a character,
// placed through a caller's transform; distance becomes coverage with an
// edge hardness that follows the on-screen scale.
struct TextChar
{
    float2 m_uv;     // u of the cell's left and right edge
    float2 m_pos;    // top-left corner of the quad, in the text's units
    float4 m_colour;
    float4 m_size;   // quad width and height in x and y
};

StructuredBuffer<TextChar> TextBuffer : TEXTBUFFER;
Texture2D TextMap : TEXTMAP;
float UVCharacterScale : UVCHARACTERSCALE = 1.0;
float TextScale : TEXTSCALE = 1.0;
float MaxSDFHardness : MAXSDFHARDNESS = 30.0;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float2 InvTextureSize : INVTEXTURESIZE;

SamplerState LinearClamp { Filter = MIN_MAG_LINEAR_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = SRC_ALPHA;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullScissor { CullMode = NONE; ScissorEnable = TRUE; };

struct TextVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

float2 QuadCorner(uint corner)
{
    if (corner == 0) return float2(-1, 1);
    if (corner == 1) return float2(-1, -1);
    if (corner == 2) return float2(1, 1);
    if (corner == 3) return float2(1, 1);
    if (corner == 4) return float2(-1, -1);
    return float2(1, -1);
}

// The atlas holds each glyph upside down; the flips turn it upright.
float2 CharacterUV(float2 corner, float2 cellU)
{
    float2 t = (corner + 1) * 0.5;
    t.y = 1 - t.y;
    t *= UVCharacterScale;
    t.y = 1 - t.y;
    t.x = cellU.x + t.x * (cellU.y - cellU.x);
    return t * (1 - InvTextureSize);
}

TextVertex VS(uint vertexId : SV_VertexID)
{
    TextChar c = TextBuffer[vertexId / 6];
    float2 corner = QuadCorner(vertexId % 6);
    // Lines run towards +y: the quad's top-left corner is m_pos.
    float2 local = float2(corner.x + 1, 1 - corner.y) * 0.5 * c.m_size.xy + c.m_pos;
    TextVertex o;
    o.pos = mul(float4(local, 0, 1), WorldViewProjection);
    o.uv = CharacterUV(corner, c.m_uv);
    o.colour = c.m_colour;
    return o;
}

float4 PS(TextVertex i) : SV_Target
{
    float distance = TextMap.Sample(LinearClamp, i.uv).r;
    // Hardness grows as the text gets larger on screen. The derivative's
    // size counts, not its sign: mirrored or turned text keeps its edges.
    float hardness = min(0.01 / abs(ddx(i.uv.x)), MaxSDFHardness);
    float coverage = saturate(1 - distance * hardness);
    return float4(i.colour.rgb, i.colour.a * coverage);
}

technique11 RenderTextTransformed
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCullScissor);
    }
}
