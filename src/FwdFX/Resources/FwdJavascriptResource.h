#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/FileResourceImporter.h"
#include "V8/V8Context.h"
#include "V8/V8Handler.h"
#include "V8/V8Script.h"

namespace Halvenmark::FwdFX {

// A Javascript file: its text with a zero byte after it (null until a file
// is read) and a reference to the process-wide script engine, for the
// Javascript nodes that run it.
class FwdJavascriptResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "E4256AC5-6610-417b-928B-A30790ED7499";
    // The "Javascript Node" type.
    static constexpr const char* kJavascriptNodeClassId = "35EDF94F-93C6-49b6-BD60-2AEA7CC76DA3";
    // Scripts are text; longer files are refused before they are read.
    static constexpr uint64_t kMaxSourceBytes = 64ull << 20;

    explicit FwdJavascriptResource(FXBase::ResourceImporter* importer);
    ~FwdJavascriptResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Javascript"; }
    std::string GetDefaultNodeClassId() const override { return kJavascriptNodeClassId; }
    // Writes the id into the node's "Javascript File" attribute, when it has
    // one.
    void AssignToNode(FXBase::Node* node) override;
    int32_t GetCategory() const override { return kCategoryScript; }

    // Takes a reference to the script engine (starting it when none runs),
    // then reads the file through the file layer (the mounted archive
    // first). False when the file does not open, is longer than
    // kMaxSourceBytes or reads short; the text stays null then.
    bool Load(const std::string& path);

    // A new script context for a node to own, or null without the engine
    // handler (no script resource has loaded).
    std::unique_ptr<V8::V8BaseContext> CreateContext() const;
    // The text compiled (and its top-level code run) in the context, or
    // null: without the handler, a text or a context, or when it does not
    // compile (the error is reported).
    std::unique_ptr<V8::V8BaseScript> CompileScript(V8::V8BaseContext* context) const;

    // The text and its size with the zero byte (file size + 1); null and 0
    // until a file is read.
    const char* GetSource() const { return m_source.get(); }
    uint64_t GetSourceSize() const { return m_sourceSize; }
    V8::V8Handler* GetEngine() const { return m_engine.Get(); }

    std::string m_filename;
    std::unique_ptr<char[]> m_source;
    uint64_t m_sourceSize = 0;
    Core::Ref<V8::V8Handler> m_engine;
};

// The "Javascript" importer: one "Filename".
class LoadJavascript : public DialogFileResourceImporter<FwdJavascriptResource>
{
public:
    LoadJavascript();
    ~LoadJavascript() override;
};

} // namespace Halvenmark::FwdFX
