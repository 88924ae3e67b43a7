/*
 * Keeps reusable layers as named bins with guids, and writes or reads a collection of them as
 * project text. A bin holds its layer through a counted reference; saving, duplicating and
 * remapping all need that layer. The document owns its bins and hands out plain pointers to them.
 * Saving goes from the document's opening tags through the resources to the bins in list order,
 * while loading hands the document to DocumentLoader to be filled.
 */
#include "FXBase/Document/NodeBin.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Editing/LayerAids.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Resource/ResourceIdIterators.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

// The constructor increments before it reads, so ids start at 1. Save does not write them: the
// guid is what lasts from one session to the next.
int32_t& BinCounter()
{
    static int32_t counter = 0;
    return counter;
}

// What is left of a bin name as one file name: the part after the last
// separator or drive colon, with ".." runs taken out.
std::string PlainFileName(const std::string& name)
{
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. "C:\fx\Glow" gives "Glow"; a name that ends in a separator gives an empty string.
    std::string plain = name.substr(std::min(name.size(), name.find_last_of("\\/:") + 1));
    // Pairs are taken out until none is left: "a...b" becomes "a.b" and "a....b" becomes "ab".
    for (size_t dots = plain.find(".."); dots != std::string::npos; dots = plain.find(".."))
        plain.erase(dots, 2);
    return plain;
}

} // namespace

// ---- NodeBin ------------------------------------------------------------------------------

NodeBin::NodeBin(NodeBinDocument* owner) : m_id(++BinCounter()), m_owner(owner) {}

NodeBin::~NodeBin() = default;

bool NodeBin::Save(SaveContext* saveContext)
{
    // Both checks come before the first write, so a bin without a layer leaves no half-open
    // element in the stream.
    Core::Stream* stream = LayerStreamOf(saveContext);
    if (!stream || !m_layer)
        return false;
    ProjectText::Write(stream, "\t\t<NodeBin guid=\"%s\" name=\"%s\" category=\"%s\">\n", {m_guid, m_name, m_category});
    m_layer->Save(saveContext);
    ProjectText::Write(stream, "\t\t</NodeBin>\n");
    return true;
}

void NodeBin::SetLayer(Layer* layer)
{
    m_layer = Core::MakeRefAdopted(layer);
}

void NodeBin::SetLayerWithNewGuid(Layer* layer)
{
    // The layer held before is released, not leaked.
    SetLayer(layer);
    m_guid = CreateGuidString();
}

NodeBin* NodeBin::Duplicate() const
{
    if (!m_layer)
    {
        HM_ERROR() << "invalid layer";
        return nullptr;
    }
    // The copy shares the owner pointer but is not in the owner's list; the caller holds it until
    // it is passed to AddNodeBin.
    auto* copy = new NodeBin(m_owner);
    copy->SetLayer(m_layer->Clone(true));
    copy->m_name = m_name + " Copy";
    copy->m_category = m_category;
    copy->m_guid = CreateGuidString();
    return copy;
}

bool NodeBin::RemapResources(ResourceManager* source, ResourceManager* target)
{
    if (!m_layer)
    {
        HM_ERROR() << "invalid layer";
        return false;
    }
    RemapResourceIds remap(source, target, true, false);
    m_layer->Iterate(&remap);
    return true;
}

// ---- NodeBinDocument ----------------------------------------------------------------------

NodeBinDocument::NodeBinDocument() : m_resources(std::make_unique<ResourceManager>(nullptr))
{
    // The shared manager gets an additional reference, while a newly made one is adopted because
    // its first reference already belongs to us.
    if (FactoryManager* shared = FactoryManager::GetInstance())
        m_factories = Core::Ref<FactoryManager>(shared);
    else
        m_factories = Core::MakeRefAdopted(new FactoryManager());
}

NodeBinDocument::~NodeBinDocument()
{
    // Bins go first, so their layers are released while the resources and factories still exist.
    Clear();
    m_resources.reset();
    m_factories = nullptr;
}

bool NodeBinDocument::Save(SaveContext* saveContext)
{
    Core::Stream* stream = LayerStreamOf(saveContext);
    if (!stream)
        return false;
    ProjectText::Write(stream, "<Halvenmark>\n");
    ProjectText::Write(stream, "\t\t<NodeBinDocument>\n");
    // Resources are written ahead of the bins, so a reader meets them before the nodes that use
    // them.
    m_resources->Save(saveContext);
    for (const std::unique_ptr<NodeBin>& bin : m_bins)
        bin->Save(saveContext);
    ProjectText::Write(stream, "\t\t</NodeBinDocument>\n");
    ProjectText::Write(stream, "</Halvenmark>\n");
    return true;
}

bool NodeBinDocument::Load(LoadContext* loadContext, std::string_view text)
{
    if (!loadContext)
    {
        HM_ERROR() << "invalid loadContext";
        return false;
    }
    // Read by the project reader, which keeps every node but a group and
    // every resource as a placeholder of its class. Bins read before a
    // failure stay in the list.
    if (DocumentLoader::LoadNodeBinXml(loadContext, this, text.data(), text.size(), DocumentLoader::kLoadFull))
        return true;
    HM_ERROR() << "unable to load node bin";
    return false;
}

void NodeBinDocument::AddNodeBin(NodeBin* bin)
{
    // The bin must not be in the list already, since each entry deletes its bin.
    if (bin)
        m_bins.emplace_back(bin);
}

void NodeBinDocument::RemoveNodeBin(NodeBin* bin)
{
    const auto found =
        std::find_if(m_bins.begin(), m_bins.end(), [bin](const std::unique_ptr<NodeBin>& b) { return b.get() == bin; });
    if (found == m_bins.end())
        return;
    // Ownership is given up before the erase; otherwise erasing the entry would delete the bin the
    // caller is to keep.
    found->release();
    m_bins.erase(found);
}

void NodeBinDocument::DeleteNodeBin(NodeBin* bin)
{
    const auto found =
        std::find_if(m_bins.begin(), m_bins.end(), [bin](const std::unique_ptr<NodeBin>& b) { return b.get() == bin; });
    if (found != m_bins.end())
        m_bins.erase(found);
}

void NodeBinDocument::Clear()
{
    m_bins.clear();
}

NodeBin* NodeBinDocument::GetNodeBin(int32_t index) const
{
    return index >= 0 && index < GetNumNodeBins() ? m_bins[static_cast<size_t>(index)].get() : nullptr;
}

const std::string& NodeBinDocument::MakeFilePath(const std::string& name, const std::string& folder)
{
    // Folder "D:\bins" and name "fx/Glow" give "D:\bins\Glow_", the guid and ".hfxbin". The guid
    // keeps bins of equal name apart. The returned reference is to the member, so the next call
    // changes its text.
    m_filePath = folder + "\\" + PlainFileName(name) + "_" + CreateGuidString() + ".hfxbin";
    return m_filePath;
}

} // namespace Halvenmark::FXBase
