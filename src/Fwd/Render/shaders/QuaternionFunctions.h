// Quaternion algebra on float4 (x, y, z, w = the real part). Rotations
// follow the engine's row-vector convention: QuatToMatrix(q) is the matrix
// M with mul(float4(v, 1), M) = TransformVecByQuat(v, q), and QuatMul(a, b)
// is the rotation that applies b first, then a.
#ifndef HALVENMARK_QUATERNION_FUNCTIONS_H
#define HALVENMARK_QUATERNION_FUNCTIONS_H

// Euler orders: the axis named first turns first. ORDER_XYZ is the
// rotation Rx x Ry x Rz of row-vector matrices.
static const int EULER_ORDER_XYZ = 0;
static const int EULER_ORDER_XZY = 1;
static const int EULER_ORDER_YXZ = 2;
static const int EULER_ORDER_YZX = 3;
static const int EULER_ORDER_ZXY = 4;
static const int EULER_ORDER_ZYX = 5;

float4 QuatIdentity()
{
    return float4(0.0, 0.0, 0.0, 1.0);
}

float4 QuatMul(float4 a, float4 b)
{
    return float4(cross(a.xyz, b.xyz) + a.xyz * b.w + b.xyz * a.w, a.w * b.w - dot(a.xyz, b.xyz));
}

// The inverse of a unit quaternion (its conjugate).
float4 QuatInverse(float4 q)
{
    return float4(-q.xyz, q.w);
}

// The inverse of any non-zero quaternion.
float4 QuatInverseGeneral(float4 q)
{
    return float4(-q.xyz, q.w) / dot(q, q);
}

float4 QuatNormalize(float4 q)
{
    float lengthSquared = dot(q, q);
    return lengthSquared > 0.0 ? q * rsqrt(lengthSquared) : QuatIdentity();
}

float3 TransformVecByQuat(float3 v, float4 q)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

float3 TransformVecByQuatInverse(float3 v, float4 q)
{
    return TransformVecByQuat(v, QuatInverse(q));
}

// angle in radians about axis (need not be unit length; zero gives identity).
float4 QuatFromAxisAngle(float3 axis, float angle)
{
    float lengthSquared = dot(axis, axis);
    if (lengthSquared <= 0.0)
        return QuatIdentity();
    float half = angle * 0.5;
    return float4(axis * (sin(half) * rsqrt(lengthSquared)), cos(half));
}

// xyz: the unit axis, w: the angle in [0, 2 pi]. Identity gives the x axis.
float4 QuatToAxisAngle(float4 q)
{
    q = QuatNormalize(q);
    float s = length(q.xyz);
    float3 axis = s > 1e-7 ? q.xyz / s : float3(1.0, 0.0, 0.0);
    return float4(axis, 2.0 * atan2(s, q.w));
}

// The shortest rotation taking unit vector from onto unit vector to.
float4 QuatFromTo(float3 from, float3 to)
{
    float c = dot(from, to);
    if (c < -0.999999)
    {
        // Opposite: half a turn about any axis perpendicular to from.
        float3 axis = abs(from.x) < 0.9 ? cross(from, float3(1.0, 0.0, 0.0)) : cross(from, float3(0.0, 1.0, 0.0));
        return float4(normalize(axis), 0.0);
    }
    return QuatNormalize(float4(cross(from, to), 1.0 + c));
}

// Spherical interpolation along the shorter arc; near-equal inputs fall
// back to a normalised linear blend, which is then exact enough.
float4 QuatSlerp(float4 a, float4 b, float t)
{
    float c = dot(a, b);
    if (c < 0.0)
    {
        b = -b;
        c = -c;
    }
    if (c > 0.9995)
        return QuatNormalize(lerp(a, b, t));
    float theta = acos(c);
    float s = sin(theta);
    return (a * sin((1.0 - t) * theta) + b * sin(t * theta)) / s;
}

float4 QuatNlerp(float4 a, float4 b, float t)
{
    return QuatNormalize(lerp(a, dot(a, b) < 0.0 ? -b : b, t));
}

// The rate of change of q under the angular velocity omega (world space),
// so that q + dt * AngularVelocityToSpin(omega, q) integrates one step.
float4 AngularVelocityToSpin(float3 omega, float4 q)
{
    return 0.5 * QuatMul(float4(omega, 0.0), q);
}

// Rotation matrix for row vectors (see the top of the file).
float3x3 QuatToMatrix3(float4 q)
{
    float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return float3x3(1.0 - (yy + zz), xy + wz, xz - wy,
                    xy - wz, 1.0 - (xx + zz), yz + wx,
                    xz + wy, yz - wx, 1.0 - (xx + yy));
}

