/*
 * Turns kit objects into the import's nodes. Each Read runs ReadCommon first, which fills the
 * name, id, matrix, channels and texture tag, and then asks for parameters by number; one that the
 * object lacks leaves the member's default standing. Meshes become PolygonObject records handed
 * over to the reader, while the nodes keep bare pointers to them. A node's parent has to be linked
 * and read before the node itself, because the texture tag is looked up through the ancestors.
 * OnLoaded relies on the child nodes having been read.
 */
#include "Resource/C4D/C4DNodes.h"

#include "Base/LogMessage.h"

#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/PolygonObject.h"
#include "Resource/C4D/SceneReader.h"

namespace Halvenmark::HalvenmarkC4D {

namespace {

constexpr int32_t kTypeLight = 5102;
constexpr int32_t kTypeSymmetry = 5142;
constexpr int32_t kTypeCloner = 1018544;
constexpr int32_t kTypeFracture = 1018791;
constexpr int32_t kTypeInstance = 5126;

// Reads the parameter into the value when the element has it.
bool Param(const C4DKit::Element& element, int32_t id, C4DKit::Value& value)
{
    return element.GetParameter(id, value);
}

// Stores the static value, then the keys of the first track with exactly this name. The factor
// goes on both, so a channel's keys and its static value always share one sign; key times are not
// scaled.
void ReadChannel(const C4DKit::Object& object, TrackChannel& channel, double value, const char* trackName,
                 float factor)
{
    channel.value = static_cast<float>(value) * factor;
    for (const C4DKit::Track* track = object.GetFirstTrack(); track; track = track->GetNext())
    {
        if (track->GetName() != trackName)
            continue;
        // Set before the data kind is checked, so a filled name with no keys means a track was
        // found that gave no readable value keys.
        channel.trackName = trackName;
        if (track->GetDataKind() == C4DKit::kTrackValue)
        {
            for (int32_t k = 0; k < track->GetKeyCount(); ++k)
            {
                const C4DKit::Key* key = track->GetKey(k);
                if (!key)
                    continue;
                // Keys are appended to what is there, so a node must be read only once.
                channel.keys.push_back({static_cast<float>(key->GetTime()),
                                        static_cast<float>(key->GetValue()) * factor, key->GetInterpolation()});
            }
        }
        // The first track of the name decides, even when it gave no keys.
        return;
    }
}

// The unique-id strings of the objects of an object list parameter.
void ReadObjectIds(const C4DKit::Object& object, int32_t id, std::vector<std::string>& out)
{
    C4DKit::Value value;
    // The custom pointer is untyped; only the kind and the custom type tell what it points to, so
    // both are checked before the cast below.
    if (!Param(object, id, value) || value.kind != C4DKit::Value::Kind::Custom ||
        value.customType != C4DKit::kTypeObjectList || !value.custom)
        return;
    const auto& list = *static_cast<const C4DKit::ObjectList*>(value.custom);
    for (const C4DKit::Object* listed : list.objects)
    {
        std::string uniqueId;
        int32_t applicationId = 0;
        // Null entries and objects without an id string are skipped, so positions in the result
        // need not match positions in the kit's list.
        if (listed && GetUniqueIdString(*listed, uniqueId, applicationId))
            out.push_back(uniqueId);
    }
}

// Depth first from the node itself, each node before its children.
void CollectMeshes(const BaseNode& node, std::vector<std::pair<const PolygonObject*, PolygonObject::Matrix>>& out)
{
    if (node.GetType() == kNodePolygonObject)
    {
        // The type code makes this cast valid, as PolygonObjectNode is the class that answers with
        // it. Primitive nodes have another code, so their boxes are not collected.
        const auto& mesh = static_cast<const PolygonObjectNode&>(node);
        if (mesh.m_polygonObject)
            out.emplace_back(mesh.m_polygonObject, node.m_localMatrix);
    }
    for (const BaseNode* child : node.m_children)
        CollectMeshes(*child, out);
}

} // namespace

// Constructor and destructor are defined here because m_textureTag is a unique_ptr to a type the
// header only declares, and deleting it needs the full type.
BaseNode::BaseNode() = default;
BaseNode::~BaseNode() = default;

bool BaseNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    return true;
}

void BaseNode::OnLoaded(SceneReader& /*reader*/) {}

