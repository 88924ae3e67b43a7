#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Resource/FileDialog.h"

namespace Halvenmark::Core {
class XmlNode;
}

namespace Halvenmark::FXBase {

class LoadContext;
class Resource;

// Makes one kind of resource. Its properties are the import options (most
// importers have a string "Filename" in the unnamed group) and are what the
// project file stores of the resource. Importers are created by class id
// through the factories, which hand each its class information.
class ResourceImporter : public Core::RefCounter, public PropertyManager
{
public:
    // The option that keeps a resource's files outside the project archive.
    static constexpr const char* kOfflinePropertyName = "Resource Offline";
    static constexpr const char* kFilenamePropertyName = "Filename";

    ResourceImporter();
    ~ResourceImporter() override;

    // A new importer of the class, from the first factory that registers
    // the id exactly; null, without a report, when none does.
    static Core::Ref<ResourceImporter> Create(const std::string& classId);

    const ClassInfo& GetClassInfo() const { return m_classInfo; }
    void SetClassInfo(const ClassInfo& info);
    const std::string& GetErrorText() const { return m_errorText; }
    void SetErrorText(const std::string& text) { m_errorText = text; }

    // Lets the user choose the file; false when cancelled. A null dialog is
    // the player's, which always cancels.
    virtual bool Browse(FileDialog* dialog, Resource* resource, int32_t flags) = 0;
    virtual bool ShowImportOptions(void* /*owner*/) { return true; }

    // Makes the resource from the current options. The resource holds a
    // reference to this importer. After false, out is null whatever the
    // importer made. While the importer is offline, the calling thread's file
    // streams read the disk instead of the mounted archive.
    bool Import(Core::Ref<Resource>& out);

    // Appends the paths the resource reads.
    virtual void GetFiles(std::vector<std::string>& /*files*/) const {}
    virtual void GetFilesForCopy(std::vector<std::string>& files, int32_t /*flags*/) const { GetFiles(files); }
    virtual void GetDependencies(std::vector<std::string>& files) const { GetFiles(files); }
    // The extension with its dot; importers compare without case.
    virtual bool AcceptsExtension(const std::string& /*extension*/) const { return false; }
    virtual std::string GetClassId() const { return m_classInfo.classId; }
    // Drive and folder of the first file, with the folder's trailing
    // separator; "" without files.
    virtual std::string GetSourceFolder() const;
    // Messages and unresolved files of the last import; the count.
    virtual int32_t GetLoadErrors(std::vector<std::string>& /*errors*/) const { return 0; }
    virtual int32_t GetUnresolvedFiles(std::vector<std::string>& /*files*/) const { return 0; }

    // Reads the options from the load context's current element: its
    // "PropertyManager" or "PMAN" children, other children are skipped. The
    // current element is the same afterwards.
    bool LoadXml(LoadContext* loadContext);
    // GetSourceFolder when that names an existing file or folder, else "".
    std::string GetExistingFolder() const;

    // The "Resource Offline" property of the unnamed group, or null.
    Property* GetOfflineProperty() const;
    bool IsOffline() const;
    // The value of the unnamed group's "Filename", "" without one.
    std::string GetFilename() const;

protected:
    // Makes the resource; out may be left holding a resource after false.
    virtual bool OnImport(Core::Ref<Resource>& out) = 0;
    // Called with each options element before it is read, so that an
    // importer without declared options can declare what the file holds.
    virtual void PrepareOptions(const LoadContext& /*loadContext*/, const Core::XmlNode* /*element*/) {}

    // The file choice every importer with a "Filename" follows: starts in
    // the existing folder of the given resource's files, else (and always
    // with startInLastFolder) in the document's last folder for this class;
    // when the user chooses, sets "Filename" and remembers the file's folder
    // as that last folder. A cancel changes nothing.
    bool BrowseForFilename(FileDialog* dialog, Resource* resource, const std::string& title,
                           std::vector<FileDialogRequest::Filter> filters, bool startInLastFolder = false);

private:
    ClassInfo m_classInfo;
    std::string m_errorText = "Unknown error.";
};

} // namespace Halvenmark::FXBase
