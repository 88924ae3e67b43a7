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

namespace Halvenmark::Core {
class Stream;
}
namespace Halvenmark::HalvenmarkC4D {
struct AlienCounters;
namespace C4DKit {
class FileKit;
}
} // namespace Halvenmark::HalvenmarkC4D
namespace Halvenmark::Scenegraph {
class Node;
}

namespace Halvenmark::FwdFX {

// A read Cinema 4D, FBX or Alembic file as its scene resource keeps it. The
// format's reader supplies it; it owns what it read and builds the scene
// from it through the object loader.
class ImportedSceneFile
{
public:
    virtual ~ImportedSceneFile() = default;

    // Reads the file from the stream opened on it. An Alembic reader reads
    // a stream backed by memory (the file lies in the mounted archive) from
    // the stream and otherwise the file on the disk by its path.
    virtual bool Load(const std::string& path, Core::Stream& stream, bool triangulate) = 0;
    // Creates the file's object through the loader, enters it in the
    // loader's cache and builds the imported node tree and animation, with
    // the options the loader holds for the build.
    virtual void BuildScene(HalvenmarkResource::BaseObjectLoaderHandler& loader) = 0;
    // The cache entry of the built object; null when the file has none.
    virtual HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle GetObjectEntry() const = 0;
    // Seconds: Cinema 4D's latest key time, the end of FBX and Alembic
    // files' time range.
    virtual double GetEndTime() const = 0;
    // Frames per second of the file's time line.
    virtual double GetFrameRate() const { return 25.0; }
    // The root of the built node tree, which the Imported 3D Scene node
    // copies; null when the record keeps none.
    virtual Scenegraph::Node* GetRoot() { return nullptr; }

    // The texture files the built object names (none without an object).
    void GetTextureFilenames(std::vector<std::string>& files) const;
};

// What tells the three scene formats apart.
struct ImportedSceneFormat
{
    // "Locked Frame Rate" as AssignToNode writes it.
    enum class FrameRate
    {
        kNotWritten,
        kFromFile,
        kThirty,
    };

    const char* resourceClassId;
    const char* typeName;
    const char* formatName;
    const char* defaultSceneScale;
    const char* failureText;
    const char* reportSource;
    FrameRate frameRate;
    // Cinema 4D and FBX resolve textures from a list of located files;
    // Alembic has the "Resource Offline" option instead.
    bool hasResolveList;
    // FBX and Alembic declare "Flip UVs" before "Triangulate".
    bool flipUVsFirst;
    const char* dialogTitle;
    const char* dialogFilter;
    const char* dialogPattern;
    const char* extension;
};

// A scene file of one format: the file record, the shared object loader and
// the sub-resources (the scene's object first, then one image per texture).
class ImportedSceneResource : public FXBase::Resource
{
public:
    // The node type that shows imported scenes.
    static constexpr char kNodeClassId[] = "323A7C44-458B-45A9-B568-61458E37AA3D";

    ImportedSceneResource(FXBase::ResourceImporter* importer, const ImportedSceneFormat& format);
    ~ImportedSceneResource() override;

    const char* GetClassId() const override { return m_format.resourceClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return m_format.typeName; }
    std::string GetDefaultNodeClassId() const override { return kNodeClassId; }
    int32_t GetCategory() const override { return kCategoryObject; }
    // An "Imported 3D Scene" node (not an instance) gets "3D Scene", "Loop
    // End" (the scene's end, at least 0.1 s) and, where the format has one,
    // "Locked Frame Rate"; each only when the node has it.
    void AssignToNode(FXBase::Node* node) override;

    // Reads the file into a new record and builds its scene; false when the
    // file does not open or the reader fails (nothing is built then).
    bool Load(const std::string& path, HalvenmarkResource::ObjectImportProperties* options);
    // Replaces the sub-resources: the record's object, then its textures.
    void RebuildSubResources();

    const std::string& GetFilename() const { return m_filename; }
    ImportedSceneFile* GetSceneFile() const { return m_sceneFile.get(); }
    HalvenmarkResource::BaseObjectLoaderHandler* GetLoaderHandler() const { return m_loaderHandler.Get(); }

protected:
    // A new record for the format's reader. This build packages none of the
    // readers, so the plain resource answers null and every file fails with
    // the format's failure text.
    virtual std::unique_ptr<ImportedSceneFile> CreateSceneFile() { return nullptr; }

private:
    const ImportedSceneFormat& m_format;
    std::string m_filename;
    // Declared first so that it goes last: the record gives its cache entry
    // back to the loader.
    Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> m_loaderHandler;
    std::unique_ptr<ImportedSceneFile> m_sceneFile;
};

// The importer of one scene format: its option properties, the import and
// the messages of the loads.
class ImportedSceneImporter : public FXBase::ResourceImporter
{
public:
    explicit ImportedSceneImporter(const ImportedSceneFormat& format);
    ~ImportedSceneImporter() override;

