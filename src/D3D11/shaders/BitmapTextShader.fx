// Screen text from a one-row glyph atlas: six vertices a character, each
// character's record read from the character buffer by the vertex index.
struct TextChar
{
    float2 m_uv;     // u of the cell's left and right edge
    float2 m_pos;    // clip-space bottom-left corner of the quad
    float4 m_colour;
    float4 m_size;   // quad width and height in x and y
};

StructuredBuffer<TextChar> TextBuffer : TEXTBUFFER;
Texture2D TextMap : TEXTMAP;
float UVCharacterScale : UVCHARACTERSCALE = 1.0;
float TextScale : TEXTSCALE = 1.0;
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
RasterizerState NoCullNoScissor { CullMode = NONE; ScissorEnable = FALSE; };

struct TextVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

float2 QuadCorner(uint corner)
{
    // Two triangles: top-left, bottom-left, top-right; top-right,
    // bottom-left, bottom-right.
    if (corner == 0) return float2(-1, 1);
    if (corner == 1) return float2(-1, -1);
    if (corner == 2) return float2(1, 1);
    if (corner == 3) return float2(1, 1);
    if (corner == 4) return float2(-1, -1);
    return float2(1, -1);
}

// The atlas holds each glyph upside down; the flips around the scale turn
// it upright and keep the top h x h texels of the cell.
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
    TextVertex o;
    o.pos = float4((corner + 1) * 0.5 * c.m_size.xy + c.m_pos, 0, 1);
    o.uv = CharacterUV(corner, c.m_uv);
    o.colour = c.m_colour;
    return o;
}

float4 PS(TextVertex i) : SV_Target
{
    float coverage = TextMap.Sample(LinearClamp, i.uv).r;
    return float4(i.colour.rgb, i.colour.a * coverage);
}

technique11 RenderText
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCullNoScissor);
    }
}
