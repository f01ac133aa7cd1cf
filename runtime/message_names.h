// The names of the message numbers that the code names, in one list so that a
// name means one text everywhere: MSG(name, number) declares MSG_<name> as
// that number of the table in messages.cpp. The list is sorted by number and
// gives each number one name. Some names start a run of texts read by offset:
// TEXT_COLOR 249-252 (the colour labels), LETTER 215-220 (the paper sizes),
// VERY_SMALL 283-287 (the font sizes), PICKER_TEXT 292-295 (the colour
// picker's names) and FIRST_TYPE 309-318 (the save dialog's file types).
// HELP_NEW_WINDOW starts the commands' status helps, one a command code in
// code order (the tool bar reads them so); each KEY_ accelerator is followed
// by the text the menu shows for it; FIRST_OPTION_LINE to LAST_OPTION_LINE
// are the lines of the usage text. PREFS_DISPLAY to PREFS_MISC are the
// Preferences pages' labels in the selector's order.
#ifndef OSTREL_RUNTIME_MESSAGE_NAMES_H
#define OSTREL_RUNTIME_MESSAGE_NAMES_H

// Turns two lists of names into typed compile-time constants, so that code can pass a message
// about by name but cannot make one from a bare integer. Each list takes a macro as its argument
// and is expanded twice: inside MessageTable, where the private constructors can be reached, and
// again at namespace scope, where each constant is a copy of the table's member. A run pairs its
// first message with a length, and MSG_InRun turns a run and an offset into a message, checking
// the bounds. A new entry in a list therefore needs no other edit here, but the first text of a
// run must be in the name list.
#define MSG_NAME_LIST(MSG)              \
    MSG(CANCEL, 1)                      \
    MSG(OK, 2)                          \
    MSG(DELETE, 3)                      \
    MSG(EDIT, 4)                        \
    MSG(CLOSE, 5)                       \
    MSG(URL, 6)                         \
    MSG(EXPORT, 7)                      \
    MSG(GO_TO_BUTTON, 8)                \
    MSG(GO_TO, 9)                       \
    MSG(REALM, 14)                      \
    MSG(USER_NAME, 15)                  \
    MSG(PASSWORD, 16)                   \
    MSG(BROWSE, 20)                     \
    MSG(SET, 21)                        \
    MSG(HELP_NEW_WINDOW, 34)            \
    MSG(HELP_OPEN_URL, 35)              \
    MSG(HELP_OPEN_LOCAL, 36)            \
    MSG(HELP_CLOSE, 37)                 \
    MSG(HELP_SAVE_AS, 39)               \
    MSG(HELP_PRINT, 40)                 \
    MSG(HELP_PRINTER_SETUP, 42)         \
    MSG(HELP_EXIT, 43)                  \
    MSG(HELP_SELECT_ALL, 47)            \
    MSG(HELP_FIND, 48)                  \
    MSG(HELP_FIND_AGAIN, 49)            \
    MSG(HELP_VIEW_SOURCE, 50)           \
    MSG(HELP_PREFERENCES, 51)           \
    MSG(HELP_BACK, 52)                  \
    MSG(HELP_FORWARD, 53)               \
    MSG(HELP_HOME, 54)                  \
    MSG(HELP_HISTORY, 55)               \
    MSG(HELP_HOTLIST, 56)               \
    MSG(HELP_ADD_TO_HOTLIST, 57)        \
    MSG(HELP_LOAD_MISSING_IMAGES, 58)   \
    MSG(HELP_RELOAD, 59)                \
    MSG(HELP_TILE, 60)                  \
    MSG(HELP_CASCADE, 61)               \
    MSG(HELP_RAISE_WINDOW, 62)          \
    MSG(HELP_ABOUT, 63)                 \
    MSG(HELP_HELP_PAGE, 64)             \
    MSG(HELP_HELPERS, 66)               \
    MSG(SUPPORT, 73)                    \
    MSG(VERSION, 74)                    \
    MSG(ABOUT_TITLE, 75)                \
    MSG(BLUE, 76)                       \
    MSG(GREEN, 77)                      \
    MSG(RED, 78)                        \
    MSG(COLOR_TITLE, 80)                \
    MSG(DESCRIPTION, 81)                \
    MSG(MIME_TYPE, 82)                  \
    MSG(SUFFIXES, 83)                   \
    MSG(ENCODING, 84)                   \
    MSG(ENCODING_BINARY, 85)            \
    MSG(ENCODING_TEXT, 86)              \
    MSG(HOW, 87)                        \
    MSG(HOW_BUILTIN, 88)                \
    MSG(HOW_QAP, 89)                    \
    MSG(HOW_EXTERN, 90)                 \
    MSG(HOW_SAVE, 91)                   \
    MSG(HOW_SAVE_EXTERN, 92)            \
    MSG(APPLICATION, 93)                \
    MSG(BROWSE_SPACED, 94)              \
    MSG(SELECT_HELPER, 95)              \
    MSG(CONFIGURE_TITLE, 96)            \
    MSG(TITLE_LABEL, 97)                \
    MSG(CANCEL_PADDED, 98)              \
    MSG(NOT_LOCATED, 99)                \
    MSG(EMPTY_STRING, 100)              \
    MSG(NOT_FOUND, 101)                 \
    MSG(EDITOR_TITLE, 102)              \
    MSG(ERROR_LINE, 104)                \
    MSG(ERRORS_TITLE, 105)              \
    MSG(NO_MEMORY_FIRST, 106)           \
    MSG(NO_MEMORY_GROW, 107)            \
    MSG(NO_MEMORY_TEXTS, 108)           \
    MSG(START_FROM_TOP, 109)            \
    MSG(MATCH_CASE, 110)                \
    MSG(TEXT_TO_FIND, 111)              \
    MSG(EMPTY_SEARCH, 112)              \
    MSG(FIND_TITLE, 113)                \
    MSG(ADD, 114)                       \
    MSG(BUILTIN_SUPPORT, 115)           \
    MSG(HELPERS_TITLE, 116)             \
    MSG(CONFIGURE_FILE_TYPE, 117)       \
    MSG(EXPORT_HOTLIST_TITLE, 119)      \
    MSG(HOTLIST_WINDOW_TITLE, 120)      \
    MSG(MESSAGE_TITLE, 130)             \
    MSG(NO, 131)                        \
    MSG(YES, 132)                       \
    MSG(MENU_FILE, 133)                 \
    MSG(MENU_NEW_WINDOW, 134)           \
    MSG(KEY_NEW_WINDOW, 135)            \
    MSG(MENU_OPEN_URL, 137)             \
    MSG(KEY_OPEN_URL, 138)              \
    MSG(MENU_OPEN_LOCAL, 140)           \
    MSG(KEY_OPEN_LOCAL, 141)            \
    MSG(KEY_CLOSE, 143)                 \
    MSG(MENU_SAVE_AS, 145)              \
    MSG(KEY_SAVE_AS, 146)               \
    MSG(MENU_PRINT, 148)                \
    MSG(KEY_PRINT, 149)                 \
    MSG(MENU_PRINTER_SETUP, 152)        \
    MSG(MENU_EXIT, 153)                 \
    MSG(KEY_EXIT, 154)                  \
    MSG(MENU_EDIT, 156)                 \
    MSG(MENU_SELECT_ALL, 163)           \
    MSG(KEY_SELECT_ALL, 164)            \
    MSG(MENU_FIND, 166)                 \
    MSG(KEY_FIND, 167)                  \
    MSG(MENU_FIND_AGAIN, 169)           \
    MSG(KEY_FIND_AGAIN, 170)            \
    MSG(MENU_VIEW_SOURCE, 172)          \
    MSG(MENU_PREFERENCES, 173)          \
    MSG(MENU_HELPERS, 174)              \
    MSG(MENU_NAVIGATE, 179)             \
    MSG(MENU_BACK, 180)                 \
    MSG(KEY_BACK, 181)                  \
    MSG(MENU_FORWARD, 183)              \
    MSG(MENU_HOME, 184)                 \
    MSG(MENU_HISTORY, 185)              \
    MSG(KEY_HISTORY, 186)               \
    MSG(MENU_HOTLIST, 188)              \
    MSG(KEY_HOTLIST, 189)               \
    MSG(MENU_ADD_TO_HOTLIST, 191)       \
    MSG(MENU_LOAD_MISSING_IMAGES, 192)  \
    MSG(MENU_RELOAD, 193)               \
    MSG(KEY_RELOAD, 194)                \
    MSG(MENU_WINDOWS, 196)              \
    MSG(MENU_TILE, 197)                 \
    MSG(MENU_CASCADE, 198)              \
    MSG(MENU_HELP, 199)                 \
    MSG(MENU_HELP_PAGE, 200)            \
    MSG(MENU_ABOUT, 201)                \
    MSG(WELCOME_PRODUCT, 202)           \
    MSG(OPEN_LOCAL_TITLE, 203)          \
    MSG(ENTER_URL, 204)                 \
    MSG(CLEAR, 205)                     \
    MSG(OPEN_URL_TITLE, 206)            \
    MSG(PRINT_COMMAND, 207)             \
    MSG(PRINT_SPOOLER, 208)             \
    MSG(PAGE_MARGINS, 209)              \
    MSG(PAGE_HEADERS, 210)              \
    MSG(PAGE_FOOTERS, 211)              \
    MSG(PAPER_SIZE, 213)                \
    MSG(LETTER, 215)                    \
    MSG(TOP, 221)                       \
    MSG(LEFT, 222)                      \
    MSG(BOTTOM, 223)                    \
    MSG(RIGHT, 224)                     \
    MSG(CUSTOM, 225)                    \
    MSG(PRINT_SETUP_TITLE, 233)         \
    MSG(PREFS_DISPLAY, 234)             \
    MSG(PREFS_FONTS, 235)               \
    MSG(PREFS_COLORS, 236)              \
    MSG(PREFS_PRINTING, 237)            \
    MSG(PREFS_CACHE, 238)               \
    MSG(PREFS_PROXIES, 239)             \
    MSG(PREFS_MISC, 240)                \
    MSG(PROGRESSIVE_DISPLAY, 241)       \
    MSG(REFORMAT_ONCE, 242)             \
    MSG(REFORMAT_EACH, 243)             \
    MSG(IMAGE_DISPLAY, 244)             \
    MSG(AUTO_LOAD, 245)                 \
    MSG(PROGRESSIVE, 246)               \
    MSG(DITHER, 247)                    \
    MSG(PRIVATE_COLORMAP, 248)          \
    MSG(TEXT_COLOR, 249)                \
    MSG(IGNORE, 253)                    \
    MSG(FONT_SIZE, 254)                 \
    MSG(HEADER_FONT_SIZE, 255)          \
    MSG(NORMAL_FONT, 256)               \
    MSG(HEADER_FONT, 257)               \
    MSG(MONO_FONT, 258)                 \
    MSG(CACHE_DIRECTORY, 259)           \
    MSG(CACHE_SIZE, 260)                \
    MSG(CURRENT_SIZE, 261)              \
    MSG(FLUSH, 262)                     \
    MSG(VERIFY, 263)                    \
    MSG(FLUSH_ON_EXIT, 264)             \
    MSG(HTTP_PROXY, 265)                \
    MSG(HTTP_PREFIX, 266)               \
    MSG(GOPHER_PROXY, 267)              \
    MSG(FTP_PROXY, 269)                 \
    MSG(BYPASS, 271)                    \
    MSG(SOCKS, 272)                     \
    MSG(HOME_PAGE, 273)                 \
    MSG(EMAIL_ADDRESS, 274)             \
    MSG(EMAIL_SERVER, 275)              \
    MSG(NEWS_SERVER, 276)               \
    MSG(DOWNLOAD, 277)                  \
    MSG(LANGUAGE, 279)                  \
    MSG(SHOW_TOOLBAR, 280)              \
    MSG(SERVER_MESSAGES, 281)           \
    MSG(UNDERLINE, 282)                 \
    MSG(VERY_SMALL, 283)                \
    MSG(ALWAYS, 288)                    \
    MSG(ONCE, 289)                      \
    MSG(NEVER, 290)                     \
    MSG(CONNECTIONS, 291)               \
    MSG(PICKER_TEXT, 292)               \
    MSG(PREFERENCES, 296)               \
    MSG(FORMAT_LABEL, 299)              \
    MSG(PLAIN_TEXT, 300)                \
    MSG(POSTSCRIPT, 302)                \
    MSG(FORMAT_BINARY, 303)             \
    MSG(REPLACE, 304)                   \
    MSG(SAVE_AS_TITLE, 305)             \
    MSG(NAME_LABEL, 306)                \
    MSG(INVALID_NAME, 307)              \
    MSG(FILE_TYPE, 308)                 \
    MSG(FIRST_TYPE, 309)                \
    MSG(SELECT_FILE, 319)               \
    MSG(WELCOME_TO, 320)                \
    MSG(HEADING, 321)                   \
    MSG(SAVE, 322)                      \
    MSG(NO_MEMORY_STARTUP, 323)         \
    MSG(NO_MEMORY_SYSTEM_INFO, 324)     \
    MSG(LOG_REPLACED, 325)              \
    MSG(DUMP_OS_INFO, 327)              \
    MSG(SAVE_TITLE, 328)                \
    MSG(SUPPORT_TITLE, 329)             \
    MSG(COLOURS, 330)                   \
    MSG(EXPORT_HISTORY_TITLE, 332)      \
    MSG(HISTORY_WINDOW_TITLE, 333)      \
    MSG(REFUSED_SCHEME, 338)            \
    MSG(REFUSED_LOGIN, 339)             \
    MSG(CANNOT_OPEN_DISPLAY, 341)       \
    MSG(INIT_CURSORS, 371)              \
    MSG(NO_CURSOR_FOREGROUND, 374)      \
    MSG(NO_CURSOR_BACKGROUND, 375)      \
    MSG(NO_CURSOR_SIZE, 376)            \
    MSG(NO_WAIT_PARTIAL_CURSOR, 377)    \
    MSG(NO_WAIT_LINK_CURSOR, 378)       \
    MSG(NO_LINK_CURSOR, 379)            \
    MSG(NO_ARROW_CURSOR, 380)           \
    MSG(NO_DISABLED_CURSOR, 381)        \
    MSG(POPUP_CLONE_WINDOW, 413)        \
    MSG(POPUP_SET_HOME, 414)            \
    MSG(POPUP_LOAD_MISSING, 415)        \
    MSG(POPUP_OPEN_IMAGE, 416)          \
    MSG(POPUP_SAVE_IMAGE, 417)          \
    MSG(POPUP_OPEN_LINK, 418)           \
    MSG(POPUP_OPEN_LINK_NEW, 419)       \
    MSG(POPUP_SAVE_LINK, 420)           \
    MSG(POPUP_ADD_LINK, 421)            \
    MSG(NO_VISUAL, 425)                 \
    MSG(NO_8_BIT_TRYING_1, 426)         \
    MSG(NO_1_BIT_VISUAL, 427)           \
    MSG(NO_24_BIT_TRYING_8, 428)        \
    MSG(USING_TRUE_COLOR_24, 429)       \
    MSG(USING_DIRECT_COLOR_24, 430)     \
    MSG(USING_PSEUDO_COLOR_8, 431)      \
    MSG(USING_GRAY_SCALE_8, 432)        \
    MSG(USING_GRAY_SCALE_1, 433)        \
    MSG(USING_STATIC_GRAY_1, 434)       \
    MSG(USING_DEFAULT_VISUAL, 435)      \
    MSG(VISUALS_DIFFER, 436)            \
    MSG(VISUAL_NUMBERS, 437)            \
    MSG(PRIVATE_COLORMAP_NEEDED, 438)   \
    MSG(WELCOME_X, 439)                 \
    MSG(X_PROTOCOL, 440)                \
    MSG(X_SERVER_VENDOR, 441)           \
    MSG(X_DISPLAY_SIZE, 442)            \
    MSG(INIT_X, 444)                    \
    MSG(SHOW_SPLASH, 445)               \
    MSG(INIT_PREFS, 448)                \
    MSG(LOADING_PREFS, 449)             \
    MSG(INIT_WINDOW_GRAVITY, 452)       \
    MSG(INIT_DEFAULT_FILES, 455)        \
    MSG(INIT_HOTLIST, 457)              \
    MSG(INIT_HISTORY, 458)              \
    MSG(INIT_WAIT, 460)                 \
    MSG(INIT_TOOLBAR, 461)              \
    MSG(INIT_DOCUMENT_MENU, 462)        \
    MSG(INIT_DISK_CACHE, 463)           \
    MSG(CLOSE_SPLASH, 467)              \
    MSG(NO_HELP_DIRECTORY, 471)         \
    MSG(SET_HELP_PATH, 472)             \
    MSG(EXIT_QUESTION, 475)             \
    MSG(CLOSE_QUESTION, 476)            \
    MSG(LINK_PREFIX, 479)               \
    MSG(NO_LINK, 480)                   \
    MSG(IMAGE_PREFIX, 481)              \
    MSG(NO_TEMP_PREFS, 487)             \
    MSG(CANNOT_SPOOL, 492)              \
    MSG(MARGINS_CROSS_X, 495)           \
    MSG(MARGINS_CROSS_Y, 496)           \
    MSG(FIRST_OPTION_LINE, 505)         \
    MSG(LAST_OPTION_LINE, 521)          \
    MSG(USAGE, 522)                     \
    MSG(WM_INVALID_WINDOW, 523)         \
    MSG(WM_QUERY_TREE_FAILED, 524)      \
    MSG(WM_NULL_PARENT, 525)            \
    MSG(WM_FIRST_CHILD_FAILED, 526)     \
    MSG(WM_SECOND_CHILD_FAILED, 527)    \
    MSG(WM_FRAMES_MAY_BE_WRONG, 528)    \
    MSG(WM_ATTRIBUTES_FAILED, 529)      \
    MSG(NO_MEMORY_WINDOW_MENU, 541)     \
    MSG(BASIC_AUTH_TITLE, 544)          \
    MSG(DIGEST_AUTH_TITLE, 560)         \
    MSG(SEND, 571)                      \
    MSG(TO_LABEL, 572)                  \
    MSG(FILTER, 578)                    \
    MSG(DIRECTORIES, 579)               \
    MSG(FILES, 580)                     \
    MSG(SELECTION, 581)                 \
    MSG(SERVER_ANSWERED, 585)           \
    MSG(TOO_MANY_REDIRECTS, 586)        \
    MSG(REDIRECT_FTP_LOGIN, 587)        \
    MSG(REDIRECT_REFUSED_SCHEME, 588)   \
    MSG(VIEWER_COMMAND_TOO_LONG, 589)   \
    MSG(CERT_NO_ROOTS, 590)             \
    MSG(CERT_NO_CA_LIST, 591)           \
    MSG(CERT_NO_CRL_LIST, 592)          \
    MSG(CERT_NO_MEMORY, 593)            \
    MSG(CERT_NO_CERTIFICATE, 594)       \
    MSG(CERT_NO_PUBLIC_KEY, 595)        \
    MSG(CERT_NO_PRIVATE_KEY, 596)       \
    MSG(CERT_KEY_FILE_NAME, 597)        \
    MSG(CERT_KEY_FILE_DATA, 598)        \
    MSG(CERT_UNKNOWN_FORMAT, 599)       \
    MSG(CERT_NO_FILE, 600)              \
    MSG(CERT_CANNOT_LOAD, 601)          \
    MSG(CERT_NO_NAME, 602)              \
    MSG(CERT_SETTINGS, 603)             \
    MSG(CERT_INTERNAL, 604)             \
    MSG(CERT_INTERFACE_FAILED, 605)     \
    MSG(CERT_CODE, 606)                 \
    MSG(CERT_WHILE, 607)                \
    MSG(HOME_TOO_LONG, 608)             \
    MSG(HOME_EMPTY, 609)                \
    MSG(HOME_RELATIVE, 610)             \
    MSG(HOME_UNUSABLE, 611)             \
    MSG(DEFAULT_NOT_COPIED, 612)        \
    MSG(NOT_A_REGULAR_FILE, 613)        \
    MSG(DEFAULT_TOO_LARGE, 614)         \
    MSG(PRINT_PAGES, 615)               \
    MSG(ALL_PAGES, 616)                 \
    MSG(PAGE_RANGE, 617)                \
    MSG(FROM_PAGE, 618)                 \
    MSG(COPIES, 619)                    \
    MSG(SIGNALLED_EXIT, 620)            \
    MSG(CANNOT_WATCH_SIGNALS, 621)      \
    MSG(LOST_X_SERVER, 622)             \
    MSG(X_ERROR, 623)                   \
    MSG(SOCKS_NO_IDENTD, 624)           \
    MSG(SOCKS_BAD_USER, 625)            \
    MSG(INIT_DISPLAY_COLORS, 626)       \
    MSG(COPIED_COLORMAP, 627)           \
    MSG(NO_LOCAL_WIDTHS, 628)           \
    MSG(NO_FONT_SCALING, 629)           \
    MSG(LOCAL_FILE_MISSING, 630)        \
    MSG(LOCAL_FILE_DENIED, 631)         \
    MSG(LOCAL_FILE_PIPE, 632)           \
    MSG(LOCAL_FILE_DEVICE, 633)         \
    MSG(LOCAL_FILE_SOCKET, 634)         \
    MSG(LOCAL_FILE_FOLDER, 635)         \
    MSG(LOCAL_FILE_OTHER_KIND, 636)     \
    MSG(LOCAL_FILE_FAILED, 637)         \
    MSG(LEFTOVER_REMOVED, 638)          \
    MSG(FONT_DPI, 639)                  \
    MSG(DEFAULT_SETTINGS, 640)          \
    MSG(MEMORY_ONLY, 641)               \
    MSG(HOME_READ_ONLY, 642)            \
    MSG(CACHE_NOT_MADE, 643)            \
    MSG(CACHE_UNUSABLE, 644)            \
    MSG(CACHE_OTHER_OWNER, 645)         \
    MSG(CACHE_OPEN_TO_OTHERS, 646)      \
    MSG(DOWNLOAD_FAILED, 647)           \
    MSG(RESET, 648)                     \
    MSG(FRAMESET_CUT, 655)              \
    MSG(FORM_CUT, 656)                  \
    MSG(UNKNOWN_TYPE_TITLE, 665)        \
    MSG(SAVED_TO, 666)                  \
    MSG(PREFS_UNREADABLE, 667)          \
    MSG(USER_FILE_LINK_KEPT, 668)       \
    MSG(LOCAL_FILE_TOO_LARGE, 675)      \
    MSG(USER_FILE_KEPT, 676)            \
    MSG(PRIVATE_FOLDER_REMOVED, 677)    \
    MSG(HOME_LINK_OPEN, 678)            \
    MSG(PAGE_CUT, 679)                  \
    MSG(SPLASH_UNREADABLE, 680)         \
    MSG(REQUIRED_RESOURCE_MISSING, 681) \
    MSG(NOT_CUSTOMIZED, 682)            \
    MSG(XPM_UNREADABLE, 683)            \
    MSG(XPM_REASON_UNKNOWN, 684)        \
    MSG(XPM_NO_MEMORY, 685)             \
    MSG(XPM_INVALID, 686)               \
    MSG(XPM_OPEN_FAILED, 687)           \
    MSG(CONNECT_FAILED, 688)            \
    MSG(FTP_LOGIN_REFUSED, 689)         \
    MSG(FTP_ACCOUNT_REQUIRED, 690)      \
    MSG(FTP_ANSWERED, 691)              \
    MSG(FINISHING, 692)                 \
    MSG(RESOLVING_HOST, 693)            \
    MSG(OPENING_CONNECTION, 694)        \
    MSG(SENDING_REQUEST, 695)           \
    MSG(RECEIVING_DATA, 696)            \
    MSG(CONNECTING_TO_SERVER, 697)      \
    MSG(RECEIVING_REQUESTED_DATA, 698)  \
    MSG(RECEIVING_REQUESTED_FILE, 699)  \
    MSG(LOGGING_OUT, 700)               \
    MSG(READING_FILE, 701)              \
    MSG(FINISHED, 702)                  \
    MSG(LOGGING_ONTO_FTP, 703)          \
    MSG(MESSAGE_SENT, 704)              \
    MSG(SENDING_MAIL, 705)              \
    MSG(FINISHING_SEND, 706)            \
    MSG(MAIL_ADDRESS_UNREADABLE, 707)   \
    MSG(MAIL_SERVER_NOT_FOUND, 708)     \
    MSG(MAIL_CANNOT_CONNECT, 709)       \
    MSG(MAIL_NO_SENDER, 710)            \
    MSG(MAIL_NO_RECIPIENT, 711)         \
    MSG(MAIL_REFUSED_RECIPIENT, 712)    \
    MSG(MAIL_REFUSED_SENDER, 713)       \
    MSG(MAIL_REFUSED_DATA, 714)         \
    MSG(MAIL_NO_MEMORY, 715)            \
    MSG(MAIL_EXCHANGE_FAILED, 716)      \
    MSG(MAIL_NOT_SENT, 717)             \
    MSG(MAIL_NOT_ACCEPTED, 718)         \
    MSG(MAIL_USER_UNKNOWN_ERROR, 719)   \
    MSG(MAIL_RECIPIENT_ERROR, 720)      \
    MSG(MAIL_USER_UNKNOWN, 721)         \
    MSG(MAIL_INVALID_ADDRESS, 722)      \
    MSG(MAIL_NO_SENDER_SET, 723)        \
    MSG(MAIL_NO_SERVER_SET, 724)        \
    MSG(NOTHING_SELECTED, 725)          \
    MSG(DOWNLOAD_STOPPED, 726)          \
    MSG(SOURCE_NOTHING_WRITTEN, 727)    \
    MSG(SOURCE_NO_TEMP_FILE, 728)       \
    MSG(VIEWERS_BAD_HEADER, 729)        \
    MSG(SERVER_PAGE_CUT, 730)           \
    MSG(HISTORY_TITLE, 20023)           \
    MSG(HISTORY_HEADING, 20024)         \
    MSG(HOTLIST_TITLE, 20025)           \
    MSG(HOTLIST_HEADING, 20026)         \
    MSG(NO_DOCUMENT, 20046)             \
    MSG(UNTITLED, 20047)                \
    MSG(TWO_TEXTS, 20054)               \
    MSG(NO_MEMORY, 20055)               \
    MSG(ONE_MORE_ERROR, 20057)          \
    MSG(MORE_ERRORS, 20058)             \
    MSG(PARSE_LOW_MEMORY, 20070)        \
    MSG(CANNOT_SAVE, 20074)             \
    MSG(TEXT_NOT_FOUND, 20077)          \
    MSG(ALREADY_THERE, 20078)           \
    MSG(OCTET_STREAM, 20079)            \
    MSG(NO_DIRECTORY, 20117)            \
    MSG(CREATE_FAILED, 20118)           \
    MSG(CREATED, 20119)                 \
    MSG(INVALID_DIRECTORY, 20120)       \
    MSG(URL_TOO_LONG, 20125)

