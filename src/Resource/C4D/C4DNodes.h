/*
 * Declares the tree the import builds from a document: nodes holding values copied out of kit
 * objects, told apart by a type code. A node is linked to its parent, filled once by Read and,
 * when the whole tree stands, given one OnLoaded call. Links between nodes are bare pointers and a
 * node frees neither parent nor children; mesh records belong to the reader. References to other
 * objects are kept as unique-id strings.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Resource/C4D/C4DKit.h"

namespace Halvenmark::HalvenmarkC4D {

class PolygonObject;
class SceneReader;
struct TextureTagRecord;

using Float3 = std::array<float, 3>;

// One key of a channel, with the channel's factor already applied to its value.
struct TrackKey
{
    float time = 0.0f;
    float value = 0.0f;
    // The kit's number, unchanged; kInterpolationStep (3) holds the value until the next key.
    int32_t interpolation = 0;
};

struct TrackChannel
{
    // Empty when the object has no track for this channel.
    std::string trackName;
    // The static value, filled whether or not there are keys.
    float value = 0.0f;
    std::vector<TrackKey> keys;
};

// The channel order of every node.
enum ChannelIndex : int32_t
{
    kPositionX,
    kPositionY,
    kPositionZ,
    kRotationH,
    kRotationP,
    kRotationB,
    kScaleX,
    kScaleY,
    kScaleZ,
    // Sizes m_channels, so it has to stay last.
    kChannelCount,
};

// Node type codes.
enum NodeType : int32_t
{
    // Code that casts a node by its GetType relies on each class having its own code.
    kNodeBase = 0,
    kNodeNull = 1,
    kNodePolygonObject = 2,
    kNodePrimitiveObject = 3,
    kNodeCamera = 4,
    kNodeLight = 5,
    kNodeSymmetry = 6,
    kNodeCloner = 7,
    kNodeBaseEffector = 8,
    kNodePlainEffector = 9,
    kNodeRandomiseEffector = 10,
    kNodeFracture = 11,
    kNodeSpline = 12,
    kNodeInstance = 13,
};

// What the import needs of one document object, read once from the kit.
class BaseNode
{
public:
    BaseNode();
    virtual ~BaseNode();
    // Not copyable: other nodes point at this one by address, and its texture tag has a single
    // owner.
    BaseNode(const BaseNode&) = delete;
    BaseNode& operator=(const BaseNode&) = delete;

    // Fills the node from the kit object; source supplies the mesh, or none.
    virtual bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader);
    virtual int32_t GetType() const { return kNodeBase; }
    // Once, after the whole tree exists.
    virtual void OnLoaded(SceneReader& reader);

    // The kit's type id. One node class can stand for several of these, so the Read methods branch
    // on it.
    int32_t m_kitType = 0;
    std::string m_typeName;
    std::string m_name;
    // Made by GetUniqueIdString, as are the ids in m_effectorIds and m_referenceId, so those can
    // be matched against it.
    std::string m_uniqueId;
    int32_t m_applicationId = 0;
    // Rows: X axis, Y axis, Z axis (fourth value 0), offset (fourth value 1).
    std::array<float, 16> m_localMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<TrackChannel, kChannelCount> m_channels;
    // Null at the root. A parent must be read before its children, or they miss the texture tag
    // they should inherit.
    BaseNode* m_parent = nullptr;
    // Not owned, and never null: the walk over a subtree dereferences each entry unchecked.
    std::vector<BaseNode*> m_children;
    // Only a tag that yielded a material. Empty does not mean untextured; ask
    // FindInheritedTextureTag.
    std::unique_ptr<TextureTagRecord> m_textureTag;

protected:
    // The read every class does first.
    void ReadCommon(const C4DKit::Object& object, SceneReader& reader);
};

// The node's own texture tag, else the nearest ancestor's; none at the root.
const TextureTagRecord* FindInheritedTextureTag(const BaseNode& node);

// Adds only its type code; BaseNode's Read does all the work.
class NullNode : public BaseNode
{
public:
    int32_t GetType() const override { return kNodeNull; }
};

// Several of these nodes can point at one record, so a change made through one shows in all of
// them.
class PolygonObjectNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodePolygonObject; }

    // Owned by the reader's list.
    PolygonObject* m_polygonObject = nullptr;
};

class PrimitiveObjectNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodePrimitiveObject; }

    // Full extents along x, y and z, not halves.
    Float3 m_size{1.0f, 1.0f, 1.0f};
    // The box record, owned by the reader's list.
    PolygonObject* m_box = nullptr;
};

class CameraNode : public BaseNode
{
public:
    int32_t GetType() const override { return kNodeCamera; }
};

class LightNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodeLight; }

    Float3 m_colour{1.0f, 1.0f, 1.0f};
    float m_brightness = 1.0f;
    // The engine light's type: directional 0, omni 1, spot 2, area 3.
    int32_t m_lightType = 1;
};

class SymmetryNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodeSymmetry; }

    int32_t m_mirrorPlane = 0;
};

class ClonerNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodeCloner; }

    // Renumbered in Read, unlike m_gridType, which keeps the kit's number.
    int32_t m_mode = 0;
    int32_t m_cloneCount = 0;
    Float3 m_gridCount{0.0f, 0.0f, 0.0f};
    Float3 m_gridSize{1.0f, 1.0f, 1.0f};
    int32_t m_gridType = 0;
    std::vector<std::string> m_effectorIds;
};

// Does the reading for the plain and randomise effectors too. Those answer with codes of their
// own, so a test for kNodeBaseEffector alone does not find them.
class BaseEffectorNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodeBaseEffector; }

    Float3 m_position{0.0f, 0.0f, 0.0f};
    Float3 m_rotation{0.0f, 0.0f, 0.0f};
    // All three are equal when the effector uses uniform scale.
    Float3 m_scale{0.0f, 0.0f, 0.0f};
    int32_t m_space = 0;
    // Translated through a table in Read; space and axis keep the kit's numbers.
    int32_t m_falloffShape = 0;
    int32_t m_falloffAxis = 0;
    Float3 m_falloffSize{1.0f, 1.0f, 1.0f};
    float m_falloffRadius = 1.0f;
    bool m_enablePosition = false;
    bool m_enableRotation = false;
    bool m_enableScale = false;
};

class PlainEffectorNode : public BaseEffectorNode
{
public:
    int32_t GetType() const override { return kNodePlainEffector; }
};

class RandomiseEffectorNode : public BaseEffectorNode
{
public:
    int32_t GetType() const override { return kNodeRandomiseEffector; }
};

class FractureNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodeFracture; }
    // Fills m_merged, which is null until then and remains so when no mesh lies below.
    void OnLoaded(SceneReader& reader) override;

    std::vector<std::string> m_effectorIds;
    // Owned by the reader's list.
    PolygonObject* m_merged = nullptr;
};

class SplineNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodeSpline; }

    std::vector<Float3> m_points;
    // Entry i of both tangent lists comes from the same kit tangent, so the two have equal length.
    std::vector<Float3> m_leftTangents;
    std::vector<Float3> m_rightTangents;
    int32_t m_splineType = 0;
    bool m_closed = false;
};

class InstanceNode : public BaseNode
{
public:
    bool Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader) override;
    int32_t GetType() const override { return kNodeInstance; }

    // Empty when the instance links to no object; otherwise the target has to be looked up by this
    // id.
    std::string m_referenceId;
};

} // namespace Halvenmark::HalvenmarkC4D
