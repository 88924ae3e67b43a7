/*
 * Writes small binary FBX files into memory for the tests that read real file data. Small helpers
 * write one object header, property or connection each, and SceneFile puts them together into
 * settings, objects and connections. Objects are tied together by their numeric ids alone, so an
 * id used in a connection or pose must match the one given to the object. Each Begin needs its
 * End, and the object helper leaves its record open for the caller to fill and close.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FbxBinaryWriter.h"
#include "Resource/FBX/FbxSource.h"

namespace Halvenmark::HalvenmarkFBX::Test {

// Binary FBX scenes the file tests write: the records of one object, its
// properties and connections, and the whole scene file.
inline void Object(FbxBinaryWriter& w, const char* record, int64_t id, const std::string& name, const char* type)
{
    // The record is not closed here: the caller adds nested records and then calls End. Objects
    // without nested records are closed with End(true) in this header.
    w.Begin(record);
    w.Long(id);
    // Binary FBX stores name and class in one string, split by the bytes 0 and 1. The length 2 is
    // needed, since a plain C string would stop at the zero. A Geometry called quad gives 4 + 2 +
    // 8 = 14 bytes.
    w.String(name + std::string("\0\1", 2) + record);
    w.String(type);
}

inline void VectorProperty(FbxBinaryWriter& w, const char* name, double x, double y, double z)
{
    // A property is a P record with four strings, name first, followed by its values. A reader has
    // to skip the four strings to get to x, y and z.
    w.Begin("P");
    w.String(name);
    w.String("Vector");
    w.String("");
    w.String("A");
    w.Double(x);
    w.Double(y);
    w.Double(z);
    w.End();
}

inline void StringProperty(FbxBinaryWriter& w, const char* name, const std::string& value)
{
    w.Begin("P");
    w.String(name);
    w.String("KString");
    w.String("");
    w.String("");
    w.String(value);
    w.End();
}

inline void NumberProperty(FbxBinaryWriter& w, const char* name, double value)
{
    w.Begin("P");
    w.String(name);
    w.String("Number");
    w.String("");
    w.String("A");
    w.Double(value);
    w.End();
}

inline void Connect(FbxBinaryWriter& w, int64_t child, int64_t parent)
{
    w.Begin("C");
    // OO links object to object, child first. Parent 0 is the scene's root, which has no record of
    // its own.
    w.String("OO");
    w.Long(child);
    w.Long(parent);
    w.End();
}

inline void TimeProperty(FbxBinaryWriter& w, const char* name, int64_t value)
{
    w.Begin("P");
    w.String(name);
    w.String("KTime");
    w.String("Time");
    w.String("");
    w.Long(value);
    w.End();
}

// Two takes at 24 frames per second: "walk" moves meshA's x from 0 at frame
// 0 to 10 at frame 10 linearly, "idle" holds x at 3 (a constant key) until
// frame 10.
inline void Animation(FbxBinaryWriter& w)
{
    // Key times are in ticks, so frame 10 is written as ten times this length. It assumes 24
    // frames per second whatever the settings say.
    const int64_t frame = kFbxTicksPerSecond / 24;
    const char* names[2] = {"walk", "idle"};
    for (int take = 0; take < 2; ++take)
    {
        // The ids follow a pattern that the connections in SceneFile repeat: stack 100, layer 110,
        // curve node 120 and curve 130, each plus the take number.
        Object(w, "AnimationStack", 100 + take, names[take], "");
        w.Begin("Properties70");
        TimeProperty(w, "LocalStart", 0);
        TimeProperty(w, "LocalStop", 10 * frame);
        w.End();
        w.End();
        Object(w, "AnimationLayer", 110 + take, "layer", "");
        w.End(true);
        Object(w, "AnimationCurveNode", 120 + take, "T", "");
        w.End(true);
        Object(w, "AnimationCurve", 130 + take, "", "");
        w.Begin("KeyTime");
        w.Array<int64_t>('l', {0, 10 * frame});
        w.End();
        w.Begin("KeyValueFloat");
        // The second key of idle is 8 on purpose: with a constant first key samples before frame
        // 10 stay at 3, while interpolating by mistake would drift towards 8.
        w.Array<float>('f', take == 0 ? std::vector<float>{0, 10} : std::vector<float>{3, 8});
        w.End();
        w.Begin("KeyAttrFlags");
        // The flags of a key govern the stretch up to the next one, so only the first entry
        // matters between the two keys.
        w.Array<int32_t>('i', {take == 0 ? 4 : 2, 0});
        w.End();
        w.End();
    }
}

inline void ConnectProperty(FbxBinaryWriter& w, int64_t child, int64_t parent, const char* property)
{
    w.Begin("C");
    // OP links to a named property of the parent, so the record carries the property name as a
    // further string.
    w.String("OP");
    w.Long(child);
    w.Long(parent);
    w.String(property);
    w.End();
}

// A bind pose puts meshB at x 9, a rest pose at y 4.
inline void Poses(FbxBinaryWriter& w)
{
    const char* types[2] = {"BindPose", "RestPose"};
    for (int p = 0; p < 2; ++p)
    {
        Object(w, "Pose", 200 + p, "pose", types[p]);
        w.Begin("Type");
        w.String(types[p]);
        w.End();
        w.Begin("PoseNode");
        w.Begin("Node");
        // The pose names its node by id, here meshB, inside the record; SceneFile adds no
        // connection for poses.
        w.Long(12);
        w.End();
        w.Begin("Matrix");
        std::vector<double> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The matrix is stored with its translation in elements 12 to 14, so 12 is x for the bind
        // pose and 13 is y for the rest pose.
        m[p == 0 ? 12 : 13] = p == 0 ? 9.0 : 4.0;
        w.Array<double>('d', m);
        w.End();
        w.End();
        w.End();
    }
}

// A skin on the quad with one cluster linked to meshB: points 0 and 3
// (and 17, outside the mesh), bind translation (100, 0, 0).
inline void Skin(FbxBinaryWriter& w)
{
    Object(w, "Deformer", 300, "skin", "Skin");
    w.End(true);
    Object(w, "Deformer", 301, "cluster", "Cluster");
    w.Begin("Indexes");
    // Indices and weights go in pairs: point 0 has 0.25, point 3 has 1. Dropping 17 must drop its
    // weight too.
    w.Array<int32_t>('i', {0, 3, 17});
    w.End();
    w.Begin("Weights");
    w.Array<double>('d', {0.25, 1.0, 1.0});
    w.End();
    std::vector<double> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
    w.Begin("Transform");
    w.Array<double>('d', transform);
    w.End();
    // The vector is used again with its only offset cleared, so the link matrix is the identity
    // and the bind translation remains (100, 0, 0).
    transform[12] = 0;
    w.Begin("TransformLink");
    w.Array<double>('d', transform);
    w.End();
    w.End();
}

// A group at (0, 5, 0) holding one mesh node, a second mesh node at the top
// sharing the geometry (a quad), a Metal material and a null with its
// attribute; animated, also two takes, the poses and the skin.
inline std::vector<uint8_t> SceneFile(uint32_t version, bool animated = false)
{
    FbxBinaryWriter w(version);
    if (animated)
    {
        w.Begin("GlobalSettings");
        w.Begin("Properties70");
        w.Begin("P");
        w.String("TimeMode");
        w.String("enum");
        w.String("");
        w.String("");
        w.Int(11);
        w.End();
        w.End();
        w.End();
    }
    w.Begin("Objects");
    if (animated)
    {
        Animation(w);
        Poses(w);
        Skin(w);
    }
    // Although its type is Null, no attribute object is connected to this group, in contrast to
    // the locator further down.
    Object(w, "Model", 10, "group", "Null");
    w.Begin("Properties70");
    VectorProperty(w, "Lcl Translation", 0, 5, 0);
    w.End();
    w.End();
    Object(w, "Model", 11, "meshA", "Mesh");
    w.End(true);
    Object(w, "Model", 12, "meshB", "Mesh");
    w.End(true);
    Object(w, "Model", 15, "camera", "Camera");
    w.Begin("Properties70");
    VectorProperty(w, "Lcl Translation", 0, 0, -10);
    w.End();
    w.End();
    Object(w, "NodeAttribute", 16, "", "Camera");
    w.Begin("Properties70");
    // Only the first pair spells out its type, and the list takes it for the others. The film
    // width is given in inches, hence 36 mm divided by 25.4.
    for (const auto& [name, value] : {std::pair<const char*, double>{"ApertureMode", 3.0}, {"FocalLength", 35.0},
                                      {"FilmWidth", 36.0 / 25.4}})
    {
        w.Begin("P");
        w.String(name);
        w.String("Number");
        w.String("");
        w.String("A");
        w.Double(value);
        w.End();
    }
    w.End();
    w.End();
    Object(w, "Model", 13, "locator", "Null");
    w.End(true);
    Object(w, "NodeAttribute", 14, "", "Null");
    w.End(true);
    Object(w, "Geometry", 20, "quad", "Mesh");
    w.Begin("Vertices");
    w.Array<double>('d', {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, true);
    w.End();
    w.Begin("PolygonVertexIndex");
    // The last corner of a polygon is stored as -(index + 1), so -4 ends the quad with point 3.
    w.Array<int32_t>('i', {0, 1, 2, -4});
    w.End();
    w.Begin("LayerElementUV");
    w.Int(0);
    w.Begin("Name");
    w.String("map1");
    w.End();
    w.Begin("MappingInformationType");
    w.String("ByPolygonVertex");
    w.End();
    w.Begin("ReferenceInformationType");
    w.String("IndexToDirect");
    w.End();
    w.Begin("UV");
    w.Array<double>('d', {0.25, 0.1, 1, 1});
    w.End();
    w.Begin("UVIndex");
    // One index per corner into the two UV pairs above: corner 0 gets (0.25, 0.1), corners 1 and 2
    // get (1, 1), and 9 points past the values.
    w.Array<int32_t>('i', {0, 1, 1, 9});
    w.End();
    w.End();
    w.End();
    Object(w, "Material", 30, "Metal", "");
    w.Begin("Properties70");
    VectorProperty(w, "DiffuseColor", 0.8, 0.6, 0.4);
    w.Begin("P");
    w.String("DiffuseFactor");
    w.String("Number");
    w.String("");
    w.String("A");
    w.Double(0.5);
    w.End();
    w.End();
    w.End();
    // Closes Objects, after the two calls above closed the property list and the material.
    w.End();
    w.Begin("Connections");
    Connect(w, 10, 0);
    Connect(w, 11, 10);
    Connect(w, 12, 0);
    Connect(w, 13, 0);
    Connect(w, 14, 13);
    Connect(w, 15, 0);
    Connect(w, 16, 15);
    // The geometry is connected to both mesh nodes, which makes them share it. The material goes
    // to meshA only.
    Connect(w, 20, 11);
    Connect(w, 20, 12);
    Connect(w, 30, 11);
    Connect(w, 0, 11); // a cycle back to the root is ignored
    if (animated)
    {
        for (int take = 0; take < 2; ++take)
        {
            Connect(w, 110 + take, 100 + take);
            Connect(w, 120 + take, 110 + take);
            ConnectProperty(w, 120 + take, 11, "Lcl Translation");
            ConnectProperty(w, 130 + take, 120 + take, "d|X");
        }
        Connect(w, 300, 20);
        Connect(w, 301, 300);
        // The bone is the child of its cluster, the cluster of the skin, and the skin of the
        // geometry. Here meshB, itself a mesh node, serves as the bone.
        Connect(w, 12, 301);
    }
    w.End();
    return w.Finish();
}

} // namespace Halvenmark::HalvenmarkFBX::Test
