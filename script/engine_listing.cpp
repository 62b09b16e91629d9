// corvelversion and the listing of the built-in functions.
#include "platform/file_info.h"
#include "script/engine.h"

#include <set>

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
    if (line.size() < 57)
        line.append(57 - line.size(), ' ');
    line += kind;
    line += suffix;
    line += "\n";
    return line;
}

namespace {

bool Listed(const CNorqString& name) {
    return name.find("__") == std::string::npos && (name.empty() || name[0] != '_');
}

const char* KindOf(bool returnsValue) {
    return returnsValue ? " // ret. value" : " // void fn.";
}

} // namespace

CNorqString CCorvelEngine::CorvelVersion(bool list, CCorvelExecuter*) {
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

    // The native classes join with the class registry of the bindings.
    out += "\n\n\nCorvel objects\n============================\n\n";

    CNorqString count;
    count.Format("\n\ntotal functions: %zu\n", total);
    out += count;
    return out;
}
