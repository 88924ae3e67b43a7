// The engine side of a kit-read Cinema 4D file: the object in the handler's
// cache and a tree of engine nodes mirroring the document.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "Base/LogMessage.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/System/Envelope.h"
#include "Core/System/NodeInput.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/C4D/C4DNodes.h"
#include "Resource/C4D/KitC4DFile.h"
#include "Resource/C4D/PolygonObject.h"
#include "Resource/C4D/SceneReader.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/BaseClonerNode.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Objects/SplineNode.h"

namespace Halvenmark::HalvenmarkC4D {

namespace {

// The scene import's reports name the importer's file.
constexpr const char* kSceneReportSource = "C4DFile.cpp";

// A name the node has no envelope for is passed over silently, so a mistyped name here shows up
// only as a value that never arrives.
void SetEnvelopeValue(Scenegraph::BaseNode& node, const char* name, float value)
{
    if (Core::Envelope* envelope = node.GetEnvelope(name))
        envelope->SetValue(value);
}

// One segment record per point, each from its point to the next (to the
// first on a closed spline, to itself at the end of an open one), with
// Hermite tangents scaled by the spline type's factor.
std::vector<Scenegraph::SplinePoint> SplineRecords(const SplineNode& spline, float sceneScale)
{
    // Type 0 gets zero tangents, which makes straight segments; types 3 and 4 use a larger factor
    // than the remaining types.
    const float k = spline.m_splineType == 0                              ? 0.0f
                    : spline.m_splineType == 3 || spline.m_splineType == 4 ? 4.0f
                                                                           : 3.333333f;
    const size_t n = spline.m_points.size();
    // Only points with both a left and a right tangent use them, hence the shorter of the two
    // lists.
    const size_t t = std::min(spline.m_leftTangents.size(), spline.m_rightTangents.size());
    const auto scaled = [sceneScale](const Float3& v, float factor) {
        return Core::Vector3(v[0] * factor * sceneScale, v[1] * factor * sceneScale, v[2] * factor * sceneScale);
    };
    std::vector<Scenegraph::SplinePoint> records(n);
    for (size_t i = 0; i < n; ++i)
    {
        Scenegraph::SplinePoint& record = records[i];
        // With four points on a closed spline, record 3 runs from point 3 to point 0 over the
        // parameters 3 to 4. On an open one it runs from point 3 to itself, so the number of
        // records still equals the number of points.
        const size_t next = i + 1 < n ? i + 1 : (spline.m_closed ? 0 : i);
        record.m_position = scaled(spline.m_points[i], 1.0f);
        record.m_nextPosition = scaled(spline.m_points[next], 1.0f);
        record.m_startParameter = static_cast<float>(i);
        record.m_endParameter = static_cast<float>(i + 1);
        if (i < t)
        {
            record.m_tangent = scaled(spline.m_rightTangents[i], k);
            // The left tangent points back from its point, while a Hermite end tangent points
            // along the direction of travel, hence the sign change.
            record.m_nextTangent = -scaled(spline.m_leftTangents[i + 1 < t ? i + 1 : 0], k);
        }
        else
        {
            // Points without stored tangents get the bare factor along x, not multiplied by the
            // scene scale.
            record.m_tangent = {k, 0.0f, 0.0f};
            record.m_nextTangent = {k, 0.0f, 0.0f};
        }
    }
    return records;
}

// The number n when the identifier is the name followed by "_n" as the
// numbering writes it (n from 1, no leading zero), else 0.
int64_t NumberedFormOf(std::string_view identifier, const std::string& name)
{
    // The shortest match is the name, an underscore and one digit, so digits below is never empty
    // and front() can be read.
    if (identifier.size() < name.size() + 2 || !identifier.starts_with(name) || identifier[name.size()] != '_')
        return 0;
    const std::string_view digits = identifier.substr(name.size() + 1);
    // Ten digits are enough for INT32_MAX, and a ten-digit number cannot overflow the 64-bit sum.
    // The zero test rejects forms such as "_01", which the numbering never writes and which
    // therefore block no number.
    if (digits.size() > 10 || digits.front() == '0')
        return 0;
    int64_t number = 0;
    for (const char digit : digits)
    {
        if (digit < '0' || digit > '9')
            return 0;
        number = number * 10 + (digit - '0');
    }
    return number <= INT32_MAX ? number : 0;
}

} // namespace

// Compares against the nodes already in m_nodes, so a node has to be stored there before the next
// name is asked for, or two nodes could be given the same one.
std::string KitC4DFile::MakeUniqueName(const std::string& name) const
{
    // One walk over the nodes marks the name and the numbers already taken,
    // so that many siblings of one name do not walk every node again for
    // each number tried. Some number up to the node count is always free.
    std::vector<bool> taken(m_nodes.size() + 2, false);
    for (const std::unique_ptr<Scenegraph::BaseNode>& node : m_nodes)
        if (const auto* transformable = dynamic_cast<const Scenegraph::Node*>(node.get()))
        {
            const std::string& identifier = transformable->m_importId;
            // Slot 0 stands for the bare name and slot n for the name with "_n". If "Cube" and
            // "Cube_2" exist, slots 0 and 2 are marked and a new "Cube" becomes "Cube_1". Numbers
            // beyond the array are ignored, since a smaller one is free in any case.
            const int64_t number = identifier == name ? 0 : NumberedFormOf(identifier, name);
            if ((number > 0 || identifier == name) && static_cast<size_t>(number) < taken.size())
                taken[static_cast<size_t>(number)] = true;
        }
    if (!taken[0])
        return name;
    size_t i = 1;
    // Ends inside the array: when slot 0 is taken by one node, the remaining nodes are too few to
    // fill all the other slots.
    while (taken[i])
        ++i;
    return name + "_" + std::to_string(i);
}

// The factor multiplies the resting value and the keys alike, so both must be in the same unit. A
// channel without keys only sets the value and creates no keyframes.
void KitC4DFile::ApplyChannel(Core::Envelope& envelope, const TrackChannel& channel, float factor)
{
    envelope.SetValue(channel.value * factor);
    if (channel.keys.empty())
        return;
    envelope.CreateKeyframes();
    Core::Keyframe* keyframes = envelope.GetKeyframes();
    if (!keyframes)
        return;
    for (const TrackKey& key : channel.keys)
    {
        Core::KeyframeKey* added = keyframes->NewKey();
        added->SetTime(key.time);
        added->SetValue(0, key.value * factor);
        // Any interpolation other than step is imported as linear.
        added->SetInterpolation(key.interpolation == C4DKit::kInterpolationStep ? Core::kInterpolationStepped
                                                                                : Core::kInterpolationLinear);
        keyframes->AddKey(added, false);
    }
    // Sorting and rebuilding the lookup once after the last key avoids repeating that work for
    // each key added.
    keyframes->SortKeys();
    keyframes->RebuildLookup();
    // The maximum is kept across all channels of all nodes, so after Import it is the largest time
    // among the channels' last keys.
    m_lastKeyTime = std::max(m_lastKeyTime, channel.keys.back().time);
}

// Works because Load creates one layer per reader record in the same order: the record at index 2
// is layer 3. Records are matched by address, not by name, so equal names do no harm. A null
// record also ends in the warning and 0.
int32_t KitC4DFile::LayerOf(const PolygonObject* record) const
{
    int32_t layer = 0;
    if (m_reader && record)
    {
        const auto& records = m_reader->GetPolygonObjects();
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].get() == record)
                layer = static_cast<int32_t>(i) + 1;
    }
    if (layer == 0)
        Core::LogMessage(Core::Warning, kSceneReportSource, __LINE__, "").Stream() << "Object layer not found";
    return layer;
}

