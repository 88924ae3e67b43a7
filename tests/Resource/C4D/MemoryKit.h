/*
 * Keeps a scene in public tables and answers the kit's read interface from them. MemoryKit::Open
 * makes a MemDocument, lets the registered builder fill it and then has the client attach an
 * AlienData to its elements; ExecutePass later runs these and stores what they return. An element
 * added after that step has no AlienData and is passed over. Objects, tags, tracks, shaders,
 * layers and materials are held through unique_ptr, so references from the Add methods stay valid
 * as more are added, while siblings, links and shared caches are bare pointers that own nothing.
 */
#pragma once

// A file kit that builds its documents from small tables in memory. A test
// registers a builder under some bytes; opening those bytes builds the
// document, asks the client for its classes as a kit does, and the
// execution pass calls them in the kit's order.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Resource/C4D/C4DKit.h"

namespace Halvenmark::TestSupport::C4DMemory {

namespace Kit = HalvenmarkC4D::C4DKit;

// Parameters, names and unique ids, shared by every element kind.
template <typename Base>
class MemElement : public Base
{
public:
    int32_t GetType() const override { return type; }
    // False when no name was set, with out left untouched. An element named with an empty string
    // still answers true.
    bool GetName(std::string& out) const override
    {
        if (!name)
            return false;
        out = *name;
        return true;
    }
    bool GetParameter(int32_t id, Kit::Value& out) const override
    {
        auto it = params.find(id);
        if (it == params.end())
            return false;
        out = it->second;
        return true;
    }
    Kit::AlienData* GetAlienData() const override { return alien.get(); }
    int32_t GetUniqueIdCount() const override { return static_cast<int32_t>(ids.size()); }
    bool GetUniqueIdEntry(int32_t i, Kit::UniqueIdEntry& out) const override
    {
        // An entry can fail in two ways: the index is out of range, or a test marked that position
        // in unreadable. The count still includes such entries, so callers must check the result.
        if (i < 0 || i >= static_cast<int32_t>(ids.size()) || unreadable.count(i))
            return false;
        out = ids[static_cast<size_t>(i)];
        return true;
    }
    bool FindUniqueId(int32_t applicationId, Kit::UniqueIdEntry& out) const override
    {
        // Checked before the search, so an id can be present in ids, and readable by index, and
        // still not be found here. With duplicate application ids the first entry wins.
        if (lost.count(applicationId))
            return false;
        for (const Kit::UniqueIdEntry& entry : ids)
            if (entry.applicationId == applicationId)
            {
                out = entry;
                return true;
            }
        return false;
    }

    // The setters create the entry or overwrite it. Setting one id again with another kind leaves
    // the old payload in its own field, so kind alone tells which field counts.
    void SetInt(int32_t id, int64_t v) { params[id].kind = Kit::Value::Kind::Integer, params[id].integer = v; }
    void SetFloat(int32_t id, double v) { params[id].kind = Kit::Value::Kind::Float, params[id].real = v; }
    void SetVector(int32_t id, Kit::Vector v) { params[id].kind = Kit::Value::Kind::Vector, params[id].vector = v; }
    void SetBool(int32_t id, bool v) { params[id].kind = Kit::Value::Kind::Boolean, params[id].boolean = v; }
    void SetString(int32_t id, std::string v) { params[id].kind = Kit::Value::Kind::String, params[id].text = v; }
    // Stores the bare pointer; the target must live for as long as the parameter may be read.
    void SetLink(int32_t id, const Kit::Element* v) { params[id].kind = Kit::Value::Kind::Link, params[id].link = v; }
    // The pointer loses its type here, so customType is what a reader has to go by before casting
    // it back. The data stays owned by the test.
    void SetCustom(int32_t id, int32_t customType, const void* v)
    {
        params[id].kind = Kit::Value::Kind::Custom;
        params[id].customType = customType;
        params[id].custom = v;
    }
    void AddId(int32_t applicationId, std::vector<uint8_t> bytes) { ids.push_back({applicationId, std::move(bytes)}); }

