// The binding base, the functors and the registry, through a probe class
// registered for these tests and scripts evaluated by a real engine.
#include "foundation/app_services.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/garbage_collector.h"
#include "script/language_mode.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"

#include <gtest/gtest.h>

using QVB::CVVal;

namespace {

// Rises and falls with each Bind_Probe constructor and destructor. The fixture does not reset it,
// so a probe that outlived its test would also upset later tests in the same process that expect 0
// or 1. g_bindingsDeleted only rises, and SetUp puts it back to 0.
int g_probesAlive = 0;
int g_bindingsDeleted = 0;

// The deleted counter is shared by all instances: it also counts the m_native member of a
// destroyed binding and the locals of a test. A test that checks it has to zero it first.
struct ProbeNative {
    static inline int deleted = 0;
    int value = 7;
    ProbeNative() = default;
    ProbeNative(const ProbeNative& o) : value(o.value) {}
    ~ProbeNative() { ++deleted; }
};

class Bind_Probe final : public QVB::ObjectBind {
public:
    Bind_Probe() { ++g_probesAlive; }
    ~Bind_Probe() override {
        --g_probesAlive;
        ++g_bindingsDeleted;
    }
    // Enters the methods under name and argument count, so a call to read finds one of two entries
    // by its arguments, while -1 takes any count through an ArgSymt. "Probe" repeats the class
    // name and so acts as the constructor method: new Probe('first') runs Construct, and tag()
    // then answers "first".
    bool CreateInstance(bool) override {
        // The holder only points (false), because m_native is a member and is destroyed with the
        // binding itself.
        SetValue(new QVB::QVBValue<ProbeNative>(&m_native, false), false);
        AddMethod("read", 0, QVB::MakeFunctor(this, &Bind_Probe::Read0));
        AddMethod("read", 1, QVB::MakeFunctor(this, &Bind_Probe::Read1));
        AddMethod("count", -1, QVB::MakeArgsFunctor(this, &Bind_Probe::Count));
        AddMethod("big", 0, QVB::MakeFunctor(this, &Bind_Probe::Big));
        AddMethod("exact", 1, QVB::MakeFunctor(this, &Bind_Probe::Exact));
        AddMethod("last", 0, QVB::MakeFunctor(this, &Bind_Probe::Last));
        AddMethod("text", 1, QVB::MakeFunctor(this, &Bind_Probe::Text));
        AddMethod("wide", 1, QVB::MakeFunctor(this, &Bind_Probe::Wide));
        AddMethod("unsigned", 1, QVB::MakeFunctor(this, &Bind_Probe::Unsigned));
        AddMethod("nothing", 0, QVB::MakeFunctor(this, &Bind_Probe::Nothing));
        AddMethod("tag", 0, QVB::MakeFunctor(this, &Bind_Probe::Tag));
        AddMethod("Probe", 1, QVB::MakeFunctor(this, &Bind_Probe::Construct));
        AddMethod("owner", 0, QVB::MakeFunctor(this, &Bind_Probe::Owner));
        return true;
    }

private:
    CNorqString Read0() { return "read()"; }
    CNorqString Read1(int n) { return "read(" + std::to_string(n) + ")"; }
    int Count(QVB::ArgSymt& args) { return args.Length(); }
    // 0x80000005 is 2147483653, which does not fit a signed 32-bit int. A script therefore sees
    // 2147483653 - 4294967296 = -2147483643.
    unsigned int Big() const { return 0x80000005u; }
    // m_last changes only when this body is reached, so a call whose argument was refused, such as
    // exact(2.5), still reads "not called" through Last.
    void Exact(long long v) { m_last = "called " + std::to_string(v); }
    const CNorqString& Last() { return m_last; }
    // Changes its own parameter, so a write that reached the script's variable would show: text(n)
    // with n = 1 must return "1!" and leave n a number.
    CNorqString Text(CNorqString& s) {
        s += "!";
        return s;
    }
    // Counts UTF-16 code units, not bytes: an h and an accented e take three bytes in UTF-8 but
    // give 2.
    int Wide(std::u16string w) { return static_cast<int>(w.size()); }
    double Unsigned(unsigned int u) { return static_cast<double>(u); }
    void Nothing() {}
    CNorqString Tag() { return m_tag; }
    void Construct(const CNorqString& tag) { m_tag = tag; }
    // For a derived script class this is the derived object, not the native part, which the
    // derived class test shows by changing a member through the result.
    CVVal Owner() { return GetScriptValue(); }