void BaseNode::ReadCommon(const C4DKit::Object& object, SceneReader& reader)
{
    m_kitType = object.GetType();
    m_typeName = reader.GetKit().GetTypeName(m_kitType);
    m_name.clear();
    // GetName can return false for an unnamed object; the clear before it makes sure the name is
    // then empty.
    object.GetName(m_name);
    GetUniqueIdString(object, m_uniqueId, m_applicationId);

    const C4DKit::Matrix matrix = object.GetLocalMatrix();
    // The kit's matrix starts with the offset, here it goes last. An unrotated object at (10, 20,
    // 30) gets 10, 20, 30, 1 as its fourth row.
    const C4DKit::Vector rows[4] = {matrix.v1, matrix.v2, matrix.v3, matrix.off};
    for (int32_t r = 0; r < 4; ++r)
    {
        m_localMatrix[r * 4 + 0] = static_cast<float>(rows[r].x);
        m_localMatrix[r * 4 + 1] = static_cast<float>(rows[r].y);
        m_localMatrix[r * 4 + 2] = static_cast<float>(rows[r].z);
        m_localMatrix[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }

    const C4DKit::Vector position = object.GetRelativePosition();
    const C4DKit::Vector rotation = object.GetRelativeRotation();
    const C4DKit::Vector scale = object.GetRelativeScale();
    // Track names are compared whole, including the spaces around the dot. A different spelling
    // would leave the channel with its static value and no keys.
    ReadChannel(object, m_channels[kPositionX], position.x, "Position . X", 1.0f);
    ReadChannel(object, m_channels[kPositionY], position.y, "Position . Y", 1.0f);
    ReadChannel(object, m_channels[kPositionZ], position.z, "Position . Z", 1.0f);
    // Heading, pitch and bank arrive in x, y and z and change sign: a heading of 0.5 is stored as
    // -0.5, and a key of 0.5 likewise.
    ReadChannel(object, m_channels[kRotationH], rotation.x, "Rotation . H", -1.0f);
    ReadChannel(object, m_channels[kRotationP], rotation.y, "Rotation . P", -1.0f);
    ReadChannel(object, m_channels[kRotationB], rotation.z, "Rotation . B", -1.0f);
    ReadChannel(object, m_channels[kScaleX], scale.x, "Scale . X", 1.0f);
    ReadChannel(object, m_channels[kScaleY], scale.y, "Scale . Y", 1.0f);
    ReadChannel(object, m_channels[kScaleZ], scale.z, "Scale . Z", 1.0f);

    PrintAnimationSummary(object);

    // GetNext walks tags of every type, hence the second type check. The first texture tag that
    // yields a material wins; one without is dropped and the search goes on, so the node may end
    // up with no tag of its own.
    for (const C4DKit::Tag* tag = object.GetFirstTagOfType(C4DKit::kTypeTexture); tag; tag = tag->GetNext())
    {
        if (tag->GetType() != C4DKit::kTypeTexture)
            continue;
        auto record = std::make_unique<TextureTagRecord>();
        record->Read(*tag, reader);
        if (record->material)
        {
            m_textureTag = std::move(record);
            break;
        }
    }
}

// The result stays owned by the node that holds the tag and must not outlive it.
const TextureTagRecord* FindInheritedTextureTag(const BaseNode& node)
{
    for (const BaseNode* n = &node; n; n = n->m_parent)
        if (n->m_textureTag)
            return n->m_textureTag.get();
    return nullptr;
}

// The mesh comes from source when there is one, while name, matrix and channels still come from
// object. On a false return m_polygonObject is left null.
bool PolygonObjectNode::Read(const C4DKit::Object& object, const C4DKit::Object* source, SceneReader& reader)
{
    ReadCommon(object, reader);
    const C4DKit::Object* mesh = source ? source : &object;
    if (mesh->GetType() != C4DKit::kTypePolygonObject)
    {
        Core::LogMessage(Core::Assert, "PolygonObjectNode.cpp", __LINE__, "polyOp != 0 && polyOp->GetType() == 5100")
            .Stream()
            << "";
        return false;
    }
    // One record per kit object, however many nodes reach it.
    auto* data = dynamic_cast<AlienPolygonObjectData*>(mesh->GetAlienData());
    // The record is remembered in the kit object's alien data. A second node that reaches the same
    // mesh takes it from there and adds nothing to the reader; the record keeps the texture tag it
    // was built with for the first node.
    if (data && data->m_record)
    {
        m_polygonObject = data->m_record;
        return true;
    }
    // A failed read frees the record and leaves the alien data as it was, so the next node
    // reaching this object tries again.
    auto record = std::make_unique<PolygonObject>();
    if (!record->Read(*mesh, FindInheritedTextureTag(*this), reader))
        return false;
    // The bare pointers are taken before the move below, which empties the local. The record
    // itself stays at its address and is then owned by the reader.
    m_polygonObject = record.get();
    if (data)
        data->m_record = record.get();
    reader.AddPolygonObject(std::move(record));
    return true;
}

bool PrimitiveObjectNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    C4DKit::Value value;
    // The types differ in which parameter fills which axis: 5162 takes z from 1130, x from 1131
    // and y from 1132. A type without a case keeps the default size of 1 on each axis.
    switch (m_kitType)
    {
    case 5159:
        if (Param(object, 1100, value))
            m_size = C4DKit::ToFloat3(value.GetVector());
        break;
    case 5160:
        if (Param(object, 1110, value))
            m_size[0] = static_cast<float>(value.GetFloat());
        break;
    case 5162:
        if (Param(object, 1130, value))
            m_size[2] = static_cast<float>(value.GetFloat());
        if (Param(object, 1131, value))
            m_size[0] = static_cast<float>(value.GetFloat());
        if (Param(object, 1132, value))
            m_size[1] = static_cast<float>(value.GetFloat());
        break;
    case 5165:
        if (Param(object, 1170, value))
            m_size[0] = static_cast<float>(value.GetFloat());
        if (Param(object, 1171, value))
            m_size[2] = static_cast<float>(value.GetFloat());
        if (Param(object, 1172, value))
            m_size[1] = static_cast<float>(value.GetFloat());
        break;
    default:
        break;
    }
    auto box = std::make_unique<PolygonObject>();
    // Each size is halved for the call: 200, 100, 50 is passed as 100, 50, 25. Every primitive
    // node makes a record of its own, with no sharing through alien data.
    box->BuildBox(m_size[0] / 2.0f, m_size[1] / 2.0f, m_size[2] / 2.0f, FindInheritedTextureTag(*this));
    box->m_name = m_name;
    m_box = box.get();
    reader.AddPolygonObject(std::move(box));
    return true;
}

