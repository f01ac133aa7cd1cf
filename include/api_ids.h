// Interface ids and the result codes shared by every handler and the conductor.
#pragma once

#include <cstdint>

// Interface ids: a table of operations is found in a handler's ApiEntry list
// (or a document's or view's Query answer) by one of these numbers.
enum ApiId : int32_t {
    API_ID_STREAM = 0x2000,    // API_Stream: a data sink
    API_ID_REQUEST = 0x2001,   // API_Request: request services of the conductor
    API_ID_DOCUMENT = 0x2002,  // API_Document: a loaded document
    API_ID_VIEW = 0x2003,      // API_View: a view of a document
    API_ID_URL = 0x2005,       // API_URL: a URL handler
    API_ID_NET = 0x2006,       // API_Net: a net handler
    API_ID_OPTIONS = 0x200C,   // API_Options: a handler's options
    API_ID_AUTH = 0x200D,      // API_Auth: an authentication hook
    API_ID_DIALOG = 0x200F,    // API_Dialog: the dialog request queue
    API_ID_SYSTEM = 0x2010,    // API_System: display services
    API_ID_OUTPUT = 0x2012,    // API_Output: an output handler
    API_ID_UPLOAD = 0x2015,    // API_Upload: a byte stream (request bodies)
};

// Result codes. Success is 1 (or a positive count) unless a slot says
// otherwise; every failure is negative and each conductor-wide code has an
// error page of its own. The FTP codes below have none: they are shown on
// the page of RC_FAIL with their number. -2001 to -2006 are the SSL
// engine's own results, which only its net handler turns into these codes.
enum ResultCode : int32_t {
    RC_OK = 1,
    RC_FAIL = -1,  // unknown or unspecified; also "not now"
    // A call made in a state that cannot take it: a handler not initialised,
    // or a step pushed while no cooperative step runs. It shares RC_FAIL's
    // number (and error page): the caller may try again in the right state.
    // Handlers answer -1 for "not now" and a load failing so shows the page
    // of -1, so the number is one that components and users see.
    RC_WRONG_STATE = -1,
    RC_BAD_ARGUMENT = -2,
    RC_LOW_MEMORY = -3,
    RC_ABORTED = -5,
    RC_BAD_HEADER = -6,
    RC_MISSING_SERVICE_API = -9,
    RC_MISSING_REQUEST_API = -10,
    RC_MULTIPLE_INIT = -11,
    RC_DNS_FAILURE = -12,
    RC_CONNECT_FAILURE = -13,
    RC_NETWORK_ERROR = -14,
    RC_BAD_INPUT_STREAM = -15,
    RC_DATASINK_REQUEST_FAILED = -16,
    RC_DATASINK_NEW_FAILED = -17,
    RC_INVALID_REDIRECT = -18,
    RC_UNKNOWN_SERVER_ERROR = -19,
    RC_UNREADABLE_ADDRESS = -20,  // the URL's host or port cannot be read
    // A local file could not be opened. Its number stays clear of -300 to
    // -599, where an HTTP status is shown by its own number.
    RC_FILE_NOT_OPENED = -21,
    // A URL too long for where it must go: refused, never cut.
    RC_URL_TOO_LONG = -22,
    RC_FTP_UNEXPECTED_REPLY = -1200,  // an FTP reply code the step does not take
    RC_FTP_ACCOUNT_REQUIRED = -1202,  // the FTP server asks for an account (332)
    RC_FTP_LOGIN_REFUSED = -1203,     // the FTP login was refused (530)
    RC_POST_MISSING_FROM = -1300,
    RC_POST_MISSING_NEWSGROUP = -1301,
    RC_POST_MISSING_SUBJECT = -1302,
    RC_POST_INVALID_NEWSGROUP = -1303,
    RC_POST_NOT_ALLOWED = -1304,
    RC_POST_GREETING_FAILED = -1305,
    RC_POST_INVALID_URL = -1306,
    // A URL that cannot go to its server as it stands (a NUL or a line
    // break decoded from it); its page says "An invalid URL was specified."
    RC_INVALID_URL = RC_POST_INVALID_URL,
    RC_UNKNOWN_URL = -65538,   // no URL handler for the scheme
    RC_INTERNAL_URL = -65539,  // the "ostrel:" handler could not serve the URL
};