    ProbeNative m_native;
    CNorqString m_last = "not called";
    CNorqString m_tag = "untagged";
};

// Runs for the native part of a derived script class as well as for a plain new, so two objects
// never share one Bind_Probe.
QVB::IObjectBind* ProbeFactory(CCorvelExecuter* ex, TreeNode* node, Symt* table) {
    return QVB::InitObjectBinding(ex, node, table, new Bind_Probe());
}

CVVal Twice(QVB::ArgSymt& args) {
    // FindEntry gives null when the call has no first argument, and the result is then -1 instead
    // of a doubled number.
    CVVal* v = args.FindEntry(0);
    return CVVal(v ? v->ToInt() * 2 : -1);
}

void ProbeStatics(CVVal* classObject) {
    QVB::AddStaticMethod(classObject, "twice", 1, QVB::MakeStaticFunctor(Twice));
}

// Statics with a plain value among the methods.
void LimitStatics(CVVal* classObject) {
    CVVal limit(3);
    classObject->GetObject()->SetOwnProperty(QVB::KeyToAtom("limit"), limit, 0);
    QVB::AddStaticMethod(classObject, "twice", 1, QVB::MakeStaticFunctor(Twice));
}

class BindingBase : public ::testing::Test {
protected:
    void SetUp() override {
        // The program folder belongs to the whole process, so the old one is kept here for
        // TearDown to put back.
        savedFolder_ = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(dir_.path());
        QVB::InstallNativeBindings();
        engine_ = std::make_unique<CCorvelEngine>();
        engine_->SetScriptExecMode(true);
        engine_->RegisterUserFunctions();
        // The registry goes away with the engine, after which Get() is null. Probe therefore has
        // to be registered again for each test, and only once the engine exists.
        ASSERT_NE(QVB::ClassRegistry::Get(), nullptr);
        QVB::ClassRegistry::Get()->RegisterClass("Probe", ProbeFactory, ProbeStatics);
        g_bindingsDeleted = 0;
    }
    void TearDown() override {
        // The engine goes first, while the scratch folder is still the program folder. The
        // language mode outlives the engine, so without the reset the next test would start in the
        // mode this one left.
        engine_.reset();
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
        GetApp()->SetProgramFolder(savedFolder_);
    }
    // The value the text returns, as text.
    std::string Eval(const std::string& text) {
        CVVal result;
        engine_->EvalScriptText(result, text, "SN1", nullptr);
        return result.GetString();
    }
    // The value a script file (class declarations allowed) returns, as text.
    std::string RunScript(const std::string& name, const std::string& text) {
        // The file goes below the scratch folder, which SetUp made the program folder, so
        // ExecScript finds it by its bare name. Tests that run the same script in two modes put
        // the mode into the name, which keeps the files apart.
        dir_.Write("scripts/" + name + ".b", text);
        CVVal result;
        engine_->ExecScript(result, nullptr, "", name.c_str());
        return result.GetString();
    }
    // Must stay above log_, whose initializer uses it. Members are destroyed in reverse order, so
    // the folder also outlasts the log and the engine.
    ScratchDir dir_;
    ScratchLog log_{dir_};
    std::unique_ptr<CCorvelEngine> engine_;
    CNorqString savedFolder_;
};

TEST_F(BindingBase, OverloadsByArityInEveryMode) {
    for (uint32_t mode : {QVB::kModeFullEcma, QVB::kModeLegacy}) {
        QVB::ApplyLanguageMode(mode);
        SCOPED_TRACE(mode);
        // The number of arguments alone picks the overload: none reaches Read0, one reaches Read1.
        EXPECT_EQ(Eval("var p = new Probe('t'); return p.read() + p.read(10);"), "read()read(10)");
        // Any number of arguments reaches the arity -1 method.
        EXPECT_EQ(Eval("var p = new Probe('t'); return '' + p.count() + p.count(1) + "
                       "p.count(1, 2, 3, 4, 5);"),
                  "015");
        // Surplus arguments of an arity-0 method are evaluated and ignored.
        EXPECT_EQ(Eval("var n = 0; var p = new Probe('t'); var r = p.read(n = 1, n = 2, 3) "
                       "; return r + n;"),
                  "read()2");
        // An arity-1 method called without argument is not found.
        EXPECT_EQ(Eval("var p = new Probe('t'); try { p.exact(); return 'ran'; } "
                       "catch (e) { return e.message; }"),
                  "unknown member function: exact");
        // The constructor method ran with the new expression's argument.
        EXPECT_EQ(Eval("var p = new Probe('first'); return p.tag();"), "first");
        // Called on the class object without an instance, where ProbeStatics put it.
        EXPECT_EQ(Eval("return Probe.twice(21);"), "42");
    }
}

TEST_F(BindingBase, ArgumentAndResultConversions) {
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    // Each case makes a new Probe, so m_last starts as "not called". The text '12' is accepted as
    // a whole number, but 2.5 and 0/0 (NaN) are refused before the method runs. For unsigned, -1
    // wraps to 2^32 - 1 = 4294967295 and 3.9 loses its fraction.
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        // 2^31 + 5 as unsigned int comes back with the same 32 bits.
        {"return new Probe('t').big();", "-2147483643"},
        // long long: whole numbers only.
        {"var p = new Probe('t'); p.exact(2.5); return p.last();", "not called"},
        {"var p = new Probe('t'); p.exact(0/0); return p.last();", "not called"},
        {"var p = new Probe('t'); p.exact(2.0); return p.last();", "called 2"},
        {"var p = new Probe('t'); p.exact('12'); return p.last();", "called 12"},
        // A text parameter by reference works on a copy of the argument.
        {"var p = new Probe('t'); var n = 1; var r = p.text(n); return r + ' ' + typeof n;",
         "1! number"},
        {"return new Probe('t').wide('h\u00e9');", "2"},
        {"return new Probe('t').unsigned(-1);", "4294967295"},
        {"return new Probe('t').unsigned(3.9);", "3"},
        // A void member leaves the call's default value.
        {"var r = new Probe('t').nothing(); return typeof r;", "number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.script), c.expected) << c.script;
}

TEST_F(BindingBase, MethodValueOutlivingItsObjectAnswersUndefined) {
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    const int before = g_probesAlive;
    // m is read from 'one' and answers while keep still holds that object. Assigning to keep drops
    // 'one', so the second m() finds no binding and gives undefined. 'two' and 'three' die inside
    // make, although the method value of 'two' is returned, which brings the deleted bindings to
    // three.
    EXPECT_EQ(Eval("function make(t) { var p = new Probe(t); return p.tag; }\n"
                   "var keep = new Probe('one'); var m = keep.tag; var alive = m();\n"
                   "keep = make('two'); make('three');\n"
                   "return alive + ' ' + typeof m();"),
              "one undefined");
    EXPECT_EQ(g_probesAlive, before);
    // Every binding went exactly once.
    EXPECT_EQ(g_bindingsDeleted, 3);
    // The registry must forget a binding when it is deleted; an entry left behind would point to a
    // dead object when the registry is torn down.
    EXPECT_EQ(QVB::ClassRegistry::Get()->InstanceCount(), 0u);
}

TEST_F(BindingBase, RegistryTeardownDeletesLiveBindings) {
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    CVVal kept;
    // The result is held by a native value, so the object outlives the evaluation that made it and
    // its binding stays registered.
    engine_->EvalScriptText(kept, "return new Probe('k');", "SN1", nullptr);
    ASSERT_TRUE(kept.IsObject());
    EXPECT_EQ(QVB::ClassRegistry::Get()->InstanceCount(), 1u);
    EXPECT_EQ(g_probesAlive, 1);
    // Deletes the binding although kept still refers to its object. The second reset in TearDown
    // then finds an empty pointer and does nothing.
    engine_.reset();
    EXPECT_EQ(g_probesAlive, 0);
    EXPECT_EQ(QVB::ClassRegistry::Get(), nullptr);
    // The table goes later, without a binding to remove.
    kept.SetInt(0);
    EXPECT_EQ(g_bindingsDeleted, 1);
}

TEST_F(BindingBase, RegistrationRules) {
    // The reference is valid only as long as engine_ lives, since the registry is gone once the
    // engine is.
    QVB::ClassRegistry& r = *QVB::ClassRegistry::Get();
    // SetUp has registered this name already, and a second registration is refused rather than
    // replacing the first. A null factory is refused too.
    EXPECT_FALSE(r.RegisterClass("Probe", ProbeFactory));
    EXPECT_FALSE(r.RegisterClass("Other", nullptr));
    EXPECT_FALSE(r.RegisterClassAtom(5, ProbeFactory));
    EXPECT_FALSE(r.RegisterClassAtom(-1, ProbeFactory));
    EXPECT_TRUE(r.RegisterClass("NsProbe", ProbeFactory, nullptr, "a.b"));
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    // A class registered under "a.b" is reached through that path alone; its plain name stays
    // undefined. The two typeof results are joined without a separator.
    EXPECT_EQ(Eval("return typeof a.b.NsProbe + typeof NsProbe;"), "objectundefined");
    EXPECT_EQ(Eval("var p = new a.b.NsProbe('x'); return typeof p;"), "object");
    // A class whose name the scope already holds leaves that member alone.
    EXPECT_TRUE(r.RegisterClass("Math", ProbeFactory));
    // Math.PI still comes from the built-in object, while new Math('m') makes a Probe, so
    // registering the class affected only the new expression.
    EXPECT_EQ(Eval("return typeof Math.PI + ' ' + new Math('m').read(1);"), "number read(1)");
}

TEST_F(BindingBase, EveryRunGetsTheClassObjectsStaticsAsTheyAreMade) {
    QVB::ClassRegistry::Get()->RegisterClass("Limited", ProbeFactory, LimitStatics);
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    // Two passes are needed: the second repeats the first check after the first pass has
    // overwritten, removed and added statics, and must again see 4 * 2 = 8, the limit 3 and 5 * 2
    // = 10.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Eval("return Probe.twice(4) + ':' + typeof Date.now + ':' + Limited.limit + ':' +"
                       " Limited.twice(5) + ':' + typeof Date.extra + ':' + typeof Probe.more;"),
                  "8:function:3:10:undefined:undefined");
        // What a run changes in them stays in that run.
        EXPECT_EQ(Eval("Probe.twice = 5; Date.now = undefined; Date.extra = 1; Limited.limit = 9;"
                       " Limited.twice = 'x'; Probe.more = function() { return 1; };"
                       " return Probe.twice + ':' + typeof Date.now + ':' + Limited.limit;"),
                  "5:undefined:9");
    }
}

