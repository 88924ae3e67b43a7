#include "FwdFX/Resources/FwdJavascriptResource.h"

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

FwdJavascriptResource::FwdJavascriptResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdJavascriptResource::~FwdJavascriptResource() = default;

std::string FwdJavascriptResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

void FwdJavascriptResource::AssignToNode(FXBase::Node* node)
{
    if (ImportSteps::IsAssignableNode(node, nullptr))
        ImportSteps::SetNodeAttribute(node, "Javascript File", std::to_string(GetId()));
}

bool FwdJavascriptResource::Load(const std::string& path)
{
    m_filename = path;
    if (!m_engine)
        m_engine = V8::V8Handler::Acquire();
    Core::FileStream file;
    if (!file.Open(path))
        return false;
    const uint64_t size = file.GetSize();
    if (size > kMaxSourceBytes)
    {
        HM_WARNING() << "FwdJavascriptResource: " << path << " holds " << size << " bytes, more than a script may";
        return false;
    }
    // The engine compiles from a zero-terminated text.
    auto source = std::make_unique<char[]>(size + 1);
    if (file.Read(source.get(), size) != size)
        return false;
    source[size] = '\0';
    m_source = std::move(source);
    m_sourceSize = size + 1;
    return true;
}

std::unique_ptr<V8::V8BaseContext> FwdJavascriptResource::CreateContext() const
{
    if (!m_engine)
        return nullptr;
    return std::make_unique<V8::V8Context>();
}

std::unique_ptr<V8::V8BaseScript> FwdJavascriptResource::CompileScript(V8::V8BaseContext* context) const
{
    if (!m_engine || !m_source || !context)
        return nullptr;
    return context->CompileScript(m_source.get());
}

LoadJavascript::LoadJavascript()
    : DialogFileResourceImporter("LoadJavascript", "unable to load Javascript data: ",
                                 {"Load Javascript", {"Javascript Files (*.js)", "*.js"}, {".js"}})
{
}

LoadJavascript::~LoadJavascript() = default;

} // namespace Halvenmark::FwdFX