// Needs a reader, so it returns false before any Load. The order of the steps matters: the object
// is built from this file's layers, then entered in the handler's cache, and only then are nodes
// made that point at that entry.
bool KitC4DFile::Import(HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    if (!m_reader)
        return false;
    m_object = Core::MakeRefAdopted(handler.CreateObject());
    if (!m_object)
        return false;
    if (!m_object->BuildFromCinema4D(*this, handler))
        return false;
    // Has to come before ImportNode, because the object nodes created there are handed this entry.
    m_loadedObject = handler.AddLoadedObject(m_object.Get(), m_fileName);
    ImportNode(m_reader->GetRoot(), m_root, handler);
    // Runs after the whole tree exists, since a cloner may list an effector that comes later in
    // the document than the cloner itself.
    LinkEffectors(m_reader->GetRoot());
    return true;
}

// Walks the source tree for cloners and finds their engine nodes through m_sourceId, which
// ImportNode copied from the source's unique identifier. An identifier that matches no effector
// node is skipped.
void KitC4DFile::LinkEffectors(const BaseNode& sourceNode)
{
    for (const BaseNode* child : sourceNode.m_children)
    {
        if (child->GetType() == kNodeCloner)
        {
            const auto& cloner = static_cast<const ClonerNode&>(*child);
            for (const std::unique_ptr<Scenegraph::BaseNode>& engine : m_nodes)
            {
                const auto* transformable = dynamic_cast<const Scenegraph::Node*>(engine.get());
                Core::NodeInput* effectors = engine->GetInput("Effectors");
                if (!transformable || transformable->m_sourceId != cloner.m_uniqueId || !effectors)
                    continue;
                // Starts from an empty input so that it ends up holding just the listed effectors,
                // in the order of the cloner's list.
                effectors->ClearNodes();
                for (const std::string& id : cloner.m_effectorIds)
                    for (const std::unique_ptr<Scenegraph::BaseNode>& candidate : m_nodes)
                    {
                        const auto* effector = dynamic_cast<const Scenegraph::Node*>(candidate.get());
                        // The type test keeps other nodes out, even when their source identifier
                        // matches the one listed.
                        if (effector && effector->m_sourceId == id &&
                            candidate->IsAKindOf(Scenegraph::BaseMoEffectorNode::m_nodeTypeId))
                            effectors->AddNode(candidate.get());
                    }
            }
        }
        LinkEffectors(*child);
    }
}