TEST_F(BindingBase, ValueHoldersAndSetValue) {
    ProbeNative source;
    source.value = 11;
    // Zeroed once source exists, so that from here on only the copies made by the holders are
    // counted.
    ProbeNative::deleted = 0;
    {
        // An owning holder works on a copy of source, and cloning it makes another copy. Resetting
        // the clone brings deleted to 1, and leaving the block destroys the holder's own copy,
        // which makes 2. The pointing holder and its view add nothing.
        QVB::QVBValue<ProbeNative> owning(&source, true);
        std::unique_ptr<QVB::IValue> clone(owning.Clone());
        EXPECT_TRUE(clone->IsOwned());
        EXPECT_NE(clone->Get(), owning.Get());
        EXPECT_EQ(QVB::ValueAs<ProbeNative>(clone.get())->value, 11);
        // Asking for the wrong type gives null instead of a pointer read as something else.
        EXPECT_EQ(QVB::ValueAs<int>(clone.get()), nullptr);
        clone.reset();
        EXPECT_EQ(ProbeNative::deleted, 1);
        EXPECT_EQ(static_cast<ProbeNative*>(owning.Get())->value, 11);
        QVB::QVBValue<ProbeNative> pointing(&source, false);
        std::unique_ptr<QVB::IValue> view(pointing.Clone());
        // The clone of a pointing holder points to the same object, so source has to outlive both.
        EXPECT_EQ(view->Get(), &source);
    }
    EXPECT_EQ(ProbeNative::deleted, 2); // the owning holder's copy, not the source

    QVB::ObjectBind bind;
    Symt* table = Symt::Allocate(QVB::KeyToAtom("Probe"), true);
    CVVal hold(table);
    EXPECT_FALSE(bind.Init(nullptr, nullptr, table)); // no executer or node
    EXPECT_TRUE(bind.IsEmpty());
    // An empty binding reports void as its type; the first holder set decides the type from then
    // on.
    EXPECT_EQ(bind.GetValueType(), typeid(void));
    auto* first = new QVB::QVBValue<ProbeNative>(&source, false);
    EXPECT_TRUE(bind.SetValue(first, false));
    // Setting the holder that is already in place must succeed and leave it usable, so a
    // replacement has to check for the same pointer before it drops the old one.
    EXPECT_TRUE(bind.SetValue(first, false));
    EXPECT_EQ(bind.GetValue(), first);
    // A holder of another type is refused and the current one stays. The null int pointer does not
    // matter here, as the types already differ.
    EXPECT_FALSE(bind.SetValue(new QVB::QVBValue<int>(nullptr, false), false));
    EXPECT_EQ(bind.GetValue(), first);
    auto* second = new QVB::QVBValue<ProbeNative>(&source, false);
    // Another holder of the same native type is accepted as a replacement, even though both point
    // to source.
    EXPECT_TRUE(bind.SetValue(second, false));
    EXPECT_EQ(bind.GetValueType(), typeid(ProbeNative));
}

