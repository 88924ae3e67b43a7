// Helpers of the GPU rigid-body solver: body-space transforms, shape
// distances, the contact impulse with friction, and the two per-step body
// updates. A body's shape is its points and planes, given in unit shape
// space (scaled by m_size); a body without planes is a sphere of radius
// m_size.x. Velocities in the record are momenta (velocity times mass).
#ifndef HALVENMARK_RIGID_BODY_FUNCTIONS_H
#define HALVENMARK_RIGID_BODY_FUNCTIONS_H

#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "SignedDistanceFunctions.h"
#include "RaytracePrimitivesShader.h"
#include "QuaternionFunctions.h"

static const uint kRigidBodyFlag_Kinematic = 1;
static const uint kRigidBodyFlag_Static = 2;
// The body still follows its clone; the first contact releases it.
static const uint kRigidBodyFlag_InitialKinematic = 4;
// Set by every contact, cleared at the start of every sub-step.
static const uint kRigidBodyFlag_InContact = 8;

// A vector through the body's inverse inertia: rotated into body space,
// scaled per axis, and rotated back.
float3 TransformByInverseInertiaTensor(RigidBody body, float3 v)
{
    return TransformVecByQuat(TransformVecByQuat(v, body.m_rotQuat) * body.m_inverseInertiaTensorAxis,
                              QuatInverse(body.m_rotQuat));
}

float3 VelocityAtPoint(RigidBody body, float3 p)
{
    return cross(TransformByInverseInertiaTensor(body, body.m_angularVelocity), p - body.m_position) +
           body.m_velocity;
}

// A shape point (unit shape space) in world space.
float3 BodyPointToWorld(RigidBody body, float3 shapePoint)
{
    return body.m_position + TransformVecByQuat(shapePoint * body.m_size, body.m_rotQuat);
}

// A world point in the body's frame (unscaled, centred, unrotated).
float3 WorldToBodyLocal(RigidBody body, float3 world)
{
    return TransformVecByQuat(world - body.m_position, QuatInverse(body.m_rotQuat));
}

// Distance of x (body frame) to one hull plane scaled to the body's size,
// with the plane's unit normal.
float HullPlaneDistance(float3 x, float4 plane, float3 size, out float3 normal)
{
    float3 n = plane.xyz * size;
    float len = length(n);
    normal = n / len;
    return dot(x, normal) - plane.w * len;
}

// Signed distance of x (body frame) to the body's convex hull: the largest
// plane distance, the planes scaled to the body's size.
float GetConvexHullDistance(float3 x, RigidBody body, StructuredBuffer<float4> planes)
{
    if (body.m_planeBufferCount == 0)
        return length(x) - body.m_size.x;
    float distance = -10000.0;
    for (uint i = 0; i < body.m_planeBufferCount; ++i)
    {
        float3 normal;
        distance = max(distance, HullPlaneDistance(x, planes[body.m_planeBufferOffset + i], body.m_size, normal));
    }
    return distance;
}

// The outward normal (body frame) of the hull side nearest x.
float3 GetConvexHullClosestSide(float3 x, RigidBody body, StructuredBuffer<float4> planes)
{
    if (body.m_planeBufferCount == 0)
        return normalize(x);
    float3 side = planes[body.m_planeBufferOffset].xyz;
    float best = -10000.0;
    for (uint i = 0; i < body.m_planeBufferCount; ++i)
    {
        float3 normal;
        float d = HullPlaneDistance(x, planes[body.m_planeBufferOffset + i], body.m_size, normal);
        if (abs(d) < abs(best))
        {
            best = d;
            side = normal;
        }
    }
    return side;
}

// Exact signed distance to a box of half extents size.
float BoxDistance(float3 x, float3 size)
{
    return sdBox(x, size);
}

// The face normal of the box side nearest the point p (box space): the
// axis on which the direction, measured in box sizes, is largest.
float3 GetClosestBoxSide(float3 p, float3 size)
{
    float3 h = normalize(p) / size;
    float3 axis = abs(h.x) > abs(h.y) && abs(h.x) > abs(h.z) ? float3(1.0, 0.0, 0.0)
                  : abs(h.y) > abs(h.z)                       ? float3(0.0, 1.0, 0.0)
                                                              : float3(0.0, 0.0, 1.0);
    return dot(axis, p) > 0.0 ? axis : -axis;
}

// Deepest point of the body's shape inside a sphere collider: points whose
// distance to the sphere (collider space, through worldInverse) is below
// 0.001 are averaged, weighted by how far below. Answers the least distance
// seen (1e6 without points) and the averaged world contact point (1e6 on
// every axis when no point counted).
float GetClosestPositionSphere(RigidBody body, StructuredBuffer<float4> points, float4x4 worldInverse, float radius,
                               out float3 contact)
{
    float minDistance = 1e6;
    float3 weighted = float3(0.0, 0.0, 0.0);
    float weight = 0.0;
    for (uint i = 0; i < body.m_pointBufferCount; ++i)
    {
        float3 a = BodyPointToWorld(body, points[body.m_pointBufferOffset + i].xyz);
        float3 x = mul(float4(a, 1.0), worldInverse).xyz;
        float distance = length(x) - radius;
        minDistance = min(minDistance, distance);
        if (distance < 0.001)
        {
            weighted += a * (0.001 - distance);
            weight += 0.001 - distance;
        }
    }
    contact = weight > 0.0 ? weighted / weight : float3(1e6, 1e6, 1e6);
    return minDistance;
}

