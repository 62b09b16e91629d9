#mode(ecma)
// Writes the page of the demo's two masks into a temporary file and
// answers its name. Each page's form sends the session id and the page
// step back, with the pressed button as the submit event.
var mask = getstring("DRALOTRANSFORM.DLG_ID", "");
var form = "<form action=\"/qvia\" method=\"get\">\n" +
           "<input type=\"hidden\" name=\"sessionid\" value=\"" + getstring("sessionid", "") + "\">\n" +
           "<input type=\"hidden\" name=\"stateid\" value=\"" + getstring("stateid", "") + "\">\n";
var body;
if (mask == "WELCOME")
    body = "<h1>Welcome</h1>\n<p>This page is the first mask of your session.</p>\n" + form +
           "<button name=\"QVSUBMITEVENT\" value=\"NEXT\">Next</button>\n</form>\n";
else
    body = "<h1>Choice</h1>\n<p>Page step " + getstring("stateid", "") + " of your session.</p>\n" +
           form + "<button name=\"QVSUBMITEVENT\" value=\"BACK\">Back</button>\n</form>\n";
var name = gettempfile("", "html");
writefile(name, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" +
                "<title>Varnel demo: " + mask + "</title>\n" +
                "<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n" + body +
                "</body>\n</html>\n");
return name;
