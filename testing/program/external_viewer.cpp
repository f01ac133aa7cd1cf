/*
 * Builds a heap-allocated viewer record marked external, its command cut to fit the fixed
 * viewerApp field, and frees it with the owning object.
 */
#include "testing/program/external_viewer.h"

#include <stdio.h>

#include "shell/viewers.h"

namespace testsupport {

ExternalViewer::ExternalViewer(const std::string &command) : record_(new ViewerRecord()) {
    snprintf(record_->viewerApp, sizeof record_->viewerApp, "%s", command.c_str());
    record_->presentation = VIEWER_PRESENT_EXTERNAL;
}

ExternalViewer::~ExternalViewer() { delete record_; }

const ViewerAccess *ProgramViewerAccess() { return &Viewers_Access; }

}  // namespace testsupport
