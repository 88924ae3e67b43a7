#pragma once
struct FullScreenOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
FullScreenOut FullScreen(uint id)
{
    FullScreenOut o;
    o.uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}