// The runs read by offset, each named by its first text and given its
// length: RUN(name, length) declares MSG_RUN_<name>. Each KEY_ accelerator
// is a run of two, the key and the text the menu shows for it.
#define MSG_RUN_LIST(RUN)    \
    RUN(HELP_NEW_WINDOW, 34) \
    RUN(KEY_NEW_WINDOW, 2)   \
    RUN(KEY_OPEN_URL, 2)     \
    RUN(KEY_OPEN_LOCAL, 2)   \
    RUN(KEY_CLOSE, 2)        \
    RUN(KEY_SAVE_AS, 2)      \
    RUN(KEY_PRINT, 2)        \
    RUN(KEY_EXIT, 2)         \
    RUN(KEY_SELECT_ALL, 2)   \
    RUN(KEY_FIND, 2)         \
    RUN(KEY_FIND_AGAIN, 2)   \
    RUN(KEY_BACK, 2)         \
    RUN(KEY_HISTORY, 2)      \
    RUN(KEY_HOTLIST, 2)      \
    RUN(KEY_RELOAD, 2)       \
    RUN(LETTER, 6)           \
    RUN(TEXT_COLOR, 4)       \
    RUN(VERY_SMALL, 5)       \
    RUN(PICKER_TEXT, 4)      \
    RUN(FIRST_TYPE, 10)      \
    RUN(FIRST_OPTION_LINE, 17)

