#mode(full-ecma)
// The request handler: sees every request that no file answers before the
// session's pages do. It answers /quotation?sessionid=... with the
// quotation of that session's project as an RTF download; everything else
// (0) goes on to the pages. The download is made for the session the id
// names and only for a session that exists: no folder of temporary files
// is published.
if (this.URL_PATH != "/quotation")
    return 0;
var asked = "";
var fields = this.URL_PARAM.split("&");
for (var i = 0; i < fields.length; i++)
    if (fields[i].indexOf("sessionid=") == 0)
        asked = fields[i].substr(10);
// The handler runs below the session the request names, or below a default
// path whose session id is not the one asked for.
if (asked == "" || getstring("sessionid", "") != asked)
    return 404;
// The project print of the sales version: DocTemplates/QUOT.rtf with a row
// of DocTemplates/PositionList_quot.rtf per position, into a temporary file.
specialexec("QV_ProjectPrint");
var file = getstring("PROJECT.SETTINGS.LAST_PROJECT_PRINT_FILE", "");
if (file == "" || !fileexists(file))
    return 500;
this.RESULT = readfile(file);
deletefiles(file, false);
this.MIMETYPE = "application/rtf";
this.ADDITIONAL_HEADER = "Content-Disposition: attachment; filename=\"quotation.rtf\"\r\n";
return 1;
