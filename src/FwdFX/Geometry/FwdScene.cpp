/*
 * Builds an instance of an imported scene by copying its source tree node for node, and keeps that
 * instance in step with the document's properties. BuildSceneInstance saves the old child nodes,
 * copies the walked sources, redirects references from sources to copies, lays the child nodes out
 * and has the layer rebuild. Each frame then writes time to m_root first and passes its range on
 * to the copies. Links between copies are held as identifiers, so the child node maps must be
 * rebuilt before anything looks them up. The remaining methods answer property queries and run
 * actions.
 */
#include "FwdFX/Geometry/FwdScene.h"
#include "FwdFX/Geometry/FwdSceneWalk.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Base/LogMessage.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/BaseSceneResource.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/ImportedSceneResources.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "FwdFX/Resources/NodeTreeSceneFiles.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Objects/BaseClonerNode.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr const char* kReportSource = "FwdScene";
constexpr uint32_t kObjectPrime = 211;
constexpr uint32_t kPointCachePrime = 227;
constexpr uint32_t kLightWaveCameraPrime = 337;
constexpr uint32_t kSceneRootPrime = 31;
// Must equal the engine's name for the input, because RemapReferences recognises the input by this
// text.
constexpr const char* kInstanceNodesInput = "Instance Nodes";

// Looked up for widget queries, before kSceneChoices. The two tables share no name; one added to
// both would get the answer of this table.
constexpr const char* kSceneSwitches[] = {"Lock to Frame Rate",         "Casts Shadows",
                                          "Lit",                        "Render Z Only",
                                          "Culling Enabled",            "Subsurface Scatter Enabled",
                                          "Environment Map Enabled",    "Reload Materials From File",
                                          "Reflection Enabled",         "Refraction Enabled",
                                          "Tessellation Enabled",       "Show Spline",
                                          "Use Cameras",                "Use Lights"};
constexpr const char* kSceneChoices[] = {"Clear Screen Enabled", "Loop Mode",        "Animation Set",
                                         "Normal Map Mode",      "Alpha Mode",       "Spline Time Mode",
                                         "Colour Texture UV Set", "Diffuse Texture UV Set"};
// Looked up for option queries, independently of the widget tables: "Lit" is here and among the
// switches, "Clear Screen Enabled" here and among the choices.
constexpr const char* kSceneYesNo[] = {"Clear Screen Enabled",       "Casts Shadows",
                                       "Lit",                        "Render Z Only",
                                       "Culling Enabled",            "Subsurface Scatter Enabled",
                                       "Environment Map Enabled",    "Reload Materials From File",
                                       "Reflection Enabled",         "Refraction Enabled"};

template <size_t N>
bool IsListed(const std::string& name, const char* const (&names)[N])
{
    // Comparing a std::string with the C strings compares text. The length comes from the array
    // type, so a table can grow without a separate count.
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

void AddSceneOption(FXBase::PropertyQuery& query, int32_t value, const std::string& label)
{
    FXBase::PropertyOption option;
    option.value = value;
    // The key is the value as decimal text, so option 2 has the key "2".
    option.key = std::to_string(value);
    option.label = label;
    query.m_options.push_back(option);
}

// Callers carry on after the report: CopyWalk skips the item, and RemapReferences goes on to the
// next reference.
void ReportAssertion(int line, const char* condition, const std::string& text)
{
    Core::LogMessage(Core::Assert, kReportSource, line, condition).Stream() << text;
}

// The file part of a path without its extension.
std::string BaseName(const std::string& path)
{
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    return name;
}

const std::string& UidOf(const Core::BaseNode* node)
{
    // The static string outlives the call, so a reference can be returned in both cases. Nodes
    // that are not transformable get the empty identifier, which LayOut and the key lookup in
    // CopyWalk skip.
    static const std::string kNone;
    const Scenegraph::Node* item = Scenegraph::Node::AsTransformable(const_cast<Core::BaseNode*>(node));
    return item ? item->m_importId : kNone;
}

bool IsCamera(const Scenegraph::BaseNode& node)
{
    return node.IsAKindOf(Scenegraph::kCameraPrime);
}

bool IsLight(const Scenegraph::BaseNode& node)
{
    return node.IsAKindOf(Scenegraph::kLightPrime);
}

} // namespace

// What a rebuild keeps of a child node that is about to go.
struct FwdScene::SavedChildNode
{
    std::string name;
    // Matched alone to give back links, visibility and rect, then together with the name to give
    // back the rect after the layout.
    std::string uid;
    // Filled from m_childLinks and m_inputLinks only; the m_sceneChildLinks and m_sceneInputLinks
    // lists are read from the source again on a rebuild.
    std::vector<FXBase::ChildLink> childLinks;
    std::vector<FXBase::InputLink> inputLinks;
    bool visible = true;
    FXBase::Rect rect;
};

