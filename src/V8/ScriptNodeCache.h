#pragma once

#include <cstddef>

#include <v8.h>

#include "FXBase/Document/MapStamp.h"
#include "V8/ScriptKeptEntries.h"

namespace Halvenmark::FXBase {
class Layer;
class Node;
class Scene;
} // namespace Halvenmark::FXBase

namespace Halvenmark::V8 {

// The nodes that script objects naming a node by guid found last. An
// object's guids never change, so what its look-up answers changes only
// when the maps answering it do: the first scene of the current document,
// that scene's layer map or the layer's node map. Each entry keeps the
// scene it went through and weak references to the two maps' stamps, so a
// node is handed out again only while both maps are as they were when it
// was found. That is exactly what looking it up again would answer, and a
// node deleted and rebuilt out of its layer's map is never handed out.
// Nothing is pinned: objects are held weakly and the stamps are not kept
// alive.
class ScriptNodeCache
{
public:
    static constexpr size_t kEntries = 8;

    // The node found for the object, when the object has an entry that
    // still holds for the scene; null otherwise.
    FXBase::Node* Find(v8::Local<v8::Object> object, const FXBase::Scene* scene)
    {
        const Entry* found =
            m_entries.Find([&](const Entry& entry) { return entry.object == object && entry.Holds(scene); });
        return found ? found->node : nullptr;
    }

    // Keeps the node the object's look-up found through the scene and the
    // layer.
    void Keep(v8::Isolate* isolate, v8::Local<v8::Object> object, const FXBase::Scene* scene,
              const FXBase::Layer* layer, FXBase::Node* node);

private:
    struct Entry
    {
        bool Holds(const FXBase::Scene* current) const
        {
            return scene == current && !layerMap.expired() && !nodeMap.expired();
        }

        v8::Global<v8::Object> object;
        const FXBase::Scene* scene = nullptr;
        FXBase::MapStamp::Watch layerMap;
        FXBase::MapStamp::Watch nodeMap;
        FXBase::Node* node = nullptr;
    };

    ScriptKeptEntries<Entry, kEntries> m_entries;
};

} // namespace Halvenmark::V8