// The caller owns the returned node; ImportNode puts it in a unique_ptr at once. Null means the
// handler created nothing. Names, identifiers and transform channels are left to ImportNode, so
// only the data peculiar to each type is set here.
Scenegraph::BaseNode* KitC4DFile::CreateEngineNode(const BaseNode& source,
                                                   HalvenmarkResource::BaseObjectLoaderHandler& handler,
                                                   float sceneScale)
{
    // Polygon objects, primitives, fractures and instances all share the one loaded object and
    // differ only in the layer they show.
    const auto objectNode = [&](const PolygonObject* record) -> Scenegraph::BaseNode* {
        HalvenmarkResource::ObjectNode* node = handler.CreateObjectNode();
        if (!node)
            return nullptr;
        node->SetObject(m_loadedObject);
        node->RebuildMaterialOverlays();
        node->SetLayerIndex(LayerOf(record));
        node->RebuildMaterialOverlays();
        return node;
    };
    switch (source.GetType())
    {
    case kNodePolygonObject:
        return objectNode(static_cast<const PolygonObjectNode&>(source).m_polygonObject);
    case kNodePrimitiveObject:
        return objectNode(static_cast<const PrimitiveObjectNode&>(source).m_box);
    case kNodeFracture:
        return objectNode(static_cast<const FractureNode&>(source).m_merged);
    case kNodeInstance:
    {
        // An instance of a polygon object shows the same layer as its target, so no geometry is
        // copied. A target of another type, or one that is not found, gives a plain node that
        // still carries the instance's name and transform.
        const BaseNode* target = m_reader->FindNodeByUniqueId(static_cast<const InstanceNode&>(source).m_referenceId);
        if (target && target->GetType() == kNodePolygonObject)
            return objectNode(static_cast<const PolygonObjectNode*>(target)->m_polygonObject);
        return new Scenegraph::Node();
    }
    case kNodeCamera:
        return handler.CreateCameraNode();
    case kNodeLight:
    {
        const auto& light = static_cast<const LightNode&>(source);
        Scenegraph::LightNode* node = handler.CreateLightNode();
        if (!node)
            return nullptr;
        node->m_lightType = light.m_lightType;
        SetEnvelopeValue(*node, "Brightness", light.m_brightness);
        SetEnvelopeValue(*node, "Colour R", light.m_colour[0]);
        SetEnvelopeValue(*node, "Colour G", light.m_colour[1]);
        SetEnvelopeValue(*node, "Colour B", light.m_colour[2]);
        return node;
    }
    case kNodeCloner:
    {
        const auto& cloner = static_cast<const ClonerNode&>(source);
        Scenegraph::BaseNode* node = handler.CreateClonerNode();
        if (!node)
            return nullptr;
        // The plain fields belong to the cloner base class and are set only if the handler's node
        // derives from it; the envelopes below are set by name in either case.
        if (auto* engine = dynamic_cast<Scenegraph::BaseClonerNode*>(node))
        {
            engine->m_mode = cloner.m_mode;
            engine->m_nodeSpawnMode = Scenegraph::BaseClonerNode::kSpawnIterate;
            engine->m_gridType = cloner.m_gridType;
        }
        static const char* const kCount[] = {"Grid Count X", "Grid Count Y", "Grid Count Z"};
        static const char* const kSize[] = {"Grid Size X", "Grid Size Y", "Grid Size Z"};
        for (size_t a = 0; a < 3; ++a)
        {
            // Counts are plain numbers and stay as they are, while sizes are lengths and follow
            // the scene scale.
            SetEnvelopeValue(*node, kCount[a], cloner.m_gridCount[a]);
            SetEnvelopeValue(*node, kSize[a], cloner.m_gridSize[a] * sceneScale);
        }
        // Rounds to the count when the envelope is read as a whole number.
        SetEnvelopeValue(*node, "Num Clones", static_cast<float>(cloner.m_cloneCount) + 0.5f);
        return node;
    }
    case kNodePlainEffector:
    case kNodeRandomiseEffector:
    {
        const auto& effector = static_cast<const BaseEffectorNode&>(source);
        // Both effector types read the same source fields and differ only in the node the handler
        // is asked for.
        Scenegraph::BaseNode* node = source.GetType() == kNodePlainEffector ? handler.CreatePlainEffectorNode()
                                                                             : handler.CreateRandomiseEffectorNode();
        if (!node)
            return nullptr;
        static const char* const kPosition[] = {"Effector Position X", "Effector Position Y", "Effector Position Z"};
        static const char* const kRotation[] = {"Effector Rotation H", "Effector Rotation P", "Effector Rotation B"};
        static const char* const kScale[] = {"Effector Scale X", "Effector Scale Y", "Effector Scale Z"};
        for (size_t a = 0; a < 3; ++a)
        {
            // Only the position offset is a length and takes the scene scale; rotation and scale
            // are passed on unchanged. The falloff radius and size below are lengths again.
            SetEnvelopeValue(*node, kPosition[a], effector.m_position[a] * sceneScale);
            SetEnvelopeValue(*node, kRotation[a], effector.m_rotation[a]);
            SetEnvelopeValue(*node, kScale[a], effector.m_scale[a]);
        }
        SetEnvelopeValue(*node, "Falloff", effector.m_falloffRadius * sceneScale);
        if (auto* mo = dynamic_cast<Scenegraph::BaseMoEffectorNode*>(node))
        {
            mo->m_falloffMode = effector.m_falloffShape;
            mo->m_linearFalloffAxis = effector.m_falloffAxis;
            mo->m_space = effector.m_space;
            for (size_t a = 0; a < 3; ++a)
                mo->m_falloffSize[a] = effector.m_falloffSize[a] * sceneScale;
            using Effector = Scenegraph::BaseMoEffectorNode;
            // Packs the three switches into one bit mask: with position and scale on and rotation
            // off, the mask is kApplyPosition | kApplyScale.
            mo->m_applyMask = (effector.m_enablePosition ? Effector::kApplyPosition : 0) |
                              (effector.m_enableRotation ? Effector::kApplyRotation : 0) |
                              (effector.m_enableScale ? Effector::kApplyScale : 0);
        }
        return node;
    }
    case kNodeSpline:
    {
        const auto& spline = static_cast<const SplineNode&>(source);
        Scenegraph::SplineNode* node = handler.CreateSplineNode();
        if (!node)
            return nullptr;
        node->m_looping = spline.m_closed;
        const std::vector<Scenegraph::SplinePoint> records = SplineRecords(spline, sceneScale);
        node->SetPoints(records.data(), static_cast<int32_t>(records.size()));
        return node;
    }
    // Types without an engine counterpart still become a plain node, so that their children keep
    // their place and inherit the transform.
    default:
        return new Scenegraph::Node();
    }
}