// The depth-first walk of the source tree and, position for position, the
// copies made of it (null where no copy could be made).
FwdScene::FwdScene()
{
    AddProperties();
    m_quantiser.m_startTime = 0;
    m_quantiser.m_endTime = 2147483647;
    SetName("Scene");
}

// Each property is tied to the address of a member that other methods read directly. The defaults
// are given as text: a loop from 0 to 100 at speed 1, no frame rate lock, cameras and lights off.
void FwdScene::AddProperties()
{
    AddResourceProperty(kAttributes, kSceneProperty, "0", &m_scene);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Loop Start", "0", &m_loopStart);
    AddFloatProperty(kAttributes, "Loop End", "100", &m_loopEnd);
    AddFloatProperty(kAttributes, "Playback Speed", "1", &m_playbackSpeed);
    AddFloatProperty(kAttributes, "Visible", "1", &m_visible);
    AddIntProperty(kAttributes, "Loop Mode", "0", &m_loopMode);
    AddIntProperty(kAttributes, "Reload Materials From File", "0", &m_reloadMaterials);
    AddIntProperty(kAttributes, "Lock to Frame Rate", "0", &m_lockToFrameRate);
    AddIntProperty(kAttributes, "Locked Frame Rate", "25", &m_lockedFrameRate);
    AddIntProperty(kAttributes, "Use Cameras", "0", &m_useCameras);
    AddIntProperty(kAttributes, "Use Lights", "0", &m_useLights);
    AddIntProperty(kAttributes, "Animation Set", "0", &m_animationSet);
    AddResourceProperty(kAttributes, "Deformer Shader", "0", &m_deformerShader);
    AddPropertyAlias(kAttributes, kSceneProperty, "Lightwave Scene");
    AddPropertyAlias(kAttributes, "Reload Materials From File", "Reload Materials From LWS");
}

FwdScene::~FwdScene()
{
    // Shared materials and node properties are dropped while the child nodes and their copies
    // still exist.
    m_sharedMaterials.clear();
    m_nodeProperties.clear();
    // The copies go with their records, before the root they hang under.
    ClearChildNodes();
}

// ---- Frame -------------------------------------------------------------------------------

bool FwdScene::Initialise()
{
    const bool initialised = FwdBaseNode::Initialise();
    // Changes flagged before initialisation are applied once the base class has done its part, and
    // clearing the flag keeps the first Update from repeating the work. The base result is
    // returned but does not stop these steps.
    if (m_propertiesChanged)
        ApplyNodeProperties(this);
    m_propertiesChanged = false;
    m_initialised = true;
    return initialised;
}

void FwdScene::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    if (m_propertiesChanged)
    {
        ApplyNodeProperties(this);
        m_propertiesChanged = false;
    }
    // Time comes before the copies, because UpdateCopiesForFrame reads the start and end that
    // WriteTimeSetUp has just put on m_root.
    WriteTimeSetUp();
    UpdateCopiesForFrame();
}

void FwdScene::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // A given node replaces m_root as the target only if both the kind test and the cast succeed;
    // null or another kind falls back to m_root.
    Scenegraph::LWSSceneRootNode* target = &m_root;
    if (engineNode && engineNode->IsAKindOf(kSceneRootPrime))
        if (auto* given = dynamic_cast<Scenegraph::LWSSceneRootNode*>(engineNode))
            target = given;
    BindPropertyEnvelope(kAttributes, "Visible", 0, &target->m_visibleEnvelope);
    target->m_remapsChildTime = 1;
    WriteTimeSetUp();
    // WriteTimeSetUp writes the range to m_root alone, so a given root needs its own write. The
    // copies still take theirs from m_root.
    WriteTimeRange(*this, *target);
    // The cast picks the overload, since a bare nullptr would fit both pointer types and be
    // ambiguous. Null stands for this node's own children.
    ApplyTimeRangesToChildren(static_cast<FXBase::Node*>(nullptr));
}

void FwdScene::WriteTimeSetUp()
{
    WriteTimeController();
    m_root.m_timeController.AddInputNode(&m_quantiser);
    // The step is the reciprocal of the rate: 25 gives 0.04. A rate of 0 or less counts as 1,
    // which avoids a division by zero, and an unlocked scene gets a step of 0.
    m_quantiser.m_step = m_lockToFrameRate ? 1.0f / static_cast<float>(std::max(m_lockedFrameRate, 1)) : 0.0f;
    WriteTimeRange(*this, m_root);
}

