#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/ObjectImportProperties.h"

namespace Halvenmark {
class LwsParser;
class LwsScene;
}

namespace Halvenmark::FXBase {

// The document's handle on one parsed LightWave scene with its objects and
// point caches. The engine side supplies the object loader; the resource
// holds one reference to it and owns the parsed scene.
class BaseSceneResource : public Resource
{
public:
    static constexpr char kClassId[] = "AFAE406C-8FBD-4407-AFF9-3EE57EEBD242";
    // The node type registered as "Imported 3D Scene".
    static constexpr char kNodeClassId[] = "323A7C44-458B-45A9-B568-61458E37AA3D";

    explicit BaseSceneResource(ResourceImporter* importer);
    ~BaseSceneResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "3D Scene"; }
    std::string GetDefaultNodeClassId() const override { return kNodeClassId; }
    // An "Imported 3D Scene" node (not an instance) gets the resource's own
    // id in its "Attributes" "3D Scene".
    void AssignToNode(Node* node) override;
    void GenerateMipMaps() override;
    int32_t GetCategory() const override { return kCategoryObject; }

    // A new object loader, with one reference for the caller.
    virtual HalvenmarkResource::BaseObjectLoaderHandler* CreateObjectLoader() = 0;
    // Called after every load attempt.
    virtual void OnSceneLoaded() {}

    // Loads the scene into a new container through the loader with a copy
    // of the options lent for the call; a scene loaded before is released
    // first. True when a container is held afterwards.
    bool LoadScene(const std::string& path, const HalvenmarkResource::ObjectImportProperties& options);

    const std::string& GetFilename() const { return m_fileName; }
    // Null until a load succeeds.
    LwsScene* GetScene() const { return m_scene.get(); }
    HalvenmarkResource::BaseObjectLoaderHandler* GetLoader() const { return m_loader.Get(); }

    // The parser a load (and the compiled writer) uses; the scene readers'
    // own by default.
    virtual std::unique_ptr<LwsParser> CreateSceneParser();

private:
    void ReleaseScene();

    std::string m_fileName;
    std::unique_ptr<LwsScene> m_scene;
    Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> m_loader;
};

// Imports ".lws" scenes with their import options. The engine side supplies
// the file dialog, the option dialog and the resource.
class BaseLoadScene : public ResourceImporter
{
public:
    // The class the plug-in registers its scene importer under.
    static constexpr char kClassId[] = "D6668428-9843-4d14-A557-5D1278A53FFC";

    BaseLoadScene();
    ~BaseLoadScene() override;

    // The scene file and every file it references; nothing before a
    // successful import.
    void GetFiles(std::vector<std::string>& files) const override;
    void GetFilesForCopy(std::vector<std::string>& files, int32_t flags) const override;
    // The packaged form: the compiled scene, every object as a ".hob" and the
    // other referenced files (no ".lwo", no ".lws").
    void GetDependencies(std::vector<std::string>& files) const override;
    bool AcceptsExtension(const std::string& extension) const override;
    // Messages and missing files of every import of this importer.
    int32_t GetLoadErrors(std::vector<std::string>& errors) const override;
    int32_t GetUnresolvedFiles(std::vector<std::string>& files) const override;

    virtual Core::Ref<BaseSceneResource> CreateResource() = 0;

    void StoreImportOptions();

    HalvenmarkResource::ObjectImportProperties& GetImportOptions() { return m_importOptions; }
    BaseSceneResource* GetLastResource() const { return m_lastResource; }
    void ForgetResource(const Resource* resource);

protected:
    bool OnImport(Core::Ref<Resource>& out) override;

private:
    const LwsScene* GetImportedScene() const;
    void ListSceneFiles(std::vector<std::string>& files, const std::string& baseFolder) const;

    BaseSceneResource* m_lastResource = nullptr;
    HalvenmarkResource::ObjectImportProperties m_importOptions;
    std::vector<std::string> m_loadErrors;
    std::vector<std::string> m_missingFiles;
};

} // namespace Halvenmark::FXBase
