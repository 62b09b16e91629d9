// The submitted values of a mask stored where the catalogue expects them.
//
// Each control of a mask is a row of the catalogue's named statement
// DLG_OUT_VARS (control id, store variable, usage, format); table controls
// are described column by column by TABLE_SUBMIT. The constructor does all
// the work: it reads the rows, stores the table cells (and erases the cell
// parameters from the request map) and then every other submitted value.
//
// Request names are read as outside names: they address the session's
// sub-tree only. "*.path" stores below the session, "*R.path" at an
// absolute path only when a DLG_OUT_VARS row of the mask declares that
// name, and "**.a.b.prop" sets a property of the script object at the
// dotted name path a.b (never evaluated).
#pragma once

#include "foundation/norq_string.h"
#include "server/request_params.h"

#include <map>
#include <vector>

class IRecSet;

class QVStorageSubmit {
public:
    QVStorageSubmit(const CNorqString& storagePath, RequestParameterMap& parameters);
    virtual ~QVStorageSubmit();
    QVStorageSubmit(const QVStorageSubmit&) = delete;
    QVStorageSubmit& operator=(const QVStorageSubmit&) = delete;

    // Stores one submitted value; false when nothing describes the name.
    virtual bool SubmitValue(const CNorqString& name, const CNorqString& value);

    // One DLG_OUT_VARS row: the column texts by lower-case column name.
    using ControlRow = std::map<CNorqString, CNorqString>;
    bool SubmitZTable(const ControlRow& row);

private:
    // The control's store key: storage path, PROG_CONTEXT, PROG_VAR.
    CNorqString StoreKey(const ControlRow& row) const;
    // The TABLE_SUBMIT rows for a control (variable TABLEID).
    struct Column {
        CNorqString controlType, value;
        int index = 0;
    };
    std::vector<Column> TableColumns(const ControlRow& row) const;
    void SubmitTable(const ControlRow& row);
    void SubmitTransposedTable(const ControlRow& row);
    void CallBuilder(const char* name, const ControlRow& row);
    // Takes and erases a request parameter; false when absent.
    bool TakeParameter(const CNorqString& name, CNorqString& value);
    // Stores a text at a program path below the session, as an outside name.
    static bool StoreText(const CNorqString& path, const CNorqString& text);

    CNorqString m_path;
    RequestParameterMap& m_parameters;
    CNorqString m_mask;
    std::map<CNorqString, ControlRow> m_controls; // by value_ctrl_id
    std::vector<ControlRow> m_rows;               // in result order
};

// The GUI builder extensions ("CFGTABLE", "UNITTABLE") that take the
// submitted cells of their table controls; installed by the GUI library.
// Called with the extension name, the session path, the control row and the
// request parameters; false when no extension of the name exists.
using BuilderSubmitHook = bool (*)(const CNorqString& name, const CNorqString& sessionPath,
                                   const std::map<CNorqString, CNorqString>& row,
                                   RequestParameterMap& parameters);
void SetBuilderSubmitHook(BuilderSubmitHook hook);

// The search-profile forms of the submitted mask take their submitted
// values; installed by the GUI library when it keeps a search-profile
// builder. Called with the session path, the mask and the request
// parameters once the mask's own controls are stored.
using ProfileFormsSubmitHook = void (*)(const CNorqString& sessionPath, const CNorqString& mask,
                                        const RequestParameterMap& parameters);
void SetProfileFormsSubmitHook(ProfileFormsSubmitHook hook);

// A value of a combobox cell goes to "x.UNIT" when its column fills "x.UNITS".
CNorqString ComboboxTarget(const CNorqString& value);
