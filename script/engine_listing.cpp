// corvelversion and the listing of the built-in functions.
#include "platform/file_info.h"
#include "script/engine.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/symt.h"

#include <set>

// Builds the answer of corvelversion: the version line and, on request, one line per function in
// three groups. Each group is collected as finished lines in a set, which sorts them and drops
// duplicates, and is then appended and counted. The first two groups come from the engine's own
// tables. For the third, an instance of each native class is made by evaluating a short text in
// the given executer, and its member table is read; MemberName turns the keys back into names.
// Without an executer that group stays empty.
CNorqString CCorvelEngine::ListingLine(const CNorqString& prefix, const CNorqString& name,
                                       int32_t argCount, const char* kind, const char* suffix) {
    CNorqString line = prefix + name + "(";
    if (argCount < 0) {
        line += " ...";
    } else {
        for (int32_t i = 0; i < argCount; ++i) {
            line += i == 0 ? " " : ", ";
            // Parameters a, b, c ...; past z the letters go on in the
            // character table.
            line += static_cast<char>('a' + i);
        }
    }
    line += " )";
    // The kinds start in column 57 for all lines that are shorter. A line of 57 or more characters
    // is not cut; its kind follows the parenthesis directly.
    if (line.size() < 57)
        line.append(57 - line.size(), ' ');
    line += kind;
    line += suffix;
    line += "\n";
    return line;
}

namespace {

// Leaves out names with two underscores anywhere or with one at the start. An empty name passes
// this test, which is why ListFunctionMembers checks for it separately.
bool Listed(const CNorqString& name) {
    return name.find("__") == std::string::npos && (name.empty() || name[0] != '_');
}

const char* KindOf(bool returnsValue) {
    return returnsValue ? " // ret. value" : " // void fn.";
}

// The name of a native member key: the key minus 16 per declared argument;
// when that key has no name, the counts 0 to 6 are tried (argCount then
// becomes the count that named it, for members that read any number).
CNorqString MemberName(int32_t key, int32_t& argCount) {
    auto minus = [key](int32_t n) { return QVB::ArityKey(key, -n); };
    // With a declared count of 2 the key minus 32 is looked up first. A negative count, meaning
    // any number, is tried as 0, that is with the key itself.
    const CNorqString& name = QVB::AtomToKey(minus(argCount > 0 ? argCount : 0));
    if (!name.empty())
        return name;
    for (int32_t n = 0; n <= 6; ++n) {
        if (const CNorqString& other = QVB::AtomToKey(minus(n)); !other.empty()) {
            // A name found at n = 0 leaves argCount as declared, so a member with count -1 under
            // its plain key is still listed with dots instead of letters.
            if (n > 0)
                argCount = n;
            return other;
        }
    }
    return CNorqString();
}

// One line per function member of the table.
void ListFunctionMembers(const Symt& table, const CNorqString& className, const char* suffix,
                         std::set<CNorqString>& lines) {
    for (const Symt::Entry& e : table.Entries()) {
        // Names have negative keys and array indexes start at 0, so this skips indexed entries as
        // well as members that hold data.
        if (e.key >= 0 || !e.value->IsFunction())
            continue;
        int32_t argCount = e.value->GetFunction()->ParamCount();
        const CNorqString name = MemberName(static_cast<int32_t>(e.key), argCount);
        if (name.empty() || !Listed(name))
            continue;
        lines.insert(CCorvelEngine::ListingLine(
            className + ".", name, argCount,
            name == className ? " // constructor" : " // ret. value", suffix));
    }
}

} // namespace

CNorqString CCorvelEngine::CorvelVersion(bool list, CCorvelExecuter* executer) {
    CNorqString out = "\nCorvel-Version: " + versionText + "\n";
    if (!list || platform::GetDriveType(programFolder) == platform::kDriveCdrom)
        return out;
    size_t total = 0;
    auto append = [&](const std::set<CNorqString>& lines) {
        for (const CNorqString& l : lines)
            out += l;
        total += lines.size();
    };

    std::set<CNorqString> globals;
    for (const auto& [key, fn] : userFunctions)
        if (Listed(fn->m_name))
            globals.insert(
                ListingLine("", fn->m_name, fn->m_argCount, KindOf(fn->m_returnsValue != 0), ""));
    out += "\nGlobal functions\n============================\n";
    append(globals);

    std::set<CNorqString> methods;
    for (const QVB::CorvelValueFn* fn : m_valueList)
        if (Listed(fn->m_name))
            methods.insert(ListingLine("root_object.", fn->m_name, fn->m_argCount,
                                       KindOf(fn->m_returnsValue != 0), ""));
    out += "\n\n\nRoot object functions\n============================\n"
           "(Object, Array, Function, Number, ...)\n\n";
    append(methods);

    // The native classes: an object of each shows its methods.
    out += "\n\n\nCorvel objects\n============================\n\n";
    if (executer && QVB::g_nativeClasses.classAtoms) {
        for (int32_t atom : QVB::g_nativeClasses.classAtoms()) {
            const CNorqString& className = QVB::AtomToKey(atom);
            const CNorqString create = "_obj = new " + className + ";";
            QVB::CVVal object;
            EvalText(executer, object, create.data(), create.size(), 0);
            Symt* table = object.GetObject();
            if (table && table->EntryCount() > 0) {
                out += "\n\nvar obj = new " + className + "( ... );\n\n";
                std::set<CNorqString> members;
                ListFunctionMembers(*table, className, "", members);
                append(members);
                std::set<CNorqString> statics;
                Symt* global = executer->GlobalTable();
                // Static members are not on the instance. They belong to the class object, an own
                // entry of the global table under the class atom.
                QVB::CVVal* classObject =
                    global ? global->FindOwnProperty(atom, Symt::kOwnOnly) : nullptr;
                if (classObject && classObject->IsObject())
                    ListFunctionMembers(*classObject->GetObject(), className, ", static member",
                                        statics);
                append(statics);
            }
            // The instance has two holders, this local value and the script variable _obj. Both
            // let go here, so neither keeps it alive while the next class is listed.
            object.SetInt(0);
            static const char kDrop[] = "_obj = null;";
            QVB::CVVal ignored;
            EvalText(executer, ignored, kDrop, sizeof kDrop - 1, 0);
        }
    }

    CNorqString count;
    count.Format("\n\ntotal functions: %zu\n", total);
    out += count;
    return out;
}
