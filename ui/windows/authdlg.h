// The credentials dialogs of Basic and Digest authentication, handed to the
// two handlers at start-up (WIN_Install).
#pragma once

#include "protocols/authdialog.h"

extern const AuthDialogOps AUTHDLG_BasicOps;
extern const AuthDialogOps AUTHDLG_DigestOps;