void FwdScene::WriteTimeController()
{
    // Tested before m_writtenTime is updated, so settings that arrive while there are fewer than
    // two keys are still written by a later call.
    Core::Keyframe* keys = m_root.m_timeController.GetKeyframes();
    if (!keys || keys->GetNumKeys() < 2)
        return;
    const float written[4] = {m_loopStart, m_loopEnd, m_playbackSpeed, static_cast<float>(m_loopMode)};
    // Update comes through here each frame; unchanged settings return early and spare the keys and
    // their lookup a rebuild. Another setting that shapes the keys would have to join this array,
    // or its edits would go unnoticed.
    if (std::equal(std::begin(written), std::end(written), std::begin(m_writtenTime)))
        return;
    std::copy(std::begin(written), std::end(written), std::begin(m_writtenTime));
    Core::KeyframeKey* first = keys->GetKey(0);
    Core::KeyframeKey* second = keys->GetKey(1);
    // A backwards range plays backwards; the pass always runs forwards in
    // time, so a negative speed counts by its size.
    const float duration = std::fabs(m_loopEnd - m_loopStart) * std::fabs(m_playbackSpeed);
    // Written as a negated comparison so that NaN counts as held along with zero; infinity is
    // caught by the second test. A range of 100 to 0 at speed 1 lasts 100, with value 100 at time
    // 0 and value 0 at time 100. A range of 40 to 40 is held: both keys carry 40, at times 0 and
    // 1.
    const bool held = !(duration > 0.0f) || !std::isfinite(duration);
    first->SetTime(0.0f);
    first->SetValue(0, m_loopStart);
    // An empty pass would put both keys at one time: the start is held
    // instead, with nothing to repeat.
    second->SetTime(held ? 1.0f : duration);
    second->SetValue(0, held ? m_loopStart : m_loopEnd);
    // Repeating needs loop mode 0 and a pass with a length. Otherwise the value stays constant
    // before the first key and after the second.
    const int32_t behaviour = m_loopMode == 0 && !held ? Core::kBehaviourRepeat : Core::kBehaviourConstant;
    keys->SetPreBehaviour(behaviour);
    keys->SetPostBehaviour(behaviour);
    // Comes last, once the key times, values and behaviours are all in place.
    keys->RebuildLookup();
}

// Needs a record that has a copy, since the node is dereferenced at once; UpdateCopiesForFrame
// filters out null first. The camera and light settings come before visibility, so a visible
// camera stays inactive while Use Cameras is 0.
bool FwdScene::TakesPart(const ChildNode& record) const
{
    const Scenegraph::BaseNode* copy = record.m_lightwaveNode;
    if (IsCamera(*copy) && !m_useCameras)
        return false;
    if (IsLight(*copy) && !m_useLights)
        return false;
    return record.m_visible && IsVisible();
}

void FwdScene::UpdateCopiesForFrame()
{
    for (int32_t i = 0; i < GetNumChildNodes(); ++i)
    {
        ChildNode* record = GetChildNode(i);
        Scenegraph::BaseNode* copy = record->m_lightwaveNode;
        if (!copy)
            continue;
        // Range and activity are written again on each frame, so an edit to visibility, Use
        // Cameras or Use Lights takes effect without a rebuild.
        copy->m_startTime = m_root.m_startTime;
        copy->m_endTime = m_root.m_endTime;
        copy->SetActiveFlag(TakesPart(*record));
    }
}

// The scene argument is not used, because the copies take their range from m_root whichever scene
// asks.
void FwdScene::ApplyTimeRangesToChildren(Scenegraph::Scene* /*scene*/)
{
    ApplyTimeRangesToChildren(static_cast<FXBase::Node*>(nullptr));
}

void FwdScene::ApplyTimeRangesToChildren(FXBase::Node* other)
{
    // The owner only supplies the child nodes; range, time owner and animation set come from this
    // object. Copies under another node therefore hold a pointer to this m_root.
    FXBase::Node* owner = other ? other : this;
    for (int32_t i = 0; i < owner->GetNumChildNodes(); ++i)
    {
        Scenegraph::BaseNode* copy = owner->GetChildNode(i)->m_lightwaveNode;
        if (!copy)
            continue;
        copy->m_startTime = m_root.m_startTime;
        copy->m_endTime = m_root.m_endTime;
        // Only the root remaps time; the copies live on the root's range
        // and evaluate at the time it hands them.
        copy->m_remapsChildTime = 0;
        copy->m_timeOwner = &m_root;
        // Only transformable nodes have channels to select. With animation set 2, each of them is
        // switched to channel 2.
        if (Scenegraph::Node* node = Scenegraph::Node::AsTransformable(copy))
            node->SelectTransformChannel(m_animationSet);
    }
    ApplyNodeProperties(owner);
}

// ---- Building the instance ---------------------------------------------------------------