// The impulse of one contact: normal n (away from the collider), lever arm
// r from the body's centre, relative normal speed vn (positive when
// approaching), penetration depth; massTerm is the body's mass term of the
// effective-mass denominator (mass + 1 for moving colliders, 1 for planes).
void ApplyContactImpulse(inout RigidBody body, float3 n, float3 r, float vn, float depth, float massTerm)
{
    float3 rn = cross(r, n);
    float k = massTerm + dot(rn, TransformByInverseInertiaTensor(body, rn));
    float j = max(vn, 0.0) * (1.0 + body.m_bounciness) / k;
    body.m_collisionVelocityOffset += n * j;
    body.m_collisionAngularVelocityOffset += rn * j;
    body.m_collisionPositionOffset += n * depth;
    body.m_collisionWeightSum += 1.0;
    body.m_flags = (body.m_flags & ~kRigidBodyFlag_InitialKinematic) | kRigidBodyFlag_InContact;
}

// Coulomb-style friction against the tangential part of the body's
// velocity u at the contact, bounded by the mean of the two coefficients.
void ApplyFriction(inout RigidBody body, float3 u, float3 n, float3 r, float colliderFriction)
{
    float3 t = u - n * dot(u, n);
    if (dot(t, t) <= 1e-6)
        return;
    float mu = (body.m_friction + colliderFriction) * 0.5;
    float3 tangent = normalize(t);
    float3 rt = cross(r, tangent);
    float kt = 1.0 + dot(rt, TransformByInverseInertiaTensor(body, rt));
    float jt = clamp(-dot(u, tangent) / kt, -mu, mu);
    body.m_collisionVelocityOffset += tangent * jt;
    body.m_collisionAngularVelocityOffset += rt * jt;
}

// Start of a sub-step: gravity on the momentum, contacts forgotten.
void BeginRigidBodyStep(inout RigidBody body, float gravity, float timeDelta)
{
    body.m_velocity.y -= body.m_mass * gravity * timeDelta;
    body.m_flags &= ~kRigidBodyFlag_InContact;
    body.m_collisionPositionOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionAngularVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionWeightSum = 0.0;
}

float3 ClampLength(float3 v, float maximum)
{
    float len = length(v);
    return len > maximum ? v * (maximum / len) : v;
}

// End of a sub-step: the averaged contact corrections, speed limits and
// damping, then position and orientation integrated over timeDelta.
// damping is the factor kept per sub-step.
void IntegrateRigidBody(inout RigidBody body, float timeDelta, float maxVelocity, float maxAngularVelocity,
                        float damping)
{
    float w = body.m_collisionWeightSum;
    if (w > 0.0)
    {
        body.m_position += body.m_collisionPositionOffset / w;
        body.m_velocity += body.m_collisionVelocityOffset / w;
        body.m_angularVelocity += body.m_collisionAngularVelocityOffset / w;
    }
    float3 v = ClampLength(body.m_velocity / body.m_mass, maxVelocity) * damping;
    float3 omega = ClampLength(body.m_angularVelocity / body.m_mass, maxAngularVelocity) * damping;
    body.m_position += v * timeDelta;
    float3 spin = TransformByInverseInertiaTensor(body, omega);
    body.m_rotQuat = QuatNormalize(body.m_rotQuat + timeDelta * AngularVelocityToSpin(spin, body.m_rotQuat));
    if (body.m_flags & kRigidBodyFlag_InContact)
    {
        float k = 1.0 - saturate(body.m_friction) * 0.02;
        v *= k;
        omega *= k;
    }
    body.m_velocity = v * body.m_mass;
    body.m_angularVelocity = omega * body.m_mass;
    body.m_collisionPositionOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionAngularVelocityOffset = float3(0.0, 0.0, 0.0);
    body.m_collisionWeightSum = 0.0;
}

// The body's bounding sphere along a ray, for picking and culling.
bool RayRigidBodyIntersect(float3 origin, float3 direction, RigidBody body, out float t)
{
    return RaySphereIntersect(origin, direction, body.m_position, body.m_radius, t);
}

// A random unit quaternion for scattering initial orientations, from a
// seed (uniform over rotations).
float4 RandomRigidBodyOrientation(uint seed)
{
    float u1 = HashFloat(seed * 3u);
    float u2 = HashFloat(seed * 3u + 1u) * 6.28318530718;
    float u3 = HashFloat(seed * 3u + 2u) * 6.28318530718;
    float a = sqrt(1.0 - u1);
    float b = sqrt(u1);
    return float4(a * sin(u2), a * cos(u2), b * sin(u3), b * cos(u3));
}

#endif
