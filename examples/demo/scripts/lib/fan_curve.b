#mode(full-ecma)
// The fan curve of a configuration: pressure over air flow from the fan
// laws (flow grows with speed and the cube of the diameter, pressure with
// the square of both); the EC motor gives 10 % more, the grille costs 5 %.
// Draws it with the chart plug-in and answers the PNG file's name.
function drawFanCurve(diameterMm, speed, ec, grille, flowTitle, pressureTitle) {
    var d = diameterMm / 1000;
    var flowMax = 57 * speed * d * d * d;
    var pressureMax = 0.00077 * speed * speed * d * d * (ec ? 1.1 : 1) * (grille ? 0.95 : 1);
    // The plug-in reads the description from a path of the whole store; it
    // writes the chart's ranges back there, so each drawing starts afresh
    // (delete, like the other store functions, takes a key and its context).
    var session = getstring("sessionid", "");
    var chart = "ROOT.DEMO_CHARTS." + session;
    delete session, "ROOT.DEMO_CHARTS";
    setint("PIC_WIDTH", chart, 480);
    setint("PIC_HEIGHT", chart, 300);
    setstring("LABEL_X", chart, flowTitle);
    setstring("LABEL_Y", chart, pressureTitle);
    setstring("X_FORMAT", chart, "%.0f");
    setstring("Y_FORMAT", chart, "%.0f");
    for (var i = 0; i <= 20; i++) {
        var q = flowMax * i / 20;
        setdouble("X", chart + ".DATA[0].DATA[" + i + "]", q);
        setdouble("Y", chart + ".DATA[0].DATA[" + i + "]",
                  pressureMax * (1 - (q / flowMax) * (q / flowMax)));
    }
    var plot = new Quorvia.plugin.qvplot();
    var file = plot.plotImage(chart);
    delete session, "ROOT.DEMO_CHARTS";
    return file;
}
