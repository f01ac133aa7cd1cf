// Test support: a toolkit application on a test server's display, opened as
// the program opens its own (the caller hands in the command line, the
// option table and the fallback resources it wants).
#pragma once

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

namespace testsupport {

// A command line as main() gets it: argc and a NULL-ended argv over words
// the object owns. The toolkit takes the words it knows out in place.
class CommandLine {
  public:
    explicit CommandLine(std::vector<std::string> words);
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    int argc = 0;
    char **argv() { return pointers_.data(); }
    // The words left after the program's name.
    std::vector<std::string> Rest() const;

  private:
    std::vector<std::string> words_;
    std::vector<char *> pointers_;
};

// An application context (the toolkit is initialised once per program),
// destroyed with its displays when the object goes.
class XtApp {
  public:
    XtApp();
    ~XtApp();
    XtApp(const XtApp &) = delete;
    XtApp &operator=(const XtApp &) = delete;

    // Opens the server's display for application `name` of class `cls`;
    // without a command line, argv is the name alone. The display, or NULL.
    Display *Open(const std::string &server, const char *name, const char *cls,
                  CommandLine *line = nullptr, XrmOptionDescRec *options = nullptr,
                  Cardinal option_count = 0);

    XtAppContext app = nullptr;
    Display *display = nullptr;
};

}  // namespace testsupport
