// Test support: an external viewer record as the viewers file keeps it, and
// the access to such records the program installs in the request engine, for
// the conductor's tests of viewers run over real loads.
#pragma once

#include <string>

struct ViewerAccess;
struct ViewerRecord;

namespace testsupport {

// A record whose presentation is "external": `command` runs the viewer,
// with "%s" standing for the file's path. It is registered nowhere; the
// test hands record() to the MIME registries and takes it back out.
class ExternalViewer {
  public:
    explicit ExternalViewer(const std::string &command);
    ~ExternalViewer();
    ExternalViewer(const ExternalViewer &) = delete;
    ExternalViewer &operator=(const ExternalViewer &) = delete;

    ViewerRecord *record() { return record_; }

  private:
    ViewerRecord *record_;
};

// How the request engine reads those records (CD_SetViewerAccess).
const ViewerAccess *ProgramViewerAccess();

}  // namespace testsupport