float4x4 QuatToMatrix(float4 q)
{
    float3x3 r = QuatToMatrix3(q);
    return float4x4(float4(r[0], 0.0), float4(r[1], 0.0), float4(r[2], 0.0), float4(0.0, 0.0, 0.0, 1.0));
}

// With a translation in the fourth row.
float4x4 QuatToMatrixWithTranslation(float4 q, float3 translation)
{
    float4x4 m = QuatToMatrix(q);
    m[3] = float4(translation, 1.0);
    return m;
}

// The rotation of a row-vector matrix without scaling; the branch on the
// largest diagonal term keeps the square root away from zero.
float4 QuatFromMatrix3(float3x3 m)
{
    float trace = m[0][0] + m[1][1] + m[2][2];
    float4 q;
    if (trace > 0.0)
    {
        float s = sqrt(trace + 1.0) * 2.0;
        q = float4(m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0], 0.25 * s * s) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        float s = sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        q = float4(0.25 * s * s, m[0][1] + m[1][0], m[2][0] + m[0][2], m[1][2] - m[2][1]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        float s = sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        q = float4(m[0][1] + m[1][0], 0.25 * s * s, m[1][2] + m[2][1], m[2][0] - m[0][2]) / s;
    }
    else
    {
        float s = sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        q = float4(m[2][0] + m[0][2], m[1][2] + m[2][1], 0.25 * s * s, m[0][1] - m[1][0]) / s;
    }
    return QuatNormalize(q);
}

// The axes of an order: first, second and third to turn.
int3 EulerOrderAxes(int order)
{
    static const int3 kAxes[6] = {int3(0, 1, 2), int3(0, 2, 1), int3(1, 0, 2),
                                  int3(1, 2, 0), int3(2, 0, 1), int3(2, 1, 0)};
    return kAxes[clamp(order, 0, 5)];
}

float4 QuatAboutAxis(int axis, float angle)
{
    float4 q = float4(0.0, 0.0, 0.0, cos(angle * 0.5));
    q[axis] = sin(angle * 0.5);
    return q;
}

// angles.x turns about X, .y about Y, .z about Z (radians), in the order
// given.
float4 QuatFromEuler(float3 angles, int order)
{
    int3 a = EulerOrderAxes(order);
    float4 first = QuatAboutAxis(a.x, angles[a.x]);
    float4 second = QuatAboutAxis(a.y, angles[a.y]);
    float4 third = QuatAboutAxis(a.z, angles[a.z]);
    return QuatMul(third, QuatMul(second, first));
}

// The inverse of QuatFromEuler: angles per axis, the middle one in
// [-pi/2, pi/2], the others in [-pi, pi]. At gimbal lock the third angle
// takes the whole turn about the shared axis.
float3 QuatToEuler(float4 q, int order)
{
    int3 a = EulerOrderAxes(order);
    // Column-vector matrix c[row][column] = m[column][row].
    float3x3 m = QuatToMatrix3(QuatNormalize(q));
    int i = a.x, j = a.y, k = a.z;
    // Orders whose axes run forwards (x y z cyclically) and those that run
    // backwards differ only in signs.
    float s = ((j - i + 3) % 3) == 1 ? 1.0 : -1.0;
    float sinMiddle = clamp(-s * m[i][k], -1.0, 1.0);
    float3 angles = float3(0.0, 0.0, 0.0);
    angles[j] = asin(sinMiddle);
    if (abs(sinMiddle) < 0.99999)
    {
        angles[i] = atan2(s * m[j][k], m[k][k]);
        angles[k] = atan2(s * m[i][j], m[i][i]);
    }
    else
    {
        angles[i] = 0.0;
        angles[k] = atan2(-s * m[j][i], m[j][j]);
    }
    return angles;
}

// The angles clones store, as (angle about Y, angle about X, angle about
// Z) of the rotation that turns about Y first, then X, then Z; the middle
// angle is asin(2 (yz + wx)).
float3 GetEulerAnglesFromQuatZXY(float4 q)
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    return float3(atan2(-2.0 * (x * z - w * y), w * w - x * x - y * y + z * z),
                  asin(clamp(2.0 * (y * z + w * x), -1.0, 1.0)),
                  atan2(-2.0 * (x * y - w * z), w * w - x * x + y * y - z * z));
}

// The same angles, also where the middle angle reaches a quarter turn and
// the other two share one axis: the whole turn about it then goes to the
// angle about Z. (Testing the pole on x y + z w instead would catch plain
// quarter turns about Z and answer a turn about Y.)
float3 GetEulerAnglesFromQuat(float4 q)
{
    float3 angles = QuatToEuler(q, EULER_ORDER_YXZ);
    return float3(angles.y, angles.x, angles.z);
}

#endif