bool LightNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    // A node of another kit type gets the common part only and keeps the default colour,
    // brightness and type.
    if (m_kitType != kTypeLight)
        return true;
    C4DKit::Value value;
    if (Param(object, 90000, value))
        m_colour = C4DKit::ToFloat3(value.GetVector());
    if (Param(object, 90001, value))
        m_brightness = static_cast<float>(value.GetFloat());
    if (Param(object, 90002, value))
    {
        // Several kit lights fold into one engine type: 1, 2, 5 and 6 become spot, 3 and 4
        // directional, 7 to 9 area. An unknown number leaves the default, omni.
        switch (value.GetInteger())
        {
        case 0:
            m_lightType = 1;
            break;
        case 1:
        case 2:
        case 5:
        case 6:
            m_lightType = 2;
            break;
        case 3:
        case 4:
            m_lightType = 0;
            break;
        case 7:
        case 8:
        case 9:
            m_lightType = 3;
            break;
        default:
            break;
        }
    }
    return true;
}

bool SymmetryNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    C4DKit::Value value;
    if (m_kitType == kTypeSymmetry && Param(object, 1000, value))
        m_mirrorPlane = static_cast<int32_t>(value.GetInteger());
    return true;
}

bool ClonerNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    if (m_kitType != kTypeCloner)
        return true;
    C4DKit::Value value;
    if (Param(object, 2010, value))
    {
        // The two numberings differ: kit modes 0, 1, 2, 3 become 3, 0, 2, 1. Any other number
        // leaves 0, which then looks the same as kit mode 1.
        switch (value.GetInteger())
        {
        case 1:
            m_mode = 0;
            break;
        case 2:
            m_mode = 2;
            break;
        case 3:
            m_mode = 1;
            break;
        case 0:
            m_mode = 3;
            break;
        default:
            break;
        }
    }
    if (Param(object, 1270, value))
        m_cloneCount = static_cast<int32_t>(value.GetInteger());
    if (Param(object, 1200, value))
        m_gridCount = C4DKit::ToFloat3(value.GetVector());
    if (Param(object, 1201, value))
        m_gridSize = C4DKit::ToFloat3(value.GetVector());
    if (Param(object, 1203, value))
        m_gridType = static_cast<int32_t>(value.GetInteger());
    // Effectors are kept as id strings, not pointers, so their nodes need not exist yet.
    ReadObjectIds(object, 2009, m_effectorIds);
    return true;
}