// The friend lines of MessageName and MessageRun mean this class. It can be defined only after
// both, because its static constexpr members are objects of those types and need them complete.
// For the same reason the constants cannot be members of MessageName itself.
class MessageTable;

// A message of the table. Only the table makes one: no number, cast or
// constructor outside it gives a message, so every text the code passes is
// a name of the list (or a place in one of its runs). MSG_NONE stands for
// "no text" where a table row may have none.
class MessageName final {
  public:
    // The only way back to a plain integer: 0 for MSG_NONE, -1 for a read outside a run, otherwise
    // the table number. There is no implicit conversion, so an expression such as MSG_LETTER + 1
    // does not compile and has to go through a run. The named numbers have wide gaps (730 is
    // followed by 20023), so they do not suit a dense array index.
    constexpr int Number() const { return number_; }
    // Any message but MSG_NONE.
    constexpr explicit operator bool() const { return number_ != 0; }
    // Only the number counts, not how the message was reached: offset 1 in the run that starts at
    // HELP_NEW_WINDOW gives 34 + 1 = 35 and equals MSG_HELP_OPEN_URL. Two reads outside their runs
    // are equal to each other, whatever the runs, and differ from MSG_NONE.
    constexpr bool operator==(MessageName other) const { return number_ == other.number_; }
    // Written out because compilers before C++20 do not derive it from ==. Both must go on
    // comparing the same field, or a message could be equal and unequal at once.
    constexpr bool operator!=(MessageName other) const { return number_ != other.number_; }

