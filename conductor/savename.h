// The names of files saved from the network. A name that comes from the
// remote side (a URL's last segment, anything a server sends) chooses a file
// in a folder of the user's, often the home: it must not be able to stand
// for a file a login shell, the X session or the browser itself reads
// there. Such a name never starts with a dot, never names a file or folder
// the browser keeps, holds no control characters and no '/', and is
// bounded in length. What the user types in a save dialog is the user's
// and does not pass through here.
#pragma once

#include <string>

#include "runtime/url.h"

enum {
    // Room is left under the file system's 255 bytes for the temporary name
    // a save writes first (".ostrel-part-XXXXXX") and for the number a taken
    // name gets.
    SAVENAME_MAX = 200,
    // A suffix this long or shorter survives when a long name is cut.
    SAVENAME_SUFFIX_MAX = 16,
};

// `name` made safe: control characters (also those of Latin-1 or UTF-8
// above 0x7f) left out, '/' made '_', a leading '.' made '_', cut to
// SAVENAME_MAX bytes (a short suffix kept, a UTF-8 character never split),
// "-download" put before the suffix of a name the browser keeps
// ("prefs" -> "prefs-download", "hotlist.html" -> "hotlist-download.html"),
// and the dot of the browser's own mark of an unfinished save made '_'
// ("x.ostrel-part-abc123" -> "x_ostrel-part-abc123").
// "" when nothing is left, or for "." and "..".
std::string SAVENAME_Clean(const char *name);

// The safe name (SAVENAME_Clean) of the text after the last '/' of a URL's
// path, never of its query or fragment; "" when there is none.
std::string SAVENAME_FromURL(const Url &url);

// True when `name` is, compared without case, the last component of a file
// or folder the browser keeps or reads: every customisation key whose name
// ends in "File" or "Dir" (the preferences, hotlist, history, viewers, menu,
// mailcap and MIME types files, the cache ...), every stored setting of the
// browser and of its handlers whose key ends in "_File" or "_Dir", and the
// cookie jar ("cookiejar_name"). Read from the settings at each call, so a
// file moved by a setting is followed.
bool SAVENAME_IsReserved(const char *name);