    const ImportedSceneFormat& GetFormat() const { return m_format; }

    // After the file is chosen, answers what ShowImportOptions answers with
    // the dialog's provider.
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // owner: an ImportOptionsProvider, or null. Proposes the scale the
    // format's last accepted options had, flipped UVs and the format name,
    // lets the provider edit them, remembers the scale and writes the
    // options back; true only when a provider accepted.
    bool ShowImportOptions(void* owner) override;
    void GetFiles(std::vector<std::string>& files) const override;
    void GetFilesForCopy(std::vector<std::string>& files, int32_t flags) const override;
    void GetDependencies(std::vector<std::string>& files) const override;
    bool AcceptsExtension(const std::string& extension) const override;
    // The messages and unresolved files of every import so far.
    int32_t GetLoadErrors(std::vector<std::string>& errors) const override;
    int32_t GetUnresolvedFiles(std::vector<std::string>& files) const override;

    HalvenmarkResource::ObjectImportProperties& GetImportOptions() { return m_importOptions; }
    ImportedSceneResource* GetLastResource() const { return m_resource; }
    // Called by a resource that goes away while still the last one.
    void ForgetResource(const FXBase::Resource* resource);

    // A new resource of the format on this importer.
    virtual Core::Ref<ImportedSceneResource> CreateResource() = 0;

protected:
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;
    // The scale the format's options dialog last accepted, kept for the
    // document's life (0.01 until one is accepted).
    float GetRememberedSceneScale() const;
    void RememberSceneScale(float scale) const;

private:
    void StoreImportOptions();

    const ImportedSceneFormat& m_format;
    HalvenmarkResource::ObjectImportProperties m_importOptions;
    ImportedSceneResource* m_resource = nullptr;
    std::vector<std::string> m_loadErrors;
    std::vector<std::string> m_unresolvedFiles;
};

const ImportedSceneFormat& Cinema4DSceneFormat();
const ImportedSceneFormat& FBXSceneFormat();
const ImportedSceneFormat& AlembicSceneFormat();

class FwdC4DResource : public ImportedSceneResource
{
public:
    static constexpr char kClassId[] = "A32FB26E-BD3D-4D7C-B2C3-9E85B2C8F91B";
    explicit FwdC4DResource(FXBase::ResourceImporter* importer) : ImportedSceneResource(importer, Cinema4DSceneFormat()) {}

protected:
    // A record over the importer's file kit; null without one.
    std::unique_ptr<ImportedSceneFile> CreateSceneFile() override;
};

// FBX and Alembic files are read by our own readers (NodeTreeSceneFiles).
class FwdFBXResource : public ImportedSceneResource
{
public:
    static constexpr char kClassId[] = "15FC53CD-F9BD-4953-9DCC-F343AB046BE9";
    explicit FwdFBXResource(FXBase::ResourceImporter* importer) : ImportedSceneResource(importer, FBXSceneFormat()) {}

protected:
    std::unique_ptr<ImportedSceneFile> CreateSceneFile() override;
};

class FwdABCResource : public ImportedSceneResource
{
public:
    static constexpr char kClassId[] = "D24360AA-D2BA-422B-B0E0-EC1C18A47DC1";
    explicit FwdABCResource(FXBase::ResourceImporter* importer) : ImportedSceneResource(importer, AlembicSceneFormat()) {}

protected:
    std::unique_ptr<ImportedSceneFile> CreateSceneFile() override;
};

class LoadFwdC4DResource : public ImportedSceneImporter
{
public:
    LoadFwdC4DResource();
    ~LoadFwdC4DResource() override;
    Core::Ref<ImportedSceneResource> CreateResource() override;

    // The kit that reads Cinema 4D documents, kept by whoever installs it
    // for as long as this importer lives; none is packaged, so null until
    // one is installed.
    void SetFileKit(HalvenmarkC4D::C4DKit::FileKit* kit) { m_fileKit = kit; }
    HalvenmarkC4D::C4DKit::FileKit* GetFileKit() const { return m_fileKit; }
    // The layer and material numbers of every document this importer reads.
    HalvenmarkC4D::AlienCounters& GetCounters() { return *m_counters; }

private:
    HalvenmarkC4D::C4DKit::FileKit* m_fileKit = nullptr;
    std::unique_ptr<HalvenmarkC4D::AlienCounters> m_counters;
};

class LoadFwdFBXResource : public ImportedSceneImporter
{
public:
    LoadFwdFBXResource() : ImportedSceneImporter(FBXSceneFormat()) {}
    Core::Ref<ImportedSceneResource> CreateResource() override;
};

class LoadFwdABCResource : public ImportedSceneImporter
{
public:
    LoadFwdABCResource() : ImportedSceneImporter(AlembicSceneFormat()) {}
    Core::Ref<ImportedSceneResource> CreateResource() override;
};

} // namespace Halvenmark::FwdFX