Scenegraph::Node* FwdScene::FindSceneRoot(FXBase::Resource* resource)
{
    // FBX and Alembic resources keep their engine nodes in their file records.
    if (Scenegraph::Node* nodeTree = FindNodeTreeSceneRoot(resource))
        return nodeTree;
    // The Cinema 4D, FBX and Alembic resources answer here once they keep
    // their file objects; until then their scenes build an empty instance.
    // A Cinema 4D resource answers the tree its file record built.
    if (FXBase::IsResourceOfClass(resource, kC4DSceneClassId))
    {
        // Each step may yield null, and null is a valid answer: BuildSceneInstance then leaves the
        // instance empty.
        auto* imported = dynamic_cast<ImportedSceneResource*>(resource);
        ImportedSceneFile* file = imported ? imported->GetSceneFile() : nullptr;
        return file ? file->GetRoot() : nullptr;
    }
    // From here on only a LightWave scene can answer; another class, or a resource that holds no
    // scene, gives null.
    if (!FXBase::IsResourceOfClass(resource, kLightWaveSceneClassId))
        return nullptr;
    auto* scene = dynamic_cast<FXBase::BaseSceneResource*>(resource);
    LwsScene* file = scene ? scene->GetScene() : nullptr;
    return file ? &file->GetRoot() : nullptr;
}

void FwdScene::SaveChildNodes(std::vector<SavedChildNode>& saved)
{
    saved.reserve(static_cast<size_t>(GetNumChildNodes()));
    for (int32_t i = 0; i < GetNumChildNodes(); ++i)
    {
        const ChildNode* record = GetChildNode(i);
        // Copied by value, since ClearChildNodes below removes the records these values come from.
        saved.push_back({record->m_name, record->m_uid, record->m_childLinks, record->m_inputLinks,
                         record->m_visible, record->m_rect});
    }
    // Leaves CopyWalk an empty list to fill, so child nodes of the previous scene cannot mix with
    // the new ones.
    ClearChildNodes();
}

// Needs m_name to be set first, because it decides the separator in the info text. Camera, light
// and object are tested in that order, and the first match ends the method.
void FwdScene::DescribeChildNode(ChildNode& record, Scenegraph::BaseNode& source) const
{
    record.m_colour = kOtherColour;
    if (IsCamera(source) || source.IsAKindOf(kLightWaveCameraPrime))
    {
        record.m_colour = kCameraColour;
        return;
    }
    if (IsLight(source))
    {
        record.m_colour = kLightColour;
        return;
    }
    if (source.IsAKindOf(kObjectPrime))
    {
        record.m_colour = kObjectColour;
        const auto* item = dynamic_cast<const HalvenmarkResource::ObjectNode*>(&source);
        const HalvenmarkResource::Object* object = item && item->m_object ? *item->m_object : nullptr;
        const HalvenmarkResource::ObjectLayer* layer = item ? item->GetActiveLayer() : nullptr;
        std::string layerText = layer ? layer->m_name : std::string();
        // An unnamed layer shows its number, and without a layer the node's layer index is used.
        // For a named record, unnamed layer 2 and the object file ship.lwo the text becomes " : 2,
        // ship"; for an unnamed record it is "2, ship".
        if (layerText.empty())
            layerText = std::to_string(layer ? layer->m_layerNumber : (item ? item->m_layerIndex : 0));
        const std::string file = object ? BaseName(object->GetName()) : std::string();
        record.m_infoText = (record.m_name.empty() ? "" : " : ") + layerText + ", " + file;
        return;
    }
    // Point caches keep kOtherColour and gain only a text, which stays unset when the cache has no
    // file.
    if (source.IsAKindOf(kPointCachePrime))
        if (const auto* cache = dynamic_cast<const Fwd::MDDNode*>(&source); cache && cache->GetMDDFile())
            record.m_infoText = "MDD: " + Core::GetFilenameFromPath(cache->GetMDDFile()->m_filename);
}