TEST_F(BindingBase, RestrictedEvaluationRefusesStaticsAndRestrictedClasses) {
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    CCorvelExecuter executer(nullptr, "SN1", nullptr, CNorqString());
    CVVal result;
    const char* stat = "Probe.twice(4)";
    // EvalText returns true even when something was refused, so the refusal has to be read from
    // the result and the log. A refused static call gives undefined, a refused creation null.
    ASSERT_TRUE(
        engine_->EvalText(&executer, result, stat, strlen(stat), CCorvelEngine::kEvalExpression));
    EXPECT_TRUE(result.IsUndefined()) << result.GetString();
    const char* cls = "new FileStream('x')";
    ASSERT_TRUE(
        engine_->EvalText(&executer, result, cls, strlen(cls), CCorvelEngine::kEvalExpression));
    EXPECT_TRUE(result.IsNull()) << result.GetString();
    // A class that is not restricted is made, and its methods run.
    const char* ok = "new Probe('fine').tag()";
    ASSERT_TRUE(
        engine_->EvalText(&executer, result, ok, strlen(ok), CCorvelEngine::kEvalExpression));
    EXPECT_EQ(result.GetString(), "fine");
    // Both refusals are looked up in one reading of the log, and each message names what was
    // refused.
    const std::string log = log_.Text();
    EXPECT_NE(log.find("[CORVEL: eval error: restricted static function 'twice']"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[CORVEL: eval error: restricted class 'FileStream']"), std::string::npos)
        << log;
    // The refused creation gives 0 in the legacy mode.
    QVB::ApplyLanguageMode(QVB::kModeLegacy);
    ASSERT_TRUE(
        engine_->EvalText(&executer, result, cls, strlen(cls), CCorvelEngine::kEvalExpression));
    // The type is checked as well, because ToInt() alone could also be 0 for a value that is not
    // an int.
    EXPECT_TRUE(result.IsInt() && result.ToInt() == 0) << result.GetString();
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    // Outside restricted evaluation both work.
    EXPECT_EQ(Eval("return Probe.twice(4) + ':' + new FileStream().isOpen();"), "8:true");
}

} // namespace

namespace {

TEST_F(BindingBase, FunctionListingShowsTheMembersOfEachClass) {
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    CCorvelExecuter executer(nullptr, "SN1", nullptr, CNorqString());
    const std::string listing = engine_->CorvelVersion(true, &executer);
    const size_t section = listing.find("\n\n\nCorvel objects\n============================\n\n");
    ASSERT_NE(section, std::string::npos) << listing;
    // The search starts at the section heading, so the same text earlier in the listing cannot
    // match.
    const size_t probe = listing.find("\n\nvar obj = new Probe( ... );\n\n", section);
    ASSERT_NE(probe, std::string::npos) << listing.substr(section);
    // Pads the head to 57 columns: "Probe.big( )" has 12 characters and gets 45 spaces. The head
    // must not be longer than 57, or the unsigned subtraction wraps to a huge count.
    auto line = [](const std::string& head, const std::string& tail) {
        return head + std::string(57 - head.size(), ' ') + tail + "\n";
    };
    // Object members sorted, then the static members of the class object.
    const std::string expected =
        line("Probe.Probe( a )", " // constructor") + line("Probe.big( )", " // ret. value") +
        line("Probe.count( ... )", " // ret. value") + line("Probe.exact( a )", " // ret. value");
    // 31 is the length of the heading searched for above, with its two newlines on either side, so
    // the first member must follow it directly. Another class name in the heading would change
    // this number.
    EXPECT_EQ(listing.compare(probe + 31, expected.size(), expected), 0)
        << listing.substr(probe, 400);
    // The two lines are searched as one text, which also proves that nothing stands between read
    // with one argument and tag.
    EXPECT_NE(listing.find(line("Probe.read( a )", " // ret. value") +
                           line("Probe.tag( )", " // ret. value")),
              std::string::npos);
    EXPECT_NE(listing.find(line("Probe.twice( a )", " // ret. value, static member")),
              std::string::npos);
    // A class whose objects cannot be made without arguments is left out.
    EXPECT_EQ(listing.find("new RegExp("), std::string::npos);
    // Shows that built-in classes do appear in this listing, so the missing RegExp is not due to
    // the whole group being absent.
    EXPECT_NE(listing.find("\n\nvar obj = new Error( ... );\n\n"), std::string::npos);
}

} // namespace

namespace {

TEST_F(BindingBase, NativeCallsFindMethodsByArityAndTheAnyCountOverload) {
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    CVVal probe;
    engine_->EvalScriptText(probe, "return new Probe('t');", "SN1", nullptr);
    ASSERT_TRUE(probe.IsObject());
    CCorvelExecuter executer(nullptr, "SN1", nullptr, CNorqString());
    CVVal result, one(1), two(2);
    // Native arguments are passed as pointers after the result, and their number picks the
    // overload just as in a script: one argument reaches Read1.
    ASSERT_TRUE(executer.CallMember(&probe, QVB::KeyToAtom("read"), result, &one));
    EXPECT_EQ(result.GetString(), "read(1)");
    ASSERT_TRUE(executer.CallMember(&probe, QVB::KeyToAtom("count"), result, &one, &two));
    EXPECT_EQ(result.ToInt(), 2);
    // exact has only its one-argument entry and no any-count one, so a call without arguments
    // reports false.
    EXPECT_FALSE(executer.CallMember(&probe, QVB::KeyToAtom("exact"), result));
}

} // namespace

namespace {

TEST_F(BindingBase, DerivedScriptClassGetsItsNativePartFromTheFactory) {
    const std::string classes = "class Tagged extends Probe { var extra = 'x'; "
                                "function both() { return tag() + extra; } }\n"
                                "class Deeper extends Tagged { var extra = 'y'; }\n";
    for (const char* mode : {"ecma", "legacy"}) {
        SCOPED_TRACE(mode);
        // The script sets its mode itself in its first line, so the test does not call
        // ApplyLanguageMode. In the first script o is the derived object, so both() returns
        // "first" + "z".
        const std::string head = std::string("#mode(") + mode + ")\n" + classes;
        // The constructor method ran on the native part with the arguments;
        // the part's methods answer through the derived object, inside and
        // outside its own methods; the binding knows the derived object.
        EXPECT_EQ(RunScript(std::string("derived_") + mode,
                            head +
                                "{ var d = new Tagged('first'); var o = d.owner(); o.extra = 'z';\n"
                                "return d.both() + ' ' + d.read(3) + ' ' + d.count(1, 2); }"),
                  "firstz read(3) 2");
        // A part kept beyond its derived object no longer names it.
        EXPECT_EQ(RunScript(std::string("kept_part_") + mode,
                            head + "{ var d = new Tagged('t'); var p = d.__qvb_parent;\n"
                                   "var before = d.owner().extra; d = 0;\n"
                                   "return before + ' ' + p.tag() + ' ' + typeof p.owner(); }"),
                  "x t number");
        // both() is declared in Tagged but reads the extra of Deeper, so the result ends in y, two
        // levels above the native part.
        EXPECT_EQ(RunScript(std::string("deeper_") + mode,
                            head + "{ var d = new Deeper('deep'); return d.both(); }"),
                  "deepy");
        // Each object has a part of its own.
        EXPECT_EQ(RunScript(std::string("two_") + mode,
                            head + "{ var a = new Tagged('a'), b = new Tagged('b');"
                                   "return a.tag() + b.tag(); }"),
                  "ab");
    }
    // Checked after both modes: a native part must not stay alive through its link with the
    // derived object.
    EXPECT_EQ(QVB::ClassRegistry::Get()->InstanceCount(), 0u);
    EXPECT_EQ(g_probesAlive, 0);
}

TEST_F(BindingBase, CollectorKeepsTheNativePartOfAKeptDerivedObject) {
    EXPECT_EQ(RunScript("keep", "#mode(ecma)\nclass Kept extends Probe { var n = 1; }\n"
                                "_global().k = new Kept('kept'); return _global().k.tag();"),
              "kept");
    // After the script has ended, only the global member k refers to the object. The collector has
    // to reach the native part through it, or the count would drop to 0.
    QVB::RunGarbageCollector();
    EXPECT_EQ(g_probesAlive, 1);
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    // A separate run uses the object after the collection: tag and read go to the native part, n
    // to the derived object.
    EXPECT_EQ(Eval("var k = _global().k; return k.tag() + k.n + k.read(2);"), "kept1read(2)");
    // Dropping the object drops its part and the binding, once.
    EXPECT_EQ(Eval("_global().k = undefined; return typeof _global().k;"), "undefined");
    // The collector runs again before the counts are checked, so the test does not depend on the
    // object going at the assignment itself.
    QVB::RunGarbageCollector();
    EXPECT_EQ(g_probesAlive, 0);
    EXPECT_EQ(g_bindingsDeleted, 1);
    EXPECT_EQ(QVB::ClassRegistry::Get()->InstanceCount(), 0u);
}

TEST_F(BindingBase, MethodsOfAnyArityReadAsValues) {
    for (const char* mode : {"ecma", "legacy"}) {
        SCOPED_TRACE(mode);
        // e(5) sets m_last to "called 5", t('a') gives "a!" and c(1, 2) gives 2. The derived
        // object has a part of its own, so f(7) shows in d.last() and leaves p alone.
        const std::string head = std::string("#mode(") + mode + ")\nclass D extends Probe { }\n";
        // exact and text exist only with one argument (key name + 16).
        EXPECT_EQ(RunScript(std::string("values_") + mode,
                            head +
                                "{ var p = new Probe('t'); var e = p.exact; e(5); var t = p.text; "
                                "var c = p.count; var r = p.last() + ' ' + t('a') + c(1, 2);\n"
                                // Through a derived object too.
                                "var d = new D('t'); var f = d.exact; f(7);\n"
                                "return r + ' ' + d.last(); }"),
                  "called 5 a!2 called 7");
    }
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    // A name without a method of any argument count still reads as undefined, so finding exact and
    // text does not turn each missing member into a function.
    EXPECT_EQ(Eval("var p = new Probe('t'); return typeof p.exact + typeof p.text + typeof p.no;"),
              "functionfunctionundefined");
    // The copy of an arity-1 method outliving its object answers undefined.
    EXPECT_EQ(Eval("function make() { var p = new Probe('z'); return p.exact; }\n"
                   "var f = make(); return typeof f(1);"),
              "undefined");
    EXPECT_EQ(g_probesAlive, 0);
}

} // namespace
