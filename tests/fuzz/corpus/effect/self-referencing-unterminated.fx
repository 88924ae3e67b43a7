// Self-referencing macros whose every level multiplies its argument, used
// nested, then invocations whose arguments never close. Preprocessing must
// stop at a bound, quickly, with an error that names it.
cbuffer Frame { float4x4 WorldViewProjection; float Time; };
#define A(x) A(x x x x x x x x x x x x x x x x)
#define B(x) A(x) B(x) A(
#define C(x) C(x C(
float4 Shade(float4 p : POSITION) : SV_Position
{
    return mul(p, WorldViewProjection) * B(B(B(B(B(A(A(A(A(A(Time))))))))));
}
C(C(C(C(C(1)))))
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
A(B(C(A(B(C(A(B(C(A(B(C(
