// Value formats (plain text, prices, number formats; pictures are in
// rtf_pictures.cpp), the conversion of a value into safe RTF, the brace
// check and the conversion of 8-bit character escapes into Unicode escapes.
#include "projects/rtf_template.h"

#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/number_text.h"
#include "foundation/printf_format.h"
#include "platform/locale_names.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace {

constexpr size_t npos = CNorqString::npos;

// Formats that name a picture, decided on the format as given.
bool IsPictureFormat(const CNorqString& format) {
    CNorqString compact;
    for (const char c : format)
        if (c != ' ' && c != '\t')
            compact.push_back(c);
    for (const char* prefix : {"expic", "extpic", "pic", "jpg", "jpeg", "emf", "png", "rtfpic"})
        if (format.rfind(prefix, 0) == 0)
            return true;
    return compact.rfind("auto", 0) == 0;
}

// The light HTML markup that values may carry, and the characters that
// would break the document, in the order they are replaced.
const std::pair<const char*, const char*> kReplacements[] = {
    {"$", "\\u36'"},
    {"\\u36'COMPATIBILITYHACK_FOR_IMAGES_IN_TABLES|", "$"},
    {"{", "\\{"},
    {"}", "\\}"},
    {"\n", " "},
    {"<br>", "\\line "},
    {"<b>", "{\\b "},
    {"</b>", "}"},
    {"<i>", "{\\i "},
    {"</i>", "}"},
    {"<u>", "{\\ul "},
    {"</u>", "}"},
    {"<strike>", "{\\strike "},
    {"</strike>", "}"},
    {"<sup>", "{\\super "},
    {"</sup>", "}"},
    {"&lt;sup&gt;", "{\\super "},
    {"&lt;/sup&gt;", "}"},
    {"<sub>", "{\\sub "},
    {"</sub>", "}"},
    {"&lt;sub&gt;", "{\\sub "},
    {"&lt;/sub&gt;", "}"},
    {"<pre>", "{\\f2 "},
    {"</pre>", "}"},
    {"&nbsp;", " "},
    {"<new_page>", "\\page "},
    {"<rtf>", "{"},
    {"</rtf>", "}"},
    {"&#178;", "{\\super 2}"},
    {"&amp;#178;", "{\\super 2}"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&amp;lt;", "<"},
    {"&amp;gt;", ">"},
    {"&amp;quot;", "\""},
};

// Windows-1252 codes 0x80 to 0x9F; the five unassigned codes keep their
// value.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Number formats are applied under the language's locale; a locale name
// that the system does not know is reported once.
char NumberDecimalSeparator() {
    CAppServices* app = GetApp();
    const CNorqString name = app->GetNumberLocaleName();
    if (!name.empty()) {
        static std::mutex lock;
        static std::set<CNorqString> reported;
        std::lock_guard<std::mutex> hold(lock);
        if (!reported.count(name)) {
            reported.insert(name);
            if (locale_t probe = platform::OpenLocale(name))
                freelocale(probe);
            else
                Log() << "[RTFTemplate: unknown locale '" << name << "', numbers use \"C\"]\n";
        }
    }
    return platform::LocaleDecimalSeparator(app->GetNumberLocale());
}

} // namespace

CNorqString RTFTemplate::Translate(const CNorqString& text) const {
    CNorqString out;
    if (!m_language.empty())
        GetApp()->TranslateTo(out, text, m_language);
    else
        GetApp()->Translate(out, text, 0);
    return out;
}

bool RTFTemplate::FormatValue(CNorqString& value, CNorqString& format) {
    if (format.size() > 2 && format.compare(0, 2, "*.") == 0)
        ResolveStarReference(format);
    m_rawValue = false;
    for (char& c : format)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value.empty() || format.empty() || format == "text")
        return true;
    if (IsPictureFormat(format))
        return FormatPicture(value, format);
    if (format == "preis")
        return FormatPrice(value);
    FormatNumber(value, format);
    return true;
}