  private:
    // Checks nothing, so the range of number_ depends on the callers, all of them in MessageTable.
    // As this is the only constructor declared besides the implicit copies, there is no default
    // one: a structure with a MessageName field must be given a value for it, MSG_NONE if need be,
    // or it does not compile.
    constexpr explicit MessageName(int number) : number_(number) {}
    // 0 is kept for MSG_NONE and -1 for a read outside a run. Since operator bool tests for 0
    // alone, the -1 message counts as true: a caller who must tell it apart has to look at
    // Number(). The field is not const, so a MessageName variable can be assigned another message.
    int number_;
    friend class MessageTable;
};

// A run of texts read by offset from its first, with its length.
class MessageRun final {
  public:
    // The same message as offset 0 of the run, except that it is read without a bounds check. For
    // MSG_RUN_NONE it is MSG_NONE, which tests false, so a row without a run can be recognised by
    // it.
    constexpr MessageName First() const { return first_; }
    // The bound for a loop over the run: offsets go from 0 to Length() - 1. It is 0 for
    // MSG_RUN_NONE, so such a loop does not start.
    constexpr int Length() const { return length_; }

  private:
    // Takes the length on trust: nothing compares it with the name list, so a length too great
    // would let InRun hand out the texts that follow the run. It is private so that a run, like a
    // message, comes only from the table.
    constexpr MessageRun(MessageName first, int length) : first_(first), length_(length) {}
    // Held by value, so a run is complete in itself and can be copied without regard to how long
    // its source lives.
    MessageName first_;
    // An exclusive bound: with 6 for LETTER the offsets 0 to 5 give 215 to 220, and 221 is already
    // MSG_TOP.
    int length_;
    // MessageTable needs this both to construct runs and to read length_ and first_ in InRun.
    // Friendship is not passed on, so reading the number inside first_ rests on the separate
    // friend line in MessageName.
    friend class MessageTable;
};