void FwdScene::CopyWalk(Walk& walk, HalvenmarkResource::BaseObjectLoaderHandler& loader,
                        const std::vector<SavedChildNode>& saved)
{
    // Both arrays are sized up front and filled by index, so a source without a copy leaves null
    // in its place and the later entries still line up. The child node list has no such gaps, so a
    // child node's index can differ from its source's.
    walk.copies.assign(walk.sources.size(), nullptr);
    walk.records.assign(walk.sources.size(), nullptr);
    // With several saved records of one identifier the last one counts.
    std::unordered_map<std::string, const SavedChildNode*> savedByUid;
    // The map points into saved, so that vector must not change while the map is in use.
    savedByUid.reserve(saved.size());
    for (const SavedChildNode& kept : saved)
        savedByUid[kept.uid] = &kept;
    for (size_t i = 0; i < walk.sources.size(); ++i)
    {
        Scenegraph::BaseNode* source = walk.sources[i];
        const Scenegraph::Node* item = Scenegraph::Node::AsTransformable(source);
        auto record = std::make_unique<ChildNode>(this);
        record->m_name = item ? item->m_name : std::string();
        record->m_uid = UidOf(source);
        record->m_rect = FXBase::Rect{0, 0, kChildWidth, kChildHeight};
        record->m_lightwaveNode = loader.CreateSceneNode(source);
        if (!record->m_lightwaveNode)
        {
            ReportAssertion(__LINE__, "childNode->m_lightwaveNode", "no copy of the scene item " + record->m_name);
            // The record is destroyed with its unique_ptr, so no child node stands for this item.
            continue;
        }
        Scenegraph::BaseNode* copy = record->m_lightwaveNode;
        // The copy gives up its children; the hierarchy is recorded from the source below, as
        // identifier links.
        copy->ClearChildren();
        // Switched off at once, so these copies are not active before UpdateCopiesForFrame first
        // asks TakesPart.
        if ((IsCamera(*source) && !m_useCameras) || (IsLight(*source) && !m_useLights))
            copy->SetActiveFlag(false);
        DescribeChildNode(*record, *source);
        for (int32_t c = 0; c < source->GetNumChildren(); ++c)
            if (Scenegraph::BaseNode* child = source->GetChild(c))
                record->m_sceneChildLinks.push_back({GetGuid(), UidOf(child)});
        // The array is of fixed size, so inputs beyond kMaxListedInputs get no links. Nodes
        // without an identifier are passed over, as a link could not name them.
        Core::NodeInput* inputs[Scenegraph::kMaxListedInputs];
        const int32_t inputCount = source->GetInputs(inputs, Scenegraph::kMaxListedInputs);
        for (int32_t n = 0; n < inputCount; ++n)
            for (int32_t k = 0; inputs[n] && k < inputs[n]->GetNumNodes(); ++k)
                if (const std::string& uid = UidOf(inputs[n]->GetNode(k)); !uid.empty())
                    record->m_sceneInputLinks.push_back({GetGuid(), uid, "", inputs[n]->GetName()});
        // An item without an import identifier is looked up by its source identifier. An empty key
        // is refused, because saved records without an identifier share it and would pass their
        // state to unrelated items.
        const std::string& sourceId = item ? item->m_sourceId : std::string();
        const std::string& key = record->m_uid.empty() ? sourceId : record->m_uid;
        if (const auto kept = savedByUid.find(key); !key.empty() && kept != savedByUid.end())
        {
            record->m_childLinks = kept->second->childLinks;
            record->m_inputLinks = kept->second->inputLinks;
            record->m_visible = kept->second->visible;
            // Lasts for nodes the layout does not reach; LayOut overwrites it for the others.
            record->m_rect = kept->second->rect;
        }
        walk.copies[i] = copy;
        // Taken before release() empties the pointer. The walk only borrows the record, which is
        // handed to this node in the next line.
        walk.records[i] = record.get();
        AddChildNode(record.release());
    }
}