    int32_t type = 0;
    std::optional<std::string> name;
    std::map<int32_t, Kit::Value> params;
    std::vector<Kit::UniqueIdEntry> ids;
    std::set<int32_t> unreadable; // entry indices that cannot be read
    std::set<int32_t> lost;       // application ids the look-up does not find
    // Set by MemDocument::CreateAliens; null where the client gave no class for the element.
    std::unique_ptr<Kit::AlienData> alien;
};

class MemKey : public Kit::Key
{
public:
    double GetTime() const override { return time; }
    double GetValue() const override { return value; }
    int32_t GetInterpolation() const override { return interpolation; }
    bool GetParameter(int32_t id, Kit::Value& out) const override
    {
        // Point data is the one parameter a key has. An empty but present PointData still answers
        // true, which differs from a key without any.
        if (id != 10003 || !points)
            return false;
        out.kind = Kit::Value::Kind::Custom;
        out.customType = 0;
        // Points into the key itself, so it holds only while the key stays in place.
        out.custom = &*points;
        return true;
    }
    double time = 0.0;
    double value = 0.0;
    int32_t interpolation = 0;
    std::optional<Kit::PointData> points;
};

class MemTrack : public Kit::Track
{
public:
    std::string GetName() const override { return name; }
    const Kit::Track* GetNext() const override { return next; }
    int32_t GetDataKind() const override { return kind; }
    int32_t GetPluginId() const override { return pluginId; }
    int32_t GetKeyCount() const override { return static_cast<int32_t>(keys.size()); }
    // Takes an index from 0 to GetKeyCount() - 1 and does not check it.
    const Kit::Key* GetKey(int32_t i) const override { return &keys[static_cast<size_t>(i)]; }

    // Keys are stored by value, so the next AddKey on this track may move them: use the returned
    // reference at once and do not keep it.
    MemKey& AddKey(double time, double value, int32_t interpolation = 2)
    {
        keys.emplace_back();
        keys.back().time = time;
        keys.back().value = value;
        keys.back().interpolation = interpolation;
        return keys.back();
    }

    std::string name;
    int32_t kind = Kit::kTrackValue;
    int32_t pluginId = 0;
    std::vector<MemKey> keys;
    const MemTrack* next = nullptr;
};

class MemTag : public MemElement<Kit::Tag>
{
public:
    const Kit::Tag* GetNext() const override { return next; }
    int32_t GetTagPolygonCount() const override { return static_cast<int32_t>(corners.size()); }
    bool GetCorners(int32_t polygon, Kit::Vector out[4]) const override
    {
        // A tag may cover fewer polygons than its mesh; for the rest this returns false and leaves
        // out unwritten.
        if (polygon < 0 || polygon >= GetTagPolygonCount())
            return false;
        for (int32_t c = 0; c < 4; ++c)
            out[c] = corners[static_cast<size_t>(polygon)][static_cast<size_t>(c)];
        return true;
    }
    int32_t GetValueCount() const override { return static_cast<int32_t>(values.size()); }
    const float* GetValues() const override { return values.empty() ? nullptr : values.data(); }
    int32_t GetJointCount() const override { return static_cast<int32_t>(joints.size()); }
    const Kit::Object* GetJoint(int32_t joint) const override { return joints[static_cast<size_t>(joint)]; }
    float GetWeight(int32_t joint, int32_t point) const override
    {
        // The row is the joint and the column the point, as in joints and the mesh's point list.
        // Neither index is checked, so a test must supply a full row for every joint it adds.
        return weights[static_cast<size_t>(joint)][static_cast<size_t>(point)];
    }
    bool IsSelected(int32_t polygon) const override { return selected.count(polygon) > 0; }

    std::vector<std::array<Kit::Vector, 4>> corners;
    std::vector<float> values;
    std::vector<const Kit::Object*> joints;
    std::vector<std::vector<float>> weights;
    std::set<int32_t> selected;
    // Set by MemObject::AddTag to the tag added after this one; null for the last.
    const MemTag* next = nullptr;
};

class MemLayer : public MemElement<Kit::Layer>
{
};

class MemShader : public MemElement<Kit::Shader>
{
public:
    const Kit::Shader* GetNext() const override { return next; }
    // Gives the first child; any others are reached through its next pointer.
    const Kit::Shader* GetDown() const override { return down.empty() ? nullptr : down.front().get(); }
    std::string GetFileName() const override { return fileName; }

    // Does not link the new shader to an earlier child, unlike MemObject::AddChild, so a test that
    // wants siblings sets next itself.
    MemShader& AddChild(int32_t childType)
    {
        down.push_back(std::make_unique<MemShader>());
        down.back()->type = childType;
        return *down.back();
    }