// The maker of every message and run. An offset outside its run gives a
// message that names no text (its text is "No Valid String Found"); where
// the offset is a constant, such a read does not build.
class MessageTable final {
  public:
    // Must stand ahead of MSG_RUN_NONE, whose initialiser uses it. Its 0 is what operator bool
    // tests for, so no entry of the list may have the number 0: that message would pass for no
    // text.
    static constexpr MessageName MSG_NONE{0};
// MSG(CANCEL, 1) becomes a member MSG_CANCEL holding 1. The semicolon belongs to the macro because
// the list puts no separator between its entries. The name is used only beside ##, so it is pasted
// as written, even where some header defines a macro called, say, DELETE or IGNORE.
#define MSG_NAME_MEMBER(name, number) static constexpr MessageName MSG_##name{number};
    // Must come before the runs, which refer to these members by name. A name listed twice stops
    // the build here as a member declared twice. A number listed twice does not: it would give two
    // names that compare equal, so the list itself has to be kept free of that.
    MSG_NAME_LIST(MSG_NAME_MEMBER)
#undef MSG_NAME_MEMBER
    static constexpr MessageRun MSG_RUN_NONE{MSG_NONE, 0};
// The name is pasted twice, once for the run and once for its first message: RUN(LETTER, 6)
// becomes MSG_RUN_LETTER holding MSG_LETTER and 6. A run whose name is missing from the name list
// therefore does not build.
#define MSG_RUN_MEMBER(name, length) static constexpr MessageRun MSG_RUN_##name{MSG_##name, length};
    // When numbers are added or moved, a run's length must still end before the next unrelated
    // text. FIRST_OPTION_LINE with 17 covers 505 to 521, which is LAST_OPTION_LINE, and 522 is
    // MSG_USAGE. A run may also cover numbers the list does not name: offset 4 from
    // HELP_NEW_WINDOW gives 38, which has no name of its own.
    MSG_RUN_LIST(MSG_RUN_MEMBER)
#undef MSG_RUN_MEMBER