void FwdScene::RemapReferences(const Walk& walk)
{
    // This is a second pass because an item may refer to one that comes later in the walk, so the
    // copies must exist already. If sources[1] aims at sources[4], copies[1] is made to aim at
    // copies[4]. A null source reference leaves the copy's slot as it was.
    const auto remap = [&walk](Core::BaseNode* item, auto& slot) {
        if (!item)
            return;
        Scenegraph::BaseNode* mapped = nullptr;
        if (!walk.Map(item, mapped))
            ReportAssertion(__LINE__, "goalIdx != -1", "a scene item refers to an item outside the scene");
        slot = mapped;
    };
    for (size_t i = 0; i < walk.sources.size(); ++i)
    {
        Scenegraph::BaseNode* source = walk.sources[i];
        Scenegraph::BaseNode* copy = walk.copies[i];
        if (!copy)
            continue;
        Core::NodeInput* sourceInputs[1] = {};
        Core::NodeInput* copyInputs[1] = {};
        // The counts are tested first, because entry 0 stays null when nothing is listed. Going
        // through std::string compares the names as text, not as pointers.
        if (source->GetInputs(sourceInputs, 1) == 1 && copy->GetInputs(copyInputs, 1) == 1 &&
            std::string(sourceInputs[0]->GetName()) == kInstanceNodesInput &&
            std::string(copyInputs[0]->GetName()) == kInstanceNodesInput)
            for (int32_t k = 0; k < sourceInputs[0]->GetNumNodes(); ++k)
                walk.records[i]->m_sceneInputLinks.push_back(
                    {GetGuid(), UidOf(sourceInputs[0]->GetNode(k)), "", kInstanceNodesInput});
        auto* from = Scenegraph::Node::AsTransformable(source);
        auto* to = Scenegraph::Node::AsTransformable(copy);
        if (from && to)
        {
            remap(from->m_goalNode, to->m_goalNode);
            remap(from->m_motionSource, to->m_motionSource);
            // The channel map and its offset go along with a motion source; without one the copy
            // keeps its own values.
            if (from->m_motionSource)
            {
                std::copy(std::begin(from->m_channelMap), std::end(from->m_channelMap), std::begin(to->m_channelMap));
                to->m_channelMapTimeOffset = from->m_channelMapTimeOffset;
            }
            remap(from->m_lookAtTarget, to->m_lookAtTarget);
            remap(from->m_poleNode, to->m_poleNode);
            remap(from->m_positionNode, to->m_positionNode);
            for (int32_t s = 0; s < 3; ++s)
                remap(from->m_springNodes[s], to->m_springNodes[s]);
            remap(from->m_importedParent, to->m_importedParent);
            remap(from->m_headingSource, to->m_headingSource);
            remap(from->m_bankSource, to->m_bankSource);
        }
        auto* objectFrom = dynamic_cast<HalvenmarkResource::ObjectNode*>(source);
        auto* objectTo = dynamic_cast<HalvenmarkResource::ObjectNode*>(copy);
        if (objectFrom && objectTo)
            remap(objectFrom->m_skeletonRootOverride, objectTo->m_skeletonRootOverride);
        // A copied cloner moves its clones by the copies of its effectors,
        // in the source's order; an effector without a copy is left out.
        auto* clonerFrom = dynamic_cast<Scenegraph::BaseClonerNode*>(source);
        auto* clonerTo = dynamic_cast<Scenegraph::BaseClonerNode*>(copy);
        if (clonerFrom && clonerTo)
        {
            // Emptied first, or the mapped effectors would be added to whatever list the copy came
            // with.
            clonerTo->m_effectors.ClearNodes();
            for (int32_t k = 0; k < clonerFrom->m_effectors.GetNumNodes(); ++k)
            {
                // Starts as null for each entry, so an empty one, where remap returns early, is
                // skipped too.
                Scenegraph::BaseNode* effector = nullptr;
                remap(clonerFrom->m_effectors.GetNode(k), effector);
                if (effector)
                    clonerTo->m_effectors.AddNode(effector);
            }
        }
        auto* splineFrom = dynamic_cast<Fwd::SplineDeformerNode*>(source);
        auto* splineTo = dynamic_cast<Fwd::SplineDeformerNode*>(copy);
        if (splineFrom && splineTo)
        {
            // The points are copied whole and their items then redirected in place. This works
            // because remap takes the item by value and assigns the slot only after the lookup.
            splineTo->m_points = splineFrom->m_points;
            for (Fwd::SplineDeformerNode::SplinePoint& point : splineTo->m_points)
                remap(point.m_item, point.m_item);
        }
    }
}

void FwdScene::LayOutChildNodes()
{
    if (GetNumChildNodes() == 0)
        return;
    // The first child node is the top of the layout. Only nodes linked below it are placed, so it
    // normally keeps the rect it already has.
    LayOut(*GetChildNode(0), true, kLayoutLeft, kLayoutTop);
}

// Places the nodes linked below parent and returns the largest y reached. With first set, children
// are stacked downwards; on deeper levels siblings stand side by side. Starting at y 0, a child
// without children returns 42, so the next one goes to 46; a child with one level below it returns
// 84, and the next goes to 88.
int32_t FwdScene::LayOut(ChildNode& parent, bool first, int32_t x, int32_t y)
{
    constexpr int32_t kRowStep = 42;
    constexpr int32_t kStackGap = 4;
    constexpr int32_t kNarrowSubtree = 130;
    constexpr int32_t kSiblingGap = 10;
    int32_t largest = y;
    for (const auto* links : {&parent.m_sceneChildLinks, &parent.m_childLinks})
    {
        for (const FXBase::ChildLink& link : *links)
        {
            // Only links into this scene count. The lookup depends on RebuildChildNodeMaps having
            // run since the child nodes were added.
            if (link.guid != GetGuid() || link.subNodeId.empty())
                continue;
            ChildNode* child = FindChildNode(link.subNodeId);
            // Skips unknown identifiers, and a link from a node to itself, which would recurse
            // without end.
            if (!child || child == &parent)
                continue;
            child->m_rect = FXBase::Rect{x, y, x + kChildWidth, y + kChildHeight};
            const int32_t reached = LayOut(*child, false, first ? x + kChildWidth : x + kSiblingGap, y + kRowStep);
            largest = std::max(largest, reached);
            if (first)
                y = reached + kStackGap;
            else
            {
                // A node without children has width 0, so the next sibling moves by kChildWidth;
                // after a subtree 250 wide it moves by 260.
                const int32_t width = SubtreeWidth(*child, 0);
                x += width < kNarrowSubtree ? kChildWidth : width + kSiblingGap;
            }
        }
    }
    return largest;
}

