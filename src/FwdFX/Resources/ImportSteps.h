#pragma once

#include <string>
#include <vector>

#include "Base/Ref.h"

namespace Halvenmark::FXBase {
class Node;
class Resource;
class ResourceImporter;
} // namespace Halvenmark::FXBase

// What every importer of the plug-in does alike: the document check that
// opens an import, the two ways a failed load ends, the forms in which an
// importer lists its files, and the node attributes a resource writes when
// it is assigned to a node.
namespace Halvenmark::FwdFX::ImportSteps {

// How an import whose file did not load ends, fixed per resource type.
enum class FailurePolicy
{
    // A warning; the empty resource stays in the document (its IsLoaded
    // answers false), so the nodes that name it keep their reference.
    kKeep,
    // An assertion-severity report; no resource.
    kDrop,
};

// An import starts with a current document to load into; without one it is
// reported under the importer's source name and the import goes on.
void CheckDocument(const char* source);

// Ends a failed load by the policy: reports the text followed by the path
// under the importer's source name, and for kDrop releases the resource
// and empties out. The import's answer: true for kKeep, false for kDrop.
bool EndFailedLoad(FailurePolicy policy, const char* source, const std::string& text, const std::string& path,
                   Core::Ref<FXBase::Resource>& out);

// The four forms of an importer's file list.
enum class FileListForm
{
    // The "Filename" value when it is not empty.
    kFilename,
    // Nothing while "Resource Offline" is above 0, else kFilename.
    kFilenameUnlessOffline,
    // The files the last imported resource holds.
    kResourceFiles,
    // Nothing while offline, else kResourceFiles.
    kResourceFilesUnlessOffline,
};

// Appends the importer's files in the form; resourceFiles are those of its
// last resource (empty without one).
void ListFiles(FileListForm form, const FXBase::ResourceImporter& importer,
               const std::vector<std::string>& resourceFiles, std::vector<std::string>& files);

// The node a resource may be assigned to: a node, not a layer instance, and
// of the class when one is named (null: any node).
bool IsAssignableNode(FXBase::Node* node, const char* classId);

// Writes the node's "Attributes" property of that name, when it has one, and
// tells the node so that its wrapper rebinds.
void SetNodeAttribute(FXBase::Node* node, const char* name, const std::string& value);

} // namespace Halvenmark::FwdFX::ImportSteps
