// The conductor's own data sinks: the save-to-file sink, which writes a
// response to the file its "X-File-Name" header names, and the no-viewer
// adaptor, which holds a response of a type nothing can show while the
// "Unknown Type" file selection asks the user where to save it.
#pragma once

#include <cstdint>

#include "include/api_stream.h"

struct HeaderList;
struct SaveFileAdaptor;

extern const API_Stream CD_SaveFileApi;
// The same sink for a download into the download folder: a file already
// there is never replaced; the new one gets a free numbered name.
extern const API_Stream CD_DownloadFileApi;
extern const API_Stream CD_NoViewerApi;

// The "Unknown Type" file selection, built by the window code. Build opens
// it over the window whose document area is `windowId`, proposing
// `suggestedName` (may be empty), and answers later, exactly once, through
// SAVEFILE_Answer with the adaptor. 1 and *dialog, or negative.
struct UnknownTypeDialog {
    int (*Build)(void *windowId, const char *suggestedName, SaveFileAdaptor *adaptor,
                 void **dialog);
    // Takes the dialog down (after its answer, or when the queue closes it).
    void (*Destroy)(void *dialog);
};
// The Motif file selection, in use unless another dialog is installed.
extern const UnknownTypeDialog SAVEFILE_MotifDialog;
// Installs the dialog (NULL restores the Motif one).
void SAVEFILE_SetDialog(const UnknownTypeDialog *dialog);

// The dialog's answer: OK with the chosen file name, or Cancel (NULL or an
// empty name). The dialog is destroyed and the adaptor goes on.
void SAVEFILE_Answer(SaveFileAdaptor *adaptor, const char *path);
