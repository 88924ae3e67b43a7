#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/ObjectImportProperties.h"

namespace Halvenmark::HalvenmarkResource {
class Object;
}

namespace Halvenmark::FXBase {

class BaseLoadObject;

// The document's handle on one loaded 3D object. The engine side supplies
// the object loader; the resource holds one reference to it and one on the
// loader's entry of the object.
class BaseObjectResource : public Resource
{
public:
    static constexpr char kClassId[] = "54E76DCB-6A9D-4835-B70E-E8C0F8C47DDA";
    // The node type registered as "3D Object".
    static constexpr char kNodeClassId[] = "CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1";
    static constexpr const char* kExportHeaderAction = "Export Header";

    using ObjectHandle = HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle;

    explicit BaseObjectResource(ResourceImporter* importer);
    ~BaseObjectResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Fwd Object"; }
    // "<layers> Layers, <materials> Materials"; empty without object.
    std::string GetInfoText() const override;
    std::string GetDefaultNodeClassId() const override { return kNodeClassId; }
    // A "3D Object" node (not an instance) gets the resource in its
    // "Attributes" "Object" and shows layer 1.
    void AssignToNode(Node* node) override;
    void GetActions(std::vector<NodeAction>& actions) const override;
    // The one action is "Export Header"; the argument is the host's FileDialog
    // (null: the player's, which cancels).
    void RunAction(const std::string& action, void* argument) override;
    void GenerateMipMaps() override;
    int32_t GetCategory() const override { return kCategoryObject; }

    // A new object loader for this resource, with one reference for the
    // caller.
    virtual HalvenmarkResource::BaseObjectLoaderHandler* CreateObjectLoader() = 0;
    // Called after every load.
    virtual void OnObjectLoaded() {}

    // Loads the file through the loader with a copy of the options lent for
    // the call; true when the loader answered an object.
    bool Load(const std::string& path, const HalvenmarkResource::ObjectImportProperties& options);
    // Makes the resource stand for an object that exists already.
    bool AdoptObject(const std::string& path, HalvenmarkResource::Object* object);
    // Sets name, handle and loader as given, taking and dropping no
    // references: the caller hands over one reference on each.
    void SetObject(const std::string& name, ObjectHandle handle, HalvenmarkResource::BaseObjectLoaderHandler* loader);

    // A new object resource of the current document for an existing object,
    // made by the registered object importer, given the smallest free id and
    // added to the document's resources; null with a report when that cannot
    // be done.
    static Core::Ref<BaseObjectResource> CreateObjectResource(const std::string& path,
                                                              HalvenmarkResource::Object* object);

    // Writes the first layer's vertex positions (x, y) and the first three
    // indices of its polygons as a text header with CR LF lines. False when
    // there is no object or layer or the file cannot be written whole.
    bool ExportHeader(const std::string& path) const;
    // The header text ExportHeader writes, with LF line ends; empty without
    // a first layer.
    std::string MakeHeaderText() const;

    const std::string& GetFilename() const { return m_fileName; }
    HalvenmarkResource::Object* GetObject() const { return m_objectHandle ? *m_objectHandle : nullptr; }
    ObjectHandle GetObjectHandle() const { return m_objectHandle; }
    HalvenmarkResource::BaseObjectLoaderHandler* GetLoader() const { return m_loader.Get(); }

private:
    HalvenmarkResource::BaseObjectLoaderHandler* EnsureLoader();

    std::string m_fileName;
    ObjectHandle m_objectHandle = nullptr;
    Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> m_loader;
};

// Imports ".lwo", ".obj" and ".svg" objects with their import options. The
// engine side supplies the file dialog, the option dialog and the resource.
class BaseLoadObject : public ResourceImporter
{
public:
    // The class the plug-in registers its object importer under.
    static constexpr char kClassId[] = "00AE5BFB-9B31-4550-97E5-8A257EAB9B74";

    BaseLoadObject();
    ~BaseLoadObject() override;

    void GetFiles(std::vector<std::string>& files) const override;
    void GetFilesForCopy(std::vector<std::string>& files, int32_t flags) const override;
    // The packaged form: the object written as a ".hob" beside its source's
    // place in the project folder (the source itself when nothing was
    // imported or the file cannot be written), then the textures.
    void GetDependencies(std::vector<std::string>& files) const override;
    bool AcceptsExtension(const std::string& extension) const override;
    int32_t GetLoadErrors(std::vector<std::string>& errors) const override;
    int32_t GetUnresolvedFiles(std::vector<std::string>& files) const override;

    // A new object resource made for this importer.
    virtual Core::Ref<BaseObjectResource> CreateResource() = 0;

    // Writes the options record back into the declared properties.
    void StoreImportOptions();

    HalvenmarkResource::ObjectImportProperties& GetImportOptions() { return m_importOptions; }
    BaseObjectResource* GetLastResource() const { return m_lastResource; }
    // Called by a resource that goes away while still the last one.
    void ForgetResource(const Resource* resource);

protected:
    bool OnImport(Core::Ref<Resource>& out) override;

private:
    HalvenmarkResource::Object* GetImportedObject() const;

    BaseObjectResource* m_lastResource = nullptr;
    HalvenmarkResource::ObjectImportProperties m_importOptions;
    std::vector<std::string> m_loadErrors;
    std::vector<std::string> m_missingFiles;
};

} // namespace Halvenmark::FXBase
