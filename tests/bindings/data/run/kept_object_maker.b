var g = _global();
g.re = new RegExp("(a)", "g");
alert "made";
