// The script class RTFTemplate: one RTF template engine per script object,
// bound to the creating run's session and posted values.
#include "projects/rtf_template.h"
#include "projects/script_interface.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/executer.h"

#include <memory>

namespace QVB {

namespace {

// Owns one engine and forwards the script calls to it. The forwarding methods reach the engine
// through Engine(), which refreshes the posted values first; a new method should do the same.
class Bind_RTFTemplate final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    // The posted values of the run that made the object; an object kept in
    // the session outlives that run, and then sees none.
    RTFTemplate& Engine() {
        // m_posted is a shared cell holding a pointer. The pointer is read anew for each call,
        // because one remembered from creation could outlast the values it points to.
        m_engine->SetPostedValues(m_posted ? *m_posted : nullptr);
        return *m_engine;
    }
    CNorqString GetDoc(ArgSymt& args) { return Engine().getDoc(Arg(args, 0).ToBool()); }
    void SetDoc(const CNorqString& text) { Engine().setDoc(text); }
    bool Read(const CNorqString& file) { return Engine().read(file); }
    bool ReadTemplate(const CNorqString& file) { return Engine().readTemplate(file); }
    bool ParseAndReplace(ArgSymt& args) { return Engine().parseAndReplace(ArgText(args, 0)); }
    void Reserve(unsigned count) { Engine().reserve(count); }
    void Clear(ArgSymt& args) { Engine().clear(Arg(args, 0).ToBool()); }
    void SetLanguageID(const CNorqString& id) { Engine().setLanguageID(id); }
    void SetKillTabRow(bool on) { Engine().setKillTabRowOnUndefinedValue(on); }
    bool Write(const CNorqString& file) { return Engine().WriteToFile(file); }
    bool KillTabRowIterators() { return Engine().killTabRowIterators(); }
    bool Replace(const CNorqString& search, const CNorqString& replacement) {
        return Engine().replace(search, replacement);
    }
    void SetFormat(bool on) { Engine().setFormat(on); }
    void Append(CVVal other, bool pageBreak, const CNorqString& text) {
        // An argument that carries no RTFTemplate is passed over, and the document stays as it
        // was.
        if (RTFTemplate* source = GetBoundValue<RTFTemplate>(other))
            Engine().append(*source, pageBreak, text);
    }
    void SetPriceReplace(const CNorqString& text) { Engine().setPriceReplace(text); }
    // The check works on a copy: neither the argument nor the document changes.
    void CheckAndCorrectSyntax(const CNorqString& text) {
        CNorqString copy = text;
        RTFTemplate::checkAndCorrectSyntax(copy);
    }

    std::unique_ptr<RTFTemplate> m_engine;
    // Stays null when the object is created without an executer; Engine() then passes null on.
    std::shared_ptr<DialogVariables*> m_posted;
};

bool Bind_RTFTemplate::CreateInstance(bool refill) {
    // A refill keeps the engine and the registered methods, so the document built so far survives.
    if (refill)
        return true;
    CCorvelExecuter* executer = Executer();
    // Without an executer the engine still gets made, with an empty session path and no posted
    // values.
    if (executer)
        m_posted = executer->DialogVariablesLink();
    m_engine = std::make_unique<RTFTemplate>(executer ? executer->GetSessionPath() : CNorqString(),
                                             m_posted ? *m_posted : nullptr);
    // m_engine keeps ownership; the value is built on its raw pointer, so the engine must live as
    // long as the value is in use.
    SetValue(new QVBValue<RTFTemplate>(m_engine.get(), false), false);
    using B = Bind_RTFTemplate;
    // Methods that take an ArgSymt are registered with 0 and fetch their optional argument
    // themselves. For the others the number equals the parameter count of the bound method, so
    // both have to change together.
    AddMethod("getDoc", 0, MakeArgsFunctor(this, &B::GetDoc));
    AddMethod("setDoc", 1, MakeFunctor(this, &B::SetDoc));
    // A second script name for getDoc; both run GetDoc.
    AddMethod("getDocText", 0, MakeArgsFunctor(this, &B::GetDoc));
    AddMethod("read", 1, MakeFunctor(this, &B::Read));
    AddMethod("readTemplate", 1, MakeFunctor(this, &B::ReadTemplate));
    AddMethod("parseAndReplace", 0, MakeArgsFunctor(this, &B::ParseAndReplace));
    AddMethod("reserve", 1, MakeFunctor(this, &B::Reserve));
    AddMethod("clear", 0, MakeArgsFunctor(this, &B::Clear));
    AddMethod("setLanguageID", 1, MakeFunctor(this, &B::SetLanguageID));
    AddMethod("setKillTabRowOnUndefinedValue", 1, MakeFunctor(this, &B::SetKillTabRow));
    AddMethod("write", 1, MakeFunctor(this, &B::Write));
    AddMethod("killTabRowIterators", 0, MakeFunctor(this, &B::KillTabRowIterators));
    AddMethod("replace", 2, MakeFunctor(this, &B::Replace));
    AddMethod("setFormat", 1, MakeFunctor(this, &B::SetFormat));
    AddMethod("append", 3, MakeFunctor(this, &B::Append));
    AddMethod("setPriceReplace", 1, MakeFunctor(this, &B::SetPriceReplace));
    AddMethod("checkAndCorrectSyntax", 1, MakeFunctor(this, &B::CheckAndCorrectSyntax));
    return true;
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    // Each call makes a new binding, so two script objects do not share an engine or a document.
    return InitObjectBinding(executer, node, table, new Bind_RTFTemplate());
}

} // namespace

void RegisterRTFTemplateClass(ClassRegistry& registry) {
    // Links the script name to Factory; no engine is made at this point.
    registry.RegisterClass("RTFTemplate", Factory);
}

} // namespace QVB