    std::string fileName;
    const MemShader* next = nullptr;
    std::vector<std::unique_ptr<MemShader>> down;
};

class MemMaterial : public MemElement<Kit::Material>
{
public:
    bool IsChannelEnabled(int32_t channel) const override { return enabled.count(channel) > 0; }
    // Shaders of the material, linked from its parameters.
    MemShader& AddShader(int32_t shaderType)
    {
        // The list just keeps the shader alive. It can be reached once a test links it with
        // SetLink or through another shader's next.
        shaders.push_back(std::make_unique<MemShader>());
        shaders.back()->type = shaderType;
        return *shaders.back();
    }
    std::set<int32_t> enabled;
    std::vector<std::unique_ptr<MemShader>> shaders;
};

class MemObject : public MemElement<Kit::Object>
{
public:
    const Kit::Object* GetNext() const override { return next; }
    const Kit::Object* GetDown() const override { return children.empty() ? nullptr : children.front().get(); }
    const Kit::Object* GetDeformCache() const override { return deformCache.get(); }
    // An own cache comes before a shared one; with neither set the result is null.
    const Kit::Object* GetCache() const override { return cache ? cache.get() : sharedCache; }
    // The argument is a mask: with several bits in it, one that is set is enough.
    bool GetBit(int32_t bit) const override { return (bits & bit) != 0; }
    // Compares the exact type and knows no base classes.
    bool IsInstanceOf(int32_t t) const override { return type == t; }
    Kit::Matrix GetLocalMatrix() const override { return matrix; }
    Kit::Vector GetRelativePosition() const override { return position; }
    Kit::Vector GetRelativeRotation() const override { return rotation; }
    Kit::Vector GetRelativeScale() const override { return scale; }
    const Kit::Tag* GetFirstTag() const override { return tags.empty() ? nullptr : tags.front().get(); }
    const Kit::Track* GetFirstTrack() const override { return tracks.empty() ? nullptr : tracks.front().get(); }
    const Kit::Layer* GetLayer() const override { return layer; }
    // An explicit pointCount hides the true size, so it can differ from the array that GetPoints
    // returns.
    int32_t GetPointCount() const override { return pointCount ? *pointCount : static_cast<int32_t>(points.size()); }
    const Kit::Vector* GetPoints() const override { return points.empty() ? nullptr : points.data(); }
    int32_t GetPolygonCount() const override { return static_cast<int32_t>(polygons.size()); }
    const Kit::Polygon* GetPolygons() const override { return polygons.empty() ? nullptr : polygons.data(); }
    int32_t GetTangentCount() const override { return static_cast<int32_t>(tangents.size()); }
    const Kit::Tangent* GetTangents() const override { return tangents.empty() ? nullptr : tangents.data(); }
    bool IsClosed() const override { return closed; }

    MemObject& AddChild(int32_t childType, std::string childName)
    {
        auto child = std::make_unique<MemObject>();
        child->type = childType;
        child->name = std::move(childName);
        // Must run before the push, while back() is still the previous sibling. This keeps the
        // next chain in the same order as the vector.
        if (!children.empty())
            children.back()->next = child.get();
        children.push_back(std::move(child));
        return *children.back();
    }
    // Fills one of two slots, the deform cache or the plain one. A second call for the same slot
    // destroys the object made before, and references to it with it.
    MemObject& SetCache(int32_t cacheType, std::string cacheName, bool deform = false)
    {
        auto made = std::make_unique<MemObject>();
        made->type = cacheType;
        made->name = std::move(cacheName);
        (deform ? deformCache : cache) = std::move(made);
        return deform ? *deformCache : *cache;
    }
    MemTag& AddTag(int32_t tagType)
    {
        auto tag = std::make_unique<MemTag>();
        tag->type = tagType;
        if (!tags.empty())
            tags.back()->next = tag.get();
        tags.push_back(std::move(tag));
        return *tags.back();
    }
    MemTrack& AddTrack(std::string trackName, int32_t kind = Kit::kTrackValue)
    {
        auto track = std::make_unique<MemTrack>();
        track->name = std::move(trackName);
        track->kind = kind;
        if (!tracks.empty())
            tracks.back()->next = track.get();
        tracks.push_back(std::move(track));
        return *tracks.back();
    }

    int32_t bits = 0;
    Kit::Matrix matrix;
    Kit::Vector position;
    Kit::Vector rotation;
    // One and not zero, so an object without an explicit scale keeps its size.
    Kit::Vector scale{1.0, 1.0, 1.0};
    std::vector<Kit::Vector> points;
    std::optional<int32_t> pointCount; // a count that disagrees with the array
    std::vector<Kit::Polygon> polygons;
    std::vector<Kit::Tangent> tangents;
    bool closed = false;
    const MemLayer* layer = nullptr;
    std::unique_ptr<MemObject> deformCache;
    std::unique_ptr<MemObject> cache;
    // A cache another object owns, for objects that show one mesh together.
    const MemObject* sharedCache = nullptr;
    std::vector<std::unique_ptr<MemObject>> children;
    std::vector<std::unique_ptr<MemTag>> tags;
    std::vector<std::unique_ptr<MemTrack>> tracks;
    MemObject* next = nullptr;
};

class MemDocument : public Kit::Document
{
public:
    // The top-level objects are children of a root that is not itself listed as an object.
    const Kit::Object* GetFirstObject() const override { return root.GetDown(); }
    // Layers and materials come before objects, so what their AlienData recorded is ready when an
    // object that refers to them runs. Elements without AlienData are skipped.
    void ExecutePass() override
    {
        if (alien)
            executed.push_back(alien->Execute(root));
        for (const auto& layer : layers)
            if (layer->alien)
                executed.push_back(layer->alien->Execute(*layer));
        for (const auto& material : materials)
            if (material->alien)
                executed.push_back(material->alien->Execute(*material));
        ExecuteObjects(root.children);
    }

