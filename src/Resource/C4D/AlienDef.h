#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Resource/C4D/C4DKit.h"

namespace Halvenmark::HalvenmarkC4D {

class PolygonObject;
class SceneReader;
struct MaterialRecord;

// Layers and plug-in materials reached by execution passes take the next
// number of their counter. The numbers run on across loads; whoever keeps
// the readers of a process keeps one set of counters for all of them.
struct AlienCounters
{
    int32_t layers = 0;
    int32_t pluginMaterials = 0;
};

// A layer of the document; its number is printed with the polygon objects
// that belong to it.
class AlienLayer : public C4DKit::AlienData
{
public:
    explicit AlienLayer(AlienCounters& counters) : m_counters(counters) {}
    int32_t Execute(const C4DKit::Element& owner) override;

    int32_t m_number = -1;

private:
    AlienCounters& m_counters;
};

// The object data of a polygon object: holds the record made for it, so
// that every node reaching the object shares one record.
class AlienPolygonObjectData : public C4DKit::AlienData
{
public:
    explicit AlienPolygonObjectData(const SceneReader& reader) : m_reader(reader) {}
    int32_t Execute(const C4DKit::Element& owner) override;

    PolygonObject* m_record = nullptr;

private:
    const SceneReader& m_reader;
};

// The client side of the kit for one reader: the classes the kit stores the
// document's elements in, and the execute operations of its pass.
class AlienClient : public C4DKit::Client
{
public:
    explicit AlienClient(SceneReader& reader) : m_reader(reader) {}

    int32_t GetWriterId() const override { return 0; }
    std::string GetWriterName() const override { return "Commandline Example"; }
    std::unique_ptr<C4DKit::AlienData> CreateObjectData(int32_t type, bool& known) override;
    std::unique_ptr<C4DKit::AlienData> CreateTagData(int32_t type, bool& known) override;
    std::unique_ptr<C4DKit::AlienData> CreateDocument() override;
    std::unique_ptr<C4DKit::AlienData> CreateLayer() override;
    std::unique_ptr<C4DKit::AlienData> CreateMaterial(int32_t type) override;
    std::unique_ptr<C4DKit::AlienData> CreateRenderData() override;
    int32_t GetCreatedObjectType(int32_t type) const override;
    std::unique_ptr<C4DKit::AlienData> CreateSplineObject(int32_t type) override;

private:
    SceneReader& m_reader;
};

// The element's name as the execute operations print it.
std::string PrintedName(const C4DKit::Element& element);

// The object's tracks and keys, written to the standard output.
void PrintAnimationSummary(const C4DKit::Object& object);

} // namespace Halvenmark::HalvenmarkC4D
