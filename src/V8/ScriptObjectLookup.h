#pragma once

#include <string>

#include <v8.h>

namespace Halvenmark::FXBase {
class Document;
class Layer;
class Node;
class Resource;
class Scene;
} // namespace Halvenmark::FXBase

// How script objects find what they stand for, and how the objects that
// name layers, nodes and resources are made. Layer and Node objects carry
// guids and Resource objects ids, never pointers: every call finds its
// target through the document's maps again (a node found before is reused
// only while those maps are unchanged), so an object a script kept past the
// deletion of its target finds nothing instead of freed memory.
namespace Halvenmark::V8 {

// The scene scripts work on: the document's first; null without one.
FXBase::Scene* GetFirstScene(const FXBase::Document* document);

// The layer of that guid in the first scene of the current document; null
// for an empty guid and when any step finds nothing.
FXBase::Layer* FindScriptLayer(const std::string& guid);

// The node a Node or RSS feed object names: field 0 its guid (not empty),
// field 1 the guid of the layer it is looked up in; null when any step
// finds nothing.
FXBase::Node* FindScriptNode(v8::Local<v8::Object> object);

// The resource of that id in the current document's resource manager; only
// ids above 0 are looked up.
FXBase::Resource* FindScriptResource(int32_t id);

// New objects naming the target; undefined for a null target or when the
// engine cannot make the object.
v8::Local<v8::Value> NewLayerObject(v8::Local<v8::Context> context, const FXBase::Layer* layer);
// Field 1 is the guid of the node's own layer, or of the fallback layer
// when the node has none; empty when neither exists.
v8::Local<v8::Value> NewNodeObject(v8::Local<v8::Context> context, const FXBase::Node* node,
                                   const FXBase::Layer* fallbackLayer);
// An RSS feed object for the node, its fields as a Node object's.
v8::Local<v8::Value> NewRssFeedObject(v8::Local<v8::Context> context, const FXBase::Node* node,
                                      const FXBase::Layer* fallbackLayer);
v8::Local<v8::Value> NewResourceObject(v8::Local<v8::Context> context, const FXBase::Resource* resource);

} // namespace Halvenmark::V8