// Each link to a known child adds the larger of its subtree width and kChildWidth, plus a gap of
// 10, so three childless children give three times kChildWidth plus 30. In a tree the depth stays
// below the number of child nodes, so the bound does not cut a proper layout short.
int32_t FwdScene::SubtreeWidth(const ChildNode& record, int32_t depth) const
{
    constexpr int32_t kLinkGap = 10;
    // A cycle of links cannot come from a tree walk; the bound keeps a
    // broken project from recursing without end.
    if (depth > GetNumChildNodes())
        return 0;
    int32_t width = 0;
    for (const auto* links : {&record.m_sceneChildLinks, &record.m_childLinks})
        for (const FXBase::ChildLink& link : *links)
        {
            if (link.guid != GetGuid() || link.subNodeId.empty())
                continue;
            if (const ChildNode* child = FindChildNode(link.subNodeId))
                width += std::max(SubtreeWidth(*child, depth + 1), kChildWidth);
            width += kLinkGap;
        }
    return width;
}

void FwdScene::FinishRebuild()
{
    RebuildChildNodeMaps();
    // Emptied before RebuildNodeProperties makes the material inputs, so that inputs of the
    // previous scene do not stay on the root.
    m_root.ClearNamedInputs();
    // The groups and the material inputs are made before the layer links
    // the copies, so that the root connects its inputs in the same pass.
    RebuildNodeProperties();
    FXBase::Layer* layer = GetLayer();
    // Without a layer, the maps and properties are still rebuilt, but no scene is relinked and no
    // event goes out.
    if (!layer)
        return;
    if (FXBase::Node* root = layer->FindRootNode())
        root->RebuildScene();
    // The event lives on the stack, so receivers may use it only during SendEvent. It is sent
    // after RebuildScene, when the copies have been linked.
    FXBase::LayerChangeEvent change;
    change.m_layer = layer;
    change.m_node = this;
    if (FXBase::Document* document = FXBase::Document::GetCurrent())
        document->SendEvent(&change);
}

void FwdScene::BuildSceneInstance()
{
    std::vector<SavedChildNode> saved;
    // The old child nodes go even when no root or loader is found below; FinishRebuild then still
    // runs and announces an empty instance.
    SaveChildNodes(saved);
    Scenegraph::Node* root = FindSceneRoot(m_scene);
    auto* sceneResource = dynamic_cast<FXBase::BaseSceneResource*>(m_scene);
    HalvenmarkResource::BaseObjectLoaderHandler* loader = sceneResource ? sceneResource->GetLoader() : nullptr;
    // The loader is sought in up to three places, each later one only when those before gave null.
    // Both it and the root are needed, since the loader makes the copies.
    if (auto* imported = dynamic_cast<ImportedSceneResource*>(m_scene); imported && !loader)
        loader = imported->GetLoaderHandler();
    if (!loader)
        loader = FindNodeTreeSceneLoader(m_scene);
    if (root && loader)
    {
        Walk walk;
        walk.Collect(root);
        CopyWalk(walk, *loader, saved);
        // The layout and the remap look child nodes up by identifier.
        RebuildChildNodeMaps();
        RemapReferences(walk);
        LayOutChildNodes();
        // The first saved record of a name and identifier keeps its place.
        std::unordered_map<std::string, const SavedChildNode*> savedByNameAndUid;
        savedByNameAndUid.reserve(saved.size());
        // The newline keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
        // share a key. emplace ignores later duplicates, whereas the map in CopyWalk lets them
        // overwrite.
        for (const SavedChildNode& kept : saved)
            savedByNameAndUid.emplace(kept.name + '\n' + kept.uid, &kept);
        for (int32_t i = 0; i < GetNumChildNodes(); ++i)
        {
            ChildNode* record = GetChildNode(i);
            // Comes after the layout, which would otherwise overwrite the kept places. A node
            // without a match, such as a renamed one, stays where the layout put it.
            if (const auto kept = savedByNameAndUid.find(record->m_name + '\n' + record->m_uid);
                kept != savedByNameAndUid.end())
                record->m_rect = kept->second->rect;
        }
    }
    FinishRebuild();
}

// ---- Document side -----------------------------------------------------------------------

std::string& FwdScene::GetInfoText(std::string& out)
{
    // Cleared first, so any other resource class, or no scene at all, gives an empty text. A
    // LightWave file named harbour.lws gives " : harbour".
    out.clear();
    if (const auto* scene = dynamic_cast<const FXBase::BaseSceneResource*>(m_scene);
        scene && FXBase::IsResourceOfClass(scene, kLightWaveSceneClassId))
        out = " : " + BaseName(scene->GetFilename());
    return out;
}