bool RTFTemplate::FormatPrice(CNorqString& value) {
    if (!m_priceReplace.empty()) {
        value = m_priceReplace;
        return true;
    }
    const double v = StringToDouble(value.c_str());
    if (v == 0 && value.find('0') == npos)
        return true;
    char digits[512];
    std::snprintf(digits, sizeof digits, "%.2f", std::fabs(v));
    const CNorqString all(digits);
    const CNorqString integer = all.substr(0, all.size() - 3);
    CNorqString grouped;
    for (size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0)
            grouped.push_back(' ');
        grouped.push_back(integer[i]);
    }
    grouped += all.substr(all.size() - 3);
    // A separator without a translation falls back to the plain one.
    CNorqString decimal = Translate("DEZIMALTRENNER");
    if (decimal == "DEZIMALTRENNER")
        decimal = ".";
    CNorqString thousands = Translate("TAUSENDERTRENNER");
    if (thousands == "TAUSENDERTRENNER")
        thousands = " ";
    grouped.ReplaceAll(".", decimal.c_str());
    if (thousands != " ") {
        CNorqString spaced;
        for (const char c : grouped) {
            if (c == ' ')
                spaced += thousands;
            else
                spaced.push_back(c);
        }
        grouped.swap(spaced);
    }
    value = v < 0 ? "-" + grouped : grouped;
    return true;
}

void RTFTemplate::FormatNumber(CNorqString& value, const CNorqString& format) {
    // Only one floating-point conversion among literal text and "%%" is
    // applied; any other format leaves the value as it is.
    const double v = StringToDouble(value.c_str());
    const PrintfArg arg = PrintfArg::Double(v);
    CNorqString out;
    if (m_currentTable) {
        if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])))
            return;
        if (FormatPrintfChecked(format, std::span<const PrintfArg>(&arg, 1), out,
                                NumberDecimalSeparator()))
            value.swap(out);
        return;
    }
    if (FormatPrintfChecked(format, std::span<const PrintfArg>(&arg, 1), out))
        value.swap(out);
}

CNorqString RTFTemplate::ConvertValue(const CNorqString& input, bool convert, bool posted) {
    CNorqString value = input;
    if (convert && value.size() < 256)
        value = Translate(value);
    if (!m_rtfMode || m_rawValue)
        return value;
    if (posted)
        value.ReplaceAll("\\", "\\\\");
    if (m_utf8Output) {
        RepairUtf8(value);
        Utf8ToRtf(value);
    }
    // Every search text begins with one of these characters; a value
    // without them (most values) stays as it is.
    if (value.find_first_of("$\\{}\n<&") != npos) {
        for (const auto& [search, replacement] : kReplacements) {
            // Text a user typed never opens a raw RTF group.
            if (posted && search[0] == '<' &&
                (std::string(search) == "<rtf>" || std::string(search) == "</rtf>"))
                continue;
            if (value.find(search) != npos)
                value.ReplaceAll(search, replacement);
        }
    }
    checkAndCorrectSyntax(value);
    if (!value.empty())
        value = "{" + value + "}";
    return value;
}

void RTFTemplate::checkAndCorrectSyntax(CNorqString& text) {
    size_t opened = 0, closed = 0;
    for (const char c : text) {
        opened += c == '{';
        closed += c == '}';
    }
    if (opened == closed)
        return;
    Log() << "[RTFTemplate: syntax error: '" << text << "']\n";
    for (char& c : text)
        if (c == '{' || c == '}')
            c = ' ';
}

void RTFTemplate::CharCodesToUnicode() {
    if (m_document.empty())
        return;
    const CNorqString& in = m_document;
    CNorqString out;
    out.reserve(in.size() + in.size() / 8);
    size_t i = 0;
    while (i < in.size()) {
        const size_t slash = in.find('\\', i);
        if (slash == npos) {
            out.append(in, i, npos);
            break;
        }
        out.append(in, i, slash - i);
        if (slash + 1 < in.size() && in[slash + 1] == '\\') {
            // An escaped backslash is text: what follows is no escape.
            out += "\\\\";
            i = slash + 2;
            continue;
        }
        if (slash + 3 < in.size() && in[slash + 1] == '\'' &&
            std::isxdigit(static_cast<unsigned char>(in[slash + 2])) &&
            std::isxdigit(static_cast<unsigned char>(in[slash + 3]))) {
            const unsigned code =
                static_cast<unsigned>(std::stoul(in.substr(slash + 2, 2), nullptr, 16));
            const unsigned unicode = code >= 0x80 && code < 0xA0 ? kCp1252High[code - 0x80] : code;
            char buf[32];
            std::snprintf(buf, sizeof buf, "\\u%d'",
                          static_cast<int>(static_cast<int16_t>(unicode)));
            out += buf;
            i = slash + 4;
            continue;
        }
        out.push_back('\\');
        i = slash + 1;
    }
    m_document.swap(out);
}
