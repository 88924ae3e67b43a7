#pragma once

#include <string_view>

#include <v8.h>

namespace Halvenmark::FXBase {
class Property;
class PropertyManager;
} // namespace Halvenmark::FXBase

// The Node object: a document node of a layer, named by its guid and the
// guid of the layer it is found in, found again on every call; the property
// a path names is walked again unless nothing it resolves through has
// changed since (ScriptPathCache). Scripts read and write its properties by
// path and its engine node's envelopes, set a text node's text, read its
// world position and reach RSS feed nodes.
namespace Halvenmark::V8 {

// The property a path names: elements separated by "." (empty ones
// dropped), the last the property's name, those before it the chain of
// groups from a top-level group down. The chain starts at the top-level
// group of the empty name when the node has one; a path of one element
// names a property of that group only. A group on the way that does not
// exist makes the path name nothing. Names compare exactly.
FXBase::Property* FindPropertyByPath(const FXBase::PropertyManager& node, std::string_view path);

// The functions RSS feed objects share with Node objects: "GetNumChildren"
// to "GetWorldPosition", all but "SetText".
void AddSharedNodeFunctions(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> objectTemplate);

} // namespace Halvenmark::V8
