// The page-navigator row of a paged table.
#include "gui/common/page_navigator.h"

#include "foundation/app_services.h"

#include <algorithm>

namespace gui {

namespace {

constexpr char kNormal[] = "TAB_STYLE_RPN_NORMAL";
constexpr char kSelected[] = "TAB_STYLE_RPN_SELECTED";

// For table "T" and cell "T_3" this gives onclicked="MyQVSubmit('T', 'T_3');".
CNorqString SubmitAttribute(const CNorqString& table, const CNorqString& id) {
    CNorqString call;
    call.Format("MyQVSubmit('%s', '%s');", table.c_str(), id.c_str());
    return "onclicked=\"" + call + "\"";
}

// Appends one cell holding an image. The image carries the handler but submits the id of the cell,
// such as "T_NEXT", not its own id with "_IMAGE".
void Arrow(const CNorqString& table, const char* suffix, const char* image,
           const char* tooltipKey, CNorqString& out) {
    const CNorqString id = table + suffix;
    CNorqString tooltip;
    GetApp()->Translate(tooltip, tooltipKey, 1);
    CNorqString text;
    text.Format("\t\t<TD id=\"%s\" style=\"%s\" tooltip=\"%s\">\r\n", id.c_str(), kNormal,
                tooltip.c_str());
    out += text;
    text.Format("\t\t\t<image id=\"%s_IMAGE\" style=\"%s\" image=\"%s\" %s/>\r\n", id.c_str(),
                kNormal, image, SubmitAttribute(table, id).c_str());
    out += text;
    out += "\t\t\t</TD>\r\n";
}

} // namespace

// Page indexes start at 0 and end is exclusive; only the label adds 1. With first -2, end 3,
// current 1 and ten pages, the range is cut to 0 up to 3: cells T_0, T_1 and T_2 show 1, 2 and 3,
// and T_1 is selected.
void BuildPageNavigator(const CNorqString& table, long first, long end, long current,
                        long pageCount, CNorqString& out) {
    if (pageCount <= 1)
        return;
    out += "\t<TR id=\"gaga\">\r\n";
    const long from = std::max(first, 0L);
    const long to = std::min(end, pageCount);
    // The first and last arrows are written on every page, while the previous arrow is left out on
    // index 0 and the next arrow on index pageCount - 1.
    Arrow(table, "_FIRST", "/QVImage/nav_first.gif", "IDC_TOOLTIP_FIRST_PAGE", out);
    if (current > 0)
        Arrow(table, "_PREVIOUS", "/QVImage/nav_previous.gif", "IDC_TOOLTIP_PREVIOUS_PAGE", out);
    // If the cut range is empty, no page cells are written and the row holds just its arrows.
    for (long i = from; i < to; ++i) {
        CNorqString id;
        id.Format("%s_%ld", table.c_str(), i);
        CNorqString cell;
        cell.Format("\t\t<TD id=\"%s\" text=\"%ld\" style=\"%s\" %s/>\r\n", id.c_str(), i + 1,
                    i == current ? kSelected : kNormal, SubmitAttribute(table, id).c_str());
        out += cell;
    }
    if (current < pageCount - 1)
        Arrow(table, "_NEXT", "/QVImage/nav_next.gif", "IDC_TOOLTIP_NEXT_PAGE", out);
    Arrow(table, "_LAST", "/QVImage/nav_last.gif", "IDC_TOOLTIP_LAST_PAGE", out);
    out += "\t</TR>\r\n";
}

} // namespace gui
