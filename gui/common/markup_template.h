// Appending a markup template with its arguments. The templates of the
// table writers take only texts and integers: "%s" takes the next text
// argument, "%d" the next number; every other byte is copied. Arguments are
// inserted as they are (callers escape what needs it), so an argument can
// never act as a format.
#pragma once

#include "foundation/norq_string.h"

#include <initializer_list>
#include <string>

namespace gui {

struct TemplateArg {
    const char* text = nullptr;
    long number = 0;
    TemplateArg(const char* t) : text(t) {}
    TemplateArg(const CNorqString& t) : text(t.c_str()) {}
    TemplateArg(const std::string& t) : text(t.c_str()) {}
    TemplateArg(int n) : number(n) {}
    TemplateArg(long n) : number(n) {}
};

inline void EmitTemplate(CNorqString& out, const char* format,
                         std::initializer_list<TemplateArg> args) {
    auto next = args.begin();
    for (const char* p = format; *p; ++p) {
        if (*p != '%' || (p[1] != 's' && p[1] != 'd')) {
            out += *p;
            continue;
        }
        if (next != args.end()) {
            if (p[1] == 's')
                out += next->text ? next->text : "";
            else
                out += std::to_string(next->number);
            ++next;
        }
        ++p;
    }
}


// The row and cell templates of the GUI-description tables ("\t" tab,
// "\r\n" CR LF); arguments as their names say.
namespace tpl {
inline constexpr const char* kRow = "\t\t<TR id=\"%s_%d\" >\r\n";                 // table, row
inline constexpr const char* kKeyedRow = "\t\t<TR id=\"%s_%s\" >\r\n";            // table, key
inline constexpr const char* kRowUserData = "\t\t<TR id=\"%s_%d\" userdata=\"%s\" >\r\n";
inline constexpr const char* kKeyedRowUserData = "\t\t<TR id=\"%s_%s\" userdata=\"%s\" >\r\n";
// table, row, column, text, style, handler (and width attribute before it)
inline constexpr const char* kTextCell =
    "\t\t\t<TD id=\"%s_%d_%d\" text=\"%s\" style=\"%s\" %s/>\r\n";
inline constexpr const char* kTextCellWidth =
    "\t\t\t<TD id=\"%s_%d_%d\" text=\"%s\" style=\"%s\" %s %s/>\r\n";
// table, column, filtrable, sortable, text, style
inline constexpr const char* kHeaderCell =
    "\t\t\t<TD id=\"%sCOL%d\" %s %s text=\"%s\" style=\"%s\"/>\r\n";
// table, row, column, style (and width attribute)
inline constexpr const char* kCellStart = "\t\t\t<TD id=\"%s_%d_%d\" style=\"%s\">\r\n";
inline constexpr const char* kCellStartWidth = "\t\t\t<TD id=\"%s_%d_%d\" style=\"%s\" %s>\r\n";
inline constexpr const char* kCellEnd = "\t\t\t</TD>\r\n";
// table, row text, column, image, handler
inline constexpr const char* kImage = "\t\t\t<image id=\"%s_%s_%d_IMAGE\" image=\"%s\" %s/>\r\n";
// id, text, style, width attribute, handler
inline constexpr const char* kEdit = "\t\t\t<edit id=\"%s\" text=\"%s\" style=\"%s\" %s %s/>\r\n";
// id, id, checked, handler
inline constexpr const char* kCheckBox =
    "\t\t\t<checkbox id=\"%s\" name=\"%s\" checked=\"%s\" disabled=\"false\" %s/>\n";
} // namespace tpl

} // namespace gui
