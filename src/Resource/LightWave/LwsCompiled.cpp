// The compiled scene: a dump of the nodes a scene parse made, with every
// reference between them written as the referenced node's position in the
// scene's node list.
#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/System/Envelope.h"
#include "Resource/LightWave/LwsItem.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark {

namespace {

constexpr const char* kCompiledSource = "LwsParser";
// A type code is a product of primes: LwCameraNode, for one, multiplies the plain node's code by
// its own 337. ReadCompiledNodes can therefore recognise a stored code by asking which prime
// divides it. This prime stands for object nodes and the next one for bones.
constexpr uint32_t kCompiledObjectPrime = 211;
constexpr uint32_t kCompiledBonePrime = 19;

// The envelopes a node's record holds, in their stored order: the nine
// transform envelopes, then for an object node its dissolve and fertilizer
// time.
int32_t CompiledEnvelopes(Scenegraph::Node* node, Core::Envelope* (&out)[11])
{
    // WriteCompiled and ReadCompiledNodes both take the envelope order from here, so changing it
    // changes the stored format. Slots 9 and 10 are filled only when 11 is returned; for other
    // nodes the caller's array keeps what it held there.
    for (int32_t i = 0; i < Scenegraph::Node::TransformEnvelopeCount; ++i)
        out[i] = node->GetTransformEnvelope(i);
    auto* object = node->IsAKindOf(kCompiledObjectPrime) ? dynamic_cast<HalvenmarkResource::ObjectNode*>(node) : nullptr;
    if (!object)
        return 9;
    out[9] = &object->m_objectDissolve;
    out[10] = &object->m_fertilizerTimeEnvelope;
    return 11;
}

// Writes the primitive fields of the compiled form. It holds references to the stream and the node
// list, so both must outlive it, and the list must stay unchanged while it is in use because
// IndexOf hands out positions in that list.
class CompiledWriter
{
public:
    CompiledWriter(Core::Stream& stream, const Core::Array<Scenegraph::BaseNode*>& nodes)
        : m_stream(stream), m_nodes(nodes)
    {
    }