    static constexpr MessageName InRun(MessageRun run, int offset) {
        // Both bounds are tested before the addition, so a negative or huge offset never reaches
        // it. In the LETTER run offset 5 gives 220, while offset 6 gives -1 and not 221, which
        // would be an unrelated text. An empty run refuses every offset. Only the branch taken is
        // evaluated, so an offset within the run still works in a constant expression although
        // OutsideItsRun is not constexpr. At run time an offset outside the run simply returns the
        // -1 message.
        return offset >= 0 && offset < run.length_ ? MessageName(run.first_.number_ + offset)
                                                   : OutsideItsRun();
    }

  private:
    // Not constexpr: a constant offset outside its run stops the build here.
    static MessageName OutsideItsRun() { return MessageName(-1); }
    // Reading the table by number is for its tests alone
    // (testing/message_numbers.h).
    static MessageName Numbered(int number) { return MessageName(number); }
    // Opens the private Numbered to that class. It gains no access to MessageName's constructor,
    // as a friend of a friend is not a friend, so it has to go through Numbered, which accepts any
    // integer without a check.
    friend class MessageNumbers;
};

// Copying is public although construction is not, which is what lets a constant outside the table
// take its value from a member. Being inline, it is one object for the whole program however many
// sources include this header.
inline constexpr MessageName MSG_NONE = MessageTable::MSG_NONE;
// The number is accepted only because the list passes two arguments. The value is taken from the
// table's member, since the constructor cannot be reached from here, and so the two sets of
// constants cannot come to differ.
#define MSG_NAME_CONSTANT(name, number) \
    inline constexpr MessageName MSG_##name = MessageTable::MSG_##name;