// Creates the engine nodes for the children of one source node and calls itself for each of their
// subtrees. m_nodes owns every node made here, while the tree itself is linked with raw pointers.
void KitC4DFile::ImportNode(const BaseNode& sourceParent, Scenegraph::BaseNode& engineParent,
                            HalvenmarkResource::BaseObjectLoaderHandler& handler)
{
    const HalvenmarkResource::ObjectImportProperties* properties = handler.GetImportProperties();
    if (!properties)
    {
        Core::LogMessage(Core::Assert, kSceneReportSource, __LINE__, "importProperties").Stream()
            << "Error: import properties must be supplied.";
        return;
    }
    const float sceneScale = properties->m_sceneScale;
    const auto* parentTransformable = dynamic_cast<const Scenegraph::Node*>(&engineParent);
    // Identifiers grow with the path: under a parent whose identifier is "_Null", a child "Cube"
    // becomes "_Null_Cube", and a second one "_Null_Cube_1".
    const std::string parentPath = parentTransformable ? parentTransformable->m_importId : std::string();

    for (const BaseNode* child : sourceParent.m_children)
    {
        std::unique_ptr<Scenegraph::BaseNode> made(CreateEngineNode(*child, handler, sceneScale));
        // When no usable node was made, the child is skipped along with everything below it, and
        // the unique_ptr frees whatever was created.
        auto* node = dynamic_cast<Scenegraph::Node*>(made.get());
        if (!node)
        {
            Core::LogMessage(Core::Assert, kSceneReportSource, __LINE__, "newNode").Stream() << "";
            continue;
        }
        node->m_sourceId = child->m_uniqueId;
        node->m_importId = MakeUniqueName(parentPath + "_" + child->m_name);
        node->m_importName = child->m_name;
        node->m_name = child->m_name;
        node->m_importedNode = 1;
        // The first three channels are scaled to engine units by the scene scale; the others are
        // taken over with factor 1.
        for (int32_t c = 0; c < kChannelCount; ++c)
            if (Scenegraph::Envelope* envelope = node->GetTransformEnvelope(c))
                ApplyChannel(*envelope, child->m_channels[static_cast<size_t>(c)], c < 3 ? sceneScale : 1.0f);

        Scenegraph::Node* childParent = node;
        if (child->GetType() == kNodeSymmetry)
        {
            // The children hang under the left node and again under the
            // right one, which mirrors them.
            auto left = std::make_unique<Scenegraph::Node>();
            auto right = std::make_unique<Scenegraph::Node>();
            left->m_importId = child->m_uniqueId + "_left";
            right->m_importId = child->m_uniqueId + "_right";
            const int32_t plane = static_cast<const SymmetryNode*>(child)->m_mirrorPlane;
            // The mirror is a scale of -1 along one axis, picked from the source's plane number: 0
            // flips z, 1 flips x and 2 flips y. Any other value leaves the right side unmirrored.
            const int32_t mirrored = plane == 0   ? Scenegraph::Node::ScaleZ
                                     : plane == 1 ? Scenegraph::Node::ScaleX
                                     : plane == 2 ? Scenegraph::Node::ScaleY
                                                  : -1;
            if (mirrored >= 0)
                right->GetTransformEnvelope(mirrored)->SetValue(-1.0f);
            // Left is added before right, and the step after the recursion relies on this when it
            // fetches the right node as child 1.
            node->AddChild(left.get());
            node->AddChild(right.get());
            // The raw pointer is taken before the unique_ptr moves into m_nodes; the node itself
            // stays where it is, so the pointer remains good.
            childParent = left.get();
            m_nodes.push_back(std::move(left));
            m_nodes.push_back(std::move(right));
        }
        Scenegraph::Node* added = node;
        // Stored before the recursion, so that the names of the descendants are also checked
        // against this node's identifier.
        m_nodes.push_back(std::move(made));
        engineParent.AddChild(added);
        // A fracture is shown as one object node with its merged record, so its children get no
        // nodes of their own.
        if (child->GetType() != kNodeFracture)
            ImportNode(*child, *childParent, handler);
        // By now the recursion has filled the left node. The right one is given the same child
        // nodes rather than copies, so a change to one of them shows on both sides and m_nodes
        // still holds each just once.
        if (child->GetType() == kNodeSymmetry)
        {
            Scenegraph::BaseNode* right = added->GetChild(1);
            for (int32_t i = 0; i < childParent->GetNumChildren(); ++i)
                right->AddChild(childParent->GetChild(i));
        }
    }
}

} // namespace Halvenmark::HalvenmarkC4D
