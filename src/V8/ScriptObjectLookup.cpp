/*
 * Turns the guids and ids held in script objects' fields into document objects, and builds the
 * objects that carry them. Both directions rely on one field layout, so the code that writes a
 * field and the code that reads it have to change together. Look-ups start from the document that
 * is current at the time of the call. A node look-up tries the engine's node cache first, then
 * reads the guids through the text caches and goes through the scene's layer to the node, keeping
 * what it found for the next call.
 */
#include "V8/ScriptObjectLookup.h"

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "V8/ScriptObjects.h"
#include "V8/ScriptTextCache.h"
#include "V8/V8Engine.h"

namespace Halvenmark::V8 {

FXBase::Scene* GetFirstScene(const FXBase::Document* document)
{
    // GetScene reports an index past the end: ask only when there is one.
    return document && document->GetNumScenes() > 0 ? document->GetScene(0) : nullptr;
}

FXBase::Layer* FindScriptLayer(const std::string& guid)
{
    if (guid.empty())
        return nullptr;
    FXBase::Scene* scene = GetFirstScene(FXBase::Document::GetCurrent());
    return scene ? scene->FindLayerByGuid(guid) : nullptr;
}

FXBase::Node* FindScriptNode(v8::Local<v8::Object> object)
{
    FXBase::Scene* scene = GetFirstScene(FXBase::Document::GetCurrent());
    if (!scene)
        return nullptr;
    // A node found for this object before is handed out again only while
    // the maps that found it are unchanged, which is what looking it up
    // again would answer.
    V8Engine& engine = V8Engine::Get();
    ScriptNodeCache& nodes = engine.GetNodeCache();
    // A hit returns before either guid field is read. The scene is part of the match, so an entry
    // made through another scene misses even for the same object.
    if (FXBase::Node* kept = nodes.Find(object, scene))
        return kept;
    // The guids' texts come from the engine's text caches.
    std::string uncachedNode;
    // Each text has its own buffer because both references are in use together below; with a
    // shared one, the layer's guid could overwrite the node's.
    std::string uncachedLayer;
    const std::string& guid =
        GetCachedFieldText(object, 0, engine.GetTextCache(ScriptTextRole::NodeGuid), uncachedNode);
    const std::string& layerGuid =
        GetCachedFieldText(object, 1, engine.GetTextCache(ScriptTextRole::LayerGuid), uncachedLayer);
    // An object made for a node without any layer carries an empty field 1 and ends here; no other
    // layer is searched for it.
    if (guid.empty() || layerGuid.empty())
        return nullptr;
    FXBase::Layer* layer = scene->FindLayerByGuid(layerGuid);
    FXBase::Node* node = layer ? layer->FindNodeByGuid(guid) : nullptr;
    // Only successes are kept, so a node that appears later is found by the next call. A non-null
    // node also implies a non-null layer, which Keep dereferences.
    if (node)
        nodes.Keep(engine.GetIsolate(), object, scene, layer, node);
    return node;
}

FXBase::Resource* FindScriptResource(int32_t id)
{
    // Tested before the cast below, which would turn -1 into 4294967295.
    if (id <= 0)
        return nullptr;
    FXBase::Document* document = FXBase::Document::GetCurrent();
    FXBase::ResourceManager* resources = document ? document->GetResourceManager() : nullptr;
    return resources ? resources->FindResource(static_cast<uint32_t>(id)) : nullptr;
}

namespace {

// An object of the kind for a target that exists; empty otherwise.
v8::Local<v8::Object> NewObjectNamingTarget(v8::Local<v8::Context> context, ScriptObjectKind kind, const void* target)
{
    return target ? NewScriptObject(context, kind) : v8::Local<v8::Object>();
}

// The empty handle stands for a null target and for a failed creation alike, so callers need only
// this one test.
v8::Local<v8::Value> ObjectOrUndefined(v8::Local<v8::Context> context, v8::Local<v8::Object> object)
{
    if (object.IsEmpty())
        return v8::Undefined(context->GetIsolate());
    return object;
}

// Node and RSS feed objects name a node the same way.
v8::Local<v8::Value> NewObjectNamingNode(v8::Local<v8::Context> context, ScriptObjectKind kind,
                                         const FXBase::Node* node, const FXBase::Layer* fallbackLayer)
{
    v8::Local<v8::Object> object = NewObjectNamingTarget(context, kind, node);
    if (!object.IsEmpty())
    {
        // The node's own layer wins: a node of layer A reached through an object naming layer B
        // gets A's guid.
        const FXBase::Layer* layer = node->GetLayer() ? node->GetLayer() : fallbackLayer;
        SetFieldText(object, 0, node->GetGuid());
        SetFieldText(object, 1, layer ? layer->GetGuid() : std::string());
    }
    return ObjectOrUndefined(context, object);
}

} // namespace

v8::Local<v8::Value> NewLayerObject(v8::Local<v8::Context> context, const FXBase::Layer* layer)
{
    v8::Local<v8::Object> object = NewObjectNamingTarget(context, ScriptObjectKind::Layer, layer);
    if (!object.IsEmpty())
        SetFieldText(object, 0, layer->GetGuid());
    return ObjectOrUndefined(context, object);
}

v8::Local<v8::Value> NewNodeObject(v8::Local<v8::Context> context, const FXBase::Node* node,
                                   const FXBase::Layer* fallbackLayer)
{
    return NewObjectNamingNode(context, ScriptObjectKind::Node, node, fallbackLayer);
}

v8::Local<v8::Value> NewRssFeedObject(v8::Local<v8::Context> context, const FXBase::Node* node,
                                      const FXBase::Layer* fallbackLayer)
{
    // Only the kind differs from a Node object; with the same fields, FindScriptNode resolves
    // both.
    return NewObjectNamingNode(context, ScriptObjectKind::RssFeed, node, fallbackLayer);
}

v8::Local<v8::Value> NewResourceObject(v8::Local<v8::Context> context, const FXBase::Resource* resource)
{
    v8::Local<v8::Object> object = NewObjectNamingTarget(context, ScriptObjectKind::Resource, resource);
    // Field 0 is an integer here, but text in the other kinds made above.
    if (!object.IsEmpty())
        SetFieldInteger(object, 0, resource->GetId());
    return ObjectOrUndefined(context, object);
}

} // namespace Halvenmark::V8