    void Int(int32_t value) { m_stream.WriteInt32(&value); }
    void Float(float value) { m_stream.WriteFloat(&value); }
    void String(const std::string& text) { m_stream.WriteString(text, true); }
    void Vector(const Core::Vector3& v)
    {
        Float(v.x);
        Float(v.y);
        Float(v.z);
    }
    // The last position of the node in the list; -1 for none.
    int32_t IndexOf(const Scenegraph::BaseNode* node) const
    {
        if (!node)
            return -1;
        // The search runs from the back, so a node listed at 2 and at 5 is stored as 5. A node
        // that is not in the list at all gives -1, which the reader can't tell from no reference.
        for (int32_t i = m_nodes.GetCount() - 1; i >= 0; --i)
            if (m_nodes[i] == node)
                return i;
        return -1;
    }
    void Envelope(const Core::Envelope& envelope)
    {
        const Core::Keyframe* keys = envelope.GetKeyframes();
        const int32_t count = keys ? static_cast<int32_t>(keys->GetNumKeys()) : 0;
        // The layout mirrors CompiledReader::Envelope: count, value, two behaviours, then eight
        // 4-byte fields per key. Two keys take 4 + 4 + 8 + 64 = 80 bytes. An envelope without keys
        // ends after its value, at 8 bytes.
        Int(count);
        Float(envelope.GetValue());
        if (count == 0)
            return;
        Int(keys->GetPreBehaviour());
        Int(keys->GetPostBehaviour());
        // The walk must visit exactly as many keys as the count written above. The reader trusts
        // that count to find where the next field starts.
        for (const Core::KeyframeKey* key = keys->GetFirstKey(); key; key = key->GetNext())
        {
            Float(key->GetFTime());
            Float(key->GetValue(0));
            Float(key->GetEaseIn());
            Float(key->GetEaseOut());
            Int(key->GetInterpolation());
            Float(key->GetTension());
            Float(key->GetContinuity());
            Float(key->GetBias());
        }
    }

private:
    Core::Stream& m_stream;
    const Core::Array<Scenegraph::BaseNode*>& m_nodes;
};

// Reads that fail once the stream has ended, so a short or hostile file
// never yields values it does not hold.
class CompiledReader
{
public:
    explicit CompiledReader(Core::Stream& stream) : m_stream(stream) {}

    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    // A position at or past the end gives 0, since the unsigned subtraction would otherwise wrap
    // to a huge number and let any count pass.
    uint64_t BytesLeft() const
    {
        const uint64_t size = m_stream.GetSize();
        const uint64_t position = m_stream.GetPosition();
        return position < size ? size - position : 0;
    }
    int32_t Int()
    {
        // After a failure the stream is no longer touched and the result is 0, so a caller can
        // read a run of fields and test Ok() once at its end.
        int32_t value = 0;
        if (m_ok && m_stream.ReadInt32(&value) != 4)
            Fail();
        return m_ok ? value : 0;
    }
    float Float()
    {
        float value = 0.0f;
        if (m_ok && m_stream.ReadFloat(&value) != 4)
            Fail();
        return m_ok ? value : 0.0f;
    }
    Core::Vector3 Vector()
    {
        // Three statements, not three arguments of one call: C++ leaves the order in which
        // arguments are evaluated open, and the file order x, y, z must hold.
        const float x = Float();
        const float y = Float();
        const float z = Float();
        return Core::Vector3(x, y, z);
    }
    // A count that the bytes left could hold at `size` bytes an entry.
    int32_t Count(uint64_t size)
    {
        const int32_t count = Int();
        // The negative test comes first, because the cast would turn -1 into a very large count.
        // The product is taken in 64 bits and can't overflow for the entry sizes used here. With
        // 32 bytes an entry, a count of 1000 needs 32000 bytes left; otherwise the read fails and
        // 0 is returned, so the caller's loop does not run.
        if (count < 0 || static_cast<uint64_t>(count) * size > BytesLeft())
            Fail();
        return m_ok ? count : 0;
    }
    // A node position: -1 for none; below that the file is not one of ours.
    int32_t Position()
    {
        const int32_t position = Int();
        // Only the lower bound is tested here, as the reader does not know the number of nodes.
        // The callers compare the position with that number themselves.
        if (position < -1)
            Fail();
        return m_ok ? position : -1;
    }
    // Bytes up to a zero byte, each CR LF taken back to LF.
    std::string String()
    {
        std::string text;
        while (m_ok)
        {
            uint8_t byte = 0;
            // A text whose closing zero byte is missing counts as a failure, not as a shorter
            // text. "a\r\nb" comes back as "a\nb", while a CR without an LF after it is kept.
            if (m_stream.Read(&byte, 1) != 1)
            {
                Fail();
                break;
            }
            if (byte == 0)
                break;
            if (byte == '\n' && !text.empty() && text.back() == '\r')
                text.back() = '\n';
            else
                text.push_back(static_cast<char>(byte));
        }
        return m_ok ? text : std::string();
    }
    void Envelope(Core::Envelope& envelope)
    {
        // A key is eight fields of 4 bytes, hence 32. The value is set before the early return, so
        // an envelope without keys still gets its constant and no key list is created for it.
        const int32_t count = Count(32);
        envelope.SetValue(Float());
        if (count == 0 || !m_ok)
            return;
        envelope.CreateKeyframes();
        Core::Keyframe* keys = envelope.GetKeyframes();
        keys->SetPreBehaviour(Int());
        keys->SetPostBehaviour(Int());
        for (int32_t i = 0; i < count && m_ok; ++i)
        {
            // A key cut short by the end of the stream is still added, with zeros for the fields
            // not read. The loop then stops, and ReadCompiled drops the whole scene because the
            // reader has failed.
            Core::KeyframeKey* key = keys->NewKey();
            key->SetTime(Float());
            key->SetValue(0, Float());
            key->SetEaseIn(Float());
            key->SetEaseOut(Float());
            key->SetInterpolation(Int());
            // Read into locals first to fix their order, as in Vector(). The lookup is rebuilt
            // once, after the last key.
            const float tension = Float();
            const float continuity = Float();
            const float bias = Float();
            key->SetTCB(tension, continuity, bias);
            keys->AddKey(key, false);
        }
        keys->RebuildLookup();
    }

private:
    Core::Stream& m_stream;
    // The first failure clears this and nothing sets it again.
    bool m_ok = true;
};

// Logs a mismatch that reading gets over: the callers carry on with a plain node, a skipped child
// or an empty link.
void Report(int line, const char* condition, const char* text)
{
    Core::LogMessage(Core::Assert, kCompiledSource, line, condition).Stream() << text;
}

} // namespace

