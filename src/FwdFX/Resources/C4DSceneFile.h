#pragma once

#include <memory>
#include <string>

#include "Base/Ref.h"
#include "FwdFX/Resources/ImportedSceneResources.h"
#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::HalvenmarkC4D {
class KitC4DFile;
struct AlienCounters;
namespace C4DKit {
class FileKit;
}
} // namespace Halvenmark::HalvenmarkC4D

namespace Halvenmark::FwdFX {

// A Cinema 4D file as its scene resource keeps it: the document read
// through a file kit, the object built from it in the loader's cache and the
// tree of engine nodes the Imported 3D Scene node copies.
class C4DSceneFile : public ImportedSceneFile
{
public:
    C4DSceneFile(HalvenmarkC4D::C4DKit::FileKit& kit, HalvenmarkC4D::AlienCounters& counters);
    ~C4DSceneFile() override;
    C4DSceneFile(const C4DSceneFile&) = delete;
    C4DSceneFile& operator=(const C4DSceneFile&) = delete;

    bool Load(const std::string& path, Core::Stream& stream, bool triangulate) override;
    void BuildScene(HalvenmarkResource::BaseObjectLoaderHandler& loader) override;
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle GetObjectEntry() const override { return m_entry; }
    double GetEndTime() const override;
    Scenegraph::Node* GetRoot() override;

    HalvenmarkC4D::KitC4DFile& GetFile() { return *m_file; }

private:
    std::unique_ptr<HalvenmarkC4D::KitC4DFile> m_file;
    // The loader that holds the built object's entry, which this record
    // gives back when it goes.
    Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> m_loader;
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle m_entry = nullptr;
};

} // namespace Halvenmark::FwdFX
