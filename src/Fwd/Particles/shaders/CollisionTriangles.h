// The collision database's triangle record (three world-space corners and
// the velocity of the centroid, 48 bytes), with the primitives' nearest
// point of a triangle, for the database's builder and the effects that read
// it.
#ifndef HALVENMARK_COLLISION_TRIANGLES_H
#define HALVENMARK_COLLISION_TRIANGLES_H

#include "RaytracePrimitivesShader.h"

struct CollisionTriangle
{
    float3 V0;
    float3 V1;
    float3 V2;
    float3 Velocity;
};

#endif
