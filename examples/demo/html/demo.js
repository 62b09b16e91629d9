// The page functions that the configurator table's controls call. They put
// the event and its arguments into the form's QVSUBMITEVENT and
// QVSUBMITEVENTPAR1..3 fields and send the form: radio buttons travel as
// their group's field, selects and edits as the fields of their control ids,
// check boxes as "true"/"false" in the field of their control id.
"use strict";

// The item lists of the selects, filled by the table's script blocks.
var QVCombos = {};

function qvSend(event, p1, p2, p3) {
    var form = document.forms[0];
    form.elements.QVSUBMITEVENT.value = event;
    form.elements.QVSUBMITEVENTPAR1.value = p1 || "";
    form.elements.QVSUBMITEVENTPAR2.value = p2 || "";
    form.elements.QVSUBMITEVENTPAR3.value = p3 || "";
    form.querySelectorAll("input[type=checkbox][name]").forEach(function (box) {
        var field = document.createElement("input");
        field.type = "hidden";
        field.name = box.name;
        field.value = box.checked ? "true" : "false";
        box.removeAttribute("name");
        form.appendChild(field);
    });
    form.submit();
}

function qvSubmitCFG(event, ident, row, value) {
    qvSend(event, ident, row, value);
}

function onchangedCFGCombo(select, event, ident, row) {
    qvSend(event, ident, row);
}

// An edit with bounds: a number outside them shows the bound's message, is
// not sent and goes back to the value the page came with.
function CheckAndSubmitCFG(event, ident, row, edit, lower, upper) {
    var value = Number(edit.value.replace(",", "."));
    var message = "";
    if (edit.value.trim() === "" || isNaN(value))
        message = lower ? lower.strMsg : "";
    else if (lower && (lower.bIncl ? value < lower.dVal : value <= lower.dVal))
        message = lower.strMsg;
    else if (upper && (upper.bIncl ? value > upper.dVal : value >= upper.dVal))
        message = upper.strMsg;
    var shown = document.getElementById("message");
    if (message) {
        if (shown)
            shown.textContent = message + " (" + lower.dVal + " - " + upper.dVal + ")";
        edit.value = edit.defaultValue;
        return;
    }
    qvSend(event, ident, row);
}

// A link that sends an event of the page (language, add, back).
function qvEvent(event, parameter) {
    var form = document.forms[0];
    if (form.elements.QVSUBMITEVENTPAR)
        form.elements.QVSUBMITEVENTPAR.value = parameter || "";
    qvSend(event);
    return false;
}

document.addEventListener("DOMContentLoaded", function () {
    document.querySelectorAll("select[data-selected]").forEach(function (select) {
        (QVCombos[select.id] || []).forEach(function (item) {
            if (item.value === "")
                return;
            var option = new Option(item.text, item.value);
            option.disabled = !!item.disabled;
            select.add(option);
        });
        select.value = select.getAttribute("data-selected");
    });
});
