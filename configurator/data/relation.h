#pragma once
// Relations in the product hierarchy and the SQL texts they stand for.
//
// The hierarchy lies in two tables: QVTR_HIERARCHY holds one row per parent-child edge,
// QVTR_SHIERARCHY its transitive closure with distances. A relation names one way of walking
// from a node (its children, its leaves, its descendants within a distance range ...) and
// yields the sub-select that gives the idents of the nodes it reaches, in display order. The
// bulk loaders, the related-objects query, the search and the trees of the dialogs run it as
// a statement or put it inside "... in (<relation SQL>)".

#include "foundation/norq_string.h"

#include <vector>

// A text as it goes between single quotes of an SQL text: every single quote doubled.
CNorqString SqlEscapeQuotes(const CNorqString& text);
// A text as an SQL literal: single quotes around it, inner quotes doubled ('O''B').
CNorqString SqlQuoted(const CNorqString& text);
// Idents as an SQL list of quoted literals separated by commas ('a','b'); empty for none.
CNorqString SqlQuotedList(const std::vector<CNorqString>& idents);

class CRelation {
public:
    enum Kind : int {
        TR_CHILD = 0,
        TR_LEAVES = 1,
        TR_PARENT = 2,
        TR_ANCESTORS = 3,
        TR_DESCENDANTS = 4,
        TR_DESCENDANTSNONLEAVES = 5,
        TR_SIBLINGS = 6,
        TR_CHILDNONLEAVES = 7, // reached by number only
        TR_DESCENDANTSNONMATS = 8,
        TR_CHILDNONMATS = 9,
    };

    // The kind constructor sets the distance range of TR_DESCENDANTS to every distance
    // (0 to the largest long), so a relation made by number needs no further setting.
    explicit CRelation(int kind = TR_CHILD);
    // A relation by name with its distance range as texts (read as atol reads them).
    CRelation(const CNorqString& name, const CNorqString& minimum, const CNorqString& maximum);
    virtual ~CRelation() = default;
    CRelation(const CRelation&) = default;
    CRelation& operator=(const CRelation&) = default;

    // The kind of a name, compared byte for byte; an unknown name acts as TR_CHILD. Names can
    // come from submitted values, so unknown ones are not remembered.
    static int KindFromName(const CNorqString& name);

    // The relation's statement for a node: the ident goes in with its quotes doubled; the
    // exclusion clause is empty without excluded idents. Empty for a kind outside 0 to 9.
    CNorqString BuildSQL(const CNorqString& ident) const;

    int m_kind;
    long m_minDistance;
    long m_maxDistance;
    // An SQL list of quoted idents ('a','b'), as SqlQuotedList makes it; empty for none.
    CNorqString m_excluded;
};
