// The contact answer of the procedural and mesh colliders: a body whose
// deepest point lies minDistance (negative) inside the collider at the
// averaged contact point p with outward normal n is pushed out, its normal
// speed turned back with restitution 0.2, its tangential speed slowed by
// friction. Velocities in the record are momenta.
#ifndef HALVENMARK_RIGID_BODY_COLLIDER_RESPONSE_H
#define HALVENMARK_RIGID_BODY_COLLIDER_RESPONSE_H

#include "RigidBodyFunctions.h"

void ApplyColliderResponse(inout RigidBody body, float3 p, float3 n, float minDistance, float colliderFriction)
{
    float vn = max(dot(-VelocityAtPoint(body, p), n), 0.0);
    float3 r = p - body.m_position;
    float3 rn = cross(r, n);
    float k = 1.0 / max(body.m_mass, 0.000001) + dot(rn, TransformByInverseInertiaTensor(body, rn));
    float repel = 1.2 * vn / k;
    body.m_collisionVelocityOffset += n * repel;
    body.m_collisionAngularVelocityOffset += rn * repel;
    body.m_collisionPositionOffset += n * (-minDistance);
    body.m_collisionWeightSum += 1.0;
    body.m_flags = (body.m_flags & ~kRigidBodyFlag_InitialKinematic) | kRigidBodyFlag_InContact;
    ApplyFriction(body, VelocityAtPoint(body, p), n, r, colliderFriction);
}

#endif