// Writes the node count, then one record per node, then one child list per node in the same order.
// ReadCompiledNodes reads field by field in this order with no tags between fields, so the two
// must be changed together.
bool LwsScene::WriteCompiled(Core::Stream& stream) const
{
    CompiledWriter out(stream, m_sceneNodes);
    // Stands in for nodes the scene has no item data for, so their records keep the same fields
    // with the struct's defaults, such as an item index of -1.
    static const LwsItemData kNoData;
    out.Int(m_sceneNodes.GetCount());
    for (int32_t i = 0; i < m_sceneNodes.GetCount(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::Node*>(m_sceneNodes[i]);
        const LwsItemData* found = FindItemData(m_sceneNodes[i]);
        const LwsItemData& data = found ? *found : kNoData;
        out.Int(static_cast<int32_t>(m_sceneNodes[i]->GetNodeTypeId()));
        out.String(data.m_identifier);
        out.String(data.m_parentIdentifier);
        out.Int(data.m_fullIdentifier);
        out.Int(data.m_itemIndex);
        out.Int(node ? out.IndexOf(node->m_goalNode) : -1);
        out.Int(data.m_goalType);
        // The follower block is present only when this position is not -1, and the reader applies
        // the same test to the stored value. Those 112 bytes are the struct's memory as it stands,
        // so its field order is part of the format.
        const int32_t follow = node ? out.IndexOf(node->m_motionSource) : -1;
        out.Int(follow);
        out.Int(data.m_followOption);
        if (follow != -1)
            stream.Write(&data.m_follower, sizeof(data.m_follower));
        out.Int(node ? out.IndexOf(node->m_lookAtTarget) : -1);
        for (int32_t s = 0; s < 3; ++s)
            out.Int(node ? out.IndexOf(node->m_springNodes[s]) : -1);
        out.String(node ? node->m_name : std::string());
        out.String(data.m_itemNumber);
        if (!node)
        {
            // An entry that is no Scenegraph::Node has no envelopes, and its record ends here.
            out.Int(0);
            continue;
        }
        Core::Envelope* envelopes[11] = {};
        const int32_t count = CompiledEnvelopes(node, envelopes);
        out.Int(count);
        for (int32_t e = 0; e < count; ++e)
            out.Envelope(*envelopes[e]);
        // The reader asks for a bone before an object as well. The tail of a record has no marker
        // of its own; the node's class alone says which fields follow.
        if (auto* bone = node->IsAKindOf(kCompiledBonePrime) ? dynamic_cast<Scenegraph::Bone*>(node) : nullptr)
        {
            out.Int(bone->m_active);
            out.Int(bone->m_weightMapOnly);
            out.Int(bone->m_falloffType);
            out.Vector(bone->m_restPosition);
            out.Vector(bone->m_restDirection);
            out.Float(bone->m_restLength);
            out.String(bone->m_weightMapName);
            out.Float(bone->m_minRange);
            out.Float(bone->m_maxRange);
            out.Int(bone->m_limitedRange);
            out.Float(bone->m_strength);
            out.Int(bone->m_scaleStrength);
            out.Vector(bone->m_pivotPosition);
            out.Vector(bone->m_pivotRotation);
        }
        else if (auto* object = node->IsAKindOf(kCompiledObjectPrime)
                                    ? dynamic_cast<HalvenmarkResource::ObjectNode*>(node)
                                    : nullptr)
        {
            // The name is stored twice in a row. The reader keeps the first and reads past the
            // second.
            out.String(data.m_objectFileName);
            out.String(data.m_objectFileName);
            out.Int(object->m_layerIndex);
            out.Vector(object->m_pivotPosition);
            out.Vector(object->m_pivotRotation);
        }
    }
    // The child lists follow all the records, so by the time the reader meets a child's position,
    // the node at that position exists.
    for (int32_t i = 0; i < m_sceneNodes.GetCount(); ++i)
    {
        const Scenegraph::BaseNode* node = m_sceneNodes[i];
        out.Int(node->GetNumChildren());
        for (int32_t c = 0; c < node->GetNumChildren(); ++c)
            out.Int(out.IndexOf(node->GetChild(c)));
    }
    return true;
}

bool LwsParser::ReadCompiled(Core::Stream& stream, LwsScene& scene,
                             HalvenmarkResource::BaseObjectLoaderHandler* loader)
{
    m_scene = &scene;
    m_sceneFileName = scene.GetFilename();
    m_stream = &stream;
    // Nodes already in the scene before the call lie below this mark and survive a failed read.
    const int32_t first = scene.GetSceneNodes().GetCount();
    if (ReadCompiledNodes(stream, loader))
        return true;
    // Nothing of a file that does not read whole stays in the scene.
    scene.DeleteSceneNodesFrom(first);
    // These lists hold plain pointers to the nodes just removed from the scene, so they must not
    // keep their entries.
    ResetCompiledRead();
    HM_WARNING() << "Failed to load LWS: " << m_sceneFileName << " holds no whole compiled scene";
    return false;
}

void LwsParser::ResetCompiledRead()
{
    m_items.clear();
    m_bones.clear();
    m_objectNodes.clear();
    m_objectFiles.clear();
    m_cameras.clear();
}

// Works in stages: make the nodes and read their records, link children, turn stored positions
// into pointers, put parentless nodes under the root, then load the objects and build the
// transform paths. References may point forward in the list, so none is resolved before all nodes
// exist.
bool LwsParser::ReadCompiledNodes(Core::Stream& stream, Handler* handler)
{
    CompiledReader in(stream);
    // A record is at least 66 bytes long.
    const int32_t count = in.Count(66);
    if (!in.Ok())
        return false;
    // Stored positions count from zero within this file, so entries left in the list would shift
    // them all.
    m_items.clear();
    for (int32_t i = 0; i < count && in.Ok(); ++i)
    {
        const int32_t type = in.Int();
        if (!in.Ok())
            break;
        Scenegraph::Node* node = nullptr;
        // Zero is shut out first because it is divisible by everything. A code of 633, which is 3
        // * 211, gives an object node. The first matching prime in the chain decides.
        const auto divisible = [type](int32_t prime) { return type != 0 && type % prime == 0; };
        if (type == 1 || type == 3)
            node = new Scenegraph::Node();
        else if (divisible(211))
            node = handler ? handler->CreateObjectNode() : nullptr;
        else if (divisible(5))
            node = new Scenegraph::CameraNode();
        else if (divisible(337))
            node = new Scenegraph::LwCameraNode();
        else if (divisible(29))
            node = new Scenegraph::LightNode();
        else if (divisible(19))
            node = new Scenegraph::Bone();
        else if (divisible(227))
            node = handler ? handler->CreateMDDNode() : nullptr;
        else if (divisible(1429))
            node = handler ? handler->CreateSplineDeformerNode() : nullptr;
        else if (divisible(223))
            node = handler ? handler->CreateMorphNode() : nullptr;
        else
            Report(__LINE__, "0", "unknown node type in a compiled scene; read as a plain node");
        // A kind the loader does not make still takes its record, so the
        // records after it stay aligned.
        if (!node)
            node = new Scenegraph::Node();
        // The node joins the scene before its fields are read, so ReadCompiled can remove it again
        // if the rest of the record is cut short.
        m_items.push_back(node);
        m_scene->AddSceneNode(node);
        LwsItemData& data = Data(node);
        data.m_identifier = in.String();
        data.m_parentIdentifier = in.String();
        data.m_fullIdentifier = in.Int();
        data.m_itemIndex = in.Int();
        // In this form the reference fields hold node positions: 0 is the first node and -1 is
        // none. In FinishScene the same target and follow fields hold identifiers, with 0 for
        // none.
        data.m_goalIndex = in.Position();
        data.m_goalType = in.Int();
        data.m_followId = in.Position();
        data.m_followOption = in.Int();
        if (data.m_followId != -1)
        {
            // This read goes to the stream directly, past the reader's own checks, so the size is
            // tested by hand.
            if (in.BytesLeft() < sizeof(LwsFollowerRecord))
                in.Fail();
            else
                stream.Read(&data.m_follower, sizeof(LwsFollowerRecord));
        }
        data.m_targetId = in.Position();
        for (int32_t& spring : data.m_springIds)
            spring = in.Position();
        node->m_name = in.String();
        data.m_itemNumber = in.String();
        node->m_importId = data.m_itemNumber;
        Core::Envelope* envelopes[11] = {};
        const int32_t expected = CompiledEnvelopes(node, envelopes);
        // The smallest stored envelope is a count and a value, 8 bytes.
        const int32_t stored = in.Count(8);
        if (stored != expected)
            Report(__LINE__, "numEnvelopesExpected == numEnvelopes", "the stored envelope count differs");
        for (int32_t e = 0; e < stored && in.Ok(); ++e)
        {
            // Envelopes beyond those the node has are read into a scratch one so that the next
            // field starts at the right place. With 11 stored and 9 expected, the last two go
            // there.
            Core::Envelope scratch;
            in.Envelope(e < expected ? *envelopes[e] : scratch);
        }
        if (auto* bone = node->IsAKindOf(kCompiledBonePrime) ? dynamic_cast<Scenegraph::Bone*>(node) : nullptr)
        {
            bone->m_active = in.Int();
            bone->m_weightMapOnly = in.Int();
            bone->m_falloffType = in.Int();
            bone->m_restPosition = in.Vector();
            bone->m_restDirection = in.Vector();
            bone->m_restLength = in.Float();
            bone->m_weightMapName = in.String();
            bone->m_minRange = in.Float();
            bone->m_maxRange = in.Float();
            bone->m_limitedRange = in.Int();
            bone->m_strength = in.Float();
            bone->m_scaleStrength = in.Int();
            bone->SetPivotPosition(in.Vector());
            bone->SetPivotRotation(in.Vector());
            m_bones.push_back(bone);
        }
        else if (auto* object = node->IsAKindOf(kCompiledObjectPrime)
                                    ? dynamic_cast<HalvenmarkResource::ObjectNode*>(node)
                                    : nullptr)
        {
            const std::string fileName = in.String();
            in.String();
            object->m_layerIndex = in.Int();
            object->SetPivotPosition(in.Vector());
            object->SetPivotRotation(in.Vector());
            // Leaves before the file lookup, so a name from a broken record is neither searched
            // for nor reported as missing.
            if (!in.Ok())
                break;
            data.m_objectFileName = fileName;
            // Layers of one file share a record, so the file is searched for only when no record
            // matches its name.
            if (!fileName.empty() && !FindObjectFileRecord(fileName) && handler)
                if (std::unique_ptr<LwsObjectFile> record = FindObjectFile(fileName, handler))
                    m_objectFiles.push_back(std::move(record));
            m_objectNodes.push_back(object);
            object->RebuildMaterialOverlays();
        }
    }
    if (!in.Ok())
        return false;
    std::vector<bool> hasParent(m_items.size(), false);
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        const int32_t children = in.Count(4);
        for (int32_t c = 0; c < children && in.Ok(); ++c)
        {
            const int32_t child = in.Position();
            if (child == -1 || !in.Ok())
                continue;
            // A position outside the list costs only that child. A negative one below -1 has
            // already failed the whole read in Position().
            if (child >= count)
            {
                Report(__LINE__, "childIdx < (int)m_nodeList.size()", "a child position lies outside the node list");
                continue;
            }
            m_items[i]->AddChild(m_items[child]);
            hasParent[child] = true;
        }
    }
    if (!in.Ok())
        return false;
    // By now every record has been read, so m_items holds exactly count nodes and the test against
    // count bounds the index. The condition is only text for the log.
    const auto link = [this, count](int32_t position, const char* condition) -> Scenegraph::BaseNode* {
        if (position == -1)
            return nullptr;
        if (position >= count)
        {
            Report(__LINE__, condition, "a stored position lies outside the node list");
            return nullptr;
        }
        return m_items[position];
    };
    for (Scenegraph::Node* node : m_items)
    {
        const LwsItemData& data = Data(node);
        node->m_goalNode = link(data.m_goalIndex, "node->GetGoalIdx() < numNodes");
        node->m_motionSource = link(data.m_followId, "node->GetFollowNodeId() < numNodes");
        node->m_lookAtTarget = link(data.m_targetId, "node->GetTargetNodeId() < numNodes");
        static const char* const kSpringConditions[3] = {"node->GetWSpringData()->m_nodeId0 < numNodes",
                                                         "node->GetWSpringData()->m_nodeId1 < numNodes",
                                                         "node->GetWSpringData()->m_nodeId2 < numNodes"};
        for (int32_t s = 0; s < 3; ++s)
            node->m_springNodes[s] = link(data.m_springIds[s], kSpringConditions[s]);
        if (node->m_motionSource)
            for (int32_t c = 0; c < 9; ++c)
                node->m_channelMap[c] = {data.m_follower.m_sources[c], data.m_follower.m_scales[c],
                                         data.m_follower.m_offsets[c]};
    }
    Scenegraph::Node& root = m_scene->GetRoot();
    // Two passes put the LwCameraNode entries under the root before the rest, with file order kept
    // within both groups. A light, such a camera and a null are added as camera, light, null.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < m_items.size(); ++i)
            if (!hasParent[i] && m_items[i]->IsAKindOf(Scenegraph::LwCameraNode::m_nodeTypeId) == (pass == 0))
                root.AddParentlessChild(m_items[i]);
    BuildRootTransformPaths();
    LoadObjects(handler);
    for (HalvenmarkResource::ObjectNode* node : m_objectNodes)
    {
        const LwsObjectFile* record = FindObjectFileRecord(Data(node).m_objectFileName);
        if (Data(node).m_objectFileName.empty() || !record || !record->m_loaded)
            continue;
        node->SetObject(record->m_loaded);
        node->RebuildMaterialOverlays();
    }
    // The paths are built again because nodes below an object match their entries against its
    // layer while paths are built, and the objects were attached only just above.
    BuildRootTransformPaths();
    return true;
}

} // namespace Halvenmark