// These constants land in the global namespace under the MSG_ prefix, which sys/socket.h also uses
// for its flags. A new list name must not produce one of those: PEEK, for one, would become
// MSG_PEEK and clash in a source that includes both.
MSG_NAME_LIST(MSG_NAME_CONSTANT)
#undef MSG_NAME_CONSTANT
// The empty run: a row without a run of texts.
inline constexpr MessageRun MSG_RUN_NONE = MessageTable::MSG_RUN_NONE;
// The length goes unused, as the number does in the macro for names: the copied run brings its
// own.
#define MSG_RUN_CONSTANT(name, length) \
    inline constexpr MessageRun MSG_RUN_##name = MessageTable::MSG_RUN_##name;
// The constants for runs share the MSG_ prefix with those for names, so a list name that starts
// with RUN_ could collide with one of these: RUN_LETTER would also yield MSG_RUN_LETTER.
MSG_RUN_LIST(MSG_RUN_CONSTANT)
#undef MSG_RUN_CONSTANT

// The text `offset` places into `run` (the colour labels, the paper sizes,
// the commands' helps ...): the one way from a name to a number the list
// does not name.
constexpr MessageName MSG_InRun(MessageRun run, int offset) {
    // Passes on to the table, which alone may build the result. For example, MSG_RUN_VERY_SMALL
    // with offset 4 gives 283 + 4 = 287, the last of its five texts, and offset 5 gives the -1
    // message, not 288, which is MSG_ALWAYS. An offset worked out at run time brings no error of
    // its own, so a caller that cannot vouch for it should compare it with the run's Length()
    // first.
    return MessageTable::InRun(run, offset);
}

#endif