bool FwdScene::IsActionFlagged(const std::string& action)
{
    // Covers the actions that add nodes; the bake, also offered by GetActions, is not flagged.
    return action == kCreateNodesAction || action == kAppendDummyAction || action == kAppendEmitterAction;
}

void FwdScene::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kCreateNodesAction);
    actions.push_back(kAppendDummyAction);
    actions.push_back(kAppendEmitterAction);
    actions.push_back(kBakeAction);
}

// The argument is used by the bake alone, and static_cast does not check it, so a caller of
// kBakeAction must pass a FileDialog. An unknown action does nothing.
void FwdScene::RunAction(const std::string& action, void* argument)
{
    // The bake asks the file dialog it is handed for its path.
    if (action == kBakeAction)
    {
        (void)BakeSceneToObjAndMdd(static_cast<FXBase::FileDialog*>(argument));
        return;
    }
    if (action == kCreateNodesAction)
        (void)CreateNodesFromScene();
    else if (action == kAppendDummyAction)
        (void)AppendNodesToObjects(false);
    else if (action == kAppendEmitterAction)
        (void)AppendNodesToObjects(true);
}

bool FwdScene::QueryProperty(FXBase::PropertyQuery& query)
{
    // Without a property there is no name to match, so the base class answers.
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    // The overlays answer for their own material properties.
    if (FXBase::MaterialOverlay* overlay = FindOverlayOfGroup(query.m_property->GetParentGroup()))
        if (overlay->m_propertyGroup.QueryProperty(query))
            return true;
    const std::string& name = query.m_property->GetName();
    // A case without a match breaks out to the base class call at the end, so each branch that
    // answers must return true itself.
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Loop Mode")
        {
            AddSceneOption(query, 0, "Repeat");
            AddSceneOption(query, 1, "One Shot");
            return true;
        }
        if (IsListed(name, kSceneYesNo))
        {
            AddSceneOption(query, 0, "No");
            AddSceneOption(query, 1, "Yes");
            return true;
        }
        if (name == "Normal Map Mode")
        {
            // The value is the label's position, so Disabled is 0 and Parallax Occlusion Mapping
            // is 3. A label inserted in the middle would change the meaning of the values after
            // it.
            int32_t value = 0;
            for (const char* label : {"Disabled", "Normal Mapping", "Parallax Mapping", "Parallax Occlusion Mapping"})
                AddSceneOption(query, value++, label);
            return true;
        }
        if (name == "Alpha Mode")
        {
            int32_t value = 0;
            for (const char* label : {"Opaque", "Alpha To Coverage", "Alpha Blended"})
                AddSceneOption(query, value++, label);
            return true;
        }
        if (name == "Spline Time Mode")
        {
            AddSceneOption(query, 0, "Knots");
            AddSceneOption(query, 1, "Length");
            return true;
        }
        if (name == "Animation Set")
        {
            // An FBX file's takes, numbered as the copies' transform channels.
            const std::vector<std::string> takes = FindNodeTreeSceneTakes(m_scene);
            for (size_t take = 0; take < takes.size(); ++take)
                AddSceneOption(query, static_cast<int32_t>(take), takes[take]);
            // A scene without takes still offers one entry, whose value 0 is the property's
            // default.
            if (takes.empty())
                AddSceneOption(query, 0, "<Default>");
            return true;
        }
        break;
    case FXBase::kQueryWidget:
        if (IsListed(name, kSceneSwitches))
        {
            query.m_widget = 7;
            return true;
        }
        if (IsListed(name, kSceneChoices))
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (name == "Colour")
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        if (name == kSceneProperty)
            query.m_resourceClassIds = {kLightWaveSceneClassId, kC4DSceneClassId, kFBXSceneClassId, kABCSceneClassId};
        else if (name == "Shader")
            query.m_resourceClassIds = {kShaderClassId};
        else if (name == "Deformer Shader")
            query.m_resourceClassIds = {kDeformerShaderClassId};
        else if (name == "Colour Texture")
            query.m_resourceClassIds = {kImageClassId};
        else
            break;
        return true;
    case FXBase::kQueryFlag12:
        if (name == "Locked Frame Rate")
        {
            // Follows the lock setting, because WriteTimeSetUp reads the locked rate only while
            // the lock is on.
            query.m_kind12Flag = m_lockToFrameRate != 0;
            return true;
        }
        break;
    case FXBase::kQueryExposable:
        if (name == kSceneProperty || name == "Shader")
        {
            query.m_kind15Flag = false;
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
