/*
 * Gives the toolkit a writable argv it can shorten in place, and opens displays on an application
 * context of its own. Open hands over the line's argc and argv, so Rest afterwards returns only
 * the words the toolkit left.
 */
#include "testing/xt_app.h"

#include <utility>

namespace testsupport {

CommandLine::CommandLine(std::vector<std::string> words) : words_(std::move(words)) {
    // The pointers lead into words_, so its strings must not be changed or moved after this.
    for (std::string &w : words_) pointers_.push_back(&w[0]);
    pointers_.push_back(nullptr);
    argc = static_cast<int>(words_.size());
}

std::vector<std::string> CommandLine::Rest() const {
    std::vector<std::string> rest;
    for (int i = 1; i < argc; i++) rest.push_back(pointers_[i]);
    return rest;
}

XtApp::XtApp() {
    static bool initialised = false;
    if (!initialised) {
        XtToolkitInitialize();
        initialised = true;
    }
    app = XtCreateApplicationContext();
}

XtApp::~XtApp() {
    if (app) XtDestroyApplicationContext(app);
}

Display *XtApp::Open(const std::string &server, const char *name, const char *cls,
                     CommandLine *line, XrmOptionDescRec *options, Cardinal option_count) {
    CommandLine own({name});
    if (!line) line = &own;
    display = XtOpenDisplay(app, server.c_str(), name, cls, options, option_count, &line->argc,
                            line->argv());
    return display;
}

}  // namespace testsupport
