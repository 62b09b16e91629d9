#mode(ecma)
// The page of the mask that the session asks for, built by the page run
// of a page object into a temporary file; the answer names the file.
function Page() {
    this.m_DialogId = getstring("DRALOTRANSFORM.DLG_ID", "");
    this.m_pathInFile = getstring("DRALOTRANSFORM.INFILE", "");
    this.m_pathOutFile = gettempfile("", "htm");
}
Page.prototype.build = function () { return draloxmlparser(); };
return new Page().build();
