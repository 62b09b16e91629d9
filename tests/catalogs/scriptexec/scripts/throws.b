// An uncaught throw ends the run.
alert("before");
throw "boom";
alert("never");
