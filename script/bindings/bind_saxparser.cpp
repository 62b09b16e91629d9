// SaxXMLParser: the program's event-style XML parser with script members as
// its event handlers.
//
// parseString(text) and parseFile(name) walk the XML with the lenient pull
// reader and call the parser object's members, with the object as `this`
// and no arguments, for each node: startElement, endElement, text, comment,
// cdata, definition (a processing instruction), declaration and unknown
// (text after the last tag). A missing member is skipped. During a call the
// member reads the node through getNodeName, getAttr..., getNodeData,
// isEmptyElement and depth. The parse answers true when it read at least
// one element and every element was closed.
//
// A script error in a member ends the parse; the error then takes its
// usual course. parseFile is refused to restricted evaluation; a parse
// started again from one of the same object's members answers false.
#include "foundation/irr_xml.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/executer.h"
#include "script/garbage_collector.h"

#include <exception>

namespace QVB {

namespace {

// Thrown through the node loop to end a parse whose member failed.
struct StopParse {};

class Bind_SaxXMLParser final : public irr::io::QVirrXMLParser, public ObjectBind {
public:
    bool CreateInstance(bool refill) override {
        if (refill)
            return true;
        SetValue(new QVBValue<Bind_SaxXMLParser*>(&m_self, false), false);
        using P = Bind_SaxXMLParser;
        AddMethod("parseFile", 1,
                  new RestrictedMethodFunctor("SaxXMLParser.parseFile",
                                              MakeFunctor(this, &P::ParseFileMethod)));
        AddMethod("parseString", 1, MakeFunctor(this, &P::ParseStringMethod));
        AddMethod("getNodeName", 0, MakeFunctor(this, &P::GetNodeName));
        AddMethod("getAttrCount", 0, MakeFunctor(this, &P::GetAttrCount));
        AddMethod("getAttrName", 1, MakeFunctor(this, &P::GetAttrName));
        AddMethod("getAttrValue", 1, MakeFunctor(this, &P::GetAttrValue));
        AddMethod("getAttrValueFromName", 1, MakeFunctor(this, &P::GetAttrValueFromName));
        AddMethod("getNodeData", 0, MakeFunctor(this, &P::GetNodeData));
        AddMethod("getDefinition", 0, MakeFunctor(this, &P::GetDefinition));
        AddMethod("getDeclaration", 0, MakeFunctor(this, &P::GetDeclaration));
        AddMethod("isEmptyElement", 0, MakeFunctor(this, &P::IsEmptyElement));
        AddMethod("depth", 0, MakeFunctor(this, &P::Depth));
        AddMethod("lastDepth", 0, MakeFunctor(this, &P::LastDepth));
        AddMethod("setDepth", 1, MakeFunctor(this, &P::SetDepth));
        return true;
    }

    // The node loop's events.
    void OnElement(const char* name, bool) override { Fire(Atoms().startElement, name); }
    void OnElementEnd(const char* name) override { Fire(Atoms().endElement, name); }
    void OnText(const char*) override { Fire(Atoms().text); }
    void OnComment(const char*) override { Fire(Atoms().comment); }
    void OnCData(const char*) override { Fire(Atoms().cdata); }
    void OnProcessingInstruction(const char* name) override { Fire(Atoms().definition, name); }
    void OnDeclaration(const char* name) override { Fire(Atoms().declaration, name); }
    void OnEndOfData(const char*) override { Fire(Atoms().unknown); }

private:
    struct MemberAtoms {
        int32_t startElement = KeyToAtom("startElement");
        int32_t endElement = KeyToAtom("endElement");
        int32_t text = KeyToAtom("text");
        int32_t comment = KeyToAtom("comment");
        int32_t cdata = KeyToAtom("cdata");
        int32_t definition = KeyToAtom("definition");
        int32_t declaration = KeyToAtom("declaration");
        int32_t unknown = KeyToAtom("unknown");
    };
    static const MemberAtoms& Atoms() {
        static const MemberAtoms atoms;
        return atoms;
    }

    // Runs the script member of the event; a failure in it (an error thrown
    // through native code, or one caught by a try of the script) stops the
    // node loop.
    void Fire(int32_t member, const char* name = nullptr) {
        if (name)
            m_nodeText = name;
        CCorvelExecuter* executer = CallingExecuter();
        try {
            m_callback.Invoke(member);
        } catch (...) {
            m_failure = std::current_exception();
            throw StopParse{};
        }
        if (executer &&
            (executer->GetState() & (CCorvelExecuter::kException | CCorvelExecuter::kStopped)))
            throw StopParse{};
    }

    template <class Run> bool Parse(Run run) {
        CCorvelExecuter* executer = CallingExecuter();
        if (m_parsing || !executer)
            return false; // the reader of the running parse stays in place
        m_parsing = true;
        m_depth = m_lastElementDepth = -1; // a setDepth between parses does not carry over
        const CVVal self = GetScriptValue();
        m_callback.Bind(executer, &self, false);
        const bool ok = run();
        m_callback.Reset();
        m_parsing = false;
        m_nodeText.clear();
        if (m_failure) {
            std::exception_ptr failure = m_failure;
            m_failure = nullptr;
            std::rethrow_exception(failure);
        }
        return ok;
    }
    bool ParseFileMethod(const CNorqString& name) {
        return Parse([&] { return ParseFile(name); });
    }
    bool ParseStringMethod(const CNorqString& text) {
        return Parse([&] { return ParseString(text); });
    }

    CNorqString GetNodeName() { return m_nodeText; }
    int GetAttrCount() { return m_reader ? m_reader->GetAttributeCount() : 0; }
    const char* GetAttrName(int index) {
        return m_reader ? m_reader->GetAttributeName(index) : nullptr;
    }
    const char* GetAttrValue(int index) {
        return m_reader ? m_reader->GetAttributeValue(index) : nullptr;
    }
    const char* GetAttrValueFromName(const CNorqString& name) {
        return m_reader ? m_reader->GetAttributeValueByName(name.c_str()) : nullptr;
    }
    const char* GetNodeData() { return m_reader ? m_reader->GetNodeData() : nullptr; }
    const char* GetDefinition() { return m_reader ? m_reader->GetInstructionData() : nullptr; }
    const char* GetDeclaration() { return m_reader ? m_reader->GetDeclarationData() : nullptr; }
    bool IsEmptyElement() { return !m_reader || m_reader->IsEmptyElement(); }
    int Depth() { return m_depth; }
    int LastDepth() { return m_lastElementDepth; }
    int SetDepth(int depth) { return m_depth = depth; }

    Bind_SaxXMLParser* m_self = this;
    CNorqString m_nodeText;
    CorvelCallback m_callback{nullptr};
    bool m_parsing = false;
    std::exception_ptr m_failure;
};

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_SaxXMLParser());
}

} // namespace

void RegisterSaxXMLParserClass(ClassRegistry& registry) {
    registry.RegisterClass("SaxXMLParser", Factory);
}

} // namespace QVB