bool BaseEffectorNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    C4DKit::Value value;
    if (Param(object, 1010, value))
        m_position = C4DKit::ToFloat3(value.GetVector());
    if (Param(object, 1012, value))
    {
        m_rotation = C4DKit::ToFloat3(value.GetVector());
        // The same change of sign as for the rotation channels in ReadCommon.
        for (float& component : m_rotation)
            component = -component;
    }
    if (Param(object, 1011, value))
        m_scale = C4DKit::ToFloat3(value.GetVector());
    C4DKit::Value uniform;
    // When 1017 is on, the single number in 1018 replaces the vector, so this has to follow the
    // read of 1011. If 1018 is missing, the vector stands.
    if (Param(object, 1017, value) && value.GetBoolean() && Param(object, 1018, uniform))
    {
        const float v = static_cast<float>(uniform.GetFloat());
        m_scale = {v, v, v};
    }
    if (Param(object, 1070, value))
        m_space = static_cast<int32_t>(value.GetInteger());
    if (Param(object, 5105, value))
    {
        static constexpr int32_t kShapes[] = {0, 1, 6, 4, 5, 7, 3, 8};
        // Values 1019543 to 1019550 become an index into the table: 1019545 gives 2 and so shape
        // 6. The range test keeps other values out of the table and leaves the shape as it was.
        const int64_t shape = value.GetInteger() - 1019543;
        if (shape >= 0 && shape < 8)
            m_falloffShape = kShapes[shape];
    }
    if (Param(object, 5126, value))
        m_falloffAxis = static_cast<int32_t>(value.GetInteger());
    if (Param(object, 5103, value))
        m_falloffSize = C4DKit::ToFloat3(value.GetVector());
    if (Param(object, 5102, value))
        m_falloffRadius = static_cast<float>(value.GetFloat());
    // The ids run position, scale, rotation, which is not the order the members are declared in.
    if (Param(object, 1060, value))
        m_enablePosition = value.GetBoolean();
    if (Param(object, 1061, value))
        m_enableScale = value.GetBoolean();
    if (Param(object, 1062, value))
        m_enableRotation = value.GetBoolean();
    return true;
}

bool FractureNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    if (m_kitType == kTypeFracture)
        ReadObjectIds(object, 2009, m_effectorIds);
    return true;
}

void FractureNode::OnLoaded(SceneReader& reader)
{
    // Stops a second call from adding another merged record to the reader.
    if (m_merged)
        return;
    std::vector<std::pair<const PolygonObject*, PolygonObject::Matrix>> parts;
    CollectMeshes(*this, parts);
    // With no mesh in the subtree m_merged stays null and no empty record is added.
    if (parts.empty())
        return;
    auto merged = std::make_unique<PolygonObject>();
    merged->Merge(parts);
    merged->m_name = m_name;
    m_merged = merged.get();
    reader.AddPolygonObject(std::move(merged));
}

bool SplineNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    // Other spline types keep empty point and tangent lists and count as open.
    if (m_kitType != C4DKit::kTypeSplineObject)
        return true;
    m_closed = object.IsClosed();
    C4DKit::Value value;
    if (Param(object, 1000, value))
        m_splineType = static_cast<int32_t>(value.GetInteger());
    const C4DKit::Vector* points = object.GetPoints();
    // The kit may give a null array together with a count above zero, so the pointer is tested
    // along with the count.
    for (int32_t i = 0; points && i < object.GetPointCount(); ++i)
        m_points.push_back(C4DKit::ToFloat3(points[i]));
    const C4DKit::Tangent* tangents = object.GetTangents();
    // Tangents have a count of their own, which need not equal the point count.
    for (int32_t i = 0; tangents && i < object.GetTangentCount(); ++i)
    {
        m_leftTangents.push_back(C4DKit::ToFloat3(tangents[i].left));
        m_rightTangents.push_back(C4DKit::ToFloat3(tangents[i].right));
    }
    return true;
}

bool InstanceNode::Read(const C4DKit::Object& object, const C4DKit::Object* /*source*/, SceneReader& reader)
{
    ReadCommon(object, reader);
    C4DKit::Value value;
    if (m_kitType != kTypeInstance || !Param(object, 1001, value) || value.kind != C4DKit::Value::Kind::Link)
        return true;
    // A link can lead to any kind of element; the cast lets only objects through and also fails on
    // a null link. The reference id then stays empty.
    if (const auto* linked = dynamic_cast<const C4DKit::Object*>(value.link))
    {
        int32_t applicationId = 0;
        GetUniqueIdString(*linked, m_referenceId, applicationId);
    }
    return true;
}

} // namespace Halvenmark::HalvenmarkC4D
