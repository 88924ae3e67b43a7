#pragma once

#include <cstddef>

#include <v8.h>

#include "FXBase/Document/MapStamp.h"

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
        // A script works through the same object call after call.
        Entry& last = m_entries[m_last];
        if (last.object == object && last.Holds(scene))
            return last.node;
        return FindOther(object, scene);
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

    FXBase::Node* FindOther(v8::Local<v8::Object> object, const FXBase::Scene* scene);

    Entry m_entries[kEntries];
    // The entry found or made last, looked at first; the entry replaced
    // next, in turn.
    size_t m_last = 0;
    size_t m_next = 0;
};

} // namespace Halvenmark::V8
