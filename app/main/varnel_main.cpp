// The entry point of Varnel: one application object for the whole run.
#include "app/app.h"

int main(int argc, char** argv) {
    CVarnelApp app;
    SetApp(&app);
    int code = app.Run(argc, argv);
    SetApp(nullptr);
    return code;
}