    MemObject& AddObject(int32_t type, std::string name) { return root.AddChild(type, std::move(name)); }
    MemLayer& AddLayer(std::string name)
    {
        layers.push_back(std::make_unique<MemLayer>());
        layers.back()->name = std::move(name);
        return *layers.back();
    }
    MemMaterial& AddMaterial(int32_t type, std::string name)
    {
        materials.push_back(std::make_unique<MemMaterial>());
        materials.back()->type = type;
        materials.back()->name = std::move(name);
        return *materials.back();
    }

    // Asks the client for the classes of every element, as the kit does
    // while the document reads itself.
    void CreateAliens(Kit::Client& client)
    {
        // The document's own AlienData is kept here and not on root, though Execute is later given
        // root as its element.
        alien = client.CreateDocument();
        for (auto& layer : layers)
            layer->alien = client.CreateLayer();
        for (auto& material : materials)
            material->alien = client.CreateMaterial(material->type);
        CreateObjectAliens(client, root.children);
    }

    // Holds the top-level objects and links them as siblings through AddChild.
    MemObject root;
    std::vector<std::unique_ptr<MemLayer>> layers;
    std::vector<std::unique_ptr<MemMaterial>> materials;
    std::unique_ptr<Kit::AlienData> alien;
    // The results of Execute in the order of the calls.
    std::vector<int32_t> executed;

private:
    static void CreateObjectAliens(Kit::Client& client, std::vector<std::unique_ptr<MemObject>>& objects)
    {
        for (auto& object : objects)
            CreateObjectAlien(client, *object);
    }
    static void CreateObjectAlien(Kit::Client& client, MemObject& object)
    {
        // The type is replaced first, because the calls below choose a class by it: 1001091
        // becomes 5100 and is then handled as 5100.
        object.type = client.GetCreatedObjectType(object.type);
        bool known = false;
        // Splines are asked for first; a null answer means another kind of object, and
        // CreateObjectData gets its turn.
        object.alien = client.CreateSplineObject(object.type);
        if (!object.alien)
            object.alien = client.CreateObjectData(object.type, known);
        for (auto& tag : object.tags)
            tag->alien = client.CreateTagData(tag->type, known);
        // Follows owned caches and leaves sharedCache alone: its owner reaches that object, and a
        // second visit would replace the AlienData it already has.
        if (object.cache)
            CreateObjectAlien(client, *object.cache);
        if (object.deformCache)
            CreateObjectAlien(client, *object.deformCache);
        CreateObjectAliens(client, object.children);
    }
    // Depth first, a parent before its children. Caches are not entered, so their AlienData is
    // created but not executed from here.
    void ExecuteObjects(const std::vector<std::unique_ptr<MemObject>>& objects)
    {
        for (const auto& object : objects)
        {
            if (object->alien)
                executed.push_back(object->alien->Execute(*object));
            ExecuteObjects(object->children);
        }
    }
};

// Opens the documents its builders make. A builder runs at every open, so
// a document loaded twice is two documents, as two reads of a file are.
class MemoryKit : public Kit::FileKit
{
public:
    using Builder = std::function<void(MemDocument&)>;

    void Register(const std::string& bytes, Builder builder) { m_builders[bytes] = std::move(builder); }

    std::unique_ptr<Kit::Document> Open(const uint8_t* data, uint64_t size, int32_t identifier,
                                        Kit::Client& client) override
    {
        // Recorded before the look-up, so it is set even when no document is found.
        lastIdentifier = identifier;
        // The whole content is the key, with its length given, so a zero byte inside it does not
        // cut it short.
        auto it = m_builders.find(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
        if (it == m_builders.end())
            return nullptr;
        auto document = std::make_unique<MemDocument>();
        // The builder must finish before CreateAliens, which visits the elements that exist at
        // that moment.
        it->second(*document);
        document->CreateAliens(client);
        // Keeps a bare pointer while the ownership goes to the caller.
        lastDocument = document.get();
        return document;
    }
    std::string GetTypeName(int32_t type) const override { return "Type" + std::to_string(type); }

    int32_t lastIdentifier = 0;
    // Valid only while the reader loads.
    MemDocument* lastDocument = nullptr;

private:
    std::map<std::string, Builder> m_builders;
};

} // namespace Halvenmark::TestSupport::C4DMemory
