#mode(ecma)
// The language links: the texts of every page (masks, configurator rows and
// values, the system's messages) come from the translation table in the
// chosen language. Only languages of the table are taken.
var language = getstring("QVSUBMITEVENTPAR", "");
if (haslanguage(language))
    changelanguage(language);
