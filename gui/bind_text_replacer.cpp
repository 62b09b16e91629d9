// The script class TextReplacer: a script expands the placeholders of its
// own texts through the program's simple text transformer, with its own
// delimiter, escape character and quoting, and applies the catalogue's
// alias replace tables to paths.
#include "foundation/store.h"
#include "gui/common/simple_text_transformer.h"
#include "gui/dralo/dralo_transform.h"
#include "gui/script_function_groups.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/executer.h"

#include <memory>

namespace QVB {

namespace {

class Bind_TextReplacer final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    void Init(ArgSymt& args);
    void DelimFn(bool on) { m_transformer->SetCalls(on); }
    void AutoQuoteChars(const CNorqString& chars) { m_transformer->SetAutoQuoteChars(chars); }
    CNorqString Exec(const CNorqString& text);
    CNorqString AliasReplace(const CNorqString& text, bool absolute);

    std::shared_ptr<QVSimpleTextTransformer> m_transformer;
    // The creating run's variable map, null once that run has ended: an
    // object kept in the session outlives the run that made it.
    std::shared_ptr<DialogVariables*> m_variables;
    char m_delimiter = '$';
};

bool Bind_TextReplacer::CreateInstance(bool refill) {
    if (refill)
        return true;
    CCorvelExecuter* executer = Executer();
    const CNorqString sessionPath = executer ? executer->GetSessionPath() : CNorqString();
    if (executer)
        m_variables = executer->DialogVariablesLink();
    m_transformer = std::make_shared<QVSimpleTextTransformer>(
        sessionPath, m_variables ? *m_variables : nullptr);
    // Inserted values are kept as the transformer made them.
    m_transformer->SetRepair(false);
    using B = Bind_TextReplacer;
    // Three arguments, and a fourth when the quote set is given.
    for (const char* name : {"TextReplacer", "init"})
        for (const int count : {3, 4})
            AddMethod(name, count, MakeArgsFunctor(this, &B::Init));
    AddMethod("delimFn", 1, MakeFunctor(this, &B::DelimFn));
    AddMethod("autoQuoteChars", 1, MakeFunctor(this, &B::AutoQuoteChars));
    AddMethod("exec", 1, MakeFunctor(this, &B::Exec));
    AddMethod("aliasReplace", 2, MakeFunctor(this, &B::AliasReplace));
    return true;
}

void Bind_TextReplacer::Init(ArgSymt& args) {
    const CNorqString delimiter = ArgText(args, 0);
    const CNorqString escape = ArgText(args, 1);
    m_delimiter = delimiter.empty() ? '$' : delimiter[0];
    m_transformer->SetEscapeChar(escape.empty() ? 0 : escape[0]);
    m_transformer->SetEscapeForGui(Arg(args, 2).ToBool());
    m_transformer->SetAutoQuoteChars(args.FindEntry(3) ? ArgText(args, 3)
                                                       : CNorqString("\\\"'\r\n"));
    m_transformer->SetCalls(true);
}

CNorqString Bind_TextReplacer::Exec(const CNorqString& text) {
    m_transformer->SetVariables(m_variables ? *m_variables : nullptr);
    CNorqString out;
    out.reserve(text.size());
    m_transformer->ReplacePlaceholders(text, out, m_delimiter, nullptr, true);
    return out;
}

CNorqString Bind_TextReplacer::AliasReplace(const CNorqString& text, bool absolute) {
    CNorqString copy = text;
    irr::io::QVDraloTransform transform(GetGlobalStore());
    transform.LoadFileReplaceTables(copy, absolute);
    return copy;
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_TextReplacer());
}

} // namespace

void RegisterTextReplacerClass(ClassRegistry& registry) {
    registry.RegisterClass("TextReplacer", Factory);
}

} // namespace QVB

void ProvideGuiScriptClasses() {
    QVB::ProvideClasses(&QVB::RegisterTextReplacerClass);
}
