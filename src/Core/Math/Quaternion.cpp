#include "Core/Math/Quaternion.h"

#include "Core/Math/Matrix.h"

namespace Halvenmark::Core {

void Quaternion::SetFromMatrix(const Matrix& matrix)
{
    const auto& m = matrix.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f)
    {
        const float s = Sqrt(trace + 1.0f);
        const float k = 0.5f / s;
        w = s * 0.5f;
        x = (m[1][2] - m[2][1]) * k;
        y = (m[2][0] - m[0][2]) * k;
        z = (m[0][1] - m[1][0]) * k;
        return;
    }

    // Build from the largest diagonal element: its component is the one
    // farthest from zero, so dividing by it stays well conditioned.
    int i = 0;
    if (m[1][1] > m[0][0])
        i = 1;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;

    const float h = Sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    if (h < kFloatEpsilon)
    {
        SetIdentity();
        return;
    }
    float component[3];
    const float f = 0.5f / h;
    component[i] = h * 0.5f;
    component[j] = (m[j][i] + m[i][j]) * f;
    component[k] = (m[k][i] + m[i][k]) * f;
    x = component[0];
    y = component[1];
    z = component[2];
    w = (m[j][k] - m[k][j]) * f;
}

Quaternion& Quaternion::Slerp(Quaternion& out, const Quaternion& from, const Quaternion& to, float t)
{
    const float d = QuaternionDot(from, to);
    Quaternion target = to;
    float wFrom, wTo;
    if (1.0f - d <= kFloatEpsilon)
    {
        wFrom = 1.0f - t;
        wTo = t;
    }
    else if (d + 1.0f <= kFloatEpsilon)
    {
        // Opposite quaternions span no unique arc: turn towards one
        // perpendicular to 'from' instead.
        target = Quaternion(-from.y, from.x, -from.w, from.z);
        wFrom = Sin((1.0f - t) * kPi * 0.5f);
        wTo = Sin(t * kPi * 0.5f);
    }
    else
    {
        const float theta = static_cast<float>(std::acos(static_cast<double>(d)));
        const float sinTheta = Sin(theta);
        wFrom = Sin((1.0f - t) * theta) / sinTheta;
        wTo = Sin(t * theta) / sinTheta;
    }
    const Quaternion a = from; // out may be from or to
    out.x = wFrom * a.x + wTo * target.x;
    out.y = wFrom * a.y + wTo * target.y;
    out.z = wFrom * a.z + wTo * target.z;
    out.w = wFrom * a.w + wTo * target.w;
    return out;
}

} // namespace Halvenmark::Core
